#include "controls/KSRangeSlider.h"

#include <cmath>

using pf::Canvas;
using pf::Rect;
using pf::SysColor;

namespace {

int Trunc(double v)
{
    if (!(v > -1e9))
        return -1000000000;
    if (v > 1e9)
        return 1000000000;
    return static_cast<int>(v);
}

} // namespace

KSRangeSlider::KSRangeSlider(QWidget* parent) : pf::CustomControl(parent)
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
    return pf::ScaleToValue(Kind(), min_, max_, low_);
}

double KSRangeSlider::Value1() const
{
    return pf::ScaleToValue(Kind(), min_, max_, high_);
}

void KSRangeSlider::SetValue0(double v)
{
    low_ = pf::PositionForValue(Kind(), min_, max_, v);
    if (!body_.isNull())
        LayOut(nullptr, false);
}

void KSRangeSlider::SetValue1(double v)
{
    high_ = pf::PositionForValue(Kind(), min_, max_, v);
    if (!body_.isNull())
        LayOut(nullptr, false);
}

void KSRangeSlider::SetMin(double v)
{
    const double v0 = Value0();
    const double v1 = Value1();
    min_ = v;
    SetValue0(v0);
    SetValue1(v1);
    if (tickStyle_ != tsNone)
        Invalidate(); // the ticks stand at other places now
}

void KSRangeSlider::SetMax(double v)
{
    const double v0 = Value0();
    const double v1 = Value1();
    max_ = v;
    SetValue0(v0);
    SetValue1(v1);
    if (tickStyle_ != tsNone)
        Invalidate();
}

void KSRangeSlider::SetTickStyle(TTickStyle style)
{
    tickStyle_ = style;
    Invalidate();
}

void KSRangeSlider::SetFrequency(double f)
{
    frequency_ = f;
    if (tickStyle_ == tsAuto)
        Invalidate();
}

void KSRangeSlider::SetOrientation(KSRangeSliderOrientation orientation)
{
    if (orientation == orientation_)
        return;
    orientation_ = orientation;
    body_ = QImage();
    pressedBody_ = QImage();
    Invalidate();
}

void KSRangeSlider::SetScale(KSRangeSliderScale scale)
{
    if (scale == scale_)
        return;
    scale_ = scale;
    if (!body_.isNull())
        LayOut(nullptr, false);
}

void KSRangeSlider::AddTick(double value)
{
    ticks_.insert(ticks_.begin(), value);
}

void KSRangeSlider::ClearTicks()
{
    ticks_.clear();
}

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
    const int W = width();
    const int H = height();
    const int T = Margin();
    const int L = Length();
    const int C = Vertical() ? W - 2 * T : H - 2 * T;
    body_ = QImage();
    pressedBody_ = QImage();
    if (L < 16 || C < 3)
        return; // too small for a groove with two thumbs: only the frame is drawn
    const int len = 2 * L - 7;
    body_ = Vertical() ? QImage(C, len, QImage::Format_RGB32) : QImage(len, C, QImage::Format_RGB32);
    body_.fill(pf::ColorOf(SysColor::BtnFace));
    Canvas c(&body_);
    auto along = [&](int line, SysColor color) {
        c.SetPenColor(color);
        if (Vertical()) {
            c.MoveTo(line, 0);
            c.LineTo(line, len);
        } else {
            c.MoveTo(0, line);
            c.LineTo(len, line);
        }
    };
    along(0, SysColor::BtnShadow);
    along(1, SysColor::DkShadow3D);
    along(C - 1, SysColor::BtnHighlight);

    const Rect R = Vertical() ? Rect{1, L - 8, C - 1, L - 1} : Rect{L - 8, 1, L - 1, C - 1};
    c.SetPenColor(SysColor::BtnHighlight);
    c.MoveTo(R.right - 1, R.top);
    c.LineTo(R.left, R.top);
    c.LineTo(R.left, R.bottom - 1);
    c.SetPenColor(SysColor::DkShadow3D);
    c.LineTo(R.right - 1, R.bottom - 1);
    c.LineTo(R.right - 1, R.top - 1);
    c.SetPenColor(SysColor::BtnShadow);
    c.MoveTo(R.left + 1, R.bottom - 2);
    c.LineTo(R.right - 2, R.bottom - 2);
    c.LineTo(R.right - 2, R.top);

    pressedBody_ = body_.copy();
    Canvas pc(&pressedBody_);
    pc.SetBrushColor(SysColor::BtnHighlight);
    pc.FillRect(R.Inflated(-2));
}

