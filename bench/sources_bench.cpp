// The sound sources, one processor block at a time (256 frames):
// - TestGen: the test signal generator playing a sine, a sine whose frequency changes every block
//   (automation or MIDI: the step is recomputed each time), and noise; each at half volume.
// - 10Harmonics: the ten-harmonic oscillator as created (silent until its gain is raised, so its
//   block is checked to be silence) and at its heaviest: all ten harmonics and the gain at full,
//   the fundamental gliding all the time (a new frequency every block, so the ten steps are
//   recomputed in every block).
// - Arpeggiator: as created (silent until its volume is raised, so its block is checked to be
//   silence) and at its heaviest: full volume and feedback, the random walk skipping over eight
//   octaves, every step triggered and tied, on a song clock at the document's fastest tempo
//   (999 beats per minute, about 7 ticks a block).
// - RissetTones: as created (ten tones rising at 0.1 octave a second) and at its heaviest: fifty
//   tones one cent apart over the whole range, moving at 5 octaves a second.
// - Bassline: the bass line playing its pattern at 120 bpm on a running song clock, as created (its
//   volume raised so that it is heard) and at its heaviest (every step on and accented, tied steps
//   sliding, resonance, overdrive and the LFO at their ends).
// - DLGranulator and Nebuliser: as created, and at their heaviest with 20 grains of 500 ms always
//   sounding (inter-onset time 0.5 ms, pitch 0.25 .. 4, feedback 0.9, onsets pulled halfway to a
//   1/32t grid of a running song, the nebuliser's filters at their sharpest) or with 5 ms grains
//   ending and starting all the time (about ten starts a block), on white noise.
// - BubbleBlower: the shipped test soundfile, as created (10 grains a second) and at its heaviest
//   (2000 grains a second, 20 grains of 500 ms, pitch 0.25 .. 4).
// - LoopPlayer: a stereo loop stretched over two bars at 120 and at 999 beats a minute (the fastest
//   tempo, the most ticks per block).
// - For the drum machine and the loop player: the block in which a 10-minute soundfile is chosen, and the block that takes it over once the
//   loader thread has read it, each against an ordinary block of the same player and against a
//   block that would read the file itself: the file is read off the audio thread, so neither
//   costs what the read costs. "thread_cpu_us" is the block thread's own processor time: the
//   wall time adds what the scheduler gives the loader thread it has just woken. The file (50 MB)
//   is written to PF_BENCH_DIR, else /var/tmp, and removed afterwards.
// Reported as time per block and as times faster than real time; each run checks the level of
// what it produced last, so a broken generator cannot look fast.
#include <benchmark/benchmark.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <time.h>
#include <type_traits>
#include <vector>

#include "engine/SoundfileLoader.h"
#include "modules/sources/PFAdditive10.h"
#include "modules/sources/PFArpeggiator.h"
#include "modules/sources/PFBassline.h"
#include "modules/sources/PFBubbleBlower.h"
#include "modules/sources/PFDLGranulator.h"
#include "modules/sources/PFDrums.h"
#include "modules/sources/PFLoopPlayer.h"
#include "modules/sources/PFNebuliser.h"
#include "modules/sources/PFRissetTones.h"
#include "modules/sources/PFTestSignalGenerator.h"
#include "patch/PFDocument.h"
#include "signal/SGDynSigContext.h"
#include "signal/SGDynSigPipe.h"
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

// The largest magnitude in the processor's last block.
float LastBlockPeak(SGSignalProcessor& processor)
{
    const float* x = processor.OutletSignal(0).Samples();
    float peak = 0.0f;
    for (uint32_t i = 0; i < SGBlockLength; ++i)
        peak = std::fmax(peak, std::fabs(x[i]));
    return peak;
}

// Runs the processor's block in the benchmark's loop (change() before each block) and reports
// times faster than real time.
template <class Change>
void RunBlocks(benchmark::State& state, SGSignalProcessor& processor, Change change)
{
    int64_t blocks = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        change();
        processor.Process();
        benchmark::DoNotOptimize(processor.OutletSignal(0).Samples());
        ++blocks;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (elapsed > 0.0)
        state.counters["x_realtime"] = static_cast<double>(blocks) * SGBlockLength / SGSampleRate / elapsed;
}

