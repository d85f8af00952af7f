// The Risset filter bank: the filters a new bank activates, the bell of gains over the range, the
// peaks of the bank's response at its filters' centres, the glide that stands still at Rate 0 and
// runs on for ever otherwise (in both directions, the ring start moving on), and the range and
// spacing guards.

#include <cmath>
#include <limits>
#include <vector>

#include "modules/effects/PFRissetFilters.h"
#include "tests/modules/effects/EffectTestSupport.h"

namespace {

using namespace pf::test;

void SetRange(ProcessorHarness& h, float low, float high)
{
    h.As<PFRissetFilters>().range.SetValue(low, high);
}

TEST(RissetFilters, ANewBankActivatesTenFiltersFromOneHundredHertzUp)
{
    auto h = ProcessorHarness::Make<PFRissetFilters>();
    h->Connect(0, WhiteNoise(1u, 0.5f));
    h->Run(1);
    const auto& p = h->As<PFRissetFilters>();
    EXPECT_EQ(p.RingStart(), 0);
    ASSERT_EQ(p.ActiveCount(), 10);
    const double glide = std::pow(2.0, 0.1 / pf::kBlockRate); // the first block's step up
    for (int k = 0; k < 10; ++k)
        EXPECT_NEAR(p.Filter(k).frequency, 100.0 * std::pow(1.5, k) * glide, 1e-9 * p.Filter(k).frequency) << k;
    // In the first block every gain is taken at once.
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(p.Filter(k).gain.stepsLeft, 0) << k;
}

TEST(RissetFilters, TheGainsFollowABellOverTheLogarithmicRange)
{
    auto h = ProcessorHarness::Make<PFRissetFilters>();
    SetRange(*h, 100.0f, 6400.0f);
    SetDouble(*h, "Spacing", 2.0);
    SetInt(*h, "MaxFilters", 50);
    SetDouble(*h, "Rate", 1e-9); // gains set, frequencies as good as still
    h->Run(1);
    const auto& p = h->As<PFRissetFilters>();
    ASSERT_EQ(p.ActiveCount(), 6) << "100 .. 3200 Hz lie below the top";
    // 1 in the geometric middle (800 Hz), about -84 dB at the bottom, symmetric in between.
    const double expected[] = {6.4e-5, 7.17e-4, 0.0894, 1.0, 0.0894, 7.17e-4};
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(p.Filter(k).gain.value, expected[k], expected[k] * 0.01) << p.Filter(k).frequency;
}

// The magnitude of the bank's response at hz, from its response to an impulse with the glide and
// the gains frozen (Rate 0 after one block that set the gains).
struct FrozenBank {
    std::unique_ptr<ProcessorHarness> h = ProcessorHarness::Make<PFRissetFilters>();
    std::vector<float> response;

