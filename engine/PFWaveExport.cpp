#include "engine/PFWaveExport.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <limits>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/DiskWait.h"
#include "engine/PFIOContraptionPool.h"
#include "engine/PFSoundIn.h"
#include "engine/PFWaveOutFile.h"
#include "engine/SoundfileDisk.h"
#include "engine/SoundfileLoader.h"
#include "engine/RealTimeEngMeters.h"
#include "patch/PFDocument.h"
#include "platform/Contracts.h"
#include "platform/FileLimits.h"
#include "platform/NumberText.h"
#include "platform/SGMutex.h"
#include "platform/SafeFile.h"
#include "signal/SGSignal.h"

namespace {

constexpr uint64_t kUnknownSpace = ~uint64_t{0};
// The program's process, as it started (a child made by fork has another).
const pid_t kProgramPid = ::getpid();
// Bytes beyond the samples that the free-space check asks for.
constexpr uint64_t kSpaceMargin = 2048;

// ---- Rendering

// AuxIn outlets hold whatever their device gave last; with no device they must be silent, not a
// block of stale sound repeated.
void SilenceAuxInputs(const PFIOContraptionPool& pool)
{
    for (int pair = 1; pair < PFIOContraptionPool::kPairs; ++pair) {
        SGSignal* left = nullptr;
        SGSignal* right = nullptr;
        if (pool.GetInputSignals(pair, left, right)) {
            *left = 0.0f;
            *right = 0.0f;
        }
    }
}

// The SoundOut signals of this block as interleaved 16-bit frames, converted as for the device.
void StoreBlock(const PFIOContraptionPool& pool, int16_t* out)
{
    const SGSignal* left = nullptr;
    const SGSignal* right = nullptr;
    if (!pool.GetOutputBuffers(0, left, right)) {
        std::fill(out, out + 2 * SGBlockLength, int16_t{0});
        return;
    }
    float peakLeft = 0.0f;
    float peakRight = 0.0f;
    pf::WriteOutputPair(out, 0, 2, left->Samples(), right->Samples(), peakLeft, peakRight);
}

// ---- The file

// The full disk and the file size limit are named as such.
std::string SystemReason(int err)
{
    return err != 0 ? pf::WriteFailureReason(err) : std::string();
}

// The file being exported: a temporary file beside the target, which takes the target's name only
// when everything reached the disk. Destroyed without Commit, it removes the temporary file.
class ExportFile {
public:
    ExportFile() = default;
    ~ExportFile() { Discard(); }
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;

    // Creates the temporary file and its writer; false with the reason when that failed.
    bool Create(const std::string& path, std::string& reason)
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        target_ = fs::path(path);
        // A symbolic link stays; the file it names is replaced.
        if (fs::is_symlink(fs::symlink_status(target_, ec))) {
            const fs::path resolved = fs::weakly_canonical(target_, ec);
            if (!ec)
                target_ = resolved;
        }
        struct stat old {};
        const bool exists = ::stat(target_.c_str(), &old) == 0;
        if (exists && !S_ISREG(old.st_mode)) {
            reason = SystemReason(EISDIR);
            return false;
        }
        RemoveLeftovers();
        if (!CreateTemporary(reason))
            return false;
        if (exists)
            ::chmod(temp_.c_str(), old.st_mode & 07777);  // an existing file keeps its permissions
        writer_ = std::make_unique<PFWaveOutFile>(temp_.c_str(), 44100, int16_t{2}, true);
        if (!writer_->IsOpen()) {
            reason = SystemReason(errno);
            return false;
        }
        // A second handle for the disk: writeback starts after every chunk, so the final sync
        // waits for little. Without it the final sync reopens the file.
        syncFd_ = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
        return true;
    }

    // Appends frames; false with the reason when not all of them reached the file.
    bool Write(const int16_t* frames, uint32_t count, std::string& reason)
    {
        errno = 0;
        if (writer_->Write(frames, count) == count) {
            if (syncFd_ >= 0) {
                const uint64_t bytes = static_cast<uint64_t>(count) * 4u;
                const uint64_t end = kHeaderBytes + static_cast<uint64_t>(writer_->Position()) * 4u;
                ::sync_file_range(syncFd_, static_cast<off64_t>(end - bytes), static_cast<off64_t>(bytes),
                                  SYNC_FILE_RANGE_WRITE);
            }
            return true;
        }
        reason = writer_->Error() == pf::WaveWriteError::SizeLimit
                     ? std::string("the file would outgrow the size a wave file can state")
                     : SystemReason(errno);
        return false;
    }

