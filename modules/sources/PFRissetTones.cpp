/*
 * Keeps a ring of sine tones gliding through a frequency range, working almost everything out
 * again from the bottom tone in each block. Process chooses the bottom slot, spaces the other
 * slots above it, counts those that sound, adds tones below while there is room, then glides the
 * active ones and sums them. The ring and bottom_ carry over between blocks, so moving bottom_ by
 * one slot recycles a tone without copying its phase or level.
 */
#include "modules/sources/PFRissetTones.h"

#include <cmath>

#include "patch/PFContraption.h"
#include "signal/Recipes.h"

PFRissetTones::PFRissetTones() : SGSignalProcessor(nullptr, 0, 1)
{
    GetPropertyTable();
    Restart();
}

void PFRissetTones::Restart()
{
    for (int i = 0; i < kRing; ++i)
        ring_[static_cast<std::size_t>(i)] = Tone{100.0 * (i + 1), SGQuadratureOscillator{}, SGVInterp{}};
    bottom_ = 0;
    active_ = 0;
}

void PFRissetTones::Reset()
{
    Restart();
    MarkPropertiesChanged();
}

SGPropertyTable& PFRissetTones::GetPropertyTable()
{
    static SGStaticPropertyTable::ClassInfo classInfo;
    const SGPropertyUnits& hz = SGFrequencyUnits::Instance();
    return table_.Bind(classInfo, {
        {rate, "Rate", hz, kMinRate, kMaxRate, true},
        {spacing, "Spacing", SGTranspositionUnits::Instance(), kMinSpacing, kMaxSpacing, true},
        {range, "Range", hz, kMinFrequency, kMaxFrequency, true},
        {maxOscillators, "MaxOscillators", SGAbstractUnits::Instance(), 1.0, 50.0, true},
    });
}

// Both logarithms are divided by that of the spacing, so it cancels out apart from rounding; it
// must not be 1, and high must lie above low. For 100 to 400 Hz at spacing 2, half is 1: 200 Hz
// gives x = 1 and level 1, while 100 Hz gives x = 0 and about 6.4e-5.
float PFRissetTones::Bell(double frequency, double low, double high, double spacing)
{
    const double h = std::log(spacing);
    const float half = static_cast<float>(std::log(high / low) / h * 0.5);
    const double x = (std::log(frequency / low) / h) / half;
    return static_cast<float>(std::exp(-4.8283 * (1.0 + std::cos(3.14159265358979 * x))));
}

// For 80 to 4000 Hz at spacing 1.5 the quotient is about 9.65, so 10 tones. An empty or reversed
// range gives 0.
int PFRissetTones::RequiredTones(double low, double high, double spacing)
{
    low = pf::Clamped(low, kMinFrequency, kMaxFrequency);
    high = pf::Clamped(high, kMinFrequency, kMaxFrequency);
    spacing = pf::Clamped(spacing, kMinSpacing, kMaxSpacing);
    const double n = std::ceil(std::log(high / low) / std::log(spacing));
    return n > 0.0 ? static_cast<int>(n) : 0;
}

