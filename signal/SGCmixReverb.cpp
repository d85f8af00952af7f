#include "signal/SGCmixReverb.h"

#include <cmath>

namespace {

constexpr float kCombLoops[4] = {0.0297f, 0.0371f, 0.0411f, 0.0437f};

SGAllpass* MakeAllpass(double loop, double maximum, double gainExponent)
{
    auto* allpass = new SGAllpass(maximum);
    allpass->frequency = 1.0 / loop;
    allpass->delay.SetTarget(SGSampleRate / allpass->frequency, SGBlockLength);
    allpass->gain.SetTarget(std::pow(0.001, loop * gainExponent), SGBlockLength);
    return allpass;
}

} // namespace

SGCmixReverb::SGCmixReverb()
{
    for (int i = 0; i < 4; ++i) {
        const double loop = kCombLoops[i];
        combs_[i] = new SGComb(loop + 0.1);
        combs_[i]->frequency = 1.0 / loop;
        combs_[i]->delay.SetTarget(SGSampleRate / combs_[i]->frequency, SGBlockLength);
    }
    allpasses_[0] = MakeAllpass(0.005, 0.105, 10.326844632622501);
    allpasses_[1] = MakeAllpass(0.0017, 0.1017, 30.37298019681691);
    allpasses_[2] = MakeAllpass(0.0017 * 1.01, 0.1017, 30.37298019681691);
    SetReverbTime(1.0);
}

SGCmixReverb::~SGCmixReverb()
{
    for (SGComb* comb : combs_)
        delete comb;
    for (SGAllpass* allpass : allpasses_)
        delete allpass;
}

void SGCmixReverb::SetReverbTime(double seconds)
{
    // No other time gives gains below 1: 0 or less, or NaN, would make the combs run away or stop
    // them for good (a NaN cannot be cleared from a ring), and an infinite time never decays.
    if (!(std::isfinite(seconds) && seconds > 0.0))
        return;
    for (SGComb* comb : combs_) {
        const double g = std::pow(0.001, (1.0 / comb->frequency) / seconds);
        comb->gain.SetTarget(g, SGBlockLength);
    }
}

void SGCmixReverb::Process(const SGSignal& in, SGSignal& out1, SGSignal& out2)
{
    DCBlockerProcess(dcBlocker_, in, input_);
    combs_[0]->ProcessBlockDelay(input_, sum_);
    for (int i = 1; i < 4; ++i) {
        combs_[i]->ProcessBlockDelay(input_, scratch_);
        sum_ += scratch_;
    }
    allpasses_[0]->ProcessBlockDelay(sum_, scratch_);
    scratch_ *= 0.25f;
    allpasses_[1]->ProcessBlockDelay(scratch_, out1);
    allpasses_[2]->ProcessBlockDelay(scratch_, out2);
}
