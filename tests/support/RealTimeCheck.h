#pragma once
// Runs work on a thread that plays the audio thread and tells what of the audio thread's rules the
// work broke: how often it allocated (operator new) and which calls it made that can block (locks,
// waits, sleeps; see BlockingCallCounter.h). The graph lock, which the block step holds per block,
// is the one lock allowed: locks of the mutexes named with ExpectLocksOf are not counted.
//
// A program that links pf_real_time_check has its operator new and its blocking calls replaced by
// counting ones (pf_allocation_counter, pf_blocking_call_counter).
//
// Threads: one thread runs the checker; the work runs on the checker's own thread, one piece at a
// time, and what the work touched is handed back in order (the caller may read it afterwards).

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

class SGMutex;

namespace pf::test {

// What one run of work did that the audio thread must not do.
struct RealTimeFaults {
    long allocations = 0;
    long blockingCalls = 0;
    std::string blockingCallsText; // the first of them, one a line

    bool Any() const { return allocations != 0 || blockingCalls != 0; }
    // For a failure message.
    std::string Describe() const;
};

class RealTimeChecker {
public:
    // Starts the checker's thread; it plays the audio thread (ScopedThreadRole).
    RealTimeChecker();
    ~RealTimeChecker();
    RealTimeChecker(const RealTimeChecker&) = delete;
    RealTimeChecker& operator=(const RealTimeChecker&) = delete;

    // Locks of this mutex, instead of those named before, are expected and not counted (the graph
    // lock).
    void ExpectLocksOf(const SGMutex& mutex);

    // Runs work on the checker's thread, waits for it and answers what it did wrong.
    RealTimeFaults Run(const std::function<void()>& work);
    // The same in two steps, so that the caller's thread can act meanwhile: Start hands the work
    // over (it must live until Finish), Finished tells whether it is done, Finish waits for it.
    void Start(const std::function<void()>& work);
    bool Finished();
    RealTimeFaults Finish();

private:
    void Loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    const std::function<void()>* work_ = nullptr;
    bool done_ = false;
    bool quit_ = false;
    RealTimeFaults faults_;
    std::thread thread_;
};

} // namespace pf::test
