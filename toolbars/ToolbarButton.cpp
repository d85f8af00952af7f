/*
 * Implements a toolbar button that paints itself and handles hot tracking, groups of buttons that
 * stay down, repeating clicks and drop-down menus. Mouse events go through Press, mouseMoveEvent
 * and mouseReleaseEvent to Click; keys get there through an event filter on the window and
 * DialogKey. These steps change look_, hot_, held_ and down_ and ask for a repaint, and Paint
 * draws from that state. The buttons share one hot button and one timer that notices when the
 * pointer has gone. held_ must be cleared before LeaveHot, which does nothing while it is set.
 */
#include "toolbars/ToolbarButton.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QTimer>

#include "toolbars/Dock.h"
#include "toolbars/ToolWindow.h"

using namespace pf;

namespace {

// Set in mouseMoveEvent alone, null when there is none. A button can have hot_ set without being
// this one, because Press and UpdateTracking call EnterHot directly.
TToolbarButtonKS* gHotButton = nullptr;
// Lives from the first button to the last, but runs only while gHotButton is set; code that clears
// gHotButton stops it as well.
QTimer* gHotTrackTimer = nullptr;
int gButtonCount = 0;
TDropdownList* gDropdownList = nullptr;

// Returned by reference so that the setter can replace the function. While it is empty,
// WidgetUnderPointer asks Qt for the widget at the cursor.
std::function<QWidget*()>& UnderPointerSeam()
{
    static std::function<QWidget*()> seam;
    return seam;
}

std::function<void(TToolbarButtonKS*, QMenu*, QPoint, bool)>& MenuSeam()
{
    static std::function<void(TToolbarButtonKS*, QMenu*, QPoint, bool)> seam;
    return seam;
}

// Width in pixels of the arrow part of a combo button. Resizing, hit testing and painting all rely
// on it, so they have to keep using the same value.
constexpr int kComboWidth = 11;

// Keeps the press that closes a drop-down menu over its button from reaching the button again.
class NoReplayOverButton : public QObject {
public:
    // A null button turns the filter into a no-op; ShowMenu passes null when the closing click may
    // reach the button again.
    NoReplayOverButton(QMenu* menu, TToolbarButtonKS* button) : menu_(menu), button_(button) {}

protected:
    // Returns false in every case, so the menu still sees the press and closes itself. The
    // attribute only tells Qt not to send that press on to the widget below, where it would open
    // the menu again at once.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == menu_ && (event->type() == QEvent::MouseButtonPress ||
                                 event->type() == QEvent::MouseButtonDblClick)) {
            const QPoint g = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            if (!menu_->rect().contains(menu_->mapFromGlobal(g)) && button_ &&
                QRect(button_->mapToGlobal(QPoint(0, 0)), button_->size()).contains(g))
                menu_->setAttribute(Qt::WA_NoMouseReplay);
        }
        return false;
    }

private:
    QMenu* menu_;
    QPointer<TToolbarButtonKS> button_;
};

} // namespace

TToolbarButtonKS::TToolbarButtonKS(QWidget* parent) : QWidget(parent)
{
    color_ = ColorOf(SysColor::BtnFace);
    resize(23, 22);
    // Without tracking, move events would arrive only with a mouse button held, and mouseMoveEvent
    // could not make the button hot.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, PaintsOpaque());
    glyph_.OnChange = [this] { Redraw(true); };
    RegisterHookCallback(&TToolbarButtonKS::HookProc, HookBit(hkAppActivate) | HookBit(hkMouseMove));
    if (gButtonCount++ == 0 || !gHotTrackTimer) {
        gHotTrackTimer = new QTimer;
        gHotTrackTimer->setInterval(125);
        // Polls every 125 ms, so a pointer that leaves without a leave or move event reaching the
        // button still ends the hot state.
        QObject::connect(gHotTrackTimer, &QTimer::timeout, [] {
            if (gHotButton && WidgetUnderPointer() != gHotButton)
                gHotButton->LeaveHot();
        });
    }
    WatchWindow();
}

