// The real-time check finds each kind of fault a processor can make on the audio thread (a lock, a
// wait, a sleep, an allocation), made in the processor itself or in a library it calls, and takes
// neither the graph lock held per block nor a clean processor for one.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/SGMutex.h"
#include "platform/Sync.h"
#include "tests/support/ProcessorHarness.h"
#include "tests/support/RealTimeCheck.h"

namespace {

using pf::test::ProcessorHarness;
using pf::test::RealTimeChecker;
using pf::test::RealTimeFaults;

enum class Fault { None, GraphLock, Mutex, ConditionWait, Semaphore, Sleep, Allocation };

// Copies its inlet to its outlet, and makes its fault every block.
class PlantedProcessor : public SGSignalProcessor {
public:
    explicit PlantedProcessor(Fault fault) : SGSignalProcessor(nullptr, 1, 1), fault_(fault) {}
    void Process() override
    {
        switch (fault_) {
        case Fault::None: break;
        case Fault::GraphLock: {
            // The block step already holds this mutex on the same thread, so this is a nested
            // lock; it must not be reported once the mutex has been named to the checker.
            SGLock lock(Context()->Mutex());
            break;
        }
        case Fault::Mutex: {
            std::lock_guard<std::mutex> hold(mutex_);
            break;
        }
        case Fault::ConditionWait: {
            // try_lock never waits, whereas lock() would be a blocking call of its own beside the
            // wait this case is about. The wait needs the mutex held, and since nothing notifies
            // the condition, the 1 ns timeout ends it.
            std::unique_lock<std::mutex> hold(mutex_, std::defer_lock);
            if (hold.try_lock())
                condition_.wait_for(hold, std::chrono::nanoseconds(1));
            break;
        }
        // Even with a zero timeout this counts as a wait: what matters is the kind of call, not
        // how long it takes.
        case Fault::Semaphore: semaphore_.TryAcquireFor(std::chrono::milliseconds(0)); break;
        case Fault::Sleep: std::this_thread::sleep_for(std::chrono::microseconds(1)); break;
        // Allocates anew each block; the assignment frees the previous buffer.
        case Fault::Allocation: scratch_ = std::make_unique<float[]>(SGBlockLength); break;
        }
        // Runs after every kind of fault, so the test can tell from the outlet that the block was
        // processed.
        OutletSignal(0) = InletSignal(0);
    }

private:
    Fault fault_;
    std::mutex mutex_;
    std::condition_variable condition_;
    pf::Semaphore semaphore_;
    std::unique_ptr<float[]> scratch_;
};

TEST(RealTimeCheck, FindsEveryKindOfFaultInTheBlockStepAndOnlyThose)
{
    struct Case {
        const char* name;
        Fault fault;
        bool allocates;
        bool blocks;
    } const cases[] = {
        {"clean", Fault::None, false, false},
        {"graph lock again", Fault::GraphLock, false, false},
        {"std::mutex", Fault::Mutex, false, true},
        {"condition wait", Fault::ConditionWait, false, true},
        {"semaphore wait", Fault::Semaphore, false, true},
        {"sleep", Fault::Sleep, false, true},
        {"allocation", Fault::Allocation, true, false},
    };
    RealTimeChecker checker;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessorHarness h(std::make_unique<PlantedProcessor>(c.fault));
        h.Connect(0, pf::test::Constant(0.5f));
        // Keeping samples would grow the harness's vectors on the checked thread, and those
        // allocations would be blamed on the processor.
        h.KeepOutlets(false);
        // Each case has a new harness with its own graph, so its mutex must be named again; this
        // replaces the one from the case before.
        checker.ExpectLocksOf(h.Graph().Mutex());
        // The harness is built on the test's thread, where nothing is counted; only the four
        // blocks run on the checker's thread.
        const RealTimeFaults faults = checker.Run([&] { h.Run(4); });
        EXPECT_EQ(faults.allocations != 0, c.allocates) << faults.Describe();
        EXPECT_EQ(faults.blockingCalls != 0, c.blocks) << faults.Describe();
        if (c.blocks) {
            // Four blocks with the same fault in each give a multiple of four; a remainder would
            // point to a blocking call made once per run instead of once per block.
            EXPECT_EQ(faults.blockingCalls % 4, 0) << "one a block: " << faults.Describe();
        }
        EXPECT_EQ(h.LastBlock(0)[0], 0.5f) << "the work ran";
    }
}

TEST(RealTimeCheck, TheGraphLockIsCountedWhereItIsNotExpectedAndEveryCallIsNamed)
{
    RealTimeChecker checker;
    ProcessorHarness h(std::make_unique<PlantedProcessor>(Fault::Mutex));
    h.KeepOutlets(false);
    // No mutex has been named to this checker, so the one block gives two blocking calls: the
    // block step's graph lock and the processor's own mutex.
    const RealTimeFaults faults = checker.Run([&] { h.Run(); });
    EXPECT_EQ(faults.allocations, 0) << faults.Describe();
    EXPECT_EQ(faults.blockingCalls, 2) << faults.Describe();
    EXPECT_NE(faults.blockingCallsText.find("pthread_mutex_lock"), std::string::npos) << faults.blockingCallsText;
    EXPECT_NE(faults.Describe().find("2 blocking calls"), std::string::npos) << faults.Describe();
}

} // namespace
