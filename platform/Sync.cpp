#include "platform/Sync.h"

#include <vector>

namespace pf {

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

bool ManualResetEvent::WaitFor(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [this] { return set_; });
}

} // namespace pf