TToolbarButtonKS::~TToolbarButtonKS()
{
    destroying_ = true;
    // Cleared by hand and not through LeaveHot, which would call OnMouseExit for a button on its
    // way out and would do nothing if the button is held or disabled.
    if (gHotButton == this) {
        gHotTrackTimer->stop();
        gHotButton = nullptr;
    }
    UnregisterHookCallback(&TToolbarButtonKS::HookProc);
    if (--gButtonCount == 0) {
        delete gHotTrackTimer;
        gHotTrackTimer = nullptr;
    }
    if (dropdownMenu_) {
        // A menu that is the button's child goes later, in QWidget's destructor: its end must not
        // call back into what is left of the button.
        disconnect(dropdownMenu_, nullptr, this, nullptr);
        if (gDropdownList)
            gDropdownList->RemoveMenu(dropdownMenu_);
    }
}

TToolbarButtonKS* TToolbarButtonKS::HotButton()
{
    return gHotButton;
}

bool TToolbarButtonKS::HotTrackTimerExists()
{
    return gHotTrackTimer != nullptr;
}

int TToolbarButtonKS::ButtonCount()
{
    return gButtonCount;
}

void TToolbarButtonKS::SetWidgetUnderPointerSeam(std::function<QWidget*()> seam)
{
    UnderPointerSeam() = std::move(seam);
}

void TToolbarButtonKS::SetMenuPopupSeam(std::function<void(TToolbarButtonKS*, QMenu*, QPoint, bool)> seam)
{
    MenuSeam() = std::move(seam);
}

QWidget* TToolbarButtonKS::WidgetUnderPointer()
{
    if (UnderPointerSeam())
        return UnderPointerSeam()();
    return QApplication::widgetAt(QCursor::pos());
}

// Ends the hot state when the application is deactivated (param 0), unless the button keeps its
// border while inactive, or when the mouse moves over some other widget.
void TToolbarButtonKS::HookProc(HookKind kind, QObject*, int param)
{
    if (!gHotButton)
        return;
    if (kind == hkAppActivate && param == 0) {
        if (!gHotButton->showBorderWhenInactive_)
            gHotButton->LeaveHot();
    } else if (kind == hkMouseMove) {
        if (WidgetUnderPointer() != gHotButton)
            gHotButton->LeaveHot();
    }
}

// ---- property writers ----

void TToolbarButtonKS::SetAlignment(TAlignment a)
{
    if (alignment_ != a) {
        alignment_ = a;
        Redraw(true);
    }
}

void TToolbarButtonKS::SetAllowAllUp(bool on)
{
    allowAllUp_ = on;
    UpdateExclusive();
}

void TToolbarButtonKS::SetCaption(const QString& caption)
{
    if (caption_ != caption) {
        caption_ = caption;
        Redraw(true);
    }
}

void TToolbarButtonKS::SetColor(QColor color)
{
    if (color_ != color) {
        color_ = color;
        // From here on the color is the caller's own, and SysColorChange no longer replaces it
        // with the system face color.
        colorIsFace_ = false;
        Redraw(true);
    }
}

void TToolbarButtonKS::SetDisplayMode(TButtonDisplayMode mode)
{
    if (displayMode_ != mode) {
        displayMode_ = mode;
        Redraw(true);
    }
}

// Only a button in a group can be down. A down button refuses to come up unless allowAllUp_ is
// set: with A down in group 1, A.SetDown(false) changes nothing, while B.SetDown(true) raises A
// through UpdateExclusive, which writes A's down_ directly.
void TToolbarButtonKS::SetDown(bool down)
{
    if (groupIndex_ == 0)
        down = false;
    if (down == down_)
        return;
    if (down_ && !allowAllUp_)
        return;
    down_ = down;
    if (!isEnabled())
        look_ = lkDisabled;
    else
        look_ = down ? lkDown : lkUp;
    Redraw(true);
    if (down)
        UpdateExclusive();
}

// Recomputes the cached flag from its two sources, so each change to either must call this. A
// repaint is needed only if an arrow or combo part shows the difference.
void TToolbarButtonKS::UpdateHasDropdown()
{
    const bool has = dropdownAlways_ || dropdownMenu_;
    if (has != hasDropdown_) {
        hasDropdown_ = has;
        if (dropdownArrow_ || dropdownCombo_)
            Redraw(true);
    }
}

void TToolbarButtonKS::SetDropdownAlways(bool on)
{
    dropdownAlways_ = on;
    UpdateHasDropdown();
}

void TToolbarButtonKS::SetDropdownArrow(bool on)
{
    if (dropdownArrow_ != on) {
        dropdownArrow_ = on;
        Redraw(true);
    }
}

