// The mono, stereo and pan-pot mixers: silence when new, sums of the connected inlets, one-block
// linear glides, ramps that wait while their inlet is unconnected, and the pan law.

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "platform/SGMutex.h"
#include "tests/modules/effects/EffectTestSupport.h"

namespace {

using namespace pf::test;

// Runs mono, stereo and pan-pot mixers on constant, sine and impulse inputs and checks their
// outlets sample by sample. A channel's effective gain is its own gain times the master, with a
// pan factor per side in the pan-pot type. The first gain a ramp receives is taken at once, and
// later ones are reached over a block. Many tests therefore run a block or two to use up that
// first target, change a property, clear the kept samples and then examine the glide.
std::string Gain(int i) { return "Gain_" + std::to_string(i); }
std::string Pan(int i) { return "Pan_" + std::to_string(i); }

// ---------------------------------------------------------------------------------------------
// Mono mixers

TEST(MonoMixer, NewMixersAreSilentUntilTheirGainsAreRaised)
{
    // Both factors start at 0, so raising the master alone must still give silence. Running the
    // loop over the sizes applies this to the different channel counts.
    for (int n : kMixerSizes) {
        ProcessorHarness h(MakeMixer<PFMonoMixerOf>(n));
        for (int i = 0; i < n; ++i)
            h.Connect(i, Constant(0.5f));
        h.Run(3);
        EXPECT_EQ(Peak(h.Outlet(0)), 0.0) << n;
        SetDouble(h, "MasterGain", 1.0);
        h.Run();
        EXPECT_EQ(Peak(h.Outlet(0)), 0.0) << "channel gains still 0: " << n;
    }
}

TEST(MonoMixer, OutputIsTheConnectedInletsTimesTheirGainsAndTheMaster)
{
    struct Case {
        int n;
        std::set<int> connected;
        std::vector<double> gains;
        double master;
        // The constants differ per inlet, so a wrong pairing of gain and inlet changes the sum. In
        // the second case inlets 1 and 3 carry 2 and 4: (0.6 + 2.4) * 0.5 = 1.5. In the last,
        // gains 2.0 and 1.0 and master 7.0 act as 1, giving 1 + 3 = 4.
        double expected; // inlet i carries the constant i + 1
    } const cases[] = {
        {2, {0, 1}, {0.5, 0.25}, 1.0, 1.0},
        {4, {1, 3}, {1.0, 0.3, 1.0, 0.6}, 0.5, (2 * 0.3 + 4 * 0.6) * 0.5},
        {12, {11}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0.7}, 1.0, 12 * 0.7},
        {6, {}, {1, 1, 1, 1, 1, 1}, 1.0, 0.0},
        {8, {0, 1, 2, 3, 4, 5, 6, 7}, {1, 1, 1, 1, 1, 1, 1, 1}, 0.0, 0.0},
        // Gains set beyond their range (in code, not read from a document) are taken at 1.
        {3, {0, 2}, {2.0, 0.0, 1.0}, 7.0, 1.0 + 3.0},
    };
    for (const Case& c : cases) {
        ProcessorHarness h(MakeMixer<PFMonoMixerOf>(c.n));
        for (int i : c.connected)
            h.Connect(i, Constant(static_cast<float>(i + 1)));
        for (int i = 0; i < c.n; ++i)
            SetDouble(h, Gain(i), c.gains[static_cast<std::size_t>(i)]);
        SetDouble(h, "MasterGain", c.master);
        h.Run(2); // the first targets are taken at once
        for (float v : h.Outlet(0))
            ASSERT_NEAR(v, c.expected, 1e-6 * (1.0 + c.expected)) << c.n << " mixer, expected " << c.expected;
    }
}

