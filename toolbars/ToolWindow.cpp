/*
 * Implements a toolbar window that is either docked as a child widget of a TDockKS or floats as a
 * frameless tool window above its form. SetParent is the central switch between the two states:
 * docking calls, double-clicks and finished drags go through it. Mouse input starts a move or
 * sizing drag that only shifts an outline, and the real geometry changes when the drag is
 * accepted. Nested counters hold back layout, visibility, saved positions and move notifications
 * while several steps belong together, so each increment needs its decrement. A list of the live
 * windows lets one shared hook refresh the floating ones.
 */
#include "toolbars/ToolWindow.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QChildEvent>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "controls/Canvas.h"
#include "controls/SysColor.h"

using namespace pf;

namespace pf {

// Multiplies in 64 bits, then divides with halves rounded away from zero, by working on absolute
// values and restoring the sign. MulDiv(7, 1, 2) gives (7 + 1) / 2 = 4 and MulDiv(-7, 1, 2) gives
// -4. A zero divisor gives -1, so callers keep their divisors at 1 or more.
int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    const long long p = static_cast<long long>(a) * b;
    const long long half = std::llabs(c) / 2;
    long long q;
    if ((p < 0) != (c < 0))
        q = -((std::llabs(p) + half) / std::llabs(c));
    else
        q = (std::llabs(p) + half) / std::llabs(c);
    return static_cast<int>(q);
}

// Measures through the callback, so the cutting does not depend on a font. Text that fits comes
// back unchanged; otherwise one character at a time is dropped before the dots.
QString ShortenCaption(const QString& text, int width, const std::function<int(const QString&)>& textWidth)
{
    if (textWidth(text) <= width)
        return text;
    QString base = text;
    QString shown = base + "...";
    // The size test stops at one remaining character, so "Tools" shrinks no further than "T..."
    // and the result can still be wider than the width asked for.
    while (textWidth(shown) > width && base.size() + 3 > 4 && !base.isEmpty()) {
        base.chop(1);
        shown = base + "...";
    }
    return shown;
}

namespace {
// A function-local static is created on first use, so the seam does not depend on the
// initialization order of other globals.
std::function<QRect(QPoint)>& WorkAreaSeam()
{
    static std::function<QRect(QPoint)> seam;
    return seam;
}
} // namespace

// Asks the seam first, then the screen containing the point, then the nearest screen, then the
// primary one. The fixed rectangle at the end gives callers a usable area even when there is no
// screen at all.
QRect WorkAreaAt(QPoint p)
{
    if (WorkAreaSeam())
        return WorkAreaSeam()(p);
    QScreen* s = QGuiApplication::screenAt(p);
    if (!s) {
        // The nearest screen.
        int best = -1;
        for (QScreen* c : QGuiApplication::screens()) {
            const QRect g = c->geometry();
            // Distance outside the screen along one axis, zero when within it. For a screen
            // spanning x 0 to 1919, a point at x = 2000 gives max(-2000, 0, 81) = 81. The two axes
            // are added rather than combined as a straight-line distance.
            const int dx = std::max({g.left() - p.x(), 0, p.x() - g.right()});
            const int dy = std::max({g.top() - p.y(), 0, p.y() - g.bottom()});
            if (best < 0 || dx + dy < best) {
                best = dx + dy;
                s = c;
            }
        }
    }
    if (!s)
        s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

void SetWorkAreaSeam(std::function<QRect(QPoint)> seam)
{
    WorkAreaSeam() = std::move(seam);
}

} // namespace pf

namespace {

// Holds plain pointers without owning them; the constructor adds a window and the destructor
// removes it.
std::vector<TCustomToolWindowKS*>& AllWindows()
{
    static std::vector<TCustomToolWindowKS*> all;
    return all;
}

// Relies on the edge and corner codes being contiguous, from HTLEFT up to HTBOTTOMRIGHT.
bool IsSizingCode(int ht)
{
    return ht >= HTLEFT && ht <= HTBOTTOMRIGHT;
}

// The outline of a drag: a frame of the 8 x 8 halftone pattern that lets all input through.
class OutlineWindow : public QWidget {
public:
    OutlineWindow()
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setObjectName("ToolWindowOutline");
    }
    // Cuts the window down to a ring with a mask, so the middle shows what lies beneath. A
    // thickness of 4 on a 100 x 50 rectangle removes an inner 92 x 42 area.
    void Place(const QRect& r, int thickness)
    {
        thickness_ = thickness;
        setGeometry(r);
        QRegion frame(QRect(0, 0, r.width(), r.height()));
        frame -= QRegion(QRect(thickness, thickness, r.width() - 2 * thickness, r.height() - 2 * thickness));
        setMask(frame);
        update();
    }
    int Thickness() const { return thickness_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // One pixel black, one white, in a checkerboard; as a brush the small image tiles over the
        // whole window, and the mask leaves only the ring.
        QImage pattern(8, 8, QImage::Format_RGB32);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                pattern.setPixel(x, y, (x + y) % 2 ? 0xFF000000u : 0xFFFFFFFFu);
        QPainter p(this);
        p.fillRect(rect(), QBrush(pattern));
    }

private:
    int thickness_ = 1;
};

} // namespace

// State of one move drag; it exists exactly as long as the drag, so a non-null moving_ is the test
// for being in one.
struct TCustomToolWindowKS::MoveState {
    // Where the window was pressed, in its own coordinates. Together with cw and ch, the pressed
    // window's width and height less one, it gives the relative grab point, which is scaled to
    // each shape the outline takes.
    QPoint grab;
    int cw = 1, ch = 1;
    bool noDock = false;
    // Guarded pointers, because a dock may be destroyed while the drag is running; MoveStep skips
    // those that became null.
    std::vector<QPointer<TDockKS>> docks;
    QSize floatShape;
    // Parallel to docks: shapes[i] is the outer size the window would have on docks[i].
    std::vector<QSize> shapes;
    TDockKS* target = nullptr;
    QRect outline;
    QPoint cursor;
};

// State of one sizing drag. The outline is worked out from start and startCursor at each step, not
// from the previous outline, so clamping at the minimum leaves no accumulated error.
struct TCustomToolWindowKS::SizeState {
    int hitTest = 0;
    // Outer size, with the frame already added to what GetMinimumSize returns.
    QSize minimum;
    QRect start;
    QPoint startCursor;
    QPoint last;
    QRect outline;
};

