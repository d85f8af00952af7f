/*
 * Frames a contraption's editor window with a title strip, preset button and parameter menu, and
 * keeps its controls in step with the contraption's properties. The Bind methods check a
 * property's kind and store a binding; outside changes become marks in the contraption's form
 * state, which RunPendingRefresh takes and turns into binding refreshes, group handler calls and
 * UpdateFromContraption. The preset grid, menu and dialogs run nested event loops in which the
 * contraption may go away, so these loops are counted and the code after them goes on only while
 * the window is still attached. Close, DestroyFromState and the destructor all pass through
 * Detach; the first two put off deletion while such a loop runs.
 */
#include "controls/TContraptionForm.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "controls/HelpKey.h"
#include "controls/KSDWKnob.h"
#include "controls/KSDWSlider.h"
#include "controls/KSFlatButton.h"
#include "controls/KSNumberEdit.h"
#include "controls/KSRangeSlider.h"
#include "controls/PFEditorWindows.h"
#include "controls/PFParameterMenuServices.h"
#include "controls/PFPropertyControlBinding.h"
#include "controls/PFValueHint.h"
#include "controls/TPatternedScrollBox.h"
#include "controls/TSetValueForm.h"
#include "patch/PFContraption.h"
#include "patch/PFPropertyControllerTable.h"
#include "platform/SGMutex.h"
#include "signal/SGDynSigContext.h"
#include "signal/SGPropertyTable.h"
#include "signal/SGSignalProcessor.h"

namespace {

// The list behind LiveForms. The constructor appends a window and Detach removes it, so a closed
// window is off the list even while its deletion is still pending.
std::vector<TContraptionForm*>& Live()
{
    static std::vector<TContraptionForm*> forms;
    return forms;
}

// A press anywhere in an editor window (on any of its controls too) brings it to the front.
class BringToFront : public QObject {
protected:
    // Installed on the application, so it sees the events of all its objects. The widget test
    // comes before the cast because non-widget objects receive mouse presses too. The walk stops
    // at a top-level window, so a press in a popup menu raises nothing, and the answer is false so
    // that the press still reaches its target.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
            for (QWidget* w = static_cast<QWidget*>(watched); w && !w->isWindow(); w = w->parentWidget()) {
                if (auto* form = qobject_cast<TContraptionForm*>(w)) {
                    form->raise();
                    break;
                }
            }
        }
        return false;
    }
};

// One filter serves all windows. The application owns it, and the QPointer turns null when the
// application deletes it, so a window made under a later QApplication installs a new one.
void InstallBringToFront()
{
    static QPointer<BringToFront> filter;
    if (!filter && qApp) {
        filter = new BringToFront;
        filter->setParent(qApp);
        qApp->installEventFilter(filter);
    }
}

// The kinds for which the menu may offer "Automate"; an int property is bindable but not among
// them.
bool AutomatableKind(uint16_t kind)
{
    return kind == SGKindBool || kind == SGKindDouble || kind == SGKindRange;
}

} // namespace

// Counts the nested event loops a window runs (the preset grid, the parameter menu, dialogs).
// A window whose contraption is deleted meanwhile is detached at once and deleted when the last
// loop has returned; after each loop the caller goes on only while Alive().
class TContraptionForm::NestedLoop {
public:
    // Loops may nest: a dialog opened from the parameter menu's entry counts 2, one for the menu's
    // scope and one for its own. Only the return to 0 can delete the window.
    explicit NestedLoop(TContraptionForm& form) : form_(&form) { ++form.nestedLoops_; }
    // The QPointer is null if the window was destroyed during the loop, and then nothing of it is
    // touched. Deletion goes through deleteLater because the window's own methods are still on the
    // call stack when this runs.
    ~NestedLoop()
    {
        if (!form_)
            return;
        if (--form_->nestedLoops_ == 0 && form_->deleteAfterLoops_)
            form_->deleteLater();
    }
    // Ask this before touching any member after a loop. It is false when the window is destroyed,
    // when its contraption is gone, and also after Close, which leaves contraption_ set but
    // detached_ true.
    bool Alive() const { return form_ && form_->contraption_ && !form_->detached_; }

private:
    QPointer<TContraptionForm> form_;
};

