/*
 * Builds an area with four docks, one docked and one floating toolbar, and keeps their places in
 * an ini file when one is given. The constructor only builds and connects; Start, called once the
 * form is shown, places the floating toolbar, loads the saved places and then sets started_,
 * without which nothing is saved. From then on a change runs through ScheduleSave, which folds a
 * burst of callbacks into one Save, and Save ends in Report. The lines on stdout are flushed, so a
 * script reading them through a pipe gets them at once.
 */
#include "ToolbarSection.h"

#include <cstdio>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

#include "controls/SysColor.h"
#include "toolbars/Dock.h"
#include "toolbars/Toolbar.h"
#include "toolbars/ToolbarButton.h"
#include "toolbars/ToolbarPositions.h"

namespace {

// A 16 x 16 glyph on a magenta background (its bottom-left pixel, the transparent colour).
QImage MakeGlyph(int kind, int images = 1)
{
    QImage strip(16 * images, 16, QImage::Format_RGB32);
    strip.fill(QColor(255, 0, 255));
    QPainter p(&strip);
    // No shape reaches column 0, so the bottom-left pixel stays magenta. Only the fifth image
    // (index 4) gets other colours; the first four are equal. Five images make a strip of 80 x 16.
    for (int i = 0; i < images; ++i) {
        const QColor ink = i == 4 ? QColor(0, 0, 160) : QColor(0, 0, 0);
        const int x = i * 16;
        p.setPen(ink);
        switch (kind) {
        case 0: // a page
            p.fillRect(x + 3, 1, 10, 14, Qt::white);
            p.drawRect(x + 3, 1, 9, 13);
            break;
        case 1: // a triangle (play)
            p.setBrush(i == 4 ? QColor(0, 128, 0) : QColor(0, 96, 0));
            p.drawPolygon(QPolygon({QPoint(x + 4, 2), QPoint(x + 12, 8), QPoint(x + 4, 14)}));
            break;
        case 2: // a square (stop)
            p.fillRect(x + 4, 4, 8, 8, ink);
            break;
        default: // a loop
            p.drawEllipse(x + 3, 4, 10, 8);
            p.drawLine(x + 11, 2, x + 13, 4);
            break;
        }
    }
    return strip;
}

TToolbarButtonKS* Button(QWidget* bar, int glyph, const QString& hint, int images = 1)
{
    auto* b = new TToolbarButtonKS(bar);
    b->SetGlyph(MakeGlyph(glyph, images));
    b->setToolTip(hint);
    return b;
}

} // namespace

ToolbarSection::ToolbarSection(QWidget* form, const QString& settingsFile)
    : form_(form), settingsFile_(settingsFile)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* top = new TDockKS(this, dpTop);
    top->setObjectName("TopDock");
    top->SetBoundLines(blTop | blBottom);
    auto* bottom = new TDockKS(this, dpBottom);
    bottom->setObjectName("BottomDock");
    auto* left = new TDockKS(this, dpLeft);
    left->setObjectName("LeftDock");
    auto* right = new TDockKS(this, dpRight);
    right->setObjectName("RightDock");
    auto* middle = new QHBoxLayout;
    middle->setSpacing(0);
    auto* centre = new QLabel("Drag a toolbar by its grip or caption; Ctrl keeps it floating, Escape cancels.");
    centre->setAlignment(Qt::AlignCenter);
    centre->setMinimumHeight(70);
    middle->addWidget(left);
    middle->addWidget(centre, 1);
    middle->addWidget(right);
    outer->addWidget(top);
    outer->addLayout(middle, 1);
    outer->addWidget(bottom);

    // The docked toolbar: buttons of every look.
    auto* looks = new TToolbarKS(form);
    looks->setObjectName("LooksToolbar");
    looks->SetCaption("Looks");
    looks->SetDefaultDock(top);
    Button(looks, 0, "Up");
    Button(looks, 0, "Disabled")->setEnabled(false);
    auto* down = Button(looks, 1, "Down (a toggle)", 5);
    // The only button with this group index, so it latches alone; AllowAllUp lets a second click
    // release it.
    down->SetGroupIndex(1);
    down->SetAllowAllUp(true);
    down->SetDown(true);
    auto* raised = Button(looks, 2, "Not flat");
    raised->SetFlat(false);
    new TToolbarSepKS(looks);
    auto* menu = new QMenu(this);
    menu->addAction("First")->setStatusTip("The first item");
    menu->addAction("Second")->setStatusTip("The second item");
    auto* drop = Button(looks, 3, "Drop-down");
    // Report finds the button by this name, so the two must change together.
    drop->setObjectName("DropdownButton");
    drop->resize(32, 22);
    drop->SetDropdownMenu(menu);
    // The menu is shared with the combo button below, so these lines are printed whichever of the
    // two opens it. Without a settings file stdout stays quiet.
    if (!settingsFile_.isEmpty()) {
        // For the X test script: when the menu opens and closes.
        QObject::connect(menu, &QMenu::aboutToShow, [] { std::printf("menu shown\n"); std::fflush(stdout); });
        QObject::connect(menu, &QMenu::aboutToHide, [] { std::printf("menu hidden\n"); std::fflush(stdout); });
    }
    auto* combo = Button(looks, 3, "Drop-down with an arrow part");
    combo->SetDropdownMenu(menu);
    combo->SetDropdownCombo(true);
    auto* repeat = Button(looks, 1, "Repeats while held");
    repeat->SetRepeating(true);
    new TToolbarSepKS(looks);
    auto* text = new TToolbarButtonKS(looks);
    text->SetCaption("&Text");
    text->SetDisplayMode(dmTextOnly);
    text->resize(40, 22);
    auto* both = Button(looks, 0, "Glyph and caption");
    both->SetCaption("Both");
    both->resize(56, 22);
    looks->SetDockRow(0);
    looks->SetDockPos(0);
    looks->SetDockedTo(top);

    // The floating toolbar (placed over the form once it is shown).
    auto* transport = new TToolbarKS(form);
    transport->setObjectName("TransportToolbar");
    transport->SetCaption("Transport");
    transport->SetHideWhenInactive(false);
    Button(transport, 1, "Play");
    Button(transport, 2, "Stop");
    new TToolbarSepKS(transport);
    auto* loop = Button(transport, 3, "Loop");
    loop->SetGroupIndex(2);
    loop->SetAllowAllUp(true);
    transport->SetDockedTo(nullptr);

    // (The docked toolbar's form is the window of its dock, which this section joins only later.)
    for (TCustomToolWindowKS* w : {static_cast<TCustomToolWindowKS*>(looks), static_cast<TCustomToolWindowKS*>(transport)}) {
        // One drag can set off several of these callbacks, and building the window may do so too;
        // ScheduleSave merges the former and ignores the latter.
        w->OnDockChanged = [this](TCustomToolWindowKS*) { ScheduleSave(); };
        w->OnMove = [this](TCustomToolWindowKS*) { ScheduleSave(); };
        w->OnVisibleChanged = [this](TCustomToolWindowKS*) { ScheduleSave(); };
    }
    // Saved once more as the program ends, while every toolbar still exists.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        // Saves directly, because a zero timer queued by ScheduleSave would no longer fire once
        // the event loop has ended.
        if (!settingsFile_.isEmpty() && started_)
            Save();
    });
}