TCustomToolWindowKS::TCustomToolWindowKS(QWidget* form) : QWidget(nullptr), form_(form)
{
    color_ = ColorOf(SysColor::BtnFace);
    AllWindows().push_back(this);
    // Each window adds one count for the same static function, matched by one unregistration in
    // the destructor. HookProc finds the individual windows through AllWindows.
    RegisterHookCallback(&TCustomToolWindowKS::HookProc,
                         HookBit(hkAppActivate) | HookBit(hkWindowPos) | HookBit(hkWindowDestroy));
    // Without tracking, move events arrive only while a button is held, and the resize cursors
    // would not follow the hovering pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
}

TCustomToolWindowKS::~TCustomToolWindowKS()
{
    // Set before anything else, because ArrangeControls and UpdateVisibility test it and must do
    // no work for a window being torn down, even if the dock calls back while removing it.
    destroying_ = true;
    moving_.reset();
    sizing_.reset();
    outline_.reset();
    if (dockedTo_)
        dockedTo_->InsertRemoveBar(false, this, false);
    std::erase(AllWindows(), this);
    UnregisterHookCallback(&TCustomToolWindowKS::HookProc);
}

const std::vector<TCustomToolWindowKS*>& TCustomToolWindowKS::All()
{
    return AllWindows();
}

void TCustomToolWindowKS::HookProc(HookKind kind, QObject* window, int)
{
    // Iterates over a copy, so that a window adding itself to the list during the loop does not
    // invalidate the iterators.
    const std::vector<TCustomToolWindowKS*> all = AllWindows();
    for (TCustomToolWindowKS* w : all) {
        if (!w->floating_)
            continue;
        if (kind == hkAppActivate) {
            w->UpdateVisibility();
        } else if (kind == hkWindowPos) {
            QWidget* form = w->Form();
            // The form's own visibility matters, and so does that of a widget containing it.
            if (form && window && window->isWidgetType() &&
                (form == window || static_cast<QWidget*>(window)->isAncestorOf(form)))
                w->UpdateVisibility();
        }
    }
}

// While docked, the form is whatever top-level window the dock sits in now; otherwise it is the
// one remembered by the constructor or by SetParent.
QWidget* TCustomToolWindowKS::Form() const
{
    if (dockedTo_)
        return dockedTo_->window();
    return form_;
}

// ---- properties ----

QColor TCustomToolWindowKS::Color() const
{
    // Until SetColor is called the system colour is looked up at each use, so a changed colour
    // scheme shows at the next repaint. Setting a colour ends that for good.
    return colorIsFace_ ? ColorOf(SysColor::BtnFace) : color_;
}

void TCustomToolWindowKS::SetColor(QColor color)
{
    color_ = color;
    colorIsFace_ = false;
    update();
}

void TCustomToolWindowKS::SetBorderStyle(TBorderStyle style)
{
    borderStyle_ = style;
    if (dockedTo_)
        ArrangeControls();
    update();
}

void TCustomToolWindowKS::SetCaption(const QString& caption)
{
    caption_ = caption;
    setWindowTitle(caption);
    update();
}

void TCustomToolWindowKS::SetCloseButton(bool on)
{
    closeButton_ = on;
    update();
}

// A null dock means float. Form() is asked while the window is still docked, so it floats on the
// form that holds its dock; without any form there is nothing to own it and the call throws.
void TCustomToolWindowKS::SetDockedTo(TDockKS* dock)
{
    if (dock) {
        SetParent(dock);
        return;
    }
    QWidget* form = Form();
    if (!form)
        throw EInvalidOperation(QString("Control '%1' has no parent window").arg(objectName()).toStdString());
    SetParent(form);
}

// The value is kept while floating too, and is in place when the window is next put on a dock.
void TCustomToolWindowKS::SetDockPos(int pos)
{
    dockPos_ = pos;
    if (dockedTo_)
        dockedTo_->ArrangeToolbars();
}

void TCustomToolWindowKS::SetDockRow(int row)
{
    dockRow_ = row;
    if (dockedTo_)
        dockedTo_->ArrangeToolbars();
}

void TCustomToolWindowKS::SetDragHandleStyle(TDragHandleStyle style)
{
    dragHandleStyle_ = style;
    if (dockedTo_) {
        // The handle is part of the frame margins, so the window's own size has to be settled
        // before the dock arranges its bars around it.
        ArrangeControls();
        dockedTo_->ArrangeToolbars();
    }
    update();
}

void TCustomToolWindowKS::SetFullSize(bool on)
{
    fullSize_ = on;
    ArrangeControls();
    if (dockedTo_)
        dockedTo_->ArrangeToolbars();
}

void TCustomToolWindowKS::SetHideWhenInactive(bool on)
{
    hideWhenInactive_ = on;
    UpdateVisibility();
}

// The dock is told first, then the widget is shown or hidden, and only then does the handler run,
// so it sees the finished state. An unchanged value does nothing and raises no event.
void TCustomToolWindowKS::SetVisible(bool visible)
{
    if (visible_ == visible)
        return;
    visible_ = visible;
    if (dockedTo_)
        dockedTo_->InsertRemoveBar(true, this, visible);
    UpdateVisibility();
    if (OnVisibleChanged)
        OnVisibleChanged(this);
}

void TCustomToolWindowKS::SetFloatPos(int left, int top)
{
    floatLeft_ = left;
    floatTop_ = top;
    if (floating_) {
        // A raised placing_ tells moveEvent that the program is moving the window, so it does not
        // write the position back over the two saved fields.
        ++placing_;
        move(left, top);
        --placing_;
    }
}

void TCustomToolWindowKS::SetFloatingFlag(bool on)
{
    floating_ = on;
}

// ---- frame ----

QMargins TCustomToolWindowKS::FrameFor(const TDockKS* dock) const
{
    if (!dock)
        return QMargins(kFloatFrame, kFloatFrame + kSmallCaption, kFloatFrame, kFloatFrame);
    int handle = 0;
    if (dock->AllowDrag())
        handle = dragHandleStyle_ == dhDouble ? 9 : dragHandleStyle_ == dhSingle ? 6 : 0;
    if (dock->Vertical())
        return QMargins(2, 2 + handle, 2, 2);
    return QMargins(2 + handle, 2, 2, 2);
}

QSize TCustomToolWindowKS::ClientSize() const
{
    const QMargins f = Frame();
    return QSize(width() - f.left() - f.right(), height() - f.top() - f.bottom());
}

QRect TCustomToolWindowKS::CaptionRect() const
{
    return QRect(kFloatFrame, kFloatFrame, width() - 2 * kFloatFrame, kSmallCaption - 1);
}