KSRangeSlider::Windows KSRangeSlider::ComputeWindows() const
{
    const int W = width();
    const int H = height();
    const int T = Margin();
    const int S = Span();
    const int o0 = Trunc(S * low_);
    const int o1 = Trunc(S * high_);
    Windows w{};
    if (Vertical()) {
        const int C = W - 2 * T;
        // Upper window: down to the high thumb's lower edge.
        w.dest[0] = Rect{T, 1, T + C, H - 8 - o1};
        w.source[0] = Rect{0, o1 + 8, C, H - 1};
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
        if (w.dest[0].top == 2) {
            c.SetPixel(T, 1, SysColor::BtnShadow);
            c.SetPenColor(SysColor::DkShadow3D);
            c.MoveTo(T + 1, 1);
            c.LineTo(W - T - 2, 1);
            c.SetPixel(W - T - 2, 1, SysColor::BtnFace);
        }
        c.CopyRect(w.dest[0], highPressed_ ? pressedBody_ : body_, w.source[0]);
        c.CopyRect(w.dest[1], lowPressed_ ? pressedBody_ : body_, w.source[1]);
        c.SetPixel(T + 1, H - 2, SysColor::BtnFace);
    } else {
        if (w.dest[0].left == 2) {
            c.SetPixel(1, T, SysColor::BtnShadow);
            c.SetPenColor(SysColor::DkShadow3D);
            c.MoveTo(1, T + 1);
            c.LineTo(1, H - T - 2);
            c.SetPixel(1, H - T - 2, SysColor::BtnFace);
        }
        c.CopyRect(w.dest[0], lowPressed_ ? pressedBody_ : body_, w.source[0]);
        c.CopyRect(w.dest[1], highPressed_ ? pressedBody_ : body_, w.source[1]);
        const int o0 = Trunc(Span() * low_);
        if (o0 + 8 < W - 7)
            c.SetPixel(W - 2, T + 1, SysColor::BtnFace);
    }
}

void KSRangeSlider::LayOut(Canvas* canvas, bool forced)
{
    const Windows w = ComputeWindows();
    if (w == windows_ && !forced)
        return;
    windows_ = w;
    if (canvas) {
        DrawWindows(*canvas);
    } else if (SurfaceValid()) {
        Canvas c = DrawingCanvas();
        DrawWindows(c);
    } else {
        update(); // a whole paint is pending and draws the thumbs
    }
}

void KSRangeSlider::ShowPressed(pf::ShiftState shift)
{
    const auto [lowMoves, highMoves] =
        MoveDirections(grabbed_, (shift & pf::ssShift) != 0, (shift & pf::ssAlt) != 0);
    lowPressed_ = lowMoves != 0;
    highPressed_ = highMoves != 0;
    LayOut(nullptr, true);
}

int KSRangeSlider::TickOffset(double value) const
{
    double q = pf::ScaleToPosition(Kind(), min_, max_, value);
    if (!(q >= -1.0))
        q = -1.0;
    if (q > 2.0)
        q = 2.0;
    return Trunc(Span() * q);
}

void KSRangeSlider::DrawTick(Canvas& c, int o, bool endTick)
{
    const int W = width();
    const int H = height();
    const int len = endTick ? 4 : 3;
    const int e = endTick ? 0 : 1;
    for (int i = 0; i < 2; ++i) {
        c.SetPenColor(i == 0 ? SysColor::BtnShadow : SysColor::BtnHighlight);
        if (Vertical()) {
            const int y = H - 9 - o + i;
            c.MoveTo(e, y);
            c.LineTo(e + len, y);
            c.MoveTo(W - 1 - e, y);
            c.LineTo(W - 1 - e - len, y);
        } else {
            const int x = o + 7 + i;
            c.MoveTo(x, e);
            c.LineTo(x, e + len);
            c.MoveTo(x, H - 1 - e);
            c.LineTo(x, H - 1 - e - len);
        }
    }
}