void TToolbarButtonKS::SetDropdownCombo(bool on)
{
    if (dropdownCombo_ == on)
        return;
    // The main part keeps its width: a 23 pixel button becomes 34 wide and goes back to 23 when
    // this is turned off.
    dropdownCombo_ = on;
    if (on)
        resize(width() + kComboWidth, height());
    else
        resize(std::max(1, width() - kComboWidth), height());
    Redraw(true);
}

void TToolbarButtonKS::SetDropdownMenu(QMenu* menu)
{
    if (dropdownMenu_ == menu)
        return;
    if (dropdownMenu_) {
        // Without this, the end of the old menu would later clear the pointer to the new one.
        disconnect(dropdownMenu_, &QObject::destroyed, this, nullptr);
        if (gDropdownList)
            gDropdownList->RemoveMenu(dropdownMenu_);
    }
    dropdownMenu_ = menu;
    if (menu) {
        // A menu that goes away is forgotten as if set to none.
        connect(menu, &QObject::destroyed, this, [this] {
            dropdownMenu_ = nullptr;
            UpdateHasDropdown();
        });
        TDropdownList::Instance(true)->AddMenu(menu);
    }
    UpdateHasDropdown();
}

void TToolbarButtonKS::SetFlat(bool on)
{
    if (flat_ != on) {
        flat_ = on;
        setAttribute(Qt::WA_OpaquePaintEvent, PaintsOpaque());
        Redraw(true);
    }
}

void TToolbarButtonKS::SetGroupIndex(int index)
{
    // Joining a group applies its rules at once: if this button is down, the others in the group
    // come up, and they take over its allowAllUp_.
    groupIndex_ = index;
    UpdateExclusive();
}

void TToolbarButtonKS::SetLayout(TButtonLayout layout)
{
    if (layout_ != layout) {
        layout_ = layout;
        Redraw(true);
    }
}

void TToolbarButtonKS::SetMargin(int margin)
{
    // Values below -1 are ignored, not clamped; -1 itself is accepted.
    if (margin < -1 || margin == margin_)
        return;
    margin_ = margin;
    Redraw(true);
}

void TToolbarButtonKS::SetNoBorder(bool on)
{
    if (noBorder_ != on) {
        noBorder_ = on;
        Redraw(true);
    }
}

void TToolbarButtonKS::SetNumGlyphs(int n)
{
    glyph_.SetNumGlyphs(std::clamp(n, 1, 5));
}

void TToolbarButtonKS::SetOpaque(bool on)
{
    if (opaque_ != on) {
        opaque_ = on;
        setAttribute(Qt::WA_OpaquePaintEvent, PaintsOpaque());
        Redraw(true);
    }
}

void TToolbarButtonKS::SetSpacing(int spacing)
{
    if (spacing_ != spacing) {
        spacing_ = spacing;
        Redraw(true);
    }
}

void TToolbarButtonKS::SetWordWrap(bool on)
{
    if (wordWrap_ != on) {
        wordWrap_ = on;
        Redraw(true);
    }
}

// ---- operations ----

void TToolbarButtonKS::Redraw(bool)
{
    // Qt repaints what lies under a widget that does not paint every pixel by itself.
    update();
}

// Applies this button's state to the siblings with the same parent and group index. down_ must be
// set before the call, since siblings are raised only if this button is down. It bypasses SetDown,
// which would refuse to raise them when allowAllUp_ is off. allowAllUp_ is copied too, so the
// group shares the value of the button that called last.
void TToolbarButtonKS::UpdateExclusive()
{
    if (groupIndex_ == 0 || !parentWidget())
        return;
    for (QObject* o : parentWidget()->children()) {
        auto* b = qobject_cast<TToolbarButtonKS*>(o);
        if (!b || b == this || b->groupIndex_ != groupIndex_)
            continue;
        if (down_ && b->down_) {
            b->down_ = false;
            b->look_ = b->isEnabled() ? lkUp : lkDisabled;
            b->Redraw(true);
        }
        b->allowAllUp_ = allowAllUp_;
    }
}

// Leaves out the arrow part of a combo: at width 34, x from 0 to 22 is inside and 23 to 33 is not.
// A release over the arrow therefore does not click.
bool TToolbarButtonKS::PointInButton(int x, int y) const
{
    const int w = width() - (dropdownCombo_ && hasDropdown_ ? kComboWidth : 0);
    return x >= 0 && x < w && y >= 0 && y < height();
}

