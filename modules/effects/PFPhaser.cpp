/*
 * Passes the dithered, DC-blocked input through a chain of swept allpass sections with feedback,
 * then adds the untouched input. Process fixes the coefficients, feedback and depth for a block,
 * runs the chain one sample at a time, and stores the section states, the feedback sample and its
 * blocker for the next block.
 */
#include "modules/effects/PFPhaser.h"

#include <algorithm>
#include <iterator>

PFPhaser::PFPhaser() : SGSignalProcessor(nullptr, 1, 1), dither_(pf::MakeDitherSource()) {}

void PFPhaser::Reset()
{
    inputBlocker_ = DCBlockerState{};
    feedbackBlocker_ = DCBlockerState{};
    lfo_.Restart();
    std::fill(std::begin(states_), std::end(states_), 0.0f);
    feedbackSample_ = 0.0f;
    dither_.Restart();
    MarkPropertiesChanged();
}

SGPropertyTable& PFPhaser::GetPropertyTable()
{
    static SGStaticPropertyTable::ClassInfo classInfo;
    const SGPropertyUnits& hz = SGFrequencyUnits::Instance();
    const SGPropertyUnits& fraction = SGFractionUnits::Instance();
    return table_.Bind(classInfo, {
        {frequencyRange, "FrequencyRange", hz, pf::SweepLfo::kMinFrequency, pf::SweepLfo::kMaxFrequency, true},
        {rate, "Rate", hz, pf::SweepLfo::kMinRate, pf::SweepLfo::kMaxRate, true},
        {feedback, "Feedback", fraction, 0.0, kMaxFeedback, true},
        {depth, "Depth", fraction, 0.0, 1.0, true},
    });
}

PFPhaser::Coefficients PFPhaser::CoefficientsFor(float sweepHz)
{
    // The sweep frequency as a fraction of half the sample rate. At 2205 Hz and a 44100 Hz rate w
    // is 0.1, giving a = 0.9 / 1.1 = 0.818, b = 0.802 and c = 0.786.
    const float w = static_cast<float>(sweepHz / (SGSampleRate * 0.5));
    auto coefficient = [](float wc) { return (1.0f - wc) / (1.0f + wc); };
    const float a = coefficient(w);
    const float b = coefficient(w * 1.1f);
    const float c = coefficient(w * 1.2f);
    return {{c, c, b, b, a, a}};
}

void PFPhaser::Process()
{
    inlets_.Take(*this);
    const SGSignal& in = inlets_.Inlet(0);
    SGSignal& out = OutletSignal(0);

    if (rate.TestAndClearChanged())
        lfo_.SetRate(rate.Get());
    frequencyRange.TestAndClearChanged(); // read every block anyway
    feedback.TestAndClearChanged();
    depth.TestAndClearChanged();
    // Next belongs here once per block; a further call would advance the sweep again.
    const Coefficients k = CoefficientsFor(lfo_.Next(frequencyRange));
    const float fb = static_cast<float>(pf::ClampedValue(feedback, 0.0, kMaxFeedback));
    const float d = static_cast<float>(pf::ClampedValue(depth, 0.0, 1.0));

    dither_.AddTo(in, out);
    DCBlockerProcess(inputBlocker_, out, out);

    // The chain, sample by sample (each sample feeds the next one back), with the states kept in
    // registers for the block.
    float s[kSections];
    for (int j = 0; j < kSections; ++j)
        s[j] = states_[j];
    float back = feedbackSample_;
    DCBlockerState blocker = feedbackBlocker_;
    float* y = out.Samples();
    for (uint32_t i = 0; i < SGBlockLength; ++i) {
        // The feedback is the previous sample's chain output, so the sections cannot each be run
        // over a whole block in turn.
        float x = back * fb + y[i];
        for (int j = 0; j < kSections; ++j) {
            // Each section computes y = -c x + x1 + c y1 with a single state that holds x + c y
            // for the next sample. Its gain is 1 at every frequency and only the phase turns; it
            // is stable while c lies between -1 and 1.
            const float section = s[j] - k.c[j] * x;
            s[j] = x + k.c[j] * section;
            x = section;
        }
        y[i] = x;
        back = DCBlockerStep(blocker, x);
    }
    for (int j = 0; j < kSections; ++j)
        states_[j] = s[j];
    feedbackSample_ = back;
    feedbackBlocker_ = blocker;

    // The phased part at Depth over the dry input.
    const float* x = in.Samples();
    // The dry input is read again after the outlet was overwritten, so the two must not share
    // storage.
    for (uint32_t i = 0; i < SGBlockLength; ++i)
        y[i] = y[i] * d + x[i];
}
