// The texts of the settings dialog: which device and channels each pair's row names, and the
// buffer duration and latency labels.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "app/SettingsFormText.h"

namespace {

// `devices` holds one device number per pair, 0 meaning none. Entries an initializer leaves out
// are 0 or empty, so {1, 0, 1} puts the first and third pairs on the stereo device and the other
// six on none.
struct GridCase {
    const char* what;
    std::array<int, 8> devices;
    std::array<std::string, 8> missing;
    std::array<const char*, 8> rows;
};

// Device list: 1 a stereo device, 2 a four-channel one, 3 one that reports no channels, 4 one
// channel, 5 five channels.
pf::DeviceGridInput Input(const GridCase& c)
{
    pf::DeviceGridInput input;
    input.devices = c.devices;
    // Runs parallel to `channels`: a device number indexes both lists, so an entry added to one
    // needs its counterpart at the same position in the other.
    input.names = {"(None)", "Main", "Quad", "Silent", "Mono", "Five"};
    input.channels = {0, 2, 4, 0, 1, 5};
    input.missing = c.missing;
    return input;
}

constexpr const char* N = " (None)";

TEST(DeviceGridText, RowsNameTheDeviceAndTheChannelsEachPairTakes)
{
    // Channels are handed out in twos and start over when used up: five channels give 1:2 and 3:4,
    // and a third pair returns to 1:2. The star marks channels that several pairs share, and the
    // range is left out where the device has room for one pair.
    const GridCase cases[] = {
        {"no device anywhere", {}, {}, {N, N, N, N, N, N, N, N}},
        {"one pair on a stereo device", {1}, {}, {" Main", N, N, N, N, N, N, N}},
        {"two pairs share a stereo device", {1, 0, 1}, {}, {" Main  (*)", N, " Main  (*)", N, N, N, N, N}},
        {"two pairs fill a four-channel device", {2, 2}, {}, {" Quad   (1:2)", " Quad   (3:4)", N, N, N, N, N, N}},
        {"the third pair on it shares the first pair's channels",
         {2, 2, 2},
         {},
         {" Quad   (1:2*)", " Quad   (3:4)", " Quad   (1:2*)", N, N, N, N, N}},
        {"four pairs on it share both", {2, 2, 2, 2}, {}, {" Quad   (1:2*)", " Quad   (3:4*)", " Quad   (1:2*)", " Quad   (3:4*)", N, N, N, N}},
        {"a device reporting no channels plays stereo", {3, 3}, {}, {" Silent  (*)", " Silent  (*)", N, N, N, N, N, N}},
        {"so does one reporting one channel", {4}, {}, {" Mono", N, N, N, N, N, N, N}},
        {"an odd channel left unused", {5, 5, 5}, {}, {" Five   (1:2*)", " Five   (3:4)", " Five   (1:2*)", N, N, N, N, N}},
        {"a device that is not listed is none", {9, -1}, {}, {N, N, N, N, N, N, N, N}},
        {"a saved device that is not connected",
         {0, 1},
         {"Gone Card"},
         {" Gone Card  (not connected)", " Main", N, N, N, N, N, N}},
    };
    for (const GridCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::array<QString, 8> rows = pf::DeviceGridTexts(Input(c));
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(rows[i].toStdString(), c.rows[i]) << "row " << i;
    }
}

TEST(BufferTiming, DurationAndLatencyInWholeMilliseconds)
{
    // The expected figures fit 176400 bytes a second with the fraction dropped. Latency comes from
    // the total bytes, not the rounded duration: 4 x 16384 bytes last 371.5 ms and give 371, while
    // 4 x 92 would give 368.
    const struct {
        int bytes;
        int count;
        const char* duration;
        const char* latency;
    } cases[] = {
        {16384, 4, "( 92 ms )", "( Total latency = 371 ms )"},
        {2048, 2, "( 11 ms )", "( Total latency = 23 ms )"},
        {65536, 8, "( 371 ms )", "( Total latency = 2972 ms )"},
        {4096, 3, "( 23 ms )", "( Total latency = 69 ms )"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pf::BufferDurationText(c.bytes).toStdString(), c.duration) << c.bytes;
        EXPECT_EQ(pf::TotalLatencyText(c.bytes, c.count).toStdString(), c.latency) << c.bytes << " x " << c.count;
    }
}

} // namespace
