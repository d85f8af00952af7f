// The flanger: its properties, the swept comb's impulse response and repeats, the sweep's delay
// block by block, the notches of the mix, the wet/dry law, DC and values beyond the ranges.

#include <cmath>
#include <vector>

#include "modules/effects/PFFlanger.h"
#include "tests/modules/effects/EffectTestSupport.h"

namespace {

using namespace pf::test;

constexpr double kBlocker = 0.999827; // the DC blocker's gain on the impulse's first sample
constexpr double kWet = 0.99985;      // the wet gain at mix 1, the dry gain at mix 0

std::unique_ptr<ProcessorHarness> Flanger(float low, float high, double feedback, double mix, double rate = 1.0)
{
    auto h = ProcessorHarness::Make<PFFlanger>();
    PFFlanger& f = h->As<PFFlanger>();
    f.frequencyRange.SetValue(low, high);
    f.feedback.SetValue(feedback);
    f.wetDryMix.SetValue(mix);
    f.rate.SetValue(rate);
    return h;
}

TEST(Flanger, PropertiesInDocumentOrderWithTheirRangesAndDefaults)
{
    PFFlanger flanger;
    SGPropertyTable& table = flanger.GetPropertyTable();
    struct Row {
        const char* name;
        double min, max;
    } const rows[] = {{"FrequencyRange", 20, 4000}, {"Rate", 0.001, 100}, {"Feedback", 0, 0.95}, {"WetDryMix", 0, 1}};
    ASSERT_EQ(table.Count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(table.GetPropertyInfo(i).Name(), rows[i].name);
        EXPECT_EQ(table.GetPropertyInfo(i).Minimum(), rows[i].min) << rows[i].name;
        EXPECT_EQ(table.GetPropertyInfo(i).Maximum(), rows[i].max) << rows[i].name;
        EXPECT_TRUE(table.GetProperty(i).IsChanged()) << "the first block takes every value";
    }
    EXPECT_EQ(table.GetPropertyInfo(0).Kind(), SGKindRange);
    EXPECT_EQ(flanger.frequencyRange.Get(), (SGRange{440.0f, 1600.0f}));
    EXPECT_EQ(flanger.rate.Get(), 1.0);
    EXPECT_EQ(flanger.feedback.Get(), 0.9);
    EXPECT_EQ(flanger.wetDryMix.Get(), 0.7);
    EXPECT_EQ(flanger.Comb().BufferLength(), 4608) << "0.1 s in whole blocks, plus one block";
}

TEST(Flanger, AFixedSweepDelaysTheInputByOnePeriodOfItsFrequency)
{
    // 441 Hz is a delay of 100 samples: one pulse, the blocker's and the wet gain's product.
    auto h = Flanger(441.0f, 441.0f, 0.0, 1.0);
    h->Connect(0, Impulse(1.0f, 1000));
    h->Run(20);
    const std::vector<float>& out = h->Outlet(0);
    EXPECT_NEAR(out[1100], kBlocker * kWet, 1e-5);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i != 1100) {
            ASSERT_LT(std::fabs(out[i]), 4e-4) << i << ": only the blocker's small tail besides the pulse";
        }
    }
}

TEST(Flanger, FeedbackRepeatsThePulseEveryPeriodScaledByTheFeedback)
{
    auto h = Flanger(441.0f, 441.0f, 0.9, 1.0);
    h->Connect(0, Impulse(1.0f, 1000));
    h->Run(20);
    const std::vector<float>& out = h->Outlet(0);
    // The blocker's small tail circulates too: each pulse is measured above the samples beside it.
    double expected = kBlocker * kWet;
    for (int k = 1; k <= 20; ++k) {
        const std::size_t at = 1000 + 100 * static_cast<std::size_t>(k);
        const double pulse = out[at] - 0.5 * (out[at - 1] + out[at + 1]);
        EXPECT_NEAR(pulse, expected, 1e-3 * expected) << "repeat " << k;
        expected *= 0.9;
    }
}

