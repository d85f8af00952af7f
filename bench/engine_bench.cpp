// The real-time engine:
// - DeviceBuffer: the block callback's cost per 4096-frame device buffer with 8 input and 8 output
//   pairs routed over a graph that does nothing but pass each input pair to its output pair, with
//   the graph's own share measured apart; reported as fractions of the buffer's 92.9 ms.
// - GraphLockWait: how long the audio thread waits for the graph lock while another thread opens
//   a 100-contraption document in a loop.
// - OfflineRender: a reference patch (table oscillator -> reverb -> 375 ms feedback delay ->
//   SoundOut) rendered for 60 s of audio through the document's block step into a WAVE file the
//   way the export drives it; reported as times faster than real time. The run checks the file it
//   wrote: every frame there, a peak of about two thirds of full scale and no sample limited.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ReferencePatch.h"
#include "engine/PFAux.h"
#include "engine/PFIOContraptionMakers.h"
#include "engine/PFIOContraptionPool.h"
#include "engine/PFSoundIn.h"
#include "engine/RealTimeEng.h"
#include "engine/RealTimeEngDocumentLink.h"
#include "engine/WaveFile.h"
#include "patch/PFContraptionFactory.h"
#include "patch/PFDocument.h"
#include "patch/PFMidiControl.h"
#include "patch/testing/PFFakes.h"
#include "patch/testing/PFTestTypes.h"
#include "platform/RealTime.h"
#include "platform/devices/VirtualWave.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

std::string ScratchPath(const std::string& name)
{
    const char* dir = std::getenv("PF_BENCH_DIR");
    return std::string(dir != nullptr ? dir : "/var/tmp") + "/pf-engine-bench-" + std::to_string(::getpid()) + "-" +
           name;
}

// ---------------------------------------------------------------------------------------------
// The program's document with the reference types and the I/O types registered once.

struct Program {
    pf::bench::ReferenceMakers reference;
    pf::test::TestMaker<pf::test::TestProcessor> gain{"Gain", "Effects"};
    pf::fake::DocDialogs dialogs;
    pf::fake::ScopedPorts ports;
    PFDocument* doc = nullptr;

    Program()
    {
        PFContraptionFactory::Instance().RegisterMakers({&reference.osc, &reference.reverb, &reference.delay, &gain});
        pf::RegisterIOContraptionMakers();
        doc = PFDocument::CreateInstance(dialogs, std::make_unique<pf::fake::AppData>());
    }
    static Program& Get()
    {
        static Program program;
        return program;
    }
};

// ---------------------------------------------------------------------------------------------

void BM_DeviceBuffer(benchmark::State& state)
{
    const bool shared = state.range(0) != 0;
    const int frames = 4096;
    std::vector<pf::VirtualWaveSystem::DeviceSetup> ins;
    std::vector<pf::VirtualWaveSystem::DeviceSetup> outs;
    for (int i = 0; i < 8; ++i) {
        ins.push_back({"in" + std::to_string(i), 2, true});
        outs.push_back({"out" + std::to_string(i), 2, true});
    }
    auto devices = std::make_shared<pf::VirtualWaveSystem>(ins, outs);
    SGDynSigContext context;
    pf::GraphOnlyDocument document(context);
    PFIOContraptionPool pool;
    PFMidiControlServer server;
    std::vector<SGSignalProcessor*> processors;
    {
        auto engine = std::make_unique<TRealTimeEngine>(devices, std::vector<pf::MidiPortInfo>{});
        engine->SetDocument(&document);
        engine->SetPool(&pool);
        engine->SetMidiControlServer(&server);
        for (int pair = 0; pair < 8; ++pair) {
            SGSignalProcessor* in = pair == 0 ? static_cast<SGSignalProcessor*>(pool.AcquireSoundIn())
                                              : pool.AcquireAuxIn(pair - 1);
            SGSignalProcessor* out = pair == 0 ? static_cast<SGSignalProcessor*>(pool.AcquireSoundOut())
                                               : pool.AcquireAuxOut(pair - 1);
            in->SetContext(&context);
            out->SetContext(&context);
            context.Connect(in, 0, out, 0);
            context.Connect(in, 1, out, 1);
            engine->inDevice[pair] = pair + 1;
            // Shared: pairs 0-1 and 2-3 each sum onto one device.
            engine->outDevice[pair] = shared ? (pair < 4 ? pair / 2 + 1 : pair - 1) : pair + 1;
        }
        engine->WaveStream().SetOutputBuffers(4, frames * 4);
        engine->WaveStream().SetInputBuffers(4, frames * 4);
        engine->EnableAudio();

        const pf::EngineRouting& routing = engine->Routing();
        std::vector<std::vector<int16_t>> inBuf(8), outBuf(8);
        const int16_t* inPtr[8] = {};
        int16_t* outPtr[8] = {};
        for (int s = 0; s < routing.in.slotCount; ++s) {
            inBuf[s].resize(static_cast<size_t>(frames) * routing.in.slotChannels[s]);
            for (size_t i = 0; i < inBuf[s].size(); ++i)
                inBuf[s][i] = static_cast<int16_t>((i * 131) % 30000 - 15000);
            inPtr[s] = inBuf[s].data();
        }
        for (int s = 0; s < routing.out.slotCount; ++s) {
            outBuf[s].resize(static_cast<size_t>(frames) * routing.out.slotChannels[s]);
            outPtr[s] = outBuf[s].data();
        }

        uint32_t stamp = 1000;
        Clock::duration callbackTime{};
        int64_t calls = 0;
        for (auto _ : state) {
            const auto t0 = Clock::now();
            engine->ProcessDeviceBlock(engine->WaveStream(), inPtr, outPtr, frames, stamp);
            callbackTime += Clock::now() - t0;
            ++calls;
            stamp += 93;
            benchmark::DoNotOptimize(outBuf[0].data());
        }
        // The graph's own share: the same 16 blocks without the engine around them.
        const int graphRuns = 200;
        const auto g0 = Clock::now();
        for (int r = 0; r < graphRuns; ++r) {
            SGLock lock(context.Mutex());
            for (int k = 0; k < frames / 256; ++k)
                document.ProcessBlock();
        }
        const double graphPerBuffer = Seconds(Clock::now() - g0) / graphRuns;
        const double perBuffer = Seconds(callbackTime) / static_cast<double>(std::max<int64_t>(calls, 1));
        const double bufferSeconds = frames / SGSampleRate;
        state.counters["buffer_fraction"] = perBuffer / bufferSeconds;
        state.counters["graph_fraction"] = graphPerBuffer / bufferSeconds;
        state.counters["outside_graph_fraction"] = std::max(0.0, perBuffer - graphPerBuffer) / bufferSeconds;
        state.counters["outside_graph_us"] = std::max(0.0, perBuffer - graphPerBuffer) * 1e6;

        devices->RunRealTime(256);
        engine.reset();
        devices->StopRealTime();
    }
    for (int pair = 0; pair < 8; ++pair) {
        if (pair == 0) {
            pool.ReleaseSoundIn();
            pool.ReleaseSoundOut();
        } else {
            pool.ReleaseAuxIn(pair - 1);
            pool.ReleaseAuxOut(pair - 1);
        }
    }
}
BENCHMARK(BM_DeviceBuffer)->Arg(0)->Arg(1)->ArgName("shared")->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------------------------