    uint32_t Frames() const { return writer_ ? writer_->FrameCount() : 0; }

    // Fixes the header, closes the file, makes it durable and gives it the target's name: Done.
    // WriteFailed with the reason when any step failed; Cancelled when `cancel` was set before the
    // file took the name. The temporary file is gone unless Done.
    pf::ExportStatus Commit(std::string& reason, const std::atomic<bool>& cancel)
    {
        const pf::FileSystemCalls& calls = pf::CurrentFileSystemCalls();
        errno = 0;
        if (!writer_->UpdateHeader()) {
            reason = SystemReason(errno);
            Discard();
            return pf::ExportStatus::WriteFailed;
        }
        writer_.reset();
        const int fd = syncFd_ >= 0 ? syncFd_ : ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
        syncFd_ = -1;
        if (fd < 0 || calls.fsync(fd) != 0) {
            reason = SystemReason(errno);
            if (fd >= 0)
                calls.close(fd);
            Discard();
            return pf::ExportStatus::WriteFailed;
        }
        calls.close(fd);
        // A cancel that came while the disk took its time still keeps the old file.
        if (cancel.load(std::memory_order_acquire)) {
            Discard();
            return pf::ExportStatus::Cancelled;
        }
        if (calls.rename(temp_.c_str(), target_.c_str()) != 0) {
            reason = SystemReason(errno);
            Discard();
            return pf::ExportStatus::WriteFailed;
        }
        temp_.clear();
        // Make the new name itself durable; a failure here no longer endangers the file.
        const std::filesystem::path dir = target_.parent_path();
        const int dirfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirfd >= 0) {
            ::fsync(dirfd);
            ::close(dirfd);
        }
        return pf::ExportStatus::Done;
    }

    void Discard()
    {
        if (syncFd_ >= 0) {
            ::close(syncFd_);
            syncFd_ = -1;
        }
        writer_.reset();
        if (!temp_.empty()) {
            ::unlink(temp_.c_str());
            temp_.clear();
        }
    }

private:
    // The temporary files of earlier exports to this name that their disk never gave back (their
    // worker was left behind): those of this process, whose exports run one at a time, and those of
    // processes that have ended. A running export of another process keeps its file.
    void RemoveLeftovers() const
    {
        namespace fs = std::filesystem;
        const std::string prefix = TemporaryPrefix();
        const fs::path dir = target_.parent_path().empty() ? fs::path(".") : target_.parent_path();
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.compare(0, prefix.size(), prefix) != 0)
                continue;
            // "<pid>-<n>"
            const std::string_view rest = std::string_view(name).substr(prefix.size());
            const std::size_t dash = rest.find('-');
            if (dash == std::string_view::npos || !pf::ParseInt(rest.substr(dash + 1)))
                continue;
            const std::optional<long long> pid = pf::ParseInt(rest.substr(0, dash));
            if (!pid || *pid <= 0 || *pid > std::numeric_limits<pid_t>::max())
                continue;
            const pid_t owner = static_cast<pid_t>(*pid);
            if (owner == ::getpid() || (::kill(owner, 0) != 0 && errno == ESRCH))
                ::unlink(it->path().c_str());
        }
    }

    std::string TemporaryPrefix() const { return "." + target_.filename().string() + ".exporting-"; }

    // ".<name>.exporting-<pid>-<n>" beside the target, created new (never an existing file).
    bool CreateTemporary(std::string& reason)
    {
        static std::atomic<unsigned> counter{0};
        const std::filesystem::path dir = target_.parent_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name =
                TemporaryPrefix() + std::to_string(::getpid()) + "-" + std::to_string(counter++);
            const std::filesystem::path temp = dir / name;
            const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                ::close(fd);
                temp_ = temp.string();
                return true;
            }
            if (errno != EEXIST) {
                reason = SystemReason(errno);
                return false;
            }
        }
        reason = SystemReason(EEXIST);
        return false;
    }

    static constexpr uint64_t kHeaderBytes = 44;  // the writer's fresh header

    std::filesystem::path target_;
    std::string temp_;
    std::unique_ptr<PFWaveOutFile> writer_;
    int syncFd_ = -1;
};

