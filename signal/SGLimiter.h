#pragma once
// A peak limiter with an attack, hold and release gain envelope, and the small-signal gate.

#include <cstdint>

#include "signal/SGSignal.h"

struct SGLimiter {
    enum State : uint8_t { Idle = 0, Attack = 1, Hold = 2, Release = 3 };

    float threshold = 1.0f;
    float clipLevel = 2.0f;
    int32_t attackLength = 2205;  // samples
    int32_t holdLength = 0;
    int32_t releaseLength = 2205;
    uint8_t state = Idle;
    float gain = 1.0f;
    float gainStep = 0.0f;
    int32_t countdown = 0;

    // Limits one block; in and out may be the same signal. A peak restarts the attack toward a
    // gain of 1 / peak from the current gain; the output is clipped to +-clipLevel.
    void Process(const SGSignal& in, SGSignal& out);
};

// Zeroes every sample strictly between -threshold and +threshold.
void SmallSignalGateProcess(float threshold, SGSignal& signal);
