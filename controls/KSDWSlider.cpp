/*
 * Shows a position as a window onto a longer, ready-made picture of the groove and its thumb:
 * shifting the window moves the thumb. Paint builds the pictures when they are missing or of the
 * wrong size, and PlaceThumb turns position_ into offset_ and draws. Dragging changes position_
 * directly, while SetValue and a new range go through the scale. A null body_ means there is
 * nothing to show yet, and the setters then leave the drawing to Paint.
 */
#include "controls/KSDWSlider.h"

#include "controls/SliderGroove.h"

using pf::Canvas;
using pf::Rect;
using pf::SysColor;
using pf::TruncToPixel;

KSDWSlider::KSDWSlider(QWidget* parent) : pf::ScaleControl(parent)
{
    resize(25, 120);
}

KSDWSlider::~KSDWSlider() = default;

pf::ScaleKind KSDWSlider::Kind() const
{
    switch (scale_) {
    case scLogarithmic:
        return pf::ScaleKind::Logarithmic;
    case scOctave:
        return pf::ScaleKind::Octave;
    default:
        return pf::ScaleKind::Linear;
    }
}

double KSDWSlider::Value() const
{
    return ValueAt(position_);
}

void KSDWSlider::SetValue(double v)
{
    position_ = PositionOf(v);
    if (!body_.isNull())
        PlaceThumb(nullptr, false, false);
}

void KSDWSlider::RangeChanged(double oldMin, double oldMax)
{
    SetValue(pf::ScaleToValue(Kind(), oldMin, oldMax, position_));
}

void KSDWSlider::SetOrientation(KSDWSliderOrientation orientation)
{
    if (orientation == orientation_)
        return;
    orientation_ = orientation;
    // The pictures fit one direction only. Dropping them makes the next Paint build new ones and
    // work out the offset afresh.
    body_ = QImage();
    pressedBody_ = QImage();
    Invalidate();
}

void KSDWSlider::SetScale(KSDWSliderScale scale)
{
    if (scale == scale_)
        return;
    scale_ = scale;
    if (!body_.isNull())
        PlaceThumb(nullptr, false, false);
}

int KSDWSlider::OffsetFor(KSDWSliderOrientation orientation, int width, int height, double p)
{
    if (orientation == soVertical)
        return TruncToPixel((height - 11) * p + 1);
    // The thumb is fixed in the picture, so a window further right shows it further left; hence 1
    // - p. At width 120, position 0 gives 110 and position 1 gives 1.
    return TruncToPixel((width - 11) * (1.0 - p) + 1);
}

void KSDWSlider::BuildBitmaps()
{
    const int T = Margin();
    const int L = Length();
    const int C = Vertical() ? width() - 2 * T : height() - 2 * T;
    body_ = QImage();
    pressedBody_ = QImage();
    if (L < 11 || C < 3)
        return; // too small for a groove with a thumb: only the frame is drawn
    pf::BuildGrooveBodies(Vertical(), L, C, 9, body_, pressedBody_);
}

void KSDWSlider::DrawThumbWindow(Canvas& c, bool pressed)
{
    if (body_.isNull())
        return;
    const int W = width();
    const int H = height();
    const int T = Margin();
    const int o = offset_;
    const QImage& source = pressed ? pressedBody_ : body_;
    pf::DrawGrooveEnd(c, Vertical(), W, H, T);
    if (Vertical()) {
        const int C = W - 2 * T;
        // Short of the Max end, the first row of the window is not copied and keeps what is on the
        // canvas. The exact comparisons here and below work at the ends because dragging clamps to
        // exactly 0.0 and 1.0.
        const int k = position_ == 1.0 ? 0 : 1;
        c.CopyRect(Rect{T, 1 + k, T + C, H - 1}, source, Rect{0, o + k, C, o + H - 2});
        if (position_ != 0.0)
            c.SetPixel(T + 1, H - 2, SysColor::BtnFace);
    } else {
        const int C = H - 2 * T;
        const int k = position_ == 0.0 ? 0 : 1;
        c.CopyRect(Rect{1 + k, T, W - 1, T + C}, source, Rect{o + k, 0, o + W - 2, C});
        if (position_ != 1.0)
            c.SetPixel(W - 2, T + 1, SysColor::BtnFace);
    }
}

void KSDWSlider::PlaceThumb(Canvas* canvas, bool pressed, bool forced)
{
    const int o = OffsetFor(orientation_, width(), height(), position_);
    // An unchanged offset means the same pixels, unless the thumb changes between normal and
    // pressed or the canvas was repainted; those callers pass forced.
    if (o == offset_ && !forced)
        return;
    offset_ = o;
    if (canvas)
        DrawThumbWindow(*canvas, pressed);
    else
        DrawNow([&](Canvas& c) { DrawThumbWindow(c, pressed); });
}

void KSDWSlider::Paint(Canvas& c)
{
    const int W = width();
    const int H = height();
    const int T = Margin();

    pf::DrawGrooveFrame(c, Vertical(), W, H, T);
    const int C = Vertical() ? W - 2 * T : H - 2 * T;
    // The length of the pictures, against which a resize or a change of margin shows up. It has to
    // agree with what BuildGrooveBodies makes, or each paint would build them again.
    const QSize wanted = Vertical() ? QSize(C, 2 * H - 9) : QSize(2 * W - 9, C);
    if (body_.isNull() || body_.size() != wanted) {
        BuildBitmaps();
        PlaceThumb(&c, false, true);
    } else {
        DrawThumbWindow(c, false);
    }
    DrawGrooveTicks(c, Vertical(), Length() - 11, 5, endTicks_);
}

void KSDWSlider::MouseDown(pf::MouseButton button, pf::ShiftState shift, int x, int y)
{
    pf::ScaleControl::MouseDown(button, shift, x, y);
    if (button != pf::MouseButton::Left)
        return;
    last_ = QPoint(x, y);
    PlaceThumb(nullptr, true, true);
}

void KSDWSlider::MouseMove(pf::ShiftState shift, int x, int y)
{
    pf::ScaleControl::MouseMove(shift, x, y);
    if (!MouseCapture())
        return;
    const double factor = (shift & pf::ssCtrl) ? 0.1 : 1.0;
    const int delta = Vertical() ? last_.y() - y : x - last_.x();
    // The same travel as in OffsetFor, so the thumb keeps pace with the pointer: 109 pixels on a
    // slider of 120. The floor of 1 avoids dividing by zero on very short sliders.
    const int travel = Length() - 11 > 0 ? Length() - 11 : 1;
    // Fractions of a pixel add up in position_, so with Control held ten single-pixel moves shift
    // the thumb by about one.
    position_ += factor / travel * delta;
    if (position_ > 1.0)
        position_ = 1.0;
    if (position_ < 0.0)
        position_ = 0.0;
    if (OnChange)
        OnChange(this, Value());
    last_ = QPoint(x, y);
    PlaceThumb(nullptr, true, false);
}

void KSDWSlider::MouseUp(pf::MouseButton button, pf::ShiftState shift, int x, int y)
{
    pf::ScaleControl::MouseUp(button, shift, x, y);
    // Forced, since the offset is usually the same as at the last move and just the pressed look
    // has to go.
    if (button == pf::MouseButton::Left)
        PlaceThumb(nullptr, false, true);
}
