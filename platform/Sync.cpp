#include "platform/Sync.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <system_error>

// The thread sanitizer knows sem_post but not sem_clockwait: without these annotations it would
// not see that a wait orders what its releaser wrote before it.
#if defined(__SANITIZE_THREAD__)
#define PF_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PF_TSAN 1
#endif
#endif
#ifdef PF_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace pf {

namespace {

void Released([[maybe_unused]] sem_t* sem)
{
#ifdef PF_TSAN
    __tsan_release(sem);
#endif
}

void Acquired([[maybe_unused]] sem_t* sem)
{
#ifdef PF_TSAN
    __tsan_acquire(sem);
#endif
}

// steady_clock is CLOCK_MONOTONIC: its time since the epoch is the monotonic clock's reading.
timespec MonotonicTime(std::chrono::steady_clock::time_point t)
{
    const auto since = t.time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
    if (nanoseconds.count() < 0) {
        seconds -= std::chrono::seconds(1);
        nanoseconds += std::chrono::seconds(1);
    }
    if (seconds.count() < 0)
        return timespec{0, 0};
    return timespec{static_cast<time_t>(seconds.count()), static_cast<long>(nanoseconds.count())};
}

} // namespace

Semaphore::Semaphore(std::ptrdiff_t initial)
{
    const unsigned value = initial <= 0 ? 0u : initial >= SEM_VALUE_MAX ? unsigned{SEM_VALUE_MAX}
                                                                        : static_cast<unsigned>(initial);
    if (::sem_init(&sem_, 0, value) != 0)
        throw std::system_error(errno, std::generic_category(), "sem_init");
}

Semaphore::~Semaphore()
{
    ::sem_destroy(&sem_);
}

void Semaphore::Release(std::ptrdiff_t count)
{
    Released(&sem_);
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        // EOVERFLOW: the count is at its limit; a count that high is never waited down anyway.
        if (::sem_post(&sem_) != 0)
            return;
    }
}

void Semaphore::Acquire()
{
    // EINTR: a signal arrived while waiting; wait on.
    while (::sem_wait(&sem_) != 0) {
        if (errno != EINTR)
            return;
    }
    Acquired(&sem_);
}

bool Semaphore::TryAcquire()
{
    for (;;) {
        if (::sem_trywait(&sem_) == 0) {
            Acquired(&sem_);
            return true;
        }
        if (errno != EINTR)
            return false;
    }
}

bool Semaphore::TryAcquireFor(std::chrono::milliseconds timeout)
{
    return TryAcquireUntil(std::chrono::steady_clock::now() + timeout);
}

bool Semaphore::TryAcquireUntil(std::chrono::steady_clock::time_point deadline)
{
    const timespec until = MonotonicTime(deadline);
    for (;;) {
        if (::sem_clockwait(&sem_, CLOCK_MONOTONIC, &until) == 0) {
            Acquired(&sem_);
            return true;
        }
        if (errno != EINTR)
            return false;  // ETIMEDOUT
    }
}

bool AcquireAll(std::span<Semaphore* const> semaphores, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t taken = 0;
    for (; taken < semaphores.size(); ++taken) {
        if (!semaphores[taken]->TryAcquireUntil(deadline))
            break;
    }
    if (taken == semaphores.size())
        return true;
    for (std::size_t i = 0; i < taken; ++i)
        semaphores[i]->Release();
    return false;
}

void ManualResetEvent::Set()
{
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    cv_.notify_all();
}

void ManualResetEvent::Reset()
{
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool ManualResetEvent::IsSet() const
{
    std::lock_guard lock(mutex_);
    return set_;
}

void ManualResetEvent::Wait()
{
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return set_; });
}

// The condition variable's timed wait blocks on the monotonic clock until notified
// (pthread_cond_clockwait), so it wakes at once when the event is set.
bool ManualResetEvent::WaitFor(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [this] { return set_; });
}

} // namespace pf
