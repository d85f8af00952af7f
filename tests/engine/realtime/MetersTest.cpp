/*
 * Checks the arithmetic between float blocks and 16-bit device buffers, and the ring that hands
 * meter and clock snapshots to a reader by time. The conversion tests pin down scaling, clamping
 * and the peaks returned with a block. The ring tests call Reset first, then Store to write timed
 * entries and Take to read the newest entry that is due.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/RealTimeEngMeters.h"

namespace pf {
namespace {

TEST(EngineConversion, FloatToDeviceSampleTable)
{
    struct Case {
        float in;
        int16_t out;
    };
    // The scale is 32767 and the fraction is dropped toward zero: 0.5 gives 16383.5 and so 16383,
    // 0.99999 gives 32766.67 and so 32766. Values beyond 1 in size, infinities included, clamp to
    // 32767 with their sign, and NaN becomes 0.
    const Case cases[] = {
        {1.5f, 32767}, {-1.5f, -32767}, {0.99999f, 32766}, {1.0f, 32767}, {-1.0f, -32767},
        {0.5f, 16383}, {-0.5f, -16383}, {0.0f, 0}, {1e-9f, 0},
        {std::numeric_limits<float>::infinity(), 32767}, {-std::numeric_limits<float>::infinity(), -32767},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FloatToDeviceSample(c.in), c.out) << c.in;
}

TEST(EngineConversion, ReadInputPairOfStereoAndWideDevices)
{
    std::vector<int16_t> stereo(512);
    for (int i = 0; i < 256; ++i) {
        stereo[2 * i] = 16384;
        stereo[2 * i + 1] = -16384;
    }
    // The peaks start at -1 so that a call leaving them unwritten would fail the checks below.
    float left[256], right[256], pl = -1, pr = -1;
    ReadInputPair(stereo.data(), 2, 2, left, right, pl, pr);  // the offset is ignored on 2 channels
    EXPECT_EQ(left[0], 0.5f);
    EXPECT_EQ(right[255], -0.5f);
    // Samples are divided by 32768 but peaks by 32766, so this input reads as exactly 0.5 while
    // its peak is slightly higher.
    EXPECT_FLOAT_EQ(pl, 16384.0f / 32766.0f);
    EXPECT_FLOAT_EQ(pr, 16384.0f / 32766.0f);

    std::vector<int16_t> quad(1024, 0);
    for (int i = 0; i < 256; ++i) {
        quad[4 * i + 2] = static_cast<int16_t>(i);
        quad[4 * i + 3] = -32768;
    }
    ReadInputPair(quad.data(), 2, 4, left, right, pl, pr);
    EXPECT_EQ(left[255], 255.0f / 32768.0f);
    EXPECT_EQ(right[7], -1.0f);
    EXPECT_FLOAT_EQ(pl, 255.0f / 32766.0f);
    EXPECT_EQ(pr, 0.0f);  // a block of nothing but -32768 shows no peak
}

TEST(EngineConversion, WriteOutputPairAtOffsetWithPeaks)
{
    // The fill value 7 shows that channels outside the written pair stay untouched.
    std::vector<int16_t> quad(1024, 7);
    float left[256], right[256];
    for (int i = 0; i < 256; ++i) {
        left[i] = i == 100 ? 1.5f : 0.25f;
        right[i] = -0.5f;
    }
    float pl = 0, pr = 0;
    WriteOutputPair(quad.data(), 2, 4, left, right, pl, pr);
    EXPECT_EQ(quad[0], 7);
    EXPECT_EQ(quad[1], 7);
    EXPECT_EQ(quad[4 * 100 + 2], 32767);
    EXPECT_EQ(quad[4 * 5 + 2], 8191);
    EXPECT_EQ(quad[4 * 5 + 3], -16383);
    // Peaks come from the converted samples over 32768, so the clamped 1.5 reports just under 1.
    EXPECT_FLOAT_EQ(pl, 32767.0f / 32768.0f);
    EXPECT_FLOAT_EQ(pr, 16383.0f / 32768.0f);
}

TEST(EngineMeters, DecayAndPeak)
{
    float meter = 1.0f;
    // An update divides the held value by 1.68, and a higher peak replaces the result at once: 0.9
    // beats 0.5952381 / 1.68 = 0.354.
    UpdateMeter(meter, 0.2f);
    EXPECT_FLOAT_EQ(meter, 0.5952381f);
    UpdateMeter(meter, 0.9f);
    EXPECT_FLOAT_EQ(meter, 0.9f);
}

TEST(MeterAndClockRing, ResetFillsTheFirstEntry)
{
    MeterAndClockRing ring;
    ring.Reset(true, 133.0);
    const MeterAndClockSnapshot& s = ring.Take(0);
    EXPECT_TRUE(s.playing);
    EXPECT_EQ(s.tempo, 133.0);
    EXPECT_EQ(s.songPosition, 0);
    EXPECT_FALSE(s.chasing);
    EXPECT_EQ(s.in[3].left, 0.0f);
}

TEST(MeterAndClockRing, FirstBlockThenEveryEighth)
{
    MeterAndClockRing ring;
    ring.Reset(false, 120.0);
    std::vector<int> stored;
    for (int block = 0; block < 32; ++block)
        if (ring.CountBlock())
            stored.push_back(block);
    EXPECT_EQ(stored, (std::vector<int>{0, 8, 16, 24}));
}

TEST(MeterAndClockRing, TakeFollowsTimeAndWrapsTheClock)
{
    MeterAndClockRing ring;
    ring.Reset(false, 120.0);
    const uint32_t base = 0xFFFFFF00u;  // the clock wraps between the stores
    // The base lies 256 below the wrap, so the fourth store has time 44. Entries must be ordered
    // by wrapped difference; a plain comparison would put 44 before the earlier stores.
    for (int i = 0; i < 5; ++i) {
        MeterAndClockSnapshot& s = ring.Store();
        s.time = base + 100u * static_cast<uint32_t>(i);
        s.songPosition = i;
    }
    EXPECT_EQ(ring.Take(base - 1).songPosition, 0);  // entry 0 of the reset
    EXPECT_EQ(ring.Take(base + 150).songPosition, 1);
    EXPECT_EQ(ring.Take(base + 350).songPosition, 3);
    EXPECT_EQ(ring.Take(base + 350).songPosition, 3);
    EXPECT_EQ(ring.Take(base + 100000).songPosition, 4);
    EXPECT_EQ(ring.ReadIndex(), ring.WriteIndex());
}

TEST(MeterAndClockRing, WriteIndexWrapsAfterSixtyEntries)
{
    MeterAndClockRing ring;
    ring.Reset(false, 120.0);
    // The index names the newest entry and Reset leaves it at 0, so store 60 returns to 0 and
    // store 61 lands on 1.
    for (int i = 0; i < 61; ++i)
        ring.Store().time = 10;
    EXPECT_EQ(ring.WriteIndex(), 1);
}

} // namespace
} // namespace pf