QRect TCustomToolWindowKS::CloseButtonRect() const
{
    const int side = kSmallCaption - 1;
    return QRect(width() - kFloatFrame - side, kFloatFrame, side, side);
}

// Positions are relative to the window's corner. A docked window has no sizing border, so
// everything counts as client. Caption points also report HTCLIENT, which is how a press on the
// caption reaches the code that starts a move.
int TCustomToolWindowKS::HitTest(QPoint p) const
{
    if (!floating_)
        return HTCLIENT;
    const QMargins f = Frame();
    const QRect client(f.left(), f.top(), width() - f.left() - f.right(), height() - f.top() - f.bottom());
    if (client.contains(p))
        return HTCLIENT;
    if (CaptionRect().contains(p)) {
        if (closeButton_ && CloseButtonRect().contains(p))
            return HTCLOSE;
        return HTCLIENT;
    }
    const int W = width(), H = height(), fx = kFloatFrame, fy = kFloatFrame;
    const int x = p.x(), y = p.y();
    if (cornerZones_) {
        int ht = HTNOWHERE;
        if (x >= 0 && x < fx)
            ht = HTLEFT;
        else if (x >= W - fx - 1 && x < W)
            ht = HTRIGHT;
        else if (y >= 0 && y < fy)
            ht = HTTOP;
        else if (y >= H - fy - 1 && y < H)
            ht = HTBOTTOM;
        // Length of the corner area along each edge, measured from the window's corner: pressing
        // the left edge within it at the top sizes diagonally instead of horizontally.
        const int zone = kSmallCaption + fx - 1;
        switch (ht) {
        case HTLEFT:
            return y < zone ? HTTOPLEFT : y >= H - zone ? HTBOTTOMLEFT : HTLEFT;
        case HTRIGHT:
            return y < zone ? HTTOPRIGHT : y >= H - zone ? HTBOTTOMRIGHT : HTRIGHT;
        case HTTOP:
            return x < zone ? HTTOPLEFT : x >= W - zone ? HTTOPRIGHT : HTTOP;
        case HTBOTTOM:
            return x < zone ? HTBOTTOMLEFT : x >= W - zone ? HTBOTTOMRIGHT : HTBOTTOM;
        default:
            return HTNOWHERE;
        }
    }
    // Without corner zones only four directions exist, and the top and bottom edges win where they
    // meet the sides.
    if (y >= 0 && y < fy)
        return HTTOP;
    if (y >= H - fy - 1 && y < H)
        return HTBOTTOM;
    if (x >= 0 && x < fx)
        return HTLEFT;
    if (x >= W - fx - 1 && x < W)
        return HTRIGHT;
    return HTNOWHERE;
}

// ---- placing ----

void TCustomToolWindowKS::EnableArrange()
{
    // The count does not drop below zero, so calling this without a matching disable still runs a
    // waiting arrangement.
    if (disableArrange_ > 0)
        --disableArrange_;
    if (disableArrange_ == 0 && arrangePending_)
        ArrangeControls();
}

// Lays out the children, then fits the window around the client size that OrderControls returns. A
// call that cannot run now is remembered in arrangePending_ and made up for by EnableArrange.
void TCustomToolWindowKS::ArrangeControls()
{
    if (disableArrange_ > 0 || destroying_ || !parentWidget()) {
        arrangePending_ = true;
        return;
    }
    // Resizing can lead back here through events; with the count raised such a nested call only
    // marks itself pending, and that mark is cleared at the end, so the layout does not recurse.
    ++disableArrange_;
    arranging_ = true;
    QSize c = OrderControls(true, DockType(), dockedTo_);
    const QMargins f = Frame();
    if (dockedTo_) {
        const int row = GetRowSize();
        if (dockedTo_->Vertical()) {
            // A bar is at least as thick as its row, so bars sharing a row have a common edge.
            // Across a vertical dock the thickness is the width, otherwise the height.
            c.setWidth(std::max(c.width(), row));
            if (fullSize_)
                c.setHeight(dockedTo_->ClientRect().height() - f.top() - f.bottom());
        } else {
            c.setHeight(std::max(c.height(), row));
            if (fullSize_)
                c.setWidth(dockedTo_->ClientRect().width() - f.left() - f.right());
        }
    }
    if (ClientSize() != c) {
        ++placing_;
        resize(c.width() + f.left() + f.right(), c.height() + f.top() + f.bottom());
        --placing_;
    }
    arranging_ = false;
    --disableArrange_;
    arrangePending_ = false;
}

// A negative answer from the dock means it has no size for that row, and the bar's own default for
// the dock type is used.
int TCustomToolWindowKS::GetRowSize() const
{
    if (!dockedTo_)
        return GetBarSize(0);
    const int s = dockedTo_->RowSize(dockRow_);
    return s < 0 ? GetBarSize(dockedTo_->DockType()) : s;
}

void TCustomToolWindowKS::PlaceBounds(const QRect& r)
{
    ++placing_;
    setGeometry(r);
    --placing_;
}

