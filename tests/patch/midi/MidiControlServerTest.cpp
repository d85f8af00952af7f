#include "patch/PFMidiControl.h"

#include "platform/UiPost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Records (key, value) of everything it receives; the key is the one it was bound to.
class RecordingClient final : public PFMidiControlClient {
public:
    explicit RecordingClient(PFMidiControlServer& server, std::vector<std::pair<int, int>>* log = nullptr, int tag = 0)
        : PFMidiControlClient(&server), log_(log ? log : &own_), tag_(tag)
    {
    }
    void HandleValue(int value) override { log_->emplace_back(tag_, value); }
    std::vector<std::pair<int, int>>& Log() { return *log_; }

private:
    std::vector<std::pair<int, int>> own_;
    std::vector<std::pair<int, int>>* log_;
    int tag_;
};

// A client listening on a raw key (tests reach every kind of event through it).
struct KeyListener {
    KeyListener(PFMidiControlServer& server, uint16_t key) : client(server)
    {
        client.SetSource(static_cast<uint8_t>((key >> 8) & 0xF0), (key >> 8) & 0x0F, key & 0xFF);
    }
    std::vector<int> Values() const
    {
        std::vector<int> v;
        for (auto& e : const_cast<RecordingClient&>(client).Log())
            v.push_back(e.second);
        return v;
    }
    RecordingClient client;
};

constexpr uint32_t kNow = 1000;

} // namespace

TEST(MidiControlServer, MessagesBecomeEventsOnTheirKeys)
{
    PFMidiControlServer server;
    KeyListener cc7(server, 0xB307), pair7(server, 0xF307), cc64(server, 0xB340), cc98(server, 0xB362);
    KeyListener program(server, 0xC200), pressure(server, 0xD500), bend(server, 0xE100);

    server.MidiMessageAt(kNow, 0xB3, 39, 5);   // LSB of 7 first: pair = 0 * 128 + 5
    server.MidiMessageAt(kNow, 0xB3, 7, 100);  // pair = 100 * 128 + 5
    server.MidiMessageAt(kNow, 0xB3, 39, 9);   // re-sends the pair with the MSB last received
    server.MidiMessageAt(kNow, 0xB3, 64, 127); // only the 7-bit event
    server.MidiMessageAt(kNow, 0xB3, 98, 1);   // ignored
    server.MidiMessageAt(kNow, 0xC2, 5, 0);
    server.MidiMessageAt(kNow, 0xD5, 33, 0);
    server.MidiMessageAt(kNow, 0xE1, 0, 64);   // centre
    server.MidiMessageAt(kNow, 0xE1, 127, 127);
    server.MidiMessageAt(kNow, 0x93, 60, 100); // note: ignored
    server.MidiMessageAt(kNow, 0xF8, 0, 0);    // clock: ignored
    EXPECT_EQ(server.PendingEvents(), 11);
    server.Dispatch(kNow);
    EXPECT_EQ(server.PendingEvents(), 0);

    EXPECT_EQ(cc7.Values(), (std::vector<int>{12800}));
    EXPECT_EQ(pair7.Values(), (std::vector<int>{5, 12805, 12809}));
    EXPECT_EQ(cc64.Values(), (std::vector<int>{16256}));
    EXPECT_TRUE(cc98.Values().empty());
    EXPECT_EQ(program.Values(), (std::vector<int>{640}));
    EXPECT_EQ(pressure.Values(), (std::vector<int>{33 * 128}));
    EXPECT_EQ(bend.Values(), (std::vector<int>{8192, 16383}));
}

TEST(MidiControlServer, ControllerMemoryIsPerChannel)
{
    PFMidiControlServer server;
    KeyListener ch0(server, 0xF000), ch1(server, 0xF100);
    server.MidiMessageAt(kNow, 0xB0, 0, 10);
    server.MidiMessageAt(kNow, 0xB1, 32, 3);
    server.Dispatch(kNow);
    EXPECT_EQ(ch0.Values(), (std::vector<int>{1280}));
    EXPECT_EQ(ch1.Values(), (std::vector<int>{3}));
}

