/*
 * Converts between values and positions 0..1, going through logarithms when the scale asks for
 * them and Min is positive. ScaleToValue and ScaleToPosition are inverses on a usable range, and
 * PositionForValue adds the clamping.
 */
#include "controls/ValueScale.h"

#include <cmath>

namespace pf {

namespace {

bool UsesLogarithm(ScaleKind scale, double min)
{
    return scale != ScaleKind::Linear && min > 0.0;
}

double LogOf(ScaleKind scale, double x)
{
    return scale == ScaleKind::Octave ? std::log10(x) / std::log10(2.0) : std::log10(x);
}

double PowerOf(ScaleKind scale, double e)
{
    return scale == ScaleKind::Octave ? std::pow(2.0, e) : std::pow(10.0, e);
}

} // namespace

bool DegenerateRange(double min, double max)
{
    return !(std::isfinite(min) && std::isfinite(max) && max > min);
}

double ScaleToValue(ScaleKind scale, double min, double max, double p)
{
    if (DegenerateRange(min, max))
        return std::isfinite(min) ? min : 0.0;
    if (std::isnan(p))
        return min;
    // Equal steps of position are equal ratios of value: on 20..20000, position 0.5 gives about
    // 632, the geometric mean.
    if (UsesLogarithm(scale, min)) {
        const double lo = LogOf(scale, min);
        const double hi = LogOf(scale, max);
        return PowerOf(scale, lo + (hi - lo) * p);
    }
    const double span = max - min;
    // The difference of two finite limits can overflow, as with -1e308 and 1e308; weighting each
    // end avoids forming it.
    if (!std::isfinite(span))
        return min * (1.0 - p) + max * p;
    return min + span * p;
}

double ScaleToPosition(ScaleKind scale, double min, double max, double v)
{
    if (DegenerateRange(min, max) || std::isnan(v))
        return 0.0;
    if (UsesLogarithm(scale, min)) {
        if (!(v > 0.0))
            return 0.0;
        const double lo = LogOf(scale, min);
        const double hi = LogOf(scale, max);
        // Limits very close together can round to the same logarithm, which would make the
        // division below 0/0.
        if (!(hi > lo))
            return 0.0;
        return (LogOf(scale, v) - lo) / (hi - lo);
    }
    const double span = max - min;
    if (!std::isfinite(span))
        return (v / 2 - min / 2) / (max / 2 - min / 2); // halves keep the span finite
    return (v - min) / span;
}

double PositionForValue(ScaleKind scale, double min, double max, double v)
{
    if (v > max)
        return 1.0;
    // Written as a negation so that NaN, which fails every comparison, lands here too.
    if (!(v >= min))
        return 0.0;
    const double p = ScaleToPosition(scale, min, max, v);
    if (!(p >= 0.0))
        return 0.0;
    return p > 1.0 ? 1.0 : p;
}

std::vector<double> AutoTickValues(double min, double max, double frequency)
{
    std::vector<double> ticks;
    if (DegenerateRange(min, max) || !(frequency > 0.0) || !std::isfinite(frequency))
        return ticks;
    if ((max - min) / frequency > kMaxAutoTicks)
        return ticks;
    // Neither end gets a tick: 0..10 with frequency 2.5 gives 2.5, 5 and 7.5.
    for (double t = min + frequency; t < max; t += frequency) {
        ticks.push_back(t);
        // At large magnitudes adding the frequency may not change t (1e17 + 1 is 1e17), and the
        // loop would not advance.
        if (t + frequency <= t || ticks.size() > static_cast<std::size_t>(kMaxAutoTicks))
            break;
    }
    return ticks;
}

double ClampTickPosition(double q)
{
    if (!(q >= -1.0))
        return -1.0;
    return q > 2.0 ? 2.0 : q;
}

} // namespace pf
