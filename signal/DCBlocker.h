#pragma once
// The DC blocker every processor may call: a first-order high-pass with its corner near 2.4 Hz.

#include "signal/SGSignal.h"

struct DCBlockerState {
    float x1 = 0.0f;
    float y1 = 0.0f;
};

// y = 0.999827 x - 0.999827 x1 + 0.999655 y1; then x1 = x, y1 = y.
inline float DCBlockerStep(DCBlockerState& state, float x)
{
    constexpr float a = 0.999827f;
    constexpr float p = 0.999655f;
    const float y = a * x - a * state.x1 + p * state.y1;
    state.x1 = x;
    state.y1 = y;
    return y;
}

// The blocker over one block; in and out may be the same signal.
void DCBlockerProcess(DCBlockerState& state, const SGSignal& in, SGSignal& out);

// The same filter over one block computed sixteen stretches at a time, for processors whose inner
// loops are where the time goes: each stretch of 16 samples is filtered from rest, side by side,
// then every stretch is given what the samples before it left in the filter. Equal to
// DCBlockerProcess within a few units in the last place (not bit for bit); in and out may be the
// same signal.
void DCBlockerProcessBlock(DCBlockerState& state, const SGSignal& in, SGSignal& out);
