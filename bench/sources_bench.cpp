// The sound sources, one processor block at a time (256 frames):
// - TestGen: the test signal generator playing a sine, a sine whose frequency changes every block
//   (automation or MIDI: the step is recomputed each time), and noise; each at half volume.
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
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <time.h>
#include <vector>

#include "engine/SoundfileLoader.h"
#include "modules/sources/PFDrums.h"
#include "modules/sources/PFLoopPlayer.h"
#include "modules/sources/PFTestSignalGenerator.h"
#include "signal/SGDynSigPipe.h"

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
