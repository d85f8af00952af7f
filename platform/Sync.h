#pragma once
// Counting semaphores, a manual-reset event and a wait on several semaphores at once.
//
// Every wait here blocks in the kernel until it is released or its time is up, so a waiter wakes
// as soon as the scheduler lets it run: the wave stream's threads start their buffer right after
// a device hands one back. (The standard library's timed semaphore wait polls in growing sleeps
// instead and can notice a release milliseconds late.) Timed waits run on the monotonic clock,
// which std::chrono::steady_clock reads, so setting the wall clock never shortens or stretches
// them. Release may be called from any thread, also a driver's real-time callback: it never
// blocks and never allocates.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <semaphore.h>
#include <span>

namespace pf {

class Semaphore {
public:
    explicit Semaphore(std::ptrdiff_t initial = 0);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void Release(std::ptrdiff_t count = 1);
    void Acquire();
    bool TryAcquire();
    bool TryAcquireFor(std::chrono::milliseconds timeout);
    bool TryAcquireUntil(std::chrono::steady_clock::time_point deadline);

private:
    sem_t sem_;
};

// Takes one count of every semaphore, or none: when the time-out passes before all are taken, the
// counts already taken are given back and false is returned.
bool AcquireAll(std::span<Semaphore* const> semaphores, std::chrono::milliseconds timeout);

// An event that stays set until reset.
class ManualResetEvent {
public:
    explicit ManualResetEvent(bool initiallySet = false) : set_(initiallySet) {}

    void Set();
    void Reset();
    bool IsSet() const;
    void Wait();
    bool WaitFor(std::chrono::milliseconds timeout);

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool set_;
};

} // namespace pf
