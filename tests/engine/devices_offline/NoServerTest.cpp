// With no sound server and no sound card, the device lists hold "(None)" alone and nothing is
// printed.

#include "engine/KSMidiIn.h"
#include "engine/KSWaveStream.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(NoAudioServer, ListsHoldNoneOnlyAndNothingIsPrinted)
{
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    {
        KSWaveStream stream;
        ASSERT_FALSE(stream.InputDeviceNames().empty());
        EXPECT_EQ(stream.InputDeviceNames()[0], "(None)");
        EXPECT_EQ(stream.OutputDeviceNames()[0], "(None)");
        if (!std::filesystem::exists("/dev/snd")) {
            EXPECT_EQ(stream.InputDeviceNames().size(), 1u);
            EXPECT_EQ(stream.OutputDeviceNames().size(), 1u);
        }
        EXPECT_TRUE(stream.Start()); // nothing chosen: nothing to open
        stream.Stop();

        KSMidiIn midi;
        if (!std::filesystem::exists("/dev/snd")) {
            EXPECT_TRUE(midi.DeviceNames().empty());
            EXPECT_EQ(midi.DeviceIndex(), -1);
            EXPECT_FALSE(midi.Open());
        }
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
}

} // namespace
