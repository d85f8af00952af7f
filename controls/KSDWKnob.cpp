/*
 * Turns a value into a normalised position, the position into an angle and the angle into a bar on
 * a disc. Paint draws ticks, ring and disc, keeps a picture of them without the bar, then draws
 * the bar on top. Between paints, SetValue, SetScale and drags go through RedrawPointer, which
 * replaces just the bar with the help of that picture. The lasting state is position_; Value() is
 * worked out from it through the current range and scale.
 */
#include "controls/KSDWKnob.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using pf::Canvas;
using pf::SysColor;
using pf::TruncToPixel;

namespace {

constexpr double kPi = std::numbers::pi;

int Round(double v)
{
    return TruncToPixel(v + 0.5);
}

} // namespace

KSDWKnob::KSDWKnob(QWidget* parent) : pf::ScaleControl(parent)
{
    resize(35, 35);
}

KSDWKnob::~KSDWKnob() = default;

pf::ScaleKind KSDWKnob::Kind() const
{
    return scale_ == ksLogarithmic ? pf::ScaleKind::Logarithmic : pf::ScaleKind::Linear;
}

double KSDWKnob::Value() const
{
    return ValueAt(position_);
}

void KSDWKnob::SetValue(double v)
{
    position_ = PositionOf(v);
    RedrawPointer();
}

void KSDWKnob::RangeChanged(double oldMin, double oldMax)
{
    // position_ still belongs to the old limits, so it is turned back into a value with them and
    // placed again in the new range. On a linear scale, position 0.5 of 0..10 is 5; after a change
    // to 0..20 it becomes 0.25.
    SetValue(pf::ScaleToValue(Kind(), oldMin, oldMax, position_));
}

void KSDWKnob::SetScale(KSDWKnobScale scale)
{
    if (scale == scale_)
        return;
    // The position is kept, not the value: the pointer stays put while Value() may answer
    // differently from now on.
    scale_ = scale;
    RedrawPointer();
}

double KSDWKnob::AngleOf(double q)
{
    // 0 gives 0.25 pi, 0.5 gives pi (straight up) and 1 gives 1.75 pi. The drawing code maps these
    // with (1 - sin) / 2 and (1 + cos) / 2, so growing angles run from the bottom over the left
    // side to the top.
    return (1.5 * q + 0.25) * kPi;
}

std::array<QPoint, 4> KSDWKnob::PointerCorners(const QRect& face, double p)
{
    const int x = face.x();
    const int y = face.y();
    const int w = face.width();
    const int h = face.height();
    const int m = w / 6;
    const double theta = AngleOf(p);
    const double bx = x + m;
    const double by = y + m;
    const double bw = w - 2 * m;
    const double bh = h - 2 * m;
    auto onEllipse = [&](double a, double& px, double& py) {
        px = bx + bw * (1.0 - std::sin(a)) / 2.0;
        py = by + bh * (1.0 + std::cos(a)) / 2.0;
    };
    double p0x, p0y, p1x, p1y;
    onEllipse(theta + 0.08, p0x, p0y);
    onEllipse(theta - 0.08, p1x, p1y);
    const double ux = (1.0 - std::sin(theta)) / 2.0;
    const double uy = (1.0 + std::cos(theta)) / 2.0;
    const double w3 = w / 3.0;
    const double h3 = h / 3.0;
    // The step at angle theta from the ellipse inset by m to the one in the middle third of the
    // face. Both outer corners move by this same step, which keeps the bar's long sides parallel.
    // On a 36-pixel face at position 0.5, m is 6 and the step is (0, 6), so the bar runs from row
    // 6 to row 12.
    const double dx = (w3 + w3 * ux) - (m + (w - 2 * m) * ux);
    const double dy = (h3 + h3 * uy) - (m + (h - 2 * m) * uy);
    return {QPoint(Round(p0x), Round(p0y)), QPoint(Round(p1x), Round(p1y)),
            QPoint(Round(p1x + dx), Round(p1y + dy)), QPoint(Round(p0x + dx), Round(p0y + dy))};
}

