// The bubble blower through its processor: the grain rate and the exponential gaps (fixed seeds),
// onsets on the quantise grid, the read speed of a file at another rate, one grain's envelope and
// level, the shortest attacks and decays, the file taken over from the loader thread, and files and
// values that must leave it silent rather than stuck.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "engine/SoundfileLoader.h"
#include "engine/SoundfileSearchPaths.h"
#include "modules/sources/PFBubbleBlower.h"
#include "tests/engine/soundfiles/WaveTestFiles.h"
#include "tests/support/GoldenSnapshot.h"
#include "tests/support/ProcessorHarness.h"
#include "tests/support/SignalMeasures.h"

namespace {

using pf::test::ProcessorHarness;

struct Started {
    int64_t frame;
    PFBubbleGrain grain;
};

class BubbleBlowerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pf::SoundfileSearchState state;
        state.documentDirectory = dir.Dir() + "/";
        pf::SetSoundfileSearchState(state);
        Write("dc.wav", 1, 44100, std::vector<int16_t>(44100, 16384));
        std::vector<int16_t> stereo;
        for (int k = 0; k < 44100; ++k) {
            stereo.push_back(8192);
            stereo.push_back(-8192);
        }
        Write("stereo.wav", 2, 44100, stereo);
        Write("half-rate.wav", 1, 22050, std::vector<int16_t>(22050, 1000));
        h = ProcessorHarness::Make<PFBubbleBlower>();
        Blower().ObserveGrains(&BubbleBlowerTest::Heard, this);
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
    static void Heard(void* context, uint32_t onset, const PFBubbleGrain& grain)
    {
        auto* test = static_cast<BubbleBlowerTest*>(context);
        test->started.push_back({test->h->Frame() + onset, grain});
    }
    PFBubbleBlower& Blower() { return h->As<PFBubbleBlower>(); }
    // Chooses the file, lets the loader finish and the blower take it over; outlets and grain log
    // cleared.
    void Load(const char* name)
    {
        Blower().file.SetValue(name);
        h->Run(1);
        pf::WaitForSoundfileLoads();
        h->Run(1);
        h->ClearOutlets();
        started.clear();
    }

    wavetest::TempDir dir;
    std::unique_ptr<ProcessorHarness> h;
    std::vector<Started> started;
};

TEST_F(BubbleBlowerTest, GrainsComeAtTheDensityWithExponentialGaps)
{
    for (double density : {10.0, 200.0}) {
        started.clear();
        Blower().density.SetValue(density);
        Blower().grainDuration.SetValue(5.0f, 5.0f); // short enough that no onset finds the pool full
        Load("dc.wav");
        h->KeepOutlets(false);
        const double seconds = density < 100.0 ? 600.0 : 60.0;
        h->RunFrames(static_cast<int64_t>(seconds * 44100));
        std::vector<double> gaps;
        for (std::size_t i = 1; i < started.size(); ++i)
            gaps.push_back(static_cast<double>(started[i].frame - started[i - 1].frame));
        const double mean = std::accumulate(gaps.begin(), gaps.end(), 0.0) / gaps.size();
        double square = 0.0;
        for (double g : gaps)
            square += (g - mean) * (g - mean);
        const double cv = std::sqrt(square / gaps.size()) / mean;
        EXPECT_NEAR(started.size() / seconds, density, 0.05 * density) << density;
        EXPECT_NEAR(cv, 1.0, 0.1) << density << ": gaps of an exponential distribution";
    }
}

TEST_F(BubbleBlowerTest, RaisingTheDensityBringsAFarOnsetNear)
{
    Blower().density.SetValue(0.1); // gaps of ten seconds on average
    Load("dc.wav");
    h->Run(20);
    started.clear();
    const int64_t raised = h->Frame();
    Blower().density.SetValue(100.0);
    h->Run(10);
    ASSERT_FALSE(started.empty());
    EXPECT_LE(started.front().frame - raised, static_cast<int64_t>(2.0 / 100.0 * 44100)) << "two new mean gaps";
}

TEST_F(BubbleBlowerTest, OnsetsFallOnTheGridWhileTheSongRuns)
{
    Blower().quantizeAmount.SetValue(1.0);
    Blower().quantizeClocks.SetValue(12); // quavers: 11025 samples at 120 beats a minute
    Blower().grainDuration.SetValue(5.0f, 5.0f);
    h->SetTempo(120.0);
    Load("dc.wav");
    h->Play();
    h->RunFrames(44100 * 20);
    ASSERT_GT(started.size(), 100u);
    for (const Started& s : started) {
        const double off = std::fmod(static_cast<double>(s.frame - 2 * 256), 11025.0);
        // The clock started running two blocks in.
        EXPECT_TRUE(off <= 1.0 || off >= 11024.0) << s.frame;
    }
}

