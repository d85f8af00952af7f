#include "modules/effects/PFSDelay.h"

#include <algorithm>
#include <cmath>

#include "signal/VectorKernels.h"

namespace {

// The whole milliseconds of a semiquaver count. A product meant to be whole (3 semiquavers of
// 166.67 ms) is not cut a millisecond short by rounding; counts far outside the range give the
// longest read without overflowing.
double WholeMilliseconds(double ms)
{
    if (!(ms < PFSDelay::kLongestRead))
        return PFSDelay::kLongestRead;
    return std::trunc(ms + 1e-9);
}

} // namespace

PFSDelay::PFSDelay() : SGSignalProcessor(nullptr, 2, 2), dither_(pf::MakeDitherSource()) {}

SGPropertyTable& PFSDelay::GetPropertyTable()
{
    static SGStaticPropertyTable::ClassInfo classInfo;
    const SGPropertyUnits& ms = SGTimeMillisecondsUnits::Instance();
    const SGPropertyUnits& fraction = SGFractionUnits::Instance();
    // The order is the document's: DelayUnits first.
    return table_.Bind(classInfo, {
        {delayUnits, "DelayUnits", SGAbstractUnits::Instance(), 0.0, 0.0, true},
        {leftDelay, "LeftDelay", ms, kMinDelay, kMaxDelay, true},
        {rightDelay, "RightDelay", ms, kMinDelay, kMaxDelay, true},
        {feedback, "Feedback", fraction, 0.0, 1.0, true},
        {wetDryMix, "WetDryMix", fraction, 0.0, 1.0, true},
    });
}

double PFSDelay::MillisecondsPerSemiquaver(double samplesPerTick) { return samplesPerTick * 6.0 / SGSampleRate * 1000.0; }

double PFSDelay::ReadMilliseconds(int32_t value, int32_t units, double samplesPerTick)
{
    double ms = value;
    if (units == kSemiquavers)
        ms = WholeMilliseconds(value * MillisecondsPerSemiquaver(samplesPerTick));
    // At most 2000 (a clock that is not a number gives the longest), then at least 20.
    if (!(ms <= kLongestRead))
        ms = kLongestRead;
    return ms < kShortestRead ? kShortestRead : ms;
}

void ReadDelayLine(const SGDelayLine& line, SGSignal& out, double delaySeconds)
{
    const int64_t length = line.Length();
    double samples = delaySeconds * SGSampleRate;
    // A delay meant to be whole samples (most millisecond values) stays whole.
    const double whole = std::round(samples);
    if (std::fabs(samples - whole) < 1e-6)
        samples = whole;
    double p = line.WriteIndex() - samples;
    if (!(p >= 0.0 && p < static_cast<double>(length))) {
        p = std::fmod(p, static_cast<double>(length));
        if (p < 0.0)
            p += static_cast<double>(length);
        if (!(p >= 0.0 && p < static_cast<double>(length)))
            p = 0.0;
    }
    const int64_t start = static_cast<int64_t>(p);
    const float f = static_cast<float>(p - static_cast<double>(start));
    const float* buf = line.Buffer();
    float* y = out.Samples();
    // One run up to the ring's end (the guard sample after it mirrors sample 0), one after it.
    const int64_t first = std::min<int64_t>(SGBlockLength, length - start);
    const pf::VectorKernels& kernels = pf::Kernels();
    kernels.interpolate(buf + start, f, y, static_cast<uint32_t>(first));
    if (first < static_cast<int64_t>(SGBlockLength))
        kernels.interpolate(buf, f, y + first, static_cast<uint32_t>(SGBlockLength - first));
}

void PFSDelay::Process()
{
    inlets_.Take(*this);
    const SGSignal& in0 = inlets_.Inlet(0);
    const SGSignal& in1 = inlets_.Inlet(1);
    const bool twoInputs = InletConnected(1);

    // 1, 2: the read times.
    delayUnits.TestAndClearChanged();
    leftDelay.TestAndClearChanged();
    rightDelay.TestAndClearChanged();
    const int32_t units = delayUnits.Get();
    const double samplesPerTick = Context() ? Context()->SamplesPerTick() : pf::SamplesPerTick(120.0);
    const double leftMs = ReadMilliseconds(leftDelay.Get(), units, samplesPerTick);
    const double rightMs = ReadMilliseconds(rightDelay.Get(), units, samplesPerTick);

    // 3: read both lines before this block is written.
    SGSignal& out0 = OutletSignal(0);
    SGSignal& out1 = OutletSignal(1);
    ReadDelayLine(left_, out0, leftMs * 0.001);
    ReadDelayLine(right_, out1, rightMs * 0.001);

    // 4: feedback from the right output, with dither, into both lines, computed where the lines
    // keep the block.
    feedback.TestAndClearChanged();
    const float fb = static_cast<float>(pf::ClampedValue(feedback, 0.0, 1.0));
    dither_.Generate(ditherBlock_);
    pf::Kernels().delayFeedback(in0.Samples(), twoInputs ? in1.Samples() : in0.Samples(), ditherBlock_.Samples(),
                                out1.Samples(), fb, right_.BlockToWrite(), left_.BlockToWrite());
    right_.BlockWritten();
    left_.BlockWritten();

    // 5, 6: the wet/dry mix, the gains switched at the block edge.
    if (wetDryMix.TestAndClearChanged())
        wetDry_.Set(pf::ClampedValue(wetDryMix, 0.0, 1.0));
    wetDry_.Apply(in0, out0);
    wetDry_.Apply(twoInputs ? in1 : in0, out1);
}
