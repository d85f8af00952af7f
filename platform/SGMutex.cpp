#include "platform/SGMutex.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

SGMutex::SGMutex()
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    // Priority inheritance where the system offers it; a plain recursive mutex otherwise.
    if (pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT) != 0)
        pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_NONE);
    if (pthread_mutex_init(&mutex_, &attr) != 0) {
        pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_NONE);
        if (pthread_mutex_init(&mutex_, &attr) != 0) {
            std::fputs("SGMutex: cannot create the mutex\n", stderr);
            std::abort();
        }
    }
    pthread_mutexattr_destroy(&attr);
}

SGMutex::~SGMutex()
{
    pthread_mutex_destroy(&mutex_);
}

void SGMutex::Acquired()
{
    if (depth_++ == 0) {
        owner_.store(pthread_self(), std::memory_order_relaxed);
        owned_.store(true, std::memory_order_release);
    }
}

void SGMutex::Lock()
{
    const int rc = pthread_mutex_lock(&mutex_);
    if (rc != 0) {
        std::fprintf(stderr, "SGMutex: lock failed (%d)\n", rc);
        std::abort();
    }
    Acquired();
}

bool SGMutex::TryLock()
{
    if (pthread_mutex_trylock(&mutex_) != 0)
        return false;
    Acquired();
    return true;
}

void SGMutex::Unlock()
{
    if (--depth_ == 0)
        owned_.store(false, std::memory_order_release);
    pthread_mutex_unlock(&mutex_);
}

bool SGMutex::HeldByCurrentThread() const
{
    // Only the holder can see its own id here with owned_ set; another thread may see a stale
    // owner, but never its own id while it does not hold the lock.
    return owned_.load(std::memory_order_acquire)
        && pthread_equal(owner_.load(std::memory_order_relaxed), pthread_self());
}
