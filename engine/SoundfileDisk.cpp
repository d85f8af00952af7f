#include "engine/SoundfileDisk.h"

#include <thread>
#include <unistd.h>

namespace pf {

SoundfileDisk& SoundfileDisk::Instance()
{
    // One per process: a child made by fork has no disk thread of its parent's, so it starts its
    // own. The instances are never destroyed (see the destructor).
    static std::atomic<SoundfileDisk*> instance{nullptr};
    static std::atomic<pid_t> owner{0};
    static std::mutex making;
    const pid_t pid = ::getpid();
    SoundfileDisk* disk = instance.load(std::memory_order_acquire);
    if (disk != nullptr && owner.load(std::memory_order_acquire) == pid)
        return *disk;
    std::lock_guard<std::mutex> guard(making);
    disk = instance.load(std::memory_order_acquire);
    if (disk == nullptr || owner.load(std::memory_order_acquire) != pid) {
        disk = new SoundfileDisk(disk == nullptr);
        owner.store(pid, std::memory_order_release);
        instance.store(disk, std::memory_order_release);
    }
    return *disk;
}

SoundfileDisk::SoundfileDisk(bool threaded) : threaded_(threaded)
{
    if (threaded_)
        std::thread([this] { Run(); }).detach();
}

void SoundfileDisk::Add(std::shared_ptr<DiskJob> job)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        jobs_.push_back(std::move(job));
    }
    Wake();
}

size_t SoundfileDisk::JobCount() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return jobs_.size();
}

bool SoundfileDisk::Pass(std::vector<std::shared_ptr<DiskJob>>& jobs, bool& quitting)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Finished jobs go; the others are served outside the lock, so that nobody who adds a job
        // or asks whether the thread is idle waits for the disk.
        std::erase_if(jobs_, [](const std::shared_ptr<DiskJob>& job) { return job->Finished(); });
        jobs = jobs_;
        quitting = quitting_;
    }
    bool busy = false;
    for (const std::shared_ptr<DiskJob>& job : jobs)
        busy = job->Service() || busy;
    jobs.clear();  // a job let go of meanwhile is destroyed here, on this thread
    return busy;
}

void SoundfileDisk::Run()
{
    std::vector<std::shared_ptr<DiskJob>> jobs;
    for (;;) {
        bool quitting = false;
        const bool busy = Pass(jobs, quitting);
        if (!busy) {
            {
                std::lock_guard<std::mutex> guard(lock_);
                ++quietPasses_;
                if (quitting && jobs_.empty()) {
                    ended_ = true;
                    changed_.notify_all();
                    return;
                }
            }
            changed_.notify_all();
            wake_.TryAcquireFor(quitting ? std::chrono::milliseconds(1) : kPollInterval);
        }
    }
}

bool SoundfileDisk::WaitIdle(std::chrono::milliseconds limit)
{
    if (!threaded_) {
        std::vector<std::shared_ptr<DiskJob>> jobs;
        bool quitting = false;
        while (Pass(jobs, quitting)) {
        }
        return true;
    }
    std::unique_lock<std::mutex> guard(lock_);
    // Two quiet passes: the second began after this call.
    const uint64_t target = quietPasses_ + 2;
    Wake();
    return changed_.wait_for(guard, limit, [&] { return quietPasses_ >= target || ended_; });
}

bool SoundfileDisk::Shutdown(std::chrono::milliseconds limit)
{
    if (!threaded_)
        return WaitIdle(limit);
    std::unique_lock<std::mutex> guard(lock_);
    quitting_ = true;
    Wake();
    return changed_.wait_for(guard, limit, [&] { return ended_; });
}

} // namespace pf
