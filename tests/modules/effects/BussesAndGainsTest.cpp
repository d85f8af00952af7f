// The busses, the gains and Invert.

#include <vector>

#include "modules/effects/PFBuss.h"
#include "modules/effects/PFGain.h"
#include "tests/modules/effects/EffectTestSupport.h"

namespace {

using namespace pf::test;

// Takes its length from a, so b must hold at least as many samples.
std::vector<float> Sum(const std::vector<float>& a, const std::vector<float>& b)
{
    std::vector<float> s(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        s[i] = a[i] + b[i];
    return s;
}

TEST(MonoBuss, SumsTheConnectedInletsAndIsSilentWithoutAny)
{
    ProcessorHarness h(std::make_unique<PFMonoBuss>(4));
    h.Connect(1, Sine(100.0, 0.5));
    h.Connect(3, WhiteNoise(7, 0.25f));
    h.Run(2);
    // The two runs give 512 samples in the outlet's record, hence the length asked of both
    // sources. Adding two floats gives the same result in either order, so the comparison can be
    // exact.
    const std::vector<float> expected =
        Sum(SourceSamples(Sine(100.0, 0.5), 512), SourceSamples(WhiteNoise(7, 0.25f), 512));
    EXPECT_EQ(h.Outlet(0), expected) << DescribeBitDifference(h.Outlet(0), expected);
    h.Disconnect(1);
    h.Disconnect(3);
    // Outlets gather the samples of every run; without this the silent block would come after the
    // 512 earlier ones and the comparison with 256 zeros would fail.
    h.ClearOutlets();
    h.Run();
    EXPECT_EQ(h.Outlet(0), std::vector<float>(256, 0.0f));
}

// Inlets 2p and 2p + 1 are the left and right of pair p. Each carries its own power of two, so an
// output level tells exactly which inlets reached it: with inlets 0, 1 and 3, the lone 8 goes to
// both sides, giving 1 + 8 = 9 and 2 + 8 = 10.
TEST(StereoBuss, APairWithOneSideIsMonoAndTheFirstPairOverwrites)
{
    struct Case {
        const char* what;
        std::vector<int> inlets; // inlet i carries the constant 1 << i
        float left, right;
    } const cases[] = {
        {"left of pair 0 and both of pair 1", {0, 2, 3}, 1 + 4, 1 + 8},
        {"right of pair 0 alone", {1}, 2, 2},
        {"right of pair 1 after pair 0 both", {0, 1, 3}, 1 + 8, 2 + 8},
        {"left of pair 0 and left of pair 1", {0, 2}, 1 + 4, 1 + 4},
    };
    for (const Case& c : cases) {
        ProcessorHarness h(std::make_unique<PFStereoBuss>(2));
        // An earlier block with different inlets leaves nothing behind.
        h.Connect(0, Constant(100.0f));
        h.Connect(1, Constant(100.0f));
        h.Run();
        h.Disconnect(0);
        h.Disconnect(1);
        for (int i : c.inlets)
            h.Connect(i, Constant(static_cast<float>(1 << i)));
        h.ClearOutlets();
        h.Run();
        EXPECT_EQ(h.Outlet(0), std::vector<float>(256, c.left)) << c.what;
        EXPECT_EQ(h.Outlet(1), std::vector<float>(256, c.right)) << c.what;
    }
    ProcessorHarness none(std::make_unique<PFStereoBuss>(12));
    none.Run();
    EXPECT_EQ(Peak(none.Outlet(0)) + Peak(none.Outlet(1)), 0.0);
    EXPECT_EQ(none.Processor().InletCount(), 24);
}

TEST(Gain, NewGainsAreSilentAndEveryChannelIsScaledByTheOneGain)
{
    ProcessorHarness h(std::make_unique<PFSGain>());
    h.Connect(0, Sine(200.0, 0.5));
    h.Connect(1, Constant(-0.25f));
    h.Run();
    EXPECT_EQ(Peak(h.Outlet(0)) + Peak(h.Outlet(1)), 0.0);
    SetDouble(h, "Gain", 2.0);
    h.Run(2);
    // The sources ran on during the silent first block, so three blocks are generated to line up
    // with the record. Samples 256 to 511 belong to the block that takes up the new gain; only the
    // one after it is compared.
    const std::vector<float> in = SourceSamples(Sine(200.0, 0.5), 768);
    for (std::size_t k = 512; k < 768; ++k) {
        ASSERT_EQ(h.Outlet(0)[k], 2.0f * in[k]) << k;
        ASSERT_EQ(h.Outlet(1)[k], -0.5f) << k;
    }
}

TEST(Gain, AChangeRampsAllChannelsTogetherOverOneBlockAndUnconnectedOnesGiveSilence)
{
    ProcessorHarness h(std::make_unique<PFOGain>());
    // Only the even inlets are connected, so the odd outlets must stay silent while the gain
    // moves.
    for (int k = 0; k < 8; k += 2)
        h.Connect(k, Constant(1.0f));
    SetDouble(h, "Gain", 4.0);
    h.Run(); // the first value at once
    EXPECT_EQ(h.LastBlock(0)[0], 4.0f);
    SetDouble(h, "Gain", 2.0);
    h.ClearOutlets();
    h.Run();
    for (int k = 0; k < 8; ++k) {
        const std::vector<float>& out = h.Outlet(k);
        if (k % 2 == 1) {
            EXPECT_EQ(out, std::vector<float>(256, 0.0f)) << k;
            continue;
        }
        EXPECT_EQ(out, h.Outlet(0)) << "one ramp for every channel";
        // The ramp moves by (2 - 4) / 256 a sample and its first sample is already one step along,
        // 3.9921875, so that sample 255 lands exactly on 2.
        EXPECT_FLOAT_EQ(out[0], 4.0f - 2.0f / 256.0f);
        EXPECT_EQ(out[255], 2.0f);
    }
    EXPECT_EQ(h.Processor().GetPropertyTable().GetPropertyInfo(0).Maximum(), 4.0);
}

TEST(Invert, TurnsTheSignalUpsideDown)
{
    ProcessorHarness h(std::make_unique<PFInvert>());
    h.Run();
    // Negative zero compares equal to zero, so an inverted silence would pass here too.
    EXPECT_EQ(h.Outlet(0), std::vector<float>(256, 0.0f)) << "unconnected: silence";
    h.Connect(0, Constant(0.5f));
    h.ClearOutlets();
    h.Run();
    EXPECT_EQ(h.Outlet(0), std::vector<float>(256, -0.5f));
    EXPECT_EQ(h.Processor().GetPropertyTable().Count(), 0);
}

} // namespace
