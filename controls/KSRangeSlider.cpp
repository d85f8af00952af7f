/*
 * A two-thumb range control that keeps its state as two positions from 0 to 1 along the groove and
 * converts them to values through the scale when asked. Mouse moves change the positions, report
 * the values, then recompute which parts of two prebuilt groove pictures, normal and pressed, are
 * shown. The groove is split at a thumb's edge into two windows, each copied from one of those
 * pictures, so a drag shifts source rectangles instead of redrawing thumbs. The pictures are built
 * in painting, and until they exist the setters store positions without drawing.
 */
#include "controls/KSRangeSlider.h"

#include "controls/SliderGroove.h"

using pf::Canvas;
using pf::Rect;
using pf::SysColor;
using pf::TruncToPixel;

KSRangeSlider::KSRangeSlider(QWidget* parent) : pf::ScaleControl(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    resize(35, 111);
}

KSRangeSlider::~KSRangeSlider() = default;

pf::ScaleKind KSRangeSlider::Kind() const
{
    switch (scale_) {
    case rscLogarithmic:
        return pf::ScaleKind::Logarithmic;
    case rscOctave:
        return pf::ScaleKind::Octave;
    default:
        return pf::ScaleKind::Linear;
    }
}

double KSRangeSlider::Value0() const
{
    return ValueAt(low_);
}

double KSRangeSlider::Value1() const
{
    return ValueAt(high_);
}

void KSRangeSlider::SetValue0(double v)
{
    // Stored as a position, so a later scale change alters the value read back. OnChange is not
    // called from here.
    low_ = PositionOf(v);
    if (!body_.isNull())
        LayOut(nullptr, false);
}

void KSRangeSlider::SetValue1(double v)
{
    high_ = PositionOf(v);
    if (!body_.isNull())
        LayOut(nullptr, false);
}

void KSRangeSlider::RangeChanged(double oldMin, double oldMax)
{
    // Both values are recovered with the old limits before either position is rewritten. On a
    // linear 0 to 100 range, position 0.5 gives 50, which becomes 0.25 if the range is now 0 to
    // 200.
    const double v0 = pf::ScaleToValue(Kind(), oldMin, oldMax, low_);
    const double v1 = pf::ScaleToValue(Kind(), oldMin, oldMax, high_);
    SetValue0(v0);
    SetValue1(v1);
}

void KSRangeSlider::SetOrientation(KSRangeSliderOrientation orientation)
{
    if (orientation == orientation_)
        return;
    orientation_ = orientation;
    // A null picture makes the next Paint rebuild both pictures and the windows for the new
    // direction.
    body_ = QImage();
    pressedBody_ = QImage();
    Invalidate();
}

void KSRangeSlider::SetScale(KSRangeSliderScale scale)
{
    if (scale == scale_)
        return;
    // The thumbs stay where they are, so Value0 and Value1 read differently under the new scale.
    scale_ = scale;
    if (!body_.isNull())
        LayOut(nullptr, false);
}

// The pair is (low, high), and the grabbed thumb follows the pointer unless Alt alone hands the
// move to the other. With Shift and Alt, dragging either thumb away from the other widens the
// range on both sides.
std::pair<int, int> KSRangeSlider::MoveDirections(int grabbed, bool shift, bool alt)
{
    if (grabbed == 1) { // the high thumb
        if (shift && alt)
            return {-1, 1};
        if (shift)
            return {1, 1};
        if (alt)
            return {1, 0};
        return {0, 1};
    }
    if (grabbed == 2) { // the low thumb
        if (shift && alt)
            return {1, -1};
        if (shift)
            return {1, 1};
        if (alt)
            return {0, 1};
        return {1, 0};
    }
    // the band or elsewhere
    if (shift && alt)
        return {-1, 1};
    if (shift)
        return {0, 1};
    if (alt)
        return {1, 0};
    return {1, 1};
}

void KSRangeSlider::BuildBitmaps()
{
    const int T = Margin();
    const int L = Length();
    const int C = Vertical() ? width() - 2 * T : height() - 2 * T;
    body_ = QImage();
    pressedBody_ = QImage();
    if (L < 16 || C < 3)
        return; // too small for a groove with two thumbs: only the frame is drawn
    pf::BuildGrooveBodies(Vertical(), L, C, 7, body_, pressedBody_);
}

