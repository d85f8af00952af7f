// The Risset tones through the processor harness: the type and property table, the bell of levels
// over the range, the glide of every tone per block, the recycling of tones at the ends of the
// range in both directions, Rate 0, one oscillator, the range guard, values beyond the ranges, and
// a golden snapshot.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "modules/sources/PFRissetTones.h"
#include "signal/SGTextStream.h"
#include "tests/modules/sources/SourceTypeCheck.h"
#include "tests/support/GoldenSnapshot.h"
#include "tests/support/ProcessorHarness.h"
#include "tests/support/SignalMeasures.h"

namespace {

using namespace pf::test;

// The frequencies of the active tones, from the bottom up.
std::vector<double> Active(const PFRissetTones& r)
{
    std::vector<double> f;
    for (int k = 0, i = r.Bottom(); k < r.ActiveCount(); ++k, i = (i + 1) % PFRissetTones::kRing)
        f.push_back(r.ToneAt(i).frequency);
    return f;
}

TEST(RissetTones, MakerAndPropertyTable)
{
    ExpectMaker(pf::RissetTonesMaker(), "RissetTones", "Beta", 0);
    PFRissetTones r;
    EXPECT_EQ(r.InletCount(), 0);
    EXPECT_EQ(r.OutletCount(), 1);
    const SGPropertyUnits* hz = &SGFrequencyUnits::Instance();
    ExpectPropertyTable(r.GetPropertyTable(), {
        {"Rate", SGKindDouble, hz, -5, 5, "0.1"},
        {"Spacing", SGKindDouble, &SGTranspositionUnits::Instance(), std::pow(2.0, 1.0 / 1200), 4, "1.5"},
        {"Range", SGKindRange, hz, 20, 10000, "80 4000"},
        {"MaxOscillators", SGKindInt, &SGAbstractUnits::Instance(), 1, 50, "10"},
    });
    EXPECT_EQ(PFRissetTones::RequiredTones(80, 4000, 1.5), 10);
    // The ring as made: tone i at 100 (i + 1) Hz.
    EXPECT_EQ(r.ToneAt(0).frequency, 100.0);
    EXPECT_EQ(r.ToneAt(49).frequency, 5000.0);
}

TEST(RissetTones, TheBellIsFullAtTheGeometricMiddleAndNearSilentAtTheEnds)
{
    EXPECT_NEAR(PFRissetTones::Bell(std::sqrt(80.0 * 4000.0), 80, 4000, 1.5), 1.0, 1e-6);
    EXPECT_NEAR(PFRissetTones::Bell(80.0, 80, 4000, 1.5), 6.4e-5, 0.05e-5);
    EXPECT_NEAR(PFRissetTones::Bell(4000.0, 80, 4000, 1.5), 6.4e-5, 0.05e-5);
    // A quarter of the way (on the octave scale): exp(-4.8283) x ... (1 + cos(pi / 2)) = 1.
    EXPECT_NEAR(PFRissetTones::Bell(80.0 * std::pow(50.0, 0.25), 80, 4000, 1.5), std::exp(-4.8283), 1e-6);
}

// The defaults: ten tones 1.5 apart from 80 Hz, each rising by 2^(0.1 x 256 / 44100) a block.
TEST(RissetTones, EveryToneRisesByTheRateEachBlock)
{
    auto h = ProcessorHarness::Make<PFRissetTones>();
    PFRissetTones& r = h->As<PFRissetTones>();
    h->Run(1);
    std::vector<double> before = Active(r);
    ASSERT_EQ(before.size(), 10u);
    EXPECT_NEAR(before[0], 100.0 * std::pow(2.0, 0.1 * 256 / 44100), 1e-9) << "tone 0 was at 100 Hz";
    for (std::size_t k = 1; k < before.size(); ++k)
        EXPECT_NEAR(before[k] / before[k - 1], 1.5, 1e-12);
    const double perBlock = std::pow(2.0, 0.1 * 256.0 / 44100.0);
    EXPECT_NEAR(perBlock, 1.000402, 1e-6);
    for (int b = 0; b < 5; ++b) {
        const int bottom = r.Bottom();
        h->Run(1);
        ASSERT_EQ(r.Bottom(), bottom);
        const std::vector<double> after = Active(r);
        for (std::size_t k = 0; k < after.size(); ++k)
            EXPECT_NEAR(after[k] / before[k], perBlock, 1e-12) << k;
        before = after;
    }
}

// The first block with a rate jumps every tone to its level; later ones ramp over the block.
TEST(RissetTones, LevelsJumpFirstThenRampOverEachBlock)
{
    auto h = ProcessorHarness::Make<PFRissetTones>();
    PFRissetTones& r = h->As<PFRissetTones>();
    r.maxOscillators.SetValue(1);
    h->Run(1);
    const PFRissetTones::Tone& bottom = r.ToneAt(r.Bottom());
    EXPECT_FLOAT_EQ(static_cast<float>(bottom.level.value), PFRissetTones::Bell(bottom.frequency, 80, 4000, 1.5));
    EXPECT_EQ(bottom.level.stepsLeft, 0);
    // The silent tones are set too (to 0), so that each fades in over a block when it joins.
    const PFRissetTones::Tone& silent = r.ToneAt((r.Bottom() + 1) % PFRissetTones::kRing);
    EXPECT_EQ(silent.level.value, 0.0);
    EXPECT_EQ(silent.level.stepsLeft, 0);
    // The one tone alone: its sine at its level, one spectral peak.
    h->Run(100);
    h->ClearOutlets();
    h->Run(173);
    const std::vector<float>& out = h->Outlet(0);
    const double f = r.ToneAt(r.Bottom()).frequency;
    const double level = r.ToneAt(r.Bottom()).level.value;
    EXPECT_NEAR(Peak(out, out.size() - 256, 256), level, level * 0.02);
    EXPECT_LT(GoertzelAmplitude(out, f * 1.5, 0, 44100), 1e-6) << "no second tone";
    // Level ramps within a block: a tone entering the stack fades in from 0 over its first block.
    r.maxOscillators.SetValue(2);
    h->ClearOutlets();
    h->Run(1);
    const PFRissetTones::Tone& second = r.ToneAt((r.Bottom() + 1) % PFRissetTones::kRing);
    const double target = PFRissetTones::Bell(second.frequency, 80, 4000, 1.5);
    EXPECT_NEAR(second.level.value, target, 1e-9);
    EXPECT_EQ(second.level.stepsLeft, 0);
}

// Rising, a tone leaving at the top is used again one spacing below the bottom once that lies
// inside the range; falling, the first tone at or above the low end becomes the bottom.
TEST(RissetTones, TonesAreRecycledAtTheEndsOfTheRange)
{
    for (double rate : {5.0, -5.0}) {
        SCOPED_TRACE(rate);
        auto h = ProcessorHarness::Make<PFRissetTones>();
        PFRissetTones& r = h->As<PFRissetTones>();
        r.rate.SetValue(rate);
        r.spacing.SetValue(2.0);
        r.range.SetValue(100.0f, 3200.0f);
        r.maxOscillators.SetValue(50);
        int bottomChanges = 0;
        int last = -1;
        for (int b = 0; b < 2000; ++b) {
            h->Run(1);
            const std::vector<double> f = Active(r);
            ASSERT_FALSE(f.empty());
            // The bottom tone lies in the lowest spacing of the range, give or take the block's glide
            // (a factor of 2^(5 / 172.27), taken after the tones were placed).
            const double glide = std::pow(2.0, 5.0 * 256.0 / 44100.0);
            EXPECT_GE(f.front(), (rate > 0 ? 100.0 : 100.0 / glide) * 0.999999) << b;
            EXPECT_LE(f.front(), (rate > 0 ? 200.0 * glide : 200.0) * 1.000001) << b;
            EXPECT_GE(f.size(), 5u);
            EXPECT_LE(f.size(), 6u) << "the range holds five spacings of an octave";
            bottomChanges += last >= 0 && r.Bottom() != last;
            last = r.Bottom();
        }
        // 2000 blocks at 5 octaves a second: about 58 octaves, one new bottom per octave.
        EXPECT_NEAR(bottomChanges, 58, 2);
        // The output never stops: the stack sounds as it turns over.
        const std::vector<double> rms = RmsPerWindow(h->Outlet(0), 256);
        double least = 1.0;
        for (std::size_t w = 10; w < rms.size(); ++w)
            least = std::min(least, rms[w]);
        EXPECT_GT(least, 0.3);
    }
}

// Where the stack stands after one block of a new processor (the ring at 100, 200, ... 5000 Hz),
// at Rate 0 so that nothing glides.
TEST(RissetTones, TheStackIsBuiltUpFromTheBottomTone)
{
    struct Case {
        const char* what;
        float low, high;
        double spacing;
        int most;
        int bottom;
        std::vector<double> active;
    };
    const Case cases[] = {
        {"the bottom tone inside the range stays", 80, 4000, 1.5, 50, 0,
         {100, 150, 225, 337.5, 506.25, 759.375, 1139.0625, 1708.59375, 2562.890625, 3844.3359375}},
        {"at most MaxOscillators", 80, 4000, 1.5, 3, 0, {100, 150, 225}},
        {"the first tone at or above the low end", 250, 4000, 2.0, 50, 2, {300, 600, 1200, 2400}},
        {"none at or above: the bottom tone moves to the low end", 9000, 10000, 1.05, 50, 0, {9000, 9450, 9922.5}},
        {"a bottom tone above the high end moves to the low end", 20, 50, 1.5, 50, 0, {20, 30, 45}},
        {"room below the bottom tone", 20, 1000, 2.0, 50, 48, {25, 50, 100, 200, 400, 800}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto h = ProcessorHarness::Make<PFRissetTones>();
        PFRissetTones& r = h->As<PFRissetTones>();
        r.rate.SetValue(0.0);
        r.range.SetValue(c.low, c.high);
        r.spacing.SetValue(c.spacing);
        r.maxOscillators.SetValue(c.most);
        h->Run(1);
        EXPECT_EQ(r.Bottom(), c.bottom);
        const std::vector<double> active = Active(r);
        ASSERT_EQ(active.size(), c.active.size());
        for (std::size_t k = 0; k < active.size(); ++k)
            EXPECT_NEAR(active[k], c.active[k], 1e-9 * c.active[k]) << k;
    }
}

// At Rate 0 the tones stand still with their levels; a tone that becomes active meanwhile is silent.
TEST(RissetTones, AtRateZeroTheTonesStandStill)
{
    auto h = ProcessorHarness::Make<PFRissetTones>();
    PFRissetTones& r = h->As<PFRissetTones>();
    r.maxOscillators.SetValue(3);
    h->Run(10);
    r.rate.SetValue(0.0);
    h->Run(1);
    const std::vector<double> still = Active(r);
    const double level = r.ToneAt(r.Bottom()).level.value;
    h->Run(50);
    EXPECT_EQ(Active(r), still);
    EXPECT_EQ(r.ToneAt(r.Bottom()).level.value, level);
    r.maxOscillators.SetValue(4);
    h->Run(5);
    const PFRissetTones::Tone& fourth = r.ToneAt((r.Bottom() + 3) % PFRissetTones::kRing);
    EXPECT_EQ(fourth.level.value, 0.0) << "activated at rate 0: silent";
    r.rate.SetValue(0.1);
    h->Run(1);
    EXPECT_GT(fourth.level.value, 0.0) << "the rate moves: its level ramps in";
    // A tone that drops out of the stack is silenced, so that it fades in from 0 when it returns.
    r.maxOscillators.SetValue(3);
    h->Run(1);
    EXPECT_EQ(fourth.level.value, 0.0);
    EXPECT_EQ(fourth.level.stepsLeft, 0);
}

// Standing still for ten minutes, a tone keeps its level (its phasor is renormalised).
TEST(RissetTones, AToneStandingStillForTenMinutesKeepsItsLevel)
{
    auto h = ProcessorHarness::Make<PFRissetTones>();
    PFRissetTones& r = h->As<PFRissetTones>();
    r.maxOscillators.SetValue(1);
    r.range.SetValue(400.0f, 4000.0f);
    h->Run(1);
    r.rate.SetValue(0.0);
    h->Run(1);
    h->ClearOutlets();
    h->Run(173);
    const double first = Peak(h->Outlet(0));
    h->KeepOutlets(false);
    h->Run(600 * 44100 / 256);
    h->KeepOutlets(true);
    h->ClearOutlets();
    h->Run(173);
    EXPECT_NEAR(20.0 * std::log10(Peak(h->Outlet(0)) / first), 0.0, 0.01);
}

TEST(RissetTones, TheRangeSpansAtLeastOneSpacing)
{
    auto h = ProcessorHarness::Make<PFRissetTones>();
    PFRissetTones& r = h->As<PFRissetTones>();
    r.range.SetValue(300.0f, 310.0f);
    h->Run(1);
    EXPECT_EQ(r.range.Low(), 300.0f);
    EXPECT_EQ(r.range.High(), 450.0f) << "exactly low x Spacing";
    EXPECT_TRUE(r.range.IsChanged()) << "the window hears of it";
    // An inverted range is turned the right way up the same way.
    r.range.SetValue(5000.0f, 100.0f);
    h->Run(1);
    EXPECT_EQ(r.range.High(), 7500.0f);
}

// Values set in code beyond the ranges (a document's are clamped as they are read) never give a
// NaN: a spacing of 1 or below, a low end of 0.
TEST(RissetTones, ValuesBeyondTheRangesStayFinite)
{
    auto h = ProcessorHarness::Make<PFRissetTones>();
    PFRissetTones& r = h->As<PFRissetTones>();
    r.spacing.SetValue(1.0);
    r.range.SetValue(0.0f, 0.0f);
    r.maxOscillators.SetValue(500);
    r.rate.SetValue(99.0);
    h->Run(500);
    for (float x : h->Outlet(0))
        ASSERT_TRUE(std::isfinite(x));
    EXPECT_LE(r.ActiveCount(), 50);
    EXPECT_EQ(PFRissetTones::RequiredTones(0, 0, 1.0), 0);
    EXPECT_EQ(PFRissetTones::RequiredTones(20, 10000, 0.5), 10759) << "one cent: ceil(1200 log2 500)";

    PFRissetTones read;
    pf::TextReader in("{ 9, 0.5, -4 1e9, 0 }");
    read.GetPropertyTable().Read(in);
    ASSERT_FALSE(in.Failed());
    pf::TextWriter out;
    read.GetPropertyTable().Write(out);
    EXPECT_EQ(out.Take(), "{ 5, 1.00058, 20 10000, 1 }");
}

// A falling stack of twelve tones moving through its range; 128 samples of a late block.
TEST(RissetTones, GoldenSnapshot)
{
    const float kRissetTones[] = {
        0.3521581f, 0.39245918f, 0.432726f, 0.47291723f, 0.51299113f, 0.5529055f,
        0.592618f, 0.63208616f, 0.67126703f, 0.71011776f, 0.74859506f, 0.7866559f,
        0.824257f, 0.8613551f, 0.8979069f, 0.9338697f, 0.96920013f, 1.0038558f,
        1.0377934f, 1.0709714f, 1.1033475f, 1.13488f, 1.1655279f, 1.1952503f,
        1.2240071f, 1.2517587f, 1.2784661f, 1.3040907f, 1.3285949f, 1.351942f,
        1.3740958f, 1.3950212f, 1.414684f, 1.4330509f, 1.4500895f, 1.4657687f,
        1.4800588f, 1.4929305f, 1.5043565f, 1.5143101f, 1.522767f, 1.5297028f,
        1.5350959f, 1.538925f, 1.5411717f, 1.5418177f, 1.5408471f, 1.5382458f,
        1.5340009f, 1.5281013f, 1.5205382f, 1.5113037f, 1.5003926f, 1.4878012f,
        1.4735277f, 1.4575721f, 1.4399365f, 1.4206252f, 1.3996443f, 1.3770014f,
        1.3527073f, 1.3267739f, 1.2992156f, 1.2700486f, 1.2392917f, 1.206965f,
        1.1730918f, 1.1376961f, 1.1008053f, 1.0624485f, 1.0226563f, 0.981462f,
        0.93890107f, 0.89501035f, 0.84982955f, 0.8033996f, 0.7557639f, 0.7069676f,
        0.6570579f, 0.6060837f, 0.5540959f, 0.5011471f, 0.44729158f, 0.3925856f,
        0.33708677f, 0.2808544f, 0.22394937f, 0.16643398f, 0.10837196f, 0.04982836f,
        -0.0091305245f, -0.068437144f, -0.12802285f, -0.18781804f, -0.24775212f, -0.3077535f,
        -0.3677502f, -0.42766908f, -0.48743668f, -0.54697907f, -0.60622185f, -0.66509026f,
        -0.72350967f, -0.78140473f, -0.83870095f, -0.8953232f, -0.9511971f, -1.0062482f,
        -1.0604031f, -1.1135886f, -1.1657315f, -1.2167609f, -1.2666057f, -1.315196f,
        -1.3624632f, -1.4083401f, -1.4527601f, -1.495659f, -1.5369737f, -1.5766425f,
        -1.6146063f, -1.6508068f, -1.6851889f, -1.7176985f, -1.7482842f, -1.776897f,
        -1.8034899f, -1.8280191f,
    };
    auto run = [] {
        auto h = ProcessorHarness::Make<PFRissetTones>();
        PFRissetTones& r = h->As<PFRissetTones>();
        r.rate.SetValue(-1.5);
        r.spacing.SetValue(1.25);
        r.range.SetValue(60.0f, 900.0f);
        r.maxOscillators.SetValue(12);
        h->Run(150);
        const SGSignal& last = h->LastBlock(0);
        return std::vector<float>(last.Samples(), last.Samples() + 128);
    };
    ExpectGoldenWithEveryKernelSet("RissetTones", run, kRissetTones, 128);
}

} // namespace
