/*
 * Blends two stereo sides into one outlet pair under two lagged gains. Each block, Process turns
 * the fade, trims and master into one target per side through FactorA and FactorB, then runs side
 * A and side B through their gains. Side A overwrites the outlets and side B adds to them, so A
 * must come first.
 */
#include "modules/effects/PFCrossfader.h"

#include <cmath>

#include "signal/Recipes.h"

namespace {

// A gain at the crossfader's lag: b = 2 - cos(2 pi 5 / rate), c = b - sqrt(b b - 1).
SGSmoothedGain FiveHertzGain()
{
    SGSmoothedGain gain(static_cast<float>(SGSampleRate));
    const double b = 2.0 - std::cos(31.415926 / gain.sampleRate);
    // This is the root below 1 of c c - 2 b c + 1 = 0. At a rate of 44100, c is about 0.99929 and
    // the target weight about 0.00071; the two sum to 1, so a gain settles at its target itself.
    const double c = b - std::sqrt(b * b - 1.0);
    gain.stateWeight = static_cast<float>(c);
    gain.targetWeight = static_cast<float>(1.0 - c);
    return gain;
}

} // namespace

PFCrossfader::PFCrossfader()
    : SGSignalProcessor(nullptr, 4, 2), gainA_(FiveHertzGain()), gainB_(FiveHertzGain())
{
}

void PFCrossfader::Reset()
{
    gainA_ = FiveHertzGain();
    gainB_ = FiveHertzGain();
    MarkPropertiesChanged();
}

SGPropertyTable& PFCrossfader::GetPropertyTable()
{
    static SGStaticPropertyTable::ClassInfo classInfo;
    const SGPropertyUnits& gain = SGGainUnits::Instance();
    return table_.Bind(classInfo, {
        {masterGain, "MasterGain", gain, 0.0, kMaxGain, true},
        {trimA, "TrimA", gain, 0.0, kMaxGain, true},
        {trimB, "TrimB", gain, 0.0, kMaxGain, true},
        {fade, "Fade", SGAbstractUnits::Instance(), 0.0, 1.0, true},
    });
}

double PFCrossfader::FactorA(double f)
{
    f = pf::Clamped(f, 0.0, 1.0);
    // A fade of 0.75 gives (0.5 - 0.25) x 2 = 0.5, while FactorB gives 1 there.
    return f < 0.5 ? 1.0 : (0.5 - (f - 0.5)) * 2.0;
}

double PFCrossfader::FactorB(double f)
{
    f = pf::Clamped(f, 0.0, 1.0);
    // A fade of 0.25 gives 0.5; at exactly 0.5 both factors are 1.
    return f > 0.5 ? 1.0 : f * 2.0;
}

void PFCrossfader::Process()
{
    inlets_.Take(*this);
    // A side's missing inlet hears its other one; a side with neither reads silence.
    const SGSignal& aLeft = inlets_.Inlet(InletConnected(0) ? 0 : 1);
    const SGSignal& aRight = inlets_.Inlet(InletConnected(1) ? 1 : 0);
    const SGSignal& bLeft = inlets_.Inlet(InletConnected(2) ? 2 : 3);
    const SGSignal& bRight = inlets_.Inlet(InletConnected(3) ? 3 : 2);
    SGSignal& outL = OutletSignal(0);
    SGSignal& outR = OutletSignal(1);

    const double master = pf::ClampedValue(masterGain, 0.0, kMaxGain);
    // Taken once, so both sides use the same position, and left unclamped because both factors
    // clamp it.
    const double f = fade.Get();
    gainA_.SetTarget(static_cast<float>(FactorA(f) * pf::ClampedValue(trimA, 0.0, kMaxGain) * master));
    gainA_.Multiply(aLeft, outL);
    gainA_.Multiply(aRight, outR);
    gainB_.SetTarget(static_cast<float>(FactorB(f) * pf::ClampedValue(trimB, 0.0, kMaxGain) * master));
    gainB_.MultiplyAdd(bLeft, outL);
    gainB_.MultiplyAdd(bRight, outR);
}
