// The five tuned combs: the property table, silence until the input gain is raised, each comb's
// period (autocorrelation) and decay, the weighting of the five, the feedback kept through a
// frequency change, and the comb rings at values beyond the ranges.

#include <cmath>
#include <string>
#include <vector>

#include "modules/effects/PF5Combs.h"
#include "tests/modules/effects/EffectTestSupport.h"

namespace {

using namespace pf::test;

// The lag in lo .. hi where the autocorrelation of the samples peaks, between samples by a
// parabola through the peak and its neighbours.
double AutocorrelationPeak(const std::vector<float>& x, int lo, int hi)
{
    auto r = [&](int lag) {
        double sum = 0.0;
        for (std::size_t i = 0; i + static_cast<std::size_t>(lag) < x.size(); ++i)
            sum += static_cast<double>(x[i]) * x[i + static_cast<std::size_t>(lag)];
        return sum;
    };
    int best = lo;
    double bestValue = r(lo);
    for (int lag = lo + 1; lag <= hi; ++lag) {
        const double v = r(lag);
        if (v > bestValue) {
            bestValue = v;
            best = lag;
        }
    }
    const double a = r(best - 1), b = bestValue, c = r(best + 1);
    const double denominator = a - 2.0 * b + c;
    return best + (denominator < 0.0 ? 0.5 * (a - c) / denominator : 0.0);
}

// Only comb k sounding, at gain 1, with the input at full gain.
std::unique_ptr<ProcessorHarness> OneComb(int k, double hz, double seconds)
{
    auto h = ProcessorHarness::Make<PF5Combs>();
    PF5Combs& c = h->As<PF5Combs>();
    c.inputGain.SetValue(1.0);
    for (int j = 0; j < PF5Combs::kCombs; ++j)
        c.gain[static_cast<std::size_t>(j)].SetValue(j == k ? 1.0 : 0.0);
    c.frequency[static_cast<std::size_t>(k)].SetValue(hz);
    c.reverbTime[static_cast<std::size_t>(k)].SetValue(seconds);
    return h;
}

TEST(FiveCombs, PropertiesInDocumentOrderWithTheirRangesAndDefaults)
{
    PF5Combs combs;
    SGPropertyTable& table = combs.GetPropertyTable();
    ASSERT_EQ(table.Count(), 16);
    EXPECT_EQ(table.GetPropertyInfo(0).Name(), "InputGain");
    EXPECT_EQ(combs.inputGain.Get(), 0.0) << "a new resonator is silent";
    const double frequencies[] = {110, 220, 440, 880, 1760};
    const double times[] = {1, 2, 3, 4, 5};
    const double gains[] = {1, 0.5, 0.25, 0.125, 0.0625};
    for (int k = 0; k < 5; ++k) {
        const std::string n = std::to_string(k);
        const SGPropertyInfo& f = table.GetPropertyInfo(1 + k);
        const SGPropertyInfo& t = table.GetPropertyInfo(6 + k);
        const SGPropertyInfo& g = table.GetPropertyInfo(11 + k);
        EXPECT_EQ(f.Name(), "Frequency_" + n);
        EXPECT_EQ(t.Name(), "ReverbTime_" + n);
        EXPECT_EQ(g.Name(), "Gain_" + n);
        EXPECT_EQ(f.Minimum(), 16.0);
        EXPECT_EQ(f.Maximum(), 2000.0);
        EXPECT_EQ(t.Minimum(), 0.02);
        EXPECT_EQ(t.Maximum(), 10.0);
        EXPECT_EQ(g.Maximum(), 1.5);
        EXPECT_EQ(combs.frequency[static_cast<std::size_t>(k)].Get(), frequencies[k]);
        EXPECT_EQ(combs.reverbTime[static_cast<std::size_t>(k)].Get(), times[k]);
        EXPECT_EQ(combs.gain[static_cast<std::size_t>(k)].Get(), gains[k]);
        EXPECT_EQ(combs.Comb(k).BufferLength(), 2816) << "room for a loop of 16 Hz";
    }
}

TEST(FiveCombs, WithTheInputGainAtZeroOnlyTheDitherRings)
{
    auto h = ProcessorHarness::Make<PF5Combs>();
    h->Connect(0, WhiteNoise(1, 1.0f));
    h->Run(400);
    EXPECT_LT(Peak(h->Outlet(0)), 1e-5);
    EXPECT_GT(Peak(h->Outlet(0)), 0.0f) << "the dither does ring";
}

TEST(FiveCombs, EachCombRingsAtItsPeriod)
{
    const double frequencies[] = {110, 220, 440, 880, 1760};
    for (int k = 0; k < 5; ++k) {
        auto h = OneComb(k, frequencies[k], 1.0);
        h->Connect(0, Impulse());
        h->RunFrames(22050);
        const double period = 44100.0 / frequencies[k];
        const int lo = static_cast<int>(period * 0.5), hi = static_cast<int>(period * 1.5);
        EXPECT_NEAR(AutocorrelationPeak(h->Outlet(0), lo, hi), period, 0.5) << "comb " << k;
    }
}

TEST(FiveCombs, EachCombFallsBy60DecibelsInItsReverbTime)
{
    // Tunings of whole-sample loops: a loop read between samples also loses some of its highest
    // harmonics on every pass (linear interpolation), which would shorten the measured decay.
    const double frequencies[] = {110.25, 220.5, 441.0, 882.0, 1764.0};
    for (int k = 0; k < 5; ++k) {
        const double seconds = k + 1.0;
        auto h = OneComb(k, frequencies[k], seconds);
        h->Connect(0, Impulse());
        h->RunFrames(static_cast<int64_t>(0.8 * seconds * SGSampleRate));
        EXPECT_NEAR(Rt60Seconds(h->Outlet(0)), seconds, 0.05 * seconds) << "comb " << k;
    }
}

TEST(FiveCombs, TheFiveSoundTogetherAtTheirGains)
{
    // Each comb's first pulse comes one period after the impulse, at its gain.
    auto h = ProcessorHarness::Make<PF5Combs>();
    PF5Combs& c = h->As<PF5Combs>();
    c.inputGain.SetValue(1.0);
    const double frequencies[] = {110.25, 220.5, 441.0, 882.0, 1764.0};
    for (int k = 0; k < 5; ++k)
        c.frequency[static_cast<std::size_t>(k)].SetValue(frequencies[k]);
    h->Connect(0, Impulse(1.0f, 2000));
    h->Run(12);
    const double gains[] = {1, 0.5, 0.25, 0.125, 0.0625};
    const int periods[] = {400, 200, 100, 50, 25};
    // Before any comb repeats (sample 25 .. 49 after the impulse) only comb 4 has sounded once.
    EXPECT_NEAR(h->Outlet(0)[2000 + 25], 0.999827 * gains[4], 1e-4);
    // At 400 samples every comb has a pulse: 1 + 2 + 4 + 8 + 16 passes of the feedback.
    double sum = 0.0;
    for (int k = 0; k < 5; ++k) {
        const int passes = 400 / periods[k];
        const double g = PF5Combs::FeedbackFor(frequencies[k], k + 1.0);
        sum += gains[k] * 0.999827 * std::pow(g, passes - 1);
    }
    EXPECT_NEAR(h->Outlet(0)[2400], sum, 1e-3);
}

TEST(FiveCombs, AFrequencyChangeAloneKeepsTheFeedbackGain)
{
    auto h = ProcessorHarness::Make<PF5Combs>();
    PF5Combs& c = h->As<PF5Combs>();
    h->Run(2);
    const double before = c.Comb(0).gain.value;
    EXPECT_NEAR(before, PF5Combs::FeedbackFor(110.0, 1.0), 1e-12);
    c.frequency[0].SetValue(1760.0);
    h->Run(2);
    EXPECT_EQ(c.Comb(0).gain.value, before);
    EXPECT_NEAR(c.Comb(0).delay.value, 44100.0 / 1760.0, 1e-9);
    c.reverbTime[0].SetValue(1.0);
    h->Run(2);
    EXPECT_NEAR(c.Comb(0).gain.value, PF5Combs::FeedbackFor(1760.0, 1.0), 1e-12);
}

TEST(FiveCombs, ValuesBeyondTheRangesAreTakenAtTheirEnds)
{
    // Set in code, beyond what documents and controls give: a 1 Hz loop would be longer than the
    // ring, a loop of a millionth of a second shorter than a sample.
    auto Run = [](double lowHz, double highHz, double seconds, double gain, double input) {
        auto h = ProcessorHarness::Make<PF5Combs>();
        PF5Combs& c = h->As<PF5Combs>();
        c.inputGain.SetValue(input);
        for (std::size_t k = 0; k < 5; ++k) {
            c.frequency[k].SetValue(k % 2 ? highHz : lowHz);
            c.reverbTime[k].SetValue(seconds);
            c.gain[k].SetValue(gain);
        }
        h->Connect(0, WhiteNoise(6, 0.5f));
        h->Run(80);
        return h;
    };
    auto wild = Run(1.0, 1e6, 1e9, 100.0, 50.0);
    auto tame = Run(16.0, 2000.0, 10.0, 1.5, 1.0);
    EXPECT_EQ(wild->Outlet(0), tame->Outlet(0)) << DescribeBitDifference(wild->Outlet(0), tame->Outlet(0));
    auto negative = Run(-400.0, 0.0, -1.0, -3.0, -2.0);
    auto ends = Run(16.0, 16.0, 0.02, 0.0, 0.0);
    EXPECT_EQ(negative->Outlet(0), ends->Outlet(0));
}

} // namespace
