#pragma once
// The value scales shared by the knob, the slider and the range slider: a control keeps a
// position 0..1 and shows the value of that position on a linear, logarithmic (base 10) or
// octave (base 2) scale between Min and Max. Tick marks are shared too.
//
// Ranges the scales cannot map are made harmless instead of producing NaN: when Max is not above
// Min (or either is not finite) the range is degenerate, every position reads Min and every value
// sits at position 0; a logarithmic or octave scale whose Min is not positive maps linearly.

#include <vector>

// Tick marks of the knob, slider and range slider: none, every Frequency from Min, or at values
// added one by one.
enum TTickStyle { tsNone, tsAuto, tsManual };

namespace pf {

enum class ScaleKind { Linear, Logarithmic, Octave };

bool DegenerateRange(double min, double max);

// The value at position p (0..1).
double ScaleToValue(ScaleKind scale, double min, double max, double p);
// The position of value v, unclamped (v is expected within min..max).
double ScaleToPosition(ScaleKind scale, double min, double max, double v);
// The position a control takes when its value is set to v: 1 above Max, 0 when v is not >= Min
// (NaN included), otherwise the scale's position, kept within 0..1.
double PositionForValue(ScaleKind scale, double min, double max, double v);

// Values of the automatic ticks: Min + Frequency, Min + 2 Frequency, ... (by repeated addition)
// while below Max. None unless Frequency is positive and there are at most kMaxAutoTicks of them,
// so a zero, negative, NaN or tiny spacing can neither hang the painting nor flood it.
inline constexpr int kMaxAutoTicks = 1000;
std::vector<double> AutoTickValues(double min, double max, double frequency);

// A tick's scale position kept within -1..2 (NaN to -1): a tick far outside Min..Max lands off
// the control without its pixel offset overflowing.
double ClampTickPosition(double q);

} // namespace pf
