/*
 * Renders a bank of rotating phasors whose common fundamental is smoothed once per block. Process
 * first moves the glide, then has SetSteps turn its value into one rotation step per harmonic, and
 * finally adds the partials into the outlet one after another. Restart puts glide and phasors back
 * to their start, for both the constructor and Reset. The phasors and the glide carry over from
 * block to block, so Process must write them back before it returns.
 */
#include "modules/sources/PFAdditive10.h"

#include <cmath>

#include "signal/Recipes.h"

namespace {
// The glide's state weight for a 5 Hz corner at the block rate (about 0.834).
float GlideWeight()
{
    // 31.415926 is 2 pi x 5 Hz. The weight is the root below 1 of c + 1/c = 2b, which keeps the
    // lag stable.
    const double b = 2.0 - std::cos(31.415926 / static_cast<float>(pf::kBlockRate));
    return static_cast<float>(b - std::sqrt(b * b - 1.0));
}
} // namespace

PFAdditive10::PFAdditive10() : SGSignalProcessor(nullptr, 0, 1)
{
    GetPropertyTable();
    Restart();
    amp[0].SetValue(1.0);
}

void PFAdditive10::Restart()
{
    const float c = GlideWeight();
    glide_.sampleRate = static_cast<float>(pf::kBlockRate);
    glide_.stateWeight = c;
    glide_.targetWeight = 1.0f - c;
    glide_.gain = static_cast<float>(kStartFrequency);
    glide_.target = static_cast<float>(kStartFrequency);
    for (SGQuadratureOscillator& partial : partials_)
        partial = SGQuadratureOscillator{};
    // No fundamental is negative, so this forces SetSteps past its early return. Otherwise a
    // restart while already settled at 100 Hz would leave the fresh phasors without their steps.
    stepsFor_ = -1.0f;
    SetSteps(static_cast<float>(kStartFrequency));
}

void PFAdditive10::Reset()
{
    Restart();
    // Restart left the glide's target at 100 Hz; the changed flag makes the next block take
    // Frequency as the target again.
    MarkPropertiesChanged();
}

SGPropertyTable& PFAdditive10::GetPropertyTable()
{
    static SGStaticPropertyTable::ClassInfo classInfo;
    const SGPropertyUnits& a = SGAbstractUnits::Instance();
    return table_.Bind(classInfo, {
        {frequency, "Frequency", SGFrequencyUnits::Instance(), kMinFrequency, kMaxFrequency, true},
        {gain, "Gain", SGGainUnits::Instance(), 0.0, 1.0, true},
        {amp[0], "Amp_0", a, 0.0, 1.0, true},
        {amp[1], "Amp_1", a, 0.0, 1.0, true},
        {amp[2], "Amp_2", a, 0.0, 1.0, true},
        {amp[3], "Amp_3", a, 0.0, 1.0, true},
        {amp[4], "Amp_4", a, 0.0, 1.0, true},
        {amp[5], "Amp_5", a, 0.0, 1.0, true},
        {amp[6], "Amp_6", a, 0.0, 1.0, true},
        {amp[7], "Amp_7", a, 0.0, 1.0, true},
        {amp[8], "Amp_8", a, 0.0, 1.0, true},
        {amp[9], "Amp_9", a, 0.0, 1.0, true},
    });
}

void PFAdditive10::SetSteps(float f)
{
    if (f == stepsFor_)
        return; // the glide has settled: the steps stand
    stepsFor_ = f;
    for (int h = 1; h <= kHarmonics; ++h) {
        // In single precision: h x f (as f + f (h - 1)), times 2 pi, over the sample rate.
        const float hf = f + f * static_cast<float>(h - 1);
        // At the highest fundamental, 2000 Hz, the tenth harmonic is 20000 Hz, still below half
        // the 44100 Hz sample rate.
        const float w = static_cast<float>((hf * 6.283185f) / SGSampleRate);
        partials_[static_cast<std::size_t>(h - 1)].SetStep(w);
    }
}

void PFAdditive10::Process()
{
    if (frequency.TestAndClearChanged())
        glide_.SetTarget(pf::ClampedValue(frequency, kMinFrequency, kMaxFrequency));
    // With a target of 200 Hz and a current value of 100 Hz, one block gives about 0.166 x 200 +
    // 0.834 x 100 = 116.6 Hz.
    glide_.gain = glide_.targetWeight * glide_.target + glide_.stateWeight * glide_.gain;
    SetSteps(glide_.gain);

    // The flag is only cleared here; the value is read every block whether or not it changed, as
    // are the amplitudes below.
    gain.TestAndClearChanged();
    const double g = pf::ClampedValue(gain, 0.0, 1.0);
    float* out = OutletSignal(0).Samples();
    for (int h = 0; h < kHarmonics; ++h) {
        const auto i = static_cast<std::size_t>(h);
        amp[i].TestAndClearChanged();
        const float level = static_cast<float>(pf::ClampedValue(amp[i], 0.0, 1.0) * 0.5 * g);
        SGQuadratureOscillator& p = partials_[i];
        const float s = p.sinW;
        const float c = p.cosW;
        float x = p.x;
        float y = p.y;
        if (h == 0) {
            for (uint32_t n = 0; n < SGBlockLength; ++n) {
                // The new x waits in nx because the line for y still needs the old x.
                const float nx = c * x - s * y;
                y = x * s + c * y;
                x = nx;
                // The first partial assigns and the later ones add, so the outlet needs no
                // clearing beforehand. Partial 0 must therefore run first, even at zero amplitude.
                out[n] = y * level;
            }
        } else {
            for (uint32_t n = 0; n < SGBlockLength; ++n) {
                const float nx = c * x - s * y;
                y = x * s + c * y;
                x = nx;
                out[n] += y * level;
            }
        }
        p.x = x;
        p.y = y;
        // Without this the partials drift in level by several dB in minutes, each its own way.
        p.Renormalise();
    }
}

namespace pf {

PFContraptionMaker& Additive10Maker()
{
    static PFFormlessContraptionMakerTemplate<PFAdditive10> maker("10Harmonics", "Signal Generators", 1005);
    return maker;
}

} // namespace pf
