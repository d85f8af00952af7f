#pragma once
// A gain that follows a new value through a one-pole glide, and the equal-power wet/dry mix.

#include "signal/SGSignal.h"

// A gain gliding toward its target through a one-pole lag (20 Hz unless a user fills its own
// weights). After every block a gain within (-1e-8, 1e-7) becomes exactly 0, so a fade to silence
// ends at silence.
struct SGSmoothedGain {
    float sampleRate = static_cast<float>(SGSampleRate);
    float gain = 0.0f;
    float targetWeight = 0.0f; // 1 - c
    float stateWeight = 0.0f;  // c
    float target = 0.0f;

    SGSmoothedGain() : SGSmoothedGain(static_cast<float>(SGSampleRate)) {}
    explicit SGSmoothedGain(float rate); // a 20 Hz lag at this rate

    void SetTarget(double value) { target = static_cast<float>(value); }

    // Whether the glide holds still: every sample of a block would take the gain as it is. Then
    // gives that gain in blockGain and ends the block as Process would (a small gain flushed to
    // 0), for a user that applies the gain itself.
    bool TakeSteadyBlock(float& blockGain);

    void Process(SGSignal& signal);                    // in place
    void Multiply(const SGSignal& in, SGSignal& out);    // out = gain x in
    void MultiplyAdd(const SGSignal& in, SGSignal& out); // out += gain x in

private:
    void Flush()
    {
        if (gain > -1e-8f && gain < 1e-7f)
            gain = 0.0f;
    }
};

// The gain pair of an equal-power wet/dry mix, for mix 0 (all dry) .. 1 (all wet):
// gains[0] applies to the wet signal, gains[1] to the dry one.
void ComputeWetDryGains(double mix, float gains[2]);

// wet[i] = wet[i] x gains[0] + dry[i] x gains[1], in place in the wet signal.
void ApplyWetDryMix(const float gains[2], const SGSignal& dry, SGSignal& wet);
