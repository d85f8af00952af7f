#include "modules/effects/PFCmixReverb.h"

PFCmixReverb::PFCmixReverb()
    : SGSignalProcessor(nullptr, 1, 2), dither_(pf::MakeDitherSource())
{
}

void PFCmixReverb::Reset()
{
    reverb_.Clear();
    dither_.Restart();
    wetDry_ = pf::WetDryPair{};
    MarkPropertiesChanged();
}

SGPropertyTable& PFCmixReverb::GetPropertyTable()
{
    static SGStaticPropertyTable::ClassInfo classInfo;
    return table_.Bind(classInfo, {
        {reverbTime, "ReverbTime", SGTimeSecondsUnits::Instance(), kMinReverbTime, kMaxReverbTime, true},
        {wetDryMix, "WetDryMix", SGFractionUnits::Instance(), 0.0, 1.0, true},
    });
}

void PFCmixReverb::Process()
{
    inlets_.Take(*this);
    const SGSignal& in = inlets_.Inlet(0);
    SGSignal& out0 = OutletSignal(0);
    SGSignal& out1 = OutletSignal(1);

    if (reverbTime.TestAndClearChanged())
        reverb_.SetReverbTime(pf::ClampedValue(reverbTime, kMinReverbTime, kMaxReverbTime));
    if (wetDryMix.TestAndClearChanged())
        wetDry_.Set(pf::ClampedValue(wetDryMix, 0.0, 1.0));
    // The input with dither is the reverb's input, computed in outlet 0; the reverb mixes its
    // outputs with the dry input as it makes them.
    dither_.AddTo(in, out0);
    reverb_.Process(out0, out0, out1, in, wetDry_.gains);
}
