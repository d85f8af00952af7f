#pragma once
// "Flanger": one interpolating feedback comb whose delay a slow sine LFO sweeps, once per block,
// between the two frequencies of FrequencyRange (a delay of 44100 / f samples, gliding linearly
// over each block), mixed with the dry input by the equal-power wet/dry law. The input, with a
// little dither, is DC-blocked on its way into the comb; the dry part is the input as it came.
// Feedback glides over one block after a change (the first value is taken at once); the mix
// switches at the block edge. The comb ring, the blocker and the LFO phase persist through
// transport stops until the contraption is deleted or reset (an export resets the patch).
//
// Threads: Process runs on the audio thread under the graph lock; the properties are written
// without a lock and taken at the next block.

#include "modules/effects/LoopedInlets.h"
#include "modules/effects/SweepLfo.h"
#include "signal/DCBlocker.h"
#include "signal/Recipes.h"
#include "signal/SGComb.h"
#include "signal/SGNoise.h"
#include "signal/SGSignalProcessor.h"

class PFFlanger final : public SGSignalProcessor {
public:
    static constexpr double kMaxFeedback = 0.95;
    static constexpr double kCombSeconds = 0.1;

    PFFlanger();

    SGPropertyTable& GetPropertyTable() override;
    void Process() override;
    // Back to a new flanger's state with the current properties: an empty comb whose delay and
    // feedback are taken at once, a rested blocker, the sweep from phase 0, the dither from its seed.
    // (Transport starts and stops do not reset.)
    void Reset() override;

    SGRangeProperty frequencyRange{440.0f, 1600.0f};
    SGDoubleProperty rate{1.0};
    SGDoubleProperty feedback{0.9};
    SGDoubleProperty wetDryMix{0.7};

    const SGComb& Comb() const { return comb_; }
    const pf::SweepLfo& Lfo() const { return lfo_; }
    const pf::WetDryPair& WetDry() const { return wetDry_; }

private:
    SGStaticPropertyTable table_;
    SGComb comb_{kCombSeconds};
    DCBlockerState blocker_;
    pf::WetDryPair wetDry_;
    pf::SweepLfo lfo_;
    SGNoise dither_;
    pf::LoopedInlets<1> inlets_;
};
