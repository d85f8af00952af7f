/*
 * Checks how messages reach the user interface from posting threads. PostToUi hands a message to
 * the installed sink, and UiPostQueue holds a bounded number of messages until a taking thread
 * collects them in order. Both return false for a message they did not accept, so the tests look
 * at return values as well as at the delivered contents.
 */
#include "platform/UiPost.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(UiPost, SinkRoutesPostsAndNoSinkReportsDrop)
{
    EXPECT_FALSE(pf::PostToUi(7, pf::kUiUser, 1, 2)) << "no sink installed";
    pf::FakeUiPost fake;
    {
        // The sink is installed for this block only, while fake lives outside it, so the recorded
        // posts can still be read once the sink is gone.
        pf::ScopedUiPostSink sink(&fake);
        EXPECT_TRUE(pf::PostToUi(7, pf::kUiUser + 1, 0x1234, -5));
    }
    EXPECT_EQ(pf::GetUiPostSink(), nullptr);
    const auto posts = fake.Posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].window, 7u);
    EXPECT_EQ(posts[0].code, pf::kUiUser + 1);
    EXPECT_EQ(posts[0].first, 0x1234u);
    EXPECT_EQ(posts[0].second, -5);
}

TEST(UiPostQueue, KeepsOrderDropsWhenFullAndRefills)
{
    pf::UiPostQueue queue(4);
    for (uint64_t i = 0; i < 4; ++i)
        EXPECT_TRUE(queue.Post({1, pf::kUiUser, i, 0}));
    EXPECT_FALSE(queue.Post({1, pf::kUiUser, 99, 0}));
    EXPECT_EQ(queue.DroppedCount(), 1u);
    pf::UiPostMessage m;
    ASSERT_TRUE(queue.TryTake(m));
    EXPECT_EQ(m.first, 0u);
    // Taking message 0 freed one of the four slots, so 4 fits behind 1, 2 and 3. The refused 99
    // must not turn up in the loop below.
    EXPECT_TRUE(queue.Post({1, pf::kUiUser, 4, 0}));
    for (uint64_t i = 1; i <= 4; ++i) {
        ASSERT_TRUE(queue.TryTake(m));
        EXPECT_EQ(m.first, i);
    }
    EXPECT_FALSE(queue.TryTake(m));
}

// Several posting threads and one taking thread: nothing is lost or duplicated while the queue has
// room, and the sanitizer sees no race.
TEST(UiPostQueue, ManyProducersOneConsumer)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 5000;
    pf::UiPostQueue queue(64);
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([&queue, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // With 64 slots for 20000 messages a producer can find the queue full, so it
                // offers the same message again until it is accepted.
                while (!queue.Post({static_cast<pf::UiWindowId>(t + 1), pf::kUiUser, static_cast<uint64_t>(i), 0}))
                    std::this_thread::yield();
            }
        });
    }
    // next[t] is the value due from producer t. Messages of different producers may interleave,
    // but each producer's own must rise by one from 0, which exposes a lost, repeated or swapped
    // message.
    std::vector<int> next(kThreads, 0);
    int taken = 0;
    pf::UiPostMessage m;
    while (taken < kThreads * kPerThread) {
        if (!queue.TryTake(m)) {
            std::this_thread::yield();
            continue;
        }
        const int t = static_cast<int>(m.window) - 1;
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(m.first, static_cast<uint64_t>(next[t])) << "per-producer order";
        next[t] = static_cast<int>(m.first) + 1;
        ++taken;
    }
    for (auto& p : producers)
        p.join();
    EXPECT_FALSE(queue.TryTake(m));
}
