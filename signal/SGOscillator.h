#pragma once
// Wavetable oscillators reading an SGFunctionTable through the interpolated lookup. The phase is
// kept in 0..N (N included: the guard entry is read there). SGOscillator takes non-negative
// increments; SGFMOscillator takes increments of either sign (a frequency modulated through zero
// runs the table backwards). The table belongs to the user and must outlive the oscillator.

#include <cmath>
#include <cstdint>

#include "platform/SGOpt.h"
#include "signal/SGFunctionTable.h"

class SGOscillator {
public:
    double phase = 0.0;     // in table entries
    double increment = 0.0; // entries per call: f x N / SGSampleRate per sample
    const SGFunctionTable* table = nullptr;

    SGOscillator() = default;
    explicit SGOscillator(const SGFunctionTable* t) : table(t) {}

    // The table value at the phase, then the phase advances (wrapping from above).
    float NextSample()
    {
        const float value = SGInterpLookup(table->Data(), static_cast<float>(phase));
        const double n = table->Count();
        phase += increment;
        if (n < phase)
            phase = WrapDown(phase, n);
        else if (!(phase >= 0.0))
            phase = Recover(phase, n); // a negative or undefined increment: keep the phase readable
        return value;
    }

    // n samples into out, exactly as n calls of NextSample, with the phase, the increment and the
    // table kept in registers for the run.
    void Fill(float* out, uint32_t n)
    {
        const float* data = table->Data();
        const double count = table->Count();
        const double step = increment;
        double p = phase;
        for (uint32_t i = 0; i < n; ++i) {
            out[i] = SGInterpLookup(data, static_cast<float>(p));
            p += step;
            if (count < p)
                p = WrapDown(p, count);
            else if (!(p >= 0.0))
                p = Recover(p, count);
        }
        phase = p;
    }

    // Whole cycles removed (a fraction of exactly 1 stays 1), then phase = fraction x N.
    void SetPhase(double fraction)
    {
        if (fraction > 1.0)
            fraction -= std::ceil(fraction - 1.0);
        else if (fraction < 0.0)
            fraction -= std::floor(fraction);
        if (!(fraction >= 0.0 && fraction <= 1.0))
            fraction = 0.0;
        phase = fraction * table->Count();
    }

protected:
    // phase above n: subtract n until it is at most n (with one division for huge steps).
    static double WrapDown(double phase, double n)
    {
        phase -= n;
        if (n < phase) {
            phase = n > 0.0 ? std::fmod(phase, n) : 0.0;
            if (!(phase >= 0.0 && phase <= n))
                phase = 0.0; // an infinite step
        }
        return phase;
    }
    static double WrapUp(double phase, double n)
    {
        phase += n;
        if (phase < 0.0) {
            phase = n > 0.0 ? std::fmod(phase, n) + n : 0.0;
            if (!(phase >= 0.0 && phase <= n))
                phase = 0.0;
        }
        return phase;
    }
    static double Recover(double phase, double n)
    {
        if (phase < 0.0)
            return WrapUp(phase, n);
        return 0.0; // not a number
    }
};

class SGFMOscillator : public SGOscillator {
public:
    using SGOscillator::SGOscillator;

    // The table value at the phase, then the phase advances (wrapping from above and below).
    float NextSample()
    {
        const float value = SGInterpLookup(table->Data(), static_cast<float>(phase));
        const double n = table->Count();
        phase += increment;
        if (n < phase)
            phase = WrapDown(phase, n);
        else if (phase < 0.0)
            phase = WrapUp(phase, n);
        else if (!(phase >= 0.0))
            phase = 0.0;
        return value;
    }

    // n samples into out, exactly as n calls of NextSample (this class's wrapping).
    void Fill(float* out, uint32_t n)
    {
        const float* data = table->Data();
        const double count = table->Count();
        const double step = increment;
        double p = phase;
        for (uint32_t i = 0; i < n; ++i) {
            out[i] = SGInterpLookup(data, static_cast<float>(p));
            p += step;
            if (count < p)
                p = WrapDown(p, count);
            else if (p < 0.0)
                p = WrapUp(p, count);
            else if (!(p >= 0.0))
                p = 0.0;
        }
        phase = p;
    }
};
