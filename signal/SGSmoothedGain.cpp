/*
 * Applies a gliding gain to blocks and computes and applies the wet/dry gain pair. Each block call
 * works on a local copy of the gain, stores it back after a glide and then flushes it, so the next
 * block continues from there.
 */
#include "signal/SGSmoothedGain.h"

#include <cmath>

#include "signal/VectorKernels.h"

SGSmoothedGain::SGSmoothedGain(float rate) : sampleRate(rate)
{
    const double b = 2.0 - std::cos(125.663704 / sampleRate); // 2 pi x 20 Hz
    // The smaller root of c * c - 2bc + 1 = 0, which stays below 1; at 44100 it is about 0.99715,
    // leaving targetWeight about 0.00285.
    const double c = b - std::sqrt(b * b - 1.0);
    stateWeight = static_cast<float>(c);
    targetWeight = static_cast<float>(1.0 - c);
}

bool SGSmoothedGain::TakeSteadyBlock(float& blockGain)
{
    // The test of Multiply, which takes the gain as it is for the whole block.
    const float t = targetWeight * target;
    // Negated equality, so a gain that is not a number counts as moving.
    if (!(t + stateWeight * gain == gain))
        return false;
    // Taken before the flush, so this block still gets the small gain and the next one 0.
    blockGain = gain;
    Flush();
    return true;
}

void SGSmoothedGain::Process(SGSignal& signal)
{
    Multiply(signal, signal); // each sample is read before it is written
}

void SGSmoothedGain::Multiply(const SGSignal& in, SGSignal& out)
{
    const float* x = in.Samples();
    float* y = out.Samples();
    const float t = targetWeight * target;
    const float c = stateWeight;
    float g = gain;
    // Exact equality holds once a step rounds away, which can be slightly short of the target.
    if (t + c * g == g) {
        // Settled: the glide gives this very gain at every sample, so the block is one product.
        _Pragma("GCC ivdep")
        for (uint32_t i = 0; i < SGBlockLength; ++i)
            y[i] = g * x[i];
        Flush();
        return;
    }
    for (uint32_t i = 0; i < SGBlockLength; ++i) {
        g = t + c * g;
        y[i] = g * x[i];
    }
    gain = g;
    Flush();
}

void SGSmoothedGain::MultiplyAdd(const SGSignal& in, SGSignal& out)
{
    const float* x = in.Samples();
    float* y = out.Samples();
    const float t = targetWeight * target;
    const float c = stateWeight;
    float g = gain;
    if (t + c * g == g) {
        _Pragma("GCC ivdep")
        for (uint32_t i = 0; i < SGBlockLength; ++i)
            y[i] += g * x[i];
        Flush();
        return;
    }
    for (uint32_t i = 0; i < SGBlockLength; ++i) {
        g = t + c * g;
        y[i] += g * x[i];
    }
    gain = g;
    Flush();
}

void ComputeWetDryGains(double mix, float gains[2])
{
    // Mix 0.5 gives w near 0 and both gains 0.707; mix 0 gives wet about 0 and dry about 0.99985.
    const float w = static_cast<float>(static_cast<float>(mix) * 1.5708 - 0.785398);
    gains[0] = static_cast<float>((std::cos(w) + std::sin(w)) * 0.707);
    gains[1] = static_cast<float>((std::cos(w) - std::sin(w)) * 0.707);
}

void ApplyWetDryMix(const float gains[2], const SGSignal& dry, SGSignal& wet)
{
    pf::Kernels().wetDry(gains[0], gains[1], dry.Samples(), wet.Samples());
}
