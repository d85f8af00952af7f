#pragma once
// The delay-line granulators: the mono input runs into an 11-second delay line, and up to 20
// grains read that line at once, each at its own delay, transposition, length, envelope shape,
// amplitude and stereo place, each drawn inside a range property when the grain starts. Onsets
// follow a random inter-onset time and can be pulled toward a grid of song-clock ticks. The
// grains' stereo sum can be fed back into the line (its gain tamed by the grain density and the
// pitch range, through a limiter and filters), the line can be frozen so the grains go on
// scattering over the last 11 seconds, and the result is mixed with the dry input by the
// equal-power wet/dry law.
//
// The block step is one for the whole family; the grain type adds what differs: a grain may draw
// values of its own first (DrawOwn) and treat its block after reading it (Treat), through the
// processor's own ranges (Own, with its generators).
//
// A grain never reads past the write head: before each read its delay is held at or above one
// block at its read speed, also when Freeze has stopped the writer under it. "MaxGrains" is taken
// within 1 .. 20 and a grid of no or negative ticks is no grid.
//
// Threads: Process runs on the audio thread under the graph lock and reads the song clock once per
// block; the window, presets, MIDI and automation write the properties without a lock, and the
// block step takes them at its start ("InputGain", "Feedback", "QuantizeAmount", "QuantizeClocks"
// and "MaxGrains" every block, the others when flagged).

#include <array>
#include <cstdint>

#include "modules/sources/PFGranularCore.h"
#include "signal/Recipes.h"
#include "signal/SGDelayLine.h"
#include "signal/SGNoise.h"
#include "signal/SGSignalProcessor.h"
#include "signal/SGVoiceAllocator.h"

namespace pf {

// The generators of the shared ranges, in the order of their members.
enum GrainRange : int { kAmplitude, kPanning, kPitch, kDelay, kOnset, kDuration, kShape, kSkew, kGrainRanges };

template <class Grain>
class GrainDelay : public SGSignalProcessor {
public:
    static constexpr int kGrainCount = 20;
    static constexpr double kLineSeconds = 11.0;

    // Heard once per grain start, with the grain's onset in samples from the block's start (tests).
    using StartObserver = void (*)(void* context, uint32_t onset);

    GrainDelay();

    void Process() override;
    // Back to a new processor's state with the current properties: no grains and an onset at
    // once, an empty line, the generators, dither and feedback chain from their start.
    void Reset() override;

    SGDoubleProperty inputGain{1.0};
    SGRangeProperty amplitude{1.0f, 1.0f};
    SGRangeProperty panning{0.0f, 1.0f};
    SGRangeProperty delayTime{0.0f, 0.0f};
    SGBoolProperty freeze{false};
    SGDoubleProperty feedback{0.0};
    SGDoubleProperty wetDryMix{1.0};
    SGRangeProperty pitchScaler{1.0f, 1.0f};
    SGRangeProperty interonsetTime{20.0f, 25.0f};
    SGDoubleProperty quantizeAmount{0.0};
    SGIntProperty quantizeClocks{24};
    SGRangeProperty grainDuration{30.0f, 40.0f};
    SGRangeProperty attDecRatio{0.5f, 0.5f};
    SGRangeProperty grainSkew{0.5f, 0.5f};
    SGIntProperty maxGrains{kGrainCount};

    int ActiveGrains() const { return allocator_.ActiveCount(); }
    uint32_t NextOnset() const { return nextOnset_; }
    const SGNoise& Generator(int range) const { return generators_[static_cast<std::size_t>(range)]; }
    const SGDelayLine& Line() const { return line_; }
    const GrainFeedbackChain& FeedbackChain() const { return chain_; }
    double LastFeedbackGain() const { return feedbackGain_; }
    // Each grain's read, before it happens: its delay and read speed (tests).
    using ReadObserver = void (*)(void* context, double delaySeconds, float ratio);
    void ObserveGrains(StartObserver started, ReadObserver read, void* context)
    {
        startObserver_ = started;
        readObserver_ = read;
        observerContext_ = context;
    }

protected:
    using Entry = SGStaticPropertyTable::Entry;
    // Binds the family's properties, then the member's own.
    SGPropertyTable& BindTable(SGStaticPropertyTable::ClassInfo& info, std::initializer_list<Entry> own);

    typename Grain::Own own_;

private:
    void TakeRanges();
    void StartGrain(Grain& grain, uint32_t onset, double levelFactor);
    // False when the grain has ended.
    bool RenderGrain(Grain& grain);

    SGStaticPropertyTable table_;
    std::array<SGNoise, kGrainRanges> generators_;
    SGSignal input_;
    SGSignal work_;
    SGSignal scratch_;
    SGDelayLine line_{kLineSeconds};
    uint32_t nextOnset_ = 0;
    std::array<Grain, kGrainCount> grains_{};
    SGVoiceAllocator<Grain> allocator_{grains_.data(), kGrainCount};
    WetDryPair wetDry_;
    GrainFeedbackChain chain_;
    SGNoise dither_;
    double feedbackGain_ = 0.0;
    float* left_ = nullptr;
    float* right_ = nullptr;
    StartObserver startObserver_ = nullptr;
    ReadObserver readObserver_ = nullptr;
    void* observerContext_ = nullptr;
};

} // namespace pf
