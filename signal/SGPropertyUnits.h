#pragma once
// Units of property values: how a stored value is shown to the user (its display number and its
// text with the unit) and how a display number becomes a stored value again. There is one shared
// instance of each units class; property descriptions point at them and never own them.
// Every text uses '.' as the decimal separator, whatever the locale.

#include <string>

class SGPropertyUnits {
public:
    virtual ~SGPropertyUnits() = default;
    // The display number of a stored value.
    virtual double ToDisplay(double value) const = 0;
    // The stored value of a display number.
    virtual double FromDisplay(double display) const = 0;
    // The unit label; may be empty.
    virtual std::string UnitName() const = 0;
    // The text used to size a display of values between minimum and maximum.
    virtual std::string WidestText(double minimum, double maximum) const = 0;
    // The text of a stored value with its unit.
    virtual std::string Format(double value) const = 0;
    virtual bool IsFrequency() const { return false; }
};

#define PF_DECLARE_UNITS(Name)                                                 \
    class Name final : public SGPropertyUnits {                                \
    public:                                                                    \
        static const Name& Instance();                                         \
        double ToDisplay(double value) const override;                         \
        double FromDisplay(double display) const override;                     \
        std::string UnitName() const override;                                 \
        std::string WidestText(double minimum, double maximum) const override; \
        std::string Format(double value) const override;                       \
        bool IsFrequency() const override;                                     \
    }

// Hz, "%.2f Hz".
PF_DECLARE_UNITS(SGFrequencyUnits);
// A plain number, "%.2f".
PF_DECLARE_UNITS(SGVolumeUnits);
// A linear gain shown in decibels: "%+.2f dB", silence as "-oo dB" (display number -192).
PF_DECLARE_UNITS(SGGainUnits);
// A value already in decibels, "%+.2f dB".
PF_DECLARE_UNITS(SGDecibelUnits);
// A plain number without unit, "%.2f".
PF_DECLARE_UNITS(SGAbstractUnits);
// 0..1 shown as a whole percentage, rounded half up.
PF_DECLARE_UNITS(SGFractionUnits);
// Milliseconds, "%f ms".
PF_DECLARE_UNITS(SGTimeMillisecondsUnits);
// Seconds, "%f secs".
PF_DECLARE_UNITS(SGTimeSecondsUnits);
// 0 = left, 0.5 = centre, 1 = right: "< 50%", "  ><  ", "50% >".
PF_DECLARE_UNITS(SGPanningUnits);
// A frequency ratio shown in whole cents.
PF_DECLARE_UNITS(SGTranspositionUnits);

#undef PF_DECLARE_UNITS

namespace pf {
// The cents of a frequency ratio: floor(log10 x / log10 1.000577789507 + 0.5), kept within
// +-10,000,000; a ratio that is not positive gives the lower bound, NaN gives 0.
int TranspositionCents(double ratio);
} // namespace pf
