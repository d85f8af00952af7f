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

void PFSDelay::Reset()
{
    left_.Clear();
    right_.Clear();
    dither_.Restart();
    wetDry_ = pf::WetDryPair{};
    MarkPropertiesChanged();
}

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

namespace {

// Where a block of a line delaySeconds behind its write index starts: the ring index of sample 0
// and the fraction every sample is interpolated by.
struct ReadPosition {
    int64_t start;
    float fraction;
};

ReadPosition ReadPositionOf(const SGDelayLine& line, double delaySeconds)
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
    return {start, static_cast<float>(p - static_cast<double>(start))};
}

// Where sample i of a block read from `at` lies in the ring: up to the ring's end (the guard
// sample after it mirrors sample 0), then from its beginning.
const float* ReadPointer(const SGDelayLine& line, const ReadPosition& at, uint32_t i)
{
    const int64_t index = at.start + i;
    const int64_t length = line.Length();
    return line.Buffer() + (index < length ? index : index - length);
}

} // namespace

void ReadDelayLine(const SGDelayLine& line, SGSignal& out, double delaySeconds)
{
    const ReadPosition at = ReadPositionOf(line, delaySeconds);
    const int64_t length = line.Length();
    const float* buf = line.Buffer();
    float* y = out.Samples();
    // One run up to the ring's end (the guard sample after it mirrors sample 0), one after it.
    const int64_t first = std::min<int64_t>(SGBlockLength, length - at.start);
    const pf::VectorKernels& kernels = pf::Kernels();
    kernels.interpolate(buf + at.start, at.fraction, y, static_cast<uint32_t>(first));
    if (first < static_cast<int64_t>(SGBlockLength))
        kernels.interpolate(buf, at.fraction, y + first, static_cast<uint32_t>(SGBlockLength - first));
}

void PFSDelay::Process()
{
    // The block both lines take, written at the end of the block's pass.
    pf::PrefetchForWrite(right_.BlockToWrite(), SGBlockLength * sizeof(float));
    pf::PrefetchForWrite(left_.BlockToWrite(), SGBlockLength * sizeof(float));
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
    feedback.TestAndClearChanged();
    const float fb = static_cast<float>(pf::ClampedValue(feedback, 0.0, 1.0));
    if (wetDryMix.TestAndClearChanged())
        wetDry_.Set(pf::ClampedValue(wetDryMix, 0.0, 1.0));

    // 3 to 6 in one pass over the block: both lines read (at least 20 ms behind, so never where
    // this block writes), the right output with dither fed back into both lines where they keep the
    // block, and the wet/dry mix of both outputs, the gains switched at the block edge. The pass is
    // cut where a read reaches its ring's end.
    const ReadPosition left = ReadPositionOf(left_, leftMs * 0.001);
    const ReadPosition right = ReadPositionOf(right_, rightMs * 0.001);
    dither_.Generate(ditherBlock_);
    pf::DelayBlockRun run;
    run.leftFraction = left.fraction;
    run.rightFraction = right.fraction;
    run.feedback = fb;
    run.wetGain = wetDry_.Wet();
    run.dryGain = wetDry_.Dry();
    const float* x0 = in0.Samples();
    const float* x1 = twoInputs ? in1.Samples() : x0;
    float* toRight = right_.BlockToWrite();
    float* toLeft = left_.BlockToWrite();
    const int64_t leftEnd = static_cast<int64_t>(left_.Length()) - left.start;
    const int64_t rightEnd = static_cast<int64_t>(right_.Length()) - right.start;
    const pf::VectorKernels& kernels = pf::Kernels();
    uint32_t i = 0;
    while (i < SGBlockLength) {
        int64_t end = SGBlockLength;
        for (int64_t wrap : {leftEnd, rightEnd}) {
            if (wrap > static_cast<int64_t>(i) && wrap < end)
                end = wrap;
        }
        run.left = ReadPointer(left_, left, i);
        run.right = ReadPointer(right_, right, i);
        run.x0 = x0 + i;
        run.x1 = x1 + i;
        run.dither = ditherBlock_.Samples() + i;
        run.toRight = toRight + i;
        run.toLeft = toLeft + i;
        run.out0 = OutletSignal(0).Samples() + i;
        run.out1 = OutletSignal(1).Samples() + i;
        run.n = static_cast<uint32_t>(end - i);
        kernels.delayBlock(run);
        i = static_cast<uint32_t>(end);
    }
    right_.BlockWritten();
    left_.BlockWritten();
}