// Moves the window to a dock, to a form (where it floats) or to no parent. The order is: announce
// the change, hide, lay out for the new place, leave the old dock, reparent, join the new dock,
// arrange, show again, report. The saved form is updated even when nothing else changes.
void TCustomToolWindowKS::SetParent(QWidget* p)
{
    auto* newDock = qobject_cast<TDockKS*>(p);
    if (p && !newDock && !p->isWindow())
        throw EInvalidOperation("A tool window can only be placed on a TDockKS or directly on the form");
    if (p && !newDock)
        form_ = p;
    else if (newDock)
        form_ = newDock->window();
    const bool toFloat = p && !newDock;
    // Already in the right place, so only the flags are brought in line. The floating test matters
    // because a child of the form that is not yet a tool window still needs the full change.
    if (p == parentWidget() && (newDock != nullptr || floating_ == toFloat)) {
        dockedTo_ = newDock;
        floating_ = toFloat;
        return;
    }
    if (!destroying_ && p) {
        if (OnDockChanging)
            OnDockChanging(this);
        if (OnDockChangingEx)
            OnDockChangingEx(this, newDock);
        if (OnRecreating)
            OnRecreating(this);
    }
    // UpdateVisibility shows nothing while parentChange_ is above zero, so the call two lines on
    // hides the window. moveNotify_ holds back OnMove until the single call after the change.
    ++parentChange_;
    ++moveNotify_;
    UpdateVisibility();
    if (newDock)
        newDock->BeginUpdate();
    // Stays raised until the window is arranged, so that the moves on the way do not replace the
    // saved floating position.
    ++placing_;
    if (p) {
        if (!destroying_ && OnDockChangingHidden)
            OnDockChangingHidden(this, newDock);
        // Only a window that has had a parent before is laid out ahead of the change. The raised
        // count keeps ArrangeControls from running in between.
        if (lastDockType_ >= 0) {
            ++disableArrange_;
            OrderControls(true, newDock ? newDock->DockType() : 0, newDock);
            --disableArrange_;
        }
    }
    ++disableArrange_;
    TDockKS* oldDock = dockedTo_;
    // Leaves the old dock while dockedTo_ and the widget parent still point to it.
    if (oldDock)
        oldDock->InsertRemoveBar(false, this, false);
    try {
        // Set before the reparenting, so events delivered during it already find the new state.
        dockedTo_ = newDock;
        floating_ = toFloat;
        if (toFloat) {
            // The form becomes the owner of a separate top-level window. It has no system frame,
            // since this class paints its own, and refuses focus so that the form keeps it.
            QWidget::setParent(p, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
            setAttribute(Qt::WA_ShowWithoutActivating);
            move(floatLeft_, floatTop_);
        } else {
            QWidget::setParent(p);
        }
    } catch (...) {
        // The new state was entered too early, so both flags are read back from the parent the
        // widget really has, and the counters are restored before the exception goes on.
        dockedTo_ = qobject_cast<TDockKS*>(parentWidget());
        floating_ = parentWidget() && isWindow();
        --disableArrange_;
        --placing_;
        --parentChange_;
        --moveNotify_;
        throw;
    }
    if (newDock)
        newDock->InsertRemoveBar(true, this, visible_);
    --disableArrange_;
    if (parentWidget())
        lastDockType_ = DockType();
    // Forces a layout even if none was asked for, because the margins differ between docked and
    // floating.
    arrangePending_ = true;
    EnableArrange();
    --placing_;
    if (newDock)
        newDock->EndUpdate();
    --parentChange_;
    --moveNotify_;
    // Qt hides a widget when its parent changes; with parentChange_ back down, this call shows it
    // again where that is wanted.
    UpdateVisibility();
    if (parentWidget() && OnMove)
        OnMove(this);
    if (!destroying_ && p) {
        if (OnRecreated)
            OnRecreated(this);
        if (OnDockChanged)
            OnDockChanged(this);
    }
}

// The one place that decides whether the widget is shown. A floating window also needs a visible
// form that is not minimized and, if it hides when inactive, an active application. Call it after
// changing anything it depends on.
void TCustomToolWindowKS::UpdateVisibility()
{
    // The grey caption applies only to windows that stay on screen while the application is
    // inactive.
    const bool inactive = floating_ && !hideWhenInactive_ && !ApplicationIsActive();
    if (inactive != inactiveCaption_) {
        inactiveCaption_ = inactive;
        update();
    }
    bool should = visible_ && parentChange_ == 0 && parentWidget() != nullptr && !destroying_;
    if (should && floating_) {
        QWidget* form = Form();
        should = form && form->isVisible() && !form->isMinimized() &&
                 (!hideWhenInactive_ || ApplicationIsActive());
    }
    // Compares with the widget's own hidden flag, not with isVisible(), which is also false when
    // merely the form is hidden; a docked bar on a hidden form is therefore not shown over and
    // over.
    if (should == isHidden())
        QWidget::setVisible(should);
}

// Shifts a floating window into the work area around its centre. With onlyIfHidden, a window that
// is even partly visible stays where it is.
void TCustomToolWindowKS::MoveOnScreen(bool onlyIfHidden)
{
    if (!floating_)
        return;
    QRect r = geometry();
    const QRect wa = WorkAreaAt(r.center());
    if (onlyIfHidden && r.intersects(wa))
        return;
    if (r.right() > wa.right())
        r.moveRight(wa.right());
    if (r.bottom() > wa.bottom())
        r.moveBottom(wa.bottom());
    // Left and top come last and so win: a window larger than the work area keeps its top left
    // corner, and with it the start of the caption, on screen.
    if (r.left() < wa.left())
        r.moveLeft(wa.left());
    if (r.top() < wa.top())
        r.moveTop(wa.top());
    // placing_ is not raised here, so moveEvent stores the corrected position as the floating one.
    move(r.topLeft());
}

bool TCustomToolWindowKS::ChildControlTransparent(QWidget*) const
{
    return false;
}

// ---- moving ----

std::vector<TDockKS*> TCustomToolWindowKS::CandidateDocks() const
{
    std::vector<TDockKS*> out;
    QWidget* form = Form();
    if (!form)
        return out;
    std::function<void(QWidget*)> collect = [&](QWidget* container) {
        const auto children = container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (TDockPosition pos : {dpTop, dpBottom, dpLeft, dpRight}) {
            for (QWidget* c : children) {
                auto* d = qobject_cast<TDockKS*>(c);
                if (d && d->Position() == pos && d->AllowDrag() && (dockableTo_ & DockBit(pos)) &&
                    d->isVisible())
                    out.push_back(d);
            }
        }
        // Does not descend into docks, tool windows or separate windows, so docks placed inside
        // them are no targets.
        for (QWidget* c : children) {
            if (qobject_cast<TDockKS*>(c) || qobject_cast<TCustomToolWindowKS*>(c) || c->isWindow())
                continue;
            collect(c);
        }
    };
    collect(form);
    return out;
}

// Outer size the window would have on the given dock, or floating for null. On its present dock
// the current size is used and no new layout is computed.
QSize TCustomToolWindowKS::ShapeFor(TDockKS* dock)
{
    const QMargins f = FrameFor(dock);
    QSize c;
    if (dock && dock == dockedTo_)
        c = ClientSize();
    else
        c = OrderControls(false, dock ? dock->DockType() : 0, dock);
    return QSize(c.width() + f.left() + f.right(), c.height() + f.top() + f.bottom());
}

// Decides from the cursor and the grab point whether the outline is close enough to the dock. r
// and b are exclusive, and ll, tt, r and b form the area that may be widened.
bool TCustomToolWindowKS::CanDockTo(TDockKS* dock, QPoint cursor) const
{
    QRect R(dock->mapToGlobal(QPoint(0, 0)), dock->size());
    const int l = R.left(), t = R.top();
    int r = l + R.width(), b = t + R.height();
    int ll = l, tt = t;
    // An empty dock has no thickness and could not be hit, so it counts as one pixel wider on both
    // sides.
    if (dock->Thickness() == 0) {
        if (dock->Vertical()) {
            --ll;
            ++r;
        } else {
            --tt;
            ++b;
        }
    }
    const QSize shape = const_cast<TCustomToolWindowKS*>(this)->ShapeFor(dock);
    const MoveState* m = moving_.get();
    const QPoint grab = m ? m->grab : QPoint(0, 0);
    const int cw = m ? m->cw : std::max(1, width() - 1);
    const int ch = m ? m->ch : std::max(1, height() - 1);
    // Keeps the relative grab point under the cursor. Grabbed at 50 in a window 101 wide (cw =
    // 100), a shape 201 wide starts MulDiv(200, 50, 100) = 100 pixels left of the cursor. MoveStep
    // uses the same formula and the two must agree.
    const QRect outline(cursor.x() - MulDiv(shape.width() - 1, grab.x(), cw),
                        cursor.y() - MulDiv(shape.height() - 1, grab.y(), ch), shape.width(), shape.height());
    // Slides a tolerance of 32 pixels across and 20 down with the grab point. Grabbed at the far
    // left, the cursor may be up to 32 pixels left of the dock but not beyond its right side;
    // grabbed at the far right, it is the reverse.
    const int a = MulDiv(32, grab.x(), cw);
    const int c = MulDiv(20, grab.y(), ch);
    if (cursor.x() < ll - 32 + a || cursor.x() > r - 1 + a)
        return false;
    // Beside a vertical dock the cursor itself must lie within the dock's length; the tolerance
    // does not apply there.
    if (dock->Vertical() && (cursor.y() < tt || cursor.y() >= b))
        return false;
    if (cursor.y() < tt - 20 + c || cursor.y() > b - 1 + c)
        return false;
    return outline.intersects(QRect(QPoint(ll, tt), QPoint(r - 1, b - 1)));
}

// Collects the docks and the size for each once, so the steps that follow need no new layout. cw
// and ch are at least 1 because they serve as divisors.
void TCustomToolWindowKS::BeginMoving(QPoint pressPos, Qt::KeyboardModifiers modifiers)
{
    moving_ = std::make_unique<MoveState>();
    moving_->grab = pressPos;
    moving_->cw = std::max(1, width() - 1);
    moving_->ch = std::max(1, height() - 1);
    moving_->noDock = modifiers & Qt::ControlModifier;
    for (TDockKS* d : CandidateDocks())
        moving_->docks.emplace_back(d);
    moving_->floatShape = ShapeFor(nullptr);
    for (const auto& d : moving_->docks)
        moving_->shapes.push_back(ShapeFor(d));
    // The window does not take the focus, so on X11 Escape and Ctrl reach the key handlers through
    // this grab. EndMoving releases it.
    if (QGuiApplication::platformName() == "xcb")
        grabKeyboard();
    // Runs a first step at once, so a press released without any movement already has an outline
    // and a target for FinishMove.
    MoveStep(mapToGlobal(pressPos));
}

// Repeats the last step with the stored cursor, so pressing or releasing Ctrl changes the outline
// without waiting for the mouse to move.
void TCustomToolWindowKS::SetNoDock(bool noDock)
{
    if (!moving_ || moving_->noDock == noDock)
        return;
    moving_->noDock = noDock;
    MoveStep(moving_->cursor);
}

TDockKS* TCustomToolWindowKS::MoveTarget() const
{
    return moving_ ? moving_->target : nullptr;
}

QRect TCustomToolWindowKS::MoveOutline() const
{
    return moving_ ? moving_->outline : QRect();
}

// Picks the target dock anew for each cursor position and derives the outline from it. The window
// itself does not move until FinishMove.
void TCustomToolWindowKS::MoveStep(QPoint cursor)
{
    if (!moving_)
        return;
    MoveState& m = *moving_;
    m.cursor = cursor;
    m.target = nullptr;
    QSize shape = m.floatShape;
    if (!m.noDock) {
        for (size_t i = 0; i < m.docks.size(); ++i) {
            TDockKS* d = m.docks[i];
            if (!d || !CanDockTo(d, cursor))
                continue;
            bool accept = true;
            // The handler may refuse, in which case the search goes on with the next dock instead
            // of ending.
            if (d->OnRequestDock)
                d->OnRequestDock(d, this, accept);
            if (accept) {
                m.target = d;
                shape = m.shapes[i];
                break;
            }
        }
    }
    QPoint c = cursor;
    const QRect wa = WorkAreaAt(cursor);
    if (!m.target) {
        // Only a floating outline is held to the work area; over a dock it follows the cursor
        // freely.
        c.setX(std::clamp(c.x(), wa.left(), wa.right()));
        c.setY(std::clamp(c.y(), wa.top(), wa.bottom()));
    }
    QRect o(c.x() - MulDiv(shape.width() - 1, m.grab.x(), m.cw), c.y() - MulDiv(shape.height() - 1, m.grab.y(), m.ch),
            shape.width(), shape.height());
    if (!m.target) {
        // The outline stays where its caption can be reached.
        const int in = kFloatFrame + 4;
        const QRect inner = wa.adjusted(in, in, -in, -in);
        if (o.bottom() < inner.top())
            o.moveBottom(inner.top());
        else if (o.top() > inner.bottom())
            o.moveTop(inner.bottom());
        if (o.right() < inner.left())
            o.moveRight(inner.left());
        else if (o.left() > inner.right())
            o.moveLeft(inner.right());
        // Keeps the client area's top at least 4 pixels below the top of the work area, so the
        // lower part of the caption remains there to be grabbed.
        o.moveTop(std::max(o.top(), wa.top() + 4 - kFloatFrame - kSmallCaption));
    }
    m.outline = o;
    // A thick outline announces a floating result, a thin one a docked result.
    ShowOutline(o, m.target == nullptr);
}

// Ends the drag, applying it if accepted. It does nothing without a drag, so callers may cancel
// without checking. The state is dropped last because FinishMove reads the target and outline from
// it.
void TCustomToolWindowKS::EndMoving(bool accept)
{
    if (!moving_)
        return;
    HideOutline();
    if (QWidget::keyboardGrabber() == this)
        releaseKeyboard();
    if (accept)
        FinishMove();
    moving_.reset();
}

void TCustomToolWindowKS::FinishMove()
{
    MoveState& m = *moving_;
    if (TDockKS* dock = m.target) {
        // The outline is in screen coordinates; the dock's rows and positions count from the
        // corner of its client area.
        const QPoint topLeft = dock->mapFromGlobal(m.outline.topLeft()) - dock->ClientRect().topLeft();
        const QRect o(topLeft, m.outline.size());
        // The row is chosen by the middle of the bar across the dock. On a horizontal dock, an
        // outline at top 30 and 26 high gives 30 + 13 = 43.
        const int centre = dock->Vertical() ? o.left() + o.width() / 2 : o.top() + o.height() / 2;
        bool insert = false;
        int row = dock->GetDesiredRow(centre, insert);
        dock->BeginUpdate();
        if (insert) {
            // A full-size bar shares its row with no other, so if the chosen row holds other bars
            // a new one is opened just after it.
            dock->InsertRow(row);
        } else if (fullSize_ && dock->BarsInRowExcept(row, this) > 0) {
            ++row;
            dock->InsertRow(row);
        }
        // The fields are written directly, not through the setters, so the old dock is not
        // rearranged with values meant for the new one.
        dockRow_ = row;
        dockPos_ = dock->Vertical() ? o.top() : o.left();
        SetParent(dock);
        dock->EndUpdate();
        // Needed for a move within the same dock, where SetParent returns early and arranges
        // nothing.
        dock->ArrangeToolbars();
    } else {
        // Stored before SetParent, which places the newly floating window at these coordinates.
        floatLeft_ = m.outline.left();
        floatTop_ = m.outline.top();
        if (dockedTo_)
            SetParent(Form());
        else
            move(floatLeft_, floatTop_);
    }
    MoveOnScreen(true);
}

// Toggles between the two states: docked goes to floating if the dock permits dragging, floating
// goes to the default dock if there is one. Row and position are set first so that they are in
// place when the window joins the dock.
void TCustomToolWindowKS::DoubleClick()
{
    if (dockedTo_) {
        if (!dockedTo_->AllowDrag())
            return;
        SetDockedTo(nullptr);
    } else if (floating_ && defaultDock_) {
        dockRow_ = 0;
        dockPos_ = -8;
        SetDockedTo(defaultDock_);
    }
}

// ---- sizing ----

void TCustomToolWindowKS::BeginSizingLoop(int hitTest, QPoint cursor)
{
    sizing_ = std::make_unique<SizeState>();
    const QMargins f = Frame();
    const QSize min = GetMinimumSize();
    sizing_->hitTest = hitTest;
    sizing_->minimum = QSize(min.width() + f.left() + f.right(), min.height() + f.top() + f.bottom());
    BeginSizing(hitTest);
    // Read after BeginSizing, so anything that call does to the window is part of the starting
    // geometry.
    sizing_->start = geometry();
    sizing_->outline = sizing_->start;
    sizing_->startCursor = cursor;
    sizing_->last = cursor;
    ShowOutline(sizing_->outline, true);
}

void TCustomToolWindowKS::SizeStep(QPoint cursor)
{
    if (!sizing_)
        return;
    SizeState& s = *sizing_;
    if (cursor == s.last)
        return;
    s.last = cursor;
    const int ht = s.hitTest;
    // The range tests depend on the Windows order of the codes: left, right, top, top left, top
    // right, bottom, bottom left, bottom right. The corners take part in both directions.
    const bool horz = ht == HTLEFT || ht == HTRIGHT || (ht >= HTTOPLEFT && ht <= HTTOPRIGHT) || ht >= HTBOTTOMLEFT;
    const bool leftEdge = ht == HTLEFT || ht == HTTOPLEFT || ht == HTBOTTOMLEFT;
    const bool vert = ht >= HTTOP && ht <= HTBOTTOMRIGHT;
    const bool topEdge = ht == HTTOP || ht == HTTOPLEFT || ht == HTTOPRIGHT;
    int l = s.start.left(), t = s.start.top();
    int r = l + s.start.width(), b = t + s.start.height();
    const int dx = cursor.x() - s.startCursor.x();
    const int dy = cursor.y() - s.startCursor.y();
    if (horz) {
        if (leftEdge) {
            l += dx;
            // At the minimum the dragged edge stops and the opposite one stays put. With a width
            // of 100, a minimum of 60 and the left edge dragged 50 to the right, 50 is too narrow,
            // so l becomes r - 60.
            if (r - l < s.minimum.width())
                l = r - s.minimum.width();
        } else {
            r += dx;
            if (r - l < s.minimum.width())
                r = l + s.minimum.width();
        }
    }
    if (vert) {
        if (topEdge) {
            t += dy;
            if (b - t < s.minimum.height())
                t = b - s.minimum.height();
        } else {
            b += dy;
            if (b - t < s.minimum.height())
                b = t + s.minimum.height();
        }
    }
    QRect o(l, t, r - l, b - t);
    // The rectangle is handed over for adjustment before it is shown, and what comes back is what
    // EndSizingLoop applies.
    GetSizingRect(o, s.start);
    s.outline = o;
    ShowOutline(o, true);
}

QRect TCustomToolWindowKS::SizeOutline() const
{
    return sizing_ ? sizing_->outline : QRect();
}

void TCustomToolWindowKS::EndSizingLoop(bool accept)
{
    if (!sizing_)
        return;
    // Copied out because the state is dropped before EndSizing and the resizing run, which then no
    // longer see a sizing drag.
    const QRect outline = sizing_->outline;
    HideOutline();
    sizing_.reset();
    EndSizing(accept);
    if (!accept)
        return;
    // Holds back layout through the size change; the pending mark then makes EnableArrange do one
    // pass for the final size, which may fit the window more tightly around its controls.
    DisableArrange();
    SizeChanging(outline.width(), outline.height());
    setGeometry(outline);
    arrangePending_ = true;
    EnableArrange();
    MoveOnScreen(true);
}

// ---- the outline ----

QWidget* TCustomToolWindowKS::OutlineWindow() const
{
    return outline_.get();
}

void TCustomToolWindowKS::ShowOutline(const QRect& r, bool floatingShape)
{
    if (!outline_)
        outline_ = std::make_unique<::OutlineWindow>();
    // The leading :: names the class; inside this member the plain name would find the method
    // OutlineWindow. The cast holds because only this function fills outline_.
    static_cast<::OutlineWindow*>(outline_.get())->Place(r, floatingShape ? kFloatFrame : 1);
    outline_->show();
}

void TCustomToolWindowKS::HideOutline()
{
    if (outline_)
        outline_->hide();
}

// ---- input ----

void TCustomToolWindowKS::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const QPoint global = event->globalPosition().toPoint();
    if (moving_) {
        EndMoving(false);
        return;
    }
    if (sizing_) {
        EndSizingLoop(false);
        return;
    }
    if (closeLoop_) {
        closeLoop_ = false;
        closePressed_ = false;
        update();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // The tool window refuses activation, so a click on it activates its form instead.
    if (floating_ && activateParent_ && Form() && !Form()->isActiveWindow())
        Form()->activateWindow();
    const int ht = HitTest(pos);
    if (floating_) {
        if (IsSizingCode(ht)) {
            BeginSizingLoop(ht, global);
            return;
        }
        if (ht == HTCLOSE) {
            closeLoop_ = true;
            closePressed_ = true;
            update();
            return;
        }
        if (ht != HTCLIENT)
            return;
    }
    // A press that arrives here from a visible child belongs to that child and starts no move,
    // unless ChildControlTransparent says the child lets it through.
    QWidget* child = childAt(pos);
    if (child && child != this && child->isVisible() && !ChildControlTransparent(child))
        return;
    if (dockedTo_ && !dockedTo_->AllowDrag())
        return;
    BeginMoving(pos, event->modifiers());
}

void TCustomToolWindowKS::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt reports the second press of a pair as a double-click, so it is passed on to cancel a
    // running action just as a single press does.
    if (moving_ || sizing_ || closeLoop_) {
        mousePressEvent(event);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    if (HitTest(pos) != HTCLIENT)
        return;
    QWidget* child = childAt(pos);
    if (child && child != this && child->isVisible() && !ChildControlTransparent(child))
        return;
    DoubleClick();
}

void TCustomToolWindowKS::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint global = event->globalPosition().toPoint();
    if (moving_) {
        // The modifiers are read with each move, so Ctrl works here even when no key event reaches
        // the window.
        moving_->noDock = event->modifiers() & Qt::ControlModifier;
        MoveStep(global);
        return;
    }
    if (sizing_) {
        SizeStep(global);
        return;
    }
    if (closeLoop_) {
        // The button springs up while the pointer is off it and goes down again on return;
        // closePressed_ at release decides whether it counts as a click.
        const bool in = CloseButtonRect().contains(event->position().toPoint());
        if (in != closePressed_) {
            closePressed_ = in;
            update();
        }
        return;
    }
    switch (HitTest(event->position().toPoint())) {
    case HTLEFT:
    case HTRIGHT:
        setCursor(Qt::SizeHorCursor);
        break;
    case HTTOP:
    case HTBOTTOM:
        setCursor(Qt::SizeVerCursor);
        break;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT:
        setCursor(Qt::SizeFDiagCursor);
        break;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT:
        setCursor(Qt::SizeBDiagCursor);
        break;
    default:
        unsetCursor();
        break;
    }
}

