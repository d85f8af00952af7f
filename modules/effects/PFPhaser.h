#pragma once
// "Phaser": six first-order allpass sections in a row whose corner frequencies a slow sine LFO
// sweeps, once per block, between the two frequencies of FrequencyRange; the chain's output is
// DC-blocked and fed back into its input by Feedback, and the chain's output, scaled by Depth, is
// added to the dry input. The input, with a little dither, is DC-blocked on its way in, so a DC
// offset stays in the dry part only. Coefficients follow the sweep every block without a ramp;
// Feedback and Depth are taken every block without smoothing. The section states, the blockers,
// the feedback sample and the LFO phase persist through transport stops until a reset.
//
// Threads: Process runs on the audio thread under the graph lock; the properties are written
// without a lock and taken at the next block.

#include "modules/effects/LoopedInlets.h"
#include "modules/effects/SweepLfo.h"
#include "signal/DCBlocker.h"
#include "signal/Recipes.h"
#include "signal/SGNoise.h"
#include "signal/SGSignalProcessor.h"

class PFPhaser final : public SGSignalProcessor {
public:
    static constexpr double kMaxFeedback = 0.95;
    static constexpr int kSections = 6;

    PFPhaser();

    SGPropertyTable& GetPropertyTable() override;
    void Process() override;
    // Back to a new phaser's state with the current properties: silent sections, blockers and
    // feedback sample, the sweep from phase 0, the dither from its seed. (Transport starts and stops
    // do not reset.)
    void Reset() override;

    SGRangeProperty frequencyRange{440.0f, 1600.0f};
    SGDoubleProperty rate{0.55};
    SGDoubleProperty feedback{0.7};
    SGDoubleProperty depth{1.0};

    // The coefficients of the six sections, in the order the signal passes them, for a sweep
    // frequency f: two at w x 1.2, two at w x 1.1, two at w, with w = f / 22050 and each
    // c = (1 - w') / (1 + w') in single precision.
    struct Coefficients {
        float c[kSections];
    };
    static Coefficients CoefficientsFor(float sweepHz);

    const pf::SweepLfo& Lfo() const { return lfo_; }

private:
    SGStaticPropertyTable table_;
    DCBlockerState inputBlocker_;
    DCBlockerState feedbackBlocker_;
    pf::SweepLfo lfo_;
    float states_[kSections] = {};
    float feedbackSample_ = 0.0f;
    SGNoise dither_;
    pf::LoopedInlets<1> inlets_;
};
