// The delay-line granulator and the nebuliser: their properties, the wet/dry law, the grain pool's
// bound, the statistics of grain onsets (rate and gaps, fixed seeds), onsets on the quantise grid,
// the write head no grain passes (Freeze toggled too), the frozen line, the feedback taming, one
// draw of every range a grain, the nebuliser's band energy, and golden snapshots of both.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <string>
#include <type_traits>
#include <vector>

#include "modules/sources/PFDLGranulator.h"
#include "modules/sources/PFNebuliser.h"
#include "tests/support/GoldenSnapshot.h"
#include "tests/support/ProcessorHarness.h"
#include "tests/support/SignalMeasures.h"

namespace {

using namespace pf::test;

constexpr double kWet = 0.99985; // the dry gain at mix 0

// Grain starts and reads as a running harness sees them.
struct GrainLog {
    ProcessorHarness* harness = nullptr;
    std::vector<int64_t> onsets; // frames from the start of the run
    double worstMargin = 1e9;    // the smallest delay x rate - a block x read speed, in samples
    int reads = 0;

    template <class P>
    void Attach(ProcessorHarness& h)
    {
        harness = &h;
        h.As<P>().ObserveGrains(&GrainLog::Started, &GrainLog::Read, this);
    }
    static void Started(void* context, uint32_t onset)
    {
        auto* log = static_cast<GrainLog*>(context);
        log->onsets.push_back(log->harness->Frame() + onset);
    }
    static void Read(void* context, double delay, float ratio)
    {
        auto* log = static_cast<GrainLog*>(context);
        log->worstMargin = std::min(log->worstMargin, delay * SGSampleRate - SGBlockLength * static_cast<double>(ratio));
        ++log->reads;
    }
    std::vector<double> Gaps() const
    {
        std::vector<double> gaps;
        for (std::size_t i = 1; i < onsets.size(); ++i)
            gaps.push_back(static_cast<double>(onsets[i] - onsets[i - 1]));
        return gaps;
    }
};

double Mean(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0) / v.size(); }
double Deviation(const std::vector<double>& v)
{
    const double m = Mean(v);
    double s = 0.0;
    for (double x : v)
        s += (x - m) * (x - m);
    return std::sqrt(s / v.size());
}

template <class P>
std::unique_ptr<ProcessorHarness> Granulator(BlockSource input = WhiteNoise(5, 0.5f))
{
    auto h = ProcessorHarness::Make<P>();
    h->Connect(0, input);
    return h;
}

TEST(Granulators, PropertiesInDocumentOrderWithTheirRangesDefaultsAndSavedFlags)
{
    struct Row {
        const char* name;
        SGPropertyKind kind;
        double min, max;
        bool saved;
    } const rows[] = {
        {"InputGain", SGKindDouble, 0, 1.5, true},      {"Amplitude", SGKindRange, 0, 1, true},
        {"Panning", SGKindRange, 0, 1, true},           {"DelayTime", SGKindRange, 0, 9500, true},
        {"Freeze", SGKindBool, 0, 1, false},            {"Feedback", SGKindDouble, 0, 0.9, true},
        {"WetDryMix", SGKindDouble, 0, 1, true},        {"PitchScaler", SGKindRange, 0.25, 4, true},
        {"InteronsetTime", SGKindRange, 0.5, 2000, true}, {"QuantizeAmount", SGKindDouble, 0, 1, true},
        {"QuantizeClocks", SGKindInt, 0, 0, true},      {"GrainDuration", SGKindRange, 5, 500, true},
        {"AttDecRatio", SGKindRange, 0, 0.9, true},     {"GrainSkew", SGKindRange, 0.05, 0.95, true},
        {"MaxGrains", SGKindInt, 1, 20, true},          {"FilterFrequency", SGKindRange, 20, 18000, true},
        {"FilterQ", SGKindRange, 0, 1, true},
    };
    PFDLGranulator granulator;
    PFNebuliser nebuliser;
    for (SGSignalProcessor* p : {static_cast<SGSignalProcessor*>(&granulator), static_cast<SGSignalProcessor*>(&nebuliser)}) {
        SGPropertyTable& table = p->GetPropertyTable();
        const int count = p == &granulator ? 15 : 17;
        ASSERT_EQ(table.Count(), count);
        EXPECT_EQ(table.SavedCount(), count - 1) << "all but Freeze";
        for (int i = 0; i < count; ++i) {
            const SGPropertyInfo& info = table.GetPropertyInfo(i);
            EXPECT_EQ(info.Name(), rows[i].name);
            EXPECT_EQ(info.Kind(), rows[i].kind) << rows[i].name;
            EXPECT_EQ(info.Minimum(), rows[i].min) << rows[i].name;
            EXPECT_EQ(info.Maximum(), rows[i].max) << rows[i].name;
            EXPECT_EQ(info.IsSaved(), rows[i].saved) << rows[i].name;
            EXPECT_TRUE(table.GetProperty(i).IsChanged()) << "the first block takes every value";
        }
    }
    EXPECT_EQ(granulator.interonsetTime.Get(), (SGRange{20.0f, 25.0f}));
    EXPECT_EQ(granulator.grainDuration.Get(), (SGRange{30.0f, 40.0f}));
    EXPECT_EQ(granulator.quantizeClocks.Get(), 24);
    EXPECT_EQ(granulator.maxGrains.Get(), 20);
    EXPECT_EQ(nebuliser.filterFrequency.Get(), (SGRange{100.0f, 2000.0f}));
    EXPECT_EQ(nebuliser.filterQ.Get(), (SGRange{0.02f, 0.1f}));
    EXPECT_EQ(granulator.Line().Length(), 485376u) << "11 s in whole blocks, plus two blocks";
}