TEST(MidiControlServer, RingHolds1999EventsAndDropsTheNewest)
{
    PFMidiControlServer server;
    KeyListener listener(server, 0xB050); // controller 80: one event per message
    for (int i = 0; i < 1999; ++i)
        server.MidiMessageAt(kNow + static_cast<uint32_t>(i), 0xB0, 80, i & 0x7F);
    EXPECT_EQ(server.PendingEvents(), 1999);
    EXPECT_EQ(server.DroppedEvents(), 0u);
    server.MidiMessageAt(kNow + 5000, 0xB0, 80, 1);
    EXPECT_EQ(server.DroppedEvents(), 1u);
    EXPECT_EQ(server.PendingEvents(), 1999);

    server.Dispatch(kNow); // delivers exactly the first event
    EXPECT_EQ(listener.Values().size(), 1u);
    server.MidiMessageAt(kNow + 5000, 0xB0, 80, 2);
    EXPECT_EQ(server.DroppedEvents(), 1u) << "one more fits after one was delivered";
    EXPECT_EQ(server.PendingEvents(), 1999);

    server.Dispatch(kNow + 6000);
    ASSERT_EQ(listener.Values().size(), 2000u);
    EXPECT_EQ(listener.Values().back(), 2 * 128);

    // The indices have wrapped: the ring keeps working across its end.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 1500; ++i)
            server.MidiMessageAt(kNow + 7000, 0xB0, 80, 3);
        server.Dispatch(kNow + 7000);
    }
    EXPECT_EQ(listener.Values().size(), 2000u + 4500u);
    EXPECT_EQ(server.DroppedEvents(), 1u);
}

TEST(MidiControlServer, LaterEventBlocksTheEventsBehindIt)
{
    PFMidiControlServer server;
    KeyListener listener(server, 0xB050);
    server.MidiMessageAt(100, 0xB0, 80, 1);
    server.MidiMessageAt(200, 0xB0, 80, 2);
    server.MidiMessageAt(150, 0xB0, 80, 3); // earlier stamp, but behind a later one
    server.Dispatch(160);
    EXPECT_EQ(listener.Values(), (std::vector<int>{128}));
    server.Dispatch(199);
    EXPECT_EQ(listener.Values().size(), 1u);
    server.Dispatch(200);
    EXPECT_EQ(listener.Values(), (std::vector<int>{128, 256, 384}));
}

// Stamps taken just before the 32-bit millisecond clock wraps are due for a cut-off just after it.
TEST(MidiControlServer, DispatchSurvivesTheClockWrap)
{
    PFMidiControlServer server;
    KeyListener listener(server, 0xB050);
    server.MidiMessageAt(0xFFFFFFF0u, 0xB0, 80, 1);
    server.MidiMessageAt(0xFFFFFFFFu, 0xB0, 80, 2);
    server.MidiMessageAt(0x00000005u, 0xB0, 80, 3);
    server.MidiMessageAt(0x00000020u, 0xB0, 80, 4);
    server.Dispatch(0xFFFFFFF8u);
    EXPECT_EQ(listener.Values(), (std::vector<int>{128}));
    server.Dispatch(0x00000010u);
    EXPECT_EQ(listener.Values(), (std::vector<int>{128, 256, 384}));
    server.Dispatch(0x00000020u);
    EXPECT_EQ(listener.Values().size(), 4u);
    EXPECT_EQ(server.PendingEvents(), 0);
}

TEST(MidiControlServer, ClearEventsEmptiesTheRing)
{
    PFMidiControlServer server;
    KeyListener listener(server, 0xB050);
    server.MidiMessageAt(kNow, 0xB0, 80, 1);
    server.ClearEvents();
    server.Dispatch(kNow);
    EXPECT_TRUE(listener.Values().empty());
}

TEST(MidiControlServer, LearnPostsOneKeyToTheArmedWindow)
{
    pf::FakeUiPost fake;
    pf::ScopedUiPostSink sink(&fake);
    PFMidiControlServer server;

    server.MidiMessageAt(kNow, 0xB2, 40, 1); // not armed: nothing
    EXPECT_TRUE(fake.Posts().empty());

    server.SetLearnWindow(0x5150);
    server.MidiMessageAt(kNow, 0x92, 60, 1); // note: no learn key, stays armed
    EXPECT_EQ(server.LearnWindow(), 0x5150u);
    server.MidiMessageAt(kNow, 0xB2, 40, 1); // controller 40 -> the 14-bit key of controller 8
    server.MidiMessageAt(kNow, 0xB2, 41, 1); // second message: nothing more
    auto posts = fake.Posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].window, 0x5150u);
    EXPECT_EQ(posts[0].code, pf::kUiMidiLearn);
    EXPECT_EQ(posts[0].first, 0xF208u);
    EXPECT_EQ(posts[0].second, 0);
    EXPECT_EQ(server.LearnWindow(), pf::kNoWindow);

    // Learn reports the key also when the ring is full; 7-bit-only controllers and other kinds.
    const struct {
        uint8_t status, d1, d2;
        uint64_t key;
    } cases[] = {{0xB2, 70, 1, 0xB246}, {0xC4, 9, 0, 0xC400}, {0xD0, 9, 0, 0xD000}, {0xEF, 1, 2, 0xEF00}};
    for (const auto& c : cases) {
        fake.Clear();
        server.SetLearnWindow(9);
        server.MidiMessageAt(kNow, c.status, c.d1, c.d2);
        posts = fake.Posts();
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0].first, c.key);
    }
    server.SetLearnWindow(9);
    server.ClearLearnWindow();
    fake.Clear();
    server.MidiMessageAt(kNow, 0xB2, 1, 1);
    EXPECT_TRUE(fake.Posts().empty());
}

