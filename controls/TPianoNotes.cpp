/*
 * Lets the user pick a piano key in a small window and returns its number, or -1. Each ChooseNote
 * call builds a fresh window, fills it with Prepare, places it with PlaceAt, then runs the modal
 * loop or hands the shown window to an installed runner. Prepare has to come before PlaceAt,
 * because centring uses the size that Layout fixes.
 */
#include "controls/TPianoNotes.h"

#include <algorithm>

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include "controls/KSPianoKeyboard.h"
#include "controls/ScreenGeometry.h"
#include "platform/NoteText.h"

namespace {

pf::NoteChooserRunner& Runner()
{
    // Created at first use, so a runner can be installed even during static initialisation. An
    // empty one tests false in ChooseNote and selects the modal loop.
    static pf::NoteChooserRunner runner;
    return runner;
}

constexpr int kKeyboardHeight = 65;
constexpr int kGap = 2;

} // namespace

void pf::SetNoteChooserRunner(NoteChooserRunner runner)
{
    Runner() = std::move(runner);
}

TPianoNotes::TPianoNotes(QWidget* parent) : QDialog(parent)
{
    setObjectName("PianoNotes");
    setWindowTitle("Select A Note...");
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    setModal(true);

    keyboard_ = new KSPianoKeyboard(this);
    keyboard_->setObjectName("Keyboard");
    keyboard_->SetBounds(0, 0, 383, kKeyboardHeight);
    keyboard_->SetAutoSize(true);
    keyboard_->SetBottomKey(12);
    keyboard_->SetKeyRange(65);
    keyboard_->SetSelectedKey(12);
    keyboard_->OnChange = [this](QWidget*) { KeyboardChange(); };
    keyboard_->OnMouseUp = [this](QWidget*, pf::MouseButton, pf::ShiftState, int, int) {
        // The key is stored before accept ends the modal loop, since ChooseNote reads result_
        // afterwards. No other path stores a key, so a cancel leaves the -1 set by Prepare.
        result_ = keyboard_->SelectedKey();
        accept();
    };

    name_ = new QLabel(this);
    name_->setObjectName("Panel2");
    name_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    name_->setAlignment(Qt::AlignCenter);

    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("Button1");
    cancel_->setFocusPolicy(Qt::NoFocus);
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &TPianoNotes::reject);

    // OnChange was assigned after the first key was selected, so the name panel gets its first
    // text here.
    KeyboardChange();
    Layout();
}

TPianoNotes::~TPianoNotes() = default;

void TPianoNotes::Prepare(int note, int bottomKey, int keyRange)
{
    keyboard_->SetBottomKey(bottomKey);
    keyboard_->SetKeyRange(keyRange);
    // The width follows the keys even when only the bottom key changed.
    keyboard_->SetBounds(0, 0, keyboard_->width(), kKeyboardHeight);
    keyboard_->SetSelectedKey(note);
    name_->setText(QString::fromStdString(NoteName(note)));
    // Clears the choice of an earlier run, should the window be used again.
    result_ = -1;
    Layout();
}

void TPianoNotes::KeyboardChange()
{
    name_->setText(QString::fromStdString(NoteName(keyboard_->SelectedKey())));
}

void TPianoNotes::Layout()
{
    // The name panel and the button row grow with the font so their texts show whole; the
    // keyboard fills the width and the button takes what the panel leaves.
    const QFontMetrics metrics(font());
    // With a keyboard 383 wide and the minimum sizes, the panel takes 41 pixels, the button starts
    // at 43 and is 340 wide, and the window is 65 + 2 + 21 = 88 high.
    const int panelWidth = std::max(41, metrics.horizontalAdvance("c#10") + 12);
    const int rowHeight = std::max(21, metrics.height() + 8);
    const int width = keyboard_->width();
    const int top = kKeyboardHeight + kGap;
    name_->setGeometry(0, top, panelWidth, rowHeight);
    cancel_->setGeometry(panelWidth + kGap, top, width - panelWidth - kGap, rowHeight);
    setFixedSize(width, top + rowHeight);
}

QPoint TPianoNotes::Placement(QPoint middle, QSize window, QSize screen)
{
    // Halves truncated toward zero.
    return pf::KeepOnScreen({middle.x() - window.width() / 2, middle.y() - window.height() / 2}, window, screen);
}

void TPianoNotes::PlaceAt(int x, int y)
{
    move(Placement({x, y}, size(), pf::ScreenSize()));
}

bool TPianoNotes::event(QEvent* e)
{
    // Another window taking the activation (a click outside) cancels.
    if (e->type() == QEvent::WindowDeactivate && isVisible())
        reject();
    return QDialog::event(e);
}

int ChooseNote(int x, int y, int note, int bottomKey, int keyRange)
{
    TPianoNotes window;
    window.Prepare(note, bottomKey, keyRange);
    window.PlaceAt(x, y);
    if (Runner()) {
        window.show();
        Runner()(window);
    } else {
        window.exec();
    }
    return window.Result();
}
