#pragma once
// A linear ramp: how combs, allpasses and gains follow a new value over one block without clicks.

#include <cstdint>

#include "signal/SGSignal.h"

// A linear ramp. The first target ever set is taken at once; later ones are reached over n steps,
// one step per sample (the first sample after SetTarget already uses value + step).
struct SGVInterp {
    int32_t stepsLeft = -1; // -1: never set
    double value = 0.0;
    double step = 0.0;

    void SetTarget(double target, int n)
    {
        if (stepsLeft < 0 || n <= 0) {
            stepsLeft = 0;
            value = target;
        } else {
            stepsLeft = n;
            step = (target - value) / n;
        }
    }

    // One step of the ramp, taken before the value is used.
    void Advance()
    {
        if (stepsLeft > 0) {
            value += step;
            --stepsLeft;
        }
    }

    // Advances n steps at once (at most the steps left).
    void AdvanceBy(int n)
    {
        if (stepsLeft > 0) {
            const int k = n < stepsLeft ? n : stepsLeft;
            value += k * step;
            stepsLeft -= k;
        }
    }

    // out[i] = in[i] x value, advancing per sample; in and out may be one signal.
    void Multiply(const SGSignal& in, SGSignal& out);
    // out[i] += in[i] x value, advancing per sample.
    void MultiplyAdd(const SGSignal& in, SGSignal& out);
};