void TCustomToolWindowKS::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (moving_) {
        moving_->cursor = event->globalPosition().toPoint();
        EndMoving(true);
    } else if (sizing_) {
        SizeStep(event->globalPosition().toPoint());
        EndSizingLoop(true);
    } else if (closeLoop_) {
        // Both flags are cleared before hiding and before OnClose, so code called from there finds
        // no press in progress.
        closeLoop_ = false;
        const bool click = closePressed_;
        closePressed_ = false;
        update();
        if (click) {
            SetVisible(false);
            if (OnClose)
                OnClose(this);
        }
    }
}

void TCustomToolWindowKS::keyPressEvent(QKeyEvent* event)
{
    if (moving_ || sizing_) {
        if (event->key() == Qt::Key_Escape) {
            // Both are called without asking which drag is running, since each returns at once
            // when it has nothing to end.
            EndMoving(false);
            EndSizingLoop(false);
        } else if (event->key() == Qt::Key_Control) {
            SetNoDock(true);
        }
        return; // every other key is swallowed during a drag
    }
    QWidget::keyPressEvent(event);
}

void TCustomToolWindowKS::keyReleaseEvent(QKeyEvent* event)
{
    if (moving_ || sizing_) {
        if (event->key() == Qt::Key_Escape) {
            EndMoving(false);
            EndSizingLoop(false);
        } else if (event->key() == Qt::Key_Control) {
            SetNoDock(false);
        }
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void TCustomToolWindowKS::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // With placing_ at zero the move did not come from the placing code, so it is taken as the new
    // floating position.
    if (floating_ && placing_ == 0) {
        floatLeft_ = pos().x();
        floatTop_ = pos().y();
    }
    if (moveNotify_ == 0 && OnMove)
        OnMove(this);
    // The background is painted at an offset that depends on the bar's position in the dock, so
    // moving the bar makes its old picture wrong.
    if (dockedTo_ && dockedTo_->HasBackground())
        update();
}

void TCustomToolWindowKS::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (OnResize)
        OnResize(this);
}

