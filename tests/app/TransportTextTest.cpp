// The transport's texts: the clock's bar and beat, the CPU load, and why audio that is on plays
// nothing.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/TransportText.h"

namespace {

TEST(TransportText, TheClockCountsBarsAndBeatsFromOne)
{
    struct Row {
        double ticks;
        const char* shown;
    };
    const Row rows[] = {
        {0, "1 \u00B7 1"},     {23.9, "1 \u00B7 1"},  {24, "1 \u00B7 2"},   {95, "1 \u00B7 4"},
        {95.99, "1 \u00B7 4"}, {96, "2 \u00B7 1"},    {383, "4 \u00B7 4"},  {384, "5 \u00B7 1"},
        {96.0 * 1000, "1001 \u00B7 1"},
        // Not a position: the start.
        {std::numeric_limits<double>::quiet_NaN(), "1 \u00B7 1"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(pf::TimecodeText(r.ticks).toStdString(), r.shown) << r.ticks;
    // The meter snapshot's whole ticks read the same.
    for (int ticks : {0, 95, 96, 383, 384})
        EXPECT_EQ(pf::TimecodeText(ticks), pf::TimecodeText(static_cast<double>(ticks))) << ticks;
}

TEST(TransportText, CpuLoadIsAPercentageWithTwoDecimals)
{
    struct Row {
        double load;
        const char* shown;
    };
    const Row rows[] = {
        {0.0, "CPU Load: 0.00"},
        {0.1234, "CPU Load: 12.34"},
        {1.0, "CPU Load: 100.00"},
        {2.5, "CPU Load: 250.00"},
        {std::numeric_limits<double>::infinity(), "CPU Load: 0.00"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(pf::CpuLoadText(r.load).toStdString(), r.shown) << r.load;
}

TEST(TransportText, SilentAudioSaysWhatIsMissing)
{
    const std::array<bool, 8> none{};
    std::array<bool, 8> soundOut{};
    soundOut[0] = true;
    std::array<bool, 8> aux3{};
    aux3[3] = true;
    EXPECT_TRUE(pf::SilentAudioText(soundOut, true).isEmpty());
    EXPECT_TRUE(pf::SilentAudioText(none, true).isEmpty()) << "whatever plays, nothing to say";
    EXPECT_NE(pf::SilentAudioText(none, false).indexOf("no SoundOut or AuxOut"), -1);
    EXPECT_NE(pf::SilentAudioText(soundOut, false).indexOf("no sound device"), -1);
    EXPECT_NE(pf::SilentAudioText(aux3, false).indexOf("no sound device"), -1);

    // A device chosen but not connected is named, not taken for no choice; one chosen for an unused
    // pair says nothing.
    std::array<std::string, 8> missing{};
    missing[0] = "USB Card";
    EXPECT_EQ(pf::SilentAudioText(soundOut, false, missing).toStdString(),
              "Audio is on, but nothing is played: the sound device chosen for the patch's output, USB Card, is not "
              "connected (Edit > Settings).");
    EXPECT_NE(pf::SilentAudioText(aux3, false, missing).indexOf("no sound device is chosen"), -1);
    missing[3] = "Desk";
    std::array<bool, 8> both = soundOut;
    both[3] = true;
    EXPECT_NE(pf::SilentAudioText(both, false, missing).indexOf("USB Card, Desk, are not connected"), -1);
}

} // namespace