void PFRissetTones::Process()
{
    rate.TestAndClearChanged();
    spacing.TestAndClearChanged();
    range.TestAndClearChanged();
    maxOscillators.TestAndClearChanged();
    const double r = pf::ClampedValue(rate, kMinRate, kMaxRate);
    const double s = pf::ClampedValue(spacing, kMinSpacing, kMaxSpacing);
    const int most = pf::ClampedValue(maxOscillators, 1, kRing);
    const SGRange taken = range.Get();
    const double low = pf::Clamped(taken.low, kMinFrequency, kMaxFrequency);
    double high = pf::Clamped(taken.high, kMinFrequency, kMaxFrequency);

    // The range spans at least one spacing.
    const float v = static_cast<float>(low * s);
    // With a low end of 80 Hz and spacing 1.5, a high end of 100 Hz is raised to 120.
    if (high < v) {
        range.SetValue(static_cast<float>(low), v);
        high = v;
        if (PFContraption* contraption = Owner())
            contraption->PropertyChanged(range); // the window shows the raised end
    }

    // The bottom tone: the first at or above the low end.
    double f = ring_[static_cast<std::size_t>(bottom_)].frequency;
    if (f >= low) {
        if (f > high)
            f = ring_[static_cast<std::size_t>(bottom_)].frequency = low;
    } else {
        // In a falling glide the bottom tone drops below the low end and the next slot up takes
        // over. The old bottom slot then becomes the last of the ring and is given a new frequency
        // at the top by the spacing pass below.
        int i = bottom_;
        bool found = false;
        for (int k = 0; k < kRing && !found; ++k, i = Next(i)) {
            if (ring_[static_cast<std::size_t>(i)].frequency >= low) {
                bottom_ = i;
                f = ring_[static_cast<std::size_t>(i)].frequency;
                found = true;
            }
        }
        if (!found)
            f = ring_[static_cast<std::size_t>(bottom_)].frequency = low;
    }

    // The others one spacing apart above it; those below the high end sound, up to the most allowed.
    int n = 1;
    double previous = f;
    for (int k = 1, i = Next(bottom_); k < kRing; ++k, i = Next(i)) {
        // Silent slots are spaced too, which leaves the unused ones above the high end, ready to
        // be taken below the bottom. From 100 Hz at spacing 2 with a high end of 1000, the tones
        // at 200, 400 and 800 bring n to 4.
        previous = ring_[static_cast<std::size_t>(i)].frequency = previous * s;
        if (previous < high && n < most)
            ++n;
    }
    // Room left: tones one spacing below the bottom, while they lie inside the range.
    while (n < most) {
        // The slot before the bottom is the highest of the ring; if it is not above the high end,
        // it is not free to move. At spacing 1.5 and a low end of 80 Hz, a bottom at 130 gains a
        // tone at 86.7, but one at 110 does not, as 73.3 is too low.
        Tone& below = ring_[static_cast<std::size_t>(Previous(bottom_))];
        if (!(below.frequency > high))
            break;
        below.frequency = ring_[static_cast<std::size_t>(bottom_)].frequency / s;
        if (!(below.frequency > low))
            break;
        bottom_ = Previous(bottom_);
        ++n;
    }
    active_ = n;

    // The glide and the levels, only while the rate is not 0.
    if (r != 0.0) {
        // The factor for one block: applied over a second's worth of blocks it multiplies the
        // frequency by 2 to the power r.
        const double m = std::pow(std::pow(2.0, r), 1.0 / (SGSampleRate / SGBlockLength));
        for (int k = 0, i = bottom_; k < n; ++k, i = Next(i)) {
            Tone& tone = ring_[static_cast<std::size_t>(i)];
            tone.frequency *= m;
            tone.level.SetTarget(Bell(tone.frequency, low, high, s), static_cast<int>(SGBlockLength));
        }
    }

    // The active tones, from the bottom up; the rest fall silent.
    SGSignal& out = OutletSignal(0);
    int i = bottom_;
    for (int k = 0; k < kRing; ++k, i = Next(i)) {
        Tone& tone = ring_[static_cast<std::size_t>(i)];
        if (k >= n) {
            // Clearing the level makes a slot that is used again ramp up from silence, not from
            // the level it last had.
            tone.level.value = 0.0;
            tone.level.stepsLeft = 0;
            continue;
        }
        const float w = static_cast<float>(6.283185f * static_cast<float>(tone.frequency) / SGSampleRate);
        tone.oscillator.SetStep(w);
        // The bottom tone overwrites the outlet and the others add to it, so the block needs no
        // clearing; n is at least 1, so this branch runs in every block.
        if (k == 0) {
            tone.oscillator.Process(out);
            tone.level.Multiply(out, out);
        } else {
            tone.oscillator.Process(partial_);
            tone.level.MultiplyAdd(partial_, out);
        }
        tone.oscillator.Renormalise();
    }
}

namespace pf {

PFContraptionMaker& RissetTonesMaker()
{
    static PFFormlessContraptionMakerTemplate<PFRissetTones> maker("RissetTones", "Beta", 0);
    return maker;
}

} // namespace pf
