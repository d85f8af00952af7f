#include "controls/KSDWSlider.h"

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

KSDWSlider::KSDWSlider(QWidget* parent) : pf::CustomControl(parent)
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
    return pf::ScaleToValue(Kind(), min_, max_, position_);
}

void KSDWSlider::SetValue(double v)
{
    position_ = pf::PositionForValue(Kind(), min_, max_, v);
    if (!body_.isNull())
        PlaceThumb(nullptr, false, false);
}

void KSDWSlider::SetMin(double v)
{
    const double value = Value();
    min_ = v;
    SetValue(value);
    if (tickStyle_ != tsNone)
        Invalidate(); // the ticks stand at other places now
}

void KSDWSlider::SetMax(double v)
{
    const double value = Value();
    max_ = v;
    SetValue(value);
    if (tickStyle_ != tsNone)
        Invalidate();
}

void KSDWSlider::SetTickStyle(TTickStyle style)
{
    tickStyle_ = style;
    Invalidate();
}

void KSDWSlider::SetFrequency(double f)
{
    frequency_ = f;
    if (tickStyle_ == tsAuto)
        Invalidate();
}

void KSDWSlider::SetOrientation(KSDWSliderOrientation orientation)
{
    if (orientation == orientation_)
        return;
    orientation_ = orientation;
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

void KSDWSlider::AddTick(double value)
{
    ticks_.insert(ticks_.begin(), value);
}

void KSDWSlider::ClearTicks()
{
    ticks_.clear();
}

int KSDWSlider::OffsetFor(KSDWSliderOrientation orientation, int width, int height, double p)
{
    if (orientation == soVertical)
        return Trunc((height - 11) * p + 1);
    return Trunc((width - 11) * (1.0 - p) + 1);
}

void KSDWSlider::BuildBitmaps()
{
    const int W = width();
    const int H = height();
    const int T = Margin();
    const int L = Length();
    const int C = Vertical() ? W - 2 * T : H - 2 * T;
    body_ = QImage();
    pressedBody_ = QImage();
    if (L < 11 || C < 3)
        return; // too small for a groove with a thumb: only the frame is drawn
    const int len = 2 * L - 9;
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

    const Rect R = Vertical() ? Rect{1, L - 10, C - 1, L - 1} : Rect{L - 10, 1, L - 1, C - 1};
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

void KSDWSlider::DrawThumbWindow(Canvas& c, bool pressed)
{
    if (body_.isNull())
        return;
    const int W = width();
    const int H = height();
    const int T = Margin();
    const int o = offset_;
    const QImage& source = pressed ? pressedBody_ : body_;
    if (Vertical()) {
        const int C = W - 2 * T;
        c.SetPixel(T, 1, SysColor::BtnShadow);
        c.SetPenColor(SysColor::DkShadow3D);
        c.MoveTo(T + 1, 1);
        c.LineTo(W - T - 2, 1);
        c.SetPixel(W - T - 2, 1, SysColor::BtnFace);
        const int k = position_ == 1.0 ? 0 : 1;
        c.CopyRect(Rect{T, 1 + k, T + C, H - 1}, source, Rect{0, o + k, C, o + H - 2});
        if (position_ != 0.0)
            c.SetPixel(T + 1, H - 2, SysColor::BtnFace);
    } else {
        const int C = H - 2 * T;
        c.SetPixel(1, T, SysColor::BtnShadow);
        c.SetPenColor(SysColor::DkShadow3D);
        c.MoveTo(1, T + 1);
        c.LineTo(1, H - T - 2);
        c.SetPixel(1, H - T - 2, SysColor::BtnFace);
        const int k = position_ == 0.0 ? 0 : 1;
        c.CopyRect(Rect{1 + k, T, W - 1, T + C}, source, Rect{o + k, 0, o + W - 2, C});
        if (position_ != 1.0)
            c.SetPixel(W - 2, T + 1, SysColor::BtnFace);
    }
}

void KSDWSlider::PlaceThumb(Canvas* canvas, bool pressed, bool forced)
{
    const int o = OffsetFor(orientation_, width(), height(), position_);
    if (o == offset_ && !forced)
        return;
    offset_ = o;
    if (canvas) {
        DrawThumbWindow(*canvas, pressed);
    } else if (SurfaceValid()) {
        Canvas c = DrawingCanvas();
        DrawThumbWindow(c, pressed);
    } else {
        update(); // a whole paint is pending and draws the thumb
    }
}

int KSDWSlider::TickOffset(double value) const
{
    double q = pf::ScaleToPosition(Kind(), min_, max_, value);
    if (!(q >= -1.0))
        q = -1.0;
    if (q > 2.0)
        q = 2.0;
    return Trunc((Length() - 11) * q);
}

void KSDWSlider::DrawTick(Canvas& c, int o, bool endTick)
{
    const int W = width();
    const int H = height();
    const int len = endTick ? 4 : 3;
    const int e = endTick ? 0 : 1;
    for (int i = 0; i < 2; ++i) {
        c.SetPenColor(i == 0 ? SysColor::BtnShadow : SysColor::BtnHighlight);
        if (Vertical()) {
            const int y = H - 7 - o + i;
            c.MoveTo(e, y);
            c.LineTo(e + len, y);
            c.MoveTo(W - 1 - e, y);
            c.LineTo(W - 1 - e - len, y);
        } else {
            const int x = o + 5 + i;
            c.MoveTo(x, e);
            c.LineTo(x, e + len);
            c.MoveTo(x, H - 1 - e);
            c.LineTo(x, H - 1 - e - len);
        }
    }
}

void KSDWSlider::Paint(Canvas& c)
{
    const int W = width();
    const int H = height();
    const int T = Margin();
    const int L = Length();

    // The groove's frame; the thumb window covers its inside.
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
    const QSize wanted = Vertical() ? QSize(C, 2 * H - 9) : QSize(2 * W - 9, C);
    if (body_.isNull() || body_.size() != wanted) {
        BuildBitmaps();
        PlaceThumb(&c, false, true);
    } else {
        DrawThumbWindow(c, false);
    }

    if (tickStyle_ == tsNone || L < 11)
        return;
    const int S = L - 11;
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

void KSDWSlider::MouseDown(pf::MouseButton button, pf::ShiftState shift, int x, int y)
{
    pf::CustomControl::MouseDown(button, shift, x, y);
    if (button != pf::MouseButton::Left)
        return;
    last_ = QPoint(x, y);
    PlaceThumb(nullptr, true, true);
}

void KSDWSlider::MouseMove(pf::ShiftState shift, int x, int y)
{
    pf::CustomControl::MouseMove(shift, x, y);
    if (!MouseCapture())
        return;
    const double factor = (shift & pf::ssCtrl) ? 0.1 : 1.0;
    const int delta = Vertical() ? last_.y() - y : x - last_.x();
    const int travel = Length() - 11 > 0 ? Length() - 11 : 1;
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
    pf::CustomControl::MouseUp(button, shift, x, y);
    if (button == pf::MouseButton::Left)
        PlaceThumb(nullptr, false, true);
}
