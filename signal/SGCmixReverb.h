#pragma once
// A two-output reverb: four parallel combs into a chain of allpasses; the two outputs differ
// only by the 1 % longer loop of the last allpass.

#include <cstdint>

#include "signal/DCBlocker.h"
#include "signal/SGComb.h"
#include "signal/SGSignal.h"

class SGCmixReverb {
public:
    SGCmixReverb(); // ends with SetReverbTime(1.0)
    ~SGCmixReverb();
    SGCmixReverb(const SGCmixReverb&) = delete;
    SGCmixReverb& operator=(const SGCmixReverb&) = delete;

    // Comb feedback for a decay of 60 dB in seconds (over the next block, at once the first time).
    // Only a finite time above 0 is taken; any other leaves the gains as they are.
    void SetReverbTime(double seconds);
    // Back to the state it was made in: silent rings, loops and gains as set at construction (a
    // reverb time of 1 s), no DC history. Nothing is allocated.
    void Clear();
    // One block; in and out1 may be the same signal.
    void Process(const SGSignal& in, SGSignal& out1, SGSignal& out2);
    // The same with both outputs then mixed with dry: out = out x mix[0] + dry x mix[1] (the wet/dry
    // mix of ApplyWetDryMix), in the allpasses' pass where it can. dry must not be out1 or out2.
    void Process(const SGSignal& in, SGSignal& out1, SGSignal& out2, const SGSignal& dry, const float mix[2]);

    SGComb* Comb(int i) const { return combs_[i]; }
    SGAllpass* Allpass(int i) const { return allpasses_[i]; }

private:
    // Where a comb or allpass reads and writes this block: its delay ramp and write index move on
    // by the block.
    struct Ring {
        float* buf;
        int32_t length;
        int32_t w;    // where this block is written
        int32_t c;    // the delay's whole samples plus one
        float weight; // of the sample before
        float gain;
        int32_t read; // where sample 0 reads
    };
    static Ring StartBlock(pf::RecirculatingDelay& delay);
    // The loops of the combs and allpasses, the allpasses' gains and a reverb time of 1 s.
    void Tune();
    // The four combs over one block, their outputs summed into sum, in one pass over the block
    // (the same arithmetic as one comb after the other). Only while no comb's gain glides; false
    // (nothing done) otherwise.
    bool CombsTogether(const SGSignal& in, SGSignal& sum);
    static void CombsPass(const Ring* rings, const float* x, float* y);
    // The three allpasses and the scale between them in one pass over the block (the same
    // arithmetic as one allpass after the other). Only while no allpass's gain glides; false
    // (nothing done) otherwise.
    bool AllpassesTogether(const SGSignal& sum, SGSignal& out1, SGSignal& out2, const SGSignal* dry,
                           const float* mix);
    void Run(const SGSignal& in, SGSignal& out1, SGSignal& out2, const SGSignal* dry, const float* mix);

    SGComb* combs_[4];
    SGAllpass* allpasses_[3];
    DCBlockerState dcBlocker_;
    SGSignal input_;
    SGSignal scratch_;
    SGSignal sum_;
};