TContraptionForm::TContraptionForm(PFContraption& contraption) : QFrame(nullptr), contraption_(&contraption)
{
    InstallBringToFront();
    // A click anywhere in the window that lands on no control of its own that takes the focus
    // gives the window the focus, so that its keys (F1) are its own.
    setFocusPolicy(Qt::ClickFocus);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pf::ColorOf(pf::SysColor::BtnFace));
    pal.setColor(QPalette::WindowText, pf::ColorOf(pf::SysColor::BtnText));
    setPalette(pal);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setWindowTitle(QString::fromStdString(contraption.Name()));

    strip_ = new QWidget(this);
    nameLabel_ = new QLabel(QString::fromStdString(contraption.Name()), strip_);
    QFont bold = font();
    bold.setBold(true);
    bold.setItalic(true);
    nameLabel_->setFont(bold);
    nameLabel_->move(2, 1);
    buttonPanel_ = new QWidget(strip_);
    presetButton_ = new KSFlatButton(buttonPanel_);
    presetButton_->setGeometry(5, 1, 21, 13);
    presetButton_->SetCaption("--");
    helpButton_ = new KSFlatButton(buttonPanel_);
    helpButton_->setGeometry(26, 1, 15, 13);
    helpButton_->SetGlyph(KSFlatButton::Glyph::Help);
    closeButton_ = new KSFlatButton(buttonPanel_);
    closeButton_->setGeometry(41, 1, 15, 13);
    closeButton_->SetGlyph(KSFlatButton::Glyph::Close);
    // Presses on the name and on the panel around the buttons drag the window as the bare strip
    // does. The buttons themselves are not filtered here.
    for (QWidget* w : {strip_, static_cast<QWidget*>(nameLabel_), buttonPanel_})
        w->installEventFilter(this);
    presetButton_->OnMouseDown = [this](QWidget*, pf::MouseButton, pf::ShiftState, int, int) {
        PresetButtonPressed();
    };
    helpButton_->OnClick = [this](QWidget*) { ShowContraptionHelp(); };
    closeButton_->OnClick = [this](QWidget*) { Close(); };

    menu_ = new QMenu(this);
    // The positions in items_ must match the order of MenuItem: MenuAction and RunParameterMenu
    // convert between the two with a plain cast.
    items_[0] = menu_->addAction("Set Value...");
    menu_->addSeparator();
    items_[1] = menu_->addAction("Setup Modulation...");
    menu_->addSeparator();
    items_[2] = menu_->addAction("Quick-map MIDI Controller...");
    items_[3] = menu_->addAction("Automate");
    // An action only records its number. The work is done by RunParameterMenu after exec has
    // returned and the window is known to be still attached.
    for (int i = 0; i < 4; ++i)
        connect(items_[i], &QAction::triggered, this, [this, i] { chosenItem_ = i; });

    hint_ = new PFValueHintWindow(this);
    Live().push_back(this);
    SetClientSize(kBaseWidth, kBaseHeight);
}

// Bindings go before the child controls, which QWidget's destructor deletes later. byIndex_ holds
// plain pointers into bindings_ and is not to be used once that is cleared.
TContraptionForm::~TContraptionForm()
{
    Detach();
    bindings_.clear();
    byIndex_.clear();
    groupHandlers_.clear();
}

// Runs its body once, however many of Close, DestroyFromState and the destructor reach it. The
// flag is set before FormClosing, so a derived window that calls Close from there does not start a
// second round.
void TContraptionForm::Detach()
{
    if (detached_)
        return;
    detached_ = true;
    FormClosing(); // from the base's destructor only the base's own runs: a derived window does its part first
    if (contraption_) {
        SaveFormPosition();
        TContraptionFormState& state = contraption_->FormState();
        // The state is told only while it still names this window, so that closing this one cannot
        // unhook another.
        if (state.Form() == this)
            state.FormClosed();
    }
    hint_->Hide();
    auto& live = Live();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    // The preset grid belongs to the host, not to this window, so it is closed only when this
    // window has a loop running. That lets PresetButtonPressed return and find Alive() false.
    if (host_ && host_->PresetMenu().IsRunning() && nestedLoops_ > 0)
        host_->PresetMenu().Close();
    menu_->close();
}

void TContraptionForm::DestroyFromState()
{
    // The state is being destroyed with its contraption: nothing is saved into it any more.
    contraption_ = nullptr;
    Detach();
    // With no loop running the window goes at once; no member may be touched after the delete.
    if (nestedLoops_ == 0) {
        delete this;
        return;
    }
    // A nested loop of this window is still running: it ends now and the window goes with it.
    deleteAfterLoops_ = true;
    hide();
}

