#pragma once
// A recursive sine oscillator: rotates (x, y) by w every sample and outputs y. Process does not
// renormalise: sin w and cos w are single precision, so the phasor's length drifts by up to about
// 5e-8 a sample, several dB over minutes. A user that runs it for long calls Renormalise once per
// block, which puts the length back to 1 and keeps the phase.
//
// pf::QuadratureBlock gives the same rotation a block at a time for users whose time goes into it
// (the test generator): each sample is computed from the phasor at the block's start and a power
// of the step, so no sample waits for the one before it.

#include <cmath>
#include <cstdint>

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

namespace pf {

// One block of an oscillator's rotation in closed form. Sample n of the block (n = 1 ..
// SGBlockLength) is the phasor at the block's start turned by the n-th power of the step, (cos w +
// i sin w)^n, and the phasor moves on by the last power. The powers are those of the oscillator's
// single-precision step, taken in double precision whenever that step differs from the one they
// were taken for (so a step written straight into the oscillator is followed too); they are the
// recurrence's own rotation without its roundings piling up over the block: the samples are
// within a few units in the last place of the recurrence computed exactly, and the first sample
// from (1, 0) is sin w itself. Allocation-free; about 2 KB, so a member of its user.
class QuadratureBlock {
public:
    // The block's samples times gain (1: the samples themselves).
    void Process(SGQuadratureOscillator& oscillator, SGSignal& signal, float gain = 1.0f);

private:
    void TakePowers(float sinW, float cosW);

    bool prepared_ = false;
    float sinW_ = 0.0f; // the step the powers are of
    float cosW_ = 1.0f;
    alignas(32) float cos_[SGBlockLength]; // Re (cos w + i sin w)^(n + 1) for sample n
    alignas(32) float sin_[SGBlockLength]; // Im
};

} // namespace pf