// Rectangles exclude their right and bottom edges, and each source matches its destination in
// size. Vertical example: height 111 gives a span of 95, so low 0.2 and high 0.6 give offsets 19
// and 57. The upper window shows rows 1 to 46 from source 65 to 110, the lower shows rows 46 to
// 110 from source 65 to 129.
KSRangeSlider::Windows KSRangeSlider::ComputeWindows() const
{
    const int W = width();
    const int H = height();
    const int T = Margin();
    const int S = Span();
    const int o0 = TruncToPixel(S * low_);
    const int o1 = TruncToPixel(S * high_);
    Windows w{};
    if (Vertical()) {
        const int C = W - 2 * T;
        // Upper window: down to the high thumb's lower edge.
        w.dest[0] = Rect{T, 1, T + C, H - 8 - o1};
        w.source[0] = Rect{0, o1 + 8, C, H - 1};
        // Below the Max end the first row is left out of the copy. DrawWindows recognises this by
        // a top of 2 and draws the groove end there.
        if (o1 != S) {
            ++w.dest[0].top;
            ++w.source[0].top;
        }
        // Lower window: the rest, with the low thumb.
        w.dest[1] = Rect{T, H - 8 - o1, T + C, H - 1};
        w.source[1] = Rect{0, o0 + H - 8 - o1, C, o0 + H - 1};
    } else {
        const int C = H - 2 * T;
        // Left window: up to the low thumb's right edge.
        w.dest[0] = Rect{1, T, o0 + 8, T + C};
        w.source[0] = Rect{W - 8 - o0, 0, W - 1, C};
        if (o0 != 0) {
            ++w.dest[0].left;
            ++w.source[0].left;
        }
        // Right window: the rest, with the high thumb.
        w.dest[1] = Rect{o0 + 8, T, W - 1, T + C};
        w.source[1] = Rect{W - 8 - o1 + o0, 0, W - 8 - o1 + o0 + (W - 9 - o0), C};
    }
    return w;
}

void KSRangeSlider::DrawWindows(Canvas& c)
{
    if (body_.isNull())
        return;
    const int W = width();
    const int H = height();
    const int T = Margin();
    const Windows& w = windows_;
    if (Vertical()) {
        if (w.dest[0].top == 2)
            pf::DrawGrooveEnd(c, true, W, H, T);
        c.CopyRect(w.dest[0], highPressed_ ? pressedBody_ : body_, w.source[0]);
        c.CopyRect(w.dest[1], lowPressed_ ? pressedBody_ : body_, w.source[1]);
        c.SetPixel(T + 1, H - 2, SysColor::BtnFace);
    } else {
        if (w.dest[0].left == 2)
            pf::DrawGrooveEnd(c, false, W, H, T);
        c.CopyRect(w.dest[0], lowPressed_ ? pressedBody_ : body_, w.source[0]);
        c.CopyRect(w.dest[1], highPressed_ ? pressedBody_ : body_, w.source[1]);
        const int o0 = TruncToPixel(Span() * low_);
        if (o0 + 8 < W - 7)
            c.SetPixel(W - 2, T + 1, SysColor::BtnFace);
    }
}

// Redraws when a rectangle changed, so moves smaller than a pixel cost no drawing. A change of
// pressed look leaves the rectangles equal and therefore needs forced. Without a canvas it draws
// at once through DrawNow.
void KSRangeSlider::LayOut(Canvas* canvas, bool forced)
{
    const Windows w = ComputeWindows();
    if (w == windows_ && !forced)
        return;
    windows_ = w;
    if (canvas)
        DrawWindows(*canvas);
    else
        DrawNow([this](Canvas& c) { DrawWindows(c); });
}

void KSRangeSlider::ShowPressed(pf::ShiftState shift, bool forced)
{
    const auto [lowMoves, highMoves] = MovesFor(shift);
    // Compared before the flags are overwritten. A direction of -1 counts as moving, just like 1.
    const bool look = lowPressed_ != (lowMoves != 0) || highPressed_ != (highMoves != 0);
    lowPressed_ = lowMoves != 0;
    highPressed_ = highMoves != 0;
    LayOut(nullptr, forced || look);
}

void KSRangeSlider::Paint(Canvas& c)
{
    const int W = width();
    const int H = height();
    const int T = Margin();

    pf::DrawGrooveFrame(c, Vertical(), W, H, T);
    const int C = Vertical() ? W - 2 * T : H - 2 * T;
    const QSize wanted = Vertical() ? QSize(C, 2 * H - 7) : QSize(2 * W - 7, C);
    // Without mouse capture no drag is running, so a pressed look left from one is dropped.
    if (!MouseCapture())
        lowPressed_ = highPressed_ = false;
    // The picture is nearly twice the control's length so that the windows can slide along it. A
    // resize changes the wanted size and forces a rebuild.
    if (body_.isNull() || body_.size() != wanted) {
        BuildBitmaps();
        LayOut(&c, true);
    } else {
        DrawWindows(c);
    }
    DrawGrooveTicks(c, Vertical(), Span(), 7, endTicks_);
}