TEST(Flanger, TheLfoSweepsTheDelayBetweenTheRangeEndsOncePerBlock)
{
    // The LFO reads 0.5 + 0.5 sin at its phase (entries of 1024), then advances.
    const double rate = 2.0;
    auto h = Flanger(200.0f, 2000.0f, 0.5, 1.0, rate);
    h->Connect(0, WhiteNoise(3, 0.2f));
    const double increment = 1024.0 / ((44100.0 / 256.0) / rate);
    EXPECT_NEAR(pf::SweepLfo::IncrementFor(100.0), 594.4, 0.05) << "more than half a period a block";
    EXPECT_NEAR(pf::SweepLfo::IncrementFor(0.001) * (44100.0 / 256.0) * 1000.0, 1024.0, 1e-6)
        << "one period in 1000 s";
    double lowest = 1e9, highest = 0.0;
    for (int b = 0; b < 200; ++b) {
        h->Run();
        const double a = 0.5 + 0.5 * std::sin(2.0 * M_PI * std::fmod(b * increment, 1024.0) / 1024.0);
        const double hz = 200.0 + a * 1800.0;
        const PFFlanger& f = h->As<PFFlanger>();
        ASSERT_NEAR(f.Comb().frequency, hz, 0.05) << "block " << b;
        // The delay ends each block at the sweep's target (the first block takes it at once).
        ASSERT_NEAR(f.Comb().delay.value, 44100.0 / hz, 1e-3 * 44100.0 / hz) << "block " << b;
        lowest = std::min(lowest, hz);
        highest = std::max(highest, hz);
    }
    EXPECT_LT(lowest, 201.0);
    EXPECT_GT(highest, 1999.0);
    EXPECT_NEAR(h->As<PFFlanger>().Lfo().Phase(), std::fmod(200 * increment, 1024.0), 1e-6);
}

TEST(Flanger, HalfWetHalfDryCancelsAtTheNotchesOfTheDelay)
{
    // A delay of 100 samples beside the dry input: notches at 220.5 Hz and its odd multiples,
    // peaks at multiples of 441 Hz.
    struct Case {
        double hz;
        double gainLow, gainHigh;
    } const cases[] = {{220.5, 0.0, 0.03}, {661.5, 0.0, 0.03}, {441.0, 1.35, 1.45}, {882.0, 1.35, 1.45}};
    for (const Case& c : cases) {
        auto h = Flanger(441.0f, 441.0f, 0.0, 0.5);
        h->Connect(0, Sine(c.hz, 0.5));
        h->Run(400);
        const double gain = GoertzelAmplitude(h->Outlet(0), c.hz, 44100, 44100) / 0.5;
        EXPECT_GE(gain, c.gainLow) << c.hz;
        EXPECT_LE(gain, c.gainHigh) << c.hz;
    }
}

TEST(Flanger, AllDryIsTheInputAtTheDryGain)
{
    auto h = Flanger(440.0f, 1600.0f, 0.9, 0.0, 7.0);
    h->Connect(0, WhiteNoise(9, 0.5f));
    h->Run(50);
    const std::vector<float> in = SourceSamples(WhiteNoise(9, 0.5f), h->Outlet(0).size());
    for (std::size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(h->Outlet(0)[i], in[i] * kWet, 1e-6) << i;
}

TEST(Flanger, ADcOffsetStaysInTheDryPartOnly)
{
    auto h = Flanger(300.0f, 900.0f, 0.9, 0.5);
    h->Connect(0, Constant(0.5f));
    h->Run(1000); // six seconds: the blocker's corner is near 2.4 Hz
    const SGSignal& last = h->LastBlock(0);
    for (uint32_t i = 0; i < SGBlockLength; ++i)
        ASSERT_NEAR(last[i], 0.5 * 0.7071, 2e-3) << i;
}

TEST(Flanger, ValuesBeyondTheRangesAreTakenAtTheirEnds)
{
    // Set in code (documents and presets are clamped as they are read): a 1 Hz sweep would need a
    // delay far longer than the comb's ring.
    struct Case {
        float low, high;
        double feedback, rate;
        float clampedLow, clampedHigh;
        double clampedFeedback, clampedRate;
    } const cases[] = {
        {1.0f, 1.0f, 5.0, 1e9, 20.0f, 20.0f, 0.95, 100.0},
        {-300.0f, 1e30f, -1.0, -5.0, 20.0f, 4000.0f, 0.0, 0.001},
    };
    for (const Case& c : cases) {
        auto wild = Flanger(c.low, c.high, c.feedback, 1.0, c.rate);
        auto tame = Flanger(c.clampedLow, c.clampedHigh, c.clampedFeedback, 1.0, c.clampedRate);
        for (auto* h : {wild.get(), tame.get()}) {
            h->Connect(0, WhiteNoise(4, 0.5f));
            h->Run(60);
        }
        EXPECT_EQ(wild->Outlet(0), tame->Outlet(0)) << DescribeBitDifference(wild->Outlet(0), tame->Outlet(0));
        EXPECT_LE(wild->As<PFFlanger>().Comb().delay.value, 2205.0 + 1e-9);
    }
}

} // namespace
