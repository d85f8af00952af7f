// The shared recipes of the processors: one-pole coefficient, pan-law lookup, the song clock's
// ticks inside a block, the dither source, the wet/dry pair and the block noise.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <limits>
#include <utility>
#include <vector>

#include "signal/Recipes.h"

namespace {


TEST(OnePoleCoefficient, TheLagFormulaBelowHalfTheRateAndHeldThere)
{
    // 20 Hz at the sample rate: the smoothed gain's lag.
    const double b = 2.0 - std::cos(2.0 * std::numbers::pi * 20.0 / 44100.0);
    EXPECT_DOUBLE_EQ(pf::OnePoleCoefficient(20.0), b - std::sqrt(b * b - 1.0));
    EXPECT_NEAR(pf::OnePoleCoefficient(20.0), 0.997154, 1e-6);
    // At block rate (172.27 updates a second) a 5 Hz corner.
    EXPECT_NEAR(pf::OnePoleCoefficient(5.0, 44100.0 / 256.0), 0.833713, 1e-6);

    const double fastest = 3.0 - std::sqrt(8.0);
    EXPECT_NEAR(pf::OnePoleCoefficient(22050.0), fastest, 1e-12);
    struct Case {
        double corner;
        double c;
    } const cases[] = {
        // Beyond half the rate the formula would fold back; a fade time of 1000/44100 ms (a
        // corner at the rate itself) would stop the lag for good.
        {30000.0, fastest},
        {44100.0, fastest},
        {1e12, fastest},
        {std::numeric_limits<double>::infinity(), fastest},
        {0.0, 1.0},
        {-5.0, 1.0},
        {std::nan(""), 1.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(pf::OnePoleCoefficient(c.corner), c.c, 1e-12) << c.corner;
    // Monotonic: a higher corner never gives a slower lag.
    double previous = 1.0;
    for (double f = 1.0; f < 40000.0; f *= 1.5) {
        const double c = pf::OnePoleCoefficient(f);
        EXPECT_LE(c, previous) << f;
        previous = c;
    }
}

TEST(PanLawLookup, TableValuesAndClampedEnds)
{
    SGFunctionTable table(1024);
    table.FillEqualPower();
    struct Case {
        double pan;
        float left, right;
    } const cases[] = {
        {0.0, 1.0f, 0.0f},
        {0.25, 1.2071f, 0.5f},
        {0.5, 1.0f, 1.0f},
        {1.0, 0.0f, 1.0f},
        {-0.3, 1.0f, 0.0f}, // outside 0..1: the nearest end
        {1.7, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(pf::PanLawLookup(table, c.pan), c.left, 1e-4) << c.pan;
        EXPECT_NEAR(pf::PanLawLookup(table, 1.0 - c.pan), c.right, 1e-4) << c.pan;
    }
    EXPECT_EQ(pf::PanLawLookup(table, 1.0), table[1024]);
    EXPECT_EQ(pf::PanLawLookup(table, std::nextafter(1.0, 0.0)), table[1024]) << "a float position of N reads the guard";
    EXPECT_EQ(pf::PanLawLookup(table, std::nan("")), table[1024]);
    EXPECT_EQ(pf::PanLawLookup(table, -1e300), table[0]);
    EXPECT_EQ(pf::PanLawLookup(table, 1e300), table[1024]);
}

// The ticks a walk reports: (tick, sample), and the spans it renders.
struct Walk {
    std::vector<std::pair<int64_t, uint32_t>> ticks;
    std::vector<std::pair<uint32_t, uint32_t>> spans;
};

Walk WalkBlock(double position, double samplesPerTick)
{
    Walk w;
    pf::ForEachTickSpan(
        position, samplesPerTick, [&](uint32_t from, uint32_t to) { w.spans.emplace_back(from, to); },
        [&](int64_t tick, uint32_t at) { w.ticks.emplace_back(tick, at); });
    return w;
}

TEST(ForEachTickSpan, TicksAtTheIntegerPartOfTheirOffsetWithSpansBetween)
{
    // 120 beats a minute: 918.75 samples a tick. A tick every 6 lands on sample floor(6 n 918.75).
    const double s = 918.75;
    std::vector<int64_t> triggers;
    for (int block = 0; block < 80; ++block) {
        pf::ForEachTickSpan(
            block * 256.0 / s, s, [](uint32_t, uint32_t) {},
            [&](int64_t tick, uint32_t at) {
                if (tick % 6 == 0)
                    triggers.push_back(block * 256 + at);
            });
    }
    ASSERT_GE(triggers.size(), 4u);
    EXPECT_EQ(triggers[0], 0);
    EXPECT_EQ(triggers[1], 5512);
    EXPECT_EQ(triggers[2], 11025);
    EXPECT_EQ(triggers[3], 16537);

    const Walk w = WalkBlock(5.8514285714285714, s); // block 21: tick 6 at 136.5
    EXPECT_EQ(w.ticks, (std::vector<std::pair<int64_t, uint32_t>>{{6, 136}}));
    EXPECT_EQ(w.spans, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 136}, {136, 256}}));

    const Walk fast = WalkBlock(2.0, 100.0); // ticks at 0, 100, 200
    EXPECT_EQ(fast.ticks, (std::vector<std::pair<int64_t, uint32_t>>{{2, 0}, {3, 100}, {4, 200}}));
    EXPECT_EQ(fast.spans, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 100}, {100, 200}, {200, 256}}));
}

