/*
 * Turns stored property values into display numbers and unit texts, and display numbers back into
 * stored values. Most units store what they show and only format it; gain, fraction, panning and
 * transposition convert through a scale of their own. Texts with decimals go through Fixed, while
 * whole numbers pass through ClampedWhole, directly or by way of pf::TranspositionCents, so that
 * the integer conversion stays in range. The objects hold no state, so one shared constant
 * instance per class is enough.
 */
#include "signal/SGPropertyUnits.h"

#include <cmath>

#include "platform/NumberText.h"

namespace {

// The step of one cent as the stored ratios use it (not exactly 2^(1/1200)).
constexpr double kCentStep = 1.000577789507;
// Well inside the range of int, so the casts in TranspositionCents cannot overflow.
constexpr double kCentLimit = 10000000.0;

std::string Fixed(double value, int decimals, bool plusSign = false)
{
    return pf::FormatFixed(value, decimals, plusSign);
}

// An integer kept within a sane range: NaN gives 0.
long long ClampedWhole(double value, double limit)
{
    // NaN fails both comparisons below and would reach the cast, where converting it to an integer
    // is undefined.
    if (std::isnan(value))
        return 0;
    if (value > limit)
        value = limit;
    if (value < -limit)
        value = -limit;
    // The cast drops the fraction toward zero, so callers round first in the way they need, by
    // floor(x + 0.5) or trunc.
    return static_cast<long long>(value);
}

// Pads with spaces on the left to three characters, so 50 takes as much room as 100; longer
// numbers pass unchanged.
std::string Padded3(long long value)
{
    std::string digits = pf::FormatInt(value);
    while (digits.size() < 3)
        digits.insert(digits.begin(), ' ');
    return digits;
}

} // namespace

namespace pf {

// Takes the logarithm to the base of one cent step and rounds it to the nearest whole: a ratio of
// 2 gives 1200, 0.5 gives -1200. An infinite ratio ends at the upper limit through ClampedWhole.
int TranspositionCents(double ratio)
{
    if (std::isnan(ratio))
        return 0;
    // Must come before log10, which has no finite result for zero or negative ratios.
    if (!(ratio > 0.0))
        return static_cast<int>(-kCentLimit);
    double cents = std::floor(std::log10(ratio) / std::log10(kCentStep) + 0.5);
    return static_cast<int>(ClampedWhole(cents, kCentLimit));
}

} // namespace pf

// The function-local static is built on the first call and lives until the program ends; property
// descriptions rely on that, as they keep only its address.
#define PF_UNITS_INSTANCE(Name)         \
    const Name& Name::Instance()        \
    {                                   \
        static const Name instance;     \
        return instance;                \
    }

// Frequency
PF_UNITS_INSTANCE(SGFrequencyUnits)
double SGFrequencyUnits::ToDisplay(double value) const { return value; }
double SGFrequencyUnits::FromDisplay(double display) const { return display; }
std::string SGFrequencyUnits::UnitName() const { return "Hz"; }
// Measures the maximum alone, which is enough as long as no negative minimum has a longer text.
std::string SGFrequencyUnits::WidestText(double, double maximum) const { return Format(maximum); }
std::string SGFrequencyUnits::Format(double value) const { return Fixed(value, 2) + " Hz"; }
bool SGFrequencyUnits::IsFrequency() const { return true; }

// Volume
PF_UNITS_INSTANCE(SGVolumeUnits)
double SGVolumeUnits::ToDisplay(double value) const { return value; }
double SGVolumeUnits::FromDisplay(double display) const { return display; }
std::string SGVolumeUnits::UnitName() const { return ""; }
std::string SGVolumeUnits::WidestText(double, double maximum) const { return Format(maximum); }
std::string SGVolumeUnits::Format(double value) const { return Fixed(value, 2); }
bool SGVolumeUnits::IsFrequency() const { return false; }

// Gain
PF_UNITS_INSTANCE(SGGainUnits)
double SGGainUnits::ToDisplay(double value) const
{
    // log10(0) is minus infinity, so silence gets a finite display number instead.
    if (value == 0.0)
        return -192.0;
    return 20.0 * std::log10(value);
}
// 0.05 is 1/20, undoing the factor in ToDisplay: 20 dB gives 10, -20 dB gives 0.1.
double SGGainUnits::FromDisplay(double display) const { return std::pow(10.0, display * 0.05); }
std::string SGGainUnits::UnitName() const { return "dB"; }
std::string SGGainUnits::WidestText(double, double) const { return "+999.99 dB"; }
std::string SGGainUnits::Format(double value) const
{
    // Zero, negative values and NaN all fail this test and read as silence; a gain of 2 gives
    // "+6.02 dB".
    if (value > 0.0)
        return Fixed(20.0 * std::log10(value), 2, true) + " dB";
    return "-oo dB";
}
bool SGGainUnits::IsFrequency() const { return false; }

// Decibel
PF_UNITS_INSTANCE(SGDecibelUnits)
double SGDecibelUnits::ToDisplay(double value) const { return value; }
double SGDecibelUnits::FromDisplay(double display) const { return display; }
std::string SGDecibelUnits::UnitName() const { return "dB"; }
std::string SGDecibelUnits::WidestText(double minimum, double maximum) const
{
    // The widest text is the most negative one.
    return Format(minimum < -maximum ? minimum : -maximum);
}
std::string SGDecibelUnits::Format(double value) const { return Fixed(value, 2, true) + " dB"; }
bool SGDecibelUnits::IsFrequency() const { return false; }

