// The crossfader: its crossfade law, the 5 Hz lags that run on from the left channel into the
// right one (512 steps a block), sides with one inlet heard on both outlets, and a new crossfader
// fading side A in from silence.

#include <algorithm>
#include <cmath>
#include <vector>

#include "modules/effects/PFCrossfader.h"
#include "tests/modules/effects/EffectTestSupport.h"

namespace {

using namespace pf::test;

// The lag's state weight, as the crossfader keeps it (single precision).
double LagC()
{
    const double b = 2.0 - std::cos(31.415926 / SGSampleRate);
    return static_cast<float>(b - std::sqrt(b * b - 1.0));
}

// A single-precision lag this slow (c = 0.99929) stops moving where a step no longer changes the
// float gain: within about 1e-4 of its target, relatively.
constexpr double kSettled = 2e-4;
// Along a glide the float lag stays within this of the exact curve.
constexpr double kGlide = 5e-5;

// Side A only on the left outlet and side B only on the right one: each outlet then shows one
// side's gain.
void SeparateSides(ProcessorHarness& h)
{
    h.Connect(0, Constant(1.0f));
    h.Connect(1, Constant(0.0f));
    h.Connect(2, Constant(0.0f));
    h.Connect(3, Constant(1.0f));
}

TEST(Crossfader, SettledGainsFollowTheCrossfadeLawTimesTrimAndMaster)
{
    struct Case {
        double fade, trimA, trimB, master;
        double gainA, gainB;
    } const cases[] = {
        {0.0, 1.0, 1.0, 1.0, 1.0, 0.0},   {0.25, 1.0, 1.0, 1.0, 1.0, 0.5}, {0.5, 1.0, 1.0, 1.0, 1.0, 1.0},
        {0.75, 1.0, 1.0, 1.0, 0.5, 1.0},  {1.0, 1.0, 1.0, 1.0, 0.0, 1.0},
        {0.25, 0.5, 1.5, 1.5, 0.75, 1.125}, {0.9, 1.2, 0.4, 0.5, 0.2 * 1.2 * 0.5, 0.2},
        // Values set beyond their ranges in code are taken at the nearest end.
        {-3.0, 9.0, 1.0, 1.0, 1.5, 0.0},   {4.0, 1.0, -1.0, 2.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        auto h = ProcessorHarness::Make<PFCrossfader>();
        SeparateSides(*h);
        SetDouble(*h, "Fade", c.fade);
        SetDouble(*h, "TrimA", c.trimA);
        SetDouble(*h, "TrimB", c.trimB);
        SetDouble(*h, "MasterGain", c.master);
        h->Run(80);
        const SGSignal& left = h->LastBlock(0);
        const SGSignal& right = h->LastBlock(1);
        EXPECT_NEAR(left[0], c.gainA, kSettled * std::max(1.0, c.gainA)) << "fade " << c.fade;
        EXPECT_NEAR(left[255], c.gainA, kSettled * std::max(1.0, c.gainA)) << "fade " << c.fade;
        EXPECT_NEAR(right[0], c.gainB, kSettled * std::max(1.0, c.gainB)) << "fade " << c.fade;
        EXPECT_NEAR(right[255], c.gainB, kSettled * std::max(1.0, c.gainB)) << "fade " << c.fade;
    }
}

TEST(Crossfader, ANewCrossfaderFadesSideAInThroughALagOf512StepsABlock)
{
    auto h = ProcessorHarness::Make<PFCrossfader>();
    for (int i = 0; i < 4; ++i)
        h->Connect(i, Constant(1.0f));
    h->Run(6);
    const double c = LagC();
    const std::vector<float>& left = h->Outlet(0);
    const std::vector<float>& right = h->Outlet(1);
    for (int block = 0; block < 6; ++block) {
        for (int s : {0, 1, 100, 255}) {
            const std::size_t i = static_cast<std::size_t>(256 * block + s);
            // Left sample s of block n is step 512 n + s + 1 of the lag; the right one 256 later.
            EXPECT_NEAR(left[i], 1.0 - std::pow(c, 512 * block + s + 1), kGlide) << block << " " << s;
            EXPECT_NEAR(right[i], 1.0 - std::pow(c, 512 * block + 256 + s + 1), kGlide) << block << " " << s;
        }
    }
    // Side B, at fade 0, gives nothing at all.
    auto b = ProcessorHarness::Make<PFCrossfader>();
    b->Connect(2, Constant(1.0f));
    b->Connect(3, Constant(1.0f));
    b->Run(4);
    EXPECT_EQ(Peak(b->Outlet(0)), 0.0);
    EXPECT_EQ(Peak(b->Outlet(1)), 0.0);
}

TEST(Crossfader, MovingTheFadeAcrossGlidesASideOutAndTheOtherIn)
{
    auto h = ProcessorHarness::Make<PFCrossfader>();
    SeparateSides(*h);
    SetDouble(*h, "TrimB", 0.8);
    SetDouble(*h, "MasterGain", 1.25);
    h->Run(80); // A at 1.25, B at 0
    const float startA = h->LastBlock(0)[255];
    ASSERT_NEAR(startA, 1.25, kSettled * 1.5);
    h->ClearOutlets();
    SetDouble(*h, "Fade", 1.0);
    h->Run(3);
    const double c = LagC();
    const double targetB = 0.8 * 1.25;
    for (int block = 0; block < 3; ++block) {
        for (int s : {0, 255}) {
            const std::size_t i = static_cast<std::size_t>(256 * block + s);
            // Side A's gain runs over the left channel here; side B's shows on the right one after
            // its left-channel half.
            EXPECT_NEAR(h->Outlet(0)[i], startA * std::pow(c, 512 * block + s + 1), kGlide);
            EXPECT_NEAR(h->Outlet(1)[i], targetB * (1.0 - std::pow(c, 512 * block + 256 + s + 1)), kGlide);
        }
    }
    h->Run(100);
    EXPECT_EQ(h->LastBlock(0)[255], 0.0f) << "a faded-out side ends at exact silence";
}

TEST(Crossfader, ASideWithOneInletIsHeardOnBothOutlets)
{
    struct Case {
        std::vector<int> connected;
        double fade;
        float left, right; // inlet k carries k + 1
    } const cases[] = {
        {{0}, 0.0, 1.0f, 1.0f},
        {{1}, 0.0, 2.0f, 2.0f},
        {{2}, 1.0, 3.0f, 3.0f},
        {{0, 1, 3}, 0.5, 1.0f + 4.0f, 2.0f + 4.0f},
        {{0, 1, 2, 3}, 0.5, 1.0f + 3.0f, 2.0f + 4.0f}, // both sides at full gain: their sum
        {{2, 3}, 0.0, 0.0f, 0.0f},
        {{}, 0.5, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        auto h = ProcessorHarness::Make<PFCrossfader>();
        for (int k : c.connected)
            h->Connect(k, Constant(static_cast<float>(k + 1)));
        SetDouble(*h, "Fade", c.fade);
        h->Run(80);
        EXPECT_NEAR(h->LastBlock(0)[128], c.left, kSettled * std::max(1.0f, c.left)) << c.connected.size() << " " << c.fade;
        EXPECT_NEAR(h->LastBlock(1)[128], c.right, kSettled * std::max(1.0f, c.right)) << c.connected.size() << " " << c.fade;
    }
}

} // namespace