TEST_F(BubbleBlowerTest, AFileAtHalfTheRateIsReadAtHalfAFrameASample)
{
    Blower().pitchScaler.SetValue(2.0f, 2.0f);
    Blower().inskip.SetValue(100.0f, 100.0f);
    Load("half-rate.wav");
    h->Run(100);
    ASSERT_FALSE(started.empty());
    for (const Started& s : started) {
        EXPECT_DOUBLE_EQ(s.grain.step, 1.0) << "pitch 2 x rate ratio 0.5";
        EXPECT_NEAR(s.grain.position, 0.1 * 44100 * 0.5, 1e-6) << "100 ms into the file, in its frames";
        EXPECT_EQ(s.grain.frames, 22050u);
    }
}

TEST_F(BubbleBlowerTest, OneGrainRisesAndFallsSymmetricallyToItsLevel)
{
    // DC at 0.5, one grain at a time in the middle, 40 ms, a tenth of it flat.
    PFBubbleBlower& b = Blower();
    b.maxGrains.SetValue(1);
    b.panning.SetValue(0.5f, 0.5f);
    b.amplitude.SetValue(0.8f, 0.8f);
    b.grainDuration.SetValue(40.0f, 40.0f);
    b.attDecRatio.SetValue(0.1f, 0.1f);
    b.density.SetValue(1.0);
    Load("dc.wav");
    h->Run(2000);
    ASSERT_FALSE(started.empty());
    const Started& first = started.front();
    const int64_t at = first.frame - 2 * 256; // the outlets were cleared two blocks in
    const std::vector<float>& left = h->Outlet(0);
    // h = 1 at this density; L = 0.8 x (2 - 0.1); the peak is 0.5 x 2 x L x 0.5 x 1.0.
    const double level = 0.8 * (2.0 - 0.1);
    const double peak = pf::test::Peak(left, static_cast<std::size_t>(at), 1764);
    EXPECT_NEAR(peak, 0.5 * level, 1e-3);
    EXPECT_NEAR(pf::test::Peak(h->Outlet(1), static_cast<std::size_t>(at), 1764), peak, 1e-6) << "in the middle";
    const uint32_t attack = first.grain.attack, sustain = first.grain.sustain, decay = first.grain.decay;
    EXPECT_NEAR(static_cast<double>(attack), static_cast<double>(decay), 1.0);
    EXPECT_EQ(attack + sustain + decay, 1764u);
    // Mirror images: the attack's rise is the decay's fall.
    for (uint32_t i = 0; i < attack - 1; ++i) {
        const float rise = left[static_cast<std::size_t>(at + i)];
        const float fall = left[static_cast<std::size_t>(at + 1762 - i)];
        ASSERT_NEAR(rise, fall, 2e-3) << i;
    }
    EXPECT_EQ(left[static_cast<std::size_t>(at + 1764 + 10)], 0.0f) << "silent after the grain";
}

TEST_F(BubbleBlowerTest, TheShortestAttacksLastOneSample)
{
    PFBubbleBlower& b = Blower();
    b.grainDuration.SetValue(5.0f, 5.0f);
    b.attDecRatio.SetValue(0.9f, 0.9f);
    b.grainSkew.SetValue(0.05f, 0.05f);
    b.density.SetValue(500.0);
    Load("stereo.wav");
    h->Run(200);
    ASSERT_FALSE(started.empty());
    for (const Started& s : started) {
        EXPECT_GE(s.grain.attack, 1u);
        EXPECT_GE(s.grain.decay, 1u);
    }
    EXPECT_EQ(started.front().grain.attack, 1u);
    for (int k = 0; k < 2; ++k) {
        for (float x : h->Outlet(k))
            ASSERT_TRUE(std::isfinite(x));
    }
    EXPECT_GT(pf::test::Peak(h->Outlet(0)), 0.01);
    EXPECT_LT(*std::max_element(h->Outlet(1).begin(), h->Outlet(1).end()), 1e-6f) << "the right channel is negative";
}

TEST_F(BubbleBlowerTest, NoFileAMissingFileOrWildValuesLeaveItSilentAndRunning)
{
    h->Run(10);
    EXPECT_EQ(pf::test::Peak(h->Outlet(0)), 0.0) << "no file";
    Load("nowhere.wav");
    h->Run(10);
    EXPECT_EQ(Blower().Slot().Status(), pf::SoundfileStatus::Missing);
    EXPECT_EQ(pf::test::Peak(h->Outlet(0)), 0.0);
    // Values a document could not bring, set in code: taken within their ranges.
    Load("dc.wav");
    Blower().density.SetValue(0.0);
    Blower().maxGrains.SetValue(5000);
    Blower().quantizeClocks.SetValue(-3);
    Blower().quantizeAmount.SetValue(1.0);
    h->Play();
    h->Run(300);
    Blower().density.SetValue(1e9);
    h->Run(300);
    EXPECT_LE(Blower().ActiveGrains(), 20);
    for (float x : h->Outlet(0))
        ASSERT_TRUE(std::isfinite(x));
    // A new file releases the grains, which pointed into the old sample: every grain after it
    // reads the new one.
    Blower().file.SetValue("stereo.wav");
    h->Run(1);
    pf::WaitForSoundfileLoads();
    started.clear();
    h->Run(20);
    ASSERT_FALSE(started.empty());
    for (const Started& s : started)
        EXPECT_TRUE(s.grain.stereo);
    // The right channel of the new file is negative; a grain left on the old (mono, positive) one
    // would sound positive there.
    EXPECT_LT(*std::min_element(h->Outlet(1).end() - 256 * 20, h->Outlet(1).end()), -1e-3f);
    EXPECT_LE(*std::max_element(h->Outlet(1).end() - 256 * 20, h->Outlet(1).end()), 0.0f);
}

