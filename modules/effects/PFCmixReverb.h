#pragma once
// "NastyReverb": a small comb-and-allpass reverb (SGCmixReverb) with one inlet and two
// decorrelated outlets. The input gets a little dither on its way in, and each outlet is mixed
// with the dry input by the equal-power wet/dry law. A ReverbTime change glides the combs'
// feedback over one block; a WetDryMix change switches the gains at the block edge. The rings keep
// ringing through transport stops; a graph reset (before an export) silences them.
//
// Threads: Process runs on the audio thread under the graph lock; the two properties are written
// without a lock and taken at the next block.

#include "modules/effects/LoopedInlets.h"
#include "signal/Recipes.h"
#include "signal/SGCmixReverb.h"
#include "signal/SGNoise.h"
#include "signal/SGSignalProcessor.h"

class PFCmixReverb final : public SGSignalProcessor {
public:
    static constexpr double kMinReverbTime = 0.1; // seconds
    static constexpr double kMaxReverbTime = 10.0;

    PFCmixReverb();

    SGPropertyTable& GetPropertyTable() override;
    void Process() override;
    // Back to a new reverb's state with the current properties: silent rings, the dither from its
    // seed. (Transport starts and stops do not reset.)
    void Reset() override;

    SGDoubleProperty reverbTime{1.0};
    SGDoubleProperty wetDryMix{0.5};

    const SGCmixReverb& Reverb() const { return reverb_; }
    const pf::WetDryPair& WetDry() const { return wetDry_; }

private:
    SGStaticPropertyTable table_;
    SGCmixReverb reverb_;
    pf::WetDryPair wetDry_;
    SGNoise dither_;
    pf::LoopedInlets<2> inlets_;
};
