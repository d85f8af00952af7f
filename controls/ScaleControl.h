#pragma once
// What the knob, the slider and the range slider have in common: values shown on a scale between
// Min and Max, with tick marks (none, every Frequency from Min, or at values added one by one).
// Changing Min or Max keeps the values the control shows (each moves to where it now stands) and
// repaints the ticks. A control says which scale its positions are on (Kind) and how it puts its
// values back after a change of range (RangeChanged).

#include <vector>

#include "controls/Canvas.h"
#include "controls/CustomControl.h"
#include "controls/ValueScale.h"

namespace pf {

class ScaleControl : public CustomControl {
    Q_OBJECT

public:
    explicit ScaleControl(QWidget* parent = nullptr);
    ~ScaleControl() override;

    double Min() const { return min_; }
    void SetMin(double v);
    double Max() const { return max_; }
    void SetMax(double v);

    TTickStyle TickStyle() const { return tickStyle_; }
    void SetTickStyle(TTickStyle style);
    double Frequency() const { return frequency_; }
    void SetFrequency(double f);
    // Manual ticks, newest first.
    void AddTick(double value);
    void ClearTicks();
    const std::vector<double>& Ticks() const { return ticks_; }

protected:
    virtual ScaleKind Kind() const = 0;
    // Min or Max has just changed from oldMin..oldMax: set the values shown before it again.
    virtual void RangeChanged(double oldMin, double oldMax) = 0;

    // The value at position p, and the position a value set from code takes.
    double ValueAt(double p) const { return ScaleToValue(Kind(), min_, max_, p); }
    double PositionOf(double v) const { return PositionForValue(Kind(), min_, max_, v); }

    // The ticks of a slider groove whose positions 0..1 lie `span` pixels apart: the end ticks
    // (when asked for), then the automatic or manual ones, `inset` pixels in from the Min end.
    // Nothing when the groove is too short (span below 0).
    void DrawGrooveTicks(Canvas& c, bool vertical, int span, int inset, bool endTicks);

private:
    int TickOffset(double value, int span) const;

    double min_ = 0.0;
    double max_ = 1.0;
    TTickStyle tickStyle_ = tsNone;
    double frequency_ = 1.0;
    std::vector<double> ticks_;
};

} // namespace pf
