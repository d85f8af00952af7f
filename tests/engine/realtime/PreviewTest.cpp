/*
 * Checks how open output buffers are flattened into a list of single channels, each a start
 * pointer and a stride, in slot order and capped at a fixed size.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/RealTimeEngPreview.h"

namespace pf {
namespace {

TEST(PreviewDestinations, EveryChannelOfEveryOpenSlotInOrder)
{
    std::vector<int16_t> a(64), c(64);
    // A null buffer marks a closed slot: it adds nothing although its channel count is 2, so the
    // total is 2 + 4 = 6.
    int16_t* out[8] = {a.data(), nullptr, c.data(), nullptr, nullptr, nullptr, nullptr, nullptr};
    const int channels[8] = {2, 2, 4, 2, 2, 2, 2, 2};
    PreviewDestinationList list;
    ASSERT_EQ(ListPreviewDestinations(out, channels, list), 6);
    EXPECT_EQ(list[0].ptr, a.data());
    EXPECT_EQ(list[1].ptr, a.data() + 1);
    EXPECT_EQ(list[1].stride, 2);
    EXPECT_EQ(list[2].ptr, c.data());
    EXPECT_EQ(list[5].ptr, c.data() + 3);
    EXPECT_EQ(list[5].stride, 4);
}

TEST(PreviewDestinations, NeverMoreThanSixteen)
{
    std::vector<std::vector<int16_t>> buffers(8, std::vector<int16_t>(64));
    int16_t* out[8];
    int channels[8];
    for (int s = 0; s < 8; ++s) {
        out[s] = buffers[s].data();
        channels[s] = 6;
    }
    PreviewDestinationList list;
    ASSERT_EQ(ListPreviewDestinations(out, channels, list), kMaxPreviewDestinations);
    // The cap falls inside a device: two slots give 12 entries, and the third adds only its first
    // four channels.
    EXPECT_EQ(list[15].ptr, buffers[2].data() + 3);
}

} // namespace
} // namespace pf
