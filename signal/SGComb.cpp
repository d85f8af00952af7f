#include "signal/SGComb.h"

#include <algorithm>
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

} // namespace

// Kept where the ring holds its samples: at least one sample, less than the ring (maximum).
inline RecirculatingDelay::Tap RecirculatingDelay::TapAt(float d, float maximum)
{
    d = !(d >= 1.0f) ? 1.0f : d > maximum ? maximum : d;
    Tap tap;
    tap.c = SGTruncate(d + 1.0f);
    tap.weight = static_cast<float>(tap.c) - d;
    return tap;
}

RecirculatingDelay::RecirculatingDelay(double maximumSeconds)
    : bufferLength_(RingLength(maximumSeconds)), buffer_(std::make_unique<float[]>(bufferLength_ + 1))
{
}

RecirculatingDelay::~RecirculatingDelay() = default;

void RecirculatingDelay::Clear()
{
    std::fill(buffer_.get(), buffer_.get() + bufferLength_ + 1, 0.0f);
    writeIndex_ = 0;
    delay = SGVInterp{};
    gain = SGVInterp{};
}

RecirculatingDelay::Tap RecirculatingDelay::TapOf(double delaySamples) const
{
    return TapAt(static_cast<float>(delaySamples), static_cast<float>(bufferLength_ - 1));
}

// One sample of a run: writes the output sample y and returns the value for the ring (the bodies
// of the kernels' runs, signal/VectorKernels.h). The input sample is read before the output is
// written, so in and out may be one signal.
template <RecirculateKind kind>
inline float Body(float x, float delayed, float g, float& y, float outGain)
{
    if constexpr (kind == RecirculateKind::CombSet) {
        y = delayed;
        return g * delayed + x;
    } else if constexpr (kind == RecirculateKind::CombAdd) {
        y += outGain * delayed;
        return g * delayed + x;
    } else if constexpr (kind == RecirculateKind::AllpassSet) {
        // The input enters the output with weight -1 (not -g).
        y = delayed * (1.0f - g * g) - x;
        return delayed * g + x;
    } else {
        y += delayed * (1.0f - g * g) - x;
        return delayed * g + x;
    }
}

template <bool perSampleDelay, RecirculateKind kind>
void RecirculatingDelay::Run(const SGSignal& in, SGSignal& out, float outGain)
{
    if (perSampleDelay && delay.stepsLeft > 0) {
        RunGliding<kind>(in, out, outGain);
        return;
    }
    // One delay for the whole block (a delay that does not glide reads the same per sample).
    if (perSampleDelay)
        delay.Advance(); // a no-op: no steps are left
    else
        delay.AdvanceBy(static_cast<int>(SGBlockLength));
    RunSteady<kind>(in, out, outGain);
}

// A gliding delay: the read position moves every sample, one sample at a time. The ramps are
// stepped in local copies, so that they stay in registers.
template <RecirculateKind kind>
void RecirculatingDelay::RunGliding(const SGSignal& in, SGSignal& out, float outGain)
{
    const float* x = in.Samples();
    float* y = out.Samples();
    float* buf = buffer_.get();
    const int32_t length = bufferLength_;
    const float maximum = static_cast<float>(length - 1);
    int32_t w = writeIndex_;
    SGVInterp delayRamp = delay;
    SGVInterp gainRamp = gain;
    Tap tap;
    auto step = [&] {
        delayRamp.Advance();
        tap = TapAt(static_cast<float>(delayRamp.value), maximum);
        gainRamp.Advance();
    };
    uint32_t i = 0;
    if (w == 0 || w == length) {
        // The first sample of a pass over the ring: written to sample 0 and to the guard.
        step();
        const int32_t index = length - tap.c;
        const float delayed = buf[index] + (buf[index + 1] - buf[index]) * tap.weight;
        const float v = Body<kind>(x[0], delayed, static_cast<float>(gainRamp.value), y[0], outGain);
        buf[0] = v;
        buf[length] = v;
        w = 1;
        i = 1;
    }
    for (; i < SGBlockLength; ++i) {
        step();
        int32_t index = w - tap.c;
        if (index < 0)
            index += length;
        const float delayed = buf[index] + (buf[index + 1] - buf[index]) * tap.weight;
        buf[w] = Body<kind>(x[i], delayed, static_cast<float>(gainRamp.value), y[i], outGain);
        ++w;
    }
    delay = delayRamp;
    gain = gainRamp;
    writeIndex_ = w;
}

