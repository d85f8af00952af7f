// The offline export ("Export as Wave File..."):
// - RenderCore: the reference document (tests/data/reference-patch.pfz: test generator -> reverb ->
//   stereo delay with feedback -> SoundOut, made only of types the program ships) rendered for
//   60 s through the export's render core (RenderExportChunk, chunk by chunk into one chunk's
//   buffer, as the export does) with no file at all; "render_ms" is the render time of the 60 s,
//   the figure to hold against other engines' render of the same chain. Each run checks what it
//   produced: every block of the 60 s and the document's peak level, below full scale.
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
#include <string>
#include <unistd.h>
#include <vector>

#include "ReferencePatch.h"
#include "engine/PFIOContraptionMakers.h"
#include "engine/PFIOContraptionPool.h"
#include "engine/PFWaveExport.h"
#include "engine/WaveFile.h"
#include "modules/effects/EffectMakers.h"
#include "modules/sources/SourceMakers.h"
#include "patch/PFContraptionFactory.h"
#include "patch/testing/PFFakes.h"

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

const Subject kSubjects[] = {
    // About two thirds of full scale, never limited.
    {&MakeEnginePatch, static_cast<int>(pf::bench::kReferencePeakLow * 32767),
     static_cast<int>(pf::bench::kReferencePeakHigh * 32767), 0},
    // 0.05 of full scale, and below it. The reverb and the delay dither with noise seeded from the
    // time of day, which moves the last bit of a sample now and then.
    {&OpenReferenceDocument, 1639, 32766, 1},
};

// The render core alone: the blocks the export renders for 60 s (whole chunks, then the blocks
// the last frames need) into one chunk's buffer, with the transport started from 0 as the export
// starts it. Only the render is timed; the peak of each chunk is taken after it.
void BM_RenderCore(benchmark::State& state)
{
    Program& program = Program::Get();
    PFDocument& doc = *program.doc;
    const Subject& subject = kSubjects[1];
    PFIOContraptionPool& pool = PFIOContraptionPool::Instance();
    std::vector<int16_t> buffer(static_cast<std::size_t>(pf::kExportChunkFrames) * 2);
    const uint32_t wholeChunks = kFrames / pf::kExportChunkFrames;
    const uint32_t lastBlocks = (kFrames % pf::kExportChunkFrames + SGBlockLength - 1) / SGBlockLength;
    const uint64_t expectedBlocks = uint64_t{wholeChunks} * (pf::kExportChunkFrames / SGBlockLength) + lastBlocks;
    double renderSeconds = 0.0;
    int64_t renders = 0;
    int peak = 0;
    for (auto _ : state) {
        if (!subject.make(program)) {
            state.SkipWithError("the reference document did not open");
            return;
        }
        doc.ResetProcessors();
        doc.Play();
        doc.SetSongPosition(0.0);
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
BENCHMARK(BM_RenderCore)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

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