void KSRangeSlider::MouseDown(pf::MouseButton button, pf::ShiftState shift, int x, int y)
{
    pf::ScaleControl::MouseDown(button, shift, x, y);
    if (button != pf::MouseButton::Left)
        return;
    last_ = QPoint(x, y);
    // Measured from the Min end, which is the bottom when vertical, so it grows in the same
    // direction as the positions.
    const double d = Vertical() ? height() - y : x;
    const double s0 = Span() * low_;
    const double s1 = Span() * high_;
    // The thumbs sit side by side, the high one 7 pixels further on, so both can be grabbed at
    // equal positions. With a span of 95, low 0.2 is hit from 19 to 27 and high 0.6 from 64 to 72.
    if (s1 + 7 <= d && d <= s1 + 15)
        grabbed_ = 1;
    else if (s0 <= d && d <= s0 + 8)
        grabbed_ = 2;
    else
        grabbed_ = 0;
    ShowPressed(shift, true);
    setFocus(Qt::MouseFocusReason);
}

void KSRangeSlider::MouseMove(pf::ShiftState shift, int x, int y)
{
    pf::ScaleControl::MouseMove(shift, x, y);
    if (!MouseCapture())
        return;
    const int S = Span() > 0 ? Span() : 1;
    const int delta = Vertical() ? last_.y() - y : x - last_.x();
    // The step since the previous move, not since the press, so keys can change during a drag.
    // With a span of 95, 19 pixels give 0.2, or 0.02 with Ctrl.
    const double m = ((shift & pf::ssCtrl) ? 0.1 : 1.0) / S * delta;
    const auto [c0, c1] = MovesFor(shift);
    double d0 = c0 * m;
    double d1 = c1 * m;
    const double p0 = low_;
    const double p1 = high_;

    // At the Min end a band stops as a whole; a lone low thumb stops at the high one.
    if (p0 + d0 < 0.0) {
        // The other thumb gets the same shortened distance with its own sign. From 0.2 and 0.6, a
        // band step of -0.3 becomes -0.2 and ends at 0 and 0.4, keeping its width.
        d0 = -p0;
        if (d1 != 0.0)
            d1 = d1 > 0.0 ? p0 : -p0;
    }
    if (d1 == 0.0 && p0 + d0 > p1)
        d0 = p1 - p0;
    // At the Max end likewise.
    if (p1 + d1 > 1.0) {
        // From 0.5 and 0.9, a band step of 0.3 is cut to 0.1 and ends at 0.6 and 1.0.
        d1 = 1.0 - p1;
        if (d0 != 0.0)
            d0 = d0 > 0.0 ? 1.0 - p1 : -(1.0 - p1);
    }
    if (d0 == 0.0 && p1 + d1 < p0)
        d1 = p0 - p1;
    // Thumbs never pass each other; moving toward each other they meet in the middle.
    if (p1 + d1 < p0 + d0) {
        if (d0 != 0.0 && d1 != 0.0) {
            // From 0.4 and 0.6, opposing steps of 0.3 would cross, so both thumbs land on 0.5.
            d0 = (p1 - p0) / 2.0;
            d1 = -(p1 - p0) / 2.0;
        } else if (d0 != 0.0) {
            d0 = p1 - p0;
        } else {
            d1 = p0 - p1;
        }
    }
    low_ = p0 + d0;
    if (low_ < 0.0)
        low_ = 0.0;
    high_ = p1 + d1;
    if (high_ > 1.0)
        high_ = 1.0;

    // Runs on every captured move, even if nothing changed, and before the redraw.
    if (OnChange)
        OnChange(this, Value0(), Value1());
    // Updated even when a limit cut the step, so a thumb held at an end starts back as soon as the
    // pointer reverses.
    last_ = QPoint(x, y);
    ShowPressed(shift, false);
}

void KSRangeSlider::MouseUp(pf::MouseButton button, pf::ShiftState shift, int x, int y)
{
    pf::ScaleControl::MouseUp(button, shift, x, y);
    if (button != pf::MouseButton::Left)
        return;
    // The grabbed part is kept, so GrabbedPart still tells what the last press hit.
    lowPressed_ = highPressed_ = false;
    LayOut(nullptr, true);
}

void KSRangeSlider::KeyDown(int&, pf::ShiftState shift)
{
    // Keys go nowhere else; during a drag, Shift and Alt change the pressed look at once.
    if (MouseCapture())
        ShowPressed(shift, true);
}

void KSRangeSlider::KeyUp(int&, pf::ShiftState shift)
{
    if (MouseCapture())
        ShowPressed(shift, true);
}
