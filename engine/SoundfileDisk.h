#pragma once
// The disk threads of the soundfile streams. Recordings are written behind the audio thread and
// file playback is read ahead of it, here: the audio thread only copies to and from lock-free
// rings (SoundfileRing.h) that hold a few seconds of sound, and never reads, writes, seeks or
// waits for these threads. Each stream gives a job, which one thread of its own serves over and
// over: it drains what was recorded into the file and refills what is played, as far as the rings
// allow. A thread per job: a file that stalls (a share that stops answering) holds up its own
// stream only, never a recording or a playback on another file.
//
// A job's thread wakes when its stream asks for it (DiskJob::Wake, safe on the audio thread: it
// never blocks) and at least every kPollInterval. A stream that goes lets go of its job: the thread
// finishes it (the last recorded frames and the header written, the file closed), drops it and
// ends; nobody waits for it. At exit, Shutdown waits a bounded time for the jobs to finish; a
// thread stuck on a stalled disk is left behind, to end with the process.
//
// No file call (open, read, write, close) ever runs under the lock here: the window's thread
// (Add, WaitIdle, Backlogs, StopRecordings) and Shutdown take it, and never wait for a disk through it.
//
// The jobs and the quit's wait for them read the time from the disk's clock (SetClock), the
// monotonic clock of the program unless a test sets its own.

#include "platform/Clock.h"
#include "platform/Sync.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pf {

// What a recording still has to write: its file, the recorded frames the file does not hold yet
// (waiting for the disk, or written and not yet stated in the header), the frames the file's header
// states (what the file reads back as, were the program to end now), and how many writes of the
// file have completed (the disk's progress, header updates included).
//
// Once a recording was stopped short (StopRecordings), the same record says how it ended:
// `framesStated` is what the file holds and `framesLeft` what was recorded and is not in it.
struct DiskBacklog {
    std::string path;
    uint64_t framesLeft = 0;
    uint64_t framesStated = 0;
    double rate = 44100.0;
    uint64_t writes = 0;
};

// Work a disk thread does for one stream. Service runs on the job's thread only.
class DiskJob {
public:
    virtual ~DiskJob() = default;
    // Does what there is to do now; true when something was done (the thread then serves the job
    // again before it sleeps).
    virtual bool Service() = 0;
    // True once the stream let go of the job and the job has nothing left to do (its file is
    // closed): it is dropped.
    virtual bool Finished() const = 0;
    // Any thread: a recording's frames still to write; false for a job that writes nothing.
    virtual bool Backlog(DiskBacklog&) const { return false; }
    // Any thread: a recording gives up what it has not written: once the file call it is in returns,
    // it states in the header what reached the file, reads that back and closes the file.
    virtual void Abandon() {}
    // Any thread, after Abandon: true once the recording has stopped (its file closed).
    virtual bool Stopped() const { return true; }
    // Any thread, after Abandon: how the recording ended (see DiskBacklog). Once it stopped, what it
    // read back from its file; before that (a disk that does not answer), what its header stated
    // at its last update, and from this call on the header is never written again, so that what
    // the user is told stays true of the file. False for a job that records nothing.
    virtual bool Outcome(DiskBacklog&) { return false; }
    // Any thread, also the audio thread (never blocks): serve the job soon.
    void Wake() { wake_.Release(); }
    // The job's thread: sleeps until woken, at most `limit`.
    void Sleep(std::chrono::milliseconds limit) { wake_.TryAcquireFor(limit); }

private:
    Semaphore wake_;
};

class SoundfileDisk {
public:
    static constexpr std::chrono::milliseconds kPollInterval{10};

    // The program's disk threads, started for each job. A child process made by fork starts no
    // threads (threads after a fork are not safe everywhere): its jobs are served on the thread
    // that calls WaitIdle.
    static SoundfileDisk& Instance();

    // User-interface thread: hands a job to a thread of its own, which holds it until it is
    // finished. Never waits for a disk.
    void Add(std::shared_ptr<DiskJob> job);
    // Any thread but the audio thread: serve every job soon.
    void Wake();

    // Waits until every job held now was served once with nothing left to do (or finished), at
    // most `limit`: what was recorded is in the files and the rings are as full as they get. False
    // on time-out.
    bool WaitIdle(std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Waits for every job to finish, at most `limit`; a thread that does not end by then (a
    // stalled disk) is left to the process's end. True when all ended.
    bool Shutdown(std::chrono::milliseconds limit);

    // Jobs held.
    size_t JobCount() const;
    // False in a child made by fork: no thread serves the jobs but the one that calls WaitIdle.
    bool Threaded() const { return threaded_; }
    // The recordings that still have frames to write (one entry per recording job).
    std::vector<DiskBacklog> Backlogs() const;
    // At quit, when the wait for them is over: every recording that still has frames to write gives
    // them up (DiskJob::Abandon) and is waited for until it has stopped, at most `limit` of the
    // monotonic clock; `pause` sleeps up to the time it is given and returns true to end the wait
    // early (a second quit signal). Returns how each that did not write everything ended
    // (DiskJob::Outcome).
    std::vector<DiskBacklog> StopRecordings(std::chrono::milliseconds limit,
                                            const std::function<bool(std::chrono::milliseconds)>& pause);

    // The clock the jobs and the quit's wait read (kept: it must outlive every job).
    void SetClock(const MsClock& clock) { clock_.store(&clock, std::memory_order_release); }
    const MsClock& Clock() const { return *clock_.load(std::memory_order_acquire); }

private:
    struct Worker {
        std::shared_ptr<DiskJob> job;  // dropped by the worker's thread, outside the lock
        uint64_t quietPasses = 0;      // services that found nothing to do
        bool ended = false;
        DiskJob* raw = nullptr;        // for Backlogs and Wake while the job lives
    };

    explicit SoundfileDisk(bool threaded);
    ~SoundfileDisk() = delete;  // lives to the process's end: a stalled thread may still use it
    void Run(std::shared_ptr<Worker> worker);
    void Retire(const std::shared_ptr<Worker>& worker);

    mutable std::mutex lock_;  // guards workers_ and the workers' fields; never held while a job runs
    std::condition_variable changed_;
    std::vector<std::shared_ptr<Worker>> workers_;
    const bool threaded_;
    std::atomic<const MsClock*> clock_{&SystemMsClock()};
};

} // namespace pf
