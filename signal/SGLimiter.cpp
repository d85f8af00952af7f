#include "signal/SGLimiter.h"

#include <cmath>

void SGLimiter::Process(const SGSignal& in, SGSignal& out)
{
    const float* x = in.Samples();
    float* y = out.Samples();
    // Work on locals so the loop keeps its state in registers.
    float g = gain;
    float step = gainStep;
    int32_t count = countdown;
    uint8_t phase = state;
    for (uint32_t i = 0; i < SGBlockLength; ++i) {
        const float v = x[i];
        const float a = std::fabs(v);
        count -= 1;
        if (a * (static_cast<float>(count) * step + g) > threshold) {
            // The gain this ramp would end at is not low enough for this sample.
            step = (1.0f / a - g) / static_cast<float>(attackLength);
            count = attackLength;
            phase = Attack;
        } else if (count <= 0) {
            switch (phase) {
            case Attack:
                step = 0.0f;
                count = holdLength;
                phase = Hold;
                break;
            case Hold:
                step = (1.0f - g) / static_cast<float>(releaseLength);
                count = releaseLength;
                phase = Release;
                break;
            case Release:
                step = 0.0f;
                count = releaseLength;
                phase = Idle;
                break;
            default:
                // Idle: the gain step is 0, so the count does not matter until the next attack;
                // keep it from running down for ever.
                count = 0;
                break;
            }
        }
        float o = v * g;
        if (o > clipLevel)
            o = clipLevel;
        else if (o < -clipLevel)
            o = -clipLevel;
        y[i] = o;
        g += step;
    }
    gain = g;
    gainStep = step;
    countdown = count;
    state = phase;
}

void SmallSignalGateProcess(float threshold, SGSignal& signal)
{
    float* x = signal.Samples();
    for (uint32_t i = 0; i < SGBlockLength; ++i) {
        if (x[i] < threshold && x[i] > -threshold)
            x[i] = 0.0f;
    }
}
