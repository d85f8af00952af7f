// Oscillators and the voice allocator.

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "signal/SGOscillator.h"
#include "signal/SGQuadratureOscillator.h"
#include "signal/SGVoiceAllocator.h"

namespace {

// Entry i holds i; the guard stands out.
struct IndexTable : SGFunctionTable {
    explicit IndexTable(uint32_t n) : SGFunctionTable(n)
    {
        // The table has n + 1 readable entries. Entries 0 to n - 1 hold their own index, so at a
        // whole phase the sample tells which entry was read; entry n is the guard, and 12345 is
        // beyond the largest index used here, 1024.
        for (uint32_t i = 0; i < n; ++i)
            (*this)[i] = static_cast<float>(i);
        (*this)[n] = 12345.0f;
    }
};

TEST(SGOscillator, WrapsFromAbove)
{
    IndexTable table(1024);
    SGOscillator osc(&table);
    osc.increment = 1000.0;
    // A sample is read before the phase advances, so the first call gives entry 0. The phase then
    // goes 0, 1000, 2000, and the last wraps to 2000 - 1024 = 976.
    EXPECT_EQ(osc.NextSample(), 0.0f);
    EXPECT_EQ(osc.NextSample(), 1000.0f);
    EXPECT_DOUBLE_EQ(osc.phase, 976.0);
}

TEST(SGOscillator, PhaseExactlyOnNReadsTheGuard)
{
    IndexTable table(8);
    SGOscillator osc(&table);
    osc.increment = 4.0;
    osc.NextSample();
    osc.NextSample();
    // The wrap applies above N, not at N, which is why the table needs an entry there. The next
    // call reads the guard, then steps to 12 and wraps to 12 - 8 = 4.
    EXPECT_EQ(osc.phase, 8.0) << "a phase landing on N stays there";
    EXPECT_EQ(osc.NextSample(), 12345.0f);
    EXPECT_EQ(osc.phase, 4.0);
}

TEST(SGOscillator, SetPhase)
{
    IndexTable table(1024);
    SGOscillator osc(&table);
    struct Case {
        double fraction;
        double phase;
    };
    // The fraction counts whole tables: 2.25 * 1024 = 2304 wraps to 256, and -0.25 gives -256,
    // which wraps up to 768. The whole fractions 1 and 2 land on N rather than 0, and one too
    // large to wrap gives 0.
    const Case cases[] = {{2.25, 256.0}, {1.0, 1024.0}, {2.0, 1024.0}, {0.5, 512.0}, {-0.25, 768.0}, {1e300, 0.0}};
    for (const Case& c : cases) {
        // The same oscillator serves all cases, so this also shows that the new phase depends on
        // the fraction and not on the phase before it.
        osc.SetPhase(c.fraction);
        EXPECT_DOUBLE_EQ(osc.phase, c.phase) << c.fraction;
    }
    osc.SetPhase(std::nan(""));
    EXPECT_EQ(osc.phase, 0.0);
}

TEST(SGOscillator, UnusableIncrementsKeepThePhaseReadable)
{
    IndexTable table(64);
    const double increments[] = {1e300, -3.0, std::nan(""), INFINITY, -INFINITY};
    for (double inc : increments) {
        SGOscillator osc(&table);
        osc.increment = inc;
        // The phase left by one call is the read position of the next, so a step that cannot be
        // used must already be put right when the call returns.
        for (int n = 0; n < 5; ++n) {
            osc.NextSample();
            // Both comparisons are false for NaN, so a NaN phase fails here as well. The upper
            // bound includes 64 because the guard can be read.
            ASSERT_TRUE(osc.phase >= 0.0 && osc.phase <= 64.0) << inc << " " << osc.phase;
        }
        SGFMOscillator fm(&table);
        fm.increment = inc;
        for (int n = 0; n < 5; ++n) {
            fm.NextSample();
            ASSERT_TRUE(fm.phase >= 0.0 && fm.phase <= 64.0) << inc << " " << fm.phase;
        }
    }
}

TEST(SGFMOscillator, NegativeIncrementRunsBackwards)
{
    IndexTable table(1024);
    SGFMOscillator osc(&table);
    osc.phase = 5.0;
    osc.increment = -10.0;
    EXPECT_EQ(osc.NextSample(), 5.0f);
    // Going backwards, 5 - 10 = -5 comes back in at the top as 1019. Forwards, further down, 1020
    // + 30 = 1050 wraps to 26.
    EXPECT_DOUBLE_EQ(osc.phase, 1024.0 - 5.0);
    EXPECT_EQ(osc.NextSample(), 1019.0f);
    osc.increment = 30.0;
    osc.phase = 1020.0;
    osc.NextSample();
    EXPECT_DOUBLE_EQ(osc.phase, 26.0);
}

// The block fill is the per-sample call with its state kept in registers: for every kind of step
// (none, small, on the table size, past it, backwards, unusable) it must give the same samples
// and leave the same phase.
TEST(SGOscillator, BlockFillEqualsPerSampleCalls)
{
    // One sine period plus a slope. The slope makes the guard about 1.024 while entry 0 is 0, so a
    // fill that confuses phase N with phase 0 gives a different sample.
    SGFunctionTable table(1024);
    for (uint32_t i = 0; i <= 1024; ++i)
        table[i] = static_cast<float>(std::sin(i * 0.006135923151542565) + 0.001 * i);
    const double increments[] = {0.0, 1.0, 7.3, 1000.0, 1023.999, 1024.0, 3000.5, 1e300,
                                 -7.3, -3000.5, std::nan(""), INFINITY, -INFINITY};
    // The start of the table, a point between two entries, and the guard itself.
    const double phases[] = {0.0, 512.25, 1024.0};
    for (double increment : increments) {
        for (double phase : phases) {
            SCOPED_TRACE(::testing::Message() << "increment " << increment << ", phase " << phase);
            SGOscillator perSample(&table), block(&table);
            SGFMOscillator fmPerSample(&table), fmBlock(&table);
            // A braced list needs one element type, hence the casts to the base. They serve just
            // to set the shared fields; the fills and samples below are called on the objects
            // themselves, so the FM pair uses its own stepping.
            for (SGOscillator* osc : {&perSample, &block, static_cast<SGOscillator*>(&fmPerSample),
                                      static_cast<SGOscillator*>(&fmBlock)}) {
                osc->increment = increment;
                osc->phase = phase;
            }
            float filled[SGBlockLength], fmFilled[SGBlockLength];
            // Later runs start from the phase the previous fill left, so an error in the stored
            // state also shows up in the samples.
            for (int run = 0; run < 3; ++run) {
                block.Fill(filled, SGBlockLength);
                fmBlock.Fill(fmFilled, SGBlockLength);
                for (uint32_t i = 0; i < SGBlockLength; ++i) {
                    // The comparison is exact, and a NaN sample would fail it, since NaN never
                    // equals itself.
                    ASSERT_EQ(filled[i], perSample.NextSample()) << "run " << run << " sample " << i;
                    ASSERT_EQ(fmFilled[i], fmPerSample.NextSample()) << "run " << run << " sample " << i;
                }
                ASSERT_EQ(block.phase, perSample.phase);
                ASSERT_EQ(fmBlock.phase, fmPerSample.phase);
            }
        }
    }
}

TEST(SGQuadratureOscillator, SineAt440)
{
    SGQuadratureOscillator osc;
    osc.SetStep(2764.601402282715 / SGSampleRate);
    SGSignal block;
    osc.Process(block);
    // The phasor turns before the sample is written, so sample i is the sine of i + 1 steps and
    // sample 0 is already one step in.
    for (uint32_t i = 0; i < SGBlockLength; ++i)
        ASSERT_NEAR(block[i], std::sin(2764.601402282715 * (i + 1) / SGSampleRate), 1e-4) << i;
    for (int n = 0; n < 100; ++n)
        osc.Process(block);
    EXPECT_NEAR(std::hypot(osc.x, osc.y), 1.0f, 1e-3f) << "not renormalised, but close after 100 blocks";
}

TEST(SGQuadratureOscillator, RenormaliseRestoresTheLengthAndKeepsThePhase)
{
    struct Case {
        float x, y;
    };
    // The lengths are 1.3, 0.999, 0.005 and 0. The third is scaled by 200, to (-0.6, 0.8); the
    // last has no direction to keep.
    for (Case c : {Case{1.2f, -0.5f}, Case{0.0f, 0.999f}, Case{-3e-3f, 4e-3f}, Case{0.0f, 0.0f}}) {
        SGQuadratureOscillator osc;
        osc.x = c.x;
        osc.y = c.y;
        osc.Renormalise();
        // A zero phasor must stay zero: dividing by its length would give NaN.
        if (c.x == 0.0f && c.y == 0.0f) {
            EXPECT_EQ(osc.x, 0.0f);
            EXPECT_EQ(osc.y, 0.0f);
            continue;
        }
        // The bound is tight for floats: the neighbour of 1 from below is 6e-8 away and passes,
        // the one from above is 1.2e-7 away and fails.
        EXPECT_NEAR(std::hypot(osc.x, osc.y), 1.0, 1e-7) << c.x << ", " << c.y;
        EXPECT_NEAR(std::atan2(osc.y, osc.x), std::atan2(c.y, c.x), 1e-6) << c.x << ", " << c.y;
    }
}

// The block in closed form against the recurrence taken in double precision from the same
// single-precision step: every sample, and the phasor it leaves, within a few units in the last
// place, over blocks where the recurrence in single precision would wander further; a step
// written straight into the oscillator is followed from the next block.
TEST(QuadratureBlock, TurnsThePhasorAsTheRecurrenceDoesWithoutItsRoundings)
{
    struct Case {
        double hz;
        float x, y;
    };
    // The start phasors all have length 1 (0.36 + 0.64, 0.0784 + 0.9216), so the output stays
    // within about 1 and an absolute tolerance fits all cases.
    const Case cases[] = {{440.0, 1.0f, 0.0f}, {1000.0, 0.6f, -0.8f}, {15000.0, -0.28f, 0.96f}, {20000.0, 1.0f, 0.0f}};
    for (const Case& c : cases) {
        SGQuadratureOscillator osc;
        osc.SetStep(2.0 * 3.141592653589793 * c.hz / SGSampleRate);
        osc.x = c.x;
        osc.y = c.y;
        pf::QuadratureBlock block;
        SGSignal out;
        double x = c.x, y = c.y;
        for (int b = 0; b < 40; ++b) {
            // Halfway through, the frequency is halved while the same block object stays in use,
            // so anything it keeps from the old step has to be renewed.
            if (b == 20) {
                osc.SetStep(2.0 * 3.141592653589793 * (c.hz / 2.0) / SGSampleRate);
                x = osc.x;
                y = osc.y;
            }
            // These are the oscillator's own rounded floats, widened. Both sides turn by the same
            // angle, and what differs is the rounding inside the block.
            const double cw = osc.cosW, sw = osc.sinW;
            block.Process(osc, out);
            for (uint32_t i = 0; i < SGBlockLength; ++i) {
                // The new x waits in nx because the next line still needs the old one.
                const double nx = cw * x - sw * y;
                y = sw * x + cw * y;
                x = nx;
                ASSERT_NEAR(out[i], y, 3e-7) << c.hz << " Hz, block " << b << ", sample " << i;
            }
            ASSERT_NEAR(osc.x, x, 3e-7) << c.hz << " Hz, block " << b;
            ASSERT_EQ(osc.y, out[SGBlockLength - 1]) << c.hz << " Hz, block " << b;
            // The reference restarts from the phasor the block left, so the tolerance covers one
            // block and errors do not add up over the 40.
            x = osc.x;
            y = osc.y;
        }
    }
}

TEST(QuadratureBlock, FirstSampleFromTheStartIsTheStepsSine)
{
    SGQuadratureOscillator recurrence;
    recurrence.SetStep(2764.601402282715 / SGSampleRate);
    // Copied after the step is set, so both oscillators have the same step and the same start.
    SGQuadratureOscillator closed = recurrence;
    pf::QuadratureBlock block;
    SGSignal a, b;
    recurrence.Process(a);
    block.Process(closed, b);
    // From the start phasor (1, 0) the first y is sinW * 1 + cosW * 0, which is sinW without
    // rounding, so equality can be asked for.
    EXPECT_EQ(b[0], closed.sinW);
    EXPECT_EQ(b[0], a[0]);
    for (uint32_t i = 0; i < SGBlockLength; ++i)
        ASSERT_NEAR(b[i], a[i], 1e-6) << i;

    // With a gain: the same samples times the gain, and the phasor moves on the same.
    SGQuadratureOscillator plain = closed;
    SGQuadratureOscillator scaled = closed;
    SGSignal unit, half;
    block.Process(plain, unit);
    block.Process(scaled, half, 0.5f);
    // Halving a float of ordinary size is exact, so the scaled samples can be compared for
    // equality.
    for (uint32_t i = 0; i < SGBlockLength; ++i)
        ASSERT_EQ(half[i], 0.5f * unit[i]) << i;
    // The gain must stay out of the phasor; fed back, 0.5 would halve the amplitude again with
    // each block.
    EXPECT_EQ(scaled.x, plain.x);
    EXPECT_EQ(scaled.y, plain.y);
}

// In these tests the id equals the array index, so it tells which voice the pool handed out.
struct Voice {
    int id;
};

TEST(SGVoiceAllocator, TopOfTheFreeStackFirstThenNone)
{
    Voice voices[3] = {{0}, {1}, {2}};
    SGVoiceAllocator<Voice> pool(voices, 3);
    EXPECT_EQ(pool.Allocate()->id, 2);
    EXPECT_EQ(pool.Allocate()->id, 1);
    EXPECT_EQ(pool.Allocate()->id, 0);
    EXPECT_EQ(pool.Allocate(), nullptr);
    EXPECT_EQ(pool.ActiveCount(), 3);
}

TEST(SGVoiceAllocator, ReleaseDuringIterationStillVisitsTheMovedVoice)
{
    Voice voices[3] = {{0}, {1}, {2}};
    SGVoiceAllocator<Voice> pool(voices, 3);
    pool.Allocate(); // 2
    pool.Allocate(); // 1
    pool.Allocate(); // 0
    std::vector<int> visited;
    // The active list is 2, 1, 0. Releasing 2 moves 0 into the slot being visited, so Next has to
    // return that slot again; stepping on to the following one would skip voice 0.
    for (Voice* v = pool.First(); v; v = pool.Next()) {
        visited.push_back(v->id);
        if (v->id == 2)
            pool.ReleaseCurrent(); // voice 0 (the last) moves into its slot
    }
    EXPECT_EQ(visited, (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(pool.ActiveCount(), 2);
    EXPECT_EQ(pool.Allocate()->id, 2) << "the released voice is free again";
}

TEST(SGVoiceAllocator, ReleaseRightAfterAllocateReturnsThatVoice)
{
    Voice voices[2] = {{0}, {1}};
    SGVoiceAllocator<Voice> pool(voices, 2);
    pool.Allocate();
    Voice* v = pool.Allocate();
    // Allocate makes the new voice the current one, so it can be released without a First or Next
    // before it.
    pool.ReleaseCurrent();
    EXPECT_EQ(pool.ActiveCount(), 1);
    EXPECT_EQ(pool.Allocate(), v);
}

TEST(SGVoiceAllocator, ResetPushesTheLastActiveVoiceFirst)
{
    Voice voices[3] = {{0}, {1}, {2}};
    SGVoiceAllocator<Voice> pool(voices, 3);
    pool.Allocate(); // 2
    pool.Allocate(); // 1
    // The active list 2, 1 is emptied from its end. Emptied from the front, it would leave voice 1
    // on top of the free stack instead of 2.
    pool.Reset();
    EXPECT_EQ(pool.ActiveCount(), 0);
    EXPECT_EQ(pool.First(), nullptr);
    // The free stack now holds 0, then 1 (last active, pushed first), then 2 on top.
    EXPECT_EQ(pool.Allocate()->id, 2);
    EXPECT_EQ(pool.Allocate()->id, 1);
    EXPECT_EQ(pool.Allocate()->id, 0);
}

TEST(SGVoiceAllocator, StrayReleasesChangeNothing)
{
    Voice voices[2] = {{0}, {1}};
    SGVoiceAllocator<Voice> pool(voices, 2);
    pool.ReleaseCurrent(); // nothing active
    EXPECT_EQ(pool.ActiveCount(), 0);
    pool.Allocate();
    pool.First();
    // One voice is active, so this runs off the list and leaves no current voice for the release
    // that follows.
    pool.Next(); // past the end
    pool.ReleaseCurrent();
    EXPECT_EQ(pool.ActiveCount(), 1);
    // Draining the pool must yield the one voice still free. Had a stray release put the active
    // voice back on the free stack, a second id would appear.
    std::set<int> ids;
    while (Voice* v = pool.Allocate())
        ids.insert(v->id);
    EXPECT_EQ(ids.size(), 1u);
}

} // namespace
