// The song clock advanced by the graph after each block.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "signal/SGDynSigPipe.h"

namespace {

TEST(SongClock, StartsAtOneHundredTwentyBeatsStoppedWithAnEightBarLoop)
{
    SGDynSigContext context;
    EXPECT_EQ(context.SongPosition(), 0.0);
    EXPECT_EQ(context.SamplesPerTick(), 918.75);
    EXPECT_FALSE(context.IsRunning());
    EXPECT_FALSE(context.IsLooping());
    EXPECT_EQ(context.LoopStart(), 0.0);
    EXPECT_EQ(context.LoopEnd(), 768.0);
    context.ProcessBlock();
    EXPECT_EQ(context.SongPosition(), 0.0) << "a stopped transport does not move";
}

TEST(SongClock, AdvancesOneBlockOfTicksWhileRunning)
{
    SGDynSigContext context;
    context.SetRunning(true);
    context.ProcessBlock();
    EXPECT_NEAR(context.SongPosition(), 0.27864, 1e-5);
    context.ProcessBlock();
    EXPECT_DOUBLE_EQ(context.SongPosition(), 2 * 256 / 918.75);
}

TEST(SongClock, LoopNeverReachesItsEnd)
{
    SGDynSigContext context;
    context.SetRunning(true);
    context.SetLooping(true);
    const double step = 256 / 918.75;
    bool wrapped = false;
    double previous = 0.0;
    for (int n = 0; n < 10000; ++n) {
        context.ProcessBlock();
        const double position = context.SongPosition();
        ASSERT_LT(position, 768.0);
        ASSERT_GT(position, 0.0 - step);
        if (position < previous) {
            // It moves back by the loop length when it first passes end - step.
            EXPECT_GT(previous + step, 768.0 - step);
            EXPECT_NEAR(position, previous + step - 768.0, 1e-9);
            wrapped = true;
        }
        previous = position;
    }
    EXPECT_TRUE(wrapped);
}

TEST(SongClock, PositionBeyondTheLoopEndRunsOn)
{
    SGDynSigContext context;
    context.SetRunning(true);
    context.SetSongPosition(800.0);
    context.SetLooping(true);
    for (int n = 0; n < 10; ++n)
        context.ProcessBlock();
    EXPECT_NEAR(context.SongPosition(), 800.0 + 10 * 256 / 918.75, 1e-9);
}

TEST(SongClock, UnusableTempoDoesNotMoveThePosition)
{
    SGDynSigContext context;
    context.SetRunning(true);
    for (double samplesPerTick : {0.0, -5.0, std::nan("")}) {
        context.SetSamplesPerTick(samplesPerTick);
        context.ProcessBlock();
        EXPECT_EQ(context.SongPosition(), 0.0);
    }
}

// A seek made by the user interface while the audio thread advances the clock must not be
// overwritten by the advance of the position the block started from.
TEST(SongClock, SeekDuringABlockIsNeverLost)
{
    SGDynSigContext context;
    context.SetRunning(true);
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::thread audio([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            context.ProcessBlock();
            blocks.fetch_add(1, std::memory_order_acq_rel);
        }
    });
    int lost = 0;
    for (int k = 1; k <= 3000 && lost == 0; ++k) {
        const double seek = k * 1.0e6;
        context.SetSongPosition(seek);
        // Two whole blocks after the seek, the position has moved on from it.
        const long start = blocks.load(std::memory_order_acquire);
        while (blocks.load(std::memory_order_acquire) < start + 2)
            std::this_thread::yield();
        if (context.SongPosition() < seek)
            ++lost;
    }
    stop.store(true);
    audio.join();
    EXPECT_EQ(lost, 0);
}

} // namespace
