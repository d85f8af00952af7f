// Posts from other threads reach their window's receiver on the user-interface thread, in order;
// a post for a window without a receiver goes nowhere.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QThread>
#include <QTest>

#include "app/QtUiPost.h"

TEST(QtUiPost, PostsFromAnotherThreadArriveInOrderOnTheUserInterfaceThread)
{
    pf::QtUiPost post;
    std::vector<uint64_t> got;
    std::vector<bool> onUiThread;
    post.Register(7, [&](const pf::UiPostMessage& m) {
        got.push_back(m.first);
        onUiThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
    });
    std::thread poster([&] {
        for (uint64_t i = 1; i <= 100; ++i) {
            EXPECT_TRUE(post.Post({7, pf::kUiChaseStarted, i, 0}));
            EXPECT_TRUE(post.Post({8, pf::kUiChaseStopped, i, 0}));  // nobody listens
        }
    });
    poster.join();
    // Delivered from the event loop, without anyone asking.
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.size() == 100; }, 2000));
    for (uint64_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], i + 1);
    for (bool ui : onUiThread)
        EXPECT_TRUE(ui);

    // Unregistered: dropped.
    post.Unregister(7);
    post.Post({7, pf::kUiChaseStarted, 999, 0});
    post.Deliver();
    EXPECT_EQ(got.size(), 100u);
}
