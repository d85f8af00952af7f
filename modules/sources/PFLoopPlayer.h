#pragma once
// The loop player ("LoopPlayer"): one soundfile, held whole in memory, played as a loop locked to
// the song clock. The loop lasts "BarCount" bars of 96 ticks and starts "Phase" sixteenth notes (6
// ticks each) into the file's cycle; the read position is worked out afresh from the song position
// at every whole tick, so the loop never drifts from the clock. With "Stretch" the whole file is
// fitted into the loop (its speed follows the tempo); without it the file plays at its own rate
// from each loop start and is followed by silence, or cut at the loop's end. "Mute" takes effect on
// the first bar line after it changed. The player sounds only while the song clock runs.
//
// The file is read on the loader thread (engine/SoundfileLoader.h) when "File" changes and taken
// over at the start of a later block. A file that cannot be used, or holds no frames, leaves the
// player silent; Status() tells the window which. Documents, clipboard texts and presets give
// "BarCount" and "Phase" only values the window offers (1..32 bars, -512..512 sixteenths), so what
// is heard is what the window shows; a "BarCount" below 1 set in code plays as one bar. A clock of
// less than one sample per tick is silent.
//
// Threads: the editor window writes the properties without a lock; Process (audio thread, graph
// lock held) takes them when their changed flags are set. Status may be read from any thread.

#include "engine/SoundfileLoader.h"
#include "patch/PFContraptionMaker.h"
#include "signal/SGSignalProcessor.h"

class PFLoopPlayer final : public SGSignalProcessor {
public:
    static constexpr int kTicksPerBar = 96;
    static constexpr int kTicksPerSixteenth = 6;
    static constexpr int32_t kMaxBars = 1 << 20;  // far beyond the window's 32; keeps tick counts in range
    // What the window offers, and all a text may give.
    static constexpr int kWindowMaxBars = 32;
    static constexpr int kWindowMaxPhase = 512;

    PFLoopPlayer();

    void Process() override;
    // Back to a new player's state: playing, with "Mute" taken again at the next bar line. The
    // sample stays.
    void Reset() override;
    SGPropertyTable& GetPropertyTable() override;

    pf::SoundfileStatus Status() const { return slot_.Status(); }
    // Whether the player sounds when the clock runs (false after "Mute" took effect).
    bool Playing() const { return playing_; }

    SGCStringProperty file;
    SGIntProperty barCount{1};
    SGBoolProperty stretch{true};
    SGIntProperty phase{0};
    SGBoolProperty mute{false};

private:
    // Outlets [from, to) for the loop position anchored at a tick `anchorOffset` samples after the
    // block's start.
    void RenderSpan(const pf::LoadedSoundfile& sound, uint32_t from, uint32_t to, int64_t anchorTick,
                    double anchorOffset, double samplesPerTick);

    SGStaticPropertyTable table_;
    bool playing_ = true;
    pf::SoundfileSlot slot_{file, {pf::SoundfileForm::Interleaved16, 0.0}};
};

namespace pf {
// The maker of "LoopPlayer" (category "Signal Generators"), one object for the program.
PFContraptionMaker& LoopPlayerMaker();
} // namespace pf
