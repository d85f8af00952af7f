/*
 * Runs one conditioned input through five parallel tuned combs and sums them into a mono outlet.
 * Each block, Process takes the looped inlets, turns changed properties into glide targets,
 * prepares the input with dither and a DC blocker, and mixes the combs at their gains.
 */
#include "modules/effects/PF5Combs.h"

#include <cmath>

PF5Combs::PF5Combs() : SGSignalProcessor(nullptr, 1, 1), dither_(pf::MakeDitherSource())
{
    for (auto& comb : combs_)
        comb = std::make_unique<SGComb>(kCombSeconds);
}

void PF5Combs::Reset()
{
    for (auto& comb : combs_)
        comb->Clear();
    // The combs' contents and the blocker's state are both dropped, so no earlier sound carries
    // over; marking the properties changed makes the next block set the combs' targets again.
    blocker_ = DCBlockerState{};
    dither_.Restart();
    MarkPropertiesChanged();
}

SGPropertyTable& PF5Combs::GetPropertyTable()
{
    // Static, so all instances share it, while table_ belongs to the one instance.
    static SGStaticPropertyTable::ClassInfo classInfo;
    const SGPropertyUnits& g = SGGainUnits::Instance();
    const SGPropertyUnits& hz = SGFrequencyUnits::Instance();
    const SGPropertyUnits& s = SGTimeSecondsUnits::Instance();
    return table_.Bind(classInfo, {
        {inputGain, "InputGain", g, 0.0, 1.0, true},
        {frequency[0], "Frequency_0", hz, kMinFrequency, kMaxFrequency, true},
        {frequency[1], "Frequency_1", hz, kMinFrequency, kMaxFrequency, true},
        {frequency[2], "Frequency_2", hz, kMinFrequency, kMaxFrequency, true},
        {frequency[3], "Frequency_3", hz, kMinFrequency, kMaxFrequency, true},
        {frequency[4], "Frequency_4", hz, kMinFrequency, kMaxFrequency, true},
        {reverbTime[0], "ReverbTime_0", s, kMinReverbTime, kMaxReverbTime, true},
        {reverbTime[1], "ReverbTime_1", s, kMinReverbTime, kMaxReverbTime, true},
        {reverbTime[2], "ReverbTime_2", s, kMinReverbTime, kMaxReverbTime, true},
        {reverbTime[3], "ReverbTime_3", s, kMinReverbTime, kMaxReverbTime, true},
        {reverbTime[4], "ReverbTime_4", s, kMinReverbTime, kMaxReverbTime, true},
        {gain[0], "Gain_0", g, 0.0, kMaxGain, true},
        {gain[1], "Gain_1", g, 0.0, kMaxGain, true},
        {gain[2], "Gain_2", g, 0.0, kMaxGain, true},
        {gain[3], "Gain_3", g, 0.0, kMaxGain, true},
        {gain[4], "Gain_4", g, 0.0, kMaxGain, true},
    });
}

double PF5Combs::FeedbackFor(double frequencyHz, double reverbSeconds)
{
    // The gain for one trip round the loop that reaches 0.001, or -60 dB, after reverbSeconds. At
    // 100 Hz and 1 s there are 100 trips, so each gets 0.001 to the power 0.01, about 0.933.
    // Neither argument may be zero.
    return std::pow(0.001, (1.0 / frequencyHz) / reverbSeconds);
}

void PF5Combs::Process()
{
    inlets_.Take(*this);
    const SGSignal& in = inlets_.Inlet(0);
    SGSignal& out = OutletSignal(0);
    constexpr int kGlide = static_cast<int>(SGBlockLength);

    for (int k = 0; k < kCombs; ++k) {
        const auto i = static_cast<std::size_t>(k);
        SGComb& comb = *combs_[i];
        // The values are held within their ranges, so a loop never outgrows the comb's ring.
        if (frequency[i].TestAndClearChanged()) {
            // Stored before the reverb time is handled, because FeedbackFor below reads it.
            comb.frequency = pf::ClampedValue(frequency[i], kMinFrequency, kMaxFrequency);
            // The loop is one period long in samples, reached over one block rather than in a
            // jump.
            comb.delay.SetTarget(SGSampleRate / comb.frequency, kGlide);
        }
        if (reverbTime[i].TestAndClearChanged()) {
            const double seconds = pf::ClampedValue(reverbTime[i], kMinReverbTime, kMaxReverbTime);
            comb.gain.SetTarget(FeedbackFor(comb.frequency, seconds), kGlide);
        }
    }

    // The conditioned input: dither plus the input at the input gain, DC-blocked.
    inputGain.TestAndClearChanged();
    const float g = static_cast<float>(pf::ClampedValue(inputGain, 0.0, 1.0));
    // Must come before the loop, which adds the input to what is already in the buffer.
    dither_.Generate(conditioned_);
    float* x = conditioned_.Samples();
    const float* input = in.Samples();
    for (uint32_t n = 0; n < SGBlockLength; ++n)
        x[n] += g * input[n];
    DCBlockerProcess(blocker_, conditioned_, conditioned_);

    // The first comb writes the outlet at its gain, the others add theirs.
    float outGains[kCombs];
    for (int k = 0; k < kCombs; ++k) {
        gain[static_cast<std::size_t>(k)].TestAndClearChanged();
        outGains[k] = static_cast<float>(pf::ClampedValue(gain[static_cast<std::size_t>(k)], 0.0, kMaxGain));
    }
    combs_[0]->Process(conditioned_, out);
    float* y = out.Samples();
    // Scaled before the other combs are added, or the first comb's gain would apply to them too.
    for (uint32_t n = 0; n < SGBlockLength; ++n)
        y[n] *= outGains[0];
    for (int k = 1; k < kCombs; ++k)
        combs_[static_cast<std::size_t>(k)]->ProcessAdd(conditioned_, out, outGains[k]);
}