// ---- One export, step by step

// What the worker shares with the calling thread. The worker holds it to its end, so a worker left
// behind needs nothing the calling thread still owns.
struct ExportJob {
    std::atomic<bool> cancel{false};
    std::atomic<bool> recording{false};  // past the pre-roll
    std::atomic<double> fraction{0.0};   // the progress
    std::mutex lock;
    std::condition_variable changed;
    bool inDocument = false;  // rendering: the document and the pool are in use
    bool leftBehind = false;  // the calling thread no longer waits for the worker
    bool done = false;
    pf::ExportResult result;  // once done
};

// The worker: renders the pre-roll and the recording and writes the file. It uses the document
// and the pool only between Enter and Leave, which the calling thread waits for before it leaves
// the worker behind.
class ExportWorker {
public:
    ExportWorker(std::shared_ptr<ExportJob> job, PFDocument& document, PFIOContraptionPool& pool, std::string path,
                 const pf::ExportPlan& plan, PFSoundIn* soundIn)
        : job_(std::move(job)), document_(document), pool_(pool), path_(std::move(path)), plan_(plan),
          soundIn_(soundIn)
    {
    }

    void Run()
    {
        buffer_.assign(static_cast<std::size_t>(pf::kExportChunkFrames) * 2, 0);
        pf::ExportResult result;
        if (PreRoll())
            result = Record();
        else
            result.status = pf::ExportStatus::Cancelled;
        buffer_ = {};
        std::lock_guard<std::mutex> guard(job_->lock);
        job_->result = result;
        job_->done = true;
        job_->changed.notify_all();
    }

private:
    using Status = pf::ExportStatus;

    bool Cancelled() const { return job_->cancel.load(std::memory_order_acquire); }

    // False once the export is cancelled: the document is not touched again.
    bool Enter()
    {
        std::lock_guard<std::mutex> guard(job_->lock);
        if (Cancelled() || job_->leftBehind)
            return false;
        job_->inDocument = true;
        return true;
    }
    void Leave()
    {
        std::lock_guard<std::mutex> guard(job_->lock);
        job_->inDocument = false;
        job_->changed.notify_all();
    }

    // Renders a chunk into the buffer; false when the export was cancelled before it was whole.
    bool Render(uint32_t frames, bool startRecording = false)
    {
        if (!Enter())
            return false;
        if (startRecording && soundIn_) {
            SGLock lock(document_.GraphLock());
            soundIn_->active.SetValue(true);
        }
        const uint32_t blocks = (frames + SGBlockLength - 1) / SGBlockLength;
        const uint32_t rendered =
            RenderExportChunk(document_, pool_, buffer_.data(), blocks * SGBlockLength, &job_->cancel);
        Leave();
        return rendered == blocks && !Cancelled();
    }

    // One chunk done.
    void Step()
    {
        fraction_ = std::min(1.0, fraction_ + plan_.progressStep);
        job_->fraction.store(fraction_, std::memory_order_release);
    }

    bool PreRoll()
    {
        for (uint64_t done = 0; done < plan_.preRollRendered; done += pf::kExportChunkFrames) {
            if (!Render(pf::kExportChunkFrames))
                return false;
            Step();
        }
        return true;
    }

