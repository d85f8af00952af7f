// Delay line, combs, allpasses, the reverb, one-pole filters and the band-pass section.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "signal/BandPassSection.h"
#include "signal/DCBlocker.h"
#include "signal/OnePoleFilters.h"
#include "signal/SGAllpass.h"
#include "signal/SGCmixReverb.h"
#include "signal/SGComb.h"
#include "signal/SGDelayLine.h"
#include "signal/SGVInterp.h"

namespace {

// These tests feed impulses, ramps, sines and noise to the delay-based units and filters in blocks
// of 256 samples, and check the output against values worked out by hand, a sample-by-sample
// model, or a second route to the same result. The units keep their state from call to call, so
// the order of blocks matters and most tests build fresh objects. Delays and gains are set as
// targets that take effect while a block is processed. Where two code paths should do the same
// arithmetic, the comparison is exact; elsewhere a small tolerance allows for float rounding.
constexpr double kPi = 3.141592653589793;

// Runs a processor over `blocks` blocks of an input that is a unit impulse at sample 0 of block 0
// and returns the whole output.
template <typename F>
std::vector<float> ImpulseResponse(int blocks, F process)
{
    // The processor must keep its state between calls, since only the first block holds the
    // impulse and the later ones let its echoes come out. Index n of the result is therefore n
    // samples after the impulse, also across block borders.
    std::vector<float> result;
    SGSignal in, out;
    for (int b = 0; b < blocks; ++b) {
        in = 0.0f;
        if (b == 0)
            in[0] = 1.0f;
        process(in, out);
        result.insert(result.end(), out.Samples(), out.Samples() + SGBlockLength);
    }
    return result;
}

// At 44100 samples per second one second is 172.27 blocks; the fraction is dropped, which gives
// 172 x 256 = 44032 samples, and two more blocks are added. Zero, negative and NaN lengths come
// down to those two blocks.
TEST(SGDelayLine, LengthIsWholeBlocksPlusTwo)
{
    EXPECT_EQ(SGDelayLine(1.0).Length(), 44032u + 512u);
    EXPECT_EQ(SGDelayLine(0.0).Length(), 512u);
    EXPECT_EQ(SGDelayLine(-3.0).Length(), 512u);
    EXPECT_EQ(SGDelayLine(std::nan("")).Length(), 512u);
}

// The guard is one extra sample after the ring, at index 512, so that interpolation at the last
// sample can read its right neighbour without wrapping. It has to change whenever the block at
// index 0 is rewritten, here by the first and third writes, and Clear has to reset it too.
TEST(SGDelayLine, WriteWrapsBetweenBlocksAndKeepsTheGuard)
{
    SGDelayLine line(0.0); // 512 samples: two blocks
    SGSignal block(1.0f);
    line.Write(block);
    EXPECT_EQ(line.WriteIndex(), 256);
    EXPECT_EQ(line.Buffer()[512], 1.0f) << "the guard copies sample 0";
    block = 2.0f;
    line.Write(block);
    EXPECT_EQ(line.WriteIndex(), 0);
    block = 3.0f;
    line.Write(block);
    EXPECT_EQ(line.Buffer()[512], 3.0f);
    line.Clear();
    EXPECT_EQ(line.Buffer()[512], 0.0f);
    EXPECT_EQ(line.Buffer()[0], 0.0f);
}

// The samples are numbered 1, 2, 3 and so on; up to 10240 these are exact in float, so an offset
// of a single sample shows and the comparison can be exact. The 40 blocks pass the ring of 4864
// samples twice.
TEST(SGDelayLine, ShiftedReadAtRealSpeedIsAPlainDelay)
{
    SGDelayLine line(0.1);
    const double delaySamples = 1000.0;
    double delay = delaySamples / SGSampleRate;
    std::vector<float> written, read;
    SGSignal in, out;
    int counter = 0;
    for (int b = 0; b < 40; ++b) {
        for (uint32_t i = 0; i < SGBlockLength; ++i)
            in[i] = static_cast<float>(++counter);
        line.Write(in);
        written.insert(written.end(), in.Samples(), in.Samples() + SGBlockLength);
        const double before = delay;
        line.ReadShifted(out, delay, 1.0);
        EXPECT_EQ(delay, before) << "ratio 1 leaves the delay unchanged";
        read.insert(read.end(), out.Samples(), out.Samples() + SGBlockLength);
    }
    // The read starts delay samples behind where the next block will be written.
    const std::size_t lag = static_cast<std::size_t>(delaySamples) - SGBlockLength;
    // The block is written before it is read, so output n holds input n + 256 - 1000 = n - 744.
    // Starting at 2000 keeps that index well above 0.
    for (std::size_t n = 2000; n < read.size(); ++n)
        ASSERT_EQ(read[n], written[n - lag]) << n;
}

// ReadShifted changes the delay it is given by -(ratio - 1) x 256 samples. At ratio 2 the head
// gains a block on the writer, about 5.8 ms; the second read at 0.5 gives half of that back.
TEST(SGDelayLine, MovingReadHeadUpdatesTheDelay)
{
    SGDelayLine line(0.1);
    SGSignal in(0.0f), out;
    line.Write(in);
    double delay = 0.05;
    line.ReadShifted(out, delay, 2.0);
    EXPECT_NEAR(delay, 0.05 - SGBlockLength / SGSampleRate, 1e-12);
    line.ReadShifted(out, delay, 0.5);
    EXPECT_NEAR(delay, 0.05 - 0.5 * SGBlockLength / SGSampleRate, 1e-12);
}

// The ring holds nothing but 0 and 0.5, so an interpolated value from inside it lies between the
// two. A NaN fails all the comparisons in the assertion and is caught as well.
TEST(SGDelayLine, AnyDelayOrRatioStaysInsideTheRing)
{
    SGDelayLine line(0.01);
    SGSignal in(0.5f), out;
    line.Write(in);
    const double delays[] = {-5.0, 1e9, -1e300, 1e300, std::nan(""), 0.0};
    const double ratios[] = {1.0, -3.0, 1e12, std::nan(""), 0.0};
    for (double d : delays) {
        for (double r : ratios) {
            // ReadShifted writes the delay back, so each ratio needs its own copy of the starting
            // value.
            double delay = d;
            line.ReadShifted(out, delay, r);
            for (uint32_t i = 0; i < SGBlockLength; ++i)
                ASSERT_TRUE(out[i] == 0.0f || out[i] == 0.5f || (out[i] > 0.0f && out[i] < 0.5f))
                    << d << " " << r;
        }
    }
}

// Unlike the delay line, these rings get one spare block, not two: 0.1297 s is 5719.8 samples, so
// 22 whole blocks plus one make 5888. A length of 0 still leaves one block.
TEST(SGComb, RingLength)
{
    EXPECT_EQ(SGComb(0.0297 + 0.1).BufferLength(), 5888);
    EXPECT_EQ(SGComb(0.1).BufferLength(), 4608);
    EXPECT_EQ(SGAllpass(0.0).BufferLength(), 256);
}

// Reads at ratios other than 1 move through the ring at that speed, from delay x rate samples
// behind the write position, across the ring's end, and carry the delay over to the next block.
// The input is a ramp, so linear interpolation must give the ramp's value at the read position.
TEST(SGDelayLine, ShiftedReadAtOtherRatiosFollowsTheReadHead)
{
    const double ratios[] = {0.5, 0.75, 1.5, 2.0, 3.25};
    constexpr double kScale = 1.0e-4; // input value per sample
    for (double ratio : ratios) {
        SCOPED_TRACE(ratio);
        SGDelayLine line(1.0); // 44544 samples
        SGSignal in, out;
        uint64_t written = 0;
        auto write = [&] {
            for (uint32_t i = 0; i < SGBlockLength; ++i)
                in[i] = static_cast<float>((written + i) * kScale);
            line.Write(in);
            written += SGBlockLength;
        };
        // These 190 blocks are 48640 samples, more than the ring's 44544. With the one written at
        // the start of the loop below the total is 48896, and a delay of 4652 samples puts the
        // first read at 44244, which is 300 before the end.
        for (int b = 0; b < 190; ++b) // past one whole pass: reads cross the ring's end
            write();
        // The first read starts 300 samples before the ring's end.
        double delay = (191.0 * SGBlockLength - (line.Length() - 300.0)) / SGSampleRate;
        bool crossed = false;
        // The caller keeps the delay at least a block of reading long.
        for (int b = 0; b < 20 && delay * SGSampleRate >= SGBlockLength * ratio + 1.0; ++b) {
            write();
            // The head is a position in the endless input, not an index into the ring, so the
            // expected ramp value follows directly from it. It must be taken after the write and
            // before ReadShifted changes the delay.
            const double head = static_cast<double>(written) - delay * SGSampleRate;
            const double before = delay;
            line.ReadShifted(out, delay, ratio);
            EXPECT_NEAR(delay, before - (ratio - 1.0) * SGBlockLength / SGSampleRate, 1e-12);
            for (uint32_t i = 0; i < SGBlockLength; ++i) {
                const double at = head + i * ratio;
                // The remainder falls below one step just for the first read at or after the
                // ring's end. Without this flag a changed ring length could move the reads away
                // from the wrap and the test would still pass.
                crossed = crossed || std::fmod(at, static_cast<double>(line.Length())) < ratio;
                // The ramp climbs 1e-4 per sample, so the tolerance of 2e-5 allows a position
                // error of a fifth of a sample.
                ASSERT_NEAR(out[i], at * kScale, 2e-5) << "block " << b << " sample " << i;
            }
        }
        EXPECT_TRUE(crossed) << "the reads stayed away from the ring's end";
    }
}

// A reference model of the comb and allpass recurrences on an unbounded history: every value fed
// back is kept, and a read d samples into the past interpolates between the two values around it.
struct RecirculationModel {
    // Selects which of the two recurrences Block runs. The flags are set once before the first
    // block, and delay and gain must be given the same targets as the unit under test.
    bool allpass = false;
    bool perSampleDelay = true;
    SGVInterp delay;
    SGVInterp gain;
    std::vector<float> history;

