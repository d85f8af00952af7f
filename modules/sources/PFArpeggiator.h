#pragma once
// The arpeggiator ("Arpeggiator"): walks through a set of keys over several octaves, one note per
// triggered step of a 32-step pattern of sixteenth notes on the song clock, and plays the notes on
// two wavetable oscillators that frequency-modulate each other, with a glide between pitches.
//
// The pitch set ("Notes") is a bit per key, key k lying k semitones above the base note
// 12 x BaseOctave; the walk covers Range octaves, each CycleTranspose semitones above the one
// before. Direction: 0 up, 1 down, 2 up and down (the end notes are not repeated at a turn),
// 3 random. At each triggered step a draw below RandomRepeat keeps the walk where it is (the note
// repeats); otherwise a draw below RandomSkip moves it two keys instead of one. A walk that finds
// no key of the set gives up after a bounded number of keys and plays where it stopped, so an empty
// set still gives a note at every trigger. With CycleLength L > 0 the walk starts over every L
// steps, counted from song position 0 (not for the random direction).
//
// The pattern: step n is tick 6n of a two-bar cycle of 192 ticks counted from song position 0;
// bit n of Triggers plays it, bit n of Ties makes step n + 1 glide to its note (step 31's tie leads
// into step 0 of the next cycle). Notes are played only while the transport runs. There is no
// amplitude envelope: the tone sounds on at its last pitch, also while the transport is stopped,
// and only Mute silences it; Mute takes effect at the first tick of a two-bar cycle.
//
// Sound: oscillator 1 plays the note, oscillator 2 Osc2Transpose semitones above it, detuned up by
// DetuneAmount of a further semitone; each runs at (1 + 2 OscFeedback x the other's last sample)
// times its frequency, the two mixed by OscBalance at equal power. Volume glides through a 1 Hz
// lag, the pitch through a lag of 1 / (0.25 Glide + 0.0001) Hz.
//
// Threads: the editor window, MIDI control and automation write the properties without a lock (the
// window writes the pattern words and the pitch set straight into them); Process (audio thread,
// graph lock held) takes them at the start of its next block.

#include <cstdint>

#include "modules/sources/PFSynthTables.h"
#include "patch/PFContraptionMaker.h"
#include "signal/SGNoise.h"
#include "signal/SGOscillator.h"
#include "signal/SGSignalProcessor.h"
#include "signal/SGSmoothedGain.h"

class PFArpeggiator final : public SGSignalProcessor {
public:
    enum Direction { kUp = 0, kDown = 1, kUpDown = 2, kRandom = 3 };
    static constexpr int kSteps = 32;
    static constexpr int kTicksPerStep = 6;
    static constexpr int kCycleTicks = kSteps * kTicksPerStep; // two bars

    PFArpeggiator();

    void Process() override;
    // Back to a new arpeggiator's state with the current properties: the walk at its start, the
    // pitch at 440 Hz, the oscillators at phase 0, silent and gliding in to its volume, the mute
    // latch clear, the random draws from their seed.
    void Reset() override;
    SGPropertyTable& GetPropertyTable() override;

    SGDoubleProperty volume{0.0};
    SGBoolProperty mute{false};
    SGIntProperty osc1Waveform{1};
    SGIntProperty osc2Waveform{1};
    SGDoubleProperty osc2Transpose{0.0};
    SGDoubleProperty detuneAmount{0.05};
    SGDoubleProperty oscBalance{0.5};
    SGDoubleProperty oscFeedback{0.0};
    SGDoubleProperty glide{0.2};
    SGIntProperty direction{kUp};
    SGIntProperty baseOctave{4};
    SGIntProperty cycleTranspose{12};
    SGIntProperty range{1};
    SGDoubleProperty randomSkip{0.0};
    SGDoubleProperty randomRepeat{0.0};
    SGIntProperty cycleLength{0};
    SGIntProperty notes{145}; // keys 0, 4 and 7: a major triad
    SGIntProperty triggers{-1}; // all 32 steps
    SGIntProperty ties{0};

    // The running state, open for tests.
    struct Walk {
        int key = 0;    // s: 0..31
        int octave = 0; // o: 0 .. Range - 1
        int step = 1;   // d: +1 or -1 (up and down)
    };
    const Walk& Position() const { return walk_; }
    float TargetPitch() const { return glide_.target; }
    float Pitch() const { return glide_.gain; }
    bool MuteLatched() const { return muted_; }
    // The note the next move of the walk gives (the walk moves; for tests of the walk alone).
    int NextNote();

private:
    void Restart();
    void TakeProperties();
    void HandleTick(int64_t tick, bool running);
    void Move(int direction, uint32_t keys, int octaves);
    void Render(float* out, uint32_t from, uint32_t to);

    SGStaticPropertyTable table_;
    const pf::SynthTables& tables_;
    bool muted_ = false;
    SGFMOscillator osc1_;
    SGFMOscillator osc2_;
    float y1_ = 0.0f;
    float y2_ = 0.0f;
    float w1_ = 0.0f;
    float w2_ = 0.0f;
    SGNoise random_;
    SGSmoothedGain volumeGlide_;
    SGSmoothedGain glide_; // gain: the pitch in Hz
    float ratio_ = 1.0f;   // oscillator 2's frequency over oscillator 1's
    Walk walk_;
};

namespace pf {
// The maker of "Arpeggiator" (category "Beta", no help topic), one object for the program.
PFContraptionMaker& ArpeggiatorMaker();
} // namespace pf
