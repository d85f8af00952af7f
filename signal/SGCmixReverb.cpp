#include "signal/SGCmixReverb.h"

#include <algorithm>
#include <cmath>

#include "platform/SGOpt.h"
#include "signal/SGSmoothedGain.h"

namespace {

constexpr float kCombLoops[4] = {0.0297f, 0.0371f, 0.0411f, 0.0437f};
// How soon the allpass chain's kernel may read back what a run writes.
constexpr int32_t kReadBackDistance = 16;

constexpr double kAllpassLoops[3] = {0.005, 0.0017, 0.0017 * 1.01};
constexpr double kAllpassMaximums[3] = {0.105, 0.1017, 0.1017};
constexpr double kAllpassGainExponents[3] = {10.326844632622501, 30.37298019681691, 30.37298019681691};

} // namespace

SGCmixReverb::SGCmixReverb()
{
    for (int i = 0; i < 4; ++i)
        combs_[i] = new SGComb(kCombLoops[i] + 0.1);
    for (int i = 0; i < 3; ++i)
        allpasses_[i] = new SGAllpass(kAllpassMaximums[i]);
    Tune();
}

void SGCmixReverb::Tune()
{
    for (int i = 0; i < 4; ++i) {
        combs_[i]->frequency = 1.0 / kCombLoops[i];
        combs_[i]->delay.SetTarget(SGSampleRate / combs_[i]->frequency, SGBlockLength);
    }
    for (int i = 0; i < 3; ++i) {
        SGAllpass* allpass = allpasses_[i];
        allpass->frequency = 1.0 / kAllpassLoops[i];
        allpass->delay.SetTarget(SGSampleRate / allpass->frequency, SGBlockLength);
        allpass->gain.SetTarget(std::pow(0.001, kAllpassLoops[i] * kAllpassGainExponents[i]), SGBlockLength);
    }
    SetReverbTime(1.0);
}

