// The processor harness and the measurements: each measure against a signal whose answer is known,
// and the harness against a probe processor that reports what the graph gave it.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "signal/SGNoise.h"
#include "tests/support/ProcessorHarness.h"
#include "tests/support/SignalMeasures.h"

namespace {

using namespace pf::test;

constexpr double kPi = 3.141592653589793;

// Takes each sample's phase from its index instead of adding up steps, so rounding does not build
// up over long tones. The tone starts at phase 0, and the value becomes a float only at the end.
std::vector<float> SineSamples(double hz, double amplitude, std::size_t n)
{
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * i / SGSampleRate));
    return x;
}

// Noise under an exponential envelope that falls 60 dB in rt60 seconds.
std::vector<float> DecayingNoise(double rt60, std::size_t n)
{
    std::vector<float> x(n);
    // The generator starts from the same state on every call, so the tests see identical noise
    // each run.
    uint32_t state = 1;
    // 60 dB is a factor of 10^-3 in amplitude, so multiplying by this factor rt60 * SGSampleRate
    // times takes the envelope from 1 to 0.001.
    const double perSample = std::pow(10.0, -3.0 / (rt60 * SGSampleRate));
    double envelope = 1.0;
    for (std::size_t i = 0; i < n; ++i) {
        // The unsigned product wraps modulo 2^32; dividing by 2^32 and taking away 0.5 then gives
        // noise centred on zero, from -0.5 up to just below 0.5.
        state = state * 1664525u + 1013904223u;
        x[i] = static_cast<float>(envelope * (static_cast<double>(state) / 4294967296.0 - 0.5));
        envelope *= perSample;
    }
    return x;
}

TEST(SignalMeasures, GoertzelReadsTheAmplitudeAtItsFrequencyOnly)
{
    // 44100 samples are one second, which holds whole periods of both 1000 Hz and 1500 Hz. That is
    // why the reading at 1500 Hz can be expected to be nearly zero.
    const std::vector<float> tone = SineSamples(1000.0, 1.0, 44100);
    EXPECT_NEAR(GoertzelAmplitude(tone, 1000.0), 1.0, 0.001);
    EXPECT_LT(GoertzelAmplitude(tone, 1500.0), 1e-3);
    const std::vector<float> quiet = SineSamples(440.0, 0.25, 44100);
    EXPECT_NEAR(GoertzelAmplitude(quiet, 440.0), 0.25, 0.001);
    // 4410 samples are a tenth of a second, exactly 44 periods of 440 Hz.
    EXPECT_NEAR(GoertzelAmplitude(quiet, 440.0, 4410, 4410), 0.25, 0.001) << "over a stretch of whole periods";
}

TEST(SignalMeasures, ZeroCrossingsGiveTheFrequency)
{
    // At 15000 Hz a period has fewer than three samples, so single crossings are placed coarsely;
    // the error shrinks because it is spread over the whole second.
    for (double hz : {20.0, 440.0, 1000.0, 15000.0}) {
        const std::vector<float> tone = SineSamples(hz, 0.5, 44100);
        EXPECT_NEAR(ZeroCrossingFrequency(tone), hz, 0.5) << hz;
    }
    EXPECT_EQ(ZeroCrossingFrequency(std::vector<float>(1000, 0.3f)), 0.0) << "DC has no crossings";
}

TEST(SignalMeasures, Rt60OfAKnownExponentialDecay)
{
    for (double rt60 : {0.5, 1.0, 2.0}) {
        // At 1.2 times rt60 the noise has fallen by 72 dB, so cutting it off there barely bends
        // the decay curve above -35 dB, where the line is fitted.
        const std::vector<float> ir = DecayingNoise(rt60, static_cast<std::size_t>(rt60 * 1.2 * SGSampleRate));
        EXPECT_NEAR(Rt60Seconds(ir), rt60, 0.02 * rt60) << rt60;
    }
    EXPECT_EQ(Rt60Seconds(std::vector<float>(1000, 0.0f)), 0.0) << "silence never decays";
    // The energy still to come falls from 1000 to 1 at the last sample, which is only -30 dB, so
    // the fit range is never completed.
    EXPECT_EQ(Rt60Seconds(std::vector<float>(1000, 1.0f)), 0.0) << "a response that stops above -35 dB";
}

