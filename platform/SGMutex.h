#pragma once
// The graph lock: a recursive mutex with priority inheritance (the real-time audio thread may wait
// for a normal-priority thread that holds it), which can tell whether the calling thread holds it.
// Meets the standard Lockable requirements, so std::lock_guard and std::unique_lock work with it.

#include <pthread.h>

#include <atomic>

class SGMutex {
public:
    SGMutex();
    ~SGMutex();
    SGMutex(const SGMutex&) = delete;
    SGMutex& operator=(const SGMutex&) = delete;

    void Lock();
    void Unlock();
    bool TryLock();

    // True when the calling thread holds the lock (at any depth).
    bool HeldByCurrentThread() const;

    // The system's mutex underneath, for tests that tell this lock's calls from other locks'.
    const pthread_mutex_t* NativeHandle() const { return &mutex_; }

    void lock() { Lock(); }
    void unlock() { Unlock(); }
    bool try_lock() { return TryLock(); }

private:
    void Acquired();

    pthread_mutex_t mutex_;
    std::atomic<pthread_t> owner_{};
    std::atomic<bool> owned_{false};
    int depth_ = 0; // touched only by the holder
};

// Holds an SGMutex for a scope.
class SGLock {
public:
    explicit SGLock(SGMutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
    ~SGLock() { mutex_.Unlock(); }
    SGLock(const SGLock&) = delete;
    SGLock& operator=(const SGLock&) = delete;

private:
    SGMutex& mutex_;
};
