#pragma once
// "Bassline": a monophonic bass voice that plays its own 16-step pattern, one bar of sixteenth
// notes, on the song clock. Each step has a gate, an accent, a tie and a note (0 is "off"). The
// voice is a wavetable oscillator (saw or square) through a resonant two-pole low-pass whose cutoff
// falls from a peak to a base value after each note start, with an accent, a slide between tied
// notes, a slow LFO on the envelope depth, a soft overdrive and a volume (heard as its square: it
// scales both the glide and the amplitude). With its inlet connected the incoming sound takes the
// oscillator's place, and the contraption is a clocked filter and gate.
//
// Clock: each block reads the transport's running flag, the song position and the samples per
// tick, and renders in spans between tick boundaries. The pattern repeats every 96 ticks counted
// from song position 0; a step is 6 ticks. A note starts at its step's first tick and is released
// half a step later unless the step is tied into the next, which then slides to its pitch without
// a new attack. Stopping the transport releases the note (a 700-sample ramp); "Mute" is taken only
// in the first step of a bar.
//
// Faults mended here: note bytes below 0 (only an edited document brings them) play as "off"; the
// overdrive's cubic curve is held at its peak beyond it (the curve would turn upward again and
// swell loud resonant peaks); a clock that cannot be walked has no ticks. LFORate's range begins
// at 0, not at the knob's 0.1, so its default 0 (a 50 s LFO) survives a document read back.
//
// Threads: Process runs on the audio thread under the graph lock. The editor window writes the
// pattern words and note bytes without a lock; each step reads them once, at its tick.

#include <array>
#include <cstdint>

#include "patch/PFContraptionMaker.h"
#include "signal/SGFunctionTable.h"
#include "signal/SGNoise.h"
#include "signal/SGOscillator.h"
#include "signal/SGSignalProcessor.h"
#include "signal/SGSmoothedGain.h"

class PFBassline final : public SGSignalProcessor {
public:
    static constexpr int kSteps = 16;
    static constexpr int kTicksPerStep = 6;
    static constexpr int kPatternTicks = 96;
    static constexpr int kEnvelopeBlocks = 723; // 4.2 s of blocks
    static constexpr int kAttackSamples = 30;
    static constexpr int kReleaseSamples = 700;
    static constexpr int kSaw = 0;
    static constexpr int kSquare = 1;
    static constexpr int kDefaultNote = 36;

    PFBassline();

    SGPropertyTable& GetPropertyTable() override;
    void Process() override;
    // Back to a new bass line's state with the current properties: silent, no note sounding, both
    // envelopes, the slide, the filter, the oscillators and the LFO from where a new one starts,
    // the dither from its seed.
    void Reset() override;

    // The note of step n (0..15) as stored (a signed byte; 0 is "off"), and setting it.
    int Note(int step) const;
    void SetNote(int step, int note);

    SGDoubleProperty volume{0.0};
    SGBoolProperty mute{false};
    SGIntProperty waveform{kSaw};
    SGDoubleProperty cutoffFreq{0.5};
    SGDoubleProperty resonance{0.0};
    SGDoubleProperty envMod{0.5};
    SGDoubleProperty decay{0.5};
    SGDoubleProperty accent{0.0};
    SGDoubleProperty overdrive{0.0};
    SGDoubleProperty lfoRate{0.0};
    SGDoubleProperty lfoDepth{0.0};
    SGIntProperty gates{0xFFFF};
    SGIntProperty accents{0};
    SGIntProperty ties{0};
    SG8CharsProperty notes0{SG8CharsProperty::Chars{36, 36, 36, 36, 36, 36, 36, 36}};
    SG8CharsProperty notes1{SG8CharsProperty::Chars{36, 36, 36, 36, 36, 36, 36, 36}};

    // ---- The running state, open for tests
    double CurrentPitch() const { return pitch_; }
    double TargetPitch() const { return targetPitch_; }
    double GateLevel() const { return gateValue_; }
    bool NoteSounding() const { return gateIncrement_ > 0.0; }
    bool MuteLatched() const { return muteLatch_; }
    double AccentAmount() const { return accentAmount_; }
    double FilterCoefficient() const { return f_; }
    double FilterDamping() const { return q_; }
    double LfoIncrement() const { return lfo_.increment; }
    // The slide's weight of the current pitch per span (0.997 per sample over one block).
    static double SlideWeight();

private:
    struct Envelope {
        float peak = 0.0f;
        float base = 0.0f;
        float multiplier = 0.0f;
        float scale = 0.0f;
        float curve = 0.0f;
        float power = 1.0f;
        int count = 0;
    };

    void Build();
    void TakeBlockValues();
    void HandleTick(int64_t tick, bool running);
    void StartNote(int step);
    void Release();
    void Render(uint32_t from, uint32_t to, const SGSignal* in, SGSignal& out);
    void Slide() { pitch_ = pitch_ * slideZ_ + targetPitch_ * slideOneMinusZ_; }

    SGStaticPropertyTable table_;

    Envelope filterEnvelope_;
    Envelope ampEnvelope_;
    float level_ = 1.0f;     // this block's amplitude envelope
    float amplitude_ = 0.0f; // A
    float drive_ = 1.0f;     // D

    int gateCountdown_ = 0;
    double gateValue_ = 0.0;
    double gateIncrement_ = -1.0;

    double pitch_ = 100.0;
    double targetPitch_ = 100.0;
    double slideZ_;
    double slideOneMinusZ_;
    double accentAmount_ = 0.0;
    bool muteLatch_ = false;

    SGFunctionTable saw_{1024};
    SGFunctionTable square_{1024};
    SGOscillator tone_{&saw_};

    double f_;
    double q_ = 1.0;
    double band_ = 0.0;
    double low_ = 0.0;

    SGFunctionTable lfoTable_{1024};
    SGOscillator lfo_{&lfoTable_};
    SGNoise dither_;
    SGSmoothedGain volumeGain_;
};

namespace pf {
// The maker of "Bassline" (category "Signal Generators"), one object for the program.
PFContraptionMaker& BasslineMaker();
} // namespace pf
