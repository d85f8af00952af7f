/*
 * Hands one piece of work at a time to a thread in the audio role and counts the allocations and
 * blocking calls made there. Start posts a pointer to the work, Loop takes it and runs it with the
 * mutex released, then publishes the faults and sets done_, which Finish waits for. One condition
 * variable serves both directions, so each wait tests the shared state under mutex_.
 */
#include "tests/support/RealTimeCheck.h"

#include "platform/Contracts.h"
#include "platform/SGMutex.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/BlockingCallCounter.h"

namespace pf::test {

std::string RealTimeFaults::Describe() const
{
    std::string text = std::to_string(allocations) + " allocations, " + std::to_string(blockingCalls) +
                       " blocking calls";
    if (!blockingCallsText.empty())
        text += ":\n" + blockingCallsText;
    return text;
}

RealTimeChecker::RealTimeChecker() : thread_([this] { Loop(); }) {}

// Loop tests quit_ before work_, so work posted but not yet taken is dropped, while work already
// running is finished before join returns.
RealTimeChecker::~RealTimeChecker()
{
    {
        std::lock_guard<std::mutex> hold(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
    ForgetExpectedLocks();
}

void RealTimeChecker::ExpectLocksOf(const SGMutex& mutex)
{
    ForgetExpectedLocks();
    // The qualified name is needed: unqualified, it would find this member function, which hides
    // the free one.
    pf::test::ExpectLocksOf(mutex.NativeHandle());
}

RealTimeFaults RealTimeChecker::Run(const std::function<void()>& work)
{
    Start(work);
    return Finish();
}

void RealTimeChecker::Start(const std::function<void()>& work)
{
    std::lock_guard<std::mutex> hold(mutex_);
    work_ = &work;
    // Cleared under the same lock that posts the work, so Finish cannot return on the previous
    // run's result. Each Start needs its Finish before the next Start.
    done_ = false;
    wake_.notify_all();
}

bool RealTimeChecker::Finished()
{
    std::lock_guard<std::mutex> hold(mutex_);
    return done_;
}

RealTimeFaults RealTimeChecker::Finish()
{
    std::unique_lock<std::mutex> hold(mutex_);
    wake_.wait(hold, [this] { return done_; });
    return faults_;
}

void RealTimeChecker::Loop()
{
    ScopedThreadRole role(ThreadRole::Audio);
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        wake_.wait(hold, [this] { return quit_ || work_ != nullptr; });
        if (quit_)
            return;
        // Taking the pointer also clears it, or the next wait would run the same work again.
        const std::function<void()>& work = *std::exchange(work_, nullptr);
        hold.unlock();
        // Only this thread is counted, and only while the work runs.
        StartCountingAllocations();
        StartCountingBlockingCalls();
        CountAllocationsOnThisThread(true);
        CountBlockingCallsOnThisThread(true);
        work();
        CountBlockingCallsOnThisThread(false);
        CountAllocationsOnThisThread(false);
        StopCountingBlockingCalls();
        StopCountingAllocations();
        // The results are read after counting has ended, so building the text is not counted as
        // the work's own allocation.
        RealTimeFaults faults;
        faults.allocations = CountedAllocations();
        faults.blockingCalls = CountedBlockingCalls();
        faults.blockingCallsText = CountedBlockingCallsText();
        hold.lock();
        faults_ = std::move(faults);
        done_ = true;
        wake_.notify_all();
    }
}

} // namespace pf::test