ToolbarSection::~ToolbarSection() = default;

// Needs the form on the screen, since mapToGlobal depends on where the window is. The default
// place comes first so that a saved one can replace it.
void ToolbarSection::Start()
{
    for (TCustomToolWindowKS* w : TCustomToolWindowKS::All()) {
        if (w->Form() == form_ && w->Floating()) {
            // The default place is 160 pixels left of and 60 above the bottom-right corner: in a
            // section of 800 x 300 that is the local point (640, 240).
            const QPoint at = mapToGlobal(QPoint(width() - 160, height() - 60));
            w->SetFloatPos(at.x(), at.y());
            w->UpdateVisibility();
        }
    }
    if (!settingsFile_.isEmpty()) {
        QSettings settings(settingsFile_, QSettings::IniFormat);
        pf::LoadToolbarPositions(form_, "Toolbars", &settings);
    }
    // Only now: the places the window took while it was being built and shown are not the user's.
    started_ = true;
}

// The zero timer runs after the current event has been handled, so changes made in one go cost one
// save. The flag is cleared before Save, so a change during the save can queue another. With this
// as context, the timer is dropped if the section is destroyed first.
void ToolbarSection::ScheduleSave()
{
    if (settingsFile_.isEmpty() || !started_ || saveQueued_)
        return;
    saveQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        saveQueued_ = false;
        Save();
    });
}

void ToolbarSection::Save() const
{
    {
        // The inner block closes the settings object before "saved" is printed, so a script that
        // waits for that line can then read the file.
        QSettings settings(settingsFile_, QSettings::IniFormat);
        QString error;
        if (!pf::TrySaveToolbarPositions(form_, "Toolbars", &settings, &error))
            std::fprintf(stderr, "pf_gallery: %s\n", error.toLocal8Bit().constData());
    }
    // The places after each save, so a script that moved a toolbar sees where it went.
    std::printf("saved\n");
    Report();
}

void ToolbarSection::Report() const
{
    for (TDockKS* d : findChildren<TDockKS*>()) {
        const QPoint g = d->mapToGlobal(QPoint(0, 0));
        std::printf("dock %s %d %d %d %d\n", d->objectName().toLocal8Bit().constData(), g.x(), g.y(),
                    d->width(), d->height());
    }
    // Searched from the form rather than from this section, because a toolbar leaves the section's
    // docks when it floats.
    if (auto* drop = form_->findChild<TToolbarButtonKS*>("DropdownButton")) {
        const QPoint g = drop->mapToGlobal(QPoint(0, 0));
        std::printf("button DropdownButton %d %d %d %d\n", g.x(), g.y(), drop->width(), drop->height());
    }
    for (TCustomToolWindowKS* w : TCustomToolWindowKS::All()) {
        if (w->Form() != form_)
            continue;
        const QPoint g = w->mapToGlobal(QPoint(0, 0));
        // Global position, size, then the two states, for example "toolbar LooksToolbar 310 140
        // 400 26 docked shown".
        std::printf("toolbar %s %d %d %d %d %s %s\n", w->Name().toLocal8Bit().constData(), g.x(), g.y(), w->width(),
                    w->height(), w->Floating() ? "floating" : "docked", w->isVisible() ? "shown" : "hidden");
    }
    std::fflush(stdout);
}

// A floating toolbar is a window of its own, so a grab of the form does not contain it. Its screen
// position is turned into a place in the picture: a toolbar at (500, 400) over a form whose origin
// is (300, 100) is drawn at (200, 300).
void ToolbarSection::PaintFloating(QImage& picture) const
{
    QPainter p(&picture);
    for (TCustomToolWindowKS* w : TCustomToolWindowKS::All()) {
        if (w->Form() == form_ && w->Floating() && w->isVisible())
            p.drawPixmap(w->pos() - form_->mapToGlobal(QPoint(0, 0)), w->grab());
    }
}
