#pragma once
// The test signal generator ("TestGen"): the simplest sound source, one outlet carrying a sine of
// a typed frequency or white noise, scaled by an amplitude that glides through a 20 Hz one-pole
// lag. A new generator is silent (amplitude 0) and fades in when the amplitude is raised.
//
// Properties: "Amplitude" (gain 0..1), "Frequency" (10..20000 Hz), "Waveform" (1 the sine, any
// other value noise). The sine comes from a rotating phasor whose step is recomputed only when the
// frequency changes, so a new frequency takes over without a phase jump; while noise plays a new
// frequency waits, flagged, until the sine is chosen again. A change of waveform switches at the
// next block, with no fade. Values a document brings from outside the ranges are taken at the
// nearest end of the range.
//
// Threads: the editor window, MIDI control and automation write the properties without a lock;
// Process (audio thread, graph lock held) takes them when their changed flags are set. Nothing
// else is shared.

#include "patch/PFContraptionMaker.h"
#include "signal/SGNoise.h"
#include "signal/SGQuadratureOscillator.h"
#include "signal/SGSignalProcessor.h"
#include "signal/SGSmoothedGain.h"

class PFTestSignalGenerator final : public SGSignalProcessor {
public:
    static constexpr int kSine = 1;
    static constexpr int kNoise = 0;

    PFTestSignalGenerator();

    void Process() override;
    // Back to a new generator's state with the current properties: silent, gliding in to its
    // amplitude, the sine from its start, the noise from its seed.
    void Reset() override;
    SGPropertyTable& GetPropertyTable() override;

    SGDoubleProperty amplitude{0.0};
    SGDoubleProperty frequency{440.0};
    SGIntProperty waveform{kSine};

    // The running state, open for tests: the phasor, the noise generator (seeded from the time of
    // day, so two generators made in the same second play the same noise) and the gain glide.
    SGQuadratureOscillator oscillator;
    SGNoise noise;
    SGSmoothedGain gain;

private:
    void SetFrequency(double hz);

    SGStaticPropertyTable table_;
    pf::QuadratureBlock sine_; // the oscillator's blocks, computed a block at a time
};

namespace pf {
// The maker of "TestGen" (category "Signal Generators"), one object for the program.
PFContraptionMaker& TestGenMaker();
} // namespace pf