TEST(ForEachTickSpan, ARunningClockHandsEveryTickToExactlyOneBlock)
{
    // The position advances as the graph advances it, rounding included.
    for (double s : {918.75, 1000.0 / 3.0, 110.36, 7.0, 1.0, 2297.5}) {
        double position = 0.25;
        int64_t expected = 1;
        for (int block = 0; block < 3000; ++block) {
            pf::ForEachTickSpan(
                position, s, [](uint32_t, uint32_t) {},
                [&](int64_t tick, uint32_t) {
                    ASSERT_EQ(tick, expected) << s << " block " << block;
                    ++expected;
                });
            position += 256.0 / s;
        }
        EXPECT_NEAR(static_cast<double>(expected), position, 1.0) << s;
    }
}

TEST(ForEachTickSpan, AClockThatCannotBeWalkedHasNoTicks)
{
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, double> clocks[] = {
        {0.0, 0.0}, {0.0, -1.0}, {0.0, -918.75}, {0.0, 0.5}, {0.0, std::nan("")},
        {0.0, inf}, {std::nan(""), 918.75}, {inf, 918.75}, {-inf, 918.75},
    };
    for (const auto& [position, s] : clocks) {
        const Walk w = WalkBlock(position, s);
        EXPECT_TRUE(w.ticks.empty()) << position << " " << s;
        EXPECT_EQ(w.spans, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 256}})) << position << " " << s;
    }
    // The shortest tick that is walked: one sample, 256 ticks.
    EXPECT_EQ(WalkBlock(0.0, 1.0).ticks.size(), 256u);
    // Far out on the clock, where a tick can no longer be told from the next, the walk still ends.
    EXPECT_LE(WalkBlock(9007199254740992.0, 1.0).ticks.size(), 257u);
    EXPECT_TRUE(WalkBlock(1e300, 918.75).ticks.empty());
    EXPECT_TRUE(WalkBlock(-1e300, 918.75).ticks.empty());
}

TEST(TickInCycle, NonNegativeForAnyTick)
{
    EXPECT_EQ(pf::TickInCycle(0, 192), 0);
    EXPECT_EQ(pf::TickInCycle(193, 192), 1);
    EXPECT_EQ(pf::TickInCycle(-1, 192), 191);
    EXPECT_EQ(pf::TickInCycle(-192, 192), 0);
    EXPECT_EQ(pf::TickInCycle(INT64_MIN, 2), 0);
}