TEST(MonoMixer, AGainChangeGlidesLinearlyOverExactlyOneBlock)
{
    for (int n : {2, 12}) {
        ProcessorHarness h(MakeMixer<PFMonoMixerOf>(n));
        h.Connect(0, Constant(1.0f));
        SetDouble(h, "MasterGain", 1.0);
        // This block uses up the first target, a channel gain of 0. Without it the change to 1
        // would be taken at once and there would be no glide to measure.
        h.Run();
        SetDouble(h, Gain(0), 1.0);
        h.ClearOutlets();
        h.Run(2);
        const std::vector<float>& out = h.Outlet(0);
        EXPECT_EQ(out[0], 0.00390625f) << "one step is taken before the first sample";
        EXPECT_EQ(out[255], 1.0f) << "full gain at the block's last sample";
        for (int k = 0; k < 256; ++k)
            ASSERT_NEAR(out[static_cast<std::size_t>(k)], (k + 1) / 256.0, 1e-7) << k;
        for (int k = 256; k < 512; ++k)
            ASSERT_EQ(out[static_cast<std::size_t>(k)], 1.0f) << k;
    }
}

// Inlets 0 and 2 first put a sum of 8 on the outlet. Once they are gone, a mixer that added the
// last inlet to an uncleared buffer would still carry it.
TEST(MonoMixer, OnlyTheLastInletConnectedLeavesNothingOfEarlierBlocks)
{
    ProcessorHarness h(std::make_unique<PFM6Mixer>());
    h.Connect(0, Constant(5.0f));
    h.Connect(2, Constant(3.0f));
    for (int i = 0; i < 6; ++i)
        SetDouble(h, Gain(i), 1.0);
    SetDouble(h, "MasterGain", 1.0);
    h.Run(2);
    h.Disconnect(0);
    h.Disconnect(2);
    h.Connect(5, Sine(440.0, 0.8));
    SetDouble(h, Gain(5), 0.5);
    h.ClearOutlets();
    h.Run(3); // the first block glides from 1 to 0.5
    // The kept samples start at frame 512.
    const std::vector<float> in = SourceSamples(Sine(440.0, 0.8), 5 * 256);
    // Kept sample k is frame k + 512, because two blocks ran before the clear. Starting at k = 256
    // skips the glide, and the last index is 767 + 512 = 1279, the end of the five blocks in the
    // reference. With one inlet at a steady gain the product must match exactly.
    for (std::size_t k = 256; k < 768; ++k)
        ASSERT_EQ(h.Outlet(0)[k], static_cast<float>(in[k + 512] * 0.5)) << k;
}

TEST(MonoMixer, AnUnconnectedChannelsRampWaitsThenGlidesToItsLatestTarget)
{
    ProcessorHarness h(std::make_unique<PFM3Mixer>());
    h.Connect(0, Constant(1.0f));
    SetDouble(h, "MasterGain", 1.0);
    SetDouble(h, Gain(2), 0.5);
    // Being unconnected does not stop the ramp from taking its first target, 0.5 * 1.0.
    h.Run(); // channel 2 unconnected: its ramp jumps to 0.5 (its first target)
    SetDouble(h, "MasterGain", 0.5);
    h.Run(4); // retargeted to 0.25, but standing still
    h.Disconnect(0);
    h.Connect(2, Constant(1.0f));
    h.ClearOutlets();
    h.Run(2);
    const std::vector<float>& out = h.Outlet(0);
    // The glide starts from 0.5, not 0.25, which shows that the ramp stood still for the four
    // blocks. It passes 0.375 at sample 127 and lands on 0.25 at sample 255.
    EXPECT_NEAR(out[0], 0.5 - 0.25 / 256.0, 1e-7);
    EXPECT_NEAR(out[127], 0.5 - 0.25 * 128.0 / 256.0, 1e-7);
    EXPECT_EQ(out[255], 0.25f);
    EXPECT_EQ(out[511], 0.25f);
}

TEST(MonoMixer, WithNoInletConnectedTheOutletIsZeros)
{
    ProcessorHarness h(std::make_unique<PFM4Mixer>());
    h.Connect(1, Constant(1.0f));
    SetDouble(h, "MasterGain", 1.0);
    SetDouble(h, Gain(1), 1.0);
    h.Run();
    ASSERT_EQ(h.LastBlock(0)[100], 1.0f);
    // The outlet still holds 1.0 from the block before, so a mixer that merely skipped its work
    // would repeat it here.
    h.Disconnect(1);
    h.ClearOutlets();
    h.Run();
    EXPECT_EQ(h.Outlet(0), std::vector<float>(256, 0.0f));
}

