#include "platform/SGOpt.h"

#include <gtest/gtest.h>

#include <vector>

TEST(SGOpt, InterpolatesBetweenEntries)
{
    // Four entries plus the guard entry at index 4.
    const float table[5] = {0.0f, 1.0f, 3.0f, -1.0f, 7.0f};
    EXPECT_FLOAT_EQ(SGInterpLookup(table, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(SGInterpLookup(table, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ(SGInterpLookup(table, 1.25f), 1.5f);
    EXPECT_FLOAT_EQ(SGInterpLookup(table, 2.5f), 1.0f);
    EXPECT_FLOAT_EQ(SGInterpLookup(table, 3.75f), 5.0f);
}

TEST(SGOpt, GuardPositionReadsNothingBeyondTheGuard)
{
    // Exactly N entries plus guard on the heap, so the address sanitizer sees a read past it.
    std::vector<float> table = {1.0f, 2.0f, 3.0f, 4.0f, 9.0f};
    EXPECT_FLOAT_EQ(SGInterpLookup(table.data(), 4.0f), 9.0f);
    EXPECT_FLOAT_EQ(SGInterpLookup(table.data(), 3.999f), 4.0f + 0.999f * 5.0f);
}

TEST(SGOpt, TruncatesTowardZero)
{
    const struct {
        float in;
        int32_t out;
    } cases[] = {{0.0f, 0}, {1.7f, 1}, {-1.7f, -1}, {-0.2f, 0}, {255.999f, 255}, {-3.0f, -3}};
    for (const auto& c : cases)
        EXPECT_EQ(SGTruncate(c.in), c.out) << c.in;
}
