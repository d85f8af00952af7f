#include "signal/SGComb.h"

#include <cmath>

#include "platform/SGOpt.h"

namespace pf {

namespace {

int32_t RingLength(double maximumSeconds)
{
    double samples = std::trunc(maximumSeconds * SGSampleRate);
    if (!(samples > 0.0))
        samples = 0.0;
    if (samples > 1.0e9)
        samples = 1.0e9;
    const int32_t whole = static_cast<int32_t>(samples) / static_cast<int32_t>(SGBlockLength) *
                          static_cast<int32_t>(SGBlockLength);
    return whole + static_cast<int32_t>(SGBlockLength);
}

// Keeps a delay where the ring holds its samples: at least one sample, less than the ring.
inline float ClampDelay(float d, float maximum)
{
    if (!(d >= 1.0f))
        return 1.0f;
    return d > maximum ? maximum : d;
}

} // namespace

RecirculatingDelay::RecirculatingDelay(double maximumSeconds)
    : bufferLength_(RingLength(maximumSeconds)), buffer_(new float[bufferLength_ + 1]())
{
}

RecirculatingDelay::~RecirculatingDelay()
{
    delete[] buffer_;
}

template <bool perSampleDelay, typename Body>
void RecirculatingDelay::Run(const SGSignal& in, SGSignal& out, Body body)
{
    const float* x = in.Samples();
    float* y = out.Samples();
    float* buf = buffer_;
    const int32_t length = bufferLength_;
    const float maximum = static_cast<float>(length - 1);
    int32_t w = writeIndex_;

    float d = 0.0f;
    int32_t c = 0;
    float weight = 0.0f;
    auto setDelay = [&] {
        d = ClampDelay(static_cast<float>(delay.value), maximum);
        c = SGTruncate(d + 1.0f);
        weight = static_cast<float>(c) - d;
    };
    if (!perSampleDelay) {
        delay.AdvanceBy(static_cast<int>(SGBlockLength));
        setDelay();
    }

    uint32_t i = 0;
    if (w == 0 || w == length) {
        // The first sample of a pass over the ring: written to sample 0 and to the guard.
        if (perSampleDelay) {
            delay.Advance();
            setDelay();
        }
        const int32_t index = length - c;
        const float delayed = buf[index] + (buf[index + 1] - buf[index]) * weight;
        gain.Advance();
        const float v = body(x[0], delayed, static_cast<float>(gain.value), y[0]);
        buf[0] = v;
        buf[length] = v;
        w = 1;
        i = 1;
    }
    for (; i < SGBlockLength; ++i) {
        if (perSampleDelay) {
            delay.Advance();
            setDelay();
        }
        int32_t index = w - c;
        if (index < 0)
            index += length;
        const float delayed = buf[index] + (buf[index + 1] - buf[index]) * weight;
        gain.Advance();
        buf[w] = body(x[i], delayed, static_cast<float>(gain.value), y[i]);
        ++w;
    }
    writeIndex_ = w;
}

} // namespace pf

// The bodies read the input sample before they write the output sample, so in and out may be one
// signal.

void SGComb::Process(const SGSignal& in, SGSignal& out)
{
    Run<true>(in, out, [](float x, float delayed, float g, float& y) {
        y = delayed;
        return g * delayed + x;
    });
}

void SGComb::ProcessAdd(const SGSignal& in, SGSignal& out, float outGain)
{
    Run<true>(in, out, [outGain](float x, float delayed, float g, float& y) {
        y += outGain * delayed;
        return g * delayed + x;
    });
}

void SGComb::ProcessBlockDelay(const SGSignal& in, SGSignal& out)
{
    Run<false>(in, out, [](float x, float delayed, float g, float& y) {
        y = delayed;
        return g * delayed + x;
    });
}

// The input enters the output with weight -1 (not -g).

void SGAllpass::Process(const SGSignal& in, SGSignal& out)
{
    Run<true>(in, out, [](float x, float delayed, float g, float& y) {
        y = delayed * (1.0f - g * g) - x;
        return delayed * g + x;
    });
}

void SGAllpass::ProcessAdd(const SGSignal& in, SGSignal& out)
{
    Run<true>(in, out, [](float x, float delayed, float g, float& y) {
        y += delayed * (1.0f - g * g) - x;
        return delayed * g + x;
    });
}

void SGAllpass::ProcessBlockDelay(const SGSignal& in, SGSignal& out)
{
    Run<false>(in, out, [](float x, float delayed, float g, float& y) {
        y = delayed * (1.0f - g * g) - x;
        return delayed * g + x;
    });
}
