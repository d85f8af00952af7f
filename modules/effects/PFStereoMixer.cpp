/*
 * Sums the connected inlet pairs into two outlets. Mix takes the inlets, turns changed gains into
 * ramp targets, then hands each connected pair to BothSides or OneSide, which scale the samples
 * and step the pair's ramp. The first pair heard overwrites the outlets and later ones add to
 * them, so no clearing pass is needed unless nothing is connected.
 */
#include "modules/effects/PFStereoMixer.h"

#include "signal/Recipes.h"

namespace {

// Both sides of a pair: per frame the ramp steps, then both sides are scaled by its value as a
// float. `add` adds to the outlets instead of writing them.
template <bool add>
void BothSides(SGVInterp& ramp, const float* l, const float* r, float* outL, float* outR)
{
    if (ramp.stepsLeft <= 0) {
        const float g = static_cast<float>(ramp.value);
        // Tells the compiler that no iteration depends on another, which holds only while no
        // outlet write lands on an inlet sample read in a later iteration.
        _Pragma("GCC ivdep")
        for (uint32_t i = 0; i < SGBlockLength; ++i) {
            if constexpr (add) {
                outL[i] += l[i] * g;
                outR[i] += r[i] * g;
            } else {
                outL[i] = l[i] * g;
                outR[i] = r[i] * g;
            }
        }
        return;
    }
    // The loop steps a copy, so it must be stored back at the end, or the glide would start over
    // in the next block.
    SGVInterp v = ramp;
    for (uint32_t i = 0; i < SGBlockLength; ++i) {
        v.Advance();
        const float g = static_cast<float>(v.value);
        if constexpr (add) {
            outL[i] += l[i] * g;
            outR[i] += r[i] * g;
        } else {
            outL[i] = l[i] * g;
            outR[i] = r[i] * g;
        }
    }
    ramp = v;
}

// One side of a pair, heard on both outlets: per frame the ramp steps and the sample times its
// value (a double product, stored as a float) goes to both.
template <bool add>
void OneSide(SGVInterp& ramp, const float* x, float* outL, float* outR)
{
    if (ramp.stepsLeft <= 0) {
        const double g = ramp.value;
        _Pragma("GCC ivdep")
        for (uint32_t i = 0; i < SGBlockLength; ++i) {
            // Rounded to float once, so both outlets get the identical sample.
            const float v = static_cast<float>(x[i] * g);
            if constexpr (add) {
                outL[i] += v;
                outR[i] += v;
            } else {
                outL[i] = v;
                outR[i] = v;
            }
        }
        return;
    }
    SGVInterp ramped = ramp;
    for (uint32_t i = 0; i < SGBlockLength; ++i) {
        ramped.Advance();
        const float v = static_cast<float>(x[i] * ramped.value);
        if constexpr (add) {
            outL[i] += v;
            outR[i] += v;
        } else {
            outL[i] = v;
            outR[i] = v;
        }
    }
    ramp = ramped;
}

} // namespace

void PFStereoMixer::Mix(SGDoubleProperty* gains, SGVInterp* ramps, int pairs)
{
    inlets_.Take(*this);
    // Taken once, ahead of the loop: a test inside it would clear the flag at the first pair and
    // leave the others on the old master gain.
    const bool masterChanged = masterGain.TestAndClearChanged();
    const double master = pf::ClampedValue(masterGain, kMinGain, kMaxGain);
    float* outL = OutletSignal(0).Samples();
    float* outR = OutletSignal(1).Samples();
    bool written = false;
    for (int p = 0; p < pairs; ++p) {
        // The pair's own flag is tested first so that it is cleared even when the master changed.
        // One ramp carries the product, so gain 0.5 under master 0.8 heads for 0.4, and a change
        // of both is a single glide.
        if (gains[p].TestAndClearChanged() || masterChanged)
            ramps[p].SetTarget(pf::ClampedValue(gains[p], kMinGain, kMaxGain) * master, SGBlockLength);
        const bool left = InletConnected(2 * p);
        const bool right = InletConnected(2 * p + 1);
        if (left && right) {
            const float* l = inlets_.Inlet(2 * p).Samples();
            const float* r = inlets_.Inlet(2 * p + 1).Samples();
            written ? BothSides<true>(ramps[p], l, r, outL, outR) : BothSides<false>(ramps[p], l, r, outL, outR);
        } else if (left || right) {
            const float* x = inlets_.Inlet(left ? 2 * p : 2 * p + 1).Samples();
            written ? OneSide<true>(ramps[p], x, outL, outR) : OneSide<false>(ramps[p], x, outL, outR);
        } else {
            continue;
        }
        // With pair 0 unconnected and pairs 1 and 2 connected, pair 1 still overwrites the last
        // block's samples and pair 2 adds to it.
        written = true;
    }
    if (!written) {
        OutletSignal(0) = 0.0f;
        OutletSignal(1) = 0.0f;
    }
}
