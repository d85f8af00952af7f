// The loop player through its processor: the loop's length and restarts on the song clock, with and
// without stretching, the phase offset, mute on bar lines, the stopped transport, the soundfile
// taken over from the loader thread, and files and values that must leave it silent rather than
// stuck.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/SoundfileLoader.h"
#include "engine/SoundfileSearchPaths.h"
#include "modules/sources/PFLoopPlayer.h"
#include "tests/engine/soundfiles/WaveTestFiles.h"
#include "tests/support/ProcessorHarness.h"

namespace {

using pf::test::ProcessorHarness;

constexpr double kTickAt120 = 918.75;
constexpr int64_t kTwoBars120 = 176400;  // 192 ticks

class LoopPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pf::SoundfileSearchState state;
        state.documentDirectory = dir.Dir() + "/";
        pf::SetSoundfileSearchState(state);
        // A ramp: frame k holds k (mono), or k and -k (stereo).
        std::vector<int16_t> ramp;
        std::vector<int16_t> stereo;
        for (int k = 0; k < 30000; ++k) {
            ramp.push_back(static_cast<int16_t>(k));
            stereo.push_back(static_cast<int16_t>(k));
            stereo.push_back(static_cast<int16_t>(-k));
        }
        Write("ramp.wav", 1, 44100, ramp);
        Write("stereo.wav", 2, 44100, stereo);
        Write("empty.wav", 1, 44100, {});
        h = ProcessorHarness::Make<PFLoopPlayer>();
        h->SetSamplesPerTick(kTickAt120);
    }
    void TearDown() override
    {
        h.reset();
        pf::WaitForSoundfileLoads();
        pf::SetSoundfileSearchState({});
    }
    void Write(const std::string& name, uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples)
    {
        wavetest::WritePcm16(dir.Path(name), channels, rate, samples);
    }
    PFLoopPlayer& Player() { return h->As<PFLoopPlayer>(); }

    // Chooses the file with the transport stopped, lets the loader finish and the player take it
    // over, then plays from song position `from` with the outlets cleared.
    void Load(const char* name, double from = 0.0)
    {
        Player().file.SetValue(name);
        h->Stop();
        h->Run(1);
        pf::WaitForSoundfileLoads();
        h->Run(1);
        h->SetSongPosition(from);
        h->Play();
        h->ClearOutlets();
    }
    // The left outlet as file frames (x 32768).
    double FrameAt(int64_t n) const { return h->Outlet(0)[static_cast<std::size_t>(n)] * 32768.0; }

    wavetest::TempDir dir;
    std::unique_ptr<ProcessorHarness> h;
};

TEST_F(LoopPlayerTest, StretchedTheWholeFileFillsTheLoopAndRestartsOnItsBarLines)
{
    Player().barCount.SetValue(2);
    Load("ramp.wav");
    ASSERT_EQ(Player().Status(), pf::SoundfileStatus::Loaded);
    h->RunFrames(3 * kTwoBars120 + 10);
    const double step = 30000.0 / kTwoBars120;
    for (int64_t start : {int64_t{0}, kTwoBars120, 2 * kTwoBars120, 3 * kTwoBars120}) {
        SCOPED_TRACE(start);
        EXPECT_NEAR(FrameAt(start), 0.0, 1.0) << "the loop restarts on the bar line";
        if (start > 0) {
            // The last frame is read just before it (then the first, its copy, is approached).
            EXPECT_NEAR(FrameAt(start - 7), 29999.0, 1.0) << "the last frame just before it";
        }
        if (start < 3 * kTwoBars120) {
            for (int64_t n : {int64_t{1000}, int64_t{88200}, int64_t{150000}})
                EXPECT_NEAR(FrameAt(start + n), n * step, 1.0) << n;
        }
    }
}

TEST_F(LoopPlayerTest, UnstretchedTheFilePlaysAtItsOwnRateThenSilence)
{
    Player().barCount.SetValue(2);
    Player().stretch.SetValue(false);
    Load("ramp.wav");
    h->RunFrames(kTwoBars120 + 30010);
    for (int64_t n = 0; n < 30000; ++n)
        ASSERT_NEAR(FrameAt(n), static_cast<double>(n), 0.01) << n;
    for (int64_t n = 30000; n < kTwoBars120; ++n)
        ASSERT_LT(std::fabs(h->Outlet(0)[static_cast<std::size_t>(n)]), 1e-6f) << n;
    EXPECT_NEAR(FrameAt(kTwoBars120 + 30000 - 1), 29999.0, 0.01) << "and again from the next loop start";
}