// ---------------------------------------------------------------------------------------------
// Stereo mixers

TEST(StereoMixer, NewMixersAreSilent)
{
    for (int n : kMixerSizes) {
        ProcessorHarness h(MakeMixer<PFStereoMixerOf>(n));
        // Pair i takes inlets 2i (left) and 2i + 1 (right), so n pairs need 2n connections.
        for (int i = 0; i < 2 * n; ++i)
            h.Connect(i, Constant(0.5f));
        h.Run(2);
        EXPECT_EQ(Peak(h.Outlet(0)) + Peak(h.Outlet(1)), 0.0) << n;
    }
}

// A lone side feeds both outlets at the pair's full gain, 0.8 * 0.5 = 0.4, with no halving. The
// expected value is multiplied in double and rounded once to float, because the comparison is
// exact.
TEST(StereoMixer, APairWithOneSideConnectedIsHeardOnBothOutlets)
{
    for (int side : {0, 1}) {
        ProcessorHarness h(std::make_unique<PFS3Mixer>());
        h.Connect(2 + side, Sine(300.0, 0.9)); // one side of pair 1
        SetDouble(h, "MasterGain", 0.5);
        SetDouble(h, Gain(1), 0.8);
        h.Run(2);
        const std::vector<float> in = SourceSamples(Sine(300.0, 0.9), 512);
        for (std::size_t k = 0; k < 512; ++k) {
            const float expected = static_cast<float>(in[k] * (0.8 * 0.5));
            ASSERT_EQ(h.Outlet(0)[k], expected) << side << " " << k;
            ASSERT_EQ(h.Outlet(1)[k], expected) << side << " " << k;
        }
    }
}

// The 9s on pair 0 would stand out if anything of them remained. The values on pair 1 differ in
// size and sign, so swapped sides would show too, and 0.125 and -0.375 are exact in float.
TEST(StereoMixer, AnUnconnectedFirstPairLeavesExactlyTheSecondScaled)
{
    ProcessorHarness h(std::make_unique<PFS2Mixer>());
    h.Connect(0, Constant(9.0f));
    h.Connect(1, Constant(9.0f));
    h.Connect(2, Constant(0.25f));
    h.Connect(3, Constant(-0.75f));
    SetDouble(h, "MasterGain", 1.0);
    SetDouble(h, Gain(0), 1.0);
    SetDouble(h, Gain(1), 0.5);
    h.Run();
    h.Disconnect(0);
    h.Disconnect(1);
    h.ClearOutlets();
    h.Run();
    EXPECT_EQ(h.Outlet(0), std::vector<float>(256, 0.125f));
    EXPECT_EQ(h.Outlet(1), std::vector<float>(256, -0.375f));
}

TEST(StereoMixer, OneRampServesBothSidesOfAFrame)
{
    ProcessorHarness h(std::make_unique<PFS2Mixer>());
    h.Connect(0, Constant(1.0f));
    h.Connect(1, Constant(2.0f));
    SetDouble(h, "MasterGain", 1.0);
    h.Run();
    SetDouble(h, Gain(0), 1.0);
    h.ClearOutlets();
    h.Run();
    for (std::size_t k = 0; k < 256; ++k) {
        ASSERT_NEAR(h.Outlet(0)[k], (k + 1) / 256.0, 1e-7) << k;
        // Doubling a float is exact, so equality holds just when both sides of a frame use the
        // same gain. A ramp stepped once per side would put the right one step ahead of the left.
        ASSERT_EQ(h.Outlet(1)[k], 2.0f * h.Outlet(0)[k]) << k;
    }
}