void TCustomToolWindowKS::closeEvent(QCloseEvent* event)
{
    // Closing a floating tool window (from the window manager) closes its form.
    event->ignore();
    if (floating_ && Form())
        Form()->close();
}

void TCustomToolWindowKS::childEvent(QChildEvent* event)
{
    QWidget::childEvent(event);
    // The layout is posted, not done here, because a child is reported as added while its own
    // constructor may still be running.
    if (event->child()->isWidgetType() &&
        (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved))
        QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

bool TCustomToolWindowKS::event(QEvent* event)
{
    // The dock follows the window's own layout, since a changed size can shift the other bars. The
    // event is consumed here and does not reach QWidget.
    if (event->type() == QEvent::LayoutRequest) {
        ArrangeControls();
        if (dockedTo_)
            dockedTo_->ArrangeToolbars();
        return true;
    }
    if (event->type() == QEvent::UngrabMouse || event->type() == QEvent::WindowDeactivate) {
        // Losing the pointer ends a drag without a change.
        if (event->type() == QEvent::UngrabMouse) {
            EndMoving(false);
            EndSizingLoop(false);
        }
    }
    return QWidget::event(event);
}

// ---- painting ----

void TCustomToolWindowKS::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QMargins f = Frame();
    const QRect client(f.left(), f.top(), width() - f.left() - f.right(), height() - f.top() - f.bottom());
    if (dockedTo_ && dockedTo_->HasBackground() && dockedTo_->BackgroundOnToolbars())
        dockedTo_->PaintBackground(p, rect(), dockedTo_->pos() + pos());
    else
        p.fillRect(client, Color());
    if (dockedTo_)
        PaintDockedFrame(p);
    else if (floating_)
        PaintFloatingFrame(p);
}