TEST(SignalMeasures, OctaveBandPassesItsCentreAndDampsTheNeighbours)
{
    // Measuring starts at sample 4410 to leave out the filter's transient, as it starts from a
    // zero state.
    EXPECT_NEAR(GoertzelAmplitude(OctaveBand(SineSamples(500.0, 1.0, 44100), 500.0), 500.0, 4410), 1.0, 0.01);
    EXPECT_NEAR(GoertzelAmplitude(OctaveBand(SineSamples(707.1, 1.0, 44100), 500.0), 707.1, 4410), 0.707, 0.03)
        << "-3 dB half an octave away";
    EXPECT_LT(GoertzelAmplitude(OctaveBand(SineSamples(4000.0, 1.0, 44100), 500.0), 4000.0, 4410), 0.2);
}

TEST(SignalMeasures, PeaksRmsEnergyAndCorrelation)
{
    std::vector<float> x = {0.5f, -1.0f, 0.25f, 0.0f, 2.0f, -3.0f};
    // The windows are {0.5, -1}, {0.25, 0} and {2, -3}; magnitudes count, so the negative samples
    // win in the first and last.
    EXPECT_EQ(PeakPerWindow(x, 2), (std::vector<double>{1.0, 0.25, 3.0}));
    EXPECT_EQ(PeakPerWindow(x, 4), (std::vector<double>{1.0})) << "only whole windows";
    // The mean square is (9 + 16) / 2 = 12.5.
    EXPECT_DOUBLE_EQ(RmsPerWindow({3.0f, 4.0f}, 2)[0], std::sqrt(12.5));
    EXPECT_DOUBLE_EQ(Energy(x), 0.25 + 1.0 + 0.0625 + 4.0 + 9.0);
    const std::vector<float> a = SineSamples(100.0, 1.0, 4410);
    const std::vector<float> b = SineSamples(100.0, 0.3, 4410);
    // The two tones differ only in scale, which the normalisation cancels.
    EXPECT_NEAR(Correlation(a, b), 1.0, 1e-9);
    std::vector<float> negated(a);
    for (float& v : negated)
        v = -v;
    EXPECT_NEAR(Correlation(a, negated), -1.0, 1e-9);
    EXPECT_EQ(PulsesAbove(x, 0.9f), (std::vector<std::size_t>{1, 4, 5}));
}

TEST(SignalMeasures, BitExactComparison)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Comparing with == would fail two of these rows: it takes 0.0 and -0.0 for equal and a NaN
    // for different from itself. In the last row the common part matches, so the answer is the
    // shorter length, 1.
    struct Case {
        const char* what;
        std::vector<float> a, b;
        std::optional<std::size_t> expected;
    } const cases[] = {
        {"equal", {1.0f, 2.0f}, {1.0f, 2.0f}, std::nullopt},
        {"one ulp apart", {1.0f, 2.0f}, {1.0f, std::nextafter(2.0f, 3.0f)}, 1},
        {"signed zeros differ", {0.0f}, {-0.0f}, 0},
        {"the same NaN is equal", {nan}, {nan}, std::nullopt},
        {"a shorter sequence differs at its end", {1.0f}, {1.0f, 0.0f}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FirstBitDifference(c.a, c.b), c.expected) << c.what;
    EXPECT_EQ(DescribeBitDifference({1.0f}, {1.0f}), "identical");
}

// Reports per block what the graph gave it: whether inlet 0 is connected, its first sample, the
// clock, and a running frame count, on its three outlets.
class Probe final : public SGSignalProcessor {
public:
    Probe() : SGSignalProcessor(nullptr, 2, 3) {}
    void Process() override
    {
        const SGDynSigContext* graph = Context();
        // Outlet 0 copies inlet 0, outlet 1 is 1 or 0 for whether inlet 1 is connected, and outlet
        // 2 holds the song position rounded to float.
        OutletSignal(0) = InletSignal(0);
        OutletSignal(1) = InletConnected(1) ? 1.0f : 0.0f;
        OutletSignal(2) = static_cast<float>(graph->SongPosition());
        // One entry is added per block, in double precision, so the clock tests can compare
        // positions more closely than outlet 2 would allow.
        positions.push_back(graph->SongPosition());
        running.push_back(graph->IsRunning());
    }
    std::vector<double> positions;
    std::vector<bool> running;
};