    pf::ExportResult Record()
    {
        pf::ExportResult result;
        job_->recording.store(true, std::memory_order_release);
        ExportFile file;
        if (!file.Create(path_, result.detail)) {
            result.status = Status::CannotCreate;
            return result;
        }
        bool first = true;
        for (uint64_t chunk = 0; chunk <= plan_.wholeChunks; ++chunk) {
            // The whole chunks, then only the blocks the last frames need.
            const uint32_t frames = chunk < plan_.wholeChunks ? pf::kExportChunkFrames : plan_.lastChunkFrames;
            if (frames == 0)
                break;
            if (!Render(frames, first)) {
                result.status = Status::Cancelled;
                return result;
            }
            first = false;
            if (!file.Write(buffer_.data(), frames, result.detail)) {
                result.status = Cancelled() ? Status::Cancelled : Status::WriteFailed;
                return result;
            }
            if (frames == pf::kExportChunkFrames)
                Step();
        }
        if (Cancelled()) {
            result.status = Status::Cancelled;
            return result;
        }
        const uint64_t frames = file.Frames();
        result.status = file.Commit(result.detail, job_->cancel);
        if (result.status == Status::Done)
            result.framesWritten = frames;
        return result;
    }

    const std::shared_ptr<ExportJob> job_;
    PFDocument& document_;
    PFIOContraptionPool& pool_;
    const std::string path_;
    const pf::ExportPlan plan_;
    PFSoundIn* const soundIn_;
    std::vector<int16_t> buffer_;
    double fraction_ = 0.0;
};

// The export on the calling thread: the checks, the state to restore, the worker, and the
// progress window while the worker runs.
class ExportRun {
public:
    ExportRun(PFDocument& document, PFIOContraptionPool& pool, const pf::ExportRequest& request,
              pf::ExportProgress& progress)
        : document_(document), pool_(pool), request_(request), progress_(progress)
    {
    }

    pf::ExportResult Run()
    {
        pf::ExportResult result = Check();
        if (result.status != pf::ExportStatus::Done)
            return result;
        Begin();
        result = Wait();
        Restore();
        progress_.End();
        return result;
    }

private:
    using Status = pf::ExportStatus;
    using Clock = std::chrono::steady_clock;

    // How often the progress window gets its turn while the worker runs.
    static constexpr std::chrono::milliseconds kPoll{10};

    static pf::ExportResult Refusal(Status status) { return {status, 0, {}}; }

    // Everything that refuses an export before it starts.
    pf::ExportResult Check()
    {
        if (!pool_.IsOutputInUse(0))
            return Refusal(Status::NoSoundOut);
        const bool soundInFile = request_.kind == pf::ExportKind::SoundInFile;
        if (soundInFile && !pf::SoundInFileForExport(pool_).available)
            return Refusal(Status::NoSoundInFile);
        const bool bars = request_.kind == pf::ExportKind::Pattern;
        const double spt = document_.SamplesPerTick();
        for (double value : {request_.preRoll, request_.record}) {
            if (!std::isfinite(value) || value < 0.0 || (bars && !(std::isfinite(spt) && spt > 0.0)))
                return Refusal(Status::BadLength);
        }
        const std::optional<uint64_t> preRoll = pf::ExportLengthFrames(request_.preRoll, bars, spt);
        const std::optional<uint64_t> record = pf::ExportLengthFrames(request_.record, bars, spt);
        if (!preRoll || !record)
            return Refusal(Status::TooLong);
        plan_ = pf::PlanExport(*preRoll, *record, spt);
        const uint64_t space = request_.freeSpace ? request_.freeSpace(request_.path) : kUnknownSpace;
        if (space != kUnknownSpace && space < plan_.recordFrames * 4 + kSpaceMargin)
            return Refusal(Status::NotEnoughSpace);
        return {};
    }

    // The progress window, the state to restore, and the transport at the start.
    void Begin()
    {
        progress_.Start(pf::kExportProgressCaption, pf::kExportPreRollingLabel, std::string());
        progress_.ProcessMessages();
        if (request_.kind == pf::ExportKind::SoundInFile) {
            soundIn_ = pool_.GetSoundIn();
            soundInLocation_ = soundIn_->location.Get();
            soundInActive_ = soundIn_->active.Get();
            soundIn_->location.SetValue(0.0);
            soundIn_->active.SetValue(false);
        }
        wasPlaying_ = document_.IsPlaying();
        position_ = std::trunc(document_.SongPosition());
        document_.ResetProcessors();
        document_.Play();
        document_.SetSongPosition(plan_.startPosition);
    }