void BM_TenHarmonics(benchmark::State& state)
{
    const bool heaviest = state.range(0) != 0;
    PFAdditive10 osc;
    if (heaviest) {
        osc.gain.SetValue(1.0);
        for (auto& a : osc.amp)
            a.SetValue(1.0);
    }
    double hz = 100.0;
    RunBlocks(state, osc, [&] {
        if (heaviest) {
            hz = hz < 2000.0 ? hz * 1.01 : 100.0;
            osc.frequency.SetValue(hz);
        }
    });
    // Ten partials at full: the sum reaches well above one partial's 0.5 and at most 5.
    const float peak = LastBlockPeak(osc);
    const bool ok = heaviest ? peak > 0.5f && peak <= 5.0f : peak == 0.0f;
    if (!ok)
        state.SkipWithError("the oscillator's output is not at its level");
    state.SetLabel(heaviest ? "ten harmonics, gliding" : "as created");
}
BENCHMARK(BM_TenHarmonics)->Arg(0)->Arg(1)->ArgName("heaviest")->Unit(benchmark::kNanosecond);

void BM_Arpeggiator(benchmark::State& state)
{
    const bool heaviest = state.range(0) != 0;
    SGDynSigContext clock;
    PFArpeggiator arp;
    {
        SGLock hold(clock.Mutex());
        arp.SetContext(&clock);
    }
    clock.SetRunning(true);
    if (heaviest) {
        clock.SetSamplesPerTick(pf::SamplesPerTick(PFDocument::kMaxTempo));
        arp.volume.SetValue(1.0);
        arp.oscFeedback.SetValue(1.0);
        arp.direction.SetValue(PFArpeggiator::kRandom);
        arp.range.SetValue(8);
        arp.randomSkip.SetValue(0.5);
        arp.notes.SetValue(0xFFFFFF);
        arp.ties.SetValue(-1);
        for (int i = 0; i < 4 * 173; ++i) // past the volume's glide
            arp.Process();
    }
    const double ticksPerBlock = SGBlockLength / clock.SamplesPerTick();
    RunBlocks(state, arp, [&] { clock.SetSongPosition(clock.SongPosition() + ticksPerBlock); });
    const float peak = LastBlockPeak(arp);
    // Tables of peak 1.05 at most, mixed at equal power: below 1.5.
    const bool ok = heaviest ? peak > 0.05f && peak < 1.5f : peak == 0.0f;
    if (!ok)
        state.SkipWithError("the arpeggiator's output is not at its level");
    state.SetLabel(heaviest ? "random over eight octaves, 999 bpm" : "as created");
    SGLock hold(clock.Mutex());
    arp.SetContext(nullptr);
}
BENCHMARK(BM_Arpeggiator)->Arg(0)->Arg(1)->ArgName("heaviest")->Unit(benchmark::kNanosecond);