TEST(MidiControlServer, ClientsOfOneKeyInRegistrationOrder)
{
    PFMidiControlServer server;
    std::vector<std::pair<int, int>> log;
    RecordingClient first(server, &log, 1), second(server, &log, 2);
    first.SetSource(MidiSourceControl7, 4, 10);
    second.SetSource(MidiSourceControl7, 4, 10);
    EXPECT_EQ(server.ClientCount(0xB40A), 2);
    server.MidiMessageAt(kNow, 0xB4, 10, 1);
    server.Dispatch(kNow);
    EXPECT_EQ(log, (std::vector<std::pair<int, int>>{{1, 128}, {2, 128}}));

    log.clear();
    server.Unregister(&first, 0xB40A);
    server.MidiMessageAt(kNow, 0xB4, 10, 2);
    server.Dispatch(kNow);
    EXPECT_EQ(log, (std::vector<std::pair<int, int>>{{2, 256}}));
    server.Register(&first, 0xB40A); // restore the binding its kind says it has

    // Kind none unregisters; a new kind registers under the new key.
    log.clear();
    second.SetSource(MidiSourceNone, 0, 0);
    EXPECT_EQ(server.ClientCount(0xB40A), 1);
    second.SetSource(MidiSourceControl7, 5, 11);
    EXPECT_EQ(server.ClientCount(0xB50B), 1);
    uint8_t kind;
    int channel, number;
    second.GetSource(kind, channel, number);
    EXPECT_EQ(kind, MidiSourceControl7);
    EXPECT_EQ(channel, 5);
    EXPECT_EQ(number, 11);
    {
        RecordingClient temporary(server);
        temporary.SetSource(MidiSourceControl7, 5, 11);
        EXPECT_EQ(server.ClientCount(0xB50B), 2);
    }
    EXPECT_EQ(server.ClientCount(0xB50B), 1) << "the destructor unregisters";
}

TEST(MidiControlServer, CallbackForwardsToItsOwner)
{
    struct Owner {
        int last = -1;
        void OnValue(int v) { last = v; }
    } owner;
    PFMidiControlServer server;
    PFMidiControlCallback<Owner> callback(&owner, &Owner::OnValue, &server);
    callback.SetSource(MidiSourcePitchBend, 2, 0);
    server.MidiMessageAt(kNow, 0xE2, 1, 64);
    server.Dispatch(kNow);
    EXPECT_EQ(owner.last, 8193);
}

// A driver-like thread sends control changes with real stamps while an audio-like thread
// dispatches blocks and the user-interface thread re-binds clients. Every delivered value arrives
// in order; what a full ring drops is counted. Run under the thread sanitizer.
TEST(MidiControlServer, DriverThreadAndBlocksRunConcurrently)
{
    PFMidiControlServer server;
    struct Counter final : PFMidiControlClient {
        explicit Counter(PFMidiControlServer& s) : PFMidiControlClient(&s) {}
        void HandleValue(int v) override
        {
            if (last >= 0 && v != (last + 128) % 16384)
                ++gaps;
            last = v;
            ++count;
        }
        int last = -1;
        long count = 0;
        long gaps = 0;
    } counter(server);
    counter.SetSource(MidiSourceControl7, 0, 80);
    RecordingClient rebinding(server);

    // Every message stamped alike, and every dispatch takes all that came: no clock is read.
    constexpr uint32_t kStamp = 1000;
    constexpr int kMessages = 200000;
    std::atomic<bool> producerDone{false};
    std::thread driver([&] {
        for (int i = 0; i < kMessages; ++i) {
            server.MidiMessageAt(kStamp, 0xB0, 80, static_cast<uint8_t>(i & 0x7F));
            if ((i & 255) == 0)
                std::this_thread::yield();
        }
        producerDone.store(true);
    });
    std::thread audio([&] {
        while (!producerDone.load() || server.PendingEvents() > 0)
            server.Dispatch(kStamp);
    });
    for (int i = 0; i < 200; ++i) {
        rebinding.SetSource(MidiSourceControl7, 0, 80 + (i & 1));
        SGLock hold(server.Mutex()); // as a dialog editing a mapping does
    }
    driver.join();
    audio.join();
    EXPECT_EQ(counter.count + static_cast<long>(server.DroppedEvents()), kMessages);
    if (server.DroppedEvents() == 0) {
        EXPECT_EQ(counter.gaps, 0);
    }
}