void BM_GraphLockWait(benchmark::State& state)
{
    Program& program = Program::Get();
    PFDocument& doc = *program.doc;
    doc.Clear();
    // A document of 100 contraptions: SoundIn, a chain of 98 gains, SoundOut.
    PFContraption* previous = doc.CreateContraptionByType("SoundIn");
    for (int i = 0; i < 98; ++i) {
        PFContraption* g = doc.CreateContraptionByType("Gain");
        doc.Connect(*previous, 0, *g, 0);
        previous = g;
    }
    PFContraption* out = doc.CreateContraptionByType("SoundOut");
    doc.Connect(*previous, 0, *out, 0);
    const std::string path = ScratchPath("lock.pfz");
    program.dialogs.savePaths.push_back(path);
    if (!doc.SaveAs()) {
        state.SkipWithError("the document could not be saved");
        return;
    }

    auto devices = std::make_shared<pf::VirtualWaveSystem>(
        std::vector<pf::VirtualWaveSystem::DeviceSetup>{{"in", 2, true}},
        std::vector<pf::VirtualWaveSystem::DeviceSetup>{{"out", 2, true}});
    pf::PatchDocumentLink link(doc);
    TRealTimeEngine engine(devices, {});
    engine.SetDocument(&link);
    engine.inDevice[0] = 1;
    engine.outDevice[0] = 1;
    engine.WaveStream().SetOutputBuffers(4, 2048);  // 512 frames, 11.6 ms
    engine.WaveStream().SetInputBuffers(4, 2048);
    engine.EnableAudio();
    const pf::EngineRouting& routing = engine.Routing();
    const int frames = 512;
    std::vector<int16_t> inBuf(frames * 2, 100), outBuf(frames * 2);
    const int16_t* inPtr[8] = {};
    int16_t* outPtr[8] = {};
    if (routing.in.slotCount > 0)
        inPtr[0] = inBuf.data();
    outPtr[0] = outBuf.data();

    std::vector<double> waits;
    waits.reserve(100000);
    int loads = 0;
    double loadSeconds = 0.0;
    double loadMax = 0.0;
    bool realTime = false;
    // How late the audio thread wakes for its next buffer, lock or no lock: on a loaded virtual
    // machine a whole processor can stand still for milliseconds, and a holder of the lock stalled
    // that way keeps the audio thread waiting however short its hold.
    double wakeLateMax = 0.0;
    for (auto _ : state) {
        std::atomic<bool> run{true};
        // The audio thread, paced like a device with 512-frame buffers.
        std::thread audio([&] {
            realTime = pf::RaiseToRealTime();  // as the stream's output thread does
            auto next = Clock::now();
            uint32_t stamp = 1000;
            while (run.load()) {
                {
                    const auto t0 = Clock::now();
                    SGLock hold(doc.GraphLock());
                    waits.push_back(Seconds(Clock::now() - t0));
                    engine.ProcessDeviceBlock(engine.WaveStream(), inPtr, outPtr, frames, stamp);
                }
                stamp += 12;
                next += std::chrono::microseconds(11610);
                std::this_thread::sleep_until(next);
                wakeLateMax = std::max(wakeLateMax, Seconds(Clock::now() - next));
            }
        });
        // Open the document again and again for 3 s.
        const auto end = Clock::now() + std::chrono::seconds(3);
        while (Clock::now() < end) {
            if (doc.IsModified())
                program.dialogs.saveChanges.push_back(pf::fake::DocDialogs::Answer::No);
            const auto l0 = Clock::now();
            if (!doc.Open(path) || doc.ContraptionCount() != 100) {
                state.SkipWithError("the document did not load");
                break;
            }
            const double load = Seconds(Clock::now() - l0);
            loadSeconds += load;
            loadMax = std::max(loadMax, load);
            ++loads;
        }
        run.store(false);
        audio.join();
    }
    std::sort(waits.begin(), waits.end());
    if (!waits.empty()) {
        state.counters["wait_mean_us"] = [&] {
            double s = 0;
            for (double w : waits)
                s += w;
            return s / waits.size() * 1e6;
        }();
        state.counters["wait_p99_us"] = waits[waits.size() * 99 / 100] * 1e6;
        state.counters["wait_max_us"] = waits.back() * 1e6;
        state.counters["buffers"] = static_cast<double>(waits.size());
    }
    state.counters["load_ms"] = loads ? loadSeconds / loads * 1e3 : 0.0;
    state.counters["loads"] = loads;
    state.counters["load_max_ms"] = loadMax * 1e3;
    state.counters["audio_thread_realtime"] = realTime ? 1 : 0;
    state.counters["wake_late_max_us"] = wakeLateMax * 1e6;

    devices->RunRealTime(256);
    engine.DisableAudio();
    devices->StopRealTime();
    doc.Clear();
    std::remove(path.c_str());
}
BENCHMARK(BM_GraphLockWait)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------------------------------------