TEST(Granulators, AllDryIsTheInputAtTheDryGain)
{
    auto h = Granulator<PFDLGranulator>();
    h->As<PFDLGranulator>().wetDryMix.SetValue(0.0);
    h->As<PFDLGranulator>().inputGain.SetValue(0.3); // the dry part is the input before the gain
    h->Run(40);
    std::vector<float> in(h->Outlet(0).size());
    const BlockSource noise = WhiteNoise(5, 0.5f);
    for (std::size_t f = 0; f < in.size(); f += SGBlockLength)
        noise(static_cast<int64_t>(f), in.data() + f);
    for (int k = 0; k < 2; ++k) {
        for (std::size_t i = 0; i < in.size(); ++i)
            ASSERT_NEAR(h->Outlet(k)[i], in[i] * kWet, 1e-6) << "outlet " << k << " frame " << i;
    }
}

TEST(Granulators, NoMoreGrainsSoundThanMaxGrainsAndBusyOnsetsAreSkipped)
{
    for (int most : {1, 5, 20}) {
        auto h = Granulator<PFDLGranulator>();
        PFDLGranulator& g = h->As<PFDLGranulator>();
        GrainLog log;
        log.Attach<PFDLGranulator>(*h);
        g.interonsetTime.SetValue(0.5f, 0.5f);
        g.grainDuration.SetValue(500.0f, 500.0f);
        g.maxGrains.SetValue(most);
        int highest = 0;
        for (int b = 0; b < 860; ++b) { // 5 s
            h->Run();
            highest = std::max(highest, g.ActiveGrains());
        }
        EXPECT_EQ(highest, most);
        // A grain lasts 22050 samples; a free place is taken within one onset gap (22 samples)
        // of its release, so about `most` grains start per half second.
        const double perHalfSecond = log.onsets.size() / 10.0;
        EXPECT_NEAR(perHalfSecond, most, 0.15 * most + 0.5) << most;
    }
    // A document may carry more than the pool holds: it plays as 20.
    auto h = Granulator<PFDLGranulator>();
    PFDLGranulator& g = h->As<PFDLGranulator>();
    g.interonsetTime.SetValue(0.5f, 0.5f);
    g.grainDuration.SetValue(500.0f, 500.0f);
    g.maxGrains.SetValue(1000);
    h->Run(200);
    EXPECT_EQ(g.ActiveGrains(), 20);
}

