// The drum machine through its processor: where the steps trigger on the song clock, the fade
// before a retrigger (and that a fade whose retrigger never comes ends at silence), resampled
// stereo files, bar-start mutes, the stopped transport, and the slot files taken over from the
// loader thread.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/SoundfileLoader.h"
#include "engine/SoundfileSearchPaths.h"
#include "modules/sources/PFDrums.h"
#include "tests/engine/soundfiles/WaveTestFiles.h"
#include "tests/support/ProcessorHarness.h"

namespace {

using pf::test::ProcessorHarness;

constexpr double kSamplesPerTick120 = 918.75;
constexpr float kHalf = 16384.0f / 32767.0f;  // a 16-bit sample of 16384 in the table

class DrumsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pf::SoundfileSearchState state;
        state.documentDirectory = dir.Dir() + "/";
        pf::SetSoundfileSearchState(state);
        Write("short.wav", 1, 44100, std::vector<int16_t>(100, 16384));
        Write("long.wav", 1, 44100, std::vector<int16_t>(5 * 44100, 16384));
        std::vector<int16_t> stereo;
        for (int k = 0; k < 1000; ++k) {
            stereo.push_back(static_cast<int16_t>(20 * k));
            stereo.push_back(static_cast<int16_t>(-10 * k));
        }
        Write("stereo22.wav", 2, 22050, stereo);
        h = ProcessorHarness::Make<PFDrums>();
        h->SetSamplesPerTick(kSamplesPerTick120);
        Drums().volume.SetValue(1.0);
        Drums().volumes[0].SetValue(1.0);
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
    PFDrums& Drums() { return h->As<PFDrums>(); }
    // Slot 0's file chosen with the transport stopped and taken over, then played from position 0.
    void Load(const char* name)
    {
        Drums().files[0].SetValue(name);
        h->Stop();
        h->Run(1);
        pf::WaitForSoundfileLoads();
        h->Run(1);
        h->SetSongPosition(0.0);
        h->Play();
        h->ClearOutlets();
    }
    float Out(int64_t n) const { return h->Outlet(0)[static_cast<std::size_t>(n)]; }

    wavetest::TempDir dir;
    std::unique_ptr<ProcessorHarness> h;
};

// At 120 beats a minute step n starts at sample floor(6 n x 918.75), at 0.75 x the volumes.
TEST_F(DrumsTest, StepsTriggerOnTheirTicks)
{
    Drums().gates[0].SetValue((1 << 0) | (1 << 1) | (1 << 2) | (1 << 3) | (1 << 16));
    Load("short.wav");
    ASSERT_EQ(Drums().SlotStatus(0), pf::SoundfileStatus::Loaded);
    h->RunFrames(100000);
    for (int64_t onset : {int64_t{0}, int64_t{5512}, int64_t{11025}, int64_t{16537}, int64_t{88200}}) {
        SCOPED_TRACE(onset);
        EXPECT_FLOAT_EQ(Out(onset), 0.75f * kHalf);
        if (onset > 0) {
            EXPECT_EQ(Out(onset - 1), 0.0f);
        }
        EXPECT_FLOAT_EQ(Out(onset + 99), 0.75f * kHalf);
        EXPECT_EQ(Out(onset + 100), 0.0f) << "the sample ends at its last frame";
    }
}

// With bit 0 alone, a long sample fades out over tick 191 and restarts on tick 192.
TEST_F(DrumsTest, ARetriggeredSampleFadesOutOverTheTickBefore)
{
    Drums().gates[0].SetValue(1);
    Load("long.wav");
    h->RunFrames(176400 + 1000);
    const float peak = 0.75f * kHalf;
    EXPECT_FLOAT_EQ(Out(175481), peak) << "before tick 191";
    EXPECT_NEAR(Out(175940), peak / 2.0f, peak * 0.01f) << "halfway down";
    EXPECT_LT(Out(176399), peak * 1e-3f);
    EXPECT_GE(Out(176399), 0.0f);
    EXPECT_FLOAT_EQ(Out(176400), peak) << "restarted at full level";
}

// Mute taken at the bar start after a fade began: no retrigger comes, and the fade ends at
// silence instead of passing through zero into a growing, inverted gain.
TEST_F(DrumsTest, AFadeWithoutItsRetriggerEndsInSilence)
{
    Drums().gates[0].SetValue(1);
    Load("long.wav");
    h->RunFrames(100000);
    Drums().mute.SetValue(true);
    h->RunFrames(300000);
    for (int64_t n = 0; n < static_cast<int64_t>(h->Outlet(0).size()); ++n)
        ASSERT_GE(Out(n), 0.0f) << n;
    for (int64_t n = 176400; n < static_cast<int64_t>(h->Outlet(0).size()); ++n)
        ASSERT_EQ(Out(n), 0.0f) << n;
}

// A 22050 Hz stereo file plays at half a frame per sample, its two channels averaged.
TEST_F(DrumsTest, AStereoFileAtHalfRatePlaysAtItsOwnPitchAveraged)
{
    Drums().gates[0].SetValue(1);
    Load("stereo22.wav");
    EXPECT_EQ(Drums().SlotPlayer(0).step, 0.5);
    h->Run(8);
    for (int64_t n : {int64_t{0}, int64_t{1}, int64_t{2}, int64_t{101}, int64_t{1500}}) {
        const double frame = n * 0.5;
        const double mono = (20.0 * frame - 10.0 * frame) / 2.0 / 32767.0;  // (L + R) / 2, interpolated
        EXPECT_NEAR(Out(n), 0.75 * mono, 1e-6) << n;
    }
}

TEST_F(DrumsTest, AStoppedTransportGivesExactZerosAndHoldsThePlayers)
{
    Drums().gates[0].SetValue(1);
    Load("long.wav");
    h->Run(10);
    const double position = Drums().SlotPlayer(0).position;
    h->Stop();
    h->ClearOutlets();
    h->Run(10);
    for (float x : h->Outlet(0))
        ASSERT_EQ(x, 0.0f);
    EXPECT_EQ(Drums().SlotPlayer(0).position, position) << "the sample resumes where it was";
}

TEST_F(DrumsTest, SlotsWithoutAPlayableFileStaySilent)
{
    Drums().gates[0].SetValue(-1);
    Load("nowhere.wav");
    EXPECT_EQ(Drums().SlotStatus(0), pf::SoundfileStatus::Missing);
    h->Run(400);
    for (float x : h->Outlet(0))
        ASSERT_EQ(x, 0.0f);
}

} // namespace
