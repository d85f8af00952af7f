/*
 * Multiplies a conditioned carrier by a second inlet or by an internal sine. Process conditions
 * the carrier into the outlet, puts the modulator into work_, and multiplies the two there in
 * place. Both inputs draw on one dither source, the carrier first.
 */
#include "modules/effects/PFRingAM.h"

#include "signal/Recipes.h"

PFRingAM::PFRingAM() : SGSignalProcessor(nullptr, 2, 1), dither_(pf::MakeDitherSource())
{
    sine_.AddSinePartial(1.0f, 1.0f, 0.0f, 0.0f);
    oscillator_.increment = 1.0;
}

void PFRingAM::Reset()
{
    oscillator_.phase = 0.0;
    oscillator_.increment = 1.0;
    carrierBlocker_ = DCBlockerState{};
    modulatorBlocker_ = DCBlockerState{};
    dither_.Restart();
    MarkPropertiesChanged();
}

SGPropertyTable& PFRingAM::GetPropertyTable()
{
    static SGStaticPropertyTable::ClassInfo classInfo;
    return table_.Bind(classInfo, {
        {frequency, "Frequency", SGFrequencyUnits::Instance(), kMinFrequency, kMaxFrequency, true},
        {am, "AM", SGAbstractUnits::Instance(), 0.0, 1.0, true},
    });
}

void PFRingAM::Condition(const SGSignal& x, DCBlockerState& state, SGSignal& s)
{
    dither_.AddTo(x, s);
    DCBlockerProcess(state, s, s);
}

void PFRingAM::Process()
{
    inlets_.Take(*this);
    // The frequency is taken even while inlet 1 is connected, so the oscillator has the latest
    // value when it is needed again.
    if (frequency.TestAndClearChanged()) {
        const double hz = pf::ClampedValue(frequency, kMinFrequency, kMaxFrequency);
        // Table steps per sample: 440 Hz at a 44100 Hz rate gives 1024 / 100.23 = 10.22.
        oscillator_.increment = kTableLength / (SGSampleRate / hz);
    }
    SGSignal& out = OutletSignal(0);
    Condition(inlets_.Inlet(0), carrierBlocker_, out);
    float* y = out.Samples();
    if (InletConnected(1)) {
        Condition(inlets_.Inlet(1), modulatorBlocker_, work_);
        const float* m = work_.Samples();
        _Pragma("GCC ivdep")
        for (uint32_t i = 0; i < SGBlockLength; ++i)
            y[i] *= m[i];
        return;
    }
    // The oscillator's block into the work signal, then the product.
    oscillator_.Fill(work_.Samples(), SGBlockLength);
    const float* o = work_.Samples();
    // The AM form maps sine values -1, 0 and 1 to factors 0, 0.5 and 1, so the carrier never
    // changes sign; the other branch inverts it on negative half-waves.
    if (am.Get()) {
        _Pragma("GCC ivdep")
        for (uint32_t i = 0; i < SGBlockLength; ++i)
            y[i] = (o[i] + 1.0f) * 0.5f * y[i];
    } else {
        _Pragma("GCC ivdep")
        for (uint32_t i = 0; i < SGBlockLength; ++i)
            y[i] *= o[i];
    }
}