TEST(Granulators, OnsetGapsAreUniformInsideTheInteronsetRange)
{
    struct Case {
        float low, high; // ms
    } const cases[] = {{20.0f, 25.0f}, {5.0f, 80.0f}, {100.0f, 100.0f}};
    for (const Case& c : cases) {
        auto h = Granulator<PFDLGranulator>();
        PFDLGranulator& g = h->As<PFDLGranulator>();
        g.interonsetTime.SetValue(c.low, c.high);
        g.grainDuration.SetValue(5.0f, 5.0f); // never more than one grain: no onset is skipped
        GrainLog log;
        log.Attach<PFDLGranulator>(*h);
        h->KeepOutlets(false);
        h->Run(10336); // 60 s
        const std::vector<double> gaps = log.Gaps();
        ASSERT_GT(gaps.size(), 500u);
        const double low = c.low * 44.1, high = c.high * 44.1;
        // Each gap is a truncated draw plus the fraction carried: within a sample of the range.
        EXPECT_GE(*std::min_element(gaps.begin(), gaps.end()), std::floor(low) - 1.0) << c.low;
        EXPECT_LE(*std::max_element(gaps.begin(), gaps.end()), high + 1.0) << c.high;
        // Uniform: mean in the middle (within four standard errors and the half sample each
        // truncation loses), deviation width / sqrt 12; the rate follows from the mean.
        const double mean = (low + high) / 2.0;
        const double spread = (high - low) / std::sqrt(12.0);
        const double error = 4.0 * spread / std::sqrt(static_cast<double>(gaps.size())) + 1.0;
        EXPECT_NEAR(Mean(gaps), mean, error) << c.low;
        EXPECT_NEAR(Deviation(gaps), spread, 0.05 * (high - low) + 1.0) << c.low;
        EXPECT_NEAR(log.onsets.size() / 60.0, SGSampleRate / mean, SGSampleRate / (mean - error) - SGSampleRate / mean + 0.05)
            << c.low;
    }
}

// Onsets with the song running at 120 beats a minute (918.75 samples a tick).
GrainLog QuantizedOnsets(double amount, int ticks, bool running)
{
    auto h = Granulator<PFDLGranulator>();
    PFDLGranulator& g = h->As<PFDLGranulator>();
    g.quantizeAmount.SetValue(amount);
    g.quantizeClocks.SetValue(ticks);
    g.interonsetTime.SetValue(200.0f, 900.0f);
    h->SetTempo(120.0);
    h->SetSongPosition(0.0);
    if (running)
        h->Play();
    GrainLog log;
    log.Attach<PFDLGranulator>(*h);
    h->KeepOutlets(false);
    h->Run(1723); // 10 s
    return log;
}

TEST(Granulators, QuantizedOnsetsFallOnTheGridOrPartWayToIt)
{
    const GrainLog free = QuantizedOnsets(0.0, 24, true);
    ASSERT_GT(free.onsets.size(), 15u);
    // Amount 1: on beat ticks (22050 samples); amount 0.5: half way from where the onset would
    // have been to the next beat tick (the draws do not depend on the pull).
    const double beat = 24 * 918.75;
    const GrainLog full = QuantizedOnsets(1.0, 24, true);
    const GrainLog half = QuantizedOnsets(0.5, 24, true);
    const GrainLog stopped = QuantizedOnsets(1.0, 24, false);
    const GrainLog triplets = QuantizedOnsets(1.0, 16, true);
    ASSERT_EQ(full.onsets.size(), free.onsets.size());
    ASSERT_EQ(half.onsets.size(), free.onsets.size());
    for (std::size_t i = 0; i < free.onsets.size(); ++i) {
        const double grid = std::fmod(static_cast<double>(full.onsets[i]), beat);
        EXPECT_TRUE(grid <= 1.0 || grid >= beat - 1.0) << "onset " << i << " at " << full.onsets[i];
        // The grid point not before the onset, among the points after the block's first whole
        // tick; when that tick is on the grid, from the next point on.
        const double w = static_cast<double>(free.onsets[i]);
        const double t = std::ceil(std::floor(w / 256.0) * 256.0 / 918.75);
        const double firstPoint = (std::floor(t / 24.0) + 1.0) * beat;
        const double c = std::max(firstPoint, std::ceil(w / beat) * beat);
        EXPECT_NEAR(static_cast<double>(full.onsets[i]), c, 1.0) << i;
        EXPECT_NEAR(static_cast<double>(half.onsets[i]), w + (c - w) / 2.0, 1.0) << i;
        const double third = std::fmod(static_cast<double>(triplets.onsets[i]), 16 * 918.75);
        EXPECT_TRUE(third <= 1.0 || third >= 16 * 918.75 - 1.0) << "onset " << i;
    }
    EXPECT_EQ(stopped.onsets, free.onsets) << "no pull while the song is stopped";
    EXPECT_EQ(QuantizedOnsets(1.0, 0, true).onsets, free.onsets) << "no grid";
    EXPECT_EQ(QuantizedOnsets(1.0, -24, true).onsets, free.onsets) << "a grid of negative ticks is no grid";
}

