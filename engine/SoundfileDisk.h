#pragma once
// The disk thread of the soundfile streams. Recordings are written behind the audio thread and
// file playback is read ahead of it, here: the audio thread only copies to and from lock-free
// rings (SoundfileRing.h) that hold a few seconds of sound, and never reads, writes, seeks or
// waits for this thread. Each stream gives the thread a job, which it serves over and over: it
// drains what was recorded into the file and refills what is played, as far as the rings allow.
//
// The thread wakes when a stream asks for it (Wake, safe on the audio thread: it never blocks) and
// at least every kPollInterval. A stream that goes lets go of its job: the thread finishes it (the
// last recorded frames and the header written, the file closed) and drops it; nobody waits for it.
// At exit, Shutdown waits a bounded time for the jobs to finish; a thread stuck on a stalled disk
// is left behind, to end with the process.

#include "platform/Sync.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <vector>

namespace pf {

// Work the disk thread does for one stream. Service runs on the disk thread only.
class DiskJob {
public:
    virtual ~DiskJob() = default;
    // Does what there is to do now; true when something was done (the thread then serves every job
    // again before it sleeps).
    virtual bool Service() = 0;
    // True once the stream let go of the job and the job has nothing left to do: it is dropped.
    virtual bool Finished() const = 0;
};

class SoundfileDisk {
public:
    static constexpr std::chrono::milliseconds kPollInterval{10};

    // The program's disk thread, started on first use. A child process made by fork has none of its
    // parent's threads and starts none (threads after a fork are not safe everywhere): its jobs are
    // served on the thread that calls WaitIdle.
    static SoundfileDisk& Instance();

    // User-interface thread: hands a job to the thread, which holds it until it is finished.
    void Add(std::shared_ptr<DiskJob> job);
    // Any thread: serve the jobs soon.
    void Wake() { wake_.Release(); }

    // Waits until the thread has served every job once with nothing left to do, at most `limit`:
    // what was recorded is in the files and the rings are as full as they get. False on time-out.
    bool WaitIdle(std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Asks the thread to finish its jobs and end, and waits for it at most `limit`; a thread that
    // does not end by then (a stalled disk) is left to the process's end. True when it ended.
    bool Shutdown(std::chrono::milliseconds limit);

    // Jobs the thread holds.
    size_t JobCount() const;

private:
    explicit SoundfileDisk(bool threaded);
    ~SoundfileDisk() = delete;  // lives to the process's end: a stalled thread may still use it
    void Run();
    // One round over the jobs; true when any did something.
    bool Pass(std::vector<std::shared_ptr<DiskJob>>& jobs, bool& quitting);

    mutable std::mutex lock_;  // guards jobs_, the counters and the flags; never held while a job runs
    std::condition_variable changed_;
    std::vector<std::shared_ptr<DiskJob>> jobs_;
    uint64_t quietPasses_ = 0;  // passes that found nothing to do
    bool quitting_ = false;
    bool ended_ = false;
    const bool threaded_;
    Semaphore wake_;
};

} // namespace pf
