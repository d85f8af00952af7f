// The offline export ("Export as Wave File..."):
// - RenderCore: the reference document (tests/data/reference-patch.pfz: test generator -> reverb ->
//   stereo delay with feedback -> SoundOut, made only of types the program ships) rendered for
//   60 s through the export's render core (RenderExportChunk, chunk by chunk into one chunk's
//   buffer, as the export does) with no file at all; "render_ms" is the render time of the 60 s,
//   the figure to hold against other engines' render of the same chain. Each run checks what it
//   produced: every block of the 60 s and the document's peak level, below full scale.
// - RenderCoreEveryType: the same for the every-type document (bench/every-type.pfz: one
//   contraption of every type, the test plug-in tp_gain in the plug-in host, the song playing at
//   120 beats a minute, the SoundIn file started), "realtime_factor" its times real time.
// - EveryTypeShares: the every-type document's 60 s once more, through a copy of the block step
//   that times each contraption's processing (benchmark code only: the product's block step is
//   not touched); "slowest_type_percent" is the slowest type's share of the whole render, the
//   label names the slowest types. Before it times anything the copy renders 2 s beside the render
//   core, noise seeded alike, and must give the same samples.
// - ExportReference: 60 s of a patch exported through pf::ExportAsWave as a timed segment: chunked
//   rendering, the 16-bit conversion, file writes, the final sync and rename. Two patches:
//    - patch:0, the engine benchmark's reference patch (table oscillator -> reverb -> feedback
//      delay -> SoundOut, made of test types), whose offline render figure the export is compared
//      with;
//    - patch:1, the reference document above, opened from the file.
//   Each iteration also renders the same patch, freshly built or opened, the way the engine
//   benchmark's offline render does (block step, conversion, plain writes), so the export's own
//   cost shows as `overhead_percent` against a figure measured on the same machine at the same
//   moment.
//
//   Reported: frames a second and times real time of the export, the same for the plain render,
//   the longest wall time between two progress reports (the user interface's responsiveness), and
//   the overhead. Run with the files on the disk (the export's sync makes its file durable, which
//   the plain render's never is) and on the memory file system (the core's own cost). Each export
//   is checked: 2646000 frames in the file, the peak level the patch gives (the document's below
//   full scale), and the same samples as the plain render (to the last bit where the patch
//   dithers).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "EveryTypeDocument.h"
#include "ReferencePatch.h"
#include "engine/PFIOContraptionMakers.h"
#include "engine/PFIOContraptionPool.h"
#include "engine/PFWaveExport.h"
#include "engine/RealTimeEngMeters.h"
#include "engine/SoundfileLoader.h"
#include "engine/WaveFile.h"
#include "modules/effects/EffectMakers.h"
#include "modules/sources/SourceMakers.h"
#include "patch/PFContraption.h"
#include "patch/PFContraptionFactory.h"
#include "patch/PFPropertyControllerTable.h"
#include "patch/testing/PFFakes.h"
#include "platform/RealTime.h"
#include "platform/Contracts.h"
#include "signal/SGNoise.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kSeconds = 60.0;
constexpr uint32_t kFrames = 2646000;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Where the files go: 0 a folder on the disk (PF_BENCH_DIR, else /var/tmp); 1 the memory file
// system, where writes, sync and rename cost next to nothing and only the core's own work shows.
std::string ScratchFolder(int where)
{
    if (where == 1)
        return "/dev/shm";
    const char* dir = std::getenv("PF_BENCH_DIR");
    return dir != nullptr ? dir : "/var/tmp";
}

