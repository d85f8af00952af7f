#pragma once
// Counting semaphores, a manual-reset event and a wait on several semaphores at once.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <semaphore>
#include <span>

namespace pf {

class Semaphore {
public:
    explicit Semaphore(std::ptrdiff_t initial = 0) : sem_(initial) {}

    void Release(std::ptrdiff_t count = 1) { sem_.release(count); }
    void Acquire() { sem_.acquire(); }
    bool TryAcquire() { return sem_.try_acquire(); }
    bool TryAcquireFor(std::chrono::milliseconds timeout) { return sem_.try_acquire_for(timeout); }
    bool TryAcquireUntil(std::chrono::steady_clock::time_point deadline)
    {
        return sem_.try_acquire_until(deadline);
    }

private:
    std::counting_semaphore<1 << 20> sem_;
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
