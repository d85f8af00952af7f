// The ten-harmonic oscillator through the processor harness: its type and property table, the
// level and frequency of its partials, the 5 Hz glide of the fundamental, amplitudes and gain taken
// at the block edge, a tone that keeps its level for ten minutes, values beyond the ranges, and a
// golden snapshot.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "modules/sources/PFAdditive10.h"
#include "signal/SGTextStream.h"
#include "tests/modules/sources/SourceTypeCheck.h"
#include "tests/support/GoldenSnapshot.h"
#include "tests/support/ProcessorHarness.h"
#include "tests/support/SignalMeasures.h"

namespace {

using namespace pf::test;

constexpr int kOneSecondBlocks = 173; // a little over one second

std::unique_ptr<ProcessorHarness> Playing(double gain)
{
    auto h = ProcessorHarness::Make<PFAdditive10>();
    h->As<PFAdditive10>().gain.SetValue(gain);
    return h;
}

TEST(TenHarmonics, MakerAndPropertyTable)
{
    ExpectMaker(pf::Additive10Maker(), "10Harmonics", "Signal Generators", 1005);
    PFAdditive10 osc;
    EXPECT_EQ(osc.InletCount(), 0);
    EXPECT_EQ(osc.OutletCount(), 1);
    std::vector<PropertyRow> rows = {{"Frequency", SGKindDouble, &SGFrequencyUnits::Instance(), 20, 2000, "100"},
                                     {"Gain", SGKindDouble, &SGGainUnits::Instance(), 0, 1, "0"}};
    for (int k = 0; k < 10; ++k)
        rows.push_back({"Amp_" + std::to_string(k), SGKindDouble, &SGAbstractUnits::Instance(), 0, 1, k == 0 ? "1" : "0"});
    ExpectPropertyTable(osc.GetPropertyTable(), rows);
}

TEST(TenHarmonics, NewOscillatorIsSilentThenPlaysA100HzSineAtHalfLevel)
{
    auto h = Playing(0.0);
    h->Run(50);
    EXPECT_EQ(Peak(h->Outlet(0)), 0.0);
    h->As<PFAdditive10>().gain.SetValue(1.0);
    h->ClearOutlets();
    h->Run(kOneSecondBlocks);
    const std::vector<float>& out = h->Outlet(0);
    EXPECT_NEAR(Peak(out), 0.5, 1e-3);
    EXPECT_NEAR(ZeroCrossingFrequency(out), 100.0, 0.05);
    EXPECT_NEAR(GoertzelAmplitude(out, 100.0, 0, 44100), 0.5, 1e-3);
    // The first sample of a new oscillator is sin w at half level (the phasor starts at (1, 0)).
    auto fresh = Playing(1.0);
    fresh->Run(1);
    EXPECT_NEAR(fresh->Outlet(0)[0], 0.5 * std::sin(2.0 * M_PI * 100.0 / 44100.0), 1e-7);
}

// Each partial at h x the fundamental, at 0.5 x Gain x its amplitude; nothing between them.
TEST(TenHarmonics, EveryPartialSoundsAtItsHarmonicAndLevel)
{
    const std::array<double, 10> amps = {0.9, 0.1, 0.55, 1.0, 0.0, 0.3, 0.75, 0.2, 0.05, 0.6};
    for (double f0 : {100.0, 220.0, 2000.0}) {
        SCOPED_TRACE(f0);
        auto h = Playing(0.5);
        PFAdditive10& osc = h->As<PFAdditive10>();
        osc.frequency.SetValue(f0);
        for (int k = 0; k < 10; ++k)
            osc.amp[static_cast<std::size_t>(k)].SetValue(amps[static_cast<std::size_t>(k)]);
        h->Run(150); // past the glide
        h->ClearOutlets();
        h->Run(kOneSecondBlocks);
        const std::vector<float>& out = h->Outlet(0);
        for (int k = 0; k < 10; ++k)
            EXPECT_NEAR(GoertzelAmplitude(out, f0 * (k + 1), 0, 44100), 0.25 * amps[static_cast<std::size_t>(k)], 2.5e-3)
                << "harmonic " << k + 1;
        for (double between : {1.5, 4.5, 10.5, 11.0})
            EXPECT_LT(GoertzelAmplitude(out, f0 * between, 0, 44100), 2.5e-5) << between << " x the fundamental";
    }
}

// 100 -> 1000 Hz: the fundamental moves about 17 % of the way each block and is within 1 % of its
// target after 25 blocks, not before.
TEST(TenHarmonics, TheFundamentalGlidesThroughA5HzLagTakenOncePerBlock)
{
    auto h = Playing(1.0);
    PFAdditive10& osc = h->As<PFAdditive10>();
    h->Run(3);
    EXPECT_EQ(osc.Fundamental(), 100.0f);
    osc.frequency.SetValue(1000.0);
    std::vector<double> f;
    for (int b = 0; b < 30; ++b) {
        h->Run(1);
        f.push_back(osc.Fundamental());
    }
    const double c = 0.833711;
    EXPECT_NEAR(f[0], 1000.0 - 900.0 * c, 0.01);
    EXPECT_NEAR(f[9], 1000.0 - 900.0 * std::pow(c, 10), 0.01);
    EXPECT_GT(std::fabs(f[23] - 1000.0), 10.0) << "24 blocks";
    EXPECT_LT(std::fabs(f[24] - 1000.0), 10.0) << "25 blocks";
    // The partials follow the glide, every one at its multiple.
    for (int hn = 1; hn <= 10; ++hn) {
        const double w = std::asin(osc.Partial(hn).sinW);
        EXPECT_NEAR(w * 44100.0 / (2.0 * M_PI), hn * f[29], 0.02 * hn) << hn;
    }
    h->Run(100);
    h->ClearOutlets();
    h->Run(kOneSecondBlocks);
    EXPECT_NEAR(ZeroCrossingFrequency(h->Outlet(0)), 1000.0, 0.1);
}

TEST(TenHarmonics, AGlideContinuesThePhase)
{
    auto h = Playing(1.0);
    h->Run(4);
    h->As<PFAdditive10>().frequency.SetValue(2000.0);
    h->Run(20);
    const std::vector<float>& out = h->Outlet(0);
    // The steepest a sine of amplitude 0.5 at 2000 Hz can move in one sample; a jump exceeds it.
    const double slope = 0.5 * 2.0 * M_PI * 2000.0 / 44100.0;
    for (std::size_t i = 1; i < out.size(); ++i)
        ASSERT_LE(std::fabs(out[i] - out[i - 1]), slope * 1.001) << i;
}

// A new gain or amplitude holds from the first sample of the next block, without a glide.
TEST(TenHarmonics, GainAndAmplitudesSwitchAtTheBlockEdge)
{
    auto a = Playing(1.0);
    auto b = Playing(1.0);
    for (auto* h : {a.get(), b.get()})
        h->As<PFAdditive10>().amp[3].SetValue(0.5);
    a->Run(10);
    b->Run(10);
    a->As<PFAdditive10>().gain.SetValue(0.25);
    a->ClearOutlets();
    b->ClearOutlets();
    a->Run(1);
    b->Run(1);
    for (uint32_t i = 0; i < SGBlockLength; ++i)
        ASSERT_NEAR(a->Outlet(0)[i], 0.25f * b->Outlet(0)[i], 1e-6) << i;

    // Amp_0 to 0 leaves only harmonic 4 from the next block's first sample.
    a->As<PFAdditive10>().amp[0].SetValue(0.0);
    a->ClearOutlets();
    a->Run(1);
    const SGQuadratureOscillator before = a->As<PFAdditive10>().Partial(4);
    EXPECT_NEAR(a->Outlet(0)[255], 0.25 * 0.5 * 0.5 * before.y, 1e-6);
    EXPECT_LT(GoertzelAmplitude(a->Outlet(0), 100.0), 0.02);
}

// Left alone for ten minutes, every partial keeps its level (the phasors are renormalised).
TEST(TenHarmonics, TenMinutesLaterEveryPartialKeepsItsLevel)
{
    auto h = Playing(1.0);
    PFAdditive10& osc = h->As<PFAdditive10>();
    osc.frequency.SetValue(113.0);
    for (auto& a : osc.amp)
        a.SetValue(0.2);
    h->Run(200);
    h->ClearOutlets();
    h->Run(kOneSecondBlocks);
    const std::vector<float> first = h->Outlet(0);
    h->KeepOutlets(false);
    h->Run(600 * 44100 / 256);
    h->KeepOutlets(true);
    h->ClearOutlets();
    h->Run(kOneSecondBlocks);
    const std::vector<float>& last = h->Outlet(0);
    for (int k = 1; k <= 10; ++k) {
        const double a = GoertzelAmplitude(first, 113.0 * k, 0, 44100);
        const double b = GoertzelAmplitude(last, 113.0 * k, 0, 44100);
        EXPECT_NEAR(20.0 * std::log10(b / a), 0.0, 0.01) << "harmonic " << k;
    }
}

// Values set in code outside the ranges are taken at their nearest ends; a document's are clamped
// as they are read.
TEST(TenHarmonics, ValuesBeyondTheRangesAreTakenAtTheirEnds)
{
    auto h = Playing(7.0);
    PFAdditive10& osc = h->As<PFAdditive10>();
    osc.frequency.SetValue(1e9);
    osc.amp[0].SetValue(-3.0);
    osc.amp[1].SetValue(40.0);
    h->Run(150);
    h->ClearOutlets();
    h->Run(kOneSecondBlocks);
    EXPECT_NEAR(GoertzelAmplitude(h->Outlet(0), 4000.0, 0, 44100), 0.5, 5e-3) << "harmonic 2 of 2000 Hz at full";
    EXPECT_LT(GoertzelAmplitude(h->Outlet(0), 2000.0, 0, 44100), 1e-4) << "harmonic 1 at 0";

    PFAdditive10 read;
    pf::TextReader in("{ 5, -2, 9, 0.5, -1, 0, 0, 0, 0, 0, 0, 1e300 }");
    read.GetPropertyTable().Read(in);
    ASSERT_FALSE(in.Failed());
    pf::TextWriter out;
    read.GetPropertyTable().Write(out);
    EXPECT_EQ(out.Take(), "{ 20, 0, 1, 0.5, 0, 0, 0, 0, 0, 0, 0, 1 }");
}

// Ten partials moving to new amplitudes and a new fundamental, 128 samples of a block mid-glide.
TEST(TenHarmonics, GoldenSnapshot)
{
    const float kTenHarmonics[] = {
        -0.0051480928f, -0.010121419f, -0.012899419f, -0.015031841f, -0.017817017f, -0.022062127f,
        -0.027942339f, -0.03498332f, -0.042169064f, -0.048154183f, -0.051540144f, -0.051164113f,
        -0.046346363f, -0.037050776f, -0.02392824f, -0.008235052f, 0.008359148f, 0.0240388f,
        0.037136458f, 0.046399858f, 0.051183168f, 0.05152774f, 0.0481176f, 0.042118393f,
        0.034929246f, 0.027893882f, 0.022024795f, 0.017791584f, 0.015014082f, 0.012880713f,
        0.010090363f, 0.0050927354f, -0.003616782f, -0.017201148f, -0.036240406f, -0.06059067f,
        -0.08937143f, -0.12108624f, -0.15385681f, -0.18572971f, -0.21500093f, -0.24049874f,
        -0.26177198f, -0.27914712f, -0.29364258f, -0.3067507f, -0.32012844f, -0.33524892f,
        -0.35308203f, -0.37386072f, -0.3969832f, -0.4210713f, -0.4441815f, -0.464134f,
        -0.47890425f, -0.48700562f, -0.48779407f, -0.48163253f, -0.46988127f, -0.45470607f,
        -0.43873224f, -0.42459998f, -0.41449744f, -0.4097564f, -0.41058698f, -0.41600743f,
        -0.42399248f, -0.43182597f, -0.43660623f, -0.4358218f, -0.4278981f, -0.41261542f,
        -0.39131105f, -0.3668164f, -0.34311473f, -0.3247576f, -0.31611776f, -0.32059097f,
        -0.33987173f, -0.37342855f, -0.41827565f, -0.4691011f, -0.5187558f, -0.55905503f,
        -0.581793f, -0.57983404f, -0.5481273f, -0.48449606f, -0.39008465f, -0.26938456f,
        -0.12982802f, 0.019006614f, 0.1664751f, 0.3020906f, 0.41672552f, 0.50363183f,
        0.5591449f, 0.5829821f, 0.57810575f, 0.55018127f, 0.5067174f, 0.45601705f,
        0.40609223f, 0.3636911f, 0.33356842f, 0.31808516f, 0.3171742f, 0.32865f,
        0.34879598f, 0.37311834f, 0.39714363f, 0.41713423f, 0.430616f, 0.4366512f,
        0.43583196f, 0.4300166f, 0.42186996f, 0.4142999f, 0.40989006f, 0.4104271f,
        0.4165957f, 0.42788616f, 0.4427176f, 0.45874515f, 0.4732877f, 0.48379725f,
        0.48828492f, 0.48563245f,
    };
    auto run = [] {
        auto h = Playing(0.8);
        PFAdditive10& osc = h->As<PFAdditive10>();
        for (int k = 0; k < 10; ++k)
            osc.amp[static_cast<std::size_t>(k)].SetValue(1.0 / (k + 1));
        h->Run(20);
        osc.frequency.SetValue(317.0);
        osc.amp[2].SetValue(0.0);
        h->Run(12);
        const SGSignal& last = h->LastBlock(0);
        return std::vector<float>(last.Samples(), last.Samples() + 128);
    };
    ExpectGoldenWithEveryKernelSet("TenHarmonics", run, kTenHarmonics, 128);
}

} // namespace
