/*
 * Checks a 32-bit millisecond counter and the comparisons that must stay right when it wraps to
 * zero. MsDiff gives a signed distance, first argument minus second, so a negative result means
 * the first time is earlier.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

TEST(Clock, AdvancesInMilliseconds)
{
    const uint32_t a = pf::ms32();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const uint32_t b = pf::ms32();
    // The bounds leave room for a coarse tick below the 20 ms slept and for a late wake-up above
    // it.
    EXPECT_GE(pf::MsDiff(b, a), 15);
    EXPECT_LT(pf::MsDiff(b, a), 5000);
}

TEST(Clock, ComparisonsSurviveTheWrap)
{
    const struct {
        uint32_t a, b;
        bool before;
        int32_t diff;
    } cases[] = {
        {10u, 20u, true, -10},
        {20u, 10u, false, 10},
        {0xFFFFFFF0u, 0x10u, true, -0x20},  // a just before the wrap, b just after
        {0x10u, 0xFFFFFFF0u, false, 0x20},
        {0x7FFFFFFFu, 0x80000000u, true, -1},
        {5u, 5u, false, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pf::MsBefore(c.a, c.b), c.before) << c.a << " " << c.b;
        EXPECT_EQ(pf::MsDiff(c.a, c.b), c.diff) << c.a << " " << c.b;
    }
    EXPECT_TRUE(pf::MsAtOrBefore(5u, 5u));
    EXPECT_TRUE(pf::MsAtOrBefore(0xFFFFFFFFu, 0u));
}