void TToolbarButtonKS::EnterHot()
{
    if (!isEnabled() || hot_)
        return;
    hot_ = true;
    // Only a raised button takes the hot look; a pressed or down one keeps its look and just
    // records hot_.
    if (look_ == lkUp)
        look_ = lkHot;
    if (flat_ || glyph_.NumGlyphs() == 5)
        Redraw(down_ || glyph_.NumGlyphs() == 5);
    if (OnMouseEnter)
        OnMouseEnter(this);
}

// Does nothing while held_ is set, so the button stays hot during a drag. Code that ends a press
// must clear held_ first.
void TToolbarButtonKS::LeaveHot()
{
    if (!isEnabled() || !hot_ || held_)
        return;
    hot_ = false;
    if (gHotButton == this) {
        if (gHotTrackTimer)
            gHotTrackTimer->stop();
        gHotButton = nullptr;
    }
    const TButtonLookKS old = look_;
    // During Click the pressed look stays, because Click itself calls this before running handlers
    // or opening a menu. Otherwise the look falls back to down or up.
    if (look_ == lkHot || (look_ == lkPressed && !inClick_))
        look_ = (down_ && groupIndex_ != 0) ? lkDown : lkUp;
    if (flat_ || glyph_.NumGlyphs() == 5 || (old == lkPressed && look_ != old))
        Redraw(true);
    if (OnMouseExit)
        OnMouseExit(this);
}

void TToolbarButtonKS::UpdateTracking()
{
    if (!isEnabled())
        return;
    const bool over = WidgetUnderPointer() == this;
    // Set to the opposite of the wanted state so that EnterHot or LeaveHot does not return early.
    // Their look change and their OnMouseEnter or OnMouseExit calls thus run even if the state was
    // already right.
    hot_ = !over;
    if (over)
        EnterHot();
    else
        LeaveHot();
}

// Starts a press. A press for the menu calls Click now, a repeating button calls Click now and
// starts its timer, and a plain button only sets held_ and waits for the release.
void TToolbarButtonKS::Press(QMouseEvent* event)
{
    const MouseButton button = event->button() == Qt::LeftButton    ? MouseButton::Left
                               : event->button() == Qt::RightButton ? MouseButton::Right
                                                                    : MouseButton::Middle;
    const ShiftState shift = pf::CustomControl::ShiftOf(event->modifiers(), event->buttons());
    const int x = static_cast<int>(event->position().x());
    const int y = static_cast<int>(event->position().y());
    if (!isEnabled()) {
        if (OnMouseDown)
            OnMouseDown(this, button, shift, x, y);
        return;
    }
    EnterHot();
    if (button != MouseButton::Left) {
        if (OnMouseDown)
            OnMouseDown(this, button, shift, x, y);
        return;
    }
    lastPos_ = QPoint(x, y);
    // Without a combo part the whole button opens the menu; with one, only the arrow does, from x
    // = 23 at width 34. Click reads this flag, so it has to stay set until Click returns.
    menuPressed_ = hasDropdown_ && (!dropdownCombo_ || x >= width() - kComboWidth);
    if (!down_) {
        look_ = lkPressed;
        Redraw(true);
    } else if (allowAllUp_) {
        Redraw(true);
    }
    // A menu press leaves held_ false, so the release that follows does not click a second time.
    if (!menuPressed_)
        held_ = true;
    try {
        if (OnMouseDown)
            OnMouseDown(this, button, shift, x, y);
        if (menuPressed_) {
            Click();
        } else if (repeating_) {
            Click();
            if (!repeatTimer_) {
                repeatTimer_ = std::make_unique<QTimer>();
                connect(repeatTimer_.get(), &QTimer::timeout, this, &TToolbarButtonKS::RepeatTick);
            }
            // The first wait is repeatDelay_; RepeatTick then changes the interval to
            // repeatInterval_.
            repeatTimer_->start(repeatDelay_);
        }
    } catch (...) {
        menuPressed_ = false;
        throw;
    }
    menuPressed_ = false;
}

void TToolbarButtonKS::RepeatTick()
{
    if (!repeatTimer_)
        return;
    repeatTimer_->setInterval(repeatInterval_);
    QWidget* grabber = QWidget::mouseGrabber();
    // A press counts as lost if another widget has grabbed the mouse; no grabber at all is
    // accepted.
    const bool capture = held_ && (grabber == nullptr || grabber == this);
    if (repeating_ && capture && PointInButton(lastPos_.x(), lastPos_.y())) {
        Click();
    } else {
        // Stopped but not deleted: mouseMoveEvent starts it again when the held pointer returns,
        // by then at repeatInterval_.
        repeatTimer_->stop();
    }
}