    template <class Set>
    explicit FrozenBank(Set set)
    {
        set(*h);
        SetDouble(*h, "Rate", 1e-9);
        h->Connect(0, Impulse(1.0f, 2 * SGBlockLength));
        h->Run(1);
        SetDouble(*h, "Rate", 0.0);
        h->ClearOutlets();
        h->RunFrames(32768);
        response = h->Outlet(0);
    }
    // |H(hz)|: the response's DFT at hz (the amplitude measure is 2 |X| / N).
    double Magnitude(double hz) const { return GoertzelAmplitude(response, hz) * response.size() / 2.0; }
    // The frequency of the highest magnitude within a factor `around` of hz.
    double PeakNear(double hz, double around) const
    {
        double best = hz, most = -1.0;
        for (double f = hz / around; f <= hz * around; f *= 1.001) {
            const double m = Magnitude(f);
            if (m > most) {
                most = m;
                best = f;
            }
        }
        return best;
    }
};

TEST(RissetFiltersPeaks, OneFilterPeaksAtTheRingStart)
{
    struct Case {
        float low, high;
        double q;
    } const cases[] = {{250.0f, 4000.0f, 0.2}, {80.0f, 4000.0f, 1.0}, {1000.0f, 9000.0f, 0.0}};
    for (const Case& c : cases) {
        FrozenBank bank([&](ProcessorHarness& h) {
            SetRange(h, c.low, c.high);
            SetInt(h, "MaxFilters", 1);
            SetDouble(h, "FilterQ", c.q);
        });
        const auto& p = bank.h->As<PFRissetFilters>();
        ASSERT_EQ(p.ActiveCount(), 1);
        const double centre = p.Filter(0).frequency;
        EXPECT_GE(centre, c.low);
        EXPECT_NEAR(bank.PeakNear(centre, 1.3), centre, centre * 0.02) << c.low << " q " << c.q;
        // 0 dB at the centre but for the filter's gain, and 3 dB down a bandwidth of centre / q
        // apart, with the ring start's own q = FilterQ x 49 + 1.
        const double top = bank.Magnitude(centre);
        EXPECT_NEAR(top, p.Filter(0).gain.value, 0.02 * p.Filter(0).gain.value);
        const double q = c.q * 49.0 + 1.0;
        const double half = 1.0 / (2.0 * q);
        for (double edge : {centre * (std::sqrt(1.0 + half * half) - half), centre * (std::sqrt(1.0 + half * half) + half)})
            EXPECT_NEAR(bank.Magnitude(edge) / top, std::sqrt(0.5), 0.03) << edge;
    }
}

TEST(RissetFiltersPeaks, EveryActiveFilterIsAPeakOfTheBank)
{
    FrozenBank bank([](ProcessorHarness& h) {
        SetRange(h, 100.0f, 6400.0f);
        SetDouble(h, "Spacing", 2.0);
        SetInt(h, "MaxFilters", 50);
        SetDouble(h, "FilterQ", 0.5);
    });
    const auto& p = bank.h->As<PFRissetFilters>();
    ASSERT_EQ(p.ActiveCount(), 6);
    // The three loudest (400, 800 and 1600 Hz); the others lie 40 dB and more below them, under
    // their skirts.
    for (int k = 2; k < 5; ++k) {
        const double centre = p.Filter(k).frequency;
        EXPECT_NEAR(bank.PeakNear(centre, 1.2), centre, centre * 0.02) << centre;
    }
    // Halfway between the two loudest filters the response is far down on the peaks.
    EXPECT_LT(bank.Magnitude(800.0 * std::sqrt(2.0)), 0.2 * bank.Magnitude(800.0));
    EXPECT_NEAR(bank.Magnitude(p.Filter(3).frequency), 1.0, 0.02) << "0 dB at the middle of the range";
}

TEST(RissetFilters, RateZeroFreezesTheFrequenciesAndTheGains)
{
    auto h = ProcessorHarness::Make<PFRissetFilters>();
    h->Connect(0, WhiteNoise(2u, 0.5f));
    SetDouble(*h, "Rate", 3.0);
    h->Run(30);
    SetDouble(*h, "Rate", 0.0);
    h->Run(1);
    const auto& p = h->As<PFRissetFilters>();
    std::vector<double> frequencies, gains;
    for (int k = 0; k < p.ActiveCount(); ++k) {
        frequencies.push_back(p.Filter(k).frequency);
        gains.push_back(p.Filter(k).gain.value);
    }
    const int start = p.RingStart();
    h->Run(50);
    EXPECT_EQ(p.RingStart(), start);
    ASSERT_EQ(p.ActiveCount(), static_cast<int>(frequencies.size()));
    for (int k = 0; k < p.ActiveCount(); ++k) {
        EXPECT_EQ(p.Filter(k).frequency, frequencies[static_cast<std::size_t>(k)]) << k;
        EXPECT_EQ(p.Filter(k).gain.value, gains[static_cast<std::size_t>(k)]) << k;
    }
    // A bank that never glided never set its gains: silent.
    auto still = ProcessorHarness::Make<PFRissetFilters>();
    still->Connect(0, WhiteNoise(2u, 0.5f));
    SetDouble(*still, "Rate", 0.0);
    still->Run(10);
    EXPECT_EQ(Peak(still->Outlet(0)), 0.0);
}

// Gliding for a minute either way at the fastest rate: the filters stay inside the range, as many
// as the range holds at this spacing stay active, the ring start moves on, and the bank is heard.
TEST(RissetFilters, TheGlideRunsOnForEverInBothDirections)
{
    for (double rate : {5.0, -5.0, 0.37, -1.0}) {
        auto h = ProcessorHarness::Make<PFRissetFilters>();
        h->Connect(0, WhiteNoise(4u, 0.5f));
        h->KeepOutlets(false);
        SetDouble(*h, "Rate", rate);
        SetInt(*h, "MaxFilters", 50);
        const auto& p = h->As<PFRissetFilters>();
        std::vector<int> starts;
        double level = 0.0;
        for (int block = 0; block < 60 * 172; ++block) {
            h->Run(1);
            ASSERT_GE(p.ActiveCount(), 9) << rate << " block " << block;
            ASSERT_LE(p.ActiveCount(), 10) << rate << " block " << block;
            for (int k = 0; k < p.ActiveCount(); ++k) {
                const double f = p.Filter(k).frequency;
                ASSERT_GE(f, 80.0 / 1.03) << rate << " block " << block;
                ASSERT_LT(f, 4000.0 * 1.03) << rate << " block " << block;
            }
            if (starts.empty() || starts.back() != p.RingStart())
                starts.push_back(p.RingStart());
            level = std::max(level, Peak(std::vector<float>(h->LastBlock(0).Samples(),
                                                            h->LastBlock(0).Samples() + SGBlockLength)));
        }
        EXPECT_GT(starts.size(), 10u) << rate << ": the ring start moves on";
        EXPECT_GT(level, 0.05) << rate;
        EXPECT_LT(level, 2.0) << rate;
    }
}

TEST(RissetFilters, ARangeMovedBelowTheFiltersStartsThemAgainAtItsBottom)
{
    auto h = ProcessorHarness::Make<PFRissetFilters>();
    h->Connect(0, WhiteNoise(6u, 0.5f));
    h->Run(5);
    SetRange(*h, 20.0f, 90.0f);
    h->Run(1);
    const auto& p = h->As<PFRissetFilters>();
    const double glide = std::pow(2.0, 0.1 / pf::kBlockRate);
    EXPECT_NEAR(p.Filter(0).frequency, 20.0 * glide, 1e-9);
    ASSERT_EQ(p.ActiveCount(), 4) << "20, 30, 45 and 67.5 Hz";
    for (int k = 0; k < p.ActiveCount(); ++k)
        EXPECT_LT(p.Filter(k).frequency, 90.0) << k;
}

// Filters that drop out are silenced and rested; when they come back they fade in from 0 over
// one block.
TEST(RissetFilters, FiltersThatComeBackFadeInFromSilence)
{
    auto h = ProcessorHarness::Make<PFRissetFilters>();
    h->Connect(0, WhiteNoise(7u, 0.5f));
    h->Run(10);
    const auto& p = h->As<PFRissetFilters>();
    ASSERT_EQ(p.ActiveCount(), 10);
    EXPECT_GT(p.Filter(5).gain.value, 0.1);
    SetInt(*h, "MaxFilters", 3);
    h->Run(1);
    ASSERT_EQ(p.ActiveCount(), 3);
    for (int k = 3; k < 10; ++k) {
        EXPECT_EQ(p.Filter(k).gain.value, 0.0) << k;
        EXPECT_EQ(p.Filter(k).section.y1, 0.0f) << k;
        EXPECT_EQ(p.Filter(k).section.x1, 0.0f) << k;
    }
    SetInt(*h, "MaxFilters", 10);
    h->Run(1);
    ASSERT_EQ(p.ActiveCount(), 10);
    for (int k = 3; k < 10; ++k) {
        const PFRissetFilter& f = p.Filter(k);
        EXPECT_EQ(f.gain.stepsLeft, 0) << k;
        EXPECT_NEAR(f.gain.step * SGBlockLength, f.gain.value, 1e-9) << k << ": the whole way from 0";
    }
}

TEST(RissetFilters, ATopBelowTheBottomTimesTheSpacingIsRaised)
{
    auto h = ProcessorHarness::Make<PFRissetFilters>();
    SetRange(*h, 1000.0f, 1200.0f);
    h->Run(1);
    const SGRange r = h->As<PFRissetFilters>().range.Get();
    EXPECT_EQ(r.low, 1000.0f);
    EXPECT_EQ(r.high, 1500.0f);
    EXPECT_TRUE(h->As<PFRissetFilters>().range.IsChanged()) << "the window shows the new top";
}

// Values set in code, beyond what a control, document or preset can give, keep the bank finite
// and stable: a spacing of 1 or less, ranges at and below 0 Hz, a top far above the Nyquist
// frequency, a huge rate.
TEST(RissetFilters, SpacingAndRangeBeyondTheirLimitsKeepTheOutputFinite)
{
    struct Case {
        double spacing;
        float low, high;
        double rate;
        int most;
    } const cases[] = {
        {1.0, 80.0f, 4000.0f, 0.1, 50},  {0.5, 80.0f, 4000.0f, -2.0, 50}, {1.5, 0.0f, 4000.0f, 1.0, 10},
        {1.5, -10.0f, -5.0f, 1.0, 10},   {4.0, 10000.0f, 10000.0f, 5.0, 50}, {1e9, 80.0f, 1e9f, 1e9, 1000},
        {1.0005777895065548, 20.0f, 10000.0f, 5.0, 50},
    };
    for (const Case& c : cases) {
        auto h = ProcessorHarness::Make<PFRissetFilters>();
        h->Connect(0, WhiteNoise(5u, 1.0f));
        SetDouble(*h, "Spacing", c.spacing);
        SetRange(*h, c.low, c.high);
        SetDouble(*h, "Rate", c.rate);
        SetInt(*h, "MaxFilters", c.most);
        h->Run(400);
        const std::vector<float>& out = h->Outlet(0);
        bool finite = true;
        for (float v : out)
            finite = finite && std::isfinite(v);
        EXPECT_TRUE(finite) << c.spacing << " " << c.low << ".." << c.high;
        EXPECT_LT(Peak(out), 50.0) << c.spacing << " " << c.low << ".." << c.high;
    }
}

} // namespace
