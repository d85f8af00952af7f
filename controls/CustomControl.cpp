/*
 * Keeps the control's picture in an off-screen surface and copies it to the screen, so a paint
 * event redraws the control only when needsPaint_ marks the surface stale. Invalidate, a resize or
 * a new surface sets that flag; PaintPending clears it, erases the surface and calls the virtual
 * Paint. Mouse and key events are reduced to a button or key, a ShiftState and integer
 * coordinates, then go to virtual handlers whose base versions fire the callbacks. capture_ and
 * clickPending_ carry a left press over to its release, where OnClick is decided.
 */
#include "controls/CustomControl.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace pf {

CustomControl::CustomControl(QWidget* parent) : QWidget(parent)
{
    // Our surface covers every pixel: Qt need not erase beneath it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt sends move events only while a button is held down.
    setMouseTracking(true);
}

CustomControl::~CustomControl() = default;

ShiftState CustomControl::ShiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons)
{
    ShiftState s = 0;
    if (modifiers & Qt::ShiftModifier)
        s |= ssShift;
    if (modifiers & Qt::AltModifier)
        s |= ssAlt;
    if (modifiers & Qt::ControlModifier)
        s |= ssCtrl;
    if (buttons & Qt::LeftButton)
        s |= ssLeft;
    if (buttons & Qt::RightButton)
        s |= ssRight;
    if (buttons & Qt::MiddleButton)
        s |= ssMiddle;
    return s;
}

void CustomControl::SetBackground(SysColor color)
{
    backgroundIsSystem_ = true;
    backgroundSys_ = color;
    Invalidate();
}

void CustomControl::SetBackgroundColor(QColor color)
{
    backgroundIsSystem_ = false;
    backgroundColor_ = color;
    Invalidate();
}

QColor CustomControl::Background() const
{
    // A system colour is looked up at each call, not when it was set; a plain colour comes back as
    // stored.
    return backgroundIsSystem_ ? ColorOf(backgroundSys_) : backgroundColor_;
}

void CustomControl::SetBounds(int left, int top, int w, int h)
{
    setGeometry(left, top, w, h);
}

void CustomControl::Invalidate()
{
    // update() alone would copy the old surface again; the flag is what makes PaintPending run
    // Paint.
    needsPaint_ = true;
    update();
}

void CustomControl::ShowPicturePart(const QImage& picture, const QRect& area)
{
    if (area.isEmpty())
        return;
    // Anything copied onto a stale surface would be erased by the coming Paint.
    if (!SurfaceValid()) {
        update();
        return;
    }
    {
        QPainter p(&surface_);
        p.drawImage(area.topLeft(), picture, area);
    }
    update(area);
}

bool CustomControl::SurfaceValid() const
{
    // The size is compared too, because a hidden widget gets its resize event only when it is
    // shown, so the flag alone can miss a change.
    return surface_.size() == size() && !needsPaint_;
}

void CustomControl::EnsureSurface()
{
    if (surface_.size() != size()) {
        // The pixels of a new QImage are undefined, so the flag set with it makes sure they are
        // filled before they are shown.
        surface_ = QImage(size().expandedTo(QSize(0, 0)), QImage::Format_RGB32);
        needsPaint_ = true;
    }
}

void CustomControl::PaintPending()
{
    EnsureSurface();
    if (!needsPaint_)
        return;
    // Cleared before Paint runs, so an Invalidate made from inside Paint is kept for the next
    // paint event and not lost.
    needsPaint_ = false;
    if (surface_.isNull())
        return;
    surface_.fill(Background());
    Canvas canvas(&surface_);
    Paint(canvas);
}

const QImage& CustomControl::Surface()
{
    PaintPending();
    return surface_;
}

// The canvas points at surface_ itself and must not outlive the control. If EnsureSurface has just
// made a new image, the next PaintPending erases what was drawn; DrawNow avoids that by checking
// SurfaceValid first.
Canvas CustomControl::DrawingCanvas()
{
    EnsureSurface();
    update();
    return Canvas(&surface_);
}

void CustomControl::Paint(Canvas&) {}

void CustomControl::PaintOverlay(QPainter&) {}

void CustomControl::paintEvent(QPaintEvent*)
{
    PaintPending();
    QPainter painter(this);
    painter.drawImage(0, 0, surface_);
    PaintOverlay(painter);
}

void CustomControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A control that goes from 100 to 120 pixels wide and back between two paints has a surface of
    // matching size again, which EnsureSurface would not flag.
    needsPaint_ = true;
}

void CustomControl::hideEvent(QHideEvent* event)
{
    // A hidden control cannot keep the mouse: a drag in progress ends here.
    capture_ = false;
    clickPending_ = false;
    QWidget::hideEvent(event);
}

// Expects one of the three buttons the callers let through; any other value comes out as Left.
static MouseButton ButtonOf(Qt::MouseButton b)
{
    switch (b) {
    case Qt::RightButton:
        return MouseButton::Right;
    case Qt::MiddleButton:
        return MouseButton::Middle;
    default:
        return MouseButton::Left;
    }
}

