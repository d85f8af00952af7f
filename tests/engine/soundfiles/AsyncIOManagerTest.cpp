// The asynchronous reader: start and stop, reads done in the background, requests cancelled while
// queued or waited for while being read, and a full ring.

#include "engine/AsyncIOManager.h"
#include "engine/PFSoundfileStream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// A pipe whose read end the reader blocks on until the test writes.
struct Pipe {
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe()
    {
        ::close(fds[1]);
        ::close(fds[0]);
    }
    void Write(const std::string& text)
    {
        ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    int ReadEnd() const { return fds[0]; }
    int fds[2] = {-1, -1};
};

TEST(AsyncIOManagerTest, StartsAndStopsWithoutRequests)
{
    for (int i = 0; i < 20; ++i) {
        AsyncIOManager manager;
        EXPECT_EQ(manager.FreeCount(), 100u);
    }
}

TEST(AsyncIOManagerTest, ReadsInTheBackgroundAndReturnsTheRecord)
{
    AsyncIOManager manager;
    Pipe p;
    char buf[6] = {};
    IOCompletionEvent* r = manager.QueueRead(p.ReadEnd(), buf, 5);
    EXPECT_EQ(manager.FreeCount(), 99u);
    p.Write("hello");
    r->event.Wait();
    EXPECT_EQ(r->bytesRead, 5u);
    EXPECT_EQ(r->error, 0u);
    EXPECT_STREQ(buf, "hello");
    AsyncIOManager::FinishRequest(r);
    EXPECT_FALSE(r->event.IsSet());
    EXPECT_EQ(r->bytesRead, 0u);
    EXPECT_EQ(manager.FreeCount(), 100u);

    // A failed read reports the error.
    char one;
    r = manager.QueueRead(-1, &one, 1);
    r->event.Wait();
    EXPECT_NE(r->error, 0u);
    AsyncIOManager::FinishRequest(r);
}

TEST(AsyncIOManagerTest, QueuedRequestIsCancelledUnreadAndTakenRequestIsWaitedFor)
{
    AsyncIOManager manager;
    Pipe busy, other;
    char a[4] = {}, b[4] = {};
    IOCompletionEvent* first = manager.QueueRead(busy.ReadEnd(), a, 3);
    // Once the reader has taken the first request it blocks in the read; the second stays queued.
    while (manager.QueuedCount() != 0) {
        std::this_thread::sleep_for(1ms);
    }
    IOCompletionEvent* second = manager.QueueRead(other.ReadEnd(), b, 3);
    other.Write("xyz");
    AsyncIOManager::FinishRequest(second);  // still queued: taken out, never read
    EXPECT_EQ(manager.FreeCount(), 99u);

    auto finished = std::async(std::launch::async, [first] { AsyncIOManager::FinishRequest(first); });
    EXPECT_EQ(finished.wait_for(50ms), std::future_status::timeout);
    busy.Write("abc");
    finished.get();
    EXPECT_STREQ(a, "abc");
    EXPECT_EQ(manager.FreeCount(), 100u);

    char rest[4] = {};
    ASSERT_EQ(::read(other.ReadEnd(), rest, 3), 3);
    EXPECT_STREQ(rest, "xyz");
    EXPECT_STREQ(b, "");
}

TEST(AsyncIOManagerTest, FullRingWaitsForTheReader)
{
    AsyncIOManager manager;
    Pipe p;
    std::vector<char> bufs(150, 0);
    std::vector<IOCompletionEvent*> requests;
    auto queueAll = std::async(std::launch::async, [&] {
        for (int i = 0; i < 150; ++i) {
            requests.push_back(manager.QueueRead(p.ReadEnd(), &bufs[i], 1));
        }
    });
    EXPECT_EQ(queueAll.wait_for(100ms), std::future_status::timeout);
    const std::string data(150, 'q');
    p.Write(data);
    queueAll.get();
    for (IOCompletionEvent* r : requests) {
        r->event.Wait();
        EXPECT_EQ(r->bytesRead, 1u);
        AsyncIOManager::FinishRequest(r);
    }
    EXPECT_EQ(std::string(bufs.begin(), bufs.end()), data);
    EXPECT_GE(manager.FreeCount(), 100u);
}

TEST(AsyncIOManagerTest, StreamDestructorCancelsItsPendingRequest)
{
    AsyncIOManager manager;
    Pipe busy, mine;
    char a[2] = {};
    IOCompletionEvent* blocker = manager.QueueRead(busy.ReadEnd(), a, 1);
    while (manager.QueuedCount() != 0) {
        std::this_thread::sleep_for(1ms);
    }
    char sink[8] = {};
    {
        WaveFileStats none;
        PFAsyncSoundfileStream<PFInterleavedBufferIterator<short>> s("", none);
        s.pendingRequest = manager.QueueRead(mine.ReadEnd(), sink, 8);
    }
    EXPECT_EQ(manager.FreeCount(), 99u);
    EXPECT_EQ(manager.QueuedCount(), 0u);
    busy.Write("!");
    AsyncIOManager::FinishRequest(blocker);
    EXPECT_EQ(manager.FreeCount(), 100u);
}

TEST(AsyncIOManagerTest, ProgramReaderExists)
{
    AsyncIOManager& m = AsyncIOManager::Instance();
    EXPECT_EQ(&m, &AsyncIOManager::Instance());
    EXPECT_GE(m.FreeCount(), 100u);
}

} // namespace
