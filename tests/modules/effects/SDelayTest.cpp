// The stereo delay: impulse responses with one and with two inlets, read times in milliseconds
// and in semiquavers of the song clock with their limits, the wet/dry mix and the lines.

#include <cmath>
#include <vector>

#include "modules/effects/PFSDelay.h"
#include "tests/modules/effects/EffectTestSupport.h"

namespace {

using namespace pf::test;

constexpr float kWet = 0.99985f; // the wet gain at mix 1

struct Pulse {
    std::size_t at;
    double amplitude;
};

// Pairs each position found with its sample value. Echoes below the threshold are left out, so
// expected lists need only the louder ones.
std::vector<Pulse> PulsesOf(const std::vector<float>& samples, float threshold = 1e-3f)
{
    std::vector<Pulse> pulses;
    for (std::size_t i : PulsesAbove(samples, threshold))
        pulses.push_back({i, samples[i]});
    return pulses;
}

// Positions must match to the frame and amplitudes to 1e-6. The count is asserted first because
// the loop indexes both lists, and an empty expected list demands silence above the threshold.
void ExpectPulses(const std::vector<float>& samples, const std::vector<Pulse>& expected, const char* what)
{
    const std::vector<Pulse> got = PulsesOf(samples);
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].at, expected[k].at) << what << " pulse " << k;
        EXPECT_NEAR(got[k].amplitude, expected[k].amplitude, 1e-6) << what << " pulse " << k;
    }
}

// The times are milliseconds unless the test sets DelayUnits afterwards. Nothing is connected or
// run yet, so a caller can still change properties and tempo first.
std::unique_ptr<ProcessorHarness> Delay(int left, int right, double feedback, double mix)
{
    auto h = ProcessorHarness::Make<PFSDelay>();
    SetInt(*h, "LeftDelay", left);
    SetInt(*h, "RightDelay", right);
    SetDouble(*h, "Feedback", feedback);
    SetDouble(*h, "WetDryMix", mix);
    return h;
}

