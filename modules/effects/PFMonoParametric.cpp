/*
 * Runs each channel through dither, a DC blocker, two shelves and two peaking bands, in place in
 * the outlet signal. Process first lets TakeChangedProperties turn flagged properties into filter
 * coefficients, so these stay constant for the whole block. The setters of a section only store
 * intermediate values; a Take call must follow them before the section's Process sees the change.
 * Both channels receive identical coefficients, while the sample history sits in each channel's
 * own sections.
 */
#include "modules/effects/PFMonoParametric.h"

#include <cmath>

#include "signal/Recipes.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Converts Hz to radians per sample; a quarter of the sample rate gives pi / 2.
double Radians(double hz) { return kTwoPi * hz / SGSampleRate; }

} // namespace

// ---- Peaking band

void ParaEQPeakSection::SetCentre(double hz) { c = -std::cos(Radians(hz)); }

void ParaEQPeakSection::SetBandwidth(double hz)
{
    // A narrow band brings a close to 1: at 44100 Hz, 20 Hz gives t = 0.00142 and a = 0.997. Since
    // t is above 0 for the clamped bandwidths, a stays below 1 and the feedback decays.
    const double t = std::tan(0.5 * Radians(hz));
    a = (1.0 - t) / (1.0 + t);
}

// The factor 0.05 is 1 / 20, for an amplitude ratio: 20 dB gives K = 10, 0 dB gives 1.
void ParaEQPeakSection::SetGain(double decibels) { K = std::pow(10.0, decibels * 0.05); }

void ParaEQPeakSection::TakeNumerators()
{
    // With K = 1 these become p0 = 1 and p2 = a, so the x and y history terms cancel from rest and
    // the output equals the input. p1 does not depend on K, which is why one factor serves both x1
    // and y1.
    p0 = (1.0 + a + K - K * a) * 0.5;
    p1 = (1.0 + a) * c;
    p2 = (1.0 - K + a + K * a) * 0.5;
}

void ParaEQPeakSection::Process(SGSignal& signal)
{
    float* s = signal.Samples();
    for (uint32_t i = 0; i < SGBlockLength; ++i) {
        const float x = s[i];
        // The sum is formed in double and rounded once; the rounded value is both the output and
        // the history fed back, so the two never differ.
        const float y = static_cast<float>(p0 * x + p1 * (x1 - y1) + p2 * x2 - a * y2);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        s[i] = y;
    }
}

// ---- Shelves

void ParaEQShelfSection::SetCorner(double hz)
{
    const double w0 = Radians(hz);
    cosW0 = std::cos(w0);
    sinW0 = std::sin(w0);
}

void ParaEQShelfSection::SetGain(double decibels)
{
    // The factor is 1 / 40, not 1 / 20, because A is the square root of the shelf's linear gain:
    // 20 dB gives A = 3.162 and A * A = 10.
    A = std::pow(10.0, decibels * 0.025);
    // The expression under the root reduces to 2 A, which is positive for any gain. A = 1 gives
    // 1.41421, the member's initial value.
    beta = std::sqrt(A * A + 1.0 - (A - 1.0) * (A - 1.0));
}

void ParaEQShelfSection::TakeLowShelf()
{
    // Dividing by a0 gives the current output a weight of 1, as Process expects. At DC the sine
    // terms cancel and the sums leave 4 A^2 (1 - cosW0) over 4 (1 - cosW0), a gain of A^2. With A
    // = 1 numerator and denominator coincide and the shelf is flat.
    const double s = beta * sinW0;
    const double a0 = (A + 1.0) + (A - 1.0) * cosW0 + s;
    b0 = A * ((A + 1.0) - (A - 1.0) * cosW0 + s) / a0;
    b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cosW0) / a0;
    b2 = A * ((A + 1.0) - (A - 1.0) * cosW0 - s) / a0;
    a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cosW0) / a0;
    a2 = ((A + 1.0) + (A - 1.0) * cosW0 - s) / a0;
}

void ParaEQShelfSection::TakeHighShelf()
{
    // Here the gain is 1 at DC, and at half the sample rate 4 A^2 (1 + cosW0) over 4 (1 + cosW0),
    // again A^2. The sine term cancels at both ends, so its weight shapes only the transition.
    const double s = A * beta * sinW0;
    const double a0 = (A + 1.0) - (A - 1.0) * cosW0 + s;
    b0 = A * ((A + 1.0) + (A - 1.0) * cosW0 + s) / a0;
    b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cosW0) / a0;
    b2 = A * ((A + 1.0) + (A - 1.0) * cosW0 - s) / a0;
    a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cosW0) / a0;
    a2 = ((A + 1.0) - (A - 1.0) * cosW0 - s) / a0;
}