void SGCmixReverb::Clear()
{
    for (SGComb* comb : combs_)
        comb->Clear();
    for (SGAllpass* allpass : allpasses_)
        allpass->Clear();
    dcBlocker_ = DCBlockerState{};
    Tune();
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

bool SGCmixReverb::CombsTogether(const SGSignal& in, SGSignal& sum)
{
    for (const SGComb* comb : combs_) {
        if (comb->gain.stepsLeft > 0)
            return false;
    }
    Ring rings[4];
    for (int k = 0; k < 4; ++k)
        rings[k] = StartBlock(*combs_[k]);
    // Every loop is longer than a block, so no read of this block reaches what it writes, nor the
    // guard sample of a ring whose pass starts here: one pass over the block, then the guards.
    CombsPass(rings, in.Samples(), sum.Samples());
    for (const Ring& r : rings) {
        if (r.w == 0)
            r.buf[r.length] = r.buf[0];
    }
    return true;
}

SGCmixReverb::Ring SGCmixReverb::StartBlock(pf::RecirculatingDelay& comb)
{
    Ring r;
    r.buf = comb.buffer_.get();
    r.length = comb.bufferLength_;
    r.w = comb.writeIndex_ == r.length ? 0 : comb.writeIndex_;
    comb.delay.AdvanceBy(static_cast<int>(SGBlockLength));
    const pf::RecirculatingDelay::Tap tap = comb.TapOf(comb.delay.value);
    r.c = tap.c;
    r.weight = tap.weight;
    r.gain = static_cast<float>(comb.gain.value);
    r.read = r.w - r.c;
    if (r.read < 0)
        r.read += r.length;
    comb.writeIndex_ = r.w + static_cast<int32_t>(SGBlockLength);
    return r;
}

// The four combs over the block, in runs over which no ring's reads pass its end.
void SGCmixReverb::CombsPass(const Ring* rings, const float* x, float* y)
{
    const pf::VectorKernels& kernels = pf::Kernels();
    pf::CombsRun run;
    for (int k = 0; k < 4; ++k) {
        run.weight[k] = rings[k].weight;
        run.gain[k] = rings[k].gain;
    }
    uint32_t i = 0;
    while (i < SGBlockLength) {
        uint32_t n = SGBlockLength - i;
        for (int k = 0; k < 4; ++k) {
            const Ring& r = rings[k];
            int32_t index = r.read + static_cast<int32_t>(i);
            if (index >= r.length)
                index -= r.length;
            n = std::min(n, static_cast<uint32_t>(r.length - index));
            run.from[k] = r.buf + index;
            run.to[k] = r.buf + r.w + i;
        }
        run.x = x + i;
        run.y = y + i;
        run.n = n;
        kernels.combs(run);
        i += n;
    }
}

bool SGCmixReverb::AllpassesTogether(const SGSignal& sum, SGSignal& out1, SGSignal& out2, const SGSignal* dry,
                                     const float* mix)
{
    for (const SGAllpass* allpass : allpasses_) {
        if (allpass->gain.stepsLeft > 0)
            return false;
    }
    Ring rings[3];
    pf::AllpassChainRun run;
    for (int a = 0; a < 3; ++a) {
        rings[a] = StartBlock(*allpasses_[a]);
        run.weight[a] = rings[a].weight;
        run.gain[a] = rings[a].gain;
    }
    run.scale = 0.25f;
    if (dry != nullptr) {
        run.wetGain = mix[0];
        run.dryGain = mix[1];
    }
    const pf::VectorKernels& kernels = pf::Kernels();
    // Runs over which no ring's reads pass its end. A sample written at i is read back from
    // i + c - 1 on, which the kernel allows within a run from 16 samples on; a shorter loop, or a
    // ring whose pass starts at its beginning this block (its guard sample is given after the
    // first run), ends the run before the first read back.
    bool guardFirst = false;
    for (const Ring& r : rings)
        guardFirst = guardFirst || r.w == 0;
    uint32_t i = 0;
    while (i < SGBlockLength) {
        uint32_t n = SGBlockLength - i;
        for (int a = 0; a < 3; ++a) {
            const Ring& r = rings[a];
            int32_t index = r.read + static_cast<int32_t>(i);
            if (index >= r.length)
                index -= r.length;
            n = std::min(n, static_cast<uint32_t>(r.length - index));
            if (r.c - 1 < kReadBackDistance || (guardFirst && i == 0))
                n = std::min(n, static_cast<uint32_t>(r.c - 1));
            run.from[a] = r.buf + index;
            run.to[a] = r.buf + r.w + i;
        }
        run.x = sum.Samples() + i;
        run.y1 = out1.Samples() + i;
        run.y2 = out2.Samples() + i;
        run.dry = dry != nullptr ? dry->Samples() + i : nullptr;
        run.n = n;
        kernels.allpassChain(run);
        if (i == 0) {
            // A pass over a ring that starts here gives its guard sample; no read of this first
            // run reaches it.
            for (const Ring& r : rings) {
                if (r.w == 0)
                    r.buf[r.length] = r.buf[0];
            }
        }
        i += n;
    }
    return true;
}

void SGCmixReverb::Process(const SGSignal& in, SGSignal& out1, SGSignal& out2)
{
    Run(in, out1, out2, nullptr, nullptr);
}

void SGCmixReverb::Process(const SGSignal& in, SGSignal& out1, SGSignal& out2, const SGSignal& dry, const float mix[2])
{
    Run(in, out1, out2, &dry, mix);
}

void SGCmixReverb::Run(const SGSignal& in, SGSignal& out1, SGSignal& out2, const SGSignal* dry, const float* mix)
{
    // The blocks the rings take, written after the DC blocker.
    const auto prefetch = [](const pf::RecirculatingDelay& ring) {
        const int32_t w = ring.writeIndex_ == ring.bufferLength_ ? 0 : ring.writeIndex_;
        pf::PrefetchForWrite(ring.buffer_.get() + w, SGBlockLength * sizeof(float));
    };
    for (const SGComb* comb : combs_)
        prefetch(*comb);
    for (const SGAllpass* allpass : allpasses_)
        prefetch(*allpass);
    DCBlockerProcessBlock(dcBlocker_, in, input_);
    if (!CombsTogether(input_, sum_)) {
        combs_[0]->ProcessBlockDelay(input_, sum_);
        for (int i = 1; i < 4; ++i) {
            combs_[i]->ProcessBlockDelay(input_, scratch_);
            sum_ += scratch_;
        }
    }
    if (AllpassesTogether(sum_, out1, out2, dry, mix))
        return;
    allpasses_[0]->ProcessBlockDelay(sum_, scratch_);
    scratch_ *= 0.25f;
    allpasses_[1]->ProcessBlockDelay(scratch_, out1);
    allpasses_[2]->ProcessBlockDelay(scratch_, out2);
    if (dry != nullptr) {
        ApplyWetDryMix(mix, *dry, out1);
        ApplyWetDryMix(mix, *dry, out2);
    }
}
