/*
 * Runs the limiter and the small-signal gate sample by sample over one block of SGBlockLength
 * samples.
 */
#include "signal/SGLimiter.h"

void SGLimiter::Process(const SGSignal& in, SGSignal& out)
{
    const float* x = in.Samples();
    float* y = out.Samples();
    Envelope e = Load();
    for (uint32_t i = 0; i < SGBlockLength; ++i)
        y[i] = Step(e, x[i]);
    Store(e);
}

void SmallSignalGateProcess(float threshold, SGSignal& signal)
{
    float* x = signal.Samples();
    for (uint32_t i = 0; i < SGBlockLength; ++i) {
        const float v = x[i];
        // A NaN fails both comparisons and passes unchanged.
        x[i] = (v < threshold && v > -threshold) ? 0.0f : v;
    }
}