std::string ScratchPath(int where, const std::string& name)
{
    return ScratchFolder(where) + "/pf-export-bench-" + std::to_string(::getpid()) + "-" + name;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int16_t SampleAt(const std::string& wave, std::size_t i)
{
    return static_cast<int16_t>(static_cast<uint8_t>(wave[i]) | (static_cast<uint8_t>(wave[i + 1]) << 8));
}

// The largest difference between two samples of two WAVE files of the same layout (the headers
// compared byte for byte); 65536 when they differ in anything else.
int LargestDifference(const std::string& a, const std::string& b)
{
    if (a.size() != b.size() || a.size() < 44 || a.compare(0, 44, b, 0, 44) != 0)
        return 65536;
    int largest = 0;
    for (std::size_t i = 44; i + 1 < a.size(); i += 2)
        largest = std::max(largest, std::abs(SampleAt(a, i) - SampleAt(b, i)));
    return largest;
}

struct Program {
    pf::bench::ReferenceMakers makers;
    pf::fake::DocDialogs dialogs;
    pf::fake::ScopedPorts ports;
    std::unique_ptr<pf::bench::EveryTypeMakers> everyType; // the plug-in type the makers above leave
    PFDocument* doc = nullptr;

    Program()
    {
        PFContraptionFactory& factory = PFContraptionFactory::Instance();
        factory.RegisterMakers({&makers.osc, &makers.reverb, &makers.delay});
        for (PFContraptionMaker* maker : pf::SourceMakers())
            factory.RegisterMaker(*maker);
        for (PFContraptionMaker* maker : pf::EffectMakers())
            factory.RegisterMaker(*maker);
        pf::RegisterIOContraptionMakers();
        everyType = std::make_unique<pf::bench::EveryTypeMakers>(PF_TEST_PLUGIN_DIR);
        pf::bench::FindSoundfilesIn(std::string(PF_SOURCE_DIR) + "/tests/data");
        doc = PFDocument::CreateInstance(dialogs, std::make_unique<pf::fake::AppData>());
    }
    static Program& Get()
    {
        static Program program;
        return program;
    }
};

// A patch to export, made afresh before each render, and the peak levels its output may have.
struct Subject {
    bool (*make)(Program& program);
    int minPeak;
    int maxPeak;
    int tolerance;  // between the export and the plain render, in steps of 16 bits
    void (*start)() = nullptr;  // after the transport started, what a user starts by hand
};

bool MakeEnginePatch(Program& program)
{
    pf::bench::BuildReferencePatch(*program.doc);
    return true;
}

bool OpenReferenceDocument(Program& program)
{
    if (program.doc->IsModified())
        program.dialogs.saveChanges.push_back(pf::fake::DocDialogs::Answer::No);
    return program.doc->Open(std::string(PF_SOURCE_DIR) + "/tests/data/reference-patch.pfz") &&
           program.doc->ContraptionCount() == 4;
}

bool OpenEveryTypeDocument(Program& program)
{
    if (program.doc->IsModified())
        program.dialogs.saveChanges.push_back(pf::fake::DocDialogs::Answer::No);
    if (!program.doc->Open(std::string(PF_SOURCE_DIR) + "/bench/every-type.pfz") ||
        program.doc->ContraptionCount() != static_cast<int>(program.everyType->All().size()))
        return false;
    program.everyType->QuietenPlugin();
    return true;
}

void StartSoundInFile()
{
    pf::bench::StartSoundInFile(PFIOContraptionPool::Instance());
}

const Subject kSubjects[] = {
    // About two thirds of full scale, never limited.
    {&MakeEnginePatch, static_cast<int>(pf::bench::kReferencePeakLow * 32767),
     static_cast<int>(pf::bench::kReferencePeakHigh * 32767), 0},
    // 0.05 of full scale, and below it. The reverb and the delay dither with noise seeded from the
    // time of day, which moves the last bit of a sample now and then.
    {&OpenReferenceDocument, 1639, 32766, 1},
    // The every-type document: about half of full scale over the 60 s, never limited.
    {&OpenEveryTypeDocument, 8192, 32766, 0, &StartSoundInFile},
};

// The render core alone: the blocks the export renders for 60 s (whole chunks, then the blocks
// the last frames need) into one chunk's buffer, with the transport started from 0 as the export
// starts it. Only the render is timed; the peak of each chunk is taken after it.
// Opens or builds the subject afresh and starts it from 0 as the export does; false when it could
// not be made.
bool StartSubject(Program& program, const Subject& subject)
{
    if (!subject.make(program))
        return false;
    program.doc->ResetProcessors();
    program.doc->Play();
    program.doc->SetSongPosition(0.0);
    if (subject.start)
        subject.start();
    return true;
}

void RenderCore(benchmark::State& state, const Subject& subject)
{
    Program& program = Program::Get();
    PFDocument& doc = *program.doc;
    PFIOContraptionPool& pool = PFIOContraptionPool::Instance();
    std::vector<int16_t> buffer(static_cast<std::size_t>(pf::kExportChunkFrames) * 2);
    const uint32_t wholeChunks = kFrames / pf::kExportChunkFrames;
    const uint32_t lastBlocks = (kFrames % pf::kExportChunkFrames + SGBlockLength - 1) / SGBlockLength;
    const uint64_t expectedBlocks = uint64_t{wholeChunks} * (pf::kExportChunkFrames / SGBlockLength) + lastBlocks;
    double renderSeconds = 0.0;
    int64_t renders = 0;
    int peak = 0;
    for (auto _ : state) {
        if (!StartSubject(program, subject)) {
            state.SkipWithError("the document did not open");
            return;
        }
        double seconds = 0.0;
        uint64_t blocks = 0;
        int runPeak = 0;
        for (uint32_t chunk = 0; chunk <= wholeChunks; ++chunk) {
            const uint32_t frames = chunk < wholeChunks ? pf::kExportChunkFrames : lastBlocks * SGBlockLength;
            if (frames == 0)
                break;
            const auto t0 = Clock::now();
            const uint32_t rendered = RenderExportChunk(doc, pool, buffer.data(), frames);
            seconds += Seconds(Clock::now() - t0);
            blocks += rendered;
            for (std::size_t i = 0; i < static_cast<std::size_t>(rendered) * SGBlockLength * 2; ++i)
                runPeak = std::max(runPeak, std::abs(static_cast<int>(buffer[i])));
        }
        doc.Stop();
        state.SetIterationTime(seconds);
        if (blocks != expectedBlocks || blocks * SGBlockLength < kFrames) {
            state.SkipWithError(("the render made " + std::to_string(blocks) + " blocks").c_str());
            return;
        }
        if (runPeak < subject.minPeak || runPeak > subject.maxPeak) {
            state.SkipWithError(("the render's peak level is not the document's: " + std::to_string(runPeak)).c_str());
            return;
        }
        peak = std::max(peak, runPeak);
        renderSeconds += seconds;
        ++renders;
    }
    if (renders > 0) {
        const double mean = renderSeconds / static_cast<double>(renders);
        state.counters["render_ms"] = mean * 1e3;
        state.counters["realtime_factor"] = kSeconds / mean;
        state.counters["peak"] = peak;
        state.counters["frames"] = static_cast<double>(expectedBlocks * SGBlockLength);
    }
    doc.Clear();
}
void BM_RenderCore(benchmark::State& state)
{
    RenderCore(state, kSubjects[1]);
}
BENCHMARK(BM_RenderCore)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_RenderCoreEveryType(benchmark::State& state)
{
    RenderCore(state, kSubjects[2]);
}
BENCHMARK(BM_RenderCoreEveryType)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(5.0);

// The render core's block step again, with each contraption's processing timed: the SoundIn
// file, the controllers, each scheduled pipe's inlet sums and processing in the graph's order, the
// feedback guards, the song clock, the soundfile loads, the conversion. Adds each pipe's time to
// its type's (SoundIn's file reading to SoundIn). The peak of the converted block is returned.
class TimedBlockStep {
public:
    TimedBlockStep(PFDocument& doc, PFIOContraptionPool& pool) : doc_(doc), pool_(pool) {}

    int Step(int16_t* out)
    {
        pf::ScopedThreadRole role(pf::ThreadRole::Audio);
        SGDynSigContext& graph = doc_.Graph();
        SGLock lock(graph.Mutex());
        pf::EnableDenormalFlush();
        auto t0 = Clock::now();
        if (PFSoundIn* soundIn = pool_.GetSoundIn()) {
            float peakLeft = 0.0f;
            float peakRight = 0.0f;
            soundIn->ProcessDeviceInput(nullptr, 0, 2, peakLeft, peakRight);
            t0 = Add("SoundIn", t0);
        }
        const double position = graph.SongPosition();
        const PFTransportState transport = doc_.TransportState();
        for (PFContraption* contraption : PFContraptionFactory::Instance().Contraptions())
            contraption->Controllers().Update(position, transport);
        t0 = Add("(controllers)", t0);
        for (SGDynSigPipe* pipe : graph.UpdateList()) {
            pipe->SumInlets();
            pipe->Process();
            t0 = Add(pipe->Owner() ? pipe->Owner()->TypeName() : std::string("(other)"), t0);
        }
        for (SGDynSigContext::OutletLimiter* limiter : graph.ActiveLimiters())
            limiter->Process(limiter->pipe->OutletSignal(limiter->outlet));
        if (graph.IsRunning() && graph.SamplesPerTick() > 0.0)
            graph.SetSongPosition(position + SGBlockLength / graph.SamplesPerTick());
        if (pf::SoundfileLoadsPending())
            pf::WaitForSoundfileLoads();
        t0 = Add("(feedback guards, clock, soundfile loads)", t0);
        const SGSignal* left = nullptr;
        const SGSignal* right = nullptr;
        if (!pool_.GetOutputBuffers(0, left, right))
            return -1;
        float peakLeft = 0.0f;
        float peakRight = 0.0f;
        pf::WriteOutputPair(out, 0, 2, left->Samples(), right->Samples(), peakLeft, peakRight);
        Add("(conversion)", t0);
        int peak = 0;
        for (uint32_t i = 0; i < 2 * SGBlockLength; ++i)
            peak = std::max(peak, std::abs(static_cast<int>(out[i])));
        return peak;
    }
    const std::map<std::string, double>& Seconds() const { return seconds_; }

private:
    Clock::time_point Add(const std::string& what, Clock::time_point since)
    {
        const Clock::time_point now = Clock::now();
        seconds_[what] += ::Seconds(now - since);
        return now;
    }

    PFDocument& doc_;
    PFIOContraptionPool& pool_;
    std::map<std::string, double> seconds_;
};

// Renders the first blocks both ways from the same start, noise seeded alike: true when the timed
// copy of the block step gives the render core's samples.
bool TimedStepRendersAsTheCore(Program& program, const Subject& subject)
{
    PFIOContraptionPool& pool = PFIOContraptionPool::Instance();
    constexpr uint32_t kBlocks = 2 * 44100 / SGBlockLength;
    std::vector<int16_t> core(kBlocks * SGBlockLength * 2);
    std::vector<int16_t> timed(core.size());
    pf::SetNoiseSeedSeconds(1234);
    for (int way = 0; way < 2; ++way) {
        if (!StartSubject(program, subject))
            return false;
        if (way == 0) {
            RenderExportChunk(*program.doc, pool, core.data(), kBlocks * SGBlockLength);
        } else {
            TimedBlockStep step(*program.doc, pool);
            for (uint32_t b = 0; b < kBlocks; ++b)
                step.Step(timed.data() + static_cast<std::size_t>(b) * SGBlockLength * 2);
        }
        program.doc->Stop();
    }
    pf::SetNoiseSeedSeconds(-1);
    return core == timed;
}

void BM_EveryTypeShares(benchmark::State& state)
{
    Program& program = Program::Get();
    PFDocument& doc = *program.doc;
    const Subject& subject = kSubjects[2];
    if (!TimedStepRendersAsTheCore(program, subject)) {
        state.SkipWithError("the timed block step does not render as the render core");
        return;
    }
    const uint64_t blocks = (kFrames + SGBlockLength - 1) / SGBlockLength;
    std::vector<int16_t> block(SGBlockLength * 2);
    std::map<std::string, double> byType;
    double total = 0.0;
    for (auto _ : state) {
        if (!StartSubject(program, subject)) {
            state.SkipWithError("the document did not open");
            return;
        }
        TimedBlockStep step(doc, PFIOContraptionPool::Instance());
        int peak = 0;
        const auto t0 = Clock::now();
        for (uint64_t b = 0; b < blocks; ++b)
            peak = std::max(peak, step.Step(block.data()));
        const double seconds = Seconds(Clock::now() - t0);
        doc.Stop();
        state.SetIterationTime(seconds);
        if (peak < subject.minPeak || peak > subject.maxPeak) {
            state.SkipWithError(("the render's peak level is not the document's: " + std::to_string(peak)).c_str());
            return;
        }
        for (const auto& [type, s] : step.Seconds())
            byType[type] += s;
        total += seconds;
    }
    std::vector<std::pair<double, std::string>> ranked;
    for (const auto& [type, s] : byType) {
        if (type.front() != '(')
            ranked.push_back({s, type});
    }
    std::sort(ranked.rbegin(), ranked.rend());
    if (ranked.empty() || total <= 0.0)
        return;
    std::string label;
    for (std::size_t i = 0; i < ranked.size() && i < 5; ++i) {
        char part[96];
        std::snprintf(part, sizeof part, "%s%s %.1f%%", i ? ", " : "", ranked[i].second.c_str(),
                      100.0 * ranked[i].first / total);
        label += part;
    }
    state.SetLabel(label);
    state.counters["slowest_type_percent"] = 100.0 * ranked[0].first / total;
    state.counters["types"] = static_cast<double>(ranked.size());
    doc.Clear();
}
BENCHMARK(BM_EveryTypeShares)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(5.0);

// Counts the progress reports and keeps the longest wall time between two.
class TimingProgress final : public pf::ExportProgress {
public:
    void Start(const std::string&, const std::string&, const std::string&) override { last_ = Clock::now(); }
    void SetLabels(const std::string&, const std::string&) override {}
    void SetProgress(double) override {}
    void ProcessMessages() override
    {
        const auto now = Clock::now();
        longest = std::max(longest, Seconds(now - last_));
        last_ = now;
        ++reports;
    }
    bool Cancelled() override { return false; }
    void End() override {}

    double longest = 0.0;
    int reports = 0;

private:
    Clock::time_point last_;
};

// The same, on the patch made afresh; returns its wall time.
double TimedPlainRender(Program& program, const Subject& subject, const std::string& path)
{
    subject.make(program);
    std::remove(path.c_str());
    const auto start = Clock::now();
    benchmark::DoNotOptimize(pf::bench::PlainRender(*program.doc, path, kFrames));
    return Seconds(Clock::now() - start);
}

void BM_ExportReference(benchmark::State& state)
{
    Program& program = Program::Get();
    PFDocument& doc = *program.doc;
    const Subject& subject = kSubjects[state.range(0)];
    const int where = static_cast<int>(state.range(1));
    if (access(ScratchFolder(where).c_str(), W_OK) != 0) {
        state.SkipWithError(("no folder to write in: " + ScratchFolder(where)).c_str());
        return;
    }
    const std::string plainPath = ScratchPath(where, "plain.wav");
    const std::string exportPath = ScratchPath(where, "export.wav");
    double exportSeconds = 0.0;
    double plainSeconds = 0.0;
    double longestReport = 0.0;
    int64_t runs = 0;
    for (auto _ : state) {
        // The two renders take turns going first, so neither always meets the other's file still
        // being written back to the disk.
        const bool plainFirst = runs % 2 == 0;
        if (plainFirst)
            plainSeconds += TimedPlainRender(program, subject, plainPath);
        if (!subject.make(program)) {
            state.SkipWithError("the patch could not be made");
            break;
        }
        pf::ExportRequest request;
        request.path = exportPath;
        request.kind = pf::ExportKind::TimedSegment;
        request.preRoll = 0.0;
        request.record = kSeconds;
        TimingProgress progress;
        std::remove(exportPath.c_str());
        const auto e0 = Clock::now();
        const pf::ExportResult result = pf::ExportAsWave(doc, PFIOContraptionPool::Instance(), request, progress);
        const double elapsed = Seconds(Clock::now() - e0);
        state.SetIterationTime(elapsed);
        exportSeconds += elapsed;
        longestReport = std::max(longestReport, progress.longest);
        ++runs;
        if (!plainFirst)
            plainSeconds += TimedPlainRender(program, subject, plainPath);

        // What was produced.
        WaveFileStats stats;
        ReadWaveFileStats(exportPath.c_str(), stats);
        if (result.status != pf::ExportStatus::Done || !stats.ok || stats.frameCount != kFrames) {
            state.SkipWithError("the export did not write 60 s");
            break;
        }
        const std::string exported = ReadAll(exportPath);
        int peak = 0;
        for (size_t i = 44; i + 1 < exported.size(); i += 2)
            peak = std::max(peak, std::abs(static_cast<int>(SampleAt(exported, i))));
        if (peak < subject.minPeak || peak > subject.maxPeak) {
            state.SkipWithError(("the export's peak level is not the patch's: " + std::to_string(peak)).c_str());
            break;
        }
        const int difference = LargestDifference(exported, ReadAll(plainPath));
        if (difference > subject.tolerance) {
            state.SkipWithError(("the export differs from the plain render of the same patch by " +
                                 std::to_string(difference))
                                    .c_str());
            break;
        }
        state.counters["peak"] = peak;
    }
    if (runs > 0) {
        const double exportMean = exportSeconds / static_cast<double>(runs);
        const double plainMean = plainSeconds / static_cast<double>(runs);
        state.counters["frames_per_second"] = kFrames / exportMean;
        state.counters["realtime_factor"] = kSeconds / exportMean;
        state.counters["plain_realtime_factor"] = kSeconds / plainMean;
        state.counters["overhead_percent"] = (exportMean / plainMean - 1.0) * 100.0;
        state.counters["report_interval_max_ms"] = longestReport * 1e3;
        state.counters["chunk_audio_s"] = pf::kExportChunkFrames / SGSampleRate;
    }
    doc.Clear();
    std::remove(plainPath.c_str());
    std::remove(exportPath.c_str());
}
BENCHMARK(BM_ExportReference)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"patch", "memory_fs"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

} // namespace

BENCHMARK_MAIN();
