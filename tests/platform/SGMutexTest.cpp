/*
 * Checks a recursive mutex that can tell whether the calling thread holds it. It is taken
 * directly, through SGLock or through std::lock_guard, and each take needs its own release before
 * another thread gets in.
 */
#include "platform/SGMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

TEST(SGMutex, IsRecursiveAndKnowsItsHolder)
{
    SGMutex m;
    EXPECT_FALSE(m.HeldByCurrentThread());
    m.Lock();
    m.Lock();
    EXPECT_TRUE(m.HeldByCurrentThread());
    m.Unlock();
    EXPECT_TRUE(m.HeldByCurrentThread()) << "still held once";
    // Both start as true, so the checks after the join pass only if the thread really wrote false.
    bool otherSeesHeld = true;
    bool otherCouldTake = true;
    std::thread t([&] {
        otherSeesHeld = m.HeldByCurrentThread();
        otherCouldTake = m.TryLock();
        if (otherCouldTake)
            m.Unlock();
    });
    t.join();
    EXPECT_FALSE(otherSeesHeld);
    EXPECT_FALSE(otherCouldTake);
    m.Unlock();
    EXPECT_FALSE(m.HeldByCurrentThread());
}

TEST(SGMutex, ExcludesOtherThreads)
{
    SGMutex m;
    long counter = 0; // guarded by m
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                std::lock_guard outer(m);
                SGLock inner(m); // nested, as a recursive caller would
                ++counter;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    // 4 threads * 20000 rounds. The counter is a plain long, so increments that overlapped could
    // be lost and leave it short.
    EXPECT_EQ(counter, 80000);
}

TEST(SGMutex, ReleasedAfterException)
{
    SGMutex m;
    try {
        std::lock_guard guard(m);
        throw 1;
    } catch (int) {
    }
    EXPECT_FALSE(m.HeldByCurrentThread());
    // The try must come from another thread: on a recursive mutex, the thread that still held it
    // would succeed as well.
    std::thread t([&] {
        EXPECT_TRUE(m.TryLock());
        m.Unlock();
    });
    t.join();
}