void KSDWKnob::RedrawPointer()
{
    DrawNow([this](Canvas& canvas) { DrawPointer(canvas); });
}

void KSDWKnob::DrawPointer(Canvas& canvas)
{
    const std::array<QPoint, 4> pts = PointerCorners(face_, position_);
    if (previous_[0].x() != -1) {
        // Take the old bar away: the face as it was painted before any pointer, over the bar's
        // box. On small knobs the bar reaches the bevel, which a plain fill would cut into.
        int left = previous_[0].x(), right = left, top = previous_[0].y(), bottom = top;
        for (const QPoint& p : previous_) {
            left = std::min(left, p.x());
            right = std::max(right, p.x());
            top = std::min(top, p.y());
            bottom = std::max(bottom, p.y());
        }
        const pf::Rect box{left, top, right + 1, bottom + 1};
        // The saved picture fits only while the surface has the size it had at the last Paint;
        // otherwise the old bar is filled over with the face colour.
        if (under_.size() == canvas.Target()->size()) {
            canvas.CopyRect(box, under_, box);
        } else {
            canvas.SetPenColor(SysColor::BtnFace);
            canvas.SetBrushColor(SysColor::BtnFace);
            canvas.Polygon({previous_[0], previous_[1], previous_[2], previous_[3]});
        }
    }
    canvas.SetPenColor(SysColor::DkShadow3D);
    canvas.SetBrushColor(SysColor::DkShadow3D);
    canvas.Polygon({pts[0], pts[1], pts[2], pts[3]});

    const double theta = AngleOf(position_);
    auto edge = [&](const QPoint& a, const QPoint& b, bool highlight) {
        canvas.SetPenColor(highlight ? SysColor::BtnHighlight : SysColor::BtnShadow);
        canvas.MoveTo(a.x(), a.y());
        canvas.LineTo(b.x(), b.y());
    };
    // Which edges are lit depends on the angle, as if light came from the upper left onto a sunken
    // bar. Straight up (pi), the outer end and the left side are in shadow, the inner end and the
    // right side lit.
    edge(pts[0], pts[1], theta < kPi / 2 || theta > 5 * kPi / 4);
    edge(pts[2], pts[3], kPi / 2 < theta && theta < 5 * kPi / 4);
    edge(pts[1], pts[2], theta < 3 * kPi / 4 || theta > 7 * kPi / 4);
    edge(pts[3], pts[0], 3 * kPi / 4 <= theta && theta <= 7 * kPi / 4);
    previous_ = pts;
}

void KSDWKnob::DrawTick(Canvas& canvas, int x, int y, int w, int h, double t, int length)
{
    // Ticks stand where the linear scale puts them, whatever the knob's scale.
    const double q = pf::DegenerateRange(Min(), Max()) ? 0.0 : (t - Min()) / (Max() - Min());
    const double theta = AngleOf(pf::ClampTickPosition(q));
    const double ux = (1.0 - std::sin(theta)) / 2.0;
    const double uy = (1.0 + std::cos(theta)) / 2.0;
    // From the ellipse filling the box to the one inset by length, at one angle. With limits 0 and
    // 10, t = 5 gives q = 0.5: a tick at the top centre, pointing down.
    canvas.MoveTo(TruncToPixel(x + w * ux), TruncToPixel(y + h * uy));
    canvas.LineTo(TruncToPixel(x + length + (w - 2 * length) * ux),
                  TruncToPixel(y + length + (h - 2 * length) * uy));
}

