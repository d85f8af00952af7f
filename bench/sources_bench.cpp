// The sound sources, one processor block at a time (256 frames):
// - TestGen: the test signal generator playing a sine, a sine whose frequency changes every block
//   (automation or MIDI: the step is recomputed each time), and noise; each at half volume.
// - Bassline: the bass line playing its pattern at 120 bpm on a running song clock, as created (its
//   volume raised so that it is heard) and at its heaviest (every step on and accented, tied steps
//   sliding, resonance, overdrive and the LFO at their ends).
// Reported as time per block and as times faster than real time; each run checks the level of
// what it produced last, so a broken generator cannot look fast.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include "modules/sources/PFBassline.h"
#include "modules/sources/PFTestSignalGenerator.h"
#include "signal/SGDynSigContext.h"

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

void BM_Bassline(benchmark::State& state)
{
    const bool heaviest = state.range(0) != 0;
    SGDynSigContext clock;
    PFBassline bass;
    bass.volume.SetValue(0.5);
    if (heaviest) {
        bass.accents.SetValue(0xFFFF);
        bass.ties.SetValue(0x5555);
        for (int n = 0; n < PFBassline::kSteps; ++n)
            bass.SetNote(n, 30 + 3 * n);
        bass.cutoffFreq.SetValue(1.0);
        bass.resonance.SetValue(1.0);
        bass.envMod.SetValue(1.0);
        bass.accent.SetValue(1.0);
        bass.overdrive.SetValue(1.0);
        bass.lfoRate.SetValue(1.0);
        bass.lfoDepth.SetValue(1.0);
        bass.waveform.SetValue(PFBassline::kSquare);
    }
    {
        SGLock hold(clock.Mutex());
        bass.SetContext(&clock);
    }
    clock.SetRunning(true);
    const double step = SGBlockLength / clock.SamplesPerTick();
    double position = 0.0;
    float peak = 0.0f;
    int64_t blocks = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        clock.SetSongPosition(position);
        bass.Process();
        position += step;
        benchmark::DoNotOptimize(bass.OutletSignal(0).Samples());
        // The level over the last bar run (the pattern has rests).
        if (position > 0.0 && std::fmod(position, 96.0) < step)
            peak = 0.0f;
        for (uint32_t i = 0; i < SGBlockLength; i += 16)
            peak = std::fmax(peak, std::fabs(bass.OutletSignal(0)[i]));
        ++blocks;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    {
        SGLock hold(clock.Mutex());
        bass.SetContext(nullptr);
    }
    // Half the volume is heard as a quarter; the drive's curve keeps the heaviest setting below 1.
    if (blocks >= 100 && !(peak > 0.02f && peak < 1.0f))
        state.SkipWithError("the bass line's output is not at its level");
    if (elapsed > 0.0)
        state.counters["x_realtime"] = static_cast<double>(blocks) * SGBlockLength / SGSampleRate / elapsed;
    state.SetLabel(heaviest ? "heaviest" : "as created");
}
BENCHMARK(BM_Bassline)->Arg(0)->Arg(1)->ArgName("heaviest")->Unit(benchmark::kNanosecond);

} // namespace

BENCHMARK_MAIN();
