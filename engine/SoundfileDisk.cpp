#include "engine/SoundfileDisk.h"

#include <algorithm>
#include <thread>
#include <unistd.h>

namespace pf {

SoundfileDisk& SoundfileDisk::Instance()
{
    // One per process: a child made by fork has no disk threads of its parent's, so it serves its
    // jobs itself. The instances are never destroyed (see the destructor).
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

SoundfileDisk::SoundfileDisk(bool threaded) : threaded_(threaded) {}

void SoundfileDisk::Add(std::shared_ptr<DiskJob> job)
{
    auto worker = std::make_shared<Worker>();
    worker->raw = job.get();
    worker->job = std::move(job);
    {
        std::lock_guard<std::mutex> guard(lock_);
        workers_.push_back(worker);
    }
    if (threaded_)
        std::thread([this, worker] { Run(worker); }).detach();
}

void SoundfileDisk::Wake()
{
    std::lock_guard<std::mutex> guard(lock_);
    for (const std::shared_ptr<Worker>& worker : workers_)
        if (worker->raw != nullptr)
            worker->raw->Wake();
}

size_t SoundfileDisk::JobCount() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return workers_.size();
}

std::vector<DiskBacklog> SoundfileDisk::Backlogs() const
{
    std::vector<DiskBacklog> backlogs;
    std::lock_guard<std::mutex> guard(lock_);
    for (const std::shared_ptr<Worker>& worker : workers_) {
        DiskBacklog backlog;
        // Backlog only reads what the job's thread publishes: no file call under the lock.
        if (worker->raw != nullptr && worker->raw->Backlog(backlog))
            backlogs.push_back(std::move(backlog));
    }
    return backlogs;
}

std::vector<DiskBacklog> SoundfileDisk::StopRecordings(std::chrono::milliseconds limit,
                                                       const std::function<bool(std::chrono::milliseconds)>& pause)
{
    // The jobs are held here until they are asked how they ended: one that stops is retired.
    std::vector<std::shared_ptr<DiskJob>> jobs;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (const std::shared_ptr<Worker>& worker : workers_) {
            DiskBacklog backlog;
            if (worker->job && worker->raw != nullptr && worker->raw->Backlog(backlog))
                jobs.push_back(worker->job);
        }
    }
    for (const std::shared_ptr<DiskJob>& job : jobs) {
        job->Abandon();
        job->Wake();
    }
    if (!threaded_)
        WaitIdle(limit);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (std::all_of(jobs.begin(), jobs.end(), [](const auto& job) { return job->Stopped(); }))
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || pause(std::min(left, std::chrono::milliseconds(20))))
            break;
    }
    std::vector<DiskBacklog> outcomes;
    for (const std::shared_ptr<DiskJob>& job : jobs) {
        DiskBacklog outcome;
        // One that wrote everything after all has nothing to tell.
        if (job->Outcome(outcome) && outcome.framesLeft > 0)
            outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

void SoundfileDisk::Retire(const std::shared_ptr<Worker>& worker)
{
    std::shared_ptr<DiskJob> job;
    {
        std::lock_guard<std::mutex> guard(lock_);
        job = std::move(worker->job);
        worker->raw = nullptr;
    }
    // Dropped outside the lock: a job's destructor may still touch its file.
    job.reset();
    {
        std::lock_guard<std::mutex> guard(lock_);
        worker->ended = true;
        std::erase(workers_, worker);
    }
    changed_.notify_all();
}

void SoundfileDisk::Run(std::shared_ptr<Worker> worker)
{
    std::shared_ptr<DiskJob> job;
    {
        std::lock_guard<std::mutex> guard(lock_);
        job = worker->job;
    }
    for (;;) {
        const bool busy = job->Service();
        if (job->Finished())
            break;
        if (!busy) {
            {
                std::lock_guard<std::mutex> guard(lock_);
                ++worker->quietPasses;
            }
            changed_.notify_all();
            job->Sleep(kPollInterval);
        }
    }
    job.reset();
    Retire(worker);
}

bool SoundfileDisk::WaitIdle(std::chrono::milliseconds limit)
{
    if (!threaded_) {
        // No threads: the jobs are served here until none has anything left to do.
        for (bool busy = true; busy;) {
            busy = false;
            std::vector<std::shared_ptr<Worker>> workers;
            {
                std::lock_guard<std::mutex> guard(lock_);
                workers = workers_;
            }
            for (const std::shared_ptr<Worker>& worker : workers) {
                DiskJob* job = worker->raw;
                if (job == nullptr)
                    continue;
                busy = job->Service() || busy;
                if (job->Finished())
                    Retire(worker);
            }
        }
        return true;
    }
    std::unique_lock<std::mutex> guard(lock_);
    // Two quiet services of each job: the second began after this call.
    std::vector<std::pair<std::shared_ptr<Worker>, uint64_t>> targets;
    targets.reserve(workers_.size());
    for (const std::shared_ptr<Worker>& worker : workers_) {
        targets.emplace_back(worker, worker->quietPasses + 2);
        // Twice: the second quiet service follows the first at once instead of at the next poll.
        if (worker->raw != nullptr) {
            worker->raw->Wake();
            worker->raw->Wake();
        }
    }
    return changed_.wait_for(guard, limit, [&] {
        return std::all_of(targets.begin(), targets.end(),
                           [](const auto& t) { return t.first->ended || t.first->quietPasses >= t.second; });
    });
}

bool SoundfileDisk::Shutdown(std::chrono::milliseconds limit)
{
    if (!threaded_) {
        WaitIdle(limit);
        std::lock_guard<std::mutex> guard(lock_);
        return workers_.empty();
    }
    std::unique_lock<std::mutex> guard(lock_);
    for (const std::shared_ptr<Worker>& worker : workers_)
        if (worker->raw != nullptr)
            worker->raw->Wake();
    return changed_.wait_for(guard, limit, [&] { return workers_.empty(); });
}

} // namespace pf
