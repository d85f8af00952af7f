/*
 * Scales channels by a shared gain, or negates one signal. A settled gain is applied as a
 * constant; a moving one is first written out as one value per sample, which all channels then
 * read.
 */
#include "modules/effects/PFGain.h"

#include "signal/Recipes.h"

SGPropertyTable& PFGain::GetPropertyTable()
{
    return table_.Bind(ClassInfo(), {{gain, "Gain", SGGainUnits::Instance(), kMinGain, kMaxGain, true}});
}

void PFGain::Process()
{
    inlets_.Take(*this);
    // Taken before the test of stepsLeft, so a new target starts its glide in this block.
    if (gain.TestAndClearChanged())
        ramp_.SetTarget(pf::ClampedValue(gain, kMinGain, kMaxGain), SGBlockLength);
    const int channels = OutletCount();
    if (ramp_.stepsLeft <= 0) {
        const float g = static_cast<float>(ramp_.value);
        for (int k = 0; k < channels; ++k) {
            const float* x = inlets_.Inlet(k).Samples();
            float* y = OutletSignal(k).Samples();
            _Pragma("GCC ivdep")
            for (uint32_t i = 0; i < SGBlockLength; ++i)
                y[i] = x[i] * g;
        }
        return;
    }
    // The ramp's steps once, shared by every channel.
    float g[SGBlockLength];
    // The ramp must advance once per sample, not once per channel; otherwise later channels would
    // get later gains than the first.
    for (uint32_t i = 0; i < SGBlockLength; ++i) {
        ramp_.Advance();
        g[i] = static_cast<float>(ramp_.value);
    }
    for (int k = 0; k < channels; ++k) {
        const float* x = inlets_.Inlet(k).Samples();
        float* y = OutletSignal(k).Samples();
        _Pragma("GCC ivdep")
        for (uint32_t i = 0; i < SGBlockLength; ++i)
            y[i] = x[i] * g[i];
    }
}

void PFInvert::Process()
{
    const float* x = InletSignal(0).Samples();
    float* y = OutletSignal(0).Samples();
    _Pragma("GCC ivdep")
    for (uint32_t i = 0; i < SGBlockLength; ++i)
        y[i] = -x[i];
}
