// The sound sources, one processor block at a time (256 frames):
// - TestGen: the test signal generator playing a sine, a sine whose frequency changes every block
//   (automation or MIDI: the step is recomputed each time), and noise; each at half volume.
// - DLGranulator and Nebuliser: as created, and at their heaviest with 20 grains of 500 ms always
//   sounding (inter-onset time 0.5 ms, pitch 0.25 .. 4, feedback 0.9, onsets pulled halfway to a
//   1/32t grid of a running song, the nebuliser's filters at their sharpest) or with 5 ms grains
//   ending and starting all the time (about ten starts a block), on white noise.
// - BubbleBlower: the shipped test soundfile, as created (10 grains a second) and at its heaviest
//   (2000 grains a second, 20 grains of 500 ms, pitch 0.25 .. 4).
// Reported as time per block and as times faster than real time; each run checks the level of
// what it produced last, so a broken generator cannot look fast.
#include <benchmark/benchmark.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <memory>
#include <type_traits>

#include "engine/SoundfileLoader.h"
#include "modules/sources/PFBubbleBlower.h"
#include "modules/sources/PFDLGranulator.h"
#include "modules/sources/PFNebuliser.h"
#include "modules/sources/PFTestSignalGenerator.h"
#include "tests/support/ProcessorHarness.h"