void BM_RissetTones(benchmark::State& state)
{
    const bool heaviest = state.range(0) != 0;
    PFRissetTones tones;
    if (heaviest) {
        tones.rate.SetValue(5.0);
        tones.spacing.SetValue(PFRissetTones::kMinSpacing);
        tones.range.SetValue(20.0f, 10000.0f);
        tones.maxOscillators.SetValue(50);
    }
    for (int i = 0; i < 20; ++i)
        tones.Process();
    RunBlocks(state, tones, [] {});
    // Nine or ten tones as made (one is recycled now and then), the fifty allowed at the heaviest,
    // all sounding: at most one full-scale sine per tone. As made the stack spans the bell and
    // peaks above 1; the heaviest stack lies within a semitone at the low end of the range, where
    // the bell gives each tone about 6.4e-5, so fifty of them peak near 1e-3.
    const float peak = LastBlockPeak(tones);
    const int n = tones.ActiveCount();
    const bool ok = (heaviest ? n == 50 && peak > 2e-4f : (n == 9 || n == 10) && peak > 1.0f) && peak <= n;
    if (!ok)
        state.SkipWithError("the tones are not at their level");
    state.SetLabel(heaviest ? "fifty tones one cent apart, 5 octaves a second" : "as created");
}
BENCHMARK(BM_RissetTones)->Arg(0)->Arg(1)->ArgName("heaviest")->Unit(benchmark::kNanosecond);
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
    // At least 64 blocks more, and on until sound is heard: a window can fall in a gap between
    // grains (read past the file's end they are silent), so a quiet stretch alone is no fault;
    // a run that stays silent for ten seconds is.
    double energy = 0.0;
    for (int n = 0; n < 64 || (!(energy > 1e-6) && n < 1723); ++n) {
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
// ---- Soundfiles

std::string BenchFile(const char* name)
{
    const char* dir = std::getenv("PF_BENCH_DIR");
    return std::string(dir && *dir ? dir : "/var/tmp") + "/" + name;
}

// A 16-bit WAVE file of `seconds` of a 441 Hz sine at half scale (left) and a quarter (right).
bool WriteSine(const std::string& path, int channels, double seconds)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const uint32_t frames = static_cast<uint32_t>(seconds * 44100.0);
    const uint32_t bytes = frames * 2u * static_cast<uint32_t>(channels);
    auto le32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto le16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    std::fwrite("RIFF", 1, 4, f);
    le32(36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    le32(16);
    le16(1);
    le16(static_cast<uint16_t>(channels));
    le32(44100);
    le32(44100u * 2u * static_cast<uint32_t>(channels));
    le16(static_cast<uint16_t>(2 * channels));
    le16(16);
    std::fwrite("data", 1, 4, f);
    le32(bytes);
    std::vector<int16_t> chunk;
    for (uint32_t k = 0; k < frames;) {
        chunk.clear();
        for (uint32_t n = 0; n < 65536 && k < frames; ++n, ++k) {
            const double x = std::sin(2.0 * 3.141592653589793 * 441.0 * k / 44100.0);
            chunk.push_back(static_cast<int16_t>(16384.0 * x));
            if (channels == 2)
                chunk.push_back(static_cast<int16_t>(8192.0 * x));
        }
        std::fwrite(chunk.data(), 2, chunk.size(), f);
    }
    return std::fclose(f) == 0;
}

float Peak(const SGSignal& s)
{
    float peak = 0.0f;
    for (uint32_t i = 0; i < SGBlockLength; ++i)
        peak = std::fmax(peak, std::fabs(s[i]));
    return peak;
}

// A player in a running graph at the tempo, playing its file once the loader has read it. Traits
// say how the player is set up, which property names its file and what its status is.
template <class Traits>
struct ClockedRig {
    using Player = typename Traits::Player;
    explicit ClockedRig(const std::string& path, double beatsPerMinute)
    {
        player.SetContext(&graph);
        graph.SetSamplesPerTick(SGSampleRate * 60.0 / (beatsPerMinute * 24.0));
        graph.SetRunning(true);
        Traits::SetUp(player);
        File().SetValue(path);
        player.Process();
        pf::WaitForSoundfileLoads();
        player.Process();
    }
    ~ClockedRig() { player.SetContext(nullptr); }
    void Block()
    {
        player.Process();
        graph.SetSongPosition(graph.SongPosition() + SGBlockLength / graph.SamplesPerTick());
    }
    SGCStringProperty& File() { return Traits::File(player); }
    pf::SoundfileStatus Status() const { return Traits::Status(player); }
    static constexpr pf::SoundfileLoadOptions kForm = Traits::kForm;
    static constexpr const char* kName = Traits::kName;
    SGDynSigContext graph;
    Player player;
};

// The loop player stretched over two bars.
struct LoopTraits {
    using Player = PFLoopPlayer;
    static void SetUp(PFLoopPlayer& p) { p.barCount.SetValue(2); }
    static SGCStringProperty& File(PFLoopPlayer& p) { return p.file; }
    static pf::SoundfileStatus Status(const PFLoopPlayer& p) { return p.Status(); }
    static constexpr pf::SoundfileLoadOptions kForm{pf::SoundfileForm::Interleaved16, 0.0};
    static constexpr const char* kName = "loop player";
};
using LoopRig = ClockedRig<LoopTraits>;

// The drum machine, slot 0 sounding on every fourth step at full volume.
struct DrumsTraits {
    using Player = PFDrums;
    static void SetUp(PFDrums& p)
    {
        p.volume.SetValue(1.0);
        p.volumes[0].SetValue(1.0);
        p.gates[0].SetValue(0x11111111);
    }
    static SGCStringProperty& File(PFDrums& p) { return p.files[0]; }
    static pf::SoundfileStatus Status(const PFDrums& p) { return p.SlotStatus(0); }
    static constexpr pf::SoundfileLoadOptions kForm{pf::SoundfileForm::MonoTable, 0.0};
    static constexpr const char* kName = "drum machine";
};
using DrumsRig = ClockedRig<DrumsTraits>;

void BM_LoopPlayer(benchmark::State& state)
{
    const std::string path = BenchFile("pf-bench-loop.wav");
    if (!WriteSine(path, 2, 4.0)) {
        state.SkipWithError("cannot write the loop");
        return;
    }
    const double bpm = static_cast<double>(state.range(0));
    {
        LoopRig rig(path, bpm);
        for (auto _ : state) {
            rig.Block();
            benchmark::DoNotOptimize(rig.player.OutletSignal(0).Samples());
        }
        if (!(Peak(rig.player.OutletSignal(0)) > 0.05f && Peak(rig.player.OutletSignal(0)) <= 0.5f))
            state.SkipWithError("the loop is not at its level");
    }
    std::remove(path.c_str());
    state.SetLabel("stereo, stretched over 2 bars");
}
BENCHMARK(BM_LoopPlayer)->Arg(120)->Arg(999)->ArgName("bpm")->Unit(benchmark::kNanosecond);

enum BlockKind { kOrdinary = 0, kFileChosen = 1, kFileTakenOver = 2, kReadInBlock = 3 };

// One 10-minute file for the three runs, written on first use.
std::string longFilePath;
const std::string& LongFile()
{
    if (longFilePath.empty()) {
        const std::string path = BenchFile("pf-bench-10min.wav");
        if (WriteSine(path, 1, 600.0))
            longFilePath = path;
    }
    return longFilePath;
}

template <class Rig>
void BM_FileBlock(benchmark::State& state)
{
    const auto kind = static_cast<BlockKind>(state.range(0));
    const std::string& longFile = LongFile();
    const std::string shortFile = BenchFile("pf-bench-short.wav");
    if (longFile.empty() || !WriteSine(shortFile, 1, 1.0)) {
        state.SkipWithError("cannot write the soundfiles");
        return;
    }
    bool ok = true;
    {
        Rig rig(shortFile, 120.0);
        bool onLong = false;
        double threadCpu = 0.0;  // the block's own processor time: what is left when the loader
                                 // thread, just woken, takes this thread's core for a while
        // Only the block itself is timed (manual time), not the set-up around it.
        for (auto _ : state) {
            if (kind == kFileChosen || kind == kFileTakenOver) {
                // The other file is asked for (and, for the take-over, read) before the timed block.
                onLong = !onLong;
                rig.File().SetValue(onLong ? longFile : shortFile);
                if (kind == kFileTakenOver) {
                    rig.Block();
                    pf::WaitForSoundfileLoads();
                }
            }
            timespec cpu0{};
            timespec cpu1{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
            const auto start = std::chrono::steady_clock::now();
            if (kind == kReadInBlock)  // for comparison: what reading the file in the block would cost
                ok = ok && pf::LoadSoundfileNow(longFile.c_str(), Rig::kForm)->frames == 26460000u;
            rig.Block();  // ordinary, or the block that sees the change, or that takes the read file over
            const auto end = std::chrono::steady_clock::now();
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
            threadCpu += (cpu1.tv_sec - cpu0.tv_sec) + (cpu1.tv_nsec - cpu0.tv_nsec) * 1e-9;
            state.SetIterationTime(std::chrono::duration<double>(end - start).count());
            benchmark::DoNotOptimize(rig.player.OutletSignal(0).Samples());
            if (kind == kFileChosen || kind == kFileTakenOver) {
                pf::WaitForSoundfileLoads();
                rig.Block();
                ok = ok && rig.Status() == pf::SoundfileStatus::Loaded;
            }
        }
        state.counters["thread_cpu_us"] = threadCpu * 1e6 / static_cast<double>(state.iterations());
        float peak = 0.0f;
        for (int b = 0; b < 200; ++b) {  // past the next trigger
            rig.Block();
            peak = std::fmax(peak, Peak(rig.player.OutletSignal(0)));
        }
        ok = ok && peak > 0.05f && peak <= 0.5f;
    }
    if (!ok)
        state.SkipWithError("a file was not loaded, or the player is not at its level");
    std::remove(shortFile.c_str());
    state.SetLabel(std::string(Rig::kName) + ": " +
                   (kind == kOrdinary       ? "ordinary block"
                    : kind == kFileChosen   ? "block in which a 10-minute file is chosen"
                    : kind == kFileTakenOver ? "block that takes a 10-minute file over"
                                             : "a block that read the 10-minute file itself (not done; for comparison)"));
}
// The four blocks of each player, each run 100 times (every other one reads a 10-minute file).
void FileBlocks(benchmark::internal::Benchmark* b)
{
    b->Arg(kOrdinary)->Arg(kFileChosen)->Arg(kFileTakenOver)->Arg(kReadInBlock)->ArgName("block");
    b->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(100);
}
BENCHMARK_TEMPLATE(BM_FileBlock, DrumsRig)->Apply(FileBlocks);
BENCHMARK_TEMPLATE(BM_FileBlock, LoopRig)->Apply(FileBlocks);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!longFilePath.empty())
        std::remove(longFilePath.c_str());
    return 0;
}