TEST(Granulators, NoGrainReadsPastTheWriteHeadWithFreezeTogglingAndTheFrozenLineIsHeld)
{
    auto h = Granulator<PFDLGranulator>(Sine(330.0, 0.5));
    PFDLGranulator& g = h->As<PFDLGranulator>();
    g.pitchScaler.SetValue(0.25f, 4.0f);
    g.delayTime.SetValue(0.0f, 0.0f);
    g.grainDuration.SetValue(5.0f, 500.0f);
    g.interonsetTime.SetValue(5.0f, 30.0f);
    g.feedback.SetValue(0.6);
    GrainLog log;
    log.Attach<PFDLGranulator>(*h);
    h->KeepOutlets(false);
    bool finite = true;
    for (int b = 0; b < 10336; ++b) { // 60 s, Freeze switched every 0.5 s
        if (b % 86 == 0)
            g.freeze.SetValue(!g.freeze.Get());
        h->Run();
        for (int k = 0; k < 2; ++k)
            finite = finite && std::isfinite(h->LastBlock(k)[0]) && std::isfinite(h->LastBlock(k)[255]);
    }
    EXPECT_TRUE(finite);
    EXPECT_GT(log.reads, 10000);
    EXPECT_GE(log.worstMargin, -1e-6) << "a grain read ran past the last written sample";

    // Frozen: after the block that fades the line out, nothing is written.
    g.freeze.SetValue(true);
    h->Run();
    h->KeepOutlets(true);
    const std::vector<float> held(g.Line().Buffer(), g.Line().Buffer() + g.Line().Length());
    const int32_t at = g.Line().WriteIndex();
    h->Run(100);
    EXPECT_EQ(g.Line().WriteIndex(), at);
    EXPECT_TRUE(std::equal(held.begin(), held.end(), g.Line().Buffer()));
    EXPECT_GT(Peak(h->Outlet(0)), 0.0) << "the grains go on reading the frozen line";
}

TEST(Granulators, FeedbackTamingFollowsThePitchRange)
{
    struct Case {
        double low, high, k;
    } const cases[] = {
        {1.0, 1.0, (1 - std::exp(-3.75)) / (1 - std::exp(-15.0)) * 0.95 + 0.05}, // about 0.978
        {0.25, 4.0, (1 - std::exp(-7.5)) / (1 - std::exp(-15.0)) * 0.95 + 0.05},
        {4.0, 4.0, (1 - std::exp(-22.5)) / (1 - std::exp(-15.0)) * 0.95 + 0.05},
        {0.1, 100.0, (1 - std::exp(-7.5)) / (1 - std::exp(-15.0)) * 0.95 + 0.05}, // taken inside 0.25 .. 4
    };
    for (const Case& c : cases)
        EXPECT_NEAR(pf::FeedbackTaming(c.low, c.high), c.k, 1e-6) << c.low << ".." << c.high;
    EXPECT_NEAR(pf::FeedbackTaming(1.0, 1.0), 0.978, 5e-4);

    auto h = Granulator<PFDLGranulator>();
    PFDLGranulator& g = h->As<PFDLGranulator>();
    g.feedback.SetValue(0.5);
    g.amplitude.SetValue(0.2f, 0.6f);
    h->Run();
    EXPECT_NEAR(g.LastFeedbackGain(), 0.95 * 0.5 / (0.4 * 0.9 + 0.1) * pf::FeedbackTaming(1.0, 1.0), 1e-6);
    g.feedback.SetValue(0.0);
    h->Run();
    EXPECT_EQ(g.LastFeedbackGain(), 0.0);
}

