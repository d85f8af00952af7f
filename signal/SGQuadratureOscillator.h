#pragma once
// A recursive sine oscillator: rotates (x, y) by w every sample and outputs y. Not renormalised.

#include <cmath>

#include "signal/SGSignal.h"

struct SGQuadratureOscillator {
    float sinW = 0.0f;
    float cosW = 1.0f;
    float x = 1.0f;
    float y = 0.0f;

    // w = 2 pi f / SGSampleRate; users start at x = 1, y = 0.
    void SetStep(double w)
    {
        sinW = static_cast<float>(std::sin(w));
        cosW = static_cast<float>(std::cos(w));
    }

    void Process(SGSignal& signal)
    {
        float* out = signal.Samples();
        float a = x;
        float b = y;
        for (uint32_t i = 0; i < SGBlockLength; ++i) {
            const float na = cosW * a - sinW * b;
            const float nb = a * sinW + cosW * b;
            a = na;
            b = nb;
            out[i] = nb;
        }
        x = a;
        y = b;
    }
};