// Abstract
PF_UNITS_INSTANCE(SGAbstractUnits)
double SGAbstractUnits::ToDisplay(double value) const { return value; }
double SGAbstractUnits::FromDisplay(double display) const { return display; }
std::string SGAbstractUnits::UnitName() const { return ""; }
std::string SGAbstractUnits::WidestText(double, double maximum) const { return Format(maximum); }
std::string SGAbstractUnits::Format(double value) const { return Fixed(value, 2); }
bool SGAbstractUnits::IsFrequency() const { return false; }

// Fraction
PF_UNITS_INSTANCE(SGFractionUnits)
double SGFractionUnits::ToDisplay(double value) const { return value * 100.0; }
double SGFractionUnits::FromDisplay(double display) const { return display * 0.01; }
std::string SGFractionUnits::UnitName() const { return "%"; }
std::string SGFractionUnits::WidestText(double, double) const { return "100%"; }
std::string SGFractionUnits::Format(double value) const
{
    // Rounding comes before the clamp: 0.125 becomes 12.5, then 13, shown as "13%". The limit
    // keeps huge values within long long.
    return pf::FormatInt(ClampedWhole(std::floor(value * 100.0 + 0.5), 1e15)) + "%";
}
bool SGFractionUnits::IsFrequency() const { return false; }

// Milliseconds
PF_UNITS_INSTANCE(SGTimeMillisecondsUnits)
double SGTimeMillisecondsUnits::ToDisplay(double value) const { return value; }
double SGTimeMillisecondsUnits::FromDisplay(double display) const { return display; }
std::string SGTimeMillisecondsUnits::UnitName() const { return "ms"; }
std::string SGTimeMillisecondsUnits::WidestText(double, double maximum) const { return Format(maximum); }
std::string SGTimeMillisecondsUnits::Format(double value) const { return Fixed(value, 6) + " ms"; }
bool SGTimeMillisecondsUnits::IsFrequency() const { return false; }

// Seconds
PF_UNITS_INSTANCE(SGTimeSecondsUnits)
double SGTimeSecondsUnits::ToDisplay(double value) const { return value; }
double SGTimeSecondsUnits::FromDisplay(double display) const { return display; }
// Differs from the " secs" that Format appends, so a text built from this label does not match
// Format's.
std::string SGTimeSecondsUnits::UnitName() const { return "sec(s)"; }
std::string SGTimeSecondsUnits::WidestText(double, double maximum) const { return Format(maximum); }
std::string SGTimeSecondsUnits::Format(double value) const { return Fixed(value, 6) + " secs"; }
bool SGTimeSecondsUnits::IsFrequency() const { return false; }

// Panning
PF_UNITS_INSTANCE(SGPanningUnits)
double SGPanningUnits::ToDisplay(double value) const { return value * 200.0 - 100.0; }
// Inverse of value * 200 - 100: -100 gives 0, 0 gives 0.5 and 100 gives 1.
double SGPanningUnits::FromDisplay(double display) const { return (display + 100.0) * 0.005; }
std::string SGPanningUnits::UnitName() const { return "%"; }
// Six characters, the length of the centre text and of a side text with up to three digits.
std::string SGPanningUnits::WidestText(double, double) const { return "< 999%"; }
std::string SGPanningUnits::Format(double value) const
{
    // Position in half percents, 100 being the centre: 0.25 gives 50 and "<  50%", 0.75 gives 150
    // and " 50% >". Truncation makes 0.504 (100.8) still read as centre, while 0.499 (99.8)
    // already reads as 1% left.
    long long n = ClampedWhole(std::trunc(value * 200.0), 1e9);
    if (n < 100)
        return "< " + Padded3(100 - n) + "%";
    if (n == 100)
        return "  ><  ";
    return Padded3(n - 100) + "% >";
}
bool SGPanningUnits::IsFrequency() const { return false; }

// Transposition
PF_UNITS_INSTANCE(SGTranspositionUnits)
double SGTranspositionUnits::ToDisplay(double value) const { return pf::TranspositionCents(value); }
double SGTranspositionUnits::FromDisplay(double display) const
{
    // The cent step raised to the number of cents, so 1200 gives about 2; fractional cents are
    // kept.
    return std::pow(10.0, std::log10(kCentStep) * display);
}
std::string SGTranspositionUnits::UnitName() const { return "cents"; }
std::string SGTranspositionUnits::WidestText(double minimum, double maximum) const
{
    // Measure the ratio of greater distance from 1 (a ratio below 1 counts by its inverse).
    double r = minimum < 1.0 ? 1.0 / minimum : minimum;
    // For 0.25..2, r is 4, which exceeds 2, so the minimum is measured (-2400 cents). A minimum of
    // 0 makes r infinite and is measured at the lower cent limit.
    return r >= maximum ? Format(minimum) : Format(maximum);
}
std::string SGTranspositionUnits::Format(double value) const
{
    return pf::FormatInt(pf::TranspositionCents(value)) + " cents";
}
bool SGTranspositionUnits::IsFrequency() const { return false; }