TEST(SDelay, PropertiesInDocumentOrderAndTwoLinesOf2Point1Seconds)
{
    PFSDelay delay;
    SGPropertyTable& table = delay.GetPropertyTable();
    const char* names[] = {"DelayUnits", "LeftDelay", "RightDelay", "Feedback", "WetDryMix"};
    ASSERT_EQ(table.Count(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(table.GetPropertyInfo(i).Name(), names[i]);
    EXPECT_EQ(table.GetPropertyInfo(0).Minimum(), table.GetPropertyInfo(0).Maximum()) << "never mapped nor automated";
    EXPECT_EQ(table.GetPropertyInfo(1).Maximum(), 2000.0);
    EXPECT_EQ(delay.leftDelay.Get(), 200);
    EXPECT_EQ(delay.feedback.Get(), 0.3);
    EXPECT_EQ(delay.wetDryMix.Get(), 1.0);
    // 2.1 seconds at 44100 frames a second are 92610 frames, and the line is 363 blocks of 256, a
    // little longer. The longest read, 2000 ms, is 88200 frames and fits.
    EXPECT_EQ(delay.LeftLine().Length(), 92928u);
    EXPECT_EQ(delay.RightLine().Length(), 92928u);
}

TEST(SDelay, OneInletRepeatsEveryRightDelayAndTheLeftLineFollowsLeftDelayLater)
{
    // 100 ms are 4410 frames and 250 ms are 11025. The left line takes the input together with the
    // right line's feedback, so it plays each right repeat 4410 frames later: the one fed back at
    // 11025 with half the level is heard at 15435. The next right echo, at 44100, falls after the
    // run.
    auto h = Delay(100, 250, 0.5, 1.0);
    h->Connect(0, Impulse());
    h->RunFrames(40000);
    ExpectPulses(h->Outlet(1), {{11025, kWet}, {22050, kWet * 0.5}, {33075, kWet * 0.25}}, "right");
    ExpectPulses(h->Outlet(0),
                 {{4410, kWet}, {4410 + 11025, kWet * 0.5}, {4410 + 22050, kWet * 0.25}, {4410 + 33075, kWet * 0.125}},
                 "left");
}

TEST(SDelay, WithTwoInletsInlet1IsHeardOnceOnTheLeftAndInlet0RepeatsOnTheRight)
{
    {
        auto h = Delay(100, 250, 0.5, 1.0);
        // A silent source still counts as a connected inlet. Being connected, not carrying sound,
        // is what turns on the two-inlet routing.
        h->Connect(0, Constant(0.0f));
        h->Connect(1, Impulse());
        h->RunFrames(40000);
        ExpectPulses(h->Outlet(0), {{4410, kWet}}, "inlet 1 on the left");
        ExpectPulses(h->Outlet(1), {}, "inlet 1 on the right");
    }
    {
        auto h = Delay(100, 250, 0.5, 1.0);
        h->Connect(0, Impulse());
        h->Connect(1, Constant(0.0f));
        h->RunFrames(40000);
        ExpectPulses(h->Outlet(1), {{11025, kWet}, {22050, kWet * 0.5}, {33075, kWet * 0.25}}, "inlet 0 on the right");
        // With inlet 1 connected, inlet 0 no longer enters the left line directly, so there is no
        // pulse at 4410. Only the fed back repeats arrive, the first at 15435 with half the level.
        ExpectPulses(h->Outlet(0), {{11025 + 4410, kWet * 0.5}, {22050 + 4410, kWet * 0.25}, {33075 + 4410, kWet * 0.125}},
                     "its repeats on the left");
    }
}

// Where the left line's first echo of an impulse lands.
std::size_t LeftEcho(int units, int value, double beatsPerMinute, std::size_t frames = 100000)
{
    // No feedback and a full wet mix leave the left echo as the only pulse on this outlet. The
    // default run of 100000 frames goes past the longest delay of 88200.
    auto h = Delay(value, 2000, 0.0, 1.0);
    SetInt(*h, "DelayUnits", units);
    h->SetTempo(beatsPerMinute);
    h->Connect(0, Impulse());
    h->RunFrames(static_cast<int64_t>(frames));
    const std::vector<std::size_t> at = PulsesAbove(h->Outlet(0), 0.5f);
    // 0 stands for no echo and cannot be mistaken for one, as the shortest delay is 882 frames.
    return at.empty() ? 0 : at.front();
}

TEST(SDelay, ReadTimesInMillisecondsAndSemiquaversHeldWithin20And2000Milliseconds)
{
    // A semiquaver is a quarter of a beat: at 90 beats a minute three of them last 3 * 60 / 90 / 4
    // = 0.5 seconds, or 22050 frames. Thirty-two at 60 would be 8 seconds and are held at 2000 ms.
    // The largest int checks that the product does not wrap round to a short delay.
    struct Case {
        int units;
        int value;
        double bpm;
        std::size_t frames;
    } const cases[] = {
        {0, 250, 120, 11025},  {0, 30, 120, 1323},   {0, 5, 120, 882},       {0, 1, 120, 882},
        {0, 0, 120, 882},      {0, -50, 120, 882},   {0, 2000, 120, 88200},  {0, 5000, 120, 88200},
        {1, 2, 120, 11025},    {1, 4, 60, 44100},    {1, 32, 60, 88200},     {1, 3, 90, 22050},
        {1, 0, 120, 882},      {1, -7, 120, 882},    {1, 2147483647, 1, 88200},
        {7, 30, 120, 1323}, // a unit other than semiquavers counts milliseconds
    };
    for (const Case& c : cases)
        EXPECT_EQ(LeftEcho(c.units, c.value, c.bpm), c.frames) << c.units << " " << c.value << " at " << c.bpm;
}

TEST(SDelay, ASemiquaverDelayFollowsATempoChangeAtTheNextBlock)
{
    auto h = Delay(2, 2000, 0.0, 1.0);
    SetInt(*h, "DelayUnits", PFSDelay::kSemiquavers);
    h->SetTempo(120.0); // 250 ms
    h->Connect(0, Constant(1.0f));
    h->Run(10);
    h->SetTempo(60.0); // 500 ms: the step moves back by 250 ms in the very next block
    // Makes index 0 the first frame after the tempo change, which is frame 2560 of the whole run.
    h->ClearOutlets();
    h->Run(100);
    const std::vector<float>& out = h->Outlet(0);
    EXPECT_NEAR(out[0], 0.0, 1e-5) << "read 500 ms back, before the input started";
    // The input stepped up at frame 0 and is now heard 22050 frames later, at index 22050 - 2560 =
    // 19490. Looking 300 frames further on keeps clear of the edge.
    EXPECT_NEAR(out[22050 - 2560 + 300], kWet, 1e-5);
}

TEST(SDelay, ClocksThatAreNoTempoReadAtTheLimits)
{
    // These values go straight to the graph, past SetTempo, to reach the delay as they are. The
    // high feedback would keep a bad sample going round, so each output sample is checked.
    for (double samplesPerTick : {0.0, -918.75, std::nan(""), 1e300}) {
        auto h = Delay(4, 4, 0.9, 0.5);
        SetInt(*h, "DelayUnits", PFSDelay::kSemiquavers);
        h->Graph().SetSamplesPerTick(samplesPerTick);
        h->Connect(0, WhiteNoise(3));
        h->Run(20);
        for (float v : h->Outlet(0))
            ASSERT_TRUE(std::isfinite(v)) << samplesPerTick;
    }
    EXPECT_EQ(PFSDelay::ReadMilliseconds(4, PFSDelay::kSemiquavers, 0.0), 20.0);
    // NaN compares false with everything, so its limit depends on how the clamp is written. Here
    // it has to come out as the upper one.
    EXPECT_EQ(PFSDelay::ReadMilliseconds(4, PFSDelay::kSemiquavers, std::nan("")), 2000.0);
    EXPECT_EQ(PFSDelay::ReadMilliseconds(4, PFSDelay::kSemiquavers, 1e300), 2000.0);
}

TEST(SDelay, AllDryPassesTheInputAtTheDryGainAndHidesTheEchoes)
{
    // Forty blocks are 10240 frames, over eleven delays of 882, so strong echoes are running in
    // the lines while the outlets must still match the dry input sample by sample.
    auto h = Delay(20, 20, 0.9, 0.0);
    h->Connect(0, Sine(1000.0, 0.5));
    h->Run(40);
    const std::vector<float> in = SourceSamples(Sine(1000.0, 0.5), h->Outlet(0).size());
    for (std::size_t k = 0; k < in.size(); ++k) {
        ASSERT_NEAR(h->Outlet(0)[k], in[k] * 0.99985, 2e-6) << k;
        ASSERT_NEAR(h->Outlet(1)[k], in[k] * 0.99985, 2e-6) << k;
    }
    EXPECT_NEAR(h->As<PFSDelay>().WetDry().Dry(), 0.99985f, 1e-5);
}

TEST(SDelay, FeedbackBeyondOneIsTakenAsOne)
{
    auto h = Delay(20, 20, 50.0, 1.0);
    h->Connect(0, Impulse());
    // The eighth echo lands on frame 882 * 8 = 7056, just past the frames asked for. It is still
    // in the output because the run goes in whole blocks, 28 of 256 or 7168 frames.
    h->RunFrames(882 * 8);
    const std::vector<Pulse> pulses = PulsesOf(h->Outlet(1));
    ASSERT_EQ(pulses.size(), 8u);
    // With a feedback of 50 each repeat would be fifty times louder than the last. Taken as one,
    // the eighth is as loud as the first.
    EXPECT_NEAR(pulses.back().amplitude, kWet, 1e-5) << "repeats keep their level, no more";
}

} // namespace
