#include "modules/sources/PFTestSignalGenerator.h"

#include <algorithm>

namespace {
constexpr double kMinFrequency = 10.0;
constexpr double kMaxFrequency = 20000.0;
} // namespace

PFTestSignalGenerator::PFTestSignalGenerator() : SGSignalProcessor(nullptr, 0, 1)
{
    GetPropertyTable();
    // 2 pi 440 / the sample rate, rounded to single precision.
    oscillator.SetStep(static_cast<float>(2764.601402282715 / SGSampleRate));
    noise.Seed(SGNoiseSeedFromClock());
    noise.offset = -1.0;
    noise.scale = 2.0;
}

void PFTestSignalGenerator::Reset()
{
    oscillator = SGQuadratureOscillator{};
    oscillator.SetStep(static_cast<float>(2764.601402282715 / SGSampleRate));
    noise.Restart();
    gain = SGSmoothedGain{};
    MarkPropertiesChanged();
}

SGPropertyTable& PFTestSignalGenerator::GetPropertyTable()
{
    static SGStaticPropertyTable::ClassInfo classInfo;
    return table_.Bind(classInfo, {
        {amplitude, "Amplitude", SGGainUnits::Instance(), 0.0, 1.0, true},
        {frequency, "Frequency", SGFrequencyUnits::Instance(), kMinFrequency, kMaxFrequency, true},
        {waveform, "Waveform", SGAbstractUnits::Instance(), 0.0, 1.0, true},
    });
}

void PFTestSignalGenerator::SetFrequency(double hz)
{
    // In single precision: the frequency, 2 pi and the step.
    const float f = static_cast<float>(std::clamp(hz, kMinFrequency, kMaxFrequency));
    const float w = static_cast<float>((f * 6.283185f) / SGSampleRate);
    oscillator.SetStep(w);
}

void PFTestSignalGenerator::Process()
{
    SGSignal& out = OutletSignal(0);
    waveform.TestAndClearChanged();
    if (amplitude.TestAndClearChanged())
        gain.SetTarget(std::clamp(amplitude.Get(), 0.0, 1.0));
    if (waveform.Get() == kSine) {
        if (frequency.TestAndClearChanged())
            SetFrequency(frequency.Get());
        // A gain that holds still is applied as the sine is made.
        float steadyGain = 1.0f;
        const bool steady = gain.TakeSteadyBlock(steadyGain);
        sine_.Process(oscillator, out, steadyGain);
        // Without this a tone left running drifts by several dB in ten minutes.
        oscillator.Renormalise();
        if (steady)
            return;
    } else {
        noise.Generate(out);
    }
    gain.Process(out);
}

namespace pf {

PFContraptionMaker& TestGenMaker()
{
    static PFFormlessContraptionMakerTemplate<PFTestSignalGenerator> maker("TestGen", "Signal Generators", 1002);
    return maker;
}

} // namespace pf
