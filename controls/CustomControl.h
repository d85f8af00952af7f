#pragma once
// The base of the program's own controls: a QWidget that paints into a picture of its own size
// (the control's surface) and hands its input on in the shape the controls are written in.
//
// Painting: Invalidate() asks for a full repaint at the next paint event: the surface is erased
// with the background colour and Paint() draws it. Code that draws "now" (a knob's pointer on a
// value change, a slider's thumb during a drag) draws on DrawingCanvas(), which paints straight
// onto the surface and schedules it to be shown.
//
// Input: a left press captures the mouse until its release (MouseCapture()); every mouse and key
// event carries the Shift, Ctrl and Alt state of that very event; the base handlers fire the
// OnMouseDown / OnMouseMove / OnMouseUp / OnClick / OnDblClick / OnKeyDown / OnKeyUp events, so
// a control calls them first or last as its own handling requires.

#include <functional>

#include <QImage>
#include <QWidget>

#include "controls/Canvas.h"
#include "controls/SysColor.h"

namespace pf {

// Keys and buttons held during an input event.
enum ShiftFlag : unsigned {
    ssShift = 0x01,
    ssAlt = 0x02,
    ssCtrl = 0x04,
    ssLeft = 0x08,
    ssRight = 0x10,
    ssMiddle = 0x20,
    ssDouble = 0x40,
};
using ShiftState = unsigned;

enum class MouseButton { Left, Right, Middle };

class CustomControl : public QWidget {
    Q_OBJECT

public:
    explicit CustomControl(QWidget* parent = nullptr);
    ~CustomControl() override;

    // Sender is the control, or the part of it the event happened on (a compound control passes
    // on the events of its inner parts).
    using MouseButtonEvent = std::function<void(QWidget* sender, MouseButton button,
                                                ShiftState shift, int x, int y)>;
    using MouseMoveEvent = std::function<void(QWidget* sender, ShiftState shift, int x, int y)>;
    using NotifyEvent = std::function<void(QWidget* sender)>;
    using KeyEvent = std::function<void(QWidget* sender, int& key, ShiftState shift)>;

    MouseButtonEvent OnMouseDown;
    MouseMoveEvent OnMouseMove;
    MouseButtonEvent OnMouseUp;
    NotifyEvent OnClick;
    NotifyEvent OnDblClick;
    KeyEvent OnKeyDown;
    KeyEvent OnKeyUp;

    // True from a left press on the control until that button is released.
    bool MouseCapture() const { return capture_; }

    // The whole control is painted again at the next paint event.
    void Invalidate();
    // Copies area of picture onto the surface at the same place and shows only that area again
    // (the whole control when a whole paint is pending anyway).
    void ShowPicturePart(const QImage& picture, const QRect& area);
    // Paints whatever is pending now (no event loop needed) and returns the surface.
    const QImage& Surface();

    // Colour the surface is erased with before Paint.
    void SetBackground(SysColor color);
    void SetBackgroundColor(QColor color);
    QColor Background() const;

    int ClientWidth() const { return width(); }
    int ClientHeight() const { return height(); }
    // Position and size in the parent, in one call.
    virtual void SetBounds(int left, int top, int width, int height);

    // Modifier state of the last input event the control saw (for code run from timers).
    ShiftState LastShift() const { return lastShift_; }

    static ShiftState ShiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);

protected:
    // Draws the whole control on an erased surface.
    virtual void Paint(Canvas& canvas);
    // Drawn over the surface on the screen only: transient feedback that is never part of it.
    virtual void PaintOverlay(QPainter& painter);

    virtual void MouseDown(MouseButton button, ShiftState shift, int x, int y);
    virtual void MouseMove(ShiftState shift, int x, int y);
    virtual void MouseUp(MouseButton button, ShiftState shift, int x, int y);
    // Setting key to 0 consumes it.
    virtual void KeyDown(int& key, ShiftState shift);
    virtual void KeyUp(int& key, ShiftState shift);

    // A canvas on the surface for drawing outside Paint; the result shows at the next paint event.
    Canvas DrawingCanvas();
    bool SurfaceValid() const;
    // Calls draw with DrawingCanvas() when the surface holds a finished paint; otherwise a whole
    // paint is pending, which draws everything anyway, and is asked for.
    template <class Draw>
    void DrawNow(Draw&& draw)
    {
        if (!SurfaceValid()) {
            update();
            return;
        }
        Canvas canvas = DrawingCanvas();
        draw(canvas);
    }

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void EnsureSurface();
    void PaintPending();
    void HandlePress(QMouseEvent* event, bool doubleClick);
    void HandleKey(QKeyEvent* event, bool press);
    ShiftState KeyShift(QKeyEvent* event, bool press);

    QImage surface_;
    bool needsPaint_ = true;
    bool capture_ = false;
    bool clickPending_ = false;
    bool backgroundIsSystem_ = true;
    SysColor backgroundSys_ = SysColor::BtnFace;
    QColor backgroundColor_;
    ShiftState lastShift_ = 0;
};

} // namespace pf