// Never deletes directly: the close button's own click handler calls this and must still return
// through the window. With a loop running, the last NestedLoop schedules the deletion instead.
void TContraptionForm::Close()
{
    Detach();
    hide();
    if (nestedLoops_ > 0)
        deleteAfterLoops_ = true;
    else
        deleteLater();
}

// Throws rather than hand out a reference to nothing: DestroyFromState clears contraption_ while a
// window in a nested loop lives on. After a plain Close the pointer is still set.
SGSignalProcessor& TContraptionForm::Processor() const
{
    if (!contraption_)
        throw std::logic_error("editor window without a contraption");
    return contraption_->Processor();
}

const std::vector<TContraptionForm*>& TContraptionForm::LiveForms() { return Live(); }

// ---- Geometry

int TContraptionForm::SnapPosition(int v) { return std::max(v, 0) / kGrid * kGrid; }

// Rounds up, so a window is never smaller than asked for: the base size 632 x 235 becomes 640 x
// 240, and 200 stays 200. Negative sizes become 0.
int TContraptionForm::SnapSize(int v) { return (std::max(v, 0) + kGrid - 1) / kGrid * kGrid; }

// Keeps the position apart from snapping it, and like any SetBounds call marks the document
// modified.
void TContraptionForm::SetClientSize(int width, int height) { SetBounds(x(), y(), width, height); }

void TContraptionForm::SetBounds(int left, int top, int width, int height)
{
    // Positions are the pane's scrolled coordinates, so the grid holds however the pane scrolls.
    setGeometry(SnapPosition(left), SnapPosition(top), SnapSize(width), SnapSize(height));
    MarkDocumentModified();
}

// The state takes the top first and the left second, the reverse of move().
void TContraptionForm::SaveFormPosition()
{
    if (contraption_)
        contraption_->FormState().SetFormPosition(y(), x());
}

QPoint TContraptionForm::FindPlace(QSize window, int hs, int vs, int cw, int ch, const std::vector<QRect>& others)
{
    const int w = window.width();
    const int h = window.height();
    // First visible coordinate that lies on the grid once the scroll offset is added back. With hs
    // = 13 it is (10 - 3) % 10 = 7, and 7 + 13 = 20; with hs = 20 the outer remainder turns 10
    // into 0.
    const int x0 = (kGrid - hs % kGrid) % kGrid;
    const int y0 = (kGrid - vs % kGrid) % kGrid;
    // Tries only places where the whole window fits: a window 200 wide in an area 600 wide gets x
    // up to 400. A window larger than the area in either direction gets no candidate here. Windows
    // that merely touch do not intersect, so they may sit edge to edge.
    for (int y = y0; y <= ch - h; y += kGrid) {
        for (int x = x0; x <= cw - w; x += kGrid) {
            const QRect candidate(x, y, w, h);
            const bool free = std::none_of(others.begin(), others.end(),
                                           [&](const QRect& r) { return r.intersects(candidate); });
            if (free)
                return QPoint(x + hs, y + vs);
        }
    }
    // The cascade for a full pane: overlap is accepted, but the new window's top and left must
    // both differ from every other's, which keeps title strips apart. Unscrolled, with windows at
    // (0, 0) and (10, 10), the answer is (20, 20). When neither direction has room to spare, the
    // loop does not run.
    for (int d = 0; d < std::max(cw - w, ch - h); d += kGrid) {
        const bool taken = std::any_of(others.begin(), others.end(), [&](const QRect& r) {
            return r.top() == y0 + d || r.left() == x0 + d;
        });
        if (!taken)
            return QPoint(x0 + d + hs, y0 + d + vs);
    }
    return QPoint(0, 0);
}

// Runs from showEvent, when the parent is known; the constructor makes the window without one.
void TContraptionForm::Place()
{
    if (!contraption_)
        return;
    TContraptionFormState& state = contraption_->FormState();
    TPatternedScrollBox* pane = TPatternedScrollBox::OfContent(parentWidget());
    const int hs = pane ? pane->HorzPosition() : 0;
    const int vs = pane ? pane->VertPosition() : 0;
    // Both coordinates at -1 mean never placed. The place found is stored at once, so the next
    // showing reuses it.
    if (state.FormLeft() == -1 && state.FormTop() == -1) {
        std::vector<QRect> others;
        if (parentWidget()) {
            // Siblings count unless explicitly hidden. Their geometry is in scrolled coordinates,
            // so the scroll offset is taken off to match what FindPlace expects.
            for (QObject* child : parentWidget()->children()) {
                auto* w = qobject_cast<QWidget*>(child);
                if (w && w != this && !w->isWindow() && !w->isHidden())
                    others.push_back(w->geometry().translated(-hs, -vs));
            }
        }
        const int cw = pane ? pane->ClientWidth() : (parentWidget() ? parentWidget()->width() : 0);
        const int ch = pane ? pane->ClientHeight() : (parentWidget() ? parentWidget()->height() : 0);
        const QPoint place = FindPlace(size(), hs, vs, cw, ch, others);
        state.SetFormPosition(place.y(), place.x());
    }
    // Straight there: neither snapped nor marked (the stored place is already on the grid).
    move(state.FormLeft(), state.FormTop());
}