void KSRangeSlider::Paint(Canvas& c)
{
    const int W = width();
    const int H = height();
    const int T = Margin();
    const int L = Length();

    if (Vertical()) {
        c.SetPenColor(SysColor::BtnShadow);
        c.MoveTo(T, 0);
        c.LineTo(W - T, 0);
        c.SetPenColor(SysColor::DkShadow3D);
        c.MoveTo(T + 1, 1);
        c.LineTo(W - T - 2, 1);
        c.SetPenColor(SysColor::BtnHighlight);
        c.MoveTo(T, H - 1);
        c.LineTo(W - T - 1, H - 1);
        c.LineTo(W - T - 1, -1);
    } else {
        c.SetPenColor(SysColor::BtnShadow);
        c.MoveTo(0, T);
        c.LineTo(0, H - T);
        c.SetPenColor(SysColor::DkShadow3D);
        c.MoveTo(1, T + 1);
        c.LineTo(1, H - T - 2);
        c.SetPenColor(SysColor::BtnHighlight);
        c.MoveTo(W - 1, T);
        c.LineTo(W - 1, H - T - 1);
        c.LineTo(-1, H - T - 1);
    }

    const int C = Vertical() ? W - 2 * T : H - 2 * T;
    const QSize wanted = Vertical() ? QSize(C, 2 * H - 7) : QSize(2 * W - 7, C);
    if (!MouseCapture())
        lowPressed_ = highPressed_ = false;
    if (body_.isNull() || body_.size() != wanted) {
        BuildBitmaps();
        LayOut(&c, true);
    } else {
        DrawWindows(c);
    }

    if (tickStyle_ == tsNone || L < 16)
        return;
    const int S = Span();
    if (endTicks_) {
        DrawTick(c, 0, true);
        DrawTick(c, S, true);
    }
    if (tickStyle_ == tsAuto) {
        int previous = -20;
        for (double t : pf::AutoTickValues(min_, max_, frequency_)) {
            const int o = TickOffset(t);
            if (o != previous)
                DrawTick(c, o, false);
            previous = o;
        }
    } else if (tickStyle_ == tsManual) {
        int previous = -20;
        for (double t : ticks_) {
            const int o = TickOffset(t);
            if (o != previous + 2) {
                DrawTick(c, o, false);
                previous = o;
            }
        }
    }
}

void KSRangeSlider::MouseDown(pf::MouseButton button, pf::ShiftState shift, int x, int y)
{
    pf::CustomControl::MouseDown(button, shift, x, y);
    if (button != pf::MouseButton::Left)
        return;
    last_ = QPoint(x, y);
    const double d = Vertical() ? height() - y : x;
    const double s0 = Span() * low_;
    const double s1 = Span() * high_;
    if (s1 + 7 <= d && d <= s1 + 15)
        grabbed_ = 1;
    else if (s0 <= d && d <= s0 + 8)
        grabbed_ = 2;
    else
        grabbed_ = 0;
    ShowPressed(shift);
    setFocus(Qt::MouseFocusReason);
}

void KSRangeSlider::MouseMove(pf::ShiftState shift, int x, int y)
{
    pf::CustomControl::MouseMove(shift, x, y);
    if (!MouseCapture())
        return;
    const int S = Span() > 0 ? Span() : 1;
    const int delta = Vertical() ? last_.y() - y : x - last_.x();
    const double m = ((shift & pf::ssCtrl) ? 0.1 : 1.0) / S * delta;
    const auto [c0, c1] = MoveDirections(grabbed_, (shift & pf::ssShift) != 0, (shift & pf::ssAlt) != 0);
    double d0 = c0 * m;
    double d1 = c1 * m;
    const double p0 = low_;
    const double p1 = high_;

    // At the Min end a band stops as a whole; a lone low thumb stops at the high one.
    if (p0 + d0 < 0.0) {
        d0 = -p0;
        if (d1 != 0.0)
            d1 = d1 > 0.0 ? p0 : -p0;
    }
    if (d1 == 0.0 && p0 + d0 > p1)
        d0 = p1 - p0;
    // At the Max end likewise.
    if (p1 + d1 > 1.0) {
        d1 = 1.0 - p1;
        if (d0 != 0.0)
            d0 = d0 > 0.0 ? 1.0 - p1 : -(1.0 - p1);
    }
    if (d0 == 0.0 && p1 + d1 < p0)
        d1 = p0 - p1;
    // Thumbs never pass each other; moving toward each other they meet in the middle.
    if (p1 + d1 < p0 + d0) {
        if (d0 != 0.0 && d1 != 0.0) {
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

    if (OnChange)
        OnChange(this, Value0(), Value1());
    last_ = QPoint(x, y);
    const auto [lowMoves, highMoves] =
        MoveDirections(grabbed_, (shift & pf::ssShift) != 0, (shift & pf::ssAlt) != 0);
    const bool look = lowPressed_ != (lowMoves != 0) || highPressed_ != (highMoves != 0);
    lowPressed_ = lowMoves != 0;
    highPressed_ = highMoves != 0;
    LayOut(nullptr, look);
}

void KSRangeSlider::MouseUp(pf::MouseButton button, pf::ShiftState shift, int x, int y)
{
    pf::CustomControl::MouseUp(button, shift, x, y);
    if (button != pf::MouseButton::Left)
        return;
    lowPressed_ = highPressed_ = false;
    LayOut(nullptr, true);
}

void KSRangeSlider::KeyDown(int&, pf::ShiftState shift)
{
    // Keys go nowhere else; during a drag, Shift and Alt change the pressed look at once.
    if (MouseCapture())
        ShowPressed(shift);
}

void KSRangeSlider::KeyUp(int&, pf::ShiftState shift)
{
    if (MouseCapture())
        ShowPressed(shift);
}