    // Runs the worker and the progress window until the worker is done, or until a cancelled
    // worker that did not come back in time is left behind.
    pf::ExportResult Wait()
    {
        auto job = std::make_shared<ExportJob>();
        auto run = std::make_shared<ExportWorker>(job, document_, pool_, request_.path, plan_, soundIn_);
        // A child process made by fork (a test's) starts no thread, as the soundfile disk does not:
        // threads after a fork are not safe everywhere. It exports on this thread.
        if (::getpid() != kProgramPid) {
            run->Run();
            Show(*job);
            return job->result;
        }
        std::thread worker([run = std::move(run)] { run->Run(); });
        Clock::time_point (*const now)() = request_.clock ? request_.clock : &Clock::now;
        bool cancelled = false;
        Clock::time_point cancelledAt;
        for (;;) {
            progress_.ProcessMessages();
            if (!cancelled)
                Show(*job);
            if (!cancelled && progress_.Cancelled()) {
                cancelled = true;
                cancelledAt = now();
                job->cancel.store(true, std::memory_order_release);
                progress_.SetLabels(pf::kExportCancellingLabel, std::string());
                progress_.SetProgress(1.0);
            }
            std::unique_lock<std::mutex> guard(job->lock);
            if (job->changed.wait_for(guard, kPoll, [&] { return job->done; })) {
                const pf::ExportResult result = job->result;
                guard.unlock();
                worker.join();
                if (!cancelled)
                    Show(*job);
                return result;
            }
            // A worker in the document stops within a block; one in a file call may never return.
            if (cancelled && !job->inDocument && now() - cancelledAt >= pf::kExportCancelWait) {
                job->leftBehind = true;
                guard.unlock();
                worker.detach();
                return Refusal(Status::Cancelled);
            }
        }
    }

    // The worker's progress in the window.
    void Show(const ExportJob& job)
    {
        if (!shownRecording_ && job.recording.load(std::memory_order_acquire)) {
            shownRecording_ = true;
            progress_.SetLabels(pf::kExportWritingLabel, request_.path);
        }
        const double fraction = job.fraction.load(std::memory_order_acquire);
        if (fraction != shownFraction_) {
            shownFraction_ = fraction;
            progress_.SetProgress(fraction);
        }
    }

    void Restore()
    {
        if (wasPlaying_) {
            document_.SetSongPosition(position_);
        } else {
            document_.Stop();
            document_.SetSongPosition(0.0);
        }
        if (soundIn_ && pool_.GetSoundIn() == soundIn_) {
            soundIn_->location.SetValue(soundInLocation_);
            soundIn_->active.SetValue(soundInActive_);
        }
    }

    PFDocument& document_;
    PFIOContraptionPool& pool_;
    const pf::ExportRequest& request_;
    pf::ExportProgress& progress_;
    pf::ExportPlan plan_;
    bool shownRecording_ = false;
    double shownFraction_ = 0.0;
    bool wasPlaying_ = false;
    double position_ = 0.0;
    PFSoundIn* soundIn_ = nullptr;
    double soundInLocation_ = 0.0;
    bool soundInActive_ = false;
};

// The render's waits for the disk: in short steps, so that a cancel ends them, and without the
// graph lock, which the user interface may need meanwhile (the automation pane draws under it).
class RenderDiskWait final : public pf::DiskWait {
public:
    RenderDiskWait(SGMutex& graph, const std::atomic<bool>* cancel) : graph_(graph), cancel_(cancel) {}

    bool WaitIdle(pf::SoundfileDisk& disk, std::chrono::milliseconds limit) override
    {
        graph_.Unlock();
        bool idle = false;
        while (!idle && limit.count() > 0 && !Stopped()) {
            const std::chrono::milliseconds step = std::min(limit, kStep);
            idle = disk.WaitIdle(step);
            limit -= step;
        }
        graph_.Lock();
        return idle;
    }

    bool Stopped() const override { return cancel_ && cancel_->load(std::memory_order_acquire); }

    // Until the soundfiles asked for are loaded; false when the render stopped waiting. Called
    // without the graph lock.
    bool WaitForLoads() const
    {
        while (pf::SoundfileLoadsPending()) {
            if (Stopped())
                return false;
            pf::WaitForSoundfileLoads(kStep);
        }
        return true;
    }

private:
    static constexpr std::chrono::milliseconds kStep{20};