bool TToolbarButtonKS::RepeatTimerActive() const
{
    return repeatTimer_ && repeatTimer_->isActive();
}

int TToolbarButtonKS::RepeatTimerInterval() const
{
    return repeatTimer_ ? repeatTimer_->interval() : -1;
}

void TToolbarButtonKS::mousePressEvent(QMouseEvent* event)
{
    Press(event);
}

void TToolbarButtonKS::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends a double-click event in place of the second press, so without this call every
    // second quick click would be lost.
    Press(event);
    if (event->button() == Qt::LeftButton && down_ && OnDblClick)
        OnDblClick(this);
}

void TToolbarButtonKS::mouseMoveEvent(QMouseEvent* event)
{
    const int x = static_cast<int>(event->position().x());
    const int y = static_cast<int>(event->position().y());
    if (OnMouseMove)
        OnMouseMove(this, pf::CustomControl::ShiftOf(event->modifiers(), event->buttons()), x, y);
    if (gHotButton != this && WidgetUnderPointer() == this) {
        // The old hot button leaves before the new one is recorded, so that its LeaveHot still
        // finds itself in gHotButton and stops the timer before it is started again below.
        if (gHotButton)
            gHotButton->LeaveHot();
        if (showBorderWhenInactive_ || ApplicationIsActive()) {
            gHotButton = this;
            gHotTrackTimer->start();
            EnterHot();
        }
    }
    lastPos_ = QPoint(x, y);
    if (held_) {
        const bool over = PointInButton(x, y);
        if (over && repeatTimer_ && !repeatTimer_->isActive())
            repeatTimer_->start();
        // A down button stays down while held; otherwise the pressed look follows the pointer in
        // and out, showing whether a release would click.
        const TButtonLookKS look = down_ ? lkDown : over ? lkPressed : lkUp;
        if (look != look_) {
            look_ = look;
            Redraw(true);
        }
    }
}

void TToolbarButtonKS::mouseReleaseEvent(QMouseEvent* event)
{
    // Deleted before any handler runs, so no repeat follows the release and the next press begins
    // with the full delay again.
    repeatTimer_.reset();
    const int x = static_cast<int>(event->position().x());
    const int y = static_cast<int>(event->position().y());
    if (event->button() == Qt::RightButton && isEnabled()) {
        held_ = false;
        LeaveHot();
    }
    if (OnMouseUp) {
        const MouseButton button = event->button() == Qt::LeftButton    ? MouseButton::Left
                                   : event->button() == Qt::RightButton ? MouseButton::Right
                                                                        : MouseButton::Middle;
        OnMouseUp(this, button, pf::CustomControl::ShiftOf(event->modifiers(), event->buttons()), x, y);
    }
    if (event->button() == Qt::LeftButton && held_) {
        // Has to come before both branches, as LeaveHot ignores a held button.
        held_ = false;
        // A repeating button has already clicked during the press, so its release only ends the
        // hot state.
        if (!PointInButton(x, y) || repeating_)
            LeaveHot();
        else
            Click();
    }
}

void TToolbarButtonKS::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (gHotButton == this && WidgetUnderPointer() != this)
        LeaveHot();
}

