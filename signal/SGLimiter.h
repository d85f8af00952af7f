#pragma once
// A peak limiter with an attack, hold and release gain envelope, and the small-signal gate.

#include <cmath>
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
    // gain of 1 / peak (at most 1 below a threshold of 1) from the current gain; the output is
    // clipped to +-clipLevel.
    void Process(const SGSignal& in, SGSignal& out);

    // The envelope state, kept in locals by block loops.
    struct Envelope {
        float gain;
        float gainStep;
        int32_t countdown;
        uint8_t state;
    };
    Envelope Load() const { return {gain, gainStep, countdown, state}; }
    void Store(const Envelope& e)
    {
        gain = e.gain;
        gainStep = e.gainStep;
        countdown = e.countdown;
        state = e.state;
    }

    // One sample through the limiter. A NaN sample (which passes no comparison) comes out as 0.
    float Step(Envelope& e, float x) const
    {
        const float a = std::fabs(x);
        e.countdown -= 1;
        if (a * (static_cast<float>(e.countdown) * e.gainStep + e.gain) > threshold) {
            // The gain this ramp would end at is not low enough for this sample. The new aim is
            // 1 / peak. Below a threshold of 1 a peak under full scale would aim above 1, and the
            // limiter would amplify what it should tame: there the aim is at most 1. At a threshold
            // of 1 or more only the rounding of a release (which can leave the gain a hair above 1)
            // can make it so, and those limiters keep their samples as they were.
            float aim = 1.0f / a;
            if (threshold < 1.0f && aim > 1.0f)
                aim = 1.0f;
            e.gainStep = (aim - e.gain) / static_cast<float>(attackLength);
            e.countdown = attackLength;
            e.state = Attack;
        } else if (e.countdown <= 0) {
            switch (e.state) {
            case Attack:
                e.gainStep = 0.0f;
                e.countdown = holdLength;
                e.state = Hold;
                break;
            case Hold:
                e.gainStep = (1.0f - e.gain) / static_cast<float>(releaseLength);
                e.countdown = releaseLength;
                e.state = Release;
                break;
            case Release:
                // The ramp's steps round, so it ends a hair off 1. Below a threshold of 1 the gain
                // rests at exactly 1, so that an idle limiter passes its samples as they are; the
                // outlet limiters (at a threshold of 1) keep their samples as they were.
                if (threshold < 1.0f)
                    e.gain = 1.0f;
                e.gainStep = 0.0f;
                e.countdown = releaseLength;
                e.state = Idle;
                break;
            default:
                // Idle: the gain step is 0, so the count does not matter until the next attack;
                // keep it from running down for ever.
                e.countdown = 0;
                break;
            }
        }
        float o = x * e.gain;
        if (o > clipLevel)
            o = clipLevel;
        else if (o < -clipLevel)
            o = -clipLevel;
        else if (std::isnan(o))
            o = 0.0f;
        e.gain += e.gainStep;
        return o;
    }
};

// Zeroes every sample strictly between -threshold and +threshold.
void SmallSignalGateProcess(float threshold, SGSignal& signal);
