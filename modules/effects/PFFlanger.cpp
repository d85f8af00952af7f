/*
 * Runs one swept feedback comb block by block. Process first takes changed properties and moves
 * the comb's delay to the next point of the LFO sweep, then passes the audio through dither, DC
 * blocker and comb, each working in the outlet buffer. The untouched inlet signal is kept for the
 * final dry/wet mix.
 */
#include "modules/effects/PFFlanger.h"

PFFlanger::PFFlanger() : SGSignalProcessor(nullptr, 1, 1), dither_(pf::MakeDitherSource())
{
}

void PFFlanger::Reset()
{
    comb_.Clear();
    blocker_ = DCBlockerState{};
    wetDry_ = pf::WetDryPair{};
    lfo_.Restart();
    dither_.Restart();
    // Without this, the mix gains just put back to their defaults would stay there until WetDryMix
    // was next edited.
    MarkPropertiesChanged();
}

SGPropertyTable& PFFlanger::GetPropertyTable()
{
    static SGStaticPropertyTable::ClassInfo classInfo;
    const SGPropertyUnits& hz = SGFrequencyUnits::Instance();
    const SGPropertyUnits& fraction = SGFractionUnits::Instance();
    return table_.Bind(classInfo, {
        {frequencyRange, "FrequencyRange", hz, pf::SweepLfo::kMinFrequency, pf::SweepLfo::kMaxFrequency, true},
        {rate, "Rate", hz, pf::SweepLfo::kMinRate, pf::SweepLfo::kMaxRate, true},
        {feedback, "Feedback", fraction, 0.0, kMaxFeedback, true},
        {wetDryMix, "WetDryMix", fraction, 0.0, 1.0, true},
    });
}

void PFFlanger::Process()
{
    inlets_.Take(*this);
    const SGSignal& in = inlets_.Inlet(0);
    SGSignal& out = OutletSignal(0);

    if (rate.TestAndClearChanged())
        lfo_.SetRate(rate.Get());
    if (feedback.TestAndClearChanged())
        comb_.gain.SetTarget(pf::ClampedValue(feedback, 0.0, kMaxFeedback), static_cast<int>(SGBlockLength));
    if (wetDryMix.TestAndClearChanged())
        wetDry_.Set(pf::ClampedValue(wetDryMix, 0.0, 1.0));
    frequencyRange.TestAndClearChanged(); // read every block anyway

    // This block's place in the sweep: the delay glides to it over the block (the first block
    // takes it at once).
    const float f = lfo_.Next(frequencyRange);
    comb_.frequency = f;
    // A loop of one period: at a rate of 44100, 440 Hz asks for about 100.2 samples and 1600 Hz
    // for about 27.6.
    comb_.delay.SetTarget(SGSampleRate / f, static_cast<int>(SGBlockLength));

    dither_.AddTo(in, out);
    DCBlockerProcess(blocker_, out, out);
    comb_.Process(out, out);
    wetDry_.Apply(in, out);
}