// Carries out one click from the mouse, a key or the repeat timer. A repeating click calls OnClick
// alone. Any other click toggles the group state, shows the pressed look, then either sets the
// dialog result and calls OnClick, or opens the menu. A combo clicked by key takes the first path,
// since menuPressed_ is false.
void TToolbarButtonKS::Click()
{
    if (repeating_ && !menuPressed_) {
        if (OnClick)
            OnClick(this);
        return;
    }
    // Handlers may delete the button, so the steps that follow them check this pointer before
    // touching members.
    QPointer<TToolbarButtonKS> self(this);
    inClick_ = true;
    // Runs on the normal path and on an exception. It raises a button that still looks pressed but
    // leaves a down or disabled look alone, then UpdateTracking makes it hot again if the pointer
    // is over it.
    auto finish = [&] {
        if (!self)
            return;
        inClick_ = false;
        if (look_ == lkPressed)
            look_ = lkUp;
        if (!destroying_) {
            Redraw(true);
            UpdateTracking();
        }
    };
    try {
        // With allowAllUp_ off, SetDown refuses to raise a down button, so clicking it again
        // leaves it down.
        if (groupIndex_ != 0)
            SetDown(!down_);
        if (look_ == lkUp || look_ == lkHot) {
            look_ = lkPressed;
            Redraw(true);
        }
        LeaveHot();
        if (!hasDropdown_ || (dropdownCombo_ && !menuPressed_)) {
            if (modalResult_ != 0) {
                if (auto* dialog = qobject_cast<QDialog*>(window()))
                    dialog->done(modalResult_);
            }
            if (OnClick)
                OnClick(this);
        } else {
            // OnClick comes before the menu for a plain drop-down button; a press on a combo's
            // arrow opens the menu without OnClick.
            if (!dropdownCombo_ && OnClick)
                OnClick(this);
            if (self)
                ShowMenu();
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

QPoint TToolbarButtonKS::MenuPoint(bool* rightAligned) const
{
    // The menu opens below the button by default. In a left dock it opens to the right, at (23, 0)
    // for a 23 pixel wide button; in a right dock the point is the top left corner, and the menu's
    // right edge belongs there.
    QPoint p(0, height());
    bool right = false;
    if (auto* tw = qobject_cast<TCustomToolWindowKS*>(parentWidget())) {
        if (TDockKS* dock = tw->DockedTo()) {
            if (dock->Position() == dpLeft) {
                p = QPoint(width(), 0);
            } else if (dock->Position() == dpRight) {
                p = QPoint(0, 0);
                right = true;
            }
        }
    }
    if (rightAligned)
        *rightAligned = right;
    return mapToGlobal(p);
}

void TToolbarButtonKS::ShowMenu()
{
    bool showMenu = dropdownMenu_ != nullptr;
    bool removeClicks = true;
    // A grab left in place would keep mouse events from the menu.
    if (QWidget::mouseGrabber() == this)
        releaseMouse();
    if (OnDropdown)
        OnDropdown(this, showMenu, removeClicks);
    // The menu is read again here because the OnDropdown handler can set or clear it.
    if (!dropdownMenu_ || !showMenu)
        return;
    bool right = false;
    const QPoint at = MenuPoint(&right);
    if (MenuSeam()) {
        MenuSeam()(this, dropdownMenu_, at, right);
        return;
    }
    // exec runs its own event loop, in which the menu can be deleted; the filter is removed only
    // if the menu is still there.
    QPointer<QMenu> menu = dropdownMenu_;
    NoReplayOverButton filter(menu, removeClicks ? this : nullptr);
    menu->installEventFilter(&filter);
    // Clears what the filter may have set the last time this menu was shown.
    menu->setAttribute(Qt::WA_NoMouseReplay, false);
    QPoint p = at;
    // exec takes the left edge, so a menu 120 wide with its right edge at x = 500 is placed at
    // 380.
    if (right)
        p.rx() -= menu->sizeHint().width();
    // Returns only when the menu has closed, so Click keeps the button looking pressed until then.
    menu->exec(p);
    if (menu)
        menu->removeEventFilter(&filter);
}

// Returns true if the key clicked the button, and eventFilter then keeps it from the window. A
// button that is hidden or disabled, itself or through a parent up to the window, takes no keys.
bool TToolbarButtonKS::DialogKey(int key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    if (!isEnabled() || !isVisible())
        return false;
    for (QWidget* w = parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (!w->isVisible() || !w->isEnabled())
            return false;
    }
    // The keypad modifier is left out, so Enter on the keypad counts as a key without modifiers.
    const Qt::KeyboardModifiers shifts = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && default_ && shifts == 0) {
        Click();
        return true;
    }
    if (key == Qt::Key_Escape && cancel_ && shifts == 0) {
        Click();
        return true;
    }
    if (displayMode_ != dmGlyphOnly && !text.isEmpty() && (shifts & ~Qt::AltModifier) == 0) {
        // Finds the letter after the ampersand: in "E&xit" amp is 1 and the letter at 2 is x,
        // matched without regard to case. It works alone or with Alt, but not with Shift or Ctrl.
        const int amp = caption_.indexOf(QRegularExpression("&[^&]"));
        if (amp >= 0 && caption_.at(amp + 1).toLower() == text.at(0).toLower()) {
            Click();
            return true;
        }
    }
    return false;
}

// Ends a press without a click, for example when the mouse grab is lost.
void TToolbarButtonKS::CancelMode()
{
    repeatTimer_.reset();
    if (held_) {
        held_ = false;
        LeaveHot();
    }
}

void TToolbarButtonKS::SysColorChange()
{
    SystemColorsChanged();
    if (colorIsFace_)
        color_ = ColorOf(SysColor::BtnFace);
    glyph_.ReleaseImages();
    glyph_.BuildImage(look_);
    Redraw(true);
}

void TToolbarButtonKS::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    switch (event->type()) {
    case QEvent::EnabledChange:
        if (!isEnabled()) {
            look_ = lkDisabled;
            // LeaveHot does nothing on a disabled button, so the hot state is cleared here by
            // hand, without a call to OnMouseExit.
            hot_ = false;
            const bool wasHeld = held_;
            held_ = false;
            if (gHotButton == this) {
                gHotTrackTimer->stop();
                gHotButton = nullptr;
            }
            held_ = wasHeld;
            CancelMode();
            held_ = false;
        } else if (look_ == lkDisabled) {
            look_ = (down_ && groupIndex_ != 0) ? lkDown : lkUp;
        }
        Redraw(true);
        break;
    case QEvent::FontChange:
        Redraw(true);
        break;
    default:
        break;
    }
}

bool TToolbarButtonKS::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::UngrabMouse:
        CancelMode();
        break;
    // Either event can mean that the button now sits in another window, so the key filter has to
    // move along.
    case QEvent::ParentChange:
    case QEvent::Show:
        WatchWindow();
        break;
    case QEvent::ApplicationPaletteChange:
        SysColorChange();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void TToolbarButtonKS::WatchWindow()
{
    QWidget* w = window();
    if (w == watchedWindow_)
        return;
    if (watchedWindow_)
        watchedWindow_->removeEventFilter(this);
    watchedWindow_ = w;
    // A button without a parent is its own window and does not filter itself.
    if (w && w != this)
        w->installEventFilter(this);
}

bool TToolbarButtonKS::eventFilter(QObject* watched, QEvent* event)
{
    // The window gets only the key presses that the focused widget did not accept, so a text
    // field's typing does not set off mnemonics.
    if (watched == watchedWindow_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (DialogKey(key->key(), key->modifiers(), key->text()))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- painting ----

QSize TToolbarButtonKS::MeasureText(const QString& text, int width, bool wrap) const
{
    // These match the flags Paint draws with, apart from alignment, so the measured size fits the
    // drawn text. The height of 100000 leaves wrapped text practically unlimited.
    const int flags = Qt::TextShowMnemonic | (wrap ? Qt::TextWordWrap : Qt::TextSingleLine);
    return fontMetrics().boundingRect(QRect(0, 0, std::max(width, 1), 100000), flags, text).size();
}

QImage TToolbarButtonKS::Render()
{
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    Paint(image);
    return image;
}

void TToolbarButtonKS::paintEvent(QPaintEvent*)
{
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    Paint(image);
    QPainter p(this);
    p.drawImage(0, 0, image);
}

void TToolbarButtonKS::Paint(QImage& image)
{
    if (PaintsOpaque())
        image.fill(colorIsFace_ ? ColorOf(SysColor::BtnFace) : color_);
    else
        image.fill(Qt::transparent);
    Canvas canvas(&image);
    canvas.SetFont(font());
    const int w = width();
    const int h = height();
    Rect r{0, 0, w, h};
    const bool pushed = look_ == lkPressed || look_ == lkDown;
    const bool combo = dropdownCombo_ && hasDropdown_;
    // Only the arrow part is then drawn sunken; the main part stays raised and its contents do not
    // shift.
    const bool pressedOnArrow = combo && menuPressed_;
    auto frame = [&](const Rect& fr, bool sunken) {
        if (flat_)
            canvas.DrawEdge(fr, sunken ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
        else
            canvas.DrawEdge(fr, sunken ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_MIDDLE);
    };
    // A flat button has a frame only while pushed or hot.
    if (!noBorder_ && (pushed || !flat_ || (hot_ && isEnabled()))) {
        if (combo) {
            frame(Rect{w - kComboWidth, 0, w, h}, pushed && pressedOnArrow);
            r.right -= kComboWidth;
        }
        frame(r, pushed && !pressedOnArrow);
    } else if (combo) {
        r.right -= kComboWidth;
    }
    // The frame's space is taken off even when a flat button shows no frame, so its contents do
    // not jump when the frame appears.
    if (!noBorder_)
        r = r.Inflated(flat_ ? -1 : -2);
    const int offset = (!pushed || pressedOnArrow) ? 0 : 1;
    // The dither marks a button that stays down; a flat one loses it while hot.
    if (look_ == lkDown && (!flat_ || !hot_)) {
        QPainter p(&image);
        p.fillRect(QRect(r.left, r.top, r.Width(), r.Height()), QBrush(DitherPattern()));
    }
    GlyphLayoutInput in;
    in.client = r;
    in.offset = offset;
    const bool drawGlyph = displayMode_ != dmTextOnly;
    in.glyph = drawGlyph ? glyph_.GlyphSize() : QSize(0, 0);
    // With no image for this look, a zero size keeps the layout from reserving room for a glyph.
    if (drawGlyph && glyph_.BuildImage(look_).first == nullptr)
        in.glyph = QSize(0, 0);
    in.arrow = dropdownArrow_ && !dropdownCombo_ && hasDropdown_;
    in.caption = displayMode_ != dmGlyphOnly ? caption_ : QString();
    in.layout = layout_;
    in.margin = margin_;
    in.spacing = spacing_;
    in.wordWrap = wordWrap_;
    const GlyphLayoutResult lay =
        CalcButtonLayout(in, [this](const QString& t, int width, bool wrap) { return MeasureText(t, width, wrap); });
    if (!in.glyph.isEmpty())
        glyph_.DrawGlyph(image, lay.glyph.x(), lay.glyph.y(), look_);
    const bool enabled = isEnabled();
    if (!in.caption.isEmpty()) {
        QPainter p(&image);
        p.setFont(font());
        int flags = Qt::TextShowMnemonic | Qt::AlignVCenter |
                    (wordWrap_ ? Qt::TextWordWrap : Qt::TextSingleLine);
        flags |= alignment_ == taLeftJustify ? Qt::AlignLeft : alignment_ == taRightJustify ? Qt::AlignRight
                                                                                           : Qt::AlignHCenter;
        const QRect tr(lay.text.left, lay.text.top, lay.text.Width(), lay.text.Height());
        // Disabled text looks engraved: a light copy one pixel right and down, then the shadow
        // color over it.
        if (!enabled) {
            p.setPen(ColorOf(SysColor::BtnHighlight));
            p.drawText(tr.translated(1, 1), flags, caption_);
            p.setPen(ColorOf(SysColor::BtnShadow));
        } else {
            p.setPen(ColorOf(SysColor::BtnText));
        }
        p.drawText(tr, flags, caption_);
    }
    auto arrow = [&](int x, int y) {
        auto tri = [&](int dx, QColor c) {
            canvas.SetPenColor(c);
            canvas.SetBrushColor(c);
            canvas.Polygon({QPoint(x + 4 + dx, y + dx), QPoint(x + 8 + dx, y + dx), QPoint(x + 6 + dx, y + 2 + dx)});
        };
        if (!enabled) {
            tri(1, ColorOf(SysColor::BtnHighlight));
            tri(0, ColorOf(SysColor::BtnShadow));
        } else {
            tri(0, ColorOf(SysColor::BtnText));
        }
    };
    if (in.arrow)
        arrow(lay.arrow.x(), lay.arrow.y());
    // At 34 by 22 this passes (21, 10), so the triangle runs from x = 25 to 29 with its tip at
    // (27, 12), inside the arrow part that starts at 23.
    if (combo)
        arrow(w - 13, h / 2 - 1);
}

// ---- the drop-down list ----

TDropdownList* TDropdownList::Instance(bool create)
{
    // With create false the result may be null, so callers that only want to remove something do
    // not bring the list into being.
    if (!gDropdownList && create)
        gDropdownList = new TDropdownList;
    return gDropdownList;
}

void TDropdownList::AddMenu(QMenu* menu)
{
    // Buttons can share a menu; a second entry would also connect its signals twice.
    if (std::find(menus_.begin(), menus_.end(), menu) != menus_.end())
        return;
    menus_.push_back(menu);
    connect(menu, &QMenu::hovered, this, [this](QAction* a) { hint_ = a ? a->statusTip() : QString(); });
    // A menu signals its end from QWidget's destructor, when it is no longer a QMenu: the entry is
    // found by address alone.
    connect(menu, &QObject::destroyed, this, [this](QObject* o) { std::erase(menus_, o); });
}

void TDropdownList::RemoveMenu(QMenu* menu)
{
    std::erase(menus_, static_cast<QObject*>(menu));
    // Drops the connections made in AddMenu, so a removed menu no longer changes hint_.
    disconnect(menu, nullptr, this, nullptr);
}
