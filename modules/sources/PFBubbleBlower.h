#pragma once
// "BubbleBlower": a granular generator over one soundfile held in memory (its first 15.5 seconds
// at most). Grains start at random times whose mean rate is "Density" grains a second (gaps drawn
// from an exponential distribution; when the density changes, a pending onset is brought to at
// most two of the new mean gaps away), and
// can be pulled toward a grid of song-clock ticks. Each grain reads the sample from a random start
// ("Inskip") at a random transposition, under a raised-cosine attack and decay around a flat
// middle whose lengths are drawn from ranges, at a random level and stereo place. No inlet; two
// outlets (left, right). The denser the grains overlap, the softer each plays.
//
// The file is read by the program's loader thread (engine/SoundfileLoader.h) when "File" changes
// and taken over at the start of a later block, which releases every grain; until then, and when
// the file is missing or unusable, the generator is silent. "Density" is taken within 0.1 .. 2000
// and "MaxGrains" within 1 .. 20; a grid of no or negative ticks is no grid.
//
// Threads: Process runs on the audio thread under the graph lock (it never reads the file); the
// window, presets, MIDI and automation write the properties without a lock.

#include <array>
#include <cstdint>

#include "engine/SoundfileLoader.h"
#include "modules/sources/PFGranularCore.h"
#include "patch/PFContraptionMaker.h"
#include "signal/Recipes.h"
#include "signal/SGSignalProcessor.h"
#include "signal/SGVoiceAllocator.h"

// One grain of the bubble blower: where it reads the sample and how fast, and its envelope, a
// phasor rotating through half a turn in the attack and in the decay (0 .. 2 and back).
struct PFBubbleGrain {
    enum Stage : uint8_t { Attack = 0, Sustain = 1, Decay = 2, Idle = 3 };

    const int16_t* samples = nullptr;
    uint32_t frames = 0;
    bool stereo = false;
    double step = 1.0;     // frames a sample
    double position = 0.0; // frames
    uint32_t onsetWait = 0;
    uint32_t attack = 0, sustain = 0, decay = 0;
    float leftGain = 0.0f, rightGain = 0.0f;
    uint8_t stage = Idle;
    float sinA = 0.0f, cosA = 1.0f, x = 0.0f, y = -1.0f;

    // Half a turn of the phasor over `length` samples, from (0, from).
    void StartTurn(uint32_t length, float from);
    // Reads this block of the sample into the scratch signals and adds it under the envelope to
    // the outlets. False when the grain has ended.
    bool Render(SGSignal& scratchLeft, SGSignal& scratchRight, float* left, float* right);
};

class PFBubbleBlower final : public SGSignalProcessor {
public:
    static constexpr int kGrainCount = 20;
    static constexpr double kLongestSeconds = 15.5;
    enum Range : int { kAmplitude, kPanning, kPitch, kInskip, kGaps, kDuration, kShape, kSkew, kRanges };

    PFBubbleBlower();

    SGPropertyTable& GetPropertyTable() override;
    void Process() override;
    // Back to a new generator's state with the current properties and the sample it holds: no
    // grains and an onset at once, the generators from their start.
    void Reset() override;

    SGCStringProperty file;
    SGRangeProperty amplitude{1.0f, 1.0f};
    SGRangeProperty panning{0.0f, 1.0f};
    SGRangeProperty inskip{0.0f, 0.0f};
    SGRangeProperty pitchScaler{1.0f, 1.0f};
    SGDoubleProperty density{10.0};
    SGDoubleProperty quantizeAmount{0.0};
    SGIntProperty quantizeClocks{24};
    SGRangeProperty grainDuration{30.0f, 40.0f};
    SGRangeProperty attDecRatio{0.5f, 0.5f};
    SGRangeProperty grainSkew{0.5f, 0.5f};
    SGIntProperty maxGrains{kGrainCount};

    const pf::SoundfileSlot& Slot() const { return slot_; }
    int ActiveGrains() const { return allocator_.ActiveCount(); }
    const SGNoise& Generator(int range) const { return generators_[static_cast<std::size_t>(range)]; }
    // Heard once per grain start, with the grain (tests).
    using StartObserver = void (*)(void* context, uint32_t onset, const PFBubbleGrain& grain);
    void ObserveGrains(StartObserver started, void* context)
    {
        startObserver_ = started;
        observerContext_ = context;
    }

private:
    void TakeRanges();
    void StartGrain(PFBubbleGrain& grain, uint32_t onset, double levelFactor, const pf::LoadedSoundfile& sound);

    SGStaticPropertyTable table_;
    pf::SoundfileSlot slot_{file, {pf::SoundfileForm::Interleaved16, kLongestSeconds}};
    std::array<SGNoise, kRanges> generators_;
    uint32_t nextOnset_ = 0;
    std::array<PFBubbleGrain, kGrainCount> grains_{};
    SGVoiceAllocator<PFBubbleGrain> allocator_{grains_.data(), kGrainCount};
    SGSignal scratchLeft_;
    SGSignal scratchRight_;
    StartObserver startObserver_ = nullptr;
    void* observerContext_ = nullptr;
};

namespace pf {
// The maker of "BubbleBlower" (category "Signal Generators"), one object for the program.
PFContraptionMaker& BubbleBlowerMaker();
} // namespace pf
