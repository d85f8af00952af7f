// JACK session: the worker, which makes every call that waits on the server, one after another.

#include "platform/devices/JackSessionImpl.h"

#include <algorithm>

namespace pf {

JackSession::Impl::Impl()
{
    std::lock_guard lock(mutex);
    StartWorkerLocked();
}

void JackSession::Impl::StartWorkerLocked()
{
    worker = ++workers;
    working = false;
    inOpen = false;
    std::thread([this, number = worker] { Work(number); }).detach();
}

// True while the worker has been inside one call for longer than the deadline.
bool JackSession::Impl::StuckLocked() const { return working && SteadyClock::now() - workingSince >= kDeadline; }

// Runs `run` on the worker and waits for it, at most the deadline. False when the server did
// not answer in time: the caller reads nothing the job writes (it may still run), and with
// Late::LetGo the lifetime is let go.
bool JackSession::Impl::Run(std::function<void(const Job&)> run, Late late)
{
    auto job = std::make_shared<Job>();
    job->run = std::move(run);
    std::unique_lock lock(mutex);
    if (StuckLocked()) {
        if (!inOpen) {
            lock.unlock();
            if (late == Late::LetGo)
                LetGo();
            return false;
        }
        LeaveBehindLocked();
    }
    jobs.push_back(job);
    wake.notify_all();
    if (!finished.wait_for(lock, kDeadline, [&] { return job->done; })) {
        job->abandoned.store(true);
        // Waited out on a client open: that one is what holds the worker.
        if (inOpen)
            LeaveBehindLocked();
        lock.unlock();
        if (late == Late::LetGo)
            LetGo();
        return false;
    }
    return true;
}

// The worker is held in a client open past the deadline: it is left behind, and a fresh one
// serves the calls that follow.
void JackSession::Impl::LeaveBehindLocked()
{
    heldOpens.fetch_add(1);
    StartWorkerLocked();
}

// Hands `run` to the worker without waiting.
void JackSession::Impl::Post(std::function<void(const Job&)> run)
{
    auto job = std::make_shared<Job>();
    job->run = std::move(run);
    std::lock_guard lock(mutex);
    jobs.push_back(job);
    wake.notify_all();
}

void JackSession::Impl::Work(uint64_t me)
{
    tWorker = me;
    SteadyClock::time_point lookAt = SteadyClock::time_point::max();
    SteadyClock::time_point retakeAt = SteadyClock::time_point::max();
    while (true) {
        std::shared_ptr<Job> job;
        bool look = false;
        {
            std::unique_lock lock(mutex);
            const auto until = std::min(lookAt, retakeAt);
            auto ready = [&] { return !jobs.empty() || Events() || worker != me; };
            if (until == SteadyClock::time_point::max())
                wake.wait(lock, ready);
            else
                wake.wait_until(lock, until, ready);
            if (worker != me)
                return; // left behind: the serving worker has taken over
            if (!jobs.empty()) {
                job = std::move(jobs.front());
                jobs.pop_front();
                if (job->abandoned.load()) {
                    job->done = true;
                    finished.notify_all();
                    continue;
                }
            }
            working = true;
            workingSince = SteadyClock::now();
        }
        std::unique_lock serving(serve);
        if (job) {
            job->run(*job);
        } else {
            const auto now = SteadyClock::now();
            look = Events() || now >= lookAt;
            if (now >= retakeAt) {
                retakeAt = SteadyClock::time_point::max();
                Life* current = life.load();
                if (!midis.empty() && (!current || current->ended.load()))
                    OpenLife();
            }
        }
        if (look || job) {
            lookAt = Reconcile() ? SteadyClock::now() + kLookAgain : SteadyClock::time_point::max();
        }
        Life* current = life.load();
        // A client whose server has gone is closed at once: jack2 frees every such client at the
        // process's next client open, whoever opens it.
        if (current && current->ended.load() && current->client)
            Close(*current);
        if (!midis.empty() && (!current || current->ended.load()) && retakeAt == SteadyClock::time_point::max())
            retakeAt = SteadyClock::now() + kRetake;
        serving.unlock();
        std::lock_guard lock(mutex);
        if (worker == me)
            working = false;
        if (job) {
            job->done = true;
            finished.notify_all();
        }
    }
}

bool JackSession::Impl::Events()
{
    std::lock_guard lock(eventMutex);
    return events;
}

std::function<void()> JackSession::Impl::QueryHook()
{
    std::lock_guard lock(mutex);
    return inQuery;
}

} // namespace pf