TEST(StereoMixer, AMasterChangeRetargetsAnUnconnectedPairWhichMovesOnlyOnceConnected)
{
    ProcessorHarness h(std::make_unique<PFS2Mixer>());
    h.Connect(0, Constant(1.0f));
    SetDouble(h, "MasterGain", 1.0);
    SetDouble(h, Gain(1), 1.0);
    h.Run();
    SetDouble(h, "MasterGain", 0.0);
    // Pair 1 took a gain of 1 in the first block although unconnected. The master now sets its
    // target to 0, but the gain holds at 1 through these three blocks.
    h.Run(3);
    h.Connect(3, Constant(1.0f)); // the right side of pair 1 alone
    h.ClearOutlets();
    h.Run();
    // Pair 0 is connected but its own gain is still 0, so what is heard comes from pair 1. Its
    // right inlet alone feeds both outlets: the left starts at 1 - 1/256 and the right ends at 0.
    EXPECT_NEAR(h.Outlet(0)[0], 1.0 - 1.0 / 256.0, 1e-7) << "pair 1 starts from its old gain";
    EXPECT_EQ(h.Outlet(1)[255], 0.0f);
}

TEST(StereoMixer, WithNoInletConnectedBothOutletsAreZeros)
{
    ProcessorHarness h(std::make_unique<PFS4Mixer>());
    // Inlet 5 is the right side of pair 2, the channel whose gain is raised below.
    h.Connect(5, Constant(1.0f));
    SetDouble(h, "MasterGain", 1.0);
    SetDouble(h, Gain(2), 1.0);
    h.Run();
    h.Disconnect(5);
    h.ClearOutlets();
    h.Run();
    EXPECT_EQ(h.Outlet(0), std::vector<float>(256, 0.0f));
    EXPECT_EQ(h.Outlet(1), std::vector<float>(256, 0.0f));
}

// ---------------------------------------------------------------------------------------------
// Pan-pot mixers

TEST(PanPotMixer, PanLawFromFullyLeftToFullyRight)
{
    PFP2Mixer mixer;
    struct Case {
        double pan;
        double left, right;
    } const cases[] = {
        {0.0, 1.0, 0.0}, {0.25, 1.20711, 0.5}, {0.5, 1.0, 1.0}, {0.75, 0.5, 1.20711}, {1.0, 0.0, 1.0},
        // A pan outside 0..1 (typed into a document, say) reads the nearest end.
        {-0.3, 1.0, 0.0}, {1.7, 0.0, 1.0},
    };
    // One curve serves both sides, the right reading it at 1 - pan. The listed values fit 0.5 * (1
    // + cos(pi p) + sin(pi p)): 1.20711 at 0.25, where the curve is highest, and 1 at the centre.
    // The limits hold for the mirrored value too: a pan of -0.3 gives 1.3 on the right, read as 1,
    // so 0.
    for (const Case& c : cases) {
        EXPECT_NEAR(mixer.PanGain(c.pan), c.left, 1e-4) << c.pan;
        EXPECT_NEAR(mixer.PanGain(1.0 - c.pan), c.right, 1e-4) << c.pan;
    }
    EXPECT_LT(std::fabs(mixer.PanGain(1.0)), 1e-7) << "zero within rounding";
}

