// The matrix mixers: gates route inputs to outputs, levels glide through the fade-time lag and snap
// to exactly 1 (the input copied bit for bit) or exactly 0 (exact silence), a fade time of 0 or one
// too short for the lag switches at once, and levels keep moving while inlets are unconnected.

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "modules/effects/EffectMakers.h"
#include "modules/effects/PFMatrix.h"
#include "patch/PFContraption.h"
#include "tests/support/AllocationCounter.h"
#include "tests/modules/effects/EffectTestSupport.h"

namespace {

using namespace pf::test;

// Drives the 4x4 and 8x8 matrices block by block through a harness, setting gates by property name
// and comparing outlets with known source samples. A gate change plays out over the blocks run
// after it, so most tests set gates, run 30 or 40 blocks for the default fade to settle, then read
// the kept samples or the last block. FadeC supplies the expected lag curve independently of the
// module. A second part builds four routing types from their makers and counts allocations while
// their properties jump between range ends.
void SetGate(ProcessorHarness& h, int input, int output, bool on)
{
    const std::string name = "Gate" + std::to_string(input) + "_" + std::to_string(output);
    PropertyOf(h.Processor(), name).SetValue(&on);
}

// The lag weight of a fade time, from the one-pole formula.
double FadeC(double ms)
{
    // The reciprocal of the fade time acts as a corner frequency: 50 ms gives 20 Hz, b about
    // 1.00000406 and a weight near 0.99715. The weight is the share of the remaining distance left
    // after a sample, so a level opening from 0 stands at 1 - c^n after n samples. The time must
    // be above 0, as it is a divisor.
    const double b = 2.0 - std::cos((1.0 / (0.001 * ms)) * 2.0 * 3.1415926 / SGSampleRate);
    return b - std::sqrt(b * b - 1.0);
}

TEST(Matrix, GatesRouteEachInputToTheOutputsTheyAreOpenTo)
{
    // Inputs carry distinct powers of two, so a sum names the inputs it holds: 10 can only be
    // inputs 2 and 4 (2 + 8), and 48 only inputs 5 and 6.
    struct Case {
        int n;
        std::vector<std::pair<int, int>> open; // 1-based (input, output)
        std::vector<float> outputs;            // input i carries 2^(i-1)
    } const cases[] = {
        {4, {}, {0, 0, 0, 0}},
        {4, {{2, 3}}, {0, 0, 2, 0}},
        {4, {{1, 1}, {2, 3}, {4, 3}, {3, 4}}, {1, 0, 2 + 8, 4}},
        {4, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}, {15, 0, 0, 0}},
        {8, {{2, 3}}, {0, 0, 2, 0, 0, 0, 0, 0}},
        {8, {{8, 1}, {1, 8}, {5, 5}, {6, 5}, {7, 2}}, {128, 64, 0, 0, 16 + 32, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        auto h = c.n == 4 ? ProcessorHarness::Make<PF4x4Matrix>() : ProcessorHarness::Make<PF8x8Matrix>();
        for (int i = 0; i < c.n; ++i)
            h->Connect(i, Constant(static_cast<float>(1 << i)));
        for (auto [input, output] : c.open)
            SetGate(*h, input, output, true);
        // 40 blocks are 10240 samples, well past the 5657 or so that the default fade takes. The
        // levels are then exactly 0 or 1, which is why the sums can be compared without a
        // tolerance.
        h->Run(40);
        for (int j = 0; j < c.n; ++j) {
            EXPECT_EQ(h->LastBlock(j)[0], c.outputs[static_cast<std::size_t>(j)]) << c.n << " output " << j + 1;
            EXPECT_EQ(h->LastBlock(j)[255], c.outputs[static_cast<std::size_t>(j)]) << c.n << " output " << j + 1;
        }
    }
}

TEST(Matrix, AnOpenedGateFadesInAlongTheLagThenCopiesItsInputBitForBit)
{
    auto h = ProcessorHarness::Make<PF8x8Matrix>();
    h->Connect(1, WhiteNoise(7u));
    h->Connect(0, Constant(1.0f)); // the level itself, on output 1
    SetGate(*h, 1, 1, true);
    SetGate(*h, 2, 3, true);
    h->Run(30);
    const double c = FadeC(50.0);
    const std::vector<float>& level = h->Outlet(0);
    // Sample s has already had s + 1 lag steps, because the level moves before it is applied:
    // about 0.00285 at sample 0 and 0.518 at sample 255.
    for (int s : {0, 1, 255, 256, 1000, 4000})
        EXPECT_NEAR(level[static_cast<std::size_t>(s)], 1.0 - std::pow(c, s + 1), 1e-6) << s;
    // Once the level passes 0.9999999 it is exactly 1: from block 24 on the output is the input.
    const std::vector<float> input = SourceSamples(WhiteNoise(7u), 30 * SGBlockLength);
    // c^n drops below 1e-7 near n = 5657, inside the block of samples 5632 .. 5887. The first
    // block copied from its start is therefore the one at 23 * 256 = 5888.
    const std::vector<float> copied(h->Outlet(2).begin() + 23 * SGBlockLength, h->Outlet(2).end());
    const std::vector<float> expected(input.begin() + 23 * SGBlockLength, input.end());
    EXPECT_EQ(DescribeBitDifference(copied, expected), "identical");
    // The level here is still about 6.5e-7 short of 1, a few float steps, so a difference shows
    // that copying has not begun early.
    EXPECT_NE(h->Outlet(2)[5000], input[5000]) << "still fading at sample 5000";
    EXPECT_EQ(Peak(h->Outlet(1)), 0.0) << "nothing routed to output 2";
}

TEST(Matrix, ClosingTheLastGateOfAnOutputFadesItToExactSilence)
{
    auto h = ProcessorHarness::Make<PF4x4Matrix>();
    h->Connect(3, WhiteNoise(3u));
    SetGate(*h, 4, 2, true);
    h->Run(30);
    // Dropping the settled blocks makes index 0 the first fading sample. The level falls to about
    // 0.48 by sample 255, so the noise is still clearly present in that first block.
    h->ClearOutlets();
    SetGate(*h, 4, 2, false);
    h->Run(30);
    const std::vector<float>& out = h->Outlet(1);
    EXPECT_GT(Peak(out, 0, SGBlockLength), 0.1) << "fading out, not cut";
    EXPECT_EQ(Peak(out, 23 * SGBlockLength), 0.0) << "exact zeros from block 24";
    // Minus zero compares equal to zero, so the peak check cannot see it. A negative noise sample
    // multiplied by a level of 0 would leave one, hence the look at the sign bit.
    for (float v : std::vector<float>(out.begin() + 23 * SGBlockLength, out.end()))
        ASSERT_FALSE(std::signbit(v)) << "plain zeros written";
}

TEST(Matrix, AFadeTimeOfZeroOrShorterThanTheLagCanFollowSwitchesWithinTheBlock)
{
    // The second case is a fade of one sample: its corner is the sample rate, the cosine in FadeC
    // covers a full turn and the weight comes out near 1, a lag that would hardly move. The switch
    // is still expected to finish by sample 16.
    struct Case {
        double ms;
        int settledBy; // the first sample at full level
    } const cases[] = {{0.0, 0}, {1000.0 / SGSampleRate, 16}, {0.01, 16}};
    for (const Case& c : cases) {
        auto h = ProcessorHarness::Make<PF4x4Matrix>();
        h->Connect(0, Constant(0.5f));
        SetDouble(*h, "FadeTime", c.ms);
        // One block with the gate closed lets the new fade time take hold first, so the next block
        // measures the switch alone.
        h->Run();
        SetGate(*h, 1, 4, true);
        h->Run();
        EXPECT_EQ(h->LastBlock(3)[c.settledBy], 0.5f) << c.ms << " ms";
        EXPECT_EQ(h->LastBlock(3)[255], 0.5f) << c.ms << " ms";
        SetGate(*h, 1, 4, false);
        h->Run();
        EXPECT_EQ(h->LastBlock(3)[c.settledBy], 0.0f) << c.ms << " ms";
    }
}

TEST(Matrix, LevelsMoveWhileTheirInletIsUnconnected)
{
    auto h = ProcessorHarness::Make<PF4x4Matrix>();
    SetGate(*h, 3, 3, true);
    // The levels must travel during these 30 blocks. Had they waited for a connection, the first
    // noise sample below would come out scaled by about 0.00285 instead of identical.
    h->Run(30);
    EXPECT_EQ(Peak(h->Outlet(2)), 0.0);
    h->Connect(2, WhiteNoise(11u));
    h->ClearOutlets();
    h->Run();
    EXPECT_EQ(DescribeBitDifference(h->Outlet(2), SourceSamples(WhiteNoise(11u), SGBlockLength)), "identical")
        << "the level reached 1 while the inlet was unconnected";
}

TEST(Matrix, PropertyTableNamesInputThenOutput)
{
    auto h = ProcessorHarness::Make<PF8x8Matrix>();
    SGPropertyTable& table = h->Processor().GetPropertyTable();
    ASSERT_EQ(table.Count(), 65);
    EXPECT_EQ(table.GetPropertyInfo(0).Name(), "FadeTime");
    EXPECT_EQ(table.GetPropertyInfo(0).Maximum(), 100000.0);
    EXPECT_EQ(table.GetPropertyInfo(1).Name(), "Gate1_1");
    EXPECT_EQ(table.GetPropertyInfo(2).Name(), "Gate1_2");
    EXPECT_EQ(table.GetPropertyInfo(9).Name(), "Gate2_1");
    EXPECT_EQ(table.GetPropertyInfo(64).Name(), "Gate8_8");
    // Gate(6, 2) counts from 0 and its name from 1, so this is Gate7_3 at index 1 + 8 * 6 + 2 =
    // 51. The output number runs fastest, after the fade time at index 0.
    EXPECT_EQ(&table.GetProperty(1 + 8 * 6 + 2), &h->As<PF8x8Matrix>().Gate(6, 2));
    auto four = ProcessorHarness::Make<PF4x4Matrix>();
    EXPECT_EQ(four->Processor().GetPropertyTable().GetPropertyInfo(16).Name(), "Gate4_4");
}

} // namespace

// ---- The crossfader, the matrices and the ring modulator on the audio thread

namespace {

// Every value at one end of its range (gates all open or all closed).
void SetAllToEnd(SGSignalProcessor& p, bool high)
{
    // Properties of kinds other than bool and double keep their values. SetValue receives just a
    // pointer, so the local behind it has to be of the property's own kind.
    SGPropertyTable& table = p.GetPropertyTable();
    for (int i = 0; i < table.Count(); ++i) {
        const SGPropertyInfo& info = table.GetPropertyInfo(i);
        if (info.Kind() == SGKindBool) {
            const bool on = high;
            table.GetProperty(i).SetValue(&on);
        } else if (info.Kind() == SGKindDouble) {
            const double v = high ? info.Maximum() : info.Minimum();
            table.GetProperty(i).SetValue(&v);
        }
    }
}

TEST(RoutingTypes, ProcessAllocatesNothingAndStaysFiniteAtBothEndsOfTheRanges)
{
    for (const char* type : {"Crossfader", "4x4Matrix", "8x8Matrix", "RingAM"}) {
        PFContraptionMaker* maker = pf::FindEffectMaker(type);
        ASSERT_NE(maker, nullptr) << type;
        for (int connected : {0, 1, 8}) { // no inlet, the first only, every inlet
            std::unique_ptr<PFContraption> c(maker->CreateContraption(""));
            SGSignalProcessor& p = c->Processor();
            ProcessorHarness h(p);
            // Collecting outlet samples would grow vectors inside the counted stretch, so the test
            // reads LastBlock instead.
            h.KeepOutlets(false);
            for (int i = 0; i < std::min(connected, p.InletCount()); ++i)
                h.Connect(i, WhiteNoise(31u + static_cast<uint32_t>(i), 0.9f));
            // The first block runs before counting starts, which keeps one-time setup out of the
            // count.
            h.Run();
            bool finite = true;
            pf::test::CountAllocationsOnThisThread();
            pf::test::StartCountingAllocations();
            for (int block = 0; block < 400; ++block) {
                // Blocks 0, 100, 200 and 300 go to the high end, and 50, 150, 250 and 350 to the
                // low end. The property changes fall inside the counted stretch, so they must not
                // allocate either.
                if (block % 50 == 0)
                    SetAllToEnd(p, block % 100 == 0);
                h.Run();
                for (int k = 0; k < p.OutletCount(); ++k) {
                    for (uint32_t i = 0; i < SGBlockLength; ++i)
                        finite = finite && std::isfinite(h.LastBlock(k)[i]);
                }
            }
            // Counting ends before the expectations, whose messages may allocate. For the same
            // reason the loop gathers its result in a plain bool.
            pf::test::StopCountingAllocations();
            pf::test::CountAllocationsOnThisThread(false);
            EXPECT_EQ(pf::test::CountedAllocations(), 0) << type << " with " << connected << " inlets";
            EXPECT_TRUE(finite) << type;
        }
    }
}

} // namespace
