// The phaser: its properties, the notch where the six sections turn the phase by 180 degrees, the
// sweep that moves it, depth 0, DC and strong feedback.

#include <cmath>
#include <vector>

#include "modules/effects/PFPhaser.h"
#include "tests/modules/effects/EffectTestSupport.h"

namespace {

using namespace pf::test;

std::unique_ptr<ProcessorHarness> Phaser(float low, float high, double feedback, double depth, double rate = 0.55)
{
    auto h = ProcessorHarness::Make<PFPhaser>();
    PFPhaser& p = h->As<PFPhaser>();
    p.frequencyRange.SetValue(low, high);
    p.feedback.SetValue(feedback);
    p.depth.SetValue(depth);
    p.rate.SetValue(rate);
    return h;
}

// The phase of the phased part against the dry input at hz, in radians: the input's DC blocker
// a (1 - z^-1) / (1 - p z^-1), then the six sections (z^-1 - c) / (1 - c z^-1).
double ChainPhase(const PFPhaser::Coefficients& k, double hz)
{
    const double w = 2.0 * M_PI * hz / SGSampleRate;
    const double p = 0.999655;
    double phase = std::atan2(std::sin(w), 1.0 - std::cos(w)) - std::atan2(p * std::sin(w), 1.0 - p * std::cos(w));
    for (float c : k.c)
        phase += -w - 2.0 * std::atan2(c * std::sin(w), 1.0 - c * std::cos(w));
    return phase;
}

// Where the chain's phase passes -180 degrees, by bisection.
double Frequency180(const PFPhaser::Coefficients& k)
{
    double lo = 1.0, hi = 22000.0;
    for (int i = 0; i < 100; ++i) {
        const double mid = 0.5 * (lo + hi);
        (ChainPhase(k, mid) > -M_PI ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

double GainAt(ProcessorHarness& h, double hz, int blocks)
{
    h.Connect(0, Sine(hz, 0.5));
    h.Run(blocks);
    const std::size_t n = h.Outlet(0).size();
    return GoertzelAmplitude(h.Outlet(0), hz, n - 22050, 22050) / 0.5;
}

TEST(Phaser, PropertiesInDocumentOrderWithTheirRangesAndDefaults)
{
    PFPhaser phaser;
    SGPropertyTable& table = phaser.GetPropertyTable();
    const char* names[] = {"FrequencyRange", "Rate", "Feedback", "Depth"};
    ASSERT_EQ(table.Count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(table.GetPropertyInfo(i).Name(), names[i]);
    EXPECT_EQ(table.GetPropertyInfo(0).Minimum(), 20.0);
    EXPECT_EQ(table.GetPropertyInfo(0).Maximum(), 4000.0);
    EXPECT_EQ(table.GetPropertyInfo(2).Maximum(), 0.95);
    EXPECT_EQ(phaser.frequencyRange.Get(), (SGRange{440.0f, 1600.0f}));
    EXPECT_EQ(phaser.rate.Get(), 0.55);
    EXPECT_EQ(phaser.feedback.Get(), 0.7);
    EXPECT_EQ(phaser.depth.Get(), 1.0);
}

TEST(Phaser, CoefficientsOfTheThreePairs)
{
    const PFPhaser::Coefficients k = PFPhaser::CoefficientsFor(2205.0f); // w = 0.1
    const float expected[] = {0.88f / 1.12f, 0.88f / 1.12f, 0.89f / 1.11f, 0.89f / 1.11f, 0.9f / 1.1f, 0.9f / 1.1f};
    for (int j = 0; j < 6; ++j)
        EXPECT_NEAR(k.c[j], expected[j], 1e-6) << j;
}

TEST(Phaser, ASineWhereTheSectionsTurnThePhaseHalfRoundIsCancelled)
{
    for (float sweep : {300.0f, 1000.0f, 3000.0f}) {
        const double f180 = Frequency180(PFPhaser::CoefficientsFor(sweep));
        auto notch = Phaser(sweep, sweep, 0.0, 1.0);
        EXPECT_LT(20.0 * std::log10(GainAt(*notch, f180, 200)), -30.0) << sweep << " Hz sweep, notch at " << f180;
        auto below = Phaser(sweep, sweep, 0.0, 1.0);
        EXPECT_GT(20.0 * std::log10(GainAt(*below, f180 / 4.0, 200)), -6.0) << sweep;
    }
}

TEST(Phaser, TheSweepMovesTheNotchBetweenTheRangeEnds)
{
    // An LFO of 200 blocks a period: at block 150 it stands at its bottom (the low end), at block
    // 50 at its top. A sine at the low end's notch is cancelled only near the bottom.
    const double rate = (44100.0 / 256.0) / 200.0;
    const float low = 500.0f, high = 3000.0f;
    auto h = Phaser(low, high, 0.0, 1.0, rate);
    const double f180 = Frequency180(PFPhaser::CoefficientsFor(low));
    h->Connect(0, Sine(f180, 0.5));
    h->Run(200);
    const std::vector<double> rms = RmsPerWindow(h->Outlet(0), SGBlockLength);
    EXPECT_LT(rms[150], 0.05 * rms[50]) << rms[150] << " against " << rms[50];
    EXPECT_GT(rms[50], 0.5);
}

TEST(Phaser, DepthZeroIsTheInputBitForBit)
{
    auto h = Phaser(200.0f, 3000.0f, 0.95, 0.0, 3.0);
    h->Connect(0, WhiteNoise(2, 0.7f));
    h->Run(40);
    const std::vector<float> in = SourceSamples(WhiteNoise(2, 0.7f), h->Outlet(0).size());
    EXPECT_EQ(h->Outlet(0), in) << DescribeBitDifference(h->Outlet(0), in);
}

TEST(Phaser, ADcOffsetStaysInTheDryPartOnly)
{
    auto h = Phaser(440.0f, 1600.0f, 0.7, 1.0);
    h->Connect(0, Constant(0.5f));
    h->Run(1000);
    const SGSignal& last = h->LastBlock(0);
    for (uint32_t i = 0; i < SGBlockLength; ++i)
        ASSERT_NEAR(last[i], 0.5, 1e-3) << i;
}

TEST(Phaser, StrongestFeedbackStaysBoundedForAMinute)
{
    auto h = Phaser(20.0f, 4000.0f, 0.95, 1.0, 5.0);
    h->KeepOutlets(false);
    h->Connect(0, WhiteNoise(8, 1.0f));
    float peak = 0.0f;
    for (int b = 0; b < 10336; ++b) {
        h->Run();
        for (uint32_t i = 0; i < SGBlockLength; ++i)
            peak = std::max(peak, std::fabs(h->LastBlock(0)[i]));
    }
    EXPECT_LT(peak, 20.0f);
    EXPECT_GT(peak, 1.0f);
}

TEST(Phaser, ValuesBeyondTheRangesAreTakenAtTheirEnds)
{
    auto wild = Phaser(-5.0f, 1e9f, 3.0, 7.0, 1e6);
    auto tame = Phaser(20.0f, 4000.0f, 0.95, 1.0, 100.0);
    for (auto* h : {wild.get(), tame.get()}) {
        h->Connect(0, WhiteNoise(4, 0.5f));
        h->Run(60);
    }
    EXPECT_EQ(wild->Outlet(0), tame->Outlet(0)) << DescribeBitDifference(wild->Outlet(0), tame->Outlet(0));
}

} // namespace
