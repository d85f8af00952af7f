/*
 * Runs two recursive filters over a block, each carrying one float of history in the record to the
 * next block.
 */
#include "signal/OnePoleFilters.h"

void OnePoleLowpassProcess(OnePoleFilterState& filter, const SGSignal& in, SGSignal& out)
{
    const float* x = in.Samples();
    float* y = out.Samples();
    const float a = filter.a;
    const float b = filter.b;
    float y1 = filter.state;
    for (uint32_t i = 0; i < SGBlockLength; ++i) {
        y1 = a * x[i] + b * y1;
        y[i] = y1;
    }
    filter.state = y1;
}

void DCBlockingHighpassProcess(OnePoleFilterState& filter, const SGSignal& in, SGSignal& out)
{
    const float* x = in.Samples();
    float* y = out.Samples();
    const float r = filter.b;
    float s = filter.state;
    for (uint32_t i = 0; i < SGBlockLength; ++i) {
        const float v = x[i];
        const float o = r * (s + v);
        // With r = 0.5 and s = 0, an input of 1 gives 0.5 and leaves s = -0.5; a second 1 gives
        // 0.25.
        s = o - v;
        y[i] = o;
    }
    filter.state = s;
}
