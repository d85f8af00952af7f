// Synchronous soundfile reading on the audio thread: the worst time of one 256-frame block of
// sound-in playback (a 48 kHz stereo file resampled to 44100 Hz into two signals), with the file in
// the page cache (warm) and dropped from it before every pass (cold). The worst block is the one
// whose read call refills the 256 KiB buffer; compare it with the block's 5.8 ms.
// Also: what a processor pays to resolve a stored soundfile name through the search directories,
// found in the last of four, while another thread keeps replacing the directories.
#include "engine/PFSoundfileStream.h"
#include "engine/SoundfileSearchPaths.h"
#include "engine/WaveFile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A 48 kHz stereo 16-bit file of 30 s, made once per run beside the other temporary files.
const std::string& BenchFile()
{
    static const std::string path = [] {
        const char* dir = std::getenv("PF_BENCH_DIR");
        std::string p = std::string(dir != nullptr ? dir : "/var/tmp") + "/pf-soundfile-bench-" +
                        std::to_string(::getpid()) + ".wav";
        const uint32_t frames = 48000 * 30;
        std::vector<int16_t> samples(static_cast<size_t>(frames) * 2);
        for (uint32_t i = 0; i < frames; ++i) {
            samples[2 * i] = static_cast<int16_t>(16000 * std::sin(i * 0.01));
            samples[2 * i + 1] = static_cast<int16_t>(16000 * std::sin(i * 0.013));
        }
        const uint32_t bytes = frames * 4;
        uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0,
                         0x80, 0xBB, 0, 0, 0x00, 0xEE, 0x02, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a'};
        const uint32_t riff = bytes + 36;
        for (int i = 0; i < 4; ++i) {
            h[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
            h[40 + i] = static_cast<uint8_t>(bytes >> (8 * i));
        }
        std::FILE* f = std::fopen(p.c_str(), "wb");
        if (f == nullptr || std::fwrite(h, 1, 44, f) != 44 ||
            std::fwrite(samples.data(), 4, frames, f) != frames || std::fclose(f) != 0) {
            std::fprintf(stderr, "cannot write %s\n", p.c_str());
            std::exit(1);
        }
        std::atexit([] { std::remove(BenchFile().c_str()); });
        return p;
    }();
    return path;
}

void DropFromPageCache(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

void SoundInPlayback(benchmark::State& state, bool cold)
{
    const std::string& path = BenchFile();
    WaveFileStats st;
    ReadWaveFileStats(path.c_str(), st);
    if (!st.ok) {
        state.SkipWithError("benchmark file refused");
        return;
    }
    const int blocks = static_cast<int>(10.0 * SGSampleRate / SGBlockLength);  // 10 s of playback
    SGSignal left, right;
    double worst = 0.0;
    double total = 0.0;
    long long count = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            DropFromPageCache(path);
            state.ResumeTiming();
        }
        using Clock = std::chrono::steady_clock;
        const auto open0 = Clock::now();
        PFSoundfileStream<PFIndexedBufferIterator<SGSignal>> stream(path.c_str(), st);
        // Creating the stream (on the audio thread when a preset opens a file) fills a buffer too.
        worst = std::max(worst, std::chrono::duration<double, std::micro>(Clock::now() - open0).count());
        for (int b = 0; b < blocks; ++b) {
            PFIndexedBufferIterator<SGSignal> it[2] = {{&left, 0}, {&right, 0}};
            const auto t0 = Clock::now();
            stream.Read(it, 2, SGBlockLength, SGSampleRate);
            const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
            worst = std::max(worst, us);
            total += us;
            ++count;
        }
        benchmark::DoNotOptimize(left[0]);
    }
    state.counters["worst_block_us"] = worst;
    state.counters["mean_block_us"] = count > 0 ? total / count : 0.0;
    state.counters["block_budget_us"] = 1e6 * SGBlockLength / SGSampleRate;
}

void BM_SoundInPlaybackWarm(benchmark::State& state) { SoundInPlayback(state, false); }
void BM_SoundInPlaybackCold(benchmark::State& state) { SoundInPlayback(state, true); }

BENCHMARK(BM_SoundInPlaybackWarm)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SoundInPlaybackCold)->Unit(benchmark::kMillisecond)->Iterations(20);

// ResolveSoundfilePath of a name that only the program directory holds: the document directory
// and two search directories are tried first. With range(0) = 1 another thread replaces the search
// list all the time, as the settings dialog would, only much faster.
void BM_ResolveSoundfileName(benchmark::State& state)
{
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "pf-resolve-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const fs::path root = pattern;
    for (const char* dir : {"doc", "a", "b", "prog/Drums"})
        fs::create_directories(root / dir);
    std::ofstream(root / "prog/Drums/kick.wav") << "RIFF";
    pf::SoundfileSearchState searched;
    searched.documentDirectory = (root / "doc").string();
    searched.searchList = {(root / "a").string(), (root / "b").string()};
    searched.programDirectory = (root / "prog").string();
    pf::SetSoundfileSearchState(searched);
    const std::string expected = (root / "prog/Drums/kick.wav").string();

    std::atomic<bool> stop{false};
    std::thread writer;
    if (state.range(0) == 1) {
        writer = std::thread([&] {
            bool flip = false;
            while (!stop.load(std::memory_order_relaxed)) {
                pf::SetSoundfileSearchList(flip ? searched.searchList
                                                : std::vector<std::string>{searched.searchList[1], searched.searchList[0]});
                flip = !flip;
            }
        });
    }
    for (auto _ : state) {
        const std::string path = ResolveSoundfilePath("Drums/kick.wav");
        if (path != expected) {
            state.SkipWithError("resolved to the wrong file");
            break;
        }
        benchmark::DoNotOptimize(path.data());
    }
    stop.store(true);
    if (writer.joinable())
        writer.join();
    pf::SetSoundfileSearchState({});
    fs::remove_all(root);
}
BENCHMARK(BM_ResolveSoundfileName)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
