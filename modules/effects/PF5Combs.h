#pragma once
// "5Combs": a resonator of five interpolating feedback combs side by side, each tuned to a
// frequency (its loop is one period), with its own decay time and output gain, all fed from one
// input through a common input gain. There is no dry path: the outlet is the sum of the combs'
// delayed parts, each at its gain. The input, with a little dither, is DC-blocked on its way in.
// A frequency or decay change glides over one block (the first values are taken at once); the
// output gains switch at the block edge. A frequency change alone keeps that comb's feedback gain,
// so its decay then follows the new loop length until its ReverbTime next changes. The combs ring
// on through transport stops until the contraption is deleted or reset.
//
// Threads: Process runs on the audio thread under the graph lock; the properties are written
// without a lock and taken at the next block.

#include <array>

#include "modules/effects/LoopedInlets.h"
#include "signal/DCBlocker.h"
#include "signal/Recipes.h"
#include "signal/SGComb.h"
#include "signal/SGNoise.h"
#include "signal/SGSignalProcessor.h"

class PF5Combs final : public SGSignalProcessor {
public:
    static constexpr int kCombs = 5;
    static constexpr double kMinFrequency = 16.0; // Hz
    static constexpr double kMaxFrequency = 2000.0;
    static constexpr double kMinReverbTime = 0.02; // seconds
    static constexpr double kMaxReverbTime = 10.0;
    static constexpr double kMaxGain = 1.5;
    static constexpr double kCombSeconds = 0.06; // room for a loop of 16 Hz

    PF5Combs();

    SGPropertyTable& GetPropertyTable() override;
    void Process() override;
    // Back to a new resonator's state with the current properties: empty combs whose delays and
    // gains are taken at once, a rested blocker, the dither from its seed. (Transport starts and
    // stops do not reset.)
    void Reset() override;

    // The feedback gain that makes a loop of 1 / frequencyHz seconds fall by 60 dB in
    // reverbSeconds: 0.001 ^ ((1 / f) / T).
    static double FeedbackFor(double frequencyHz, double reverbSeconds);

    SGDoubleProperty inputGain{0.0};
    using D = SGDoubleProperty;
    std::array<D, kCombs> frequency{D{110.0}, D{220.0}, D{440.0}, D{880.0}, D{1760.0}};
    std::array<D, kCombs> reverbTime{D{1.0}, D{2.0}, D{3.0}, D{4.0}, D{5.0}};
    std::array<D, kCombs> gain{D{1.0}, D{0.5}, D{0.25}, D{0.125}, D{0.0625}};

    const SGComb& Comb(int k) const { return *combs_[static_cast<std::size_t>(k)]; }

private:
    SGStaticPropertyTable table_;
    SGSignal conditioned_;
    std::array<std::unique_ptr<SGComb>, kCombs> combs_;
    DCBlockerState blocker_;
    SGNoise dither_;
    pf::LoopedInlets<1> inlets_;
};