// A 440 Hz sine at full scale for 1 s, then faded to -60 dB (in 0.1 s or in 2 s), into a granulator
// at its defaults (all wet, no feedback): 3 s after the fade the wet output is as loud, within a
// few dB, as that of the same granulator (the same grains) given the quiet sine all along, and the
// feedback path's limiter never raised its gain above 1. Before, the limiter (threshold 0.95) aimed
// each peak under full scale at a gain above 1 and then held the delay line at full level: the wet
// output stayed at 0.94 rms (0.27 for the nebuliser) for an input of 0.0007 rms.
template <class P>
void FadeProbe(double fadeSeconds)
{
    SCOPED_TRACE(std::string(std::is_same_v<P, PFNebuliser> ? "nebuliser" : "DLGranulator") + ", fade of " +
                 std::to_string(fadeSeconds) + " s");
    const double end = 1.0 + fadeSeconds + 3.0;
    const auto faded = [fadeSeconds](double t) {
        return std::pow(10.0, -3.0 * std::clamp((t - 1.0) / fadeSeconds, 0.0, 1.0));
    };
    const auto quiet = [](double) { return 0.001; };
    // The wet output's rms over the last half second, and the limiter's highest gain on the way.
    const auto run = [end](auto level, float& highestGain) {
        auto h = Granulator<P>([level](int64_t first, float* block) {
            for (uint32_t i = 0; i < SGBlockLength; ++i) {
                const double t = static_cast<double>(first + i) / SGSampleRate;
                block[i] = static_cast<float>(level(t) * std::sin(2.0 * M_PI * 440.0 * t));
            }
        });
        highestGain = 0.0f;
        while (h->Frame() < static_cast<int64_t>(end * SGSampleRate)) {
            h->Run();
            highestGain = std::max(highestGain, h->template As<P>().FeedbackChain().Limiter().gain);
        }
        const std::vector<float>& out = h->Outlet(0);
        const auto from = static_cast<std::size_t>((end - 0.5) * SGSampleRate);
        double sum = 0.0;
        for (std::size_t i = from; i < out.size(); ++i)
            sum += static_cast<double>(out[i]) * out[i];
        return std::sqrt(sum / static_cast<double>(out.size() - from));
    };
    float fadedGain = 0.0f;
    float quietGain = 0.0f;
    const double afterFade = run(faded, fadedGain);
    const double allQuiet = run(quiet, quietGain);
    EXPECT_LE(fadedGain, 1.0f) << "the feedback path's limiter never amplifies";
    ASSERT_GT(allQuiet, 1e-5) << "the grains sound";
    EXPECT_NEAR(20.0 * std::log10(afterFade / allQuiet), 0.0, 3.0)
        << afterFade << " rms after the fade, " << allQuiet << " with the quiet sine all along";
}

TEST(Granulators, TheWetOutputFollowsAFadedInputDown)
{
    for (double fade : {0.1, 2.0}) {
        FadeProbe<PFDLGranulator>(fade);
        FadeProbe<PFNebuliser>(fade);
    }
}

// The feedback path's limiter, released after a loud passage, rests at a gain of exactly 1: its
// release ramp rounds, and it used to rest a hair off 1 (1.00006), so the delay line took every
// later block a little louder (or softer) than it came. Both granulators, at half feedback, given a
// loud sine that the limiter tames and then silence; and the chain alone given louder sines of
// several frequencies.
template <class P>
void ReleaseProbe(float level)
{
    SCOPED_TRACE(std::string(std::is_same_v<P, PFNebuliser> ? "nebuliser" : "DLGranulator") + ", level " +
                 std::to_string(level));
    auto h = Granulator<P>([level](int64_t first, float* block) {
        for (uint32_t i = 0; i < SGBlockLength; ++i) {
            const double t = static_cast<double>(first + i) / SGSampleRate;
            block[i] = t < 1.0 ? static_cast<float>(level * std::sin(2.0 * M_PI * 440.0 * t)) : 0.0f;
        }
    });
    P& g = h->template As<P>();
    g.feedback.SetValue(0.5);
    float lowest = 1.0f;
    while (h->Frame() < static_cast<int64_t>(1.0 * SGSampleRate)) {
        h->Run();
        lowest = std::min(lowest, g.FeedbackChain().Limiter().gain);
    }
    ASSERT_LT(lowest, 0.99f) << "the limiter tamed the loud passage";
    // Silence: the grains and the feedback die away, the limiter releases.
    h->Run(static_cast<int>(3.0 * SGSampleRate / SGBlockLength));
    EXPECT_EQ(g.FeedbackChain().Limiter().state, SGLimiter::Idle);
    EXPECT_EQ(g.FeedbackChain().Limiter().gain, 1.0f) << g.FeedbackChain().Limiter().gain - 1.0f;
}