void TContraptionForm::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    LayOutStrip();
}

// The panel's 56 pixels are its three buttons: they end at 26, 41 and 56. At a width of 200 the
// panel starts at 143 and the name, which starts at 2 and is 140 wide, ends just before it. A very
// narrow window gives the name width 0 instead of a negative one.
void TContraptionForm::LayOutStrip()
{
    strip_->setGeometry(0, 0, width(), kStripHeight);
    buttonPanel_->setGeometry(width() - 56 - 1, 1, 56, 15);
    nameLabel_->resize(std::max(0, width() - 56 - 4), 15);
}

void TContraptionForm::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    // The bevel under the title strip: a line in shadow over one in highlight.
    QPainter painter(this);
    // The strip fills rows 0 to 16, so rows 17 and 18 are free for the two lines. They stop one
    // pixel short of each side to spare the frame.
    painter.setPen(pf::ColorOf(pf::SysColor::BtnShadow));
    painter.drawLine(1, kStripHeight, width() - 2, kStripHeight);
    painter.setPen(pf::ColorOf(pf::SysColor::BtnHighlight));
    painter.drawLine(1, kStripHeight + 1, width() - 2, kStripHeight + 1);
}

void TContraptionForm::setVisible(bool visible)
{
    // isHidden() is true only for a window that is itself hidden, not for one out of sight because
    // its parent is. Showing the pane again therefore does not set the flag.
    if (visible && isHidden())
        placeOnShow_ = true;
    QFrame::setVisible(visible);
}

void TContraptionForm::showEvent(QShowEvent* event)
{
    if (placeOnShow_) {
        placeOnShow_ = false;
        Place();
    }
    if (contraption_)
        nameLabel_->setText(QString::fromStdString(contraption_->Name()));
    // Marks from before the showing do not matter here: everything is marked and read afresh, so
    // the window never appears with old values.
    RefreshControls(true);
    // The derived window has made its combo boxes by now.
    pf::AddHelpKeyToComboLists(*this, [this] { ShowContraptionHelp(); });
    QFrame::showEvent(event);
}

void TContraptionForm::ShowContraptionHelp() const
{
    if (contraption_)
        contraption_->ShowHelp();
}

bool TContraptionForm::event(QEvent* event)
{
    // F1 with the focus in this window is the window's: the main window's F1 (the help's
    // contents) must not take it as a shortcut.
    if (event->type() == QEvent::ShortcutOverride && pf::IsHelpKey(*static_cast<QKeyEvent*>(event))) {
        // Accepting the override makes Qt deliver the key as an ordinary key press instead of
        // firing the shortcut. If the focused control leaves that press alone, it climbs to
        // keyPressEvent, which opens the help.
        event->accept();
        return true;
    }
    return QFrame::event(event);
}