// The frame count and the sample peak of a 16-bit stereo render.
struct RenderedFile {
    uint32_t frames = 0;
    double peak = 0.0;       // of full scale (32767)
    uint64_t fullScale = 0;  // samples at +-32767 or beyond
};

RenderedFile ReadRendered(const std::string& path)
{
    RenderedFile result;
    WaveFileStats stats;
    ReadWaveFileStats(path.c_str(), stats);
    if (!stats.ok || stats.channels != 2 || stats.sampleFormat != 2)
        return result;
    std::ifstream file(path, std::ios::binary);
    file.seekg(stats.dataOffset);
    std::vector<int16_t> samples(static_cast<size_t>(stats.frameCount) * 2);
    file.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    if (!file)
        return result;
    int peak = 0;
    for (int16_t s : samples) {
        const int magnitude = std::abs(static_cast<int>(s));
        peak = std::max(peak, magnitude);
        result.fullScale += magnitude >= 32767 ? 1 : 0;
    }
    result.frames = stats.frameCount;
    result.peak = peak / 32767.0;
    return result;
}

void BM_OfflineRender(benchmark::State& state)
{
    Program& program = Program::Get();
    PFDocument& doc = *program.doc;
    const double seconds = 60.0;
    const uint32_t totalFrames = static_cast<uint32_t>(seconds * SGSampleRate);
    const std::string path = ScratchPath("render.wav");
    double renderSeconds = 0.0;
    int64_t renders = 0;
    for (auto _ : state) {
        state.PauseTiming();
        pf::bench::BuildReferencePatch(doc);
        std::remove(path.c_str());
        state.ResumeTiming();

        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(pf::bench::PlainRender(doc, path, totalFrames));
        renderSeconds += Seconds(Clock::now() - t0);
        ++renders;
    }
    // What the last render wrote: every frame, loud, and nowhere at full scale (a render that
    // clips could hide a broken patch behind a wall of limited samples).
    const RenderedFile rendered = ReadRendered(path);
    doc.Clear();
    std::remove(path.c_str());
    if (rendered.frames != totalFrames) {
        state.SkipWithError("the render did not write every frame");
        return;
    }
    if (rendered.peak < pf::bench::kReferencePeakLow) {
        state.SkipWithError("the render is quieter than the patch plays");
        return;
    }
    if (rendered.fullScale > 0 || rendered.peak > pf::bench::kReferencePeakHigh) {
        state.SkipWithError("the render is louder than the patch plays, or clips");
        return;
    }
    state.counters["realtime_factor"] = renders ? seconds * renders / renderSeconds : 0.0;
    state.counters["audio_seconds"] = seconds;
    state.counters["peak"] = rendered.peak;
}
BENCHMARK(BM_OfflineRender)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
