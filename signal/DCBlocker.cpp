/*
 * Filters whole blocks, by a scalar loop or a vector kernel, from one state record.
 */
#include "signal/DCBlocker.h"

#include "signal/VectorKernels.h"

void DCBlockerProcess(DCBlockerState& state, const SGSignal& in, SGSignal& out)
{
    const float* x = in.Samples();
    float* y = out.Samples();
    // Stepped in a local copy, which writes through y cannot alias.
    DCBlockerState s = state;
    for (uint32_t i = 0; i < SGBlockLength; ++i)
        y[i] = DCBlockerStep(s, x[i]);
    state = s;
}

void DCBlockerProcessBlock(DCBlockerState& state, const SGSignal& in, SGSignal& out)
{
    pf::Kernels().dcBlock(state.x1, state.y1, in.Samples(), out.Samples());
}
