#pragma once
// "Crossfader": two stereo sources, A (inlets 0 and 1) and B (inlets 2 and 3), blended into one
// stereo outlet pair by a single Fade value: 0 hears A alone, 1 hears B alone, and the middle
// hears both at full level (A keeps its full gain up to the middle and falls linearly to 0 at the
// end; B rises linearly to full gain at the middle). Each side has its trim, the whole a master
// gain. A side with one inlet connected is heard on both outlets; an unconnected side is silent.
//
// The two side gains glide through 5 Hz one-pole lags that run over the left channel and then on
// over the right one, so each lag advances 512 steps a block and the right channel's gain goes on
// from where the left channel's ended. A new crossfader starts both gains at 0 and fades side A
// in, and a reset starts them so again. The values are read afresh every block (the changed flags
// are not used).
//
// Threads: Process runs on the audio thread under the graph lock; the four values are written
// without a lock by the user interface, presets, MIDI and automation.

#include "modules/effects/LoopedInlets.h"
#include "signal/SGSignalProcessor.h"
#include "signal/SGSmoothedGain.h"

class PFCrossfader final : public SGSignalProcessor {
public:
    static constexpr double kMaxGain = 1.5;
    static constexpr double kLagHz = 5.0;

    PFCrossfader();

    SGPropertyTable& GetPropertyTable() override;
    void Process() override;
    // Back to a new crossfader's state with the current values: both gains from 0 again.
    void Reset() override;

    // The factors of sides A and B at a Fade value (clamped into 0 .. 1).
    static double FactorA(double fade);
    static double FactorB(double fade);

    SGDoubleProperty masterGain{1.0};
    SGDoubleProperty trimA{1.0};
    SGDoubleProperty trimB{1.0};
    SGDoubleProperty fade{0.0};

    const SGSmoothedGain& GainA() const { return gainA_; }
    const SGSmoothedGain& GainB() const { return gainB_; }

private:
    SGStaticPropertyTable table_;
    SGSmoothedGain gainA_;
    SGSmoothedGain gainB_;
    pf::LoopedInlets<2> inlets_;
};