TEST(Granulators, TheFeedbackLimiterRestsAtAGainOfExactlyOneAfterARelease)
{
    for (float level : {1.0f, 2.0f}) {
        ReleaseProbe<PFDLGranulator>(level);
        ReleaseProbe<PFNebuliser>(level);
    }
    for (float level : {1.2f, 1.5f, 2.0f, 3.0f}) {
        for (double hz : {55.0, 100.0, 440.0, 1000.0}) {
            SCOPED_TRACE("the chain alone, level " + std::to_string(level) + " at " + std::to_string(hz) + " Hz");
            pf::GrainFeedbackChain chain;
            int64_t n = 0;
            for (int b = 0; b < 800; ++b) {
                SGSignal block;
                for (uint32_t i = 0; i < SGBlockLength; ++i, ++n)
                    block[i] = b < 200 ? static_cast<float>(level * std::sin(2.0 * M_PI * hz * n / SGSampleRate)) : 0.0f;
                chain.Process(block);
            }
            EXPECT_EQ(chain.Limiter().state, SGLimiter::Idle);
            EXPECT_EQ(chain.Limiter().gain, 1.0f) << chain.Limiter().gain - 1.0f;
        }
    }
}

// Each grain draws once from every range, the nebuliser's own two included; the onset generator
// draws once per onset (some pass while the grains are busy). So the k-th draws of the generators
// are the k-th grain's values.
TEST(Granulators, EveryRangeIsDrawnOnceAGrainTheNebulisersOwnToo)
{
    auto h = Granulator<PFNebuliser>();
    PFNebuliser& n = h->As<PFNebuliser>();
    n.maxGrains.SetValue(1); // grains longer than the gaps: some onsets pass
    GrainLog log;
    log.Attach<PFNebuliser>(*h);
    h->Run(500);
    const std::size_t grains = log.onsets.size();
    ASSERT_GT(grains, 50u);
    // Where a generator stands after `draws` draws from its start.
    auto after = [](const SGNoise& generator, std::size_t draws) {
        SGNoise copy = generator;
        copy.Restart();
        for (std::size_t k = 0; k < draws; ++k)
            copy.Next();
        return copy.seed;
    };
    for (int r = 0; r < pf::kGrainRanges; ++r) {
        if (r != pf::kOnset) {
            EXPECT_EQ(n.Generator(r).seed, after(n.Generator(r), grains)) << r;
        }
    }
    EXPECT_EQ(n.FrequencyGenerator().seed, after(n.FrequencyGenerator(), grains));
    EXPECT_EQ(n.QGenerator().seed, after(n.QGenerator(), grains));
    EXPECT_NE(n.Generator(pf::kOnset).seed, after(n.Generator(pf::kOnset), grains)) << "onsets passed over";
}

// The share of the wet energy of the nebuliser's left outlet on white noise that lies within
// 900 .. 1100 Hz, for grains filtered at 1 kHz with sharpness q.
double ShareNear1kHz(float q)
{
    auto h = Granulator<PFNebuliser>(WhiteNoise(11, 0.5f));
    PFNebuliser& n = h->As<PFNebuliser>();
    n.filterFrequency.SetValue(1000.0f, 1000.0f);
    n.filterQ.SetValue(q, q);
    h->Run(40);
    h->ClearOutlets();
    h->Run(345); // 2 s
    const std::vector<float>& out = h->Outlet(0);
    // Goertzel power at every 10 Hz over 20 Hz .. 20 kHz, in 1-second windows.
    double band = 0.0, all = 0.0;
    for (std::size_t first = 0; first + 44100 <= out.size(); first += 44100) {
        for (double hz = 20.0; hz < 20000.0; hz += 10.0) {
            const double a = GoertzelAmplitude(out, hz, first, 44100);
            all += a * a;
            if (hz >= 900.0 && hz <= 1100.0)
                band += a * a;
        }
    }
    return band / all;
}

TEST(Nebuliser, GrainsOfWhiteNoiseKeepTheirEnergyNearTheDrawnFrequency)
{
    EXPECT_GE(ShareNear1kHz(1.0f), 0.8) << "sharpness 50";
    EXPECT_LT(ShareNear1kHz(0.0f), 0.5) << "sharpness 1: a broad band";
}