void TContraptionForm::keyPressEvent(QKeyEvent* event)
{
    if (pf::IsHelpKey(*event)) {
        ShowContraptionHelp();
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

void TContraptionForm::mousePressEvent(QMouseEvent* event)
{
    raise();
    QFrame::mousePressEvent(event);
}

// ---- Title strip: drag on the grid

bool TContraptionForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == strip_ || watched == nameLabel_ || watched == buttonPanel_) {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // Mapped to the strip, so that a press or move means the same point whichever of the
            // three widgets received it.
            const QPoint p = static_cast<QWidget*>(watched)->mapTo(strip_, mouse->position().toPoint());
            if (event->type() == QEvent::MouseButtonPress)
                StripPress(p);
            else
                StripMove(p, (mouse->buttons() & Qt::LeftButton) != 0);
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void TContraptionForm::StripPress(QPoint p)
{
    raise();
    dragLast_ = p;
    dragAccumulator_ = QPoint(0, 0);
}

// Moves the window in whole grid steps and carries the rest over. A sum of 27 moves it by 20 and
// leaves 7; -27 moves it by -20 and leaves -7, since integer division truncates toward zero.
// Without the carried rest, slow drags of a few pixels per event would never move the window.
void TContraptionForm::StripMove(QPoint p, bool leftHeld)
{
    if (!leftHeld)
        return;
    dragAccumulator_ += p - dragLast_;
    TPatternedScrollBox* pane = TPatternedScrollBox::OfContent(parentWidget());
    const QPoint scrollBefore = pane ? QPoint(pane->HorzPosition(), pane->VertPosition()) : QPoint();
    if (std::abs(dragAccumulator_.x()) >= kGrid || std::abs(dragAccumulator_.y()) >= kGrid) {
        const QPoint m(dragAccumulator_.x() / kGrid * kGrid, dragAccumulator_.y() / kGrid * kGrid);
        dragAccumulator_ -= m;
        SetBounds(x() + m.x(), y() + m.y(), width(), height());
        // The strip has moved under the pointer by m, so the same pointer position now reads p - m
        // in strip coordinates.
        dragLast_ = p - m;
    } else {
        dragLast_ = p;
    }
    // If the pane scrolled because of the move, the strip shifted on the screen by that amount as
    // well. Without this the next move would count the scrolling as dragging.
    if (pane)
        dragLast_ += QPoint(pane->HorzPosition(), pane->VertPosition()) - scrollBefore;
}

// ---- Preset button

void TContraptionForm::ShowPresetNumber()
{
    // Presets are numbered from 0 inside and from 1 on the button; a negative number means no
    // current preset.
    const int current = contraption_ ? contraption_->GetCurrentPreset() : -1;
    presetButton_->SetCaption(current < 0 ? QStringLiteral("--") : QString::number(current + 1));
}

void TContraptionForm::PresetModified()
{
    if (contraption_)
        contraption_->ClearCurrentPreset();
    presetButton_->SetCaption("--");
}

// Alive() is evaluated before the NestedLoop is destroyed, so the answer is taken while the window
// is still counted.
bool TContraptionForm::RunNestedLoop(const std::function<void()>& fn)
{
    NestedLoop loop(*this);
    fn();
    return loop.Alive();
}

void TContraptionForm::PresetButtonPressed()
{
    if (!host_ || !contraption_)
        return;
    NestedLoop loop(*this);
    presetButton_->SetDown(true);
    TPresetMenuForm& grid = host_->PresetMenu();
    // The grid is filled anew before each showing. Its cells count from 1 and the contraption's
    // slots from 0, so cell 5 is slot 4; the chosen cell is converted back below.
    for (int slot = 0; slot < PFContraption::kPresetCount; ++slot)
        grid.SetStored(slot + 1, contraption_->IsPresetStored(slot));
    grid.SetCanPaste(contraption_->CanPastePreset());
    const QPoint at = presetButton_->mapToGlobal(QPoint(-1, presetButton_->height()));
    const bool chosen = grid.Execute(at.x(), at.y(), false);
    // The window may be on its way out: leave without touching the button or the contraption.
    if (!loop.Alive())
        return;
    if (chosen) {
        const int slot = grid.ChosenCell() - 1;
        switch (grid.GetAction()) {
        case TPresetMenuForm::Recall:
            contraption_->RecallPreset(slot);
            // A recall may have changed any property, so the whole window is refreshed at once
            // rather than at the next tick.
            RefreshControls(true);
            break;
        case TPresetMenuForm::Store:
            contraption_->StorePreset(slot);
            break;
        case TPresetMenuForm::Clear:
            contraption_->ClearPreset(slot);
            break;
        case TPresetMenuForm::Cut:
            contraption_->CutPreset(slot);
            break;
        case TPresetMenuForm::Copy:
            contraption_->CopyPreset(slot);
            break;
        case TPresetMenuForm::Paste:
            contraption_->PastePreset(slot);
            break;
        case TPresetMenuForm::None:
            break;
        }
        ShowPresetNumber();
    }
    presetButton_->SetDown(false);
}

// ---- Bindings

int TContraptionForm::IndexOf(std::string_view name) const
{
    const int index = contraption_ ? contraption_->Properties().IndexOf(name) : -1;
    if (index < 0)
        throw std::logic_error(std::string(metaObject()->className()) + ": no property named \"" +
                               std::string(name) + "\" to bind");
    return index;
}

// Takes ownership. emplace keeps the first binding of a property in byIndex_; a later one for the
// same property lives in bindings_ and is refreshed here only by a full refresh. The reference
// stays valid because moving the pointer does not move the binding.
PFPropertyControlBinding& TContraptionForm::Adopt(std::unique_ptr<PFPropertyControlBinding> binding)
{
    PFPropertyControlBinding& b = *binding;
    byIndex_.emplace(b.Index(), &b);
    bindings_.push_back(std::move(binding));
    return b;
}

PFPropertyControlBinding* TContraptionForm::BindingOf(int index) const
{
    auto it = byIndex_.find(index);
    return it == byIndex_.end() ? nullptr : it->second;
}

namespace {
// Checks the index and the property's kind before a binding is made.
void Require(const TContraptionForm& form, int index, std::initializer_list<uint16_t> kinds, const char* what)
{
    // Must come before the factory call in each Bind method, so that a wrong index or kind throws
    // before a binding exists.
    PFContraption* c = form.Contraption();
    if (!c || index < 0 || index >= c->Properties().Count())
        throw std::logic_error(std::string(form.metaObject()->className()) + ": no property " +
                               std::to_string(index) + " to bind");
    const uint16_t kind = c->Properties().GetProperty(index).Kind();
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end())
        throw std::logic_error(std::string(form.metaObject()->className()) + ": property \"" +
                               c->Properties().GetPropertyInfo(index).Name() + "\" cannot be bound to a " + what);
}
} // namespace

// The pattern of all Bind methods: check the kind, let the pf::binding factory tie control and
// property together, then keep the result. The overloads taking a name look up the index and end
// up here.
KSDWKnob* TContraptionForm::BindKnob(KSDWKnob* knob, int index, int group)
{
    Require(*this, index, {SGKindDouble}, "knob");
    Adopt(pf::binding::Knob(*this, knob, index, group));
    return knob;
}

KSDWSlider* TContraptionForm::BindSlider(KSDWSlider* slider, int index, int group)
{
    Require(*this, index, {SGKindDouble}, "slider");
    Adopt(pf::binding::Slider(*this, slider, index, group));
    return slider;
}

KSRangeSlider* TContraptionForm::BindRangeSlider(KSRangeSlider* slider, int index, int group)
{
    Require(*this, index, {SGKindRange}, "range slider");
    Adopt(pf::binding::RangeSlider(*this, slider, index, group));
    return slider;
}

KSNumberEdit* TContraptionForm::BindNumberEdit(KSNumberEdit* edit, int index, int group)
{
    Require(*this, index, {SGKindInt, SGKindDouble}, "number edit");
    Adopt(pf::binding::NumberEdit(*this, edit, index, group));
    return edit;
}

QCheckBox* TContraptionForm::BindCheckBox(QCheckBox* box, int index, bool checkedMeans, int group)
{
    Require(*this, index, {SGKindBool}, "check box");
    Adopt(pf::binding::CheckBox(*this, box, index, checkedMeans, group));
    return box;
}

QComboBox* TContraptionForm::BindComboBox(QComboBox* combo, int index, int group)
{
    Require(*this, index, {SGKindInt}, "combo box");
    Adopt(pf::binding::ComboBox(*this, combo, index, group));
    return combo;
}

// There is no control to suit, so every kind listed is accepted and the handler reads the value
// itself.
void TContraptionForm::BindNotifyEvent(std::function<void(int)> handler, int index, int group)
{
    Require(*this, index, {SGKindBool, SGKindInt, SGKindDouble, SGKindRange, SGKindCString, SGKind8Chars},
            "handler");
    Adopt(pf::binding::NotifyEvent(*this, std::move(handler), index, group));
}

void TContraptionForm::BindNull(int index, int group)
{
    Require(*this, index, {SGKindBool, SGKindInt, SGKindDouble, SGKindRange, SGKindCString, SGKind8Chars},
            "group");
    Adopt(pf::binding::Null(*this, index, group));
}

KSDWKnob* TContraptionForm::BindKnob(KSDWKnob* knob, std::string_view name, int group)
{
    return BindKnob(knob, IndexOf(name), group);
}

KSDWSlider* TContraptionForm::BindSlider(KSDWSlider* slider, std::string_view name, int group)
{
    return BindSlider(slider, IndexOf(name), group);
}

KSRangeSlider* TContraptionForm::BindRangeSlider(KSRangeSlider* slider, std::string_view name, int group)
{
    return BindRangeSlider(slider, IndexOf(name), group);
}

KSNumberEdit* TContraptionForm::BindNumberEdit(KSNumberEdit* edit, std::string_view name, int group)
{
    return BindNumberEdit(edit, IndexOf(name), group);
}

QCheckBox* TContraptionForm::BindCheckBox(QCheckBox* box, std::string_view name, bool checkedMeans, int group)
{
    return BindCheckBox(box, IndexOf(name), checkedMeans, group);
}

QComboBox* TContraptionForm::BindComboBox(QComboBox* combo, std::string_view name, int group)
{
    return BindComboBox(combo, IndexOf(name), group);
}

void TContraptionForm::BindNotifyEvent(std::function<void(int)> handler, std::string_view name, int group)
{
    BindNotifyEvent(std::move(handler), IndexOf(name), group);
}

void TContraptionForm::BindNull(std::string_view name, int group) { BindNull(IndexOf(name), group); }

void TContraptionForm::SetUpdateGroupHandler(int group, std::function<void()> handler)
{
    groupHandlers_.emplace(group, std::move(handler));
}

// A group without a handler, or with an empty one, is allowed and does nothing.
void TContraptionForm::CallGroupHandler(int group)
{
    auto it = groupHandlers_.find(group);
    if (it != groupHandlers_.end() && it->second)
        it->second();
}

// ---- Refresh

void TContraptionForm::PropertyChanged(SGProperty& property, bool now)
{
    if (!contraption_)
        return;
    PropertyChanged(contraption_->Properties().IndexOfProperty(property), now);
}

// A deferred change only leaves a mark, with a negative index marking everything. An immediate one
// skips the marks and refreshes the binding, then its group's handler; a property without a
// binding goes to UpdateFromContraption.
void TContraptionForm::PropertyChanged(int index, bool now)
{
    if (!contraption_)
        return;
    if (!now) {
        if (index >= 0)
            contraption_->FormState().MarkPropertyDirty(index);
        else
            contraption_->FormState().MarkAllDirty();
        return;
    }
    if (PFPropertyControlBinding* binding = BindingOf(index)) {
        binding->Refresh();
        if (binding->Group() != 0)
            CallGroupHandler(binding->Group());
    } else {
        UpdateFromContraption();
    }
}

void TContraptionForm::RefreshControls(bool now)
{
    if (!contraption_)
        return;
    contraption_->FormState().MarkAllDirty();
    if (now)
        RunPendingRefresh();
}

void TContraptionForm::RunPendingRefresh()
{
    if (!contraption_ || detached_)
        return;
    // Each mark is taken before its property is read: a change landing meanwhile marks it again.
    std::vector<int> marked;
    // The indices are only collected here and read afterwards. A true answer means everything is
    // to be shown, and the collected indices are then not needed.
    const bool all = contraption_->FormState().TakeDirty([&](int index) { marked.push_back(index); });
    if (all) {
        // All controls are refreshed before any group handler runs, so a handler finds every bound
        // control up to date, whatever its group.
        for (const auto& binding : bindings_)
            binding->Refresh();
        for (auto& [group, handler] : groupHandlers_) {
            if (handler)
                handler();
        }
        UpdateFromContraption();
        ShowPresetNumber();
        return;
    }
    if (marked.empty())
        return;
    // A set, so that a group's handler runs once per refresh: if properties 3 and 5 of group 1
    // both changed, both controls are refreshed and then the handler is called a single time.
    std::set<int> groups;
    bool unbound = false;
    for (int index : marked) {
        if (PFPropertyControlBinding* binding = BindingOf(index)) {
            binding->Refresh();
            if (binding->Group() != 0)
                groups.insert(binding->Group());
        } else {
            unbound = true;
        }
    }
    for (int group : groups)
        CallGroupHandler(group);
    // However many unbound properties changed, the derived window is asked once.
    if (unbound) {
        UpdateFromContraption();
        ShowPresetNumber();
    }
}

void RefreshContraptionForms()
{
    // A refresh may close windows (a handler's doing); walk a copy and skip the gone.
    const std::vector<TContraptionForm*> forms = TContraptionForm::LiveForms();
    for (TContraptionForm* form : forms) {
        // Only the pointer's value is compared, so a window already deleted is not dereferenced.
        // The live list is looked up afresh for each window because the previous refresh may have
        // changed it.
        const auto& live = TContraptionForm::LiveForms();
        if (std::find(live.begin(), live.end(), form) != live.end())
            form->RunPendingRefresh();
    }
}

// ---- Parameter menu

QAction* TContraptionForm::MenuAction(MenuItem item) const { return items_[static_cast<int>(item)]; }

// Entries depend on what the host has provided as well as on the property. For the background
// (index -1) only "Setup Modulation..." can be enabled; "Automate" also needs an automatable kind
// and a controller whose mode is still AutomationOff.
void TContraptionForm::PrepareParameterMenu(int index, bool setValueAllowed)
{
    const pf::ParameterMenuServices& services = pf::GetParameterMenuServices();
    bool setValue = false;
    bool quickMap = false;
    bool automate = false;
    if (index >= 0 && contraption_) {
        const uint16_t kind = contraption_->Properties().GetProperty(index).Kind();
        setValue = setValueAllowed && (kind == SGKindDouble || kind == SGKindRange);
        quickMap = static_cast<bool>(services.quickMap);
        if (services.addAutomationChannel && AutomatableKind(kind)) {
            PFPropertyController* controller = nullptr;
            PFPropertyControllerTable& table = contraption_->Controllers();
            // With a signal context the controller is looked up while holding its mutex; without
            // one there is no mutex to take.
            if (SGDynSigContext* context = contraption_->Processor().Context()) {
                SGLock lock(context->Mutex());
                controller = table.GetController(index);
            } else {
                controller = table.GetController(index);
            }
            automate = controller && controller->Mode() == AutomationOff;
        }
    }
    items_[0]->setEnabled(setValue);
    items_[1]->setEnabled(static_cast<bool>(services.setupModulation));
    items_[2]->setEnabled(quickMap);
    items_[3]->setEnabled(automate);
}

void TContraptionForm::PopupParameterMenu(QPoint screen, std::string_view name, bool setValueAllowed)
{
    RunParameterMenu(screen, IndexOf(name), setValueAllowed);
}

void TContraptionForm::PopupParameterMenu(QPoint screen, int index, bool setValueAllowed)
{
    RunParameterMenu(screen, index, setValueAllowed);
}

void TContraptionForm::contextMenuEvent(QContextMenuEvent* event)
{
    RunParameterMenu(event->globalPos(), -1, false);
    event->accept();
}

void TContraptionForm::RunParameterMenu(QPoint screen, int index, bool setValueAllowed)
{
    if (!contraption_)
        return;
    NestedLoop loop(*this);
    PrepareParameterMenu(index, setValueAllowed);
    menuIndex_ = index;
    // Stays -1 when the menu is dismissed without a choice.
    chosenItem_ = -1;
    menu_->exec(screen);
    if (!loop.Alive())
        return;
    // Copied out and reset before the entry runs, since an entry may open a dialog with its own
    // event loop and these members must be free for another menu by then.
    const int chosen = chosenItem_;
    const int target = menuIndex_;
    chosenItem_ = -1;
    menuIndex_ = -1;
    if (chosen >= 0 && items_[chosen]->isEnabled())
        RunMenuItem(static_cast<MenuItem>(chosen), target);
}

// The caller has just checked that the window is attached, so contraption_ is not null on entry.
// Each entry tests its service again.
void TContraptionForm::RunMenuItem(MenuItem item, int index)
{
    const pf::ParameterMenuServices& services = pf::GetParameterMenuServices();
    PFContraption& contraption = *contraption_;
    switch (item) {
    case MenuItem::SetValue: {
        if (index < 0)
            return;
        SGProperty& property = contraption.Properties().GetProperty(index);
        const SGPropertyInfo& info = contraption.Properties().GetPropertyInfo(index);
        // The dialog is a nested loop of its own. If the contraption goes away in it, property and
        // info go too, so Alive() is tested before anything else is used; a cancelled dialog
        // changes nothing.
        NestedLoop loop(*this);
        bool written = false;
        if (services.setValue) {
            written = services.setValue(contraption, info, property);
        } else {
            TSetValueForm dialog(this);
            written = dialog.Execute(contraption, info, property);
        }
        if (!loop.Alive() || !written)
            return;
        // A typed value is a user edit like a turn of the control.
        PropertyChanged(index, true);
        PresetModified();
        return;
    }
    case MenuItem::SetupModulation:
        if (services.setupModulation)
            services.setupModulation(contraption, index);
        return;
    case MenuItem::QuickMap:
        if (index >= 0 && services.quickMap)
            services.quickMap(contraption, index, contraption.Properties().GetPropertyInfo(index));
        return;
    case MenuItem::Automate: {
        if (index < 0 || !services.addAutomationChannel)
            return;
        // Without an existing controller no channel is added and the document is not marked.
        if (PFPropertyController* controller = contraption.Controllers().ExistingController(index)) {
            services.addAutomationChannel(*controller);
            MarkDocumentModified();
        }
        return;
    }
    }
}