namespace {

enum Mode { kSine = 0, kSineChanging = 1, kNoise = 2 };

void BM_TestGen(benchmark::State& state)
{
    const auto mode = static_cast<Mode>(state.range(0));
    PFTestSignalGenerator gen;
    gen.amplitude.SetValue(0.5);
    gen.waveform.SetValue(mode == kNoise ? PFTestSignalGenerator::kNoise : PFTestSignalGenerator::kSine);
    for (int i = 0; i < 200; ++i)  // past the volume's glide
        gen.Process();
    double hz = 440.0;
    int64_t blocks = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (mode == kSineChanging) {
            hz = hz < 2000.0 ? hz * 1.001 : 440.0;
            gen.frequency.SetValue(hz);
        }
        gen.Process();
        benchmark::DoNotOptimize(gen.OutletSignal(0).Samples());
        ++blocks;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The last block: a sine peaks at the volume; noise averages half the volume in magnitude.
    const float* x = gen.OutletSignal(0).Samples();
    float peak = 0.0f;
    double sumAbs = 0.0;
    for (uint32_t i = 0; i < SGBlockLength; ++i) {
        peak = std::fmax(peak, std::fabs(x[i]));
        sumAbs += std::fabs(x[i]);
    }
    const double meanAbs = sumAbs / SGBlockLength;
    const bool ok = mode == kNoise ? meanAbs > 0.2 && meanAbs < 0.3 && peak <= 0.5f
                                   : peak > 0.45f && peak <= 0.5001f;
    if (!ok)
        state.SkipWithError("the generator's output is not at its level");
    if (elapsed > 0.0)
        state.counters["x_realtime"] = static_cast<double>(blocks) * SGBlockLength / SGSampleRate / elapsed;
    state.SetLabel(mode == kSine ? "sine" : mode == kSineChanging ? "sine, new frequency every block" : "noise");
}
BENCHMARK(BM_TestGen)->Arg(kSine)->Arg(kSineChanging)->Arg(kNoise)->ArgName("mode")->Unit(benchmark::kNanosecond);

enum GrainLoad { kAsCreated = 0, kLongGrains = 1, kShortGrains = 2 };

template <class P>
void BM_Granulator(benchmark::State& state)
{
    const auto load = static_cast<GrainLoad>(state.range(0));
    pf::test::ProcessorHarness h(std::make_unique<P>());
    P& g = h.template As<P>();
    h.Connect(0, pf::test::WhiteNoise(17u, 0.25f));
    h.KeepOutlets(false);
    if (load != kAsCreated) {
        g.maxGrains.SetValue(20);
        g.interonsetTime.SetValue(0.5f, 0.5f);
        g.grainDuration.SetValue(load == kLongGrains ? 500.0f : 5.0f, load == kLongGrains ? 500.0f : 5.0f);
        g.pitchScaler.SetValue(0.25f, 4.0f);
        g.delayTime.SetValue(0.0f, 2000.0f);
        g.feedback.SetValue(0.9);
        g.quantizeAmount.SetValue(0.5);
        g.quantizeClocks.SetValue(2);
        if constexpr (std::is_same_v<P, PFNebuliser>)
            g.filterQ.SetValue(1.0f, 1.0f);
        h.SetTempo(120.0);
        h.Play();
    }
    h.Run(400); // two seconds: the line full, the pool in its steady state
    int64_t blocks = 0;
    int most = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        h.Run();
        most = std::max(most, g.ActiveGrains());
        ++blocks;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Sixteen blocks more (grains pulled to the grid come in bursts): finite and heard, and the
    // pool as full as the load makes it.
    double energy = 0.0;
    for (int b = 0; b < 16; ++b) {
        h.Run();
        for (int k = 0; k < 2; ++k) {
            for (uint32_t i = 0; i < SGBlockLength; ++i) {
                const float x = h.LastBlock(k)[i];
                if (!std::isfinite(x)) {
                    state.SkipWithError("an output is not finite");
                    return;
                }
                energy += static_cast<double>(x) * x;
            }
        }
    }
    if (!(energy > 1e-6))
        state.SkipWithError("no sound came out");
    if (load == kLongGrains && most != 20)
        state.SkipWithError("the pool was not full");
    state.counters["frames"] = static_cast<double>(blocks * SGBlockLength);
    state.counters["grains"] = most;
    if (elapsed > 0.0)
        state.counters["x_realtime"] = static_cast<double>(blocks) * SGBlockLength / SGSampleRate / elapsed;
    state.SetLabel(load == kAsCreated ? "as created" : load == kLongGrains ? "20 grains of 500 ms" : "5 ms grains, 0.5 ms apart");
}
BENCHMARK_TEMPLATE(BM_Granulator, PFDLGranulator)->Arg(kAsCreated)->Arg(kLongGrains)->Arg(kShortGrains)->ArgName("load")->Unit(benchmark::kNanosecond);
BENCHMARK_TEMPLATE(BM_Granulator, PFNebuliser)->Arg(kAsCreated)->Arg(kLongGrains)->Arg(kShortGrains)->ArgName("load")->Unit(benchmark::kNanosecond);

void BM_BubbleBlower(benchmark::State& state)
{
    const bool heaviest = state.range(0) != 0;
    pf::test::ProcessorHarness h(std::make_unique<PFBubbleBlower>());
    PFBubbleBlower& b = h.As<PFBubbleBlower>();
    h.KeepOutlets(false);
    b.file.SetValue(PF_SOURCE_DIR "/tests/data/grains.wav");
    if (heaviest) {
        b.density.SetValue(2000.0);
        b.maxGrains.SetValue(20);
        b.grainDuration.SetValue(500.0f, 500.0f);
        b.pitchScaler.SetValue(0.25f, 4.0f);
        b.inskip.SetValue(0.0f, 400.0f);
    }
    h.Run();
    pf::WaitForSoundfileLoads();
    h.Run(400);
    int64_t blocks = 0;
    int most = 0;
    for (auto _ : state) {
        h.Run();
        most = std::max(most, b.ActiveGrains());
        ++blocks;
    }
    double energy = 0.0;
    for (int n = 0; n < 64; ++n) {
        h.Run();
        for (int k = 0; k < 2; ++k) {
            for (uint32_t i = 0; i < SGBlockLength; ++i)
                energy += static_cast<double>(h.LastBlock(k)[i]) * h.LastBlock(k)[i];
        }
    }
    if (!std::isfinite(energy) || !(energy > 1e-6))
        state.SkipWithError("no sound came out");
    if (heaviest && most != 20)
        state.SkipWithError("the pool was not full");
    state.counters["frames"] = static_cast<double>(blocks * SGBlockLength);
    state.counters["grains"] = most;
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * SGBlockLength / SGSampleRate, benchmark::Counter::kIsRate);
    state.SetLabel(heaviest ? "2000 grains a second, 20 of 500 ms" : "as created");
}
BENCHMARK(BM_BubbleBlower)->Arg(0)->Arg(1)->ArgName("heaviest")->Unit(benchmark::kNanosecond);

} // namespace

BENCHMARK_MAIN();