TEST(ProcessorHarness, InletsReadTheirSourcesOrSilenceAndOutletsAreKeptFrameByFrame)
{
    ProcessorHarness h(std::make_unique<Probe>());
    h.Run();
    EXPECT_EQ(h.Outlet(0), std::vector<float>(256, 0.0f)) << "an unconnected inlet reads silence";
    EXPECT_EQ(h.Outlet(1)[0], 0.0f);

    // Frame 300 counts from the harness's first block, not from Connect. Frames 0 to 255 have
    // already run, so the impulse falls on sample 44 of the next block.
    h.Connect(0, Impulse(0.5f, 300));
    h.Connect(1, Constant(2.0f));
    h.Run(2);
    ASSERT_EQ(h.Outlet(0).size(), 768u);
    EXPECT_EQ(PulsesAbove(h.Outlet(0), 0.0f), (std::vector<std::size_t>{300})) << "frames count from the start";
    EXPECT_EQ(h.Outlet(1)[300], 1.0f) << "inlet 1 now connected";
    EXPECT_EQ(h.Frame(), 768);

    h.Disconnect(1);
    h.ClearOutlets();
    h.Run();
    EXPECT_EQ(h.Outlet(1), std::vector<float>(256, 0.0f));
    EXPECT_EQ(h.LastBlock(0)[0], 0.0f);
}

TEST(ProcessorHarness, TheSongClockAdvancesOnlyWhileRunning)
{
    auto h = ProcessorHarness::Make<Probe>();
    Probe& probe = h->As<Probe>();
    // 120 beats a minute at 24 ticks a beat are 48 ticks a second, and 44100 / 48 = 918.75.
    h->SetTempo(120.0); // 918.75 samples a tick
    h->SetSongPosition(10.0);
    h->Run(2);
    h->Play();
    h->Run(2);
    h->Stop();
    h->Run();
    ASSERT_EQ(probe.positions.size(), 5u);
    EXPECT_EQ(probe.positions[0], 10.0);
    EXPECT_EQ(probe.positions[1], 10.0) << "stopped";
    // Process sees the position from before its own block's advance, so the first running block
    // still reads 10. The block after Stop shows the advance of both running blocks.
    EXPECT_EQ(probe.positions[2], 10.0);
    EXPECT_DOUBLE_EQ(probe.positions[3], 10.0 + 256.0 / 918.75);
    EXPECT_DOUBLE_EQ(probe.positions[4], 10.0 + 2.0 * 256.0 / 918.75);
    EXPECT_TRUE(probe.running[2]);
    EXPECT_FALSE(probe.running[4]);
}

TEST(ProcessorHarness, FixesTheNoiseClockWhileItLives)
{
    {
        ProcessorHarness h(std::make_unique<Probe>(), 7);
        EXPECT_EQ(SGNoiseSeedFromClock(), 7 << 16);
        // A second harness built while the first still lives takes over the clock. 0x18001 keeps
        // only its low 15 bits, which leaves 1.
        ProcessorHarness second(std::make_unique<Probe>(), 0x18001);
        EXPECT_EQ(SGNoiseSeedFromClock(), 1 << 16) << "masked to 15 bits";
    }
    // Both harnesses are gone here, so a value set directly takes effect.
    pf::SetNoiseSeedSeconds(3);
    EXPECT_EQ(SGNoiseSeedFromClock(), 3 << 16);
    pf::SetNoiseSeedSeconds(-1);
}

TEST(ProcessorHarness, RefusesAProcessorAlreadyInAGraph)
{
    SGDynSigContext other;
    // Declared after the graph, so the lock is released before the graph and its mutex are
    // destroyed.
    SGLock hold(other.Mutex());
    auto probe = std::make_unique<Probe>();
    probe->SetContext(&other);
    EXPECT_THROW(ProcessorHarness(std::move(probe)), std::invalid_argument);
}

} // namespace
