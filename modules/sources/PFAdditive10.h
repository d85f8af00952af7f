#pragma once
// The ten-harmonic additive oscillator ("10Harmonics"): ten sine partials at 1 to 10 times a
// fundamental, each at its own amplitude, summed and scaled by a gain. The outlet is
// 0.5 x Gain x the sum of Amp_(h-1) x sin(phase of harmonic h), so ten partials at full amplitude
// and full gain can reach 5.0. A new oscillator is silent (Gain 0) and plays its fundamental alone
// (Amp_0 1, the others 0) when the gain is raised.
//
// The fundamental glides to a new Frequency through a 5 Hz one-pole lag taken once per block (it
// moves about 17 % of the remaining distance each block); the ten partials' steps follow it every
// block, their phasors running on, so there is no phase jump. Amplitudes and the gain switch at
// the block edge without a glide. Each partial is a rotating phasor (no sine per sample); the
// phasors are put back to unit length once per block, so a tone left playing for hours keeps its
// level and its balance of partials.
//
// Threads: the editor window, MIDI control and automation write the properties without a lock;
// Process (audio thread, graph lock held) takes them at the start of its next block.

#include <array>

#include "patch/PFContraptionMaker.h"
#include "signal/SGQuadratureOscillator.h"
#include "signal/SGSignalProcessor.h"
#include "signal/SGSmoothedGain.h"

class PFAdditive10 final : public SGSignalProcessor {
public:
    static constexpr int kHarmonics = 10;
    static constexpr double kMinFrequency = 20.0; // Hz
    static constexpr double kMaxFrequency = 2000.0;
    static constexpr double kStartFrequency = 100.0; // where a new oscillator's glide starts

    PFAdditive10();

    void Process() override;
    // Back to a new oscillator's state with the current properties: the phasors at their start and
    // the glide at 100 Hz, moving toward Frequency from the next block.
    void Reset() override;
    SGPropertyTable& GetPropertyTable() override;

    SGDoubleProperty frequency{kStartFrequency};
    SGDoubleProperty gain{0.0};
    using D = SGDoubleProperty;
    std::array<D, kHarmonics> amp{D{0.0}, D{0.0}, D{0.0}, D{0.0}, D{0.0}, D{0.0}, D{0.0}, D{0.0}, D{0.0}, D{0.0}};

    // The fundamental the last block played (the glide's value), for tests and the benchmark.
    float Fundamental() const { return glide_.gain; }
    const SGQuadratureOscillator& Partial(int h) const { return partials_[static_cast<std::size_t>(h - 1)]; }

private:
    void Restart();
    void SetSteps(float fundamental);

    SGStaticPropertyTable table_;
    std::array<SGQuadratureOscillator, kHarmonics> partials_;
    SGSmoothedGain glide_; // used once per block: its gain is the fundamental in Hz
    float stepsFor_ = -1.0f; // the fundamental the partials' steps were taken for
};

namespace pf {
// The maker of "10Harmonics" (category "Signal Generators"), one object for the program.
PFContraptionMaker& Additive10Maker();
} // namespace pf