    SGMutex& graph_;
    const std::atomic<bool>* const cancel_;
};

} // namespace

// ---------------------------------------------------------------------------------------------

uint64_t QueryFreeDiskSpace(const std::string& path, std::chrono::milliseconds deadline,
                            int (*statfs)(const char*, struct statvfs*))
{
    std::filesystem::path dir = std::filesystem::path(path).parent_path();
    if (dir.empty())
        dir = ".";
    // Shared with the query's thread, which may outlive this call.
    struct Answer {
        std::mutex lock;
        std::condition_variable told;
        bool done = false;
        uint64_t space = kUnknownSpace;
    };
    auto answer = std::make_shared<Answer>();
    try {
        std::thread([answer, folder = dir.string(), statfs] {
            struct statvfs fs {};
            const uint64_t space = statfs(folder.c_str(), &fs) == 0
                                       ? static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_frsize)
                                       : kUnknownSpace;
            std::lock_guard<std::mutex> guard(answer->lock);
            answer->space = space;
            answer->done = true;
            answer->told.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return kUnknownSpace;  // no thread to ask on: unknown, so never refused
    }
    std::unique_lock<std::mutex> guard(answer->lock);
    answer->told.wait_for(guard, deadline, [&] { return answer->done; });
    return answer->done ? answer->space : kUnknownSpace;
}

uint64_t QueryFreeDiskSpace(const std::string& path)
{
    return QueryFreeDiskSpace(path, std::chrono::seconds(1), &::statvfs);
}

uint32_t RenderExportChunk(PFDocument& document, PFIOContraptionPool& pool, int16_t* buffer, uint32_t frames,
                           const std::atomic<bool>* cancel)
{
    // The user interface gets the graph lock between blocks now and then (the automation pane draws
    // under it): after this many blocks, about 93 ms of sound.
    constexpr uint32_t kBlocksPerHold = 16;
    const uint32_t blocks = frames / SGBlockLength;
    pf::ScopedThreadRole role(pf::ThreadRole::Audio);  // the render stands in for the audio thread
    SGMutex& graph = document.GraphLock();
    RenderDiskWait wait(graph, cancel);
    SGLock lock(graph);
    SilenceAuxInputs(pool);
    // The SoundIn's file is waited for, as the loads below are: the file renders the same on
    // every machine.
    PFSoundIn* const waiting = pool.GetSoundIn();
    if (waiting)
        waiting->SetWaitForDisk(&wait);
    uint32_t rendered = 0;
    while (rendered < blocks && !wait.Stopped()) {
        if (PFSoundIn* soundIn = pool.GetSoundIn()) {
            float peakLeft = 0.0f;
            float peakRight = 0.0f;
            soundIn->ProcessDeviceInput(nullptr, 0, 2, peakLeft, peakRight);
        }
        document.ProcessBlock();
        StoreBlock(pool, buffer + static_cast<std::size_t>(rendered) * SGBlockLength * 2);
        ++rendered;
        if (pf::SoundfileLoadsPending()) {
            // A soundfile asked for in this block sounds from the next one, however long it takes
            // to read: the file renders the same on every machine. Waited for without the lock.
            graph.Unlock();
            const bool loaded = wait.WaitForLoads();
            graph.Lock();
            if (!loaded)
                break;
        } else if (rendered % kBlocksPerHold == 0) {
            graph.Unlock();  // a thread that waits for the lock takes it here
            graph.Lock();
        }
    }
    if (waiting && pool.GetSoundIn() == waiting)
        waiting->SetWaitForDisk(nullptr);
    return rendered;
}

namespace pf {

std::optional<uint64_t> ExportLengthFrames(double value, bool inBars, double samplesPerTick)
{
    if (!std::isfinite(value) || value < 0.0)
        return std::nullopt;
    double frames = 0.0;
    if (inBars) {
        if (!std::isfinite(samplesPerTick) || samplesPerTick <= 0.0)
            return std::nullopt;
        frames = samplesPerTick * (value * kTicksPerBar);
    } else {
        frames = value * SGSampleRate;
    }
    frames = std::trunc(frames);
    if (!(frames <= static_cast<double>(kMaxExportFrames)))
        return std::nullopt;
    return static_cast<uint64_t>(frames);
}

double ExportPreRollBarsToSeconds(double bars, double samplesPerTick)
{
    return std::trunc(samplesPerTick * bars * kTicksPerBar * 1000.0 / SGSampleRate) * 0.001;
}

double ExportRecordBarsToSeconds(double bars, double samplesPerTick)
{
    return (std::trunc(samplesPerTick * bars * kTicksPerBar * 1000.0 / SGSampleRate) + 1.0) * 0.001;
}

double ExportSecondsToBars(double seconds, double samplesPerTick)
{
    return std::trunc(seconds * SGSampleRate * 1000.0 / (samplesPerTick * kTicksPerBar)) * 0.001;
}

SoundInExportChoice SoundInFileForExport(const PFIOContraptionPool& pool)
{
    SoundInExportChoice choice;
    const PFSoundIn* soundIn = pool.GetSoundIn();
    if (soundIn && soundIn->Context() && soundIn->Context()->IsScheduled(soundIn) && !soundIn->useADC.Get() &&
        soundIn->fileIsGood.Get()) {
        choice.available = true;
        choice.durationText =
            "SoundIn file duration is " + FormatFixed(soundIn->duration.Get() * 0.001, 2) + " seconds";
    }
    return choice;
}

ExportPlan PlanExport(uint64_t preRollFrames, uint64_t recordFrames, double samplesPerTick)
{
    ExportPlan plan;
    plan.preRollFrames = preRollFrames;
    plan.recordFrames = recordFrames;
    if (preRollFrames > 0) {
        plan.preRollRendered = preRollFrames / kExportChunkFrames * kExportChunkFrames + kExportChunkFrames;
        plan.startPosition = kExportRecordingTick - static_cast<double>(plan.preRollRendered) / samplesPerTick;
    }
    plan.wholeChunks = recordFrames / kExportChunkFrames;
    plan.lastChunkFrames = static_cast<uint32_t>(recordFrames - plan.wholeChunks * kExportChunkFrames);
    plan.progressStep = 1.0 / static_cast<double>((preRollFrames + recordFrames) / kExportChunkFrames + 1);
    return plan;
}

ExportResult ExportAsWave(PFDocument& document, PFIOContraptionPool& pool, const ExportRequest& request,
                          ExportProgress& progress)
{
    PF_EXPECT_UI_THREAD("the export runs off the audio thread");
    return ExportRun(document, pool, request, progress).Run();
}

std::optional<ExportMessage> ExportMessageFor(const ExportResult& result)
{
    switch (result.status) {
    case ExportStatus::Done:
    case ExportStatus::Cancelled:
        return std::nullopt;
    case ExportStatus::NoSoundOut:
        return ExportMessage{"There is nothing to export: the patch has no SoundOut contraption.", "Pebblefuzz"};
    case ExportStatus::NoSoundInFile:
        return ExportMessage{"There is no SoundIn file to process: the SoundIn contraption must be connected and "
                             "play a good file.",
                             "Pebblefuzz"};
    case ExportStatus::BadLength:
        return ExportMessage{"The pre-roll and record lengths must be numbers of 0 or more.", "Pebblefuzz"};
    case ExportStatus::TooLong:
        return ExportMessage{"A wave file holds at most 6 hours, 45 minutes and 47 seconds of sound.\rReduce the "
                             "export duration.",
                             "Export too long"};
    case ExportStatus::NotEnoughSpace:
        return ExportMessage{"There is not enough space on the specified drive to export\rthe file. Reduce the "
                             "export duration or select another drive.",
                             "Not enough disk space"};
    case ExportStatus::CannotCreate:
    case ExportStatus::WriteFailed:
        // The export writes a temporary file beside the target: the file that was there is kept.
        return ExportMessage{pf::FailedWriteMessage(kExportFailedMessage, result.detail), "Pebblefuzz"};
    }
    return std::nullopt;
}

} // namespace pf
