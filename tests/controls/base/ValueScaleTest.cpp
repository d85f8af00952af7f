/*
 * Checks the conversion between a position in 0..1 and a value in a Min..Max range on linear,
 * logarithmic and octave scales, and the automatic tick values. The plain conversions are tested
 * as inverses of each other, and the clamping one with values outside the range, NaN and
 * infinities. The remaining tests use ranges and spacings for which the simple formulas would
 * divide by zero, overflow or loop without end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "controls/ValueScale.h"

using pf::ScaleKind;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// One point on a scale, used in both directions: position must give value, and value must give
// position.
struct ScaleCase {
    ScaleKind scale;
    double min, max, position, value;
};

class ValueScaleTest : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ValueScaleTest, MapsBothWays)
{
    const ScaleCase& c = GetParam();
    // The tolerance is relative because 632.456 is itself rounded from 632.45553. The small
    // absolute part keeps it above zero for the case whose value is 0.
    EXPECT_NEAR(pf::ScaleToValue(c.scale, c.min, c.max, c.position), c.value, 1e-3 * std::fabs(c.value) + 1e-12);
    EXPECT_NEAR(pf::ScaleToPosition(c.scale, c.min, c.max, c.value), c.position, 1e-6);
}

// Logarithmic 20..20000 at 0.5 is 20 * sqrt(1000) = 632.456. Octave 100..800 spans three octaves,
// so a third of the way is one octave up, 200. Logarithmic 1..1000 at 2/3 is 10 squared, 100.
INSTANTIATE_TEST_SUITE_P(
    Scales, ValueScaleTest,
    ::testing::Values(ScaleCase{ScaleKind::Linear, 0, 1, 0.25, 0.25},
                      ScaleCase{ScaleKind::Linear, -3, 3, 0.5, 0},
                      ScaleCase{ScaleKind::Linear, 10, 20, 1, 20},
                      ScaleCase{ScaleKind::Logarithmic, 20, 20000, 0.5, 632.456},
                      ScaleCase{ScaleKind::Logarithmic, 20, 20000, 0, 20},
                      ScaleCase{ScaleKind::Logarithmic, 20, 20000, 1, 20000},
                      ScaleCase{ScaleKind::Octave, 20, 20000, 0.5, 632.456},
                      ScaleCase{ScaleKind::Octave, 100, 800, 1.0 / 3, 200},
                      ScaleCase{ScaleKind::Logarithmic, 1, 1000, 2.0 / 3, 100}));

TEST(ValueScaleTest, OctaveAndLogarithmicAgree)
{
    // Both positions are log(v / 20) / log(1000), and the base of the logarithm cancels out in
    // that ratio.
    for (double v : {25.0, 440.0, 1234.5, 19999.0})
        EXPECT_NEAR(pf::ScaleToPosition(ScaleKind::Octave, 20, 20000, v),
                    pf::ScaleToPosition(ScaleKind::Logarithmic, 20, 20000, v), 1e-12);
}

TEST(ValueScaleTest, SettingAValueClampsToTheEnds)
{
    for (ScaleKind s : {ScaleKind::Linear, ScaleKind::Logarithmic, ScaleKind::Octave}) {
        EXPECT_EQ(pf::PositionForValue(s, 20, 20000, 30000), 1.0);
        EXPECT_EQ(pf::PositionForValue(s, 20, 20000, 10), 0.0);
        EXPECT_EQ(pf::PositionForValue(s, 20, 20000, kNaN), 0.0) << "NaN is not >= Min";
        EXPECT_EQ(pf::PositionForValue(s, 20, 20000, kInf), 1.0);
        EXPECT_EQ(pf::PositionForValue(s, 20, 20000, -kInf), 0.0);
    }
}

TEST(ValueScaleTest, DegenerateRangesNeverGiveNaN)
{
    struct Range {
        double min, max;
    };
    // In order: empty, reversed, NaN at either end, and infinite, where Max - Min is itself
    // infinite.
    for (Range r : {Range{5, 5}, Range{5, 1}, Range{kNaN, 1}, Range{0, kNaN}, Range{-kInf, kInf}}) {
        for (ScaleKind s : {ScaleKind::Linear, ScaleKind::Logarithmic, ScaleKind::Octave}) {
            // Prints Min only, so a failure in 5..5 and one in 5..1 carry the same trace.
            SCOPED_TRACE(r.min);
            for (double p : {0.0, 0.5, 1.0}) {
                const double v = pf::ScaleToValue(s, r.min, r.max, p);
                EXPECT_TRUE(std::isfinite(v));
            }
            for (double v : {0.0, 5.0, 7.0, kNaN}) {
                const double p = pf::PositionForValue(s, r.min, r.max, v);
                // Also fails for NaN, since comparisons with NaN are false.
                EXPECT_TRUE(p >= 0.0 && p <= 1.0);
            }
        }
    }
    EXPECT_EQ(pf::ScaleToValue(ScaleKind::Linear, 5, 5, 0.7), 5.0) << "every position reads Min";
    EXPECT_EQ(pf::ScaleToPosition(ScaleKind::Linear, 5, 5, 5), 0.0);
}

TEST(ValueScaleTest, LogarithmicScaleWithoutPositiveMinMapsLinearly)
{
    EXPECT_DOUBLE_EQ(pf::ScaleToValue(ScaleKind::Logarithmic, 0, 10, 0.5), 5.0);
    // Linear from -10 over a span of 20: -10 + 0.75 * 20 = 5.
    EXPECT_DOUBLE_EQ(pf::ScaleToValue(ScaleKind::Octave, -10, 10, 0.75), 5.0);
    EXPECT_DOUBLE_EQ(pf::ScaleToPosition(ScaleKind::Logarithmic, 0, 10, 5), 0.5);
}

TEST(ValueScaleTest, HugeRangesStayFinite)
{
    // Max - Min would be twice the largest double and overflow to infinity, so neither direction
    // may form that difference directly.
    const double big = std::numeric_limits<double>::max();
    EXPECT_TRUE(std::isfinite(pf::ScaleToValue(ScaleKind::Linear, -big, big, 0.25)));
    EXPECT_NEAR(pf::ScaleToPosition(ScaleKind::Linear, -big, big, 0.0), 0.5, 1e-12);
}

TEST(ValueScaleTest, AutomaticTicks)
{
    // The ends get no tick: 0.25, 0.5 and 0.75 remain here, and -3..3 in steps of 3 leaves only 0.
    const auto ticks = pf::AutoTickValues(0, 1, 0.25);
    ASSERT_EQ(ticks.size(), 3u);
    EXPECT_DOUBLE_EQ(ticks[0], 0.25);
    EXPECT_DOUBLE_EQ(ticks[2], 0.75);
    EXPECT_EQ(pf::AutoTickValues(-3, 3, 3).size(), 1u);
}

TEST(ValueScaleTest, AutomaticTicksNeverHang)
{
    EXPECT_TRUE(pf::AutoTickValues(0, 1, 0).empty());
    EXPECT_TRUE(pf::AutoTickValues(0, 1, -0.1).empty());
    EXPECT_TRUE(pf::AutoTickValues(0, 1, kNaN).empty());
    EXPECT_TRUE(pf::AutoTickValues(0, 20000, 0.001).empty()) << "twenty million ticks: none";
    EXPECT_TRUE(pf::AutoTickValues(5, 5, 1).empty());
    // Near 1e17 neighbouring doubles are 16 apart, so adding 1 gives the same number again and a
    // loop that waits for t to pass Max would not end.
    EXPECT_TRUE(pf::AutoTickValues(1e17, 1e17 + 1000, 1).size() <= pf::kMaxAutoTicks + 1u)
        << "a spacing too small to change t";
}

} // namespace