    // Times before the first sample read as 0, like a ring that starts out empty.
    float At(int64_t n) const { return n < 0 ? 0.0f : history[static_cast<std::size_t>(n)]; }

    // One block; `add` adds the output with `outGain` (the combs' ProcessAdd; 1 for allpasses).
    void Block(const SGSignal& in, SGSignal& out, bool add, float outGain)
    {
        // The delay jumps to its value at the end of the block and holds it for all 256 samples,
        // while the gain still moves sample by sample.
        if (!perSampleDelay)
            delay.AdvanceBy(static_cast<int>(SGBlockLength));
        for (uint32_t i = 0; i < SGBlockLength; ++i) {
            if (perSampleDelay)
                delay.Advance();
            const float d = static_cast<float>(delay.value);
            // For a delay of 100.5, c is 101 and the weight 0.5, so the values 101 and 100 samples
            // back count half each. For 100 the weight is 1 and the value 100 back is taken alone.
            // The delay must be at least 1: below that, c is 1 and At(t) would read a value not
            // yet stored.
            const int c = static_cast<int>(d + 1.0f);
            const float weight = static_cast<float>(c) - d;
            const int64_t t = static_cast<int64_t>(history.size());
            const float a = At(t - c);
            const float delayed = a + (At(t - c + 1) - a) * weight;
            // Delay and gain step before they are used, so the first sample of a block is already
            // one step towards the target.
            gain.Advance();
            const float g = static_cast<float>(gain.value);
            const float x = in[i];
            float y;
            if (allpass) {
                y = delayed * (1.0f - g * g) - x;
                // The stored value is input plus g times the delayed one, as in the comb; the two
                // differ in what they put out. With g = 0.5 an impulse leaves the allpass as -1,
                // then 0.75 after one delay and 0.375 after two.
                history.push_back(delayed * g + x);
            } else {
                y = outGain * delayed;
                history.push_back(g * delayed + x);
            }
            out[i] = add ? out[i] + y : y;
        }
    }
};

// Every variant of the combs and allpasses against the model, with delay and gain gliding to a new
// target every block (per sample, or the delay once a block), then holding, over many passes of a
// ring of two blocks.
TEST(RecirculatingDelay, GlidingPathsFollowTheReferenceRecurrence)
{
    // The order matters: the allpass variants must come last, because the comparison with
    // AllpassProcess below tells the two kinds apart.
    enum Variant { CombProcess, CombAdd, CombBlockDelay, AllpassProcess, AllpassAdd, AllpassBlockDelay };
    const Variant variants[] = {CombProcess, CombAdd, CombBlockDelay, AllpassProcess, AllpassAdd, AllpassBlockDelay};
    const double delays[] = {100.0, 300.7, 37.25, 480.5, 2.5, 255.9, 511.0, 1.0, 130.125};
    const double gains[] = {0.3, 0.95, -0.6, 0.8, 0.0, -0.99, 0.5};
    for (Variant v : variants) {
        SCOPED_TRACE(static_cast<int>(v));
        const bool allpass = v >= AllpassProcess;
        const bool blockDelay = v == CombBlockDelay || v == AllpassBlockDelay;
        const bool add = v == CombAdd || v == AllpassAdd;
        SGComb comb(0.01);
        SGAllpass allpassUnit(0.01);
        // Through the common base the targets can be set in one place, while the processing calls
        // in the switch go to the concrete unit.
        pf::RecirculatingDelay& unit = allpass ? static_cast<pf::RecirculatingDelay&>(allpassUnit) : comb;
        ASSERT_EQ(unit.BufferLength(), 512);
        RecirculationModel model;
        model.allpass = allpass;
        model.perSampleDelay = !blockDelay;
        SGSignal in, out(0.0f), expected(0.0f);
        for (int block = 0; block < 40; ++block) {
            // Glide for 30 blocks, then hold the last targets (the steady paths).
            if (block < 30) {
                // Nine delays against seven gains: the two cycles share no factor, so no pair
                // repeats within the 30 blocks. Block 29 leaves a delay of 37.25 and a gain of
                // 0.95 for the blocks that hold. The targets 1 and 511 are extremes for a ring of
                // 512.
                const double d = delays[block % 9];
                const double g = gains[block % 7];
                unit.delay.SetTarget(d, SGBlockLength);
                unit.gain.SetTarget(g, SGBlockLength);
                model.delay.SetTarget(d, SGBlockLength);
                model.gain.SetTarget(g, SGBlockLength);
            }
            for (uint32_t i = 0; i < SGBlockLength; ++i)
                in[i] = static_cast<float>(std::sin(0.37 * (block * 256 + i)) + 0.25 * std::cos(0.011 * i));
            if (add) {
                // Both buffers start from the same nonzero level in every block, so an adding
                // variant that overwrites its output is caught.
                out = 0.25f;
                expected = 0.25f;
            }
            switch (v) {
            case CombProcess: comb.Process(in, out); break;
            case CombAdd: comb.ProcessAdd(in, out, 0.7f); break;
            case CombBlockDelay: comb.ProcessBlockDelay(in, out); break;
            case AllpassProcess: allpassUnit.Process(in, out); break;
            case AllpassAdd: allpassUnit.ProcessAdd(in, out); break;
            case AllpassBlockDelay: allpassUnit.ProcessBlockDelay(in, out); break;
            }
            model.Block(in, expected, add, v == CombAdd ? 0.7f : 1.0f);
            for (uint32_t i = 0; i < SGBlockLength; ++i)
                ASSERT_NEAR(out[i], expected[i], 1e-5f * (1.0f + std::fabs(expected[i])))
                    << "block " << block << " sample " << i;
            // Equal end values show that the unit used up the same number of glide steps as the
            // model, also when it took them in one go.
            EXPECT_DOUBLE_EQ(unit.delay.value, model.delay.value);
            EXPECT_DOUBLE_EQ(unit.gain.value, model.gain.value);
        }
    }
}

// The echo expected at sample `at` and at the one after it: a delay of 100.5 splits the impulse
// into 0.5 at 100 and 0.5 at 101.
struct CombCase {
    double delay;
    int at;
    float first;
    float second;
};

TEST(SGComb, ImpulseAtTheFractionalDelayOverManyWraps)
{
    // With a gain of 0 nothing recirculates, so a second echo would mean stale ring contents; ten
    // blocks pass the ring five times. The expected positions also rely on the first target of a
    // new comb taking hold at once instead of gliding from its starting value.
    const CombCase cases[] = {{100.0, 100, 1.0f, 0.0f}, {100.5, 100, 0.5f, 0.5f}, {1.0, 1, 1.0f, 0.0f}};
    for (const CombCase& c : cases) {
        SGComb comb(0.01); // 441 samples: a ring of 512, wrapped many times below
        comb.delay.SetTarget(c.delay, SGBlockLength);
        comb.gain.SetTarget(0.0, SGBlockLength);
        const auto response = ImpulseResponse(10, [&](const SGSignal& in, SGSignal& out) { comb.Process(in, out); });
        for (std::size_t n = 0; n < response.size(); ++n) {
            const float expected = n == static_cast<std::size_t>(c.at) ? c.first
                                   : n == static_cast<std::size_t>(c.at) + 1 ? c.second
                                                                              : 0.0f;
            ASSERT_FLOAT_EQ(response[n], expected) << "delay " << c.delay << " sample " << n;
        }
    }
}

TEST(SGComb, FeedbackRepeatsAcrossTheRingEnd)
{
    // Delay 300 in a ring of 512: echoes at 300, 600, 900, ... each times the gain, read across
    // the wrap and through the guard sample.
    SGComb comb(0.01);
    comb.delay.SetTarget(300.0, SGBlockLength);
    comb.gain.SetTarget(0.5, SGBlockLength);
    const auto response = ImpulseResponse(12, [&](const SGSignal& in, SGSignal& out) { comb.Process(in, out); });
    // The first echo has full weight because the comb puts out the delayed value before the gain
    // is applied. The echo at 600 is then 0.5 and the one at 900 is 0.25. Sample 0 stays silent,
    // as the input itself is not passed through.
    float expected = 1.0f;
    for (std::size_t n = 0; n < response.size(); ++n) {
        if (n > 0 && n % 300 == 0) {
            EXPECT_FLOAT_EQ(response[n], expected) << n;
            expected *= 0.5f;
        } else {
            ASSERT_EQ(response[n], 0.0f) << n;
        }
    }
}

// Process and ProcessBlockDelay agree here because the delay is steady; during a glide they follow
// different paths.
TEST(SGComb, BlockDelayAndAddVariantsAgreeWithProcess)
{
    SGComb a(0.02), b(0.02), c(0.02);
    for (SGComb* comb : {&a, &b, &c}) {
        comb->delay.SetTarget(333.25, SGBlockLength);
        comb->gain.SetTarget(0.7, SGBlockLength);
    }
    SGSignal in, outA, outB, outC;
    for (int block = 0; block < 20; ++block) {
        for (uint32_t i = 0; i < SGBlockLength; ++i)
            in[i] = std::sin(0.01f * (block * 256 + i));
        a.Process(in, outA);
        b.ProcessBlockDelay(in, outB);
        outC = 1.0f;
        c.ProcessAdd(in, outC, 2.0f);
        for (uint32_t i = 0; i < SGBlockLength; ++i) {
            ASSERT_FLOAT_EQ(outA[i], outB[i]);
            ASSERT_NEAR(outC[i], 1.0f + 2.0f * outA[i], 1e-5f);
        }
    }
}

// The delay of 10 is shorter than a block, so input samples return as output within the same
// block. Each one must be read before the shared buffer is overwritten at that place.
TEST(SGComb, InPlaceProcessingReadsTheInputFirst)
{
    SGComb a(0.02), b(0.02);
    for (SGComb* comb : {&a, &b}) {
        comb->delay.SetTarget(10.0, SGBlockLength);
        comb->gain.SetTarget(0.5, SGBlockLength);
    }
    SGSignal in, out, same;
    for (int block = 0; block < 4; ++block) {
        for (uint32_t i = 0; i < SGBlockLength; ++i)
            in[i] = static_cast<float>((i * 7 + block) % 5) - 2.0f;
        same = in;
        a.Process(in, out);
        b.Process(same, same);
        for (uint32_t i = 0; i < SGBlockLength; ++i)
            ASSERT_EQ(out[i], same[i]);
    }
}

// One comb goes through all the delays, so a NaN stored in one case could recirculate into the
// next. With an input of 1 and a gain of 0.9 the output is bounded by 1 / (1 - 0.9) = 10, however
// the delay is limited.
TEST(SGComb, DelayOutsideTheRingIsKeptInside)
{
    SGComb comb(0.01);
    const double delays[] = {0.0, -50.0, 0.5, 1e9, std::nan("")};
    SGSignal in(1.0f), out;
    for (double d : delays) {
        comb.delay.SetTarget(d, 0);
        comb.gain.SetTarget(0.9, 0);
        comb.Process(in, out);
        comb.ProcessBlockDelay(in, out);
        for (uint32_t i = 0; i < SGBlockLength; ++i)
            ASSERT_TRUE(std::isfinite(out[i])) << d;
    }
}

TEST(SGComb, DelayRampGlidesPerSampleOrPerBlock)
{
    SGComb perSample(0.02), perBlock(0.02);
    for (SGComb* comb : {&perSample, &perBlock}) {
        comb->delay.SetTarget(100.0, SGBlockLength);
        // The first target gives the glide its starting point, and this second one is the ramp
        // from 100 to 200. Both calls end at 200, though the block variant takes the 256 steps at
        // once.
        comb->delay.SetTarget(200.0, SGBlockLength);
    }
    SGSignal in(0.0f), out;
    perSample.Process(in, out);
    perBlock.ProcessBlockDelay(in, out);
    EXPECT_DOUBLE_EQ(perSample.delay.value, 200.0);
    EXPECT_DOUBLE_EQ(perBlock.delay.value, 200.0);
    EXPECT_EQ(perBlock.delay.stepsLeft, 0);
}

// With g = 0 the output is the delayed value minus the input, and the ring holds the bare input.
// The impulse thus gives -1 at once, +1 after 50 samples and nothing later.
TEST(SGAllpass, GainZeroIsDelayedMinusInput)
{
    SGAllpass allpass(0.01);
    allpass.delay.SetTarget(50.0, SGBlockLength);
    allpass.gain.SetTarget(0.0, SGBlockLength);
    const auto response = ImpulseResponse(3, [&](const SGSignal& in, SGSignal& out) { allpass.Process(in, out); });
    EXPECT_EQ(response[0], -1.0f) << "the input enters with weight -1";
    EXPECT_EQ(response[50], 1.0f);
    for (std::size_t n = 1; n < response.size(); ++n) {
        if (n != 50) {
            ASSERT_EQ(response[n], 0.0f) << n;
        }
    }
}

TEST(SGAllpass, FeedbackAndVariants)
{
    SGAllpass a(0.01), b(0.01), c(0.01);
    for (SGAllpass* ap : {&a, &b, &c}) {
        ap->delay.SetTarget(20.0, SGBlockLength);
        ap->gain.SetTarget(0.5, SGBlockLength);
    }
    const auto response = ImpulseResponse(2, [&](const SGSignal& in, SGSignal& out) { a.Process(in, out); });
    EXPECT_FLOAT_EQ(response[0], -1.0f);
    EXPECT_FLOAT_EQ(response[20], 0.75f);        // delayed 1 x (1 - g^2)
    // After one pass the ring holds 1 x 0.5, which leaves with the same output weight 1 - 0.25 =
    // 0.75.
    EXPECT_FLOAT_EQ(response[40], 0.5f * 0.75f); // recirculated once

    SGSignal in, outB, outC;
    for (int block = 0; block < 6; ++block) {
        for (uint32_t i = 0; i < SGBlockLength; ++i)
            in[i] = std::cos(0.03f * (block * 256 + i));
        b.ProcessBlockDelay(in, outB);
        outC = 0.5f;
        c.ProcessAdd(in, outC);
        for (uint32_t i = 0; i < SGBlockLength; ++i)
            ASSERT_NEAR(outC[i], 0.5f + outB[i], 1e-6f);
    }
}

TEST(SGCmixReverb, SilenceStaysSilentAndAnImpulseRings)
{
    SGCmixReverb reverb, inPlace;
    SGSignal in(0.0f), out1, out2, same, same2;
    for (int n = 0; n < 50; ++n) {
        reverb.Process(in, out1, out2);
        for (uint32_t i = 0; i < SGBlockLength; ++i) {
            ASSERT_EQ(out1[i], 0.0f);
            ASSERT_EQ(out2[i], 0.0f);
        }
    }
    // A second reverb, so that the impulse response starts from a new state just as inPlace does;
    // the two must stay in step for the exact comparison.
    SGCmixReverb fresh;
    double energy = 0.0, difference = 0.0;
    for (int n = 0; n < 100; ++n) {
        in = 0.0f;
        if (n == 0)
            in[0] = 1.0f;
        same = in;
        fresh.Process(in, out1, out2);
        inPlace.Process(same, same, same2); // the input may be output 1
        for (uint32_t i = 0; i < SGBlockLength; ++i) {
            ASSERT_EQ(same[i], out1[i]);
            ASSERT_EQ(same2[i], out2[i]);
            energy += out1[i] * out1[i];
            difference += std::fabs(out1[i] - out2[i]);
        }
    }
    EXPECT_GT(energy, 1e-3);
    EXPECT_GT(difference, 0.0) << "the two outputs differ by the last allpass";
}

TEST(SGCmixReverb, NetworkSettingsAndReverbTime)
{
    SGCmixReverb reverb;
    // The float suffixes count: rounding to float can move a delay by up to about 8e-5 samples,
    // more than the 1e-6 allowed below.
    const double loops[4] = {0.0297f, 0.0371f, 0.0411f, 0.0437f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(reverb.Comb(i)->delay.value, loops[i] * SGSampleRate, 1e-6);
        // A comb's gain is 0.001 to the power loop time / reverb time, so its echoes fall by 60 dB
        // over the reverb time. A new reverb stands at one second: 0.001^0.0297 is about 0.815,
        // and two seconds raise it to about 0.903.
        EXPECT_NEAR(reverb.Comb(i)->gain.value, std::pow(0.001, loops[i]), 1e-9);
    }
    EXPECT_NEAR(reverb.Allpass(0)->gain.value, 0.7, 0.01);
    EXPECT_NEAR(reverb.Allpass(1)->gain.value, 0.7, 0.01);
    EXPECT_NEAR(reverb.Allpass(2)->gain.value, 0.6975, 0.001);

    reverb.SetReverbTime(2.0);
    EXPECT_NEAR(reverb.Comb(0)->gain.value, std::pow(0.001, loops[0]), 1e-9) << "not yet: over the next block";
    SGSignal in(0.0f), out1, out2;
    reverb.Process(in, out1, out2);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(reverb.Comb(i)->gain.value, std::pow(0.001, loops[i] / 2.0), 1e-9);
}

// A reverb time that is not a finite time above 0 would give comb gains of 1, above 1 or NaN: the
// reverb would ring for ever or run away, and a NaN in the combs cannot be cleared. Such a time is
// ignored and the reverb goes on decaying with the gains it had.
TEST(SGCmixReverb, OnlyAFiniteTimeAboveZeroChangesTheGains)
{
    // Minus zero compares equal to zero and needs refusing as well, as does a negative time
    // however close to zero.
    const double refused[] = {0.0, -0.0, -1.0, -1e-300, std::nan(""), INFINITY, -INFINITY};
    for (double seconds : refused) {
        SCOPED_TRACE(seconds);
        SGCmixReverb reverb;
        reverb.SetReverbTime(0.5);
        SGSignal in(0.0f), out1, out2;
        // One silent block lets the glide to 0.5 s finish, so the gains read next are settled and
        // can be compared exactly afterwards.
        reverb.Process(in, out1, out2);
        double gains[4];
        for (int i = 0; i < 4; ++i)
            gains[i] = reverb.Comb(i)->gain.value;

        reverb.SetReverbTime(seconds);
        double peak = 0.0, tail = 0.0;
        for (int n = 0; n < 400; ++n) { // 2.3 s
            in = 0.0f;
            if (n == 0)
                in[0] = 1.0f;
            reverb.Process(in, out1, out2);
            for (uint32_t k = 0; k < SGBlockLength; ++k) {
                ASSERT_TRUE(std::isfinite(out1[k]) && std::isfinite(out2[k])) << n;
                peak = std::max(peak, static_cast<double>(std::fabs(out1[k])));
                // Block 390 starts 2.26 s after the impulse. At 60 dB per half second the reverb
                // is then some 270 dB down, far below the 80 dB asked for.
                if (n >= 390)
                    tail = std::max(tail, static_cast<double>(std::fabs(out1[k])));
            }
        }
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(reverb.Comb(i)->gain.value, gains[i]) << "comb " << i;
        EXPECT_LT(peak, 1.0);
        EXPECT_LT(tail, 1e-4 * peak) << "a 0.5 s reverb has died away after 2.2 s";
    }
}

// The reverb runs its four combs side by side; the same network built from separate combs and
// allpasses, one after the other, must give the same samples bit for bit, across the rings' wraps
// and around a reverb-time glide.
TEST(SGCmixReverb, CombsSideBySideEqualCombsOneAfterTheOther)
{
    SGCmixReverb reverb;
    auto copyOf = [](const pf::RecirculatingDelay& from, auto* to) {
        to->frequency = from.frequency;
        to->delay = from.delay;
        to->gain = from.gain;
    };
    // Turns a ring length back into seconds for the constructor. For 5888 samples it asks for
    // 5632.5, or 22 blocks and a bit, plus the spare one. The half sample keeps rounding from
    // landing just under 22 blocks, which would make the ring a block shorter.
    auto ringFor = [](const pf::RecirculatingDelay& d) { return (d.BufferLength() - 256 + 0.5) / SGSampleRate; };
    std::vector<std::unique_ptr<SGComb>> combs;
    std::vector<std::unique_ptr<SGAllpass>> allpasses;
    for (int i = 0; i < 4; ++i) {
        combs.push_back(std::make_unique<SGComb>(ringFor(*reverb.Comb(i))));
        ASSERT_EQ(combs.back()->BufferLength(), reverb.Comb(i)->BufferLength());
        copyOf(*reverb.Comb(i), combs.back().get());
    }
    for (int i = 0; i < 3; ++i) {
        allpasses.push_back(std::make_unique<SGAllpass>(ringFor(*reverb.Allpass(i))));
        copyOf(*reverb.Allpass(i), allpasses.back().get());
    }
    DCBlockerState dc;
    uint32_t seed = 3;
    SGSignal in, x, sum, scratch, o1, o2, e1, e2;
    for (int block = 0; block < 600; ++block) { // past every ring's end more than once
        for (uint32_t i = 0; i < SGBlockLength; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // The upper 24 bits fit a float exactly, and dividing by 2^24 gives values from -0.5
            // up to just below 0.5.
            in[i] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        }
        if (block == 300) {
            reverb.SetReverbTime(3.0);
            for (auto& comb : combs)
                comb->gain.SetTarget(std::pow(0.001, (1.0 / comb->frequency) / 3.0), SGBlockLength);
        }
        reverb.Process(in, o1, o2);
        // The chain to match is the DC blocker, four combs in parallel on the same input, their
        // sum through allpass 0, a factor of 0.25, then allpass 1 for the first output and allpass
        // 2 for the second.
        DCBlockerProcessBlock(dc, in, x);
        combs[0]->ProcessBlockDelay(x, sum);
        for (int i = 1; i < 4; ++i) {
            combs[i]->ProcessBlockDelay(x, scratch);
            // Float addition depends on its order, so the combs must be added from 0 to 3 for the
            // sums to agree bit for bit.
            sum += scratch;
        }
        allpasses[0]->ProcessBlockDelay(sum, scratch);
        scratch *= 0.25f;
        allpasses[1]->ProcessBlockDelay(scratch, e1);
        allpasses[2]->ProcessBlockDelay(scratch, e2);
        for (uint32_t i = 0; i < SGBlockLength; ++i) {
            ASSERT_EQ(o1[i], e1[i]) << block << " " << i;
            ASSERT_EQ(o2[i], e2[i]) << block << " " << i;
        }
    }
}

// The lowpass computes y = a x + b y1, so a step gives 0.1 and then 0.1 + 0.09 = 0.19. The state
// holds the last output, which is where the next block carries on.
TEST(OnePoleFilters, LowpassAndHighpass)
{
    OnePoleFilterState low;
    low.a = 0.1f;
    low.b = 0.9f;
    SGSignal x(1.0f), y;
    OnePoleLowpassProcess(low, x, y);
    EXPECT_FLOAT_EQ(y[0], 0.1f);
    EXPECT_FLOAT_EQ(y[1], 0.1f + 0.9f * 0.1f);
    EXPECT_EQ(low.state, y[255]);

    // y = r (x - x1 + y1): a step in, a decaying step out.
    OnePoleFilterState high;
    high.b = 0.5f;
    SGSignal step(1.0f);
    OnePoleLowpassProcess(low, x, y); // unrelated state stays apart
    // Input and output are the same buffer, so the filter must hold on to the previous input
    // before it is overwritten. The first sample gives 0.5 x (1 - 0 + 0), the next 0.5 x (1 - 1 +
    // 0.5) = 0.25.
    DCBlockingHighpassProcess(high, step, step);
    EXPECT_FLOAT_EQ(step[0], 0.5f);
    EXPECT_FLOAT_EQ(step[1], 0.25f);
    EXPECT_FLOAT_EQ(step[2], 0.125f);
}

TEST(BandPassSection, DesignAt440HzQ1)
{
    BandPassSection section;
    // A marker value: Design must leave the filter's memory alone, so new coefficients can be set
    // while a signal runs through it.
    section.x1 = 3.0f;
    section.Design(440.0, 1.0);
    // The bandwidth term is sinh(1 / (2Q)) times the sine of the centre frequency's angle; with Q
    // = 1 that is sinh(0.5) x sin(0.0627), about 0.0326. The coefficients whose names start with n
    // are already divided by a0 = 1 + alpha.
    const double alpha = std::sinh(0.5) * std::sin(2 * kPi * 440.0 / 44100.0);
    EXPECT_NEAR(alpha, 0.0326, 1e-4);
    EXPECT_NEAR(section.a0, 1.0 + alpha, 1e-12);
    EXPECT_NEAR(section.nb0, alpha / (1.0 + alpha), 1e-12);
    EXPECT_NEAR(section.nb2, -alpha / (1.0 + alpha), 1e-12);
    EXPECT_NEAR(section.na1, -2.0 * std::cos(2 * kPi * 440.0 / 44100.0) / (1.0 + alpha), 1e-12);
    EXPECT_EQ(section.x1, 3.0f) << "the state is not touched";
    section.ClearState();
    EXPECT_EQ(section.x1, 0.0f);

    // Unit gain at the centre frequency.
    double peak = 0.0;
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (int n = 0; n < 44100; ++n) {
        const float x = static_cast<float>(std::sin(2 * kPi * 440.0 * n / 44100.0));
        // The recurrence is written out here with the section's coefficients; x1 has no term
        // because a band-pass of this form has a zero middle coefficient.
        const float y = static_cast<float>(section.nb0 * x + section.nb2 * x2 - section.na1 * y1 - section.na2 * y2);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        // The first half second is left out so that the filter's start-up has died away. At about
        // 100 samples per cycle some sample comes close enough to the crest for the 0.01
        // tolerance.
        if (n > 22050)
            peak = std::max(peak, static_cast<double>(std::fabs(y)));
    }
    EXPECT_NEAR(peak, 1.0, 0.01);

    section.Design(440.0, 0.0);
    EXPECT_TRUE(std::isfinite(section.nb0)) << "a Q of 0 does not divide by zero";
}

} // namespace