void TCustomToolWindowKS::PaintDockedFrame(QPainter& painter)
{
    // Starts transparent, so the client area already painted shows through and only the frame is
    // laid over it.
    QImage img(size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    Canvas c(&img);
    const QColor color = Color();
    const int W = width(), H = height();
    const bool background = dockedTo_->HasBackground() && dockedTo_->BackgroundOnToolbars();
    if (borderStyle_ == TBorderStyle::bsSingle) {
        c.DrawEdge(Rect{0, 0, W, H}, BDR_RAISEDINNER, BF_RECT);
    } else {
        c.SetBrushClear();
        c.SetPenColor(color);
        c.Rectangle(0, 0, W, H);
    }
    const QMargins f = Frame();
    if (!background) {
        // Everything between the outer ring and the client area in the window's colour.
        QPainter p(&img);
        // Filled as a ring so that the client area is left alone. A dock background on toolbars
        // skips this, or the flat colour would cover it.
        QRegion ring(QRect(1, 1, W - 2, H - 2));
        ring -= QRegion(QRect(f.left(), f.top(), W - f.left() - f.right(), H - f.top() - f.bottom()));
        for (const QRect& r : ring)
            p.fillRect(r, color);
    }
    const QSize cs = ClientSize();
    const int cw = cs.width(), ch = cs.height();
    if (dockedTo_->AllowDrag() && dragHandleStyle_ != dhNone) {
        c.SetBrushColor(color);
        c.SetPenClear();
        const bool dbl = dragHandleStyle_ == dhDouble;
        // Handle positions add up to the margins of FrameFor. A double handle takes 4 to 7 and 7
        // to 10 plus a filler pixel, so the client starts at 11 = 2 + 9; a single one ends at 8 =
        // 2 + 6.
        if (dockedTo_->Vertical()) {
            if (!background)
                c.FillRect(Rect{2, 2, cw + 2, 4});
            c.DrawEdge(Rect{2, 4, cw + 2, 7}, BDR_RAISEDINNER, BF_RECT | BF_MIDDLE);
            c.SetPixel(cw + 1, 4, SysColor::BtnHighlight);
            if (dbl) {
                c.DrawEdge(Rect{2, 7, cw + 2, 10}, BDR_RAISEDINNER, BF_RECT | BF_MIDDLE);
                c.SetPixel(cw + 1, 7, SysColor::BtnHighlight);
            }
            if (!background) {
                const int y = dbl ? 10 : 7;
                c.FillRect(Rect{2, y, cw + 2, y + 1});
            }
        } else {
            if (!background)
                c.FillRect(Rect{2, 2, 4, ch + 2});
            c.DrawEdge(Rect{4, 2, 7, ch + 2}, BDR_RAISEDINNER, BF_RECT | BF_MIDDLE);
            c.SetPixel(4, ch + 1, SysColor::BtnHighlight);
            if (dbl) {
                c.DrawEdge(Rect{7, 2, 10, ch + 2}, BDR_RAISEDINNER, BF_RECT | BF_MIDDLE);
                c.SetPixel(7, ch + 1, SysColor::BtnHighlight);
            }
            if (!background) {
                const int x = dbl ? 10 : 7;
                c.FillRect(Rect{x, 2, x + 1, ch + 2});
            }
        }
    }
    painter.drawImage(0, 0, img);
}

void TCustomToolWindowKS::PaintFloatingFrame(QPainter& painter)
{
    // This image is opaque and covers the whole window, so the client colour has to be filled
    // again here as well.
    QImage img(size(), QImage::Format_RGB32);
    const QMargins f = Frame();
    const int W = width(), H = height();
    img.fill(ColorOf(SysColor::BtnFace));
    {
        // The block ends this painter before the Canvas starts drawing on the same image.
        QPainter p(&img);
        p.fillRect(QRect(f.left(), f.top(), W - f.left() - f.right(), H - f.top() - f.bottom()), Color());
    }
    Canvas c(&img);
    c.DrawEdge(Rect{0, 0, W, H}, EDGE_RAISED, BF_RECT);
    // Caption, in the active or inactive colours.
    const QColor capColor = inactiveCaption_ ? QColor(128, 128, 128) : ColorOf(SysColor::ActiveCaption);
    const QColor capText = inactiveCaption_ ? QColor(212, 208, 200) : ColorOf(SysColor::CaptionText);
    QRect cap = CaptionRect();
    // The caption bar stops short of the close button, so the text is shortened to the space
    // really left.
    if (closeButton_)
        cap.setRight(CloseButtonRect().left() - 1);
    {
        QPainter p(&img);
        p.fillRect(cap, capColor);
        QFont font = this->font();
        font.setPixelSize(11);
        font.setBold(false);
        p.setFont(font);
        p.setPen(capText);
        const QFontMetrics fm(font);
        const QRect textRect = cap.adjusted(1, 0, -1, 0);
        const QString shown =
            ShortenCaption(caption_, textRect.width(), [&](const QString& s) { return fm.horizontalAdvance(s); });
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        // One row under the caption separates it from the client area; CaptionRect is a pixel
        // lower than kSmallCaption to leave room for it.
        p.fillRect(QRect(kFloatFrame, kFloatFrame + kSmallCaption - 1, W - 2 * kFloatFrame, 1),
                   ColorOf(SysColor::BtnFace));
        if (closeButton_) {
            const QRect sq = CloseButtonRect();
            p.setPen(capColor);
            // Reduced by one because drawRect with a one-pixel pen reaches one pixel beyond the
            // rectangle's width and height.
            p.drawRect(sq.adjusted(0, 0, -1, -1));
            const QRect in = sq.adjusted(1, 1, -1, -1);
            p.fillRect(in, ColorOf(SysColor::BtnFace));
            Canvas bc(&img);
            bc.DrawEdge(Rect{in.left(), in.top(), in.right() + 1, in.bottom() + 1},
                        closePressed_ ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
            // The cross, one pixel down and right while pressed.
            const int d = closePressed_ ? 1 : 0;
            const int x0 = in.left() + 3 + d, y0 = in.top() + 3 + d;
            // Both diagonals are drawn row by row, two pixels wide. An inner square of 12 pixels
            // gives n = 5, hence six rows and a cross seven pixels wide.
            const int n = std::min(in.width(), in.height()) - 7;
            p.setPen(ColorOf(SysColor::BtnText));
            for (int i = 0; i <= n; ++i) {
                p.drawPoint(x0 + i, y0 + i);
                p.drawPoint(x0 + i + 1, y0 + i);
                p.drawPoint(x0 + n - i, y0 + i);
                p.drawPoint(x0 + n - i + 1, y0 + i);
            }
        }
    }
    painter.drawImage(0, 0, img);
}
