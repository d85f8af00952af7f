/*
 * Checks how a song transport is made to follow an external clock: FillChaseTable spreads a
 * correction over the 256-frame blocks of one buffer, and ClockChase decides when to start, stop,
 * jump or adjust the rate. Each ClockChase test feeds hand-built readings to Run together with a
 * fake transport, then inspects the returned event, the transport and the rate entries. The chaser
 * keeps state between calls, so a first Run with a running clock must come before anything that
 * tests later behaviour.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/RealTimeEngChase.h"

namespace pf {
namespace {

// Nothing here advances the position with time: it moves only when the chaser or a test sets it,
// which keeps the expected values exact.
struct FakeTransport final : ChaseTransport {
    double position = 0.0;
    // At 44.1 samples and 0.048 ticks per millisecond (120 bpm), a tick lasts 44.1 / 0.048 =
    // 918.75 samples.
    double samplesPerTick = 918.75;
    bool playing = false;
    int plays = 0;
    int stops = 0;
    // Counts every call, even one that sets the same value, so a jump shows without comparing
    // positions.
    int positionSets = 0;
    double SongPosition() const override { return position; }
    void SetSongPosition(double ticks) override
    {
        position = ticks;
        ++positionSets;
    }
    double SamplesPerTick() const override { return samplesPerTick; }
    void SetSamplesPerTick(double spt) override { samplesPerTick = spt; }
    void Play() override
    {
        playing = true;
        ++plays;
    }
    void Stop() override
    {
        playing = false;
        ++stops;
    }
};

SyncReading Clock(bool running, double tempo, int position, uint32_t time)
{
    SyncReading s;
    s.sourceOpen = true;
    s.running = running;
    s.tempo = tempo;
    s.position = position;
    s.time = time;
    return s;
}

// An entry is a rate in samples per tick held for 256 frames, so its block advances 256 / spt
// ticks; sixteen entries of 918.75 give about 4.458.
double TicksOver(const std::vector<double>& table)
{
    double ticks = 0;
    for (double spt : table)
        ticks += 256.0 / spt;
    return ticks;
}

TEST(ChaseTable, SixteenBlocksReachTheTargetAndEndAtTheClockRate)
{
    const double nominal = 918.75;
    std::vector<double> table(16);
    const double now = 100.0;
    const double target = now + 4.6;  // a little ahead of the nominal 4.458 ticks
    FillChaseTable(table, now, target, 900.0, nominal);
    EXPECT_EQ(table[15], nominal);
    // The last block is fixed at nominal and takes 0.279 ticks, which leaves 4.321 ticks for the
    // other 15 blocks: an even rate of about 888.6. The first entry lies halfway from 900 to it,
    // about 894.3.
    EXPECT_NEAR(TicksOver(table), target - now, 1e-9);
    // Front entries glide from the current rate, back entries from the clock's rate.
    const double rate = 15 * 256.0 / (target - 256.0 / nominal - now);
    EXPECT_DOUBLE_EQ(table[0], 900.0 + (rate - 900.0) * 0.5);
    EXPECT_DOUBLE_EQ(table[14], nominal + (rate - nominal) * 0.5);
    // Up to the middle, no entry may lie farther from entry 7 than the one before it; the
    // tolerance admits equal neighbours.
    for (int i = 1; i < 7; ++i)
        EXPECT_LT(std::abs(table[i] - table[7]), std::abs(table[i - 1] - table[7]) + 1e-9) << i;
}

TEST(ChaseTable, EntriesStayFiniteAndWithinHalfAndTwiceNominal)
{
    const double nominal = 918.75;
    struct Case {
        int blocks;
        double now;
        double target;
        double front;
    };
    // In the first case the last block alone covers the whole distance, so a plain division for
    // the rest would be by zero. The sum is not checked here, because a table held within the
    // limits cannot reach such targets.
    const Case cases[] = {
        {2, 0.0, 512.0 / (2 * nominal), nominal},  // needed exactly 2 x nominal: nothing left
        {2, 0.0, 0.0, nominal},                     // target reached already
        {16, 10.0, 5.0, nominal},                   // target behind
        {16, 0.0, 4.458, 1e300},                    // absurd current rate
        {16, 0.0, 4.458, std::nan("")},
        {3, 0.0, 256.0 / nominal, nominal},
        {64, 0.0, 1e9, nominal},
    };
    for (const Case& c : cases) {
        std::vector<double> table(c.blocks);
        FillChaseTable(table, c.now, c.target, c.front, nominal);
        for (int i = 0; i < c.blocks; ++i) {
            ASSERT_TRUE(std::isfinite(table[i])) << c.blocks << " " << i;
            EXPECT_GE(table[i], 0.5 * nominal);
            EXPECT_LE(table[i], 2.0 * nominal);
        }
        EXPECT_EQ(table.back(), nominal);
    }
}

TEST(ClockChase, StartAndStopPostOnceEach)
{
    ClockChase chase;
    FakeTransport t;
    EXPECT_EQ(chase.Run(4096, 1000, 0.0, Clock(true, 120.0, 48, 1000), t), ChaseEvent::Started);
    EXPECT_TRUE(chase.Chasing());
    EXPECT_TRUE(t.playing);
    EXPECT_DOUBLE_EQ(t.position, 48.0);
    EXPECT_EQ(chase.Run(4096, 1093, 0.0, Clock(true, 120.0, 52, 1090), t), ChaseEvent::None);
    EXPECT_EQ(chase.Run(4096, 1186, 0.0, Clock(false, 120.0, 56, 1180), t), ChaseEvent::Stopped);
    EXPECT_FALSE(t.playing);
    EXPECT_FALSE(chase.Chasing());
    // The same stopped reading again yields no event, since chasing has already ended.
    EXPECT_EQ(chase.Run(4096, 1279, 0.0, Clock(false, 120.0, 56, 1180), t), ChaseEvent::None);
    EXPECT_EQ(chase.Run(4096, 1372, 0.0, Clock(true, 120.0, 0, 1370), t), ChaseEvent::Started);
    EXPECT_EQ(t.plays, 2);
    EXPECT_EQ(t.stops, 1);
}

TEST(ClockChase, SourceClosedEndsChasingSilently)
{
    ClockChase chase;
    FakeTransport t;
    chase.Run(4096, 1000, 0.0, Clock(true, 120.0, 0, 1000), t);
    SyncReading closed;
    EXPECT_EQ(chase.Run(4096, 1093, 0.0, closed, t), ChaseEvent::None);
    EXPECT_FALSE(chase.Chasing());
    EXPECT_TRUE(t.playing);  // the transport keeps its state
    EXPECT_EQ(t.stops, 0);
}

TEST(ClockChase, ResynchronisesOnlyOutsideHalfToTwiceNominal)
{
    // 120 bpm: nominal 918.75 samples per tick; a 4096-frame buffer covers about 4.458 ticks.
    struct Case {
        double ahead;  // song position minus the clock's position, ticks
        bool jumps;
    };
    // The rate needed is 4096 / (4.458 - ahead): 2.0 gives about 1666 and 2.3 about 1898, either
    // side of the upper limit 1837.5; -4.0 gives about 484 and -4.5 about 457, either side of the
    // lower limit 459.375.
    const Case cases[] = {{0.0, false}, {2.0, false}, {2.3, true}, {-4.0, false}, {-4.5, true}};
    for (const Case& c : cases) {
        ClockChase chase;
        FakeTransport t;
        chase.Run(4096, 1000, 0.0, Clock(true, 120.0, 100, 1000), t);  // start
        t.position = 100.0 + c.ahead;
        t.samplesPerTick = 918.75;
        // Starting sets the position too, so only calls after this point count as a jump.
        const int setsBefore = t.positionSets;
        chase.Run(4096, 1000, 0.0, Clock(true, 120.0, 100, 1000), t);
        EXPECT_EQ(t.positionSets > setsBefore, c.jumps) << c.ahead;
        if (c.jumps) {
            EXPECT_DOUBLE_EQ(t.position, 100.0);
        }
        EXPECT_EQ(chase.Blocks(), 16);
        EXPECT_EQ(chase.Entry(15), 918.75);
        const double needed = 4096.0 / (4096.0 / 44.1 * 0.048 - c.ahead);
        if (!c.jumps) {
            EXPECT_GT(needed, 459.375);
            EXPECT_LT(needed, 1837.5);
        }
    }
}

TEST(ClockChase, SyncOffsetAndClockWrap)
{
    // The clock's message was stamped just before the 32-bit millisecond clock wrapped.
    ClockChase chase;
    FakeTransport t;
    // The stamp lies 10 ms before the wrap and the buffer time 20 ms after it; only a difference
    // taken modulo 2^32 gives 30.
    chase.Run(4096, 20u, 10.0, Clock(true, 120.0, 24, 0xFFFFFFF6u), t);
    // 30 ms after the message, less the 10 ms offset: 20 ms at 0.048 ticks per ms.
    EXPECT_NEAR(t.position, 24.0 + 20.0 * 0.048, 1e-9);
}

TEST(ClockChase, AbsurdTempoStaysSane)
{
    ClockChase chase;
    FakeTransport t;
    chase.Run(4096, 1000, 0.0, Clock(true, std::numeric_limits<double>::infinity(), 0, 1000), t);
    EXPECT_TRUE(std::isfinite(t.position));
    for (int k = 0; k < chase.Blocks(); ++k)
        EXPECT_TRUE(std::isfinite(chase.Entry(k)) && chase.Entry(k) > 0);
}

} // namespace
} // namespace pf
