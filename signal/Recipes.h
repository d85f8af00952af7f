#pragma once
// Small recipes that many contraption processors repeat, written once: the one-pole lag
// coefficient, the pan-law lookup, the walk over the song clock's ticks inside one block, the
// dither source of the effects, the wet/dry gain pair, and taking a property's value inside its
// range. All of them are real-time safe (no allocation, no locks) and never loop without bound,
// whatever values they are given.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "signal/SGFunctionTable.h"
#include "signal/SGNoise.h"
#include "signal/SGProperty.h"
#include "signal/SGSignal.h"
#include "signal/SGSmoothedGain.h"

namespace pf {

// ---- One-pole lag

// The state weight c of a one-pole lag y = (1 - c) x + c y1 with its corner at cornerHz when it is
// updated updateRate times a second: b = 2 - cos(2 pi fc / rate), c = b - sqrt(b b - 1). Above
// half the update rate the cosine would fold back and slow the lag down again (at a corner of
// exactly the rate it would never move), so the corner is held at half the rate, the fastest lag
// the formula gives (c = 3 - sqrt 8, about 0.17). A corner at or below 0 Hz, or not a number,
// gives c = 1: the lag stands still.
double OnePoleCoefficient(double cornerHz, double updateRate = SGSampleRate);

// ---- Pan law

// Reads a pan-law table (SGFunctionTable::FillEqualPower) at value 0..1: the position value x N
// is taken in double precision; below 0 reads entry 0, at or beyond N (or not a number) entry N,
// anything between is interpolated at the position as a float.
inline float PanLawLookup(const SGFunctionTable& table, double value)
{
    const double position = value * table.Count();
    if (position < 0.0)
        return table[0];
    if (position < static_cast<double>(table.Count()))
        return SGInterpLookup(table.Data(), static_cast<float>(position));
    return table[table.Count()];
}

// ---- Song-clock ticks inside one block

// Walks the ticks of the song clock that fall inside one block, given the song position in ticks
// and the samples per tick at the block's start. The first tick is k = ceil(position), at sample
// offset o = (k - position) x samplesPerTick; each further tick lies samplesPerTick later, up to
// the block's end. For every tick it calls render(from, to) for the samples not yet rendered up to
// the integer part of o (skipped when empty), then tick(k, sample) with that sample; finally
// render(from, SGBlockLength) for the rest.
//
// Rounding: a tick belongs to the block in which the clock, advanced as the graph advances it
// (position + SGBlockLength / samplesPerTick), passes it, with kTickRounding samples of slack on
// both sides. Consecutive blocks of a running clock thus hand every tick to exactly one block, and
// a tick meant to fall on a sample is not moved one sample early by rounding.
// A clock that cannot be walked (samples per tick below one sample, not finite, or a position that
// is not finite) has no ticks: the whole block is one span. The walk ends after at most
// SGBlockLength + 1 ticks, whatever a document or a clock chase set the tempo to.
inline constexpr double kTickRounding = 1e-6;

template <typename Render, typename Tick>
void ForEachTickSpan(double position, double samplesPerTick, Render&& render, Tick&& tick)
{
    uint32_t rendered = 0;
    if (std::isfinite(position) && std::isfinite(samplesPerTick) && samplesPerTick >= 1.0) {
        const double next = position + SGBlockLength / samplesPerTick;
        const double slack = kTickRounding / samplesPerTick;
        double k = std::ceil(position - slack);
        for (uint32_t n = 0; n <= SGBlockLength && k < next - slack; ++n, k += 1.0) {
            const double offset = (k - position) * samplesPerTick + kTickRounding;
            const uint32_t at = offset <= 0.0 ? 0u : std::min(static_cast<uint32_t>(offset), SGBlockLength - 1);
            if (at > rendered) {
                render(rendered, at);
                rendered = at;
            }
            // Tick numbers beyond what an int64 holds saturate (no clock gets there in practice).
            const int64_t number = k >= 9.2e18 ? INT64_MAX : k <= -9.2e18 ? INT64_MIN : static_cast<int64_t>(k);
            tick(number, at);
        }
    }
    if (rendered < SGBlockLength)
        render(rendered, SGBlockLength);
}

// A tick number's place in a cycle of `length` ticks counted from song position 0 (0 .. length - 1,
// also for negative tick numbers). length must be positive.
inline int TickInCycle(int64_t tick, int length)
{
    const int64_t r = tick % length;
    return static_cast<int>(r < 0 ? r + length : r);
}

// ---- Dither

// The dither source of the effects and filters: uniform noise of one 24-bit step around zero
// (offset -2^-25, scale 2^-24), seeded from the clock like every noise source.
inline SGNoise MakeDitherSource()
{
    SGNoise noise;
    noise.Seed(SGNoiseSeedFromClock());
    noise.offset = -3.0517578125e-8;
    noise.scale = 6.103515625e-8;
    return noise;
}

// ---- Wet/dry mix

// The equal-power wet/dry gain pair, wet 1 and dry 0 until the first Set. Set(mix) computes
// w = mix x 1.5708 - 0.785398, wet = (cos w + sin w) x 0.707, dry = (cos w - sin w) x 0.707; Apply
// mixes wet[i] = wet[i] x wet gain + dry[i] x dry gain in place. Mix 0 gives dry 0.99985 and a wet
// gain of about 1e-7 (not exactly 0), mix 1 the reverse.
struct WetDryPair {
    float gains[2] = {1.0f, 0.0f}; // wet, dry

    float Wet() const { return gains[0]; }
    float Dry() const { return gains[1]; }
    void Set(double mix) { ComputeWetDryGains(mix, gains); }
    void Apply(const SGSignal& dry, SGSignal& wet) const { ApplyWetDryMix(gains, dry, wet); }
};

// ---- Taking property values

// A value inside low .. high. Values read from documents, clipboard texts and presets are already
// clamped into the property's range; values set in code are not, so a processor takes its values
// through these (a NaN cannot reach a double property, whose setter refuses it).
inline double Clamped(double value, double low, double high)
{
    return value < low ? low : value > high ? high : value;
}
inline double ClampedValue(const SGDoubleProperty& property, double low, double high)
{
    return Clamped(property.Get(), low, high);
}
inline int32_t ClampedValue(const SGIntProperty& property, int32_t low, int32_t high)
{
    return std::clamp(property.Get(), low, high);
}

} // namespace pf
