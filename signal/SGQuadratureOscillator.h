#pragma once
// A recursive sine oscillator: rotates (x, y) by w every sample and outputs y. Process does not
// renormalise: sin w and cos w are single precision, so the phasor's length drifts by up to about
// 5e-8 a sample, several dB over minutes. A user that runs it for long calls Renormalise once per
// block, which puts the length back to 1 and keeps the phase.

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

    // Scales (x, y) back to length 1 (nothing for the zero phasor).
    void Renormalise()
    {
        const double r2 = static_cast<double>(x) * x + static_cast<double>(y) * y;
        if (r2 > 0.0) {
            const double k = 1.0 / std::sqrt(r2);
            x = static_cast<float>(x * k);
            y = static_cast<float>(y * k);
        }
    }
};
