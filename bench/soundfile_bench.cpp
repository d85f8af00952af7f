// Synchronous soundfile reading on the audio thread: the worst time of one 256-frame block of
// sound-in playback (a 48 kHz stereo file resampled to 44100 Hz into two signals), with the file in
// the page cache (warm) and dropped from it before every pass (cold). The worst block is the one
// whose read call refills the 256 KiB buffer; compare it with the block's 5.8 ms.
// Also: what a processor pays to resolve a stored soundfile name through the search directories,
// found in the last of four, while another thread keeps replacing the directories.
#include "engine/PFSoundIn.h"
#include "engine/PFSoundOut.h"
#include "engine/PFSoundfileStream.h"
#include "engine/SoundfileSearchPaths.h"
#include "engine/WaveFile.h"
#include "signal/SGDynSigContext.h"
#if __has_include("engine/SoundfileDisk.h")
#include "engine/SoundfileDisk.h"
#define PF_BENCH_DISK_THREAD 1
#endif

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
#include <memory>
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

// The audio thread's side of a busy session on a good disk: eight SoundIn file playbacks, each
// recorded by a SoundOut, one 256-frame block at a time (the file in the page cache). The figure
// per iteration is one block of all sixteen; the worst block is shown beside it. After the run the
// recordings must hold every block recorded, and the playbacks must have sounded.
void BM_EightPlaybacksEightRecordings(benchmark::State& state)
{
    constexpr int kStreams = 8;
    const char* dir = std::getenv("PF_BENCH_DIR");
    const std::string base = std::string(dir != nullptr ? dir : "/var/tmp") + "/pf-bench-" + std::to_string(::getpid());
    // Eight 44.1 kHz stereo files of 20 s.
    const uint32_t fileFrames = 44100 * 20;
    std::vector<std::string> inputs;
    for (int k = 0; k < kStreams; ++k) {
        const std::string p = base + "-in" + std::to_string(k) + ".wav";
        std::vector<int16_t> samples(static_cast<size_t>(fileFrames) * 2);
        for (uint32_t i = 0; i < fileFrames; ++i)
            samples[2 * i] = samples[2 * i + 1] = static_cast<int16_t>(12000 * std::sin(i * 0.01 * (k + 1)));
        const uint32_t bytes = fileFrames * 4;
        uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0,
                         0x44, 0xAC, 0, 0, 0x10, 0xB1, 0x02, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a'};
        for (int i = 0; i < 4; ++i) {
            h[4 + i] = static_cast<uint8_t>((bytes + 36) >> (8 * i));
            h[40 + i] = static_cast<uint8_t>(bytes >> (8 * i));
        }
        std::ofstream f(p, std::ios::binary);
        f.write(reinterpret_cast<const char*>(h), 44);
        f.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(bytes));
        inputs.push_back(p);
    }
    SGDynSigContext context;
    std::vector<std::unique_ptr<PFSoundIn>> ins;
    std::vector<std::unique_ptr<PFSoundOut>> outs;
    {
        SGLock hold(context.Mutex());
        for (int k = 0; k < kStreams; ++k) {
            ins.push_back(std::make_unique<PFSoundIn>());
            outs.push_back(std::make_unique<PFSoundOut>());
            PFSoundIn& in = *ins.back();
            PFSoundOut& out = *outs.back();
            in.SetContext(&context);
            out.SetContext(&context);
            context.Connect(&in, 0, &out, 0);
            context.Connect(&in, 1, &out, 1);
            in.useADC.SetValue(false);
            in.inputFile.SetValue(inputs[k]);
            in.PropertiesChanged();
            in.loop.SetValue(true);
            in.active.SetValue(true);
            out.outputFile.SetValue(base + "-out" + std::to_string(k) + ".wav");
            out.PropertiesChanged();
            out.fileMode.SetValue(PFSoundOut::kOverwrite);
            out.action.SetValue(PFSoundOut::kRecord);
        }
    }
    using Clock = std::chrono::steady_clock;
    double worst = 0.0;
    float peak = 0.0f;
    long long blocks = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        SGLock hold(context.Mutex());
        for (auto& in : ins) {
            float pl = 0.0f;
            float pr = 0.0f;
            in->ProcessDeviceInput(nullptr, 0, 2, pl, pr);
            peak = std::max(peak, pl);
        }
        context.ProcessBlock();
        worst = std::max(worst, std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        ++blocks;
    }
    {
        SGLock hold(context.Mutex());
        for (auto& out : outs)
            out->action.SetValue(PFSoundOut::kStop);
        context.ProcessBlock();
        for (auto& out : outs)
            out->ResetToDefaults();  // closes the file
    }
