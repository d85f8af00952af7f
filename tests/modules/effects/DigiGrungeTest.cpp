// The bit reducer and decimator: the quantiser's steps and limits (huge and non-number inputs
// included), the hold pattern of fractional decimation, and the one flag a block it takes of the
// depth and the gain.

#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "modules/effects/PFDigiGrunge.h"
#include "tests/modules/effects/EffectTestSupport.h"

namespace {

using namespace pf::test;

// One block of the reducer over the given inputs (the rest of the block zeros), at decimation 1.
std::vector<float> Reduced(const std::vector<float>& inputs, double depth, double gain)
{
    auto h = ProcessorHarness::Make<PFDigiGrunge>();
    SetDouble(*h, "BitDepth", depth);
    SetDouble(*h, "InputGain", gain);
    h->Connect(0, Samples(inputs));
    h->Run(1);
    return std::vector<float>(h->Outlet(0).begin(), h->Outlet(0).begin() + static_cast<long>(inputs.size()));
}

TEST(DigiGrunge, QuantisesTowardZeroWithinTheStepLimits)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const double step24 = 1.0 / 8388608.0;
    struct Case {
        double depth, gain;
        float in;
        double out;
    } const cases[] = {
        // 24 bits: steps of 2^-23, truncated toward zero, limited to -8388607 .. 8388608 steps.
        {24, 1, 0.5f, 0.5},
        {24, 1, 2.9802322e-7f, 2 * step24},               // 2.5 steps -> 2 steps
        {24, 1, 1e-7f, 0.0},                              // inside the first step: the dead zone
        {24, 1, -2.4e-7f, -2 * step24},
        {24, 1, 1.5f, 1.0},                               // above the top limit
        {24, 1, -1.5f, -8388607 * step24},                // the bottom limit is one step short
        {24, 1, 1e6f, 1.0},                               // far beyond an int's range: still the top
        {24, 1, -1e6f, -8388607 * step24},
        {24, 1, inf, 1.0},
        {24, 1, nan, 0.0},
        {24, 2, 0.375f, 0.375},                           // gain moves the steps, not the level
        {24, 2, 0.9f, 0.5},                               // ... and where the limit clips
        // 1 bit: one step per unit.
        {1, 1, 0.999f, 0.0}, {1, 1, -0.999f, 0.0}, {1, 1, 1.0f, 1.0}, {1, 1, 1.7f, 1.0}, {1, 1, -1.0f, -1.0},
        // 3 bits: quarters.
        {3, 1, 0.3f, 0.25}, {3, 1, -0.6f, -0.5}, {3, 1, 0.2f, 0.0},
        // 2 bits at gain 2: quarters again.
        {2, 2, 0.3f, 0.25}, {2, 2, -0.99f, -0.75},
        // A fractional depth: 2^1.5 steps per unit.
        {2.5, 1, 0.75f, 2.0 / std::sqrt(8.0)},
        // Gain 0: nothing comes through.
        {24, 0, 0.9f, 0.0}, {1, 0, -1e6f, 0.0},
    };
    for (const Case& c : cases) {
        const float out = Reduced({c.in}, c.depth, c.gain)[0];
        EXPECT_NEAR(out, c.out, 1e-7 * std::max(1.0, std::fabs(c.out)))
            << "depth " << c.depth << " gain " << c.gain << " in " << c.in;
    }
}

TEST(DigiGrunge, ARampThroughFourBitsTakesFifteenLevelsWithADoubleWidthZero)
{
    std::vector<float> ramp(SGBlockLength);
    for (uint32_t i = 0; i < SGBlockLength; ++i)
        ramp[i] = -1.0f + 2.0f * (static_cast<float>(i) + 0.5f) / SGBlockLength;
    const std::vector<float> out = Reduced(ramp, 4.0, 1.0);
    std::set<float> levels(out.begin(), out.end());
    std::set<float> expected;
    for (int k = -7; k <= 7; ++k)
        expected.insert(static_cast<float>(k / 8.0));
    EXPECT_EQ(levels, expected);
    std::size_t zeros = 0, sevenths = 0;
    for (float v : out) {
        zeros += v == 0.0f;
        sevenths += v == 0.875f;
    }
    EXPECT_EQ(zeros, 2 * (SGBlockLength / 16)) << "-1/8 .. 1/8 all give 0";
    EXPECT_EQ(sevenths, SGBlockLength / 16);
}

TEST(DigiGrunge, DecimationHoldsEachTakenSampleForAFractionalCount)
{
    std::vector<float> ramp(SGBlockLength);
    for (uint32_t i = 0; i < SGBlockLength; ++i)
        ramp[i] = static_cast<float>(i + 1) / 512.0f; // whole steps at 24 bits
    struct Case {
        double decimation;
        std::vector<uint32_t> taken; // the first indices at which a new sample is taken
    } const cases[] = {
        {2.5, {2, 4, 7, 9, 12, 14, 17, 19}},
        {1.0, {0, 1, 2, 3, 4, 5, 6, 7}},
        {3.0, {2, 5, 8, 11, 14}},
        {4.0, {3, 7, 11, 15}},
    };
    for (const Case& c : cases) {
        auto h = ProcessorHarness::Make<PFDigiGrunge>();
        SetDouble(*h, "Decimation", c.decimation);
        h->Connect(0, Samples(ramp));
        h->Run(1);
        const std::vector<float>& out = h->Outlet(0);
        float held = 0.0f; // nothing is held before the first take
        std::size_t next = 0;
        const uint32_t checked = c.taken.back() + 1;
        for (uint32_t i = 0; i < checked; ++i) {
            if (next < c.taken.size() && c.taken[next] == i) {
                held = ramp[i];
                ++next;
            }
            ASSERT_EQ(out[i], held) << "decimation " << c.decimation << " at " << i;
        }
    }
}

// A depth and a gain changed in one block are both in the scale at once; the gain's flag is left
// for the next block (which takes the same scale again).
TEST(DigiGrunge, TheScaleFollowsTheDepthAndTheGain)
{
    auto h = ProcessorHarness::Make<PFDigiGrunge>();
    h->Connect(0, Constant(0.3f));
    h->Run(1);
    auto& p = h->As<PFDigiGrunge>();
    EXPECT_EQ(p.Scale(), 8388608.0);
    SetDouble(*h, "BitDepth", 2.0);
    SetDouble(*h, "InputGain", 2.0);
    h->Run(1);
    EXPECT_EQ(p.Scale(), 4.0);
    EXPECT_EQ(h->LastBlock(0)[0], 0.25f);
    EXPECT_TRUE(p.inputGain.IsChanged());
    h->Run(1);
    EXPECT_FALSE(p.inputGain.IsChanged());
    EXPECT_EQ(p.Scale(), 4.0);
    SetDouble(*h, "InputGain", 0.5);
    h->Run(1);
    EXPECT_EQ(p.Scale(), 1.0) << "a gain alone is taken at once";
    EXPECT_EQ(h->LastBlock(0)[0], 0.0f);
}

} // namespace