TEST(Nebuliser, ASectionPassesItsCentreAtUnitGain)
{
    for (double hz : {100.0, 1000.0, 5000.0}) {
        PFNebuliserGrain grain;
        PFNebuliserGrain::Own own;
        own.filterFrequency.SetValue(static_cast<float>(hz), static_cast<float>(hz));
        own.filterQ.SetValue(0.5f, 0.5f);
        own.Seed(1, 0);
        own.TakeRanges();
        grain.DrawOwn(own);
        std::vector<float> out;
        const BlockSource sine = Sine(hz, 0.5);
        SGSignal block;
        for (int b = 0; b < 200; ++b) {
            sine(b * static_cast<int64_t>(SGBlockLength), block.Samples());
            grain.Treat(block);
            out.insert(out.end(), block.Samples(), block.Samples() + SGBlockLength);
        }
        EXPECT_NEAR(GoertzelAmplitude(out, hz, 22050, 22050) / 0.5, 1.0, 0.006) << hz; // 0 dB +-0.05
    }
}

// ---- Golden snapshots

constexpr int kKept = 128;
using Snapshot = std::array<float, kKept>;

// 60 blocks on fixed noise with the song running, values changed at block 30; 128 samples of the
// last block's left outlet.
template <class P, class Change>
Snapshot Golden(Change change)
{
    auto h = Granulator<P>(WhiteNoise(77, 0.4f));
    h->SetTempo(100.0);
    h->Play();
    h->Run(30);
    change(h->template As<P>());
    h->Run(30);
    const SGSignal& last = h->LastBlock(0);
    Snapshot s{};
    std::copy(last.Samples(), last.Samples() + kKept, s.begin());
    return s;
}

template <class P>
void ChangeShared(P& g)
{
    g.pitchScaler.SetValue(0.5f, 2.0f);
    g.delayTime.SetValue(10.0f, 120.0f);
    g.interonsetTime.SetValue(4.0f, 9.0f);
    g.grainDuration.SetValue(20.0f, 60.0f);
    g.feedback.SetValue(0.4);
    g.wetDryMix.SetValue(0.8);
    g.quantizeAmount.SetValue(0.3);
    g.quantizeClocks.SetValue(6);
    g.grainSkew.SetValue(0.2f, 0.7f);
    g.attDecRatio.SetValue(0.1f, 0.6f);
}

const float kDLGranulator[kKept] = {
    0.081543274f, 0.075292766f, -0.1067697f, -0.070516415f, -0.030730318f, -0.13037439f,
    0.011113331f, 0.06015896f, -0.06771752f, -0.08798529f, 0.018177047f, 0.023832731f,
    -0.004345849f, 0.13940294f, -0.043947928f, -0.11050864f, 0.12235069f, 0.18067735f,
    -0.047115777f, 0.16527344f, -0.15550835f, -0.08965721f, -0.22787905f, -0.19051376f,
    0.10681076f, -0.0036711106f, 0.19077578f, -0.016234139f, 0.11377151f, 0.1356473f,
    -0.0045216903f, -0.08516928f, -0.17480703f, -0.019204292f, 0.0637808f, 0.1767712f,
    -0.019164633f, -0.2283507f, -0.006421577f, 0.009112842f, -0.027522545f, 0.20764154f,
    0.085073605f, 0.08733982f, -0.021031462f, -0.011555651f, 0.13737915f, -0.058768947f,
    0.13900146f, -0.080944866f, 0.08471477f, -0.1614844f, -0.07178786f, 0.08194747f,
    0.1589912f, -0.120312996f, -0.15212753f, -0.08305567f, 0.08526319f, -0.16582462f,
    0.10489297f, 0.12071321f, -0.110888176f, -0.11531201f, -0.11483528f, -0.038371734f,
    0.074970886f, -0.1772448f, -0.026967475f, -0.12168612f, -0.03144444f, 0.15123743f,
    0.025172293f, 0.2127851f, 0.0020301566f, -0.10062557f, 0.006400167f, 0.066801205f,
    0.085792944f, -0.1487577f, -0.05551877f, -0.10579452f, 0.28432697f, 0.075892955f,
    0.1472136f, -0.114058405f, -0.19922854f, -0.122372895f, -0.044105656f, 0.07772827f,
    -0.030229894f, -0.033206947f, -0.10054885f, -0.073566124f, -0.04318505f, -0.12323007f,
    -0.08196488f, 0.20354214f, 0.1561842f, -0.04850066f, -0.023049392f, -0.00027097017f,
    -0.12575439f, 0.2222391f, 0.007925361f, 0.04493867f, -0.08461551f, 0.02173084f,
    0.031587675f, 0.05806949f, -0.15634844f, -0.044623148f, -0.15549561f, -0.20754042f,
    -0.2034927f, -0.0060399324f, 0.13522798f, 0.13272303f, 0.085315675f, -0.06681796f,
    -0.0058442065f, 0.021873806f, -0.01757944f, 0.07720031f, -0.11935369f, -0.22518453f,
    -0.0738377f, -0.036537834f,
};