// A golden snapshot: the shipped test soundfile through grains of every kind, 128 samples of the
// left outlet after 60 blocks (PF_GOLDEN_PRINT=1 prints a fresh table).
const float kBubbleBlower[128] = {
    -0.07357316f, -0.070504405f, -0.06750456f, -0.06462871f, -0.06198853f, -0.059376262f,
    -0.056962457f, -0.054848034f, -0.05284461f, -0.051124137f, -0.049575422f, -0.048404686f,
    -0.047422837f, -0.04673727f, -0.046324056f, -0.046258975f, -0.04648739f, -0.04695983f,
    -0.047778748f, -0.04893127f, -0.050392188f, -0.051945154f, -0.05404302f, -0.05642336f,
    -0.058783438f, -0.0616235f, -0.0647767f, -0.06793222f, -0.07130292f, -0.07509344f,
    -0.07882236f, -0.08270241f, -0.0867976f, -0.09093635f, -0.095051914f, -0.09924516f,
    -0.10354772f, -0.1075894f, -0.11173657f, -0.11581814f, -0.11959541f, -0.12330415f,
    -0.12702826f, -0.13018551f, -0.1332308f, -0.1361738f, -0.1385635f, -0.14064994f,
    -0.14250909f, -0.14385085f, -0.14480495f, -0.14534347f, -0.14538646f, -0.14498365f,
    -0.14404543f, -0.14261617f, -0.14062189f, -0.13816881f, -0.13514078f, -0.1314194f,
    -0.12730359f, -0.1227005f, -0.11721754f, -0.11137151f, -0.105198465f, -0.09805379f,
    -0.0905827f, -0.08271271f, -0.07420357f, -0.06520611f, -0.055835646f, -0.04604807f,
    -0.03577643f, -0.02510157f, -0.014177483f, -0.0029531f, 0.008741126f, 0.020406036f,
    0.03242276f, 0.04464322f, 0.056800526f, 0.069151975f, 0.08155041f, 0.09374663f,
    0.106007926f, 0.11814495f, 0.13001841f, 0.141737f, 0.15318792f, 0.16427457f,
    0.17505372f, 0.18533589f, 0.19522987f, 0.20463818f, 0.21341194f, 0.22158314f,
    0.2292392f, 0.23617898f, 0.24232547f, 0.24787301f, 0.25265685f, 0.25655085f,
    0.25961643f, 0.26199618f, 0.2634017f, 0.26394337f, 0.26355192f, 0.26243585f,
    0.26030138f, 0.25725278f, 0.25336695f, 0.24872403f, 0.24300073f, 0.236419f,
    0.22915852f, 0.22107296f, 0.21198942f, 0.20228365f, 0.19200423f, 0.18073672f,
    0.16889782f, 0.15662646f, 0.14362875f, 0.13005735f, 0.11616633f, 0.10177546f,
    0.08697587f, 0.071947664f,
};

TEST_F(BubbleBlowerTest, GoldenSnapshot)
{
    PFBubbleBlower& b = Blower();
    b.density.SetValue(150.0);
    b.grainDuration.SetValue(20.0f, 60.0f);
    b.pitchScaler.SetValue(0.6f, 1.8f);
    b.inskip.SetValue(10.0f, 400.0f);
    b.amplitude.SetValue(0.3f, 0.9f);
    b.attDecRatio.SetValue(0.0f, 0.7f);
    b.grainSkew.SetValue(0.1f, 0.9f);
    Load(PF_TEST_DATA_DIR "/grains.wav");
    h->Run(60);
    const SGSignal& last = h->LastBlock(0);
    if (pf::test::GoldenPrintRequested())
        pf::test::PrintGoldenTable("float", "BubbleBlower", last.Samples(), 128);
    EXPECT_GT(pf::test::GoldenRms(kBubbleBlower, 128), 1e-3) << "a table of silence guards nothing";
    const pf::test::GoldenComparison diff = pf::test::CompareGolden(kBubbleBlower, last.Samples(), 128);
    EXPECT_EQ(diff.wrong, 0) << "first at " << diff.first;
}

} // namespace