TEST(DitherSource, OneStepAroundZeroFromTheClock)
{
    pf::SetNoiseSeedSeconds(0x8005);
    SGNoise dither = pf::MakeDitherSource();
    pf::SetNoiseSeedSeconds(-1);
    EXPECT_EQ(dither.seed, 5 << 16);
    SGSignal x;
    dither.Generate(x);
    for (uint32_t i = 0; i < SGBlockLength; ++i) {
        ASSERT_GE(x[i], -3.0517578125e-8f);
        ASSERT_LT(x[i], 3.0517578125e-8f);
    }
}

TEST(SGNoise, BlockGenerationEqualsOneStepAtATime)
{
    // Parameters whose values are exact in float arithmetic (the dither's, -1 .. 1) and others.
    const std::pair<double, double> parameters[] = {
        {2.0, -1.0}, {6.103515625e-8, -3.0517578125e-8}, {0.3, -0.15}, {0.5, 0.1}, {4.0, 1e9}, {1.0, 0.0},
    };
    for (const auto& [scale, offset] : parameters) {
        SGNoise block;
        block.seed = 0x1234ABCD;
        block.offset = offset;
        block.scale = scale;
        SGNoise single = block;
        // Enough blocks to meet nearly every one of the 32768 values.
        for (int b = 0; b < 400; ++b) {
            SGSignal generated, added(0.25f), base(-0.5f), sum;
            block.Generate(generated);
            block.AddTo(added);
            block.AddTo(base, sum);
            for (uint32_t i = 0; i < SGBlockLength; ++i)
                ASSERT_EQ(generated[i], single.Next()) << scale << " " << offset << " " << i;
            for (uint32_t i = 0; i < SGBlockLength; ++i)
                ASSERT_EQ(added[i], 0.25f + single.Next()) << scale << " " << offset << " " << i;
            for (uint32_t i = 0; i < SGBlockLength; ++i)
                ASSERT_EQ(sum[i], -0.5f + single.Next()) << scale << " " << offset << " " << i;
            EXPECT_EQ(base[7], -0.5f);
            ASSERT_EQ(block.seed, single.seed);
        }
    }
}

TEST(WetDryPair, WetOnlyUntilSetThenTheEqualPowerLaw)
{
    pf::WetDryPair pair;
    EXPECT_EQ(pair.Wet(), 1.0f);
    EXPECT_EQ(pair.Dry(), 0.0f);
    struct Case {
        double mix;
        float wet, dry;
    } const cases[] = {{0.0, 0.0f, 0.99985f}, {0.5, 0.707f, 0.707f}, {1.0, 0.99985f, 0.0f}};
    for (const Case& c : cases) {
        pair.Set(c.mix);
        EXPECT_NEAR(pair.Wet(), c.wet, 1e-5) << c.mix;
        EXPECT_NEAR(pair.Dry(), c.dry, 1e-5) << c.mix;
    }
    pair.Set(0.5);
    SGSignal dry(2.0f), wet(1.0f);
    pair.Apply(dry, wet);
    EXPECT_FLOAT_EQ(wet[17], 1.0f * pair.Wet() + 2.0f * pair.Dry());
}

TEST(Clamped, PropertyValuesTakenInsideTheirRange)
{
    SGDoubleProperty d(5.0);
    EXPECT_EQ(pf::ClampedValue(d, 0.0, 1.0), 1.0);
    d.SetValue(-1e300);
    EXPECT_EQ(pf::ClampedValue(d, 0.0, 1.0), 0.0);
    d.SetValue(0.25);
    EXPECT_EQ(pf::ClampedValue(d, 0.0, 1.0), 0.25);
    SGIntProperty i(INT32_MIN);
    EXPECT_EQ(pf::ClampedValue(i, 1, 2000), 1);
}

} // namespace