// a is the start and s the sweep, in degrees counter-clockwise from three o'clock, unlike AngleOf,
// which starts at the bottom. Both are turned into the end points that Arc takes.
void KSDWKnob::KnobArc(Canvas& canvas, int x, int y, int w, int h, double a, double s)
{
    const int rx = w / 2;
    const int ry = h / 2;
    const int cx = x + rx;
    const int cy = y + ry;
    const double a0 = a * kPi / 180.0;
    const double a1 = (a + s) * kPi / 180.0;
    canvas.Arc(x, y, x + w, y + h, TruncToPixel(cx + rx * std::cos(a0)), TruncToPixel(cy - ry * std::sin(a0)),
               TruncToPixel(cx + rx * std::cos(a1)), TruncToPixel(cy - ry * std::sin(a1)));
}

void KSDWKnob::Paint(Canvas& canvas)
{
    int x = 0;
    int y = 0;
    int w = width();
    int h = height();
    if (h < w) {
        x += (w - h) / 2;
        w = h;
    } else if (w < h) {
        y += (h - w) / 2;
        h = w;
    }

    if (TickStyle() != tsNone) {
        canvas.SetPenColor(SysColor::BtnText);
        DrawTick(canvas, x, y, w, h, Min(), tickLength_ + 1);
        DrawTick(canvas, x, y, w, h, Max(), tickLength_ + 1);
        if (TickStyle() == tsAuto) {
            for (double t : pf::AutoTickValues(Min(), Max(), Frequency()))
                DrawTick(canvas, x, y, w, h, t, tickLength_);
        } else if (TickStyle() == tsManual) {
            for (double t : Ticks())
                DrawTick(canvas, x, y, w, h, t, tickLength_);
        }
        // Room for the ticks on every side: with a length of 4 the box loses 7 pixels per side, so
        // 35 becomes 21, and the ring below takes it to a face of 17.
        const int shrink = tickLength_ + 3;
        x += shrink;
        y += shrink;
        w -= 2 * shrink;
        h -= 2 * shrink;
    }

    // A sunken ring around a raised disc.
    canvas.SetPenColor(SysColor::BtnShadow);
    KnobArc(canvas, x, y, w, h, 45, 180);
    canvas.SetPenColor(SysColor::BtnHighlight);
    KnobArc(canvas, x, y, w, h, 225, 181);
    x += 2;
    y += 2;
    w -= 4;
    h -= 4;
    canvas.SetPenColor(SysColor::BtnHighlight);
    KnobArc(canvas, x + 1, y + 1, w - 2, h - 2, 45, 180);
    canvas.SetPenColor(SysColor::BtnShadow);
    KnobArc(canvas, x, y + 1, w, h - 2, 225, 181);
    KnobArc(canvas, x + 1, y, w - 2, h, 225, 181);
    canvas.SetPenColor(SysColor::DkShadow3D);
    KnobArc(canvas, x, y, w, h, 225, 181);

    face_ = QRect(x, y, w, h);
    // Must come after the ring and before the bar: a bar caught in this picture would be put back
    // each time DrawPointer takes the old one away.
    under_ = canvas.Target()->copy();
    previous_[0] = QPoint(-1, 0); // the surface was erased: no pointer to take away
    DrawPointer(canvas);
}

void KSDWKnob::MouseDown(pf::MouseButton button, pf::ShiftState shift, int x, int y)
{
    pf::ScaleControl::MouseDown(button, shift, x, y);
    last_ = QPoint(x, y);
}

void KSDWKnob::MouseMove(pf::ShiftState shift, int x, int y)
{
    pf::ScaleControl::MouseMove(shift, x, y);
    if (!MouseCapture())
        return;
    const double step = (shift & pf::ssCtrl) ? 0.001 : 0.01;
    position_ -= step * (y - last_.y());
    if (position_ > 1.0)
        position_ = 1.0;
    if (position_ < 0.0)
        position_ = 0.0;
    if (OnChange)
        OnChange(this, Value());
    // Each move counts from the previous one, also when the position was held at a limit, so
    // turning back after an overrun takes effect at once.
    last_ = QPoint(x, y);
    RedrawPointer();
}
