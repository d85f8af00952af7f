#pragma once
// Two one-pole filters over a small record {state, a, b}.

#include "signal/SGSignal.h"

struct OnePoleFilterState {
    float state = 0.0f; // y1 of the lowpass; s of the high-pass
    float a = 0.0f;     // lowpass input weight
    float b = 0.0f;     // lowpass feedback; the high-pass's coefficient r
};

// y = a x + b y1 per sample.
void OnePoleLowpassProcess(OnePoleFilterState& filter, const SGSignal& in, SGSignal& out);

// y = r (s + x), s = y - x per sample, which is y = r (x - x1 + y1) with one state value.
void DCBlockingHighpassProcess(OnePoleFilterState& filter, const SGSignal& in, SGSignal& out);