void CustomControl::HandlePress(QMouseEvent* event, bool doubleClick)
{
    const Qt::MouseButton b = event->button();
    if (b != Qt::LeftButton && b != Qt::RightButton && b != Qt::MiddleButton) {
        event->ignore();
        return;
    }
    // At a press buttons() already includes the button going down: a plain left press gives 0x08,
    // and a double one 0x48.
    ShiftState shift = ShiftOf(event->modifiers(), event->buttons());
    if (doubleClick)
        shift |= ssDouble;
    lastShift_ = shift;
    // Only the left button captures. The second press of a double-click leaves clickPending_
    // false, so the sequence fires OnClick, then OnDblClick, and no second OnClick.
    if (b == Qt::LeftButton) {
        capture_ = true;
        clickPending_ = !doubleClick;
    }
    const QPoint pos = event->position().toPoint();
    if (doubleClick && b == Qt::LeftButton && OnDblClick)
        OnDblClick(this);
    MouseDown(ButtonOf(b), shift, pos.x(), pos.y());
    event->accept();
}

void CustomControl::mousePressEvent(QMouseEvent* event)
{
    HandlePress(event, false);
}

void CustomControl::mouseDoubleClickEvent(QMouseEvent* event)
{
    HandlePress(event, true);
}

void CustomControl::mouseMoveEvent(QMouseEvent* event)
{
    // A release that went elsewhere (a window that took the mouse) ends the capture.
    if (capture_ && !(event->buttons() & Qt::LeftButton)) {
        // Only the state is dropped and MouseUp is not called, so a control that drags has to
        // check MouseCapture() in its MouseMove.
        capture_ = false;
        clickPending_ = false;
    }
    const ShiftState shift = ShiftOf(event->modifiers(), event->buttons());
    lastShift_ = shift;
    const QPoint pos = event->position().toPoint();
    MouseMove(shift, pos.x(), pos.y());
    event->accept();
}

void CustomControl::mouseReleaseEvent(QMouseEvent* event)
{
    const Qt::MouseButton b = event->button();
    if (b != Qt::LeftButton && b != Qt::RightButton && b != Qt::MiddleButton) {
        event->ignore();
        return;
    }
    // At a release buttons() no longer holds the released button, so a plain left release comes
    // without ssLeft.
    const ShiftState shift = ShiftOf(event->modifiers(), event->buttons());
    lastShift_ = shift;
    const QPoint pos = event->position().toPoint();
    if (b == Qt::LeftButton) {
        // The capture ends before the click and the release handling, as on the desktop.
        capture_ = false;
        // Dragging off the control and letting go outside cancels the click.
        const bool click = clickPending_ && rect().contains(pos);
        clickPending_ = false;
        if (click && OnClick)
            OnClick(this);
    }
    MouseUp(ButtonOf(b), shift, pos.x(), pos.y());
    event->accept();
}

ShiftState CustomControl::KeyShift(QKeyEvent* event, bool press)
{
    // With Ctrl held, pressing Shift gives 0x05 and releasing it gives 0x04, whatever the event
    // says about Shift itself.
    ShiftState shift = ShiftOf(event->modifiers(), Qt::NoButton);
    // A modifier key's own event may or may not include itself, depending on the window system.
    auto adjust = [&](unsigned flag) {
        if (press)
            shift |= flag;
        else
            shift &= ~flag;
    };
    switch (event->key()) {
    case Qt::Key_Shift:
        adjust(ssShift);
        break;
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
        adjust(ssAlt);
        break;
    case Qt::Key_Control:
        adjust(ssCtrl);
        break;
    default:
        break;
    }
    // A key event carries no mouse buttons, so a held left button is added from capture_; right
    // and middle are not reported.
    if (capture_)
        shift |= ssLeft;
    lastShift_ = shift;
    return shift;
}

void CustomControl::HandleKey(QKeyEvent* event, bool press)
{
    // A local copy that the handlers get by reference. Any value but 0 leaves the event ignored,
    // and Qt offers it to the parent widget.
    int key = event->key();
    const ShiftState shift = KeyShift(event, press);
    if (press)
        KeyDown(key, shift);
    else
        KeyUp(key, shift);
    event->setAccepted(key == 0); // a consumed key goes no further
}

void CustomControl::keyPressEvent(QKeyEvent* event)
{
    HandleKey(event, true);
}

void CustomControl::keyReleaseEvent(QKeyEvent* event)
{
    HandleKey(event, false);
}

void CustomControl::MouseDown(MouseButton button, ShiftState shift, int x, int y)
{
    if (OnMouseDown)
        OnMouseDown(this, button, shift, x, y);
}

void CustomControl::MouseMove(ShiftState shift, int x, int y)
{
    if (OnMouseMove)
        OnMouseMove(this, shift, x, y);
}

void CustomControl::MouseUp(MouseButton button, ShiftState shift, int x, int y)
{
    if (OnMouseUp)
        OnMouseUp(this, button, shift, x, y);
}

void CustomControl::KeyDown(int& key, ShiftState shift)
{
    if (OnKeyDown)
        OnKeyDown(this, key, shift);
}

void CustomControl::KeyUp(int& key, ShiftState shift)
{
    if (OnKeyUp)
        OnKeyUp(this, key, shift);
}

} // namespace pf
