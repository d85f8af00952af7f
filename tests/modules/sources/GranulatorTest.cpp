// The delay-line granulator and the nebuliser: their properties, the wet/dry law, the grain pool's
// bound, the statistics of grain onsets (rate and gaps, fixed seeds), onsets on the quantise grid,
// the write head no grain passes (Freeze toggled too), the frozen line, the feedback taming, the
// generators in step, the nebuliser's band energy, and golden snapshots of both.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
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

TEST(Granulators, EveryGeneratorAdvancesInStepWithTheNebulisersOwnDrawnToo)
{
    auto h = Granulator<PFNebuliser>();
    PFNebuliser& n = h->As<PFNebuliser>();
    GrainLog log;
    log.Attach<PFNebuliser>(*h);
    h->Run(200);
    ASSERT_GT(log.onsets.size(), 50u);
    // The onset generator draws once per onset, the others once per grain: all but it agree.
    const int32_t seed = n.Generator(pf::kPanning).seed;
    for (int r = 0; r < pf::kGrainRanges; ++r) {
        if (r != pf::kOnset)
            EXPECT_EQ(n.Generator(r).seed, seed) << r;
    }
    EXPECT_EQ(n.FrequencyGenerator().seed, seed);
    EXPECT_EQ(n.QGenerator().seed, seed);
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
        own.Seed(1);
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
    0.08548508f, -0.057423346f, -0.124442354f, -0.13540925f, -0.11865586f, -0.24771953f,
    -0.23991673f, -0.051964942f, 0.091301136f, 0.06751779f, 0.29459152f, 0.5707061f,
    0.29141292f, 0.23729303f, -0.09215323f, -0.27894923f, -0.06243667f, 0.06202831f,
    -0.15249711f, 0.056684665f, -0.25982514f, -0.22486188f, -0.33740276f, -0.18316942f,
    -0.09171945f, -0.26171643f, -0.112336665f, -0.09981015f, 0.08290638f, 0.192328f,
    0.002220571f, 0.16927803f, 0.05269038f, 0.19121988f, 0.1649139f, 0.33185226f,
    0.4015833f, 0.36407688f, 0.5036846f, 0.19548741f, 0.17055811f, 0.12908137f,
    -0.15090871f, -0.28508195f, -0.17312138f, -0.0779462f, -0.16800298f, -0.23998334f,
    -0.07541333f, -0.20077492f, -0.0427617f, -0.05319299f, -0.056386195f, -0.053619005f,
    0.1633678f, 0.0053732907f, -0.3954521f, -0.20450445f, 0.065824494f, -0.01063754f,
    0.010991655f, 0.002020985f, -0.05363158f, -0.0022440776f, -0.024391737f, -0.058542084f,
    0.2028544f, 0.16284342f, -0.030116497f, -0.13497813f, -0.041435115f, 0.043239772f,
    -0.14913368f, -0.093130864f, -0.019453764f, -0.06529038f, -0.03272993f, -0.031941146f,
    0.18332125f, 0.16250917f, 0.19145125f, 0.07029339f, 0.34039953f, 0.20298478f,
    0.052814305f, -0.04177084f, 0.04729171f, 0.15200943f, 0.095189884f, -0.1773219f,
    -0.13429864f, -0.2677952f, -0.26283634f, -0.007099744f, 0.09814283f, 0.113186374f,
    0.15789728f, 0.35721305f, 0.23159914f, -0.0970626f, 0.03253729f, -0.06416524f,
    -0.13855118f, 0.10077971f, 0.04552053f, 0.10874422f, 0.03466118f, 0.062721446f,
    -0.12105751f, 0.23811367f, 0.066155344f, 0.1551561f, 0.072024904f, 0.11502335f,
    0.10984626f, 0.04319804f, -0.105392195f, -0.25455153f, -0.13146527f, -0.16483584f,
    0.07794336f, 0.27709326f, 0.019909456f, -0.078188844f, -0.07711905f, 0.037891783f,
    0.05817423f, 0.046291396f,
};

const float kNebuliser[kKept] = {
    0.09349613f, 0.11197941f, -0.020133095f, -0.084779695f, -0.057951942f, -0.08622125f,
    -0.09567381f, -0.10217699f, 0.03695873f, -0.082396f, -0.084454134f, 0.09778402f,
    0.026260043f, 0.10427895f, -0.027499694f, -0.12729554f, -0.02920016f, 0.10190788f,
    -0.11475493f, 0.056384534f, -0.13766979f, -0.022031728f, -0.10670672f, -0.109531984f,
    0.020664863f, -0.035287615f, 0.04022889f, -0.033265453f, -0.048511438f, 0.04082562f,
    -0.08799797f, 0.06938874f, -0.1035832f, -0.009537662f, 0.021416742f, 0.11615274f,
    -0.034255058f, -0.1070663f, 0.04052138f, -0.10114713f, 0.04151939f, 0.12434061f,
    0.027718052f, 0.023182254f, -0.08354518f, -0.025712173f, 0.0030909786f, -0.08754148f,
    0.025101265f, -0.013834693f, 0.113812655f, -0.023389537f, 0.021329211f, 0.010524599f,
    0.07002046f, 0.031705093f, -0.030114524f, 0.024495706f, 0.05012083f, 0.034128718f,
    0.10666059f, 0.06519303f, -0.09494585f, -0.009686236f, 0.023650452f, -0.054906912f,
    -0.09448247f, -7.4963085e-05f, 0.02104113f, -0.08562624f, -0.030056331f, 0.11716837f,
    -0.08115783f, 0.124675f, 0.0755577f, -0.021386493f, -0.0013473895f, -0.036486603f,
    0.12520175f, -0.08363588f, -0.0679393f, -0.096361876f, 0.102193125f, -0.07802317f,
    -0.011220778f, -0.119851716f, -0.103213094f, 0.036066778f, 0.016815528f, -0.06067712f,
    0.015650528f, -0.099131785f, -0.11255113f, 0.026036028f, -0.03353487f, -0.06761484f,
    -0.018895559f, 0.08817266f, 0.107931465f, -0.009217903f, 0.06304908f, -0.092814535f,
    -0.11443258f, 0.10683104f, -0.01155546f, 0.02945055f, -0.08149049f, 0.03478302f,
    -0.03742393f, 0.08905777f, -0.057477023f, 0.042716864f, -0.087329805f, -0.07515978f,
    -0.06895743f, 0.09406781f, 0.068792135f, -0.026724048f, 0.04211611f, -0.016858203f,
    -0.027027631f, 0.041594014f, -0.079767406f, -0.0538773f, -0.12526599f, -0.045699075f,
    -0.02336068f, -0.1158976f,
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
