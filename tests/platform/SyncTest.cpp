/*
 * Checks a counting semaphore, AcquireAll over several semaphores, and an event that is reset by
 * hand. Each count released to a semaphore is taken once, whereas the event lets waits through
 * until Reset. Timed waits return true when they got what they waited for and false when time ran
 * out.
 */
#include "platform/Sync.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <csignal>
#include <pthread.h>
#include <thread>

using namespace std::chrono_literals;

TEST(Semaphore, CountsReleases)
{
    pf::Semaphore s(0);
    EXPECT_FALSE(s.TryAcquire());
    s.Release(3);
    EXPECT_TRUE(s.TryAcquire());
    EXPECT_TRUE(s.TryAcquire());
    EXPECT_TRUE(s.TryAcquire());
    EXPECT_FALSE(s.TryAcquireFor(5ms));
}

TEST(Semaphore, WakesAWaiter)
{
    pf::Semaphore s(0);
    std::thread t([&] {
        std::this_thread::sleep_for(10ms);
        s.Release();
    });
    // The limit is far above the 10 ms delay, so a slow machine passes and only a missed wake-up
    // fails.
    EXPECT_TRUE(s.TryAcquireFor(5s));
    t.join();
}

TEST(Semaphore, DeadlinesInThePastStillTakeACount)
{
    pf::Semaphore s(1);
    const auto past = std::chrono::steady_clock::now() - 1s;
    // With a deadline already past the wait acts as a plain try: it takes a count that is there
    // and otherwise returns false.
    EXPECT_TRUE(s.TryAcquireUntil(past));
    EXPECT_FALSE(s.TryAcquireUntil(past));
    EXPECT_FALSE(s.TryAcquireFor(0ms));
    s.Release(2);
    EXPECT_TRUE(s.TryAcquireFor(0ms));
    // A default time_point is the clock's epoch; it must still take the second of the two counts.
    EXPECT_TRUE(s.TryAcquireUntil(std::chrono::steady_clock::time_point{}));
}

// A signal handled while a thread waits interrupts the system call; the wait must go on (and
// not report a time-out) until the release comes.
TEST(Semaphore, SignalsDoNotEndAWait)
{
    struct sigaction action {};
    struct sigaction previous {};
    // An empty handler is needed because an ignored signal would not interrupt the wait, and the
    // default action of SIGUSR1 would end the process.
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the wait sees EINTR
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    for (bool timed : {true, false}) {
        SCOPED_TRACE(timed ? "timed wait" : "untimed wait");
        pf::Semaphore s(0);
        std::atomic<bool> waiting{false};
        // -1 means the wait has not returned, 0 that it timed out, 1 that it took the count.
        std::atomic<int> result{-1};
        std::thread waiter([&] {
            waiting.store(true);
            if (timed) {
                result.store(s.TryAcquireFor(30s) ? 1 : 0);
            } else {
                s.Acquire();
                result.store(1);
            }
        });
        // The flag is set just before the wait begins, so the first signals may come too early.
        // Fifty of them, 1 ms apart, give the waiter time to block and be interrupted.
        while (!waiting.load())
            std::this_thread::yield();
        for (int i = 0; i < 50; ++i) {
            ::pthread_kill(waiter.native_handle(), SIGUSR1);
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(result.load(), -1) << "the wait ended before the release";
        s.Release();
        waiter.join();
        EXPECT_EQ(result.load(), 1);
        EXPECT_FALSE(s.TryAcquire()) << "the release was taken once";
    }
    ::sigaction(SIGUSR1, &previous, nullptr);
}

TEST(AcquireAll, TakesAllOrGivesBack)
{
    pf::Semaphore a(1), b(0), c(1);
    std::array<pf::Semaphore*, 3> all{&a, &b, &c};
    EXPECT_FALSE(pf::AcquireAll(all, 10ms));
    // The count taken from a was given back; c was never reached.
    EXPECT_TRUE(a.TryAcquire());
    EXPECT_TRUE(c.TryAcquire());
    // The two checks above emptied a and c, so all three semaphores get a count for the run that
    // succeeds.
    a.Release();
    c.Release();
    b.Release();
    EXPECT_TRUE(pf::AcquireAll(all, 10ms));
    EXPECT_FALSE(a.TryAcquire());
    EXPECT_FALSE(b.TryAcquire());
    EXPECT_FALSE(c.TryAcquire());
}

TEST(ManualResetEvent, StaysSetUntilReset)
{
    pf::ManualResetEvent e;
    EXPECT_FALSE(e.WaitFor(1ms));
    std::thread t([&] { e.Set(); });
    e.Wait();
    t.join();
    // The wait that returned did not use up the event, as it would a semaphore's count, so even a
    // zero wait succeeds.
    EXPECT_TRUE(e.WaitFor(0ms));
    EXPECT_TRUE(e.IsSet());
    e.Reset();
    EXPECT_FALSE(e.IsSet());
}