void ParaEQShelfSection::Process(SGSignal& signal)
{
    float* s = signal.Samples();
    for (uint32_t i = 0; i < SGBlockLength; ++i) {
        const float x = s[i];
        const float y = static_cast<float>(b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        s[i] = y;
    }
}

// ---- The equaliser

PFMonoParametric::PFMonoParametric() : PFMonoParametric(1) {}

// The channel count must be 1 or 2, because channels_ has two entries and is indexed up to this
// count.
PFMonoParametric::PFMonoParametric(int channels)
    : SGSignalProcessor(nullptr, channels, channels), channelCount_(channels), dither_(pf::MakeDitherSource())
{
}

void PFMonoParametric::Reset()
{
    for (Channel& ch : channels_) {
        ch.blocker = DCBlockerState{};
        ch.high.ClearState();
        ch.low.ClearState();
        ch.peak1.ClearState();
        ch.peak2.ClearState();
    }
    dither_.Restart();
    // Clearing the states leaves the coefficients alone; marking the properties has the next block
    // work them out again from the current values.
    MarkPropertiesChanged();
}

SGPropertyTable& PFMonoParametric::GetPropertyTable()
{
    static SGStaticPropertyTable::ClassInfo classInfo;
    const SGPropertyUnits& hz = SGFrequencyUnits::Instance();
    const SGPropertyUnits& db = SGDecibelUnits::Instance();
    SGStaticPropertyTable& table = table_.Bind(classInfo, {
        {hsCutoffFrequency, "HSCutoffFrequency", hz, 500.0, 18000.0, true},
        {hsGain, "HSGain", db, -kMaxGain, kMaxGain, true},
        {bp1CenterFrequency, "BP1CenterFrequency", hz, 20.0, 18000.0, true},
        {bp1Bandwidth, "BP1Bandwidth", hz, kMinBandwidth, kMaxBandwidth, true},
        {bp1Gain, "BP1Gain", db, -kMaxGain, kMaxGain, true},
        {bp2CenterFrequency, "BP2CenterFrequency", hz, 20.0, 18000.0, true},
        {bp2Bandwidth, "BP2Bandwidth", hz, kMinBandwidth, kMaxBandwidth, true},
        {bp2Gain, "BP2Gain", db, -kMaxGain, kMaxGain, true},
        {lsCutoffFrequency, "LSCutoffFrequency", hz, 20.0, 10000.0, true},
        {lsGain, "LSGain", db, -kMaxGain, kMaxGain, true},
    });
    // A new equaliser's bandwidths lie below the controls' range; a document, clipboard text or
    // preset that holds them keeps them so.
    static const bool startValuesKept = [] {
        // This initialiser runs once, on the first call and after Bind, and acts on the class info
        // that all mono and stereo instances share.
        classInfo.SetStoredMinimum("BP1Bandwidth", kStartBandwidth);
        classInfo.SetStoredMinimum("BP2Bandwidth", kStartBandwidth);
        return true;
    }();
    (void)startValuesKept;
    return table;
}

void PFMonoParametric::TakeChangedProperties()
{
    using pf::ClampedValue;
    // Every section of every channel alike.
    auto each = [this](auto&& change) {
        for (int k = 0; k < channelCount_; ++k)
            change(channels_[static_cast<std::size_t>(k)]);
    };
    // The member pointer names the band within a channel, so one loop body serves both peaks in
    // every channel.
    struct Peak {
        SGDoubleProperty& centre;
        SGDoubleProperty& bandwidth;
        SGDoubleProperty& gain;
        ParaEQPeakSection Channel::*section;
    } const peaks[] = {{bp1CenterFrequency, bp1Bandwidth, bp1Gain, &Channel::peak1},
                       {bp2CenterFrequency, bp2Bandwidth, bp2Gain, &Channel::peak2}};
    for (const Peak& p : peaks) {
        // The start value lies below the controls' range and is used as it stands.
        const bool centre = p.centre.TestAndClearChanged();
        // Each flag is cleared in its own statement; joined by || directly, a set first flag would
        // leave the others pending.
        const bool bandwidth = p.bandwidth.TestAndClearChanged();
        const bool gain = p.gain.TestAndClearChanged();
        if (!(centre || bandwidth || gain))
            continue;
        const double f = ClampedValue(p.centre, 20.0, 18000.0);
        const double b = ClampedValue(p.bandwidth, kStartBandwidth, kMaxBandwidth);
        const double g = ClampedValue(p.gain, -kMaxGain, kMaxGain);
        each([&](Channel& ch) {
            ParaEQPeakSection& s = ch.*p.section;
            if (centre)
                s.SetCentre(f);
            if (bandwidth)
                s.SetBandwidth(b);
            if (gain)
                s.SetGain(g);
            // The numerators mix a, c and K, so a change to any one of them requires this step,
            // after the setters.
            s.TakeNumerators();
        });
    }
    struct Shelf {
        SGDoubleProperty& corner;
        SGDoubleProperty& gain;
        double lowest, highest;
        ParaEQShelfSection Channel::*section;
        bool high;
    } const shelves[] = {{lsCutoffFrequency, lsGain, 20.0, 10000.0, &Channel::low, false},
                         {hsCutoffFrequency, hsGain, 500.0, 18000.0, &Channel::high, true}};
    for (const Shelf& s : shelves) {
        const bool corner = s.corner.TestAndClearChanged();
        const bool gain = s.gain.TestAndClearChanged();
        if (!(corner || gain))
            continue;
        const double f = ClampedValue(s.corner, s.lowest, s.highest);
        const double g = ClampedValue(s.gain, -kMaxGain, kMaxGain);
        each([&](Channel& ch) {
            ParaEQShelfSection& section = ch.*s.section;
            if (corner)
                section.SetCorner(f);
            if (gain)
                section.SetGain(g);
            if (s.high)
                section.TakeHighShelf();
            else
                section.TakeLowShelf();
        });
    }
}

void PFMonoParametric::Process()
{
    inlets_.Take(*this);
    TakeChangedProperties();
    // Dither for every channel first (left, then right), then each channel's chain; the outlet
    // is the work buffer.
    for (int k = 0; k < channelCount_; ++k)
        dither_.Generate(OutletSignal(k));
    for (int k = 0; k < channelCount_; ++k) {
        SGSignal& s = OutletSignal(k);
        // The outlet already holds this channel's dither, so the input is added to it, not
        // assigned.
        s += inlets_.Inlet(k);
        Channel& ch = channels_[static_cast<std::size_t>(k)];
        DCBlockerProcess(ch.blocker, s, s);
        ch.high.Process(s);
        ch.low.Process(s);
        ch.peak1.Process(s);
        ch.peak2.Process(s);
    }
}
