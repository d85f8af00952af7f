/*
 * Renders one block of grains from the delay line and then feeds the line. Process adds the grains
 * already sounding, starts the new ones that fall in the block, and only afterwards writes the
 * input and the fed-back grain sum into the line, so grains read what earlier blocks wrote. The
 * range generators link the steps: TakeRanges sets them from changed properties, StartGrain draws
 * from them, and Process uses their means for grain level and feedback. The dry signal is mixed in
 * last, which keeps it out of the feedback sum.
 */
#pragma once
// The block step of the delay-line granulators (PFGrainDelay.h), included by the unit of each
// grain type, which instantiates it once.

#include <algorithm>
#include <cmath>

#include "modules/sources/PFGrainDelay.h"

namespace pf {

template <class Grain>
GrainDelay<Grain>::GrainDelay() : SGSignalProcessor(nullptr, 1, 2), dither_(MakeDitherSource())
{
    // Each generator from a seed of its own, so that a grain's draws are independent.
    const int32_t seed = SGNoiseSeedFromClock();
    for (int r = 0; r < kGrainRanges; ++r)
        generators_[static_cast<std::size_t>(r)].Seed(RangeGeneratorSeed(seed, r));
    own_.Seed(seed, kGrainRanges);
    GrainPanTable(); // built here, never on the audio thread
}

template <class Grain>
SGPropertyTable& GrainDelay<Grain>::BindTable(SGStaticPropertyTable::ClassInfo& info, std::initializer_list<Entry> own)
{
    const SGPropertyUnits& ms = SGTimeMillisecondsUnits::Instance();
    const SGPropertyUnits& fraction = SGFractionUnits::Instance();
    const SGPropertyUnits& abstract = SGAbstractUnits::Instance();
    // The limits given here are repeated as clamps in TakeRanges and Process, because the block
    // step does not rely on a property staying inside them. Change both places together.
    // "QuantizeClocks" has no limits, and QuantizeGrid::At handles its zero and negative values.
    return table_.Bind(info,
                       {
                           {inputGain, "InputGain", SGGainUnits::Instance(), 0.0, 1.5, true},
                           {amplitude, "Amplitude", SGVolumeUnits::Instance(), 0.0, 1.0, true},
                           {panning, "Panning", SGPanningUnits::Instance(), 0.0, 1.0, true},
                           {delayTime, "DelayTime", ms, 0.0, 9500.0, true},
                           {freeze, "Freeze", abstract, 0.0, 1.0, false},
                           {feedback, "Feedback", fraction, 0.0, 0.9, true},
                           {wetDryMix, "WetDryMix", fraction, 0.0, 1.0, true},
                           {pitchScaler, "PitchScaler", SGTranspositionUnits::Instance(), 0.25, 4.0, true},
                           {interonsetTime, "InteronsetTime", ms, 0.5, 2000.0, true},
                           {quantizeAmount, "QuantizeAmount", fraction, 0.0, 1.0, true},
                           {quantizeClocks, "QuantizeClocks", abstract, 0.0, 0.0, true},
                           {grainDuration, "GrainDuration", ms, 5.0, 500.0, true},
                           {attDecRatio, "AttDecRatio", abstract, 0.0, 0.9, true},
                           {grainSkew, "GrainSkew", abstract, 0.05, 0.95, true},
                           {maxGrains, "MaxGrains", abstract, 1.0, 20.0, true},
                       },
                       own);
}

template <class Grain>
void GrainDelay<Grain>::Reset()
{
    allocator_.Reset();
    nextOnset_ = 0;
    line_.Clear();
    for (SGNoise& generator : generators_)
        generator.Restart();
    own_.Restart();
    chain_.Reset();
    dither_.Restart();
    wetDry_ = WetDryPair{};
    // The wet/dry pair has just gone back to its default and the generators have restarted, so the
    // flags make the next block take the current values again. The Freeze flag also makes that
    // block's write a faded one.
    MarkPropertiesChanged();
}

namespace {
// A range property's ends, each held inside low .. high.
inline SGRange ClampedRange(const SGRangeProperty& property, double low, double high)
{
    const SGRange r = property.Get();
    return {static_cast<float>(Clamped(r.low, low, high)), static_cast<float>(Clamped(r.high, low, high))};
}
// Sets the generator only when the property has changed. The unit scales both ends: an inter-onset
// range of 20 to 25 ms, at 44100 Hz and a unit of 44.1, becomes 882 to 1102.5 samples. Each end is
// clamped by itself, and the two are not put in order.
inline void TakeRange(SGRangeProperty& property, SGNoise& generator, double low, double high, double unit = 1.0)
{
    if (!property.TestAndClearChanged())
        return;
    const SGRange r = ClampedRange(property, low, high);
    SetGeneratorRange(generator, r.low, r.high, unit);
}
} // namespace

template <class Grain>
void GrainDelay<Grain>::TakeRanges()
{
    TakeRange(amplitude, generators_[kAmplitude], 0.0, 1.0);
    TakeRange(panning, generators_[kPanning], 0.0, 1.0);
    TakeRange(pitchScaler, generators_[kPitch], 0.25, 4.0);
    TakeRange(delayTime, generators_[kDelay], 0.0, 9500.0);
    TakeRange(attDecRatio, generators_[kShape], 0.0, 0.9);
    TakeRange(grainSkew, generators_[kSkew], 0.05, 0.95);
    TakeRange(interonsetTime, generators_[kOnset], 0.5, 2000.0, 0.001 * SGSampleRate);
    // The duration is handled here rather than through TakeRange because its clamped low end also
    // sets the highpass corner of the feedback chain. It stays in milliseconds, while the
    // inter-onset time is held in samples.
    if (grainDuration.TestAndClearChanged()) {
        const SGRange r = ClampedRange(grainDuration, 5.0, 500.0);
        SetGeneratorRange(generators_[kDuration], r.low, r.high);
        chain_.SetShortestGrain(r.low);
    }
    own_.TakeRanges();
}

template <class Grain>
void GrainDelay<Grain>::StartGrain(Grain& grain, uint32_t onset, double levelFactor)
{
    grain.DrawOwn(own_);
    const float pan = generators_[kPanning].Next();
    const float skew = generators_[kSkew].Next();
    const float shape = generators_[kShape].Next();
    const float level = static_cast<float>(generators_[kAmplitude].Next() * levelFactor);
    const double seconds = 0.001 * generators_[kDuration].Next();
    const float pitch = generators_[kPitch].Next();
    // The line is written after the grains have read it, so its newest sample is already a block
    // old; hence the added block. A draw of 100 ms with an onset of 441 samples at 44100 Hz gives
    // 110 ms plus one block.
    double delay = 0.001 * generators_[kDelay].Next() + onset / SGSampleRate + SGBlockLength / SGSampleRate;
    // A grain read faster than the writer starts far enough back not to catch up with it.
    if (pitch > 1.0f) {
        // While the line is being written, a grain gains pitch - 1 seconds on the write head for
        // every second it plays; on a frozen line it gains the full pitch. A 100 ms grain at pitch
        // 2 therefore needs 100 ms of room, or 200 ms when frozen, plus two blocks in either case.
        const double least = freeze.Get() ? (SGBlockLength / SGSampleRate) * pitch + seconds * pitch
                                           : (pitch - 1.0) * seconds + (SGBlockLength / SGSampleRate) * pitch;
        delay = std::max(delay, least);
    }
    grain.delay = delay;
    grain.ratio = pitch;
    grain.StartEnvelope(onset, seconds, shape, skew, level, pan);
    if (startObserver_)
        startObserver_(observerContext_, onset);
}

template <class Grain>
bool GrainDelay<Grain>::RenderGrain(Grain& grain)
{
    // An onset pulled to the grid can lie several blocks ahead. The grain keeps its place and
    // counts down: an onset of two and a half blocks waits for two, then enters halfway through
    // the third.
    if (grain.onsetWait >= SGBlockLength) {
        grain.onsetWait -= SGBlockLength;
        return true;
    }
    // Checked at every read and not just at the start, since Freeze can be switched while the
    // grain sounds.
    grain.delay = std::max(grain.delay, grain.SafeDelay());
    if (readObserver_)
        readObserver_(observerContext_, grain.delay, grain.ratio);
    line_.ReadShifted(scratch_, grain.delay, grain.ratio);
    grain.Treat(scratch_);
    if (!grain.AddEnvelope(scratch_, left_, right_))
        return false;
    // The write head stands still when frozen, so the grain comes nearer to it by one more block
    // length with each block read.
    if (freeze.Get())
        grain.delay -= SGBlockLength / SGSampleRate;
    return true;
}

template <class Grain>
void GrainDelay<Grain>::Process()
{
    // The input as it stands at the block's start (a line from an outlet of this processor back
    // into its inlet hears the previous block, though the outlets are written below).
    input_ = InletSignal(0);
    const SGSignal& in = input_;
    SGSignal& outLeft = OutletSignal(0);
    SGSignal& outRight = OutletSignal(1);
    left_ = outLeft.Samples();
    right_ = outRight.Samples();

    // 1. Ranges.
    TakeRanges();
    // 2, 3. The grains already sounding.
    outLeft = 0.0f;
    outRight = 0.0f;
    for (Grain* g = allocator_.First(); g; g = allocator_.Next()) {
        if (!RenderGrain(*g))
            allocator_.ReleaseCurrent();
    }

    // 4. Density compensation.
    const double levelFactor = GrainLevelFactor(GeneratorMean(generators_[kOnset]),
                                                GeneratorMean(generators_[kDuration]) * 0.001 * SGSampleRate,
                                                GeneratorMean(generators_[kShape]));
    // 5. The grid.
    const SGDynSigContext* clock = Context();
    const double amount = ClampedValue(quantizeAmount, 0.0, 1.0);
    // Without a clock the default grid is used, and Pull then returns onsets unchanged.
    const QuantizeGrid grid = clock ? QuantizeGrid::At(clock->IsRunning(), clock->SongPosition(),
                                                       clock->SamplesPerTick(), amount, quantizeClocks.Get())
                                    : QuantizeGrid{};
    // 6, 7, 8. New grains. Each draw is at least 22 samples (0.5 ms), so the loop ends.
    SGNoise& onsets = generators_[kOnset];
    // When the range has been shortened, a long wait drawn from the old one is drawn again. After
    // a change from 2000 ms to 20 to 25 ms, the next grain comes within about 25 ms instead of up
    // to two seconds later.
    if (onsets.offset + onsets.scale < nextOnset_)
        nextOnset_ = static_cast<uint32_t>(onsets.Next());
    const int most = ClampedValue(maxGrains, 1, kGrainCount);
    while (nextOnset_ < SGBlockLength) {
        // An onset that finds no free place is dropped, not postponed, and the time to the next
        // one is still drawn. Lowering "MaxGrains" lets the sounding grains finish.
        if (allocator_.ActiveCount() < most) {
            // Only the grain takes the pulled onset. The next onset counts from the unpulled one,
            // so the grid does not shift the underlying rhythm.
            const uint32_t w = grid.Pull(nextOnset_, amount);
            if (Grain* g = allocator_.Allocate()) {
                StartGrain(*g, w, levelFactor);
                if (!RenderGrain(*g))
                    allocator_.ReleaseCurrent();
            }
        }
        nextOnset_ = static_cast<uint32_t>(nextOnset_ + onsets.Next());
    }
    // The loop ended with the onset at or past the block's end, so this cannot wrap below zero;
    // what is left counts from the next block's start.
    nextOnset_ -= SGBlockLength;

    // 9. What goes back into the line.
    dither_.Generate(work_);
    const float gain = static_cast<float>(ClampedValue(inputGain, 0.0, 1.5));
    feedbackGain_ = FeedbackGain(ClampedValue(feedback, 0.0, 0.9), GeneratorMean(generators_[kAmplitude]),
                                 FeedbackTaming(generators_[kPitch].offset,
                                                generators_[kPitch].offset + generators_[kPitch].scale));
    const float g = static_cast<float>(feedbackGain_);
    float* w = work_.Samples();
    const float* x = in.Samples();
    // At this point the outlets hold the grains' sum alone, and work_ holds the dither that input
    // and feedback are added to.
    for (uint32_t i = 0; i < SGBlockLength; ++i) {
        float v = w[i] + x[i] * gain;
        v += left_[i] * g;
        w[i] = v + right_[i] * g;
    }
    chain_.Process(work_);

    // 10. Into the line, faded at a Freeze edge; a frozen line keeps its contents.
    if (freeze.TestAndClearChanged()) {
        // The block in which Freeze goes on is still written, fading to silence, and the block in
        // which it goes off fades in, so the held contents join the new input without a step.
        FadeBlock(work_, freeze.Get());
        line_.Write(work_);
    } else if (!freeze.Get()) {
        line_.Write(work_);
    }

    // 11. Wet/dry against the input as it came.
    if (wetDryMix.TestAndClearChanged())
        wetDry_.Set(static_cast<float>(ClampedValue(wetDryMix, 0.0, 1.0)));
    wetDry_.Apply(in, outLeft);
    wetDry_.Apply(in, outRight);
}

} // namespace pf
