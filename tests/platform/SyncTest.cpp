#include "platform/Sync.h"

#include <gtest/gtest.h>

#include <array>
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
    EXPECT_TRUE(s.TryAcquireFor(5s));
    t.join();
}

TEST(AcquireAll, TakesAllOrGivesBack)
{
    pf::Semaphore a(1), b(0), c(1);
    std::array<pf::Semaphore*, 3> all{&a, &b, &c};
    EXPECT_FALSE(pf::AcquireAll(all, 10ms));
    // The count taken from a was given back; c was never reached.
    EXPECT_TRUE(a.TryAcquire());
    EXPECT_TRUE(c.TryAcquire());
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
    EXPECT_TRUE(e.WaitFor(0ms));
    EXPECT_TRUE(e.IsSet());
    e.Reset();
    EXPECT_FALSE(e.IsSet());
}