const float kNebuliser[kKept] = {
    0.08926321f, 0.10867779f, -0.022460384f, -0.08518202f, -0.055787694f, -0.08215528f,
    -0.089084595f, -0.0920015f, 0.050136697f, -0.06694522f, -0.06660016f, 0.116081685f,
    0.04351674f, 0.122129545f, -0.007827761f, -0.10589751f, -0.006328415f, 0.12632771f,
    -0.088938124f, 0.08356346f, -0.10961568f, 0.005761332f, -0.08043741f, -0.0864193f,
    0.041208483f, -0.0151015725f, 0.06073488f, -0.013417882f, -0.03022929f, 0.057396185f,
    -0.07281251f, 0.081960306f, -0.095655195f, -0.00616809f, 0.021717675f, 0.11426325f,
    -0.039618567f, -0.11700891f, 0.02620763f, -0.11771893f, 0.024498865f, 0.10870714f,
    0.015082205f, 0.013586986f, -0.090691224f, -0.03176463f, -0.0019526645f, -0.091543406f,
    0.021860963f, -0.017339924f, 0.10891034f, -0.031285662f, 0.009074654f, -0.0056444164f,
    0.050599553f, 0.009090236f, -0.055323143f, -0.0012832591f, 0.02549452f, 0.01119026f,
    0.08681959f, 0.049715668f, -0.106029354f, -0.016585832f, 0.01978072f, -0.055303037f,
    -0.09134769f, 0.0038519017f, 0.024177581f, -0.08390478f, -0.030596137f, 0.11399611f,
    -0.08695557f, 0.11811775f, 0.06818094f, -0.03135743f, -0.012982795f, -0.047758374f,
    0.11457934f, -0.094525345f, -0.07907694f, -0.10620442f, 0.095603876f, -0.08152541f,
    -0.011450516f, -0.11651621f, -0.09836614f, 0.041211735f, 0.022514945f, -0.052551933f,
    0.026931677f, -0.0846635f, -0.09523383f, 0.043530524f, -0.017409675f, -0.05403832f,
    -0.008409743f, 0.09653343f, 0.11449246f, -0.0049002883f, 0.06438064f, -0.093806654f,
    -0.11720705f, 0.10387819f, -0.013037963f, 0.029561685f, -0.07910785f, 0.04037597f,
    -0.026646264f, 0.105082326f, -0.03731799f, 0.06676556f, -0.06043738f, -0.04740257f,
    -0.04198026f, 0.11983344f, 0.09362374f, -0.0028917324f, 0.06400592f, 0.0019006217f,
    -0.011795865f, 0.05246989f, -0.07331791f, -0.05053673f, -0.12457143f, -0.04789667f,
    -0.02771001f, -0.120468f,
};

TEST(Granulators, GoldenSnapshots)
{
    const Snapshot dl = Golden<PFDLGranulator>([](PFDLGranulator& g) { ChangeShared(g); });
    const Snapshot neb = Golden<PFNebuliser>([](PFNebuliser& g) {
        ChangeShared(g);
        g.filterFrequency.SetValue(300.0f, 3000.0f);
        g.filterQ.SetValue(0.2f, 0.6f);
    });
    if (GoldenPrintRequested()) {
        PrintGoldenTable("float", "DLGranulator", dl.data(), kKept);
        PrintGoldenTable("float", "Nebuliser", neb.data(), kKept);
    }
    EXPECT_GT(GoldenRms(dl.data(), kKept), 1e-3) << "the snapshot is of sound";
    EXPECT_GT(GoldenRms(neb.data(), kKept), 1e-3) << "the snapshot is of sound";
    const GoldenComparison a = CompareGolden(kDLGranulator, dl.data(), kKept);
    EXPECT_EQ(a.wrong, 0) << "first at " << a.first;
    const GoldenComparison b = CompareGolden(kNebuliser, neb.data(), kKept);
    EXPECT_EQ(b.wrong, 0) << "first at " << b.first;
}

} // namespace