#ifdef PF_BENCH_DISK_THREAD
    pf::SoundfileDisk::Instance().WaitIdle();
#endif
    bool whole = true;
    for (int k = 0; k < kStreams; ++k) {
        const std::string p = base + "-out" + std::to_string(k) + ".wav";
        WaveFileStats st;
        ReadWaveFileStats(p.c_str(), st);
        whole = whole && st.ok && st.frameCount == static_cast<uint32_t>(blocks) * SGBlockLength;
        std::remove(p.c_str());
        std::remove(inputs[k].c_str());
    }
    if (!whole)
        state.SkipWithError("a recording does not hold every block recorded");
    if (!(peak > 0.3f))
        state.SkipWithError("the playbacks did not sound");
    state.counters["worst_block_us"] = worst;
    state.counters["block_budget_us"] = 1e6 * SGBlockLength / SGSampleRate;
}
BENCHMARK(BM_EightPlaybacksEightRecordings)->Unit(benchmark::kMicrosecond)->Iterations(1723)->Repetitions(5);

#ifdef PF_BENCH_DISK_THREAD
// The disk thread's throughput: a recording handed to it as fast as its ring takes blocks, until
// 60 s of stereo sound are in the file (MB/s of sound written), and a 30 s file read ahead as fast
// as a reader takes it (MB/s read). Each checks the frames that arrived.
void BM_DiskThreadWrites(benchmark::State& state)
{
    const char* dir = std::getenv("PF_BENCH_DIR");
    const std::string path = std::string(dir != nullptr ? dir : "/var/tmp") + "/pf-bench-write-" + std::to_string(::getpid()) + ".wav";
    constexpr uint32_t kFrames = SGBlockLength * 10336;  // 60 s in whole blocks
    std::vector<int16_t> block(SGBlockLength * 2, 1000);
    for (auto _ : state) {
        auto file = std::make_unique<PFWaveOutFile>(path.c_str(), 44100, int16_t{2}, true);
        pf::SoundfileDisk& disk = pf::SoundfileDisk::Instance();
        auto job = std::make_shared<PFSoundOutDisk>(std::move(file), disk);
        disk.Add(job);
        job->Send(PFSoundOutDisk::Order::Append);
        for (uint32_t done = 0; done < kFrames; done += SGBlockLength) {
            while (!job->Record(block.data(), block.size())) {
                job->Wake();
                std::this_thread::yield();
            }
        }
        job->Send(PFSoundOutDisk::Order::StopRecording);
        job->Release();
        disk.WaitIdle();
        WaveFileStats st;
        ReadWaveFileStats(path.c_str(), st);
        if (!st.ok || st.frameCount != kFrames) {
            state.SkipWithError("the file does not hold every frame");
            break;
        }
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFrames) * 4);
}
BENCHMARK(BM_DiskThreadWrites)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_DiskThreadReads(benchmark::State& state)
{
    const std::string& path = BenchFile();  // 30 s at 48 kHz
    WaveFileStats st;
    ReadWaveFileStats(path.c_str(), st);
    SGSignal left, right;
    for (auto _ : state) {
        PFSoundfileStream<PFIndexedBufferIterator<SGSignal>> stream(path.c_str(), st, &pf::SoundfileDisk::Instance());
        float peak = 0.0f;
        while (!stream.AtEnd()) {
            PFIndexedBufferIterator<SGSignal> it[2] = {{&left, 0}, {&right, 0}};
            stream.Read(it, 2, SGBlockLength, 0.0);
            peak = std::max(peak, std::fabs(left[0]));
        }
        if (!(peak > 0.4f) || !stream.ReadsAhead()) {
            state.SkipWithError("the file did not arrive");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(st.frameCount) * 4);
}
BENCHMARK(BM_DiskThreadReads)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
#endif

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