// Phase is counted in sixteenths (6 ticks): +4 starts each loop one beat into the file, -4 one
// beat before its end.
TEST_F(LoopPlayerTest, PhaseShiftsTheLoopBySixteenths)
{
    const double loop = 2 * 96 * kTickAt120;
    const double step = 30000.0 / loop;
    for (int phase : {4, -4}) {
        SCOPED_TRACE(phase);
        h = ProcessorHarness::Make<PFLoopPlayer>();
        h->SetSamplesPerTick(kTickAt120);
        Player().barCount.SetValue(2);
        Player().phase.SetValue(phase);
        Load("ramp.wav");
        h->RunFrames(kTwoBars120 + 10);
        const double expected = (phase > 0 ? 24 * kTickAt120 : loop - 24 * kTickAt120) * step;
        EXPECT_NEAR(FrameAt(0), expected, 1.0);
        EXPECT_NEAR(FrameAt(kTwoBars120), expected, 1.0);
    }
}

// Mute ticked in the middle of the first bar: the player sounds on until the block holding the
// next bar line (tick 96, sample 88200), and is silent from that block on.
TEST_F(LoopPlayerTest, MuteWaitsForTheNextBarLine)
{
    Load("ramp.wav");
    h->RunFrames(44100);
    Player().mute.SetValue(true);
    h->RunFrames(2 * 44100);
    const int64_t barBlock = 88200 / SGBlockLength * SGBlockLength;
    for (int64_t n = 44100; n < barBlock; n += 97)
        ASSERT_NE(h->Outlet(0)[static_cast<std::size_t>(n)], 0.0f) << n;
    for (int64_t n = barBlock; n < static_cast<int64_t>(h->Outlet(0).size()); ++n)
        ASSERT_EQ(h->Outlet(0)[static_cast<std::size_t>(n)], 0.0f) << n;
    EXPECT_FALSE(Player().Playing());

    Player().mute.SetValue(false);
    h->SetSongPosition(191.5);
    h->ClearOutlets();
    h->Run(2);
    EXPECT_NE(h->LastBlock(0)[255], 0.0f) << "unmuted on the block holding tick 192";
}

TEST_F(LoopPlayerTest, StoppedTransportSilencesTheNextBlock)
{
    Load("stereo.wav");
    h->Run(10);
    EXPECT_NE(h->LastBlock(0)[100], 0.0f);
    EXPECT_EQ(h->LastBlock(1)[100], -h->LastBlock(0)[100]) << "the right channel from the right";
    h->Stop();
    h->Run(1);
    for (int k = 0; k < 2; ++k)
        for (uint32_t i = 0; i < SGBlockLength; ++i)
            ASSERT_EQ(h->LastBlock(k)[i], 0.0f);
}

// An empty file, no file, a loop of no bars, a far-off phase and a clock running faster than a
// tick a sample: each finishes its blocks, silent or bounded, never stuck.
TEST_F(LoopPlayerTest, ValuesThatCouldStallItLeaveItSilentOrPlaying)
{
    struct Case {
        const char* file;
        int bars;
        int phase;
        double samplesPerTick;
        pf::SoundfileStatus status;
        bool sounds;
    } cases[] = {
        {"empty.wav", 1, 0, kTickAt120, pf::SoundfileStatus::Loaded, false},
        {"nowhere.wav", 1, 0, kTickAt120, pf::SoundfileStatus::Missing, false},
        {"ramp.wav", 0, 0, kTickAt120, pf::SoundfileStatus::Loaded, true},
        {"ramp.wav", -5, 0, kTickAt120, pf::SoundfileStatus::Loaded, true},
        {"ramp.wav", 2000000000, 2000000000, kTickAt120, pf::SoundfileStatus::Loaded, true},
        {"ramp.wav", 1, -2000000000, 1.0, pf::SoundfileStatus::Loaded, true},
        {"ramp.wav", 1, 0, 0.25, pf::SoundfileStatus::Loaded, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " bars " + std::to_string(c.bars) + " spt " + std::to_string(c.samplesPerTick));
        h = ProcessorHarness::Make<PFLoopPlayer>();
        h->SetSamplesPerTick(c.samplesPerTick);
        Player().barCount.SetValue(c.bars);
        Player().phase.SetValue(c.phase);
        Load(c.file);
        EXPECT_EQ(Player().Status(), c.status);
        h->Run(400);
        float peak = 0.0f;
        for (float x : h->Outlet(0)) {
            ASSERT_TRUE(std::isfinite(x));
            peak = std::fmax(peak, std::fabs(x));
        }
        EXPECT_LE(peak, 1.0f);
        EXPECT_EQ(peak > 0.0f, c.sounds);
    }
}

// Fewer bars than one play as one bar.
TEST_F(LoopPlayerTest, ALoopOfNoBarsPlaysAsOneBar)
{
    Player().barCount.SetValue(1);
    Load("ramp.wav");
    h->Run(400);
    const std::vector<float> one = h->Outlet(0);
    h = ProcessorHarness::Make<PFLoopPlayer>();
    h->SetSamplesPerTick(kTickAt120);
    Player().barCount.SetValue(0);
    Load("ramp.wav");
    h->Run(400);
    EXPECT_EQ(h->Outlet(0), one);
}

} // namespace
