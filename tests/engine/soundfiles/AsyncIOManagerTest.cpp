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

// Requests are read in the order they were queued, whatever was cancelled in between; a cancel
// that frees a slot of a full ring must not let a newer request overtake older ones, nor leave
// older ones behind.
TEST(AsyncIOManagerTest, RequestsAreReadInOrderWhateverIsCancelled)
{
    struct Case {
        const char* what;
        int queued;               // requests queued behind the one that keeps the reader busy
        std::vector<int> cancel;  // which of them are cancelled while still queued
    };
    const Case cases[] = {
        {"the oldest of a full ring", 100, {0}},
        {"one in the middle of a full ring", 100, {57}},
        {"the newest of a full ring", 100, {99}},
        {"several", 100, {0, 1, 2, 50, 98, 99}},
        {"the oldest of a few", 5, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AsyncIOManager manager;
        Pipe busy, p;
        char first = 0;
        IOCompletionEvent* blocker = manager.QueueRead(busy.ReadEnd(), &first, 1);
        while (manager.QueuedCount() != 0) {
            std::this_thread::sleep_for(1ms);
        }
        std::vector<char> bufs(c.queued + c.cancel.size(), 0);
        std::vector<IOCompletionEvent*> requests;
        for (int i = 0; i < c.queued; ++i) {
            requests.push_back(manager.QueueRead(p.ReadEnd(), &bufs[i], 1));
        }
        for (int i : c.cancel) {
            AsyncIOManager::FinishRequest(requests[i]);
            requests[i] = nullptr;
        }
        // As many newer requests as were cancelled: each takes a slot a cancel has freed.
        auto more = std::async(std::launch::async, [&] {
            for (std::size_t i = 0; i < c.cancel.size(); ++i) {
                requests.push_back(manager.QueueRead(p.ReadEnd(), &bufs[c.queued + i], 1));
            }
        });
        // Every read takes one byte of the pipe, in the order the reader serves the requests.
        std::string data;
        for (std::size_t i = 0; i < bufs.size(); ++i) {
            data.push_back(static_cast<char>(' ' + i % 90));
        }
        busy.Write("!");
        p.Write(data.substr(0, data.size() - c.cancel.size()));
        ASSERT_EQ(more.wait_for(5s), std::future_status::ready) << "a freed slot was not used";
        p.Write(data.substr(data.size() - c.cancel.size()));
        std::string served(bufs.size(), '?');
        std::size_t n = 0;
        for (std::size_t i = 0; i < requests.size(); ++i) {
            if (requests[i] == nullptr) {
                continue;
            }
            ASSERT_TRUE(requests[i]->event.WaitFor(5000ms)) << "request " << i << " stranded";
            EXPECT_EQ(requests[i]->bytesRead, 1u);
            EXPECT_EQ(bufs[i], data[n]) << "request " << i << " was not served in its turn";
            ++n;
            AsyncIOManager::FinishRequest(requests[i]);
        }
        AsyncIOManager::FinishRequest(blocker);
        EXPECT_EQ(manager.QueuedCount(), 0u);
    }
}

// A record still lent out when the reader goes (a stream destroyed after it at exit) is not freed
// with the reader: the stream can still look at it and give it back.
TEST(AsyncIOManagerTest, ARecordLentOutOutlivesTheReader)
{
    IOCompletionEvent* done = nullptr;
    IOCompletionEvent* queued = nullptr;
    Pipe busy, p;
    char a = 0, b = 0;
    {
        AsyncIOManager manager;
        busy.Write("x");
        done = manager.QueueRead(busy.ReadEnd(), &a, 1);
        ASSERT_TRUE(done->event.WaitFor(5000ms));
        queued = manager.QueueRead(p.ReadEnd(), &b, 1);  // the reader may block on it: feed it
        p.Write("y");
    }
    EXPECT_TRUE(done->event.IsSet());
    EXPECT_EQ(done->bytesRead, 1u);
    EXPECT_TRUE(queued->event.IsSet()) << "read or cancelled: nobody waits for ever";
    AsyncIOManager::FinishRequest(done);
    AsyncIOManager::FinishRequest(queued);
}

TEST(AsyncIOManagerTest, ProgramReaderExists)
{
    AsyncIOManager& m = AsyncIOManager::Instance();
    EXPECT_EQ(&m, &AsyncIOManager::Instance());
    EXPECT_GE(m.FreeCount(), 100u);
}

} // namespace