TEST(PanPotMixer, TablesInterleaveGainAndPanAndPansStartCentred)
{
    PFP2Mixer mixer;
    SGPropertyTable& table = mixer.GetPropertyTable();
    const char* names[] = {"MasterGain", "Gain_0", "Pan_0", "Gain_1", "Pan_1"};
    ASSERT_EQ(table.Count(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(table.GetPropertyInfo(i).Name(), names[i]);
    EXPECT_EQ(&table.GetPropertyInfo(2).Units(), &SGPanningUnits::Instance());
    EXPECT_EQ(mixer.pans[1].Get(), 0.5);
    PFP12Mixer big;
    // Channel i has its gain at index 1 + 2i and its pan at 2 + 2i, after the master at 0. Twelve
    // channels make 1 + 24 = 25 entries, with Pan_11 last at 24.
    EXPECT_EQ(big.GetPropertyTable().Count(), 25);
    EXPECT_EQ(big.GetPropertyTable().GetPropertyInfo(24).Name(), "Pan_11");
}

TEST(PanPotMixer, PanPositionsSendTheInletLeftRightOrBoth)
{
    struct Case {
        double pan, left, right;
    } const cases[] = {{0.5, 1.0, 1.0}, {0.0, 1.0, 0.0}, {1.0, 0.0, 1.0}, {0.25, 1.20711, 0.5}};
    for (const Case& c : cases) {
        ProcessorHarness h(std::make_unique<PFP4Mixer>());
        h.Connect(2, Constant(1.0f));
        // The ramps take 0 as their first target here, so the settings below are reached by a
        // glide. That is why two blocks follow and the second is the one read.
        h.Run(); // silent while new
        EXPECT_EQ(Peak(h.Outlet(0)) + Peak(h.Outlet(1)), 0.0);
        SetDouble(h, "MasterGain", 0.8);
        SetDouble(h, Gain(2), 0.5);
        SetDouble(h, Pan(2), c.pan);
        h.Run(2);
        // The gains multiply to 0.5 * 0.8 = 0.4, so a pan of 0.25 gives about 0.4828 on the left
        // and 0.2 on the right.
        EXPECT_NEAR(h.LastBlock(0)[200], c.left * 0.4, 1e-4) << c.pan;
        EXPECT_NEAR(h.LastBlock(1)[200], c.right * 0.4, 1e-4) << c.pan;
    }
}

TEST(PanPotMixer, TurningAPanRampsBothSidesFromTheirCurrentGainsOverOneBlock)
{
    ProcessorHarness h(std::make_unique<PFP2Mixer>());
    h.Connect(0, Constant(1.0f));
    SetDouble(h, "MasterGain", 1.0);
    SetDouble(h, Gain(0), 1.0);
    h.Run(2); // centre: 1 and 1
    SetDouble(h, Pan(0), 0.0);
    h.ClearOutlets();
    h.Run();
    for (std::size_t k = 0; k < 256; ++k) {
        // The pan law gives the left side 1 both at the centre and fully left, yet 1.20711
        // halfway. A flat 1 shows that the ramp runs straight between the two end gains and does
        // not follow the pan curve.
        ASSERT_NEAR(h.Outlet(0)[k], 1.0, 1e-6) << k; // the left gain stays 1
        ASSERT_NEAR(h.Outlet(1)[k], 1.0 - (k + 1) / 256.0, 1e-6) << k;
    }
}

} // namespace

namespace {

// A line from the mixer's outlet back into its own inlet 1: that inlet hears the previous block,
// as every consumer of a feedback line does, not the block the mixer is writing.
TEST(MonoMixer, AnInletLoopedBackFromTheOutletHearsThePreviousBlock)
{
    ProcessorHarness h(std::make_unique<PFM2Mixer>());
    SGSignalProcessor& mixer = h.Processor();
    {
        // The graph is changed under its mutex, and the update list is rebuilt once the line
        // exists so that the processing order accounts for the loop. The braces release the lock
        // before the harness connects its source and runs.
        SGLock lock(h.Graph().Mutex());
        ASSERT_TRUE(h.Graph().Connect(&mixer, 0, &mixer, 1));
        h.Graph().BuildUpdateList();
    }
    h.Connect(0, Impulse(1.0f, 10));
    SetDouble(h, "MasterGain", 1.0);
    SetDouble(h, "Gain_0", 1.0);
    SetDouble(h, "Gain_1", 0.5);
    h.Run(3);
    // The graph guards the loop (dither, DC blocking, a limiter at 1.0), so allow its small change.
    EXPECT_NEAR(h.Outlet(0)[10], 1.0, 1e-3);
    // The loop halves the pulse once a block: 1 at frame 10, then 0.5 at frame 266 and 0.25 at
    // frame 522. The gains were set before the first block, so they apply in full from its first
    // sample.
    EXPECT_NEAR(h.Outlet(0)[256 + 10], 0.5, 1e-3);
    EXPECT_NEAR(h.Outlet(0)[512 + 10], 0.25, 1e-3);
}

} // namespace