// One delay for the block; the gain steady or gliding.
template <RecirculateKind kind>
void RecirculatingDelay::RunSteady(const SGSignal& in, SGSignal& out, float outGain)
{
    const Tap tap = TapOf(delay.value);
    float gains[SGBlockLength];
    const bool gliding = StepGainRamp(gains);
    const float steadyGain = static_cast<float>(gain.value);

    const float* x = in.Samples();
    float* y = out.Samples();
    float* buf = buffer_.get();
    const int32_t length = bufferLength_;
    const int32_t w = writeIndex_ == length ? 0 : writeIndex_;
    uint32_t i = 0;
    if (w == 0) {
        // The first sample of a pass over the ring: written to sample 0 and to the guard.
        const int32_t index = length - tap.c;
        const float delayed = buf[index] + (buf[index + 1] - buf[index]) * tap.weight;
        const float v = Body<kind>(x[0], delayed, gliding ? gains[0] : steadyGain, y[0], outGain);
        buf[0] = v;
        buf[length] = v;
        i = 1;
    }
    RunStretches(kind, outGain, x, y, w, i, tap, gliding ? gains : nullptr, steadyGain);
    writeIndex_ = w + static_cast<int32_t>(SGBlockLength);
}

// The gain per sample while its ramp glides, the ramp's steps taken in order; false (nothing
// written) while it holds still.
bool RecirculatingDelay::StepGainRamp(float (&gains)[SGBlockLength])
{
    if (gain.stepsLeft <= 0)
        return false;
    SGVInterp gainRamp = gain;
    for (uint32_t i = 0; i < SGBlockLength; ++i) {
        gainRamp.Advance();
        gains[i] = static_cast<float>(gainRamp.value);
    }
    gain = gainRamp;
    return true;
}

// Samples i.. of the block, written from ring position w + i on, in runs that read one stretch of
// the ring and never read what the run itself writes: a sample written at i is first read back at
// i + c - 1, so a run is at most c - 1 samples long, and it ends where its reads reach the ring's
// end. The gain is gains[i] per sample when gliding (gains not null), else steadyGain.
void RecirculatingDelay::RunStretches(RecirculateKind kind, float outGain, const float* x, float* y, int32_t w,
                                      uint32_t i, Tap tap, const float* gains, float steadyGain)
{
    float* buf = buffer_.get();
    const int32_t length = bufferLength_;
    const uint32_t longest = static_cast<uint32_t>(tap.c - 1);
    const VectorKernels& kernels = Kernels();
    RecirculateRun run;
    run.kind = kind;
    run.steadyGain = steadyGain;
    run.weight = tap.weight;
    run.outGain = outGain;
    while (i < SGBlockLength) {
        const int32_t written = w + static_cast<int32_t>(i);
        int32_t index = written - tap.c;
        if (index < 0)
            index += length;
        uint32_t n = SGBlockLength - i;
        if (n > longest)
            n = longest;
        if (n > static_cast<uint32_t>(length - index))
            n = static_cast<uint32_t>(length - index);
        run.read = buf + index;
        run.write = buf + written;
        run.x = x + i;
        run.y = y + i;
        run.gains = gains != nullptr ? gains + i : nullptr;
        run.n = n;
        kernels.recirculate(run);
        i += n;
    }
}

} // namespace pf

// The kernels read the input sample before they write the output sample, so in and out may be one
// signal.

void SGComb::Process(const SGSignal& in, SGSignal& out)
{
    Run<true, pf::RecirculateKind::CombSet>(in, out);
}

void SGComb::ProcessAdd(const SGSignal& in, SGSignal& out, float outGain)
{
    Run<true, pf::RecirculateKind::CombAdd>(in, out, outGain);
}

void SGComb::ProcessBlockDelay(const SGSignal& in, SGSignal& out)
{
    Run<false, pf::RecirculateKind::CombSet>(in, out);
}

void SGAllpass::Process(const SGSignal& in, SGSignal& out)
{
    Run<true, pf::RecirculateKind::AllpassSet>(in, out);
}

void SGAllpass::ProcessAdd(const SGSignal& in, SGSignal& out)
{
    Run<true, pf::RecirculateKind::AllpassAdd>(in, out);
}

void SGAllpass::ProcessBlockDelay(const SGSignal& in, SGSignal& out)
{
    Run<false, pf::RecirculateKind::AllpassSet>(in, out);
}
