/*
 * Keeps the range and tick settings of a scale and draws the ticks of a groove from them. A new
 * Min or Max is stored first and then reported through RangeChanged with the old pair, so a
 * derived control can work out its positions under the old range and put its values back under the
 * new one. Pixel offsets are not stored: each drawing derives them again from the tick values
 * through TickOffset.
 */
#include "controls/ScaleControl.h"

#include "controls/SliderGroove.h"

namespace pf {

ScaleControl::ScaleControl(QWidget* parent) : CustomControl(parent) {}

ScaleControl::~ScaleControl() = default;

void ScaleControl::SetMin(double v)
{
    const double oldMin = min_;
    min_ = v;
    RangeChanged(oldMin, max_);
    if (tickStyle_ != tsNone)
        Invalidate(); // the ticks stand at other places now
}

void ScaleControl::SetMax(double v)
{
    const double oldMax = max_;
    max_ = v;
    RangeChanged(min_, oldMax);
    if (tickStyle_ != tsNone)
        Invalidate();
}

void ScaleControl::SetTickStyle(TTickStyle style)
{
    tickStyle_ = style;
    Invalidate();
}

void ScaleControl::SetFrequency(double f)
{
    frequency_ = f;
    // The frequency spaces automatic ticks only; the other styles look the same after a change.
    if (tickStyle_ == tsAuto)
        Invalidate();
}

void ScaleControl::AddTick(double value)
{
    ticks_.insert(ticks_.begin(), value);
}

void ScaleControl::ClearTicks()
{
    ticks_.clear();
}

int ScaleControl::TickOffset(double value, int span) const
{
    return TruncToPixel(span * ClampTickPosition(ScaleToPosition(Kind(), min_, max_, value)));
}

void ScaleControl::DrawGrooveTicks(Canvas& c, bool vertical, int span, int inset, bool endTicks)
{
    if (tickStyle_ == tsNone || span < 0)
        return;
    const int W = width();
    const int H = height();
    if (endTicks) {
        DrawGrooveTick(c, vertical, W, H, inset, 0, true);
        DrawGrooveTick(c, vertical, W, H, inset, span, true);
    }
    if (tickStyle_ == tsAuto) {
        // Offsets count up from 0, so -20 equals none of them and the first tick is drawn. After
        // that, a run of ticks falling on one pixel is drawn once.
        int previous = -20;
        for (double t : AutoTickValues(min_, max_, frequency_)) {
            const int o = TickOffset(t, span);
            if (o != previous)
                DrawGrooveTick(c, vertical, W, H, inset, o, false);
            previous = o;
        }
    } else if (tickStyle_ == tsManual) {
        int previous = -20;
        for (double t : ticks_) {
            const int o = TickOffset(t, span);
            if (o != previous + 2) {
                DrawGrooveTick(c, vertical, W, H, inset, o, false);
                previous = o;
            }
        }
    }
}

} // namespace pf
