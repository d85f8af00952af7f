// The wave stream on virtual devices driven by a manual clock: buffer settings, device lists,
// starting all outputs together, the block callback and its buffers, fades, underruns, the
// hand-over of input buffers, failed starts, stalled devices and devices whose server went away.

#include "engine/KSWaveStream.h"
#include "platform/Contracts.h"
#include "platform/devices/VirtualWave.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using pf::VirtualWaveSystem;
using pf::WaveDirection;
using Clock = std::chrono::steady_clock;
constexpr auto kIn = WaveDirection::Input;
constexpr auto kOut = WaveDirection::Output;

std::shared_ptr<VirtualWaveSystem> MakeDevices(int inputs = 2, int outputs = 2)
{
    std::vector<VirtualWaveSystem::DeviceSetup> in, out;
    for (int i = 0; i < inputs; ++i)
        in.push_back({"in" + std::to_string(i + 1), 2, true});
    for (int i = 0; i < outputs; ++i)
        out.push_back({"out" + std::to_string(i + 1), 2, true});
    return std::make_shared<VirtualWaveSystem>(in, out);
}

template <class Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
{
    const auto end = Clock::now() + timeout;
    while (!pred()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Drives the devices one period at a time, each time after the stream has handed every open
// device its buffers back (so no underrun happens unless a test wants one).
struct Rig {
    std::shared_ptr<VirtualWaveSystem> devices;
    KSWaveStream stream;
    std::vector<int> outs, ins; // open device ids

    explicit Rig(int inputs = 2, int outputs = 2)
        : devices(MakeDevices(inputs, outputs)), stream(devices)
    {
    }

    void UseOutputs(std::vector<int> ids)
    {
        outs = ids;
        for (std::size_t s = 0; s < ids.size(); ++s)
            stream.SetOutputDevice(static_cast<int>(s), ids[s] + 1);
    }
    void UseInputs(std::vector<int> ids)
    {
        ins = ids;
        for (std::size_t s = 0; s < ids.size(); ++s)
            stream.SetInputDevice(static_cast<int>(s), ids[s] + 1);
    }

    bool Settled()
    {
        for (int id : outs)
            if (devices->Queued(kOut, id) != static_cast<std::size_t>(stream.OutputBufferCount()))
                return false;
        for (int id : ins)
            if (devices->Queued(kIn, id) != static_cast<std::size_t>(stream.InputBufferCount()))
                return false;
        return true;
    }

    void Step(std::size_t frames)
    {
        ASSERT_TRUE(WaitUntil([&] { return Settled(); })) << "the stream did not re-queue";
        { KSWaveStreamLock hold(stream); } // the output thread has left its buffer: its writes are visible
        devices->Advance(frames);
    }

    int Frames() const { return stream.OutputBufferSize() / 4; }

    // `n` periods of one output buffer each.
    void Steps(int n)
    {
        for (int i = 0; i < n; ++i)
            Step(Frames());
    }
};

// Value of every sample of computed buffer n (1, 2, ...) of output slot s.
int16_t BlockValue(int n, int s) { return static_cast<int16_t>(100 * n + s); }

// A callback that fills each output buffer with a constant naming the call and the slot.
struct CountingCallback {
    std::atomic<int> calls{0};
    std::vector<uint32_t> stamps;
    std::mutex mutex;

    KSWaveStreamBlockEvent Event()
    {
        return [this](KSWaveStream&, const int16_t* const*, int16_t* const* out, int frames,
                      uint32_t time) {
            const int n = ++calls;
            {
                std::lock_guard lock(mutex);
                stamps.push_back(time);
            }
            for (int s = 0; s < KSWaveStream::kSlots; ++s)
                if (out[s])
                    std::fill(out[s], out[s] + frames * 2, BlockValue(n, s));
        };
    }
};

// The rig's stream plays `buffers` buffers of 4096 bytes on the outputs `outs`, without fades at
// its ends, each buffer filled by `cb`.
void PlayCounted(Rig& rig, CountingCallback& cb, std::vector<int> outs, int buffers = 4)
{
    rig.stream.SetOutputBuffers(buffers, 4096);
    rig.stream.SetRampEnds(false);
    rig.stream.SetBlockCallback(cb.Event());
    rig.UseOutputs(outs);
}

// The value of each whole buffer of a played stream (-1 where a buffer is not constant).
std::vector<int> BufferValues(const std::vector<int16_t>& played, int frames)
{
    std::vector<int> values;
    const std::size_t n = static_cast<std::size_t>(frames) * 2;
    for (std::size_t i = 0; i + n <= played.size(); i += n) {
        int v = played[i];
        for (std::size_t k = i; k < i + n; ++k)
            if (played[k] != v)
                v = -1;
        values.push_back(v);
    }
    return values;
}

TEST(WaveBufferQueue, FadesRampEveryChannelAndStayInsideShortBuffers)
{
    KSWaveBufferQueue q;
    q.Configure(1, 2048, 2); // 512 frames
    std::fill(q.Data(0), q.Data(0) + 1024, int16_t(10000));
    q.FadeIn(0);
    for (int f : {0, 1, 128, 255}) {
        const auto expected = static_cast<int16_t>(10000.0f * (static_cast<float>(f) / 256.0f));
        EXPECT_EQ(q.Data(0)[2 * f], expected) << f;
        EXPECT_EQ(q.Data(0)[2 * f + 1], expected) << f;
    }
    EXPECT_EQ(q.Data(0)[2 * 256], 10000);

    std::fill(q.Data(0), q.Data(0) + 1024, int16_t(-10000));
    q.FadeOut(0);
    EXPECT_EQ(q.Data(0)[2 * 255], -10000);          // before the fade
    EXPECT_EQ(q.Data(0)[2 * 256], -10000);          // gain 1
    EXPECT_EQ(q.Data(0)[2 * 511 + 1], -39);         // gain 1/256: -39.06 toward zero
    EXPECT_EQ(q.Data(0)[2 * 384], -5000);           // gain 1/2

    // A buffer shorter than the fade is faded over its own length, never past its end.
    KSWaveBufferQueue small;
    small.Configure(1, 256, 2); // 64 frames
    std::fill(small.Data(0), small.Data(0) + 128, int16_t(2560));
    small.FadeIn(0);
    EXPECT_EQ(small.Data(0)[0], 0);
    EXPECT_EQ(small.Data(0)[2 * 63], 630);
    small.FadeOut(0);
    EXPECT_EQ(small.Data(0)[0], 0);
}

TEST(WaveStream, BufferSettingsAreClampedToWholeBlocks)
{
    KSWaveStream stream(MakeDevices());
    struct Case {
        int count, size, legalCount, legalSize;
    };
    const Case cases[] = {
        {0, 1000, 1, 2048},     {20, 1001, 16, 2048}, {4, 100, 4, 2048},
        {2, 5000, 2, 4096},     {4, 16384, 4, 16384},  {5, 100000, 5, 65536},
        {16, 65535, 16, 64512}, {4, -7, 4, 2048},
    };
    for (const Case& c : cases) {
        stream.SetInputBuffers(c.count, c.size);
        stream.SetOutputBuffers(c.count, c.size);
        EXPECT_EQ(stream.InputBufferCount(), c.legalCount) << c.count;
        EXPECT_EQ(stream.OutputBufferCount(), c.legalCount) << c.count;
        EXPECT_EQ(stream.InputBufferSize(), c.legalSize) << c.size;
        EXPECT_EQ(stream.OutputBufferSize(), c.legalSize) << c.size;
    }
    stream.SetOutputBufferSize(16384);
    EXPECT_EQ(stream.OutputBufferDuration(), 93);
    stream.SetOutputBufferSize(2048);
    EXPECT_EQ(stream.OutputBufferDuration(), 12);
    EXPECT_FALSE(stream.Running()); // settings never start a stopped stream
}

TEST(WaveStream, DeviceListsHoldOnlyDevicesThatTakeTheFormat)
{
    auto devices = std::make_shared<VirtualWaveSystem>(
        std::vector<VirtualWaveSystem::DeviceSetup>{{"mic", 2, true}, {"old", 2, false}, {"desk", 8, true}},
        std::vector<VirtualWaveSystem::DeviceSetup>{{"mono", 1, true}, {"hifi", 4, true}});
    KSWaveStream stream(devices);
    EXPECT_EQ(stream.InputDeviceNames(), (std::vector<std::string>{"(None)", "mic", "desk"}));
    EXPECT_EQ(stream.OutputDeviceNames(), (std::vector<std::string>{"(None)", "hifi"}));
    EXPECT_EQ(stream.GetInputDeviceChannelCount(2), 8);
    EXPECT_EQ(stream.GetOutputDeviceChannelCount(1), 4);
    EXPECT_EQ(stream.InputDeviceId(0), -1);
    EXPECT_EQ(stream.InputDeviceId(2), 2); // the system's number, not the list position
    EXPECT_EQ(stream.FindInputDevice("desk"), 2);
    EXPECT_EQ(stream.FindInputDevice("old"), 0);
    stream.SetOutputDevice(3, 7); // past the end of the list
    EXPECT_EQ(stream.OutputDevice(3), 0);
    stream.SetInputDeviceChannels(0, 5);
    EXPECT_EQ(stream.InputDeviceChannels(0), 6);
}

TEST(WaveStream, OutputsStartTogetherAndPlayEveryComputedBufferInStep)
{
    Rig rig;
    CountingCallback cb;
    PlayCounted(rig, cb, {0, 1});
    ASSERT_TRUE(rig.stream.Start());
    EXPECT_TRUE(rig.stream.Start()); // a second start changes nothing
    EXPECT_EQ(rig.devices->OpenCalls(), 2);
    EXPECT_TRUE(rig.devices->IsRunning(kOut, 0));
    EXPECT_TRUE(rig.devices->IsRunning(kOut, 1));

    rig.Steps(10);
    rig.stream.Stop();
    EXPECT_FALSE(rig.stream.TakeDropoutFlag());

    const auto a = BufferValues(rig.devices->Played(0), rig.Frames());
    const auto b = BufferValues(rig.devices->Played(1), rig.Frames());
    ASSERT_EQ(a.size(), 10u);
    ASSERT_EQ(b.size(), 10u);
    // The four buffers queued at the start are silent; then the computed ones, in order.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(a[i], i < 4 ? 0 : BlockValue(i - 3, 0)) << i;
        EXPECT_EQ(b[i], i < 4 ? 0 : BlockValue(i - 3, 1)) << i;
    }
    for (uint32_t stamp : cb.stamps)
        EXPECT_NE(stamp, 0u);
    EXPECT_EQ(rig.devices->OpenDeviceCount(), 0);
}

// An output added while the stream plays joins it without a gap in the output that plays: that one
// plays every computed buffer in order, and the new one plays silence until it has joined, then
// every buffer computed from then on, in order. The slot of a stream that does not run, and one
// already open, are refused.
TEST(WaveStream, AnOutputAddedWhileRunningJoinsWithoutAGapInTheOthers)
{
    Rig rig;
    CountingCallback cb;
    PlayCounted(rig, cb, {0});
    rig.stream.SetOutputDeviceMask(1);
    EXPECT_EQ(rig.stream.AddOutput(1, 2, 2), pf::kWaveInvalidParam) << "added to a stream that does not run";
    ASSERT_TRUE(rig.stream.Start());
    rig.Steps(6);
    EXPECT_EQ(rig.stream.AddOutput(0, 2, 2), pf::kWaveInvalidParam) << "added on a slot that plays";
    ASSERT_EQ(rig.stream.AddOutput(1, 2, 2), pf::kWaveOk);
    EXPECT_TRUE(rig.devices->IsOpen(kOut, 1));
    // The stream takes it in with the next buffer it computes.
    rig.Step(rig.Frames());
    rig.outs = {0, 1};
    rig.Steps(8);
    rig.stream.Stop();
    EXPECT_FALSE(rig.stream.TakeDropoutFlag());

    const auto a = BufferValues(rig.devices->Played(0), rig.Frames());
    ASSERT_EQ(a.size(), 15u);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(a[i], i < 4 ? 0 : BlockValue(i - 3, 0)) << "the output that played, buffer " << i;
    const auto b = BufferValues(rig.devices->Played(1), rig.Frames());
    std::size_t first = 0;
    while (first < b.size() && b[first] == 0)
        ++first;
    ASSERT_LT(first, b.size()) << "the added output played nothing computed";
    EXPECT_GE(b.size() - first, 4u);
    for (std::size_t i = first; i < b.size(); ++i) {
        EXPECT_NE(b[i], -1) << "the added output, buffer " << i;
        EXPECT_EQ(b[i], b[first] + static_cast<int>(i - first) * 100) << "the added output, buffer " << i;
        EXPECT_EQ(b[i] % 100, 1) << "the added output plays another slot's buffer";
    }
    EXPECT_EQ(rig.devices->OpenDeviceCount(), 0);
}

TEST(WaveStream, PrerollComputesEveryBufferBeforeTheDevicesRunAndFadesTheFirstIn)
{
    Rig rig;
    rig.stream.SetOutputBuffers(4, 4096);
    rig.stream.SetPrerollUpdates(true);
    CountingCallback cb;
    rig.stream.SetBlockCallback(cb.Event());
    rig.UseOutputs({0});
    rig.stream.Start();
    EXPECT_EQ(cb.calls.load(), 4);
    for (uint32_t stamp : cb.stamps)
        EXPECT_EQ(stamp, 0u);
    rig.Steps(4);
    rig.stream.Stop();

    const auto played = rig.devices->Played(0);
    const auto values = BufferValues(played, rig.Frames());
    EXPECT_EQ(played[0], 0);                    // faded in from silence
    EXPECT_EQ(played[2 * 128], BlockValue(1, 0) / 2);
    EXPECT_EQ(played[2 * 256], BlockValue(1, 0));
    EXPECT_EQ(values[1], BlockValue(2, 0));
    EXPECT_EQ(values[3], BlockValue(4, 0));
}

TEST(WaveStream, TwoBuffersComputeTheBufferJustQueued)
{
    Rig rig;
    CountingCallback cb;
    PlayCounted(rig, cb, {0}, 2);
    rig.stream.Start();
    rig.Steps(6);
    rig.stream.Stop();
    const auto values = BufferValues(rig.devices->Played(0), rig.Frames());
    ASSERT_EQ(values.size(), 6u);
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(values[1], 0);
    for (int i = 2; i < 6; ++i)
        EXPECT_EQ(values[i], BlockValue(i - 1, 0)) << i;
}

// A stop fades out the buffer the output thread computes next, once a buffer comes back; when none
// comes back for two buffers' real time the stream ends without it. The devices play whole buffers
// at the pace of real time from the moment before the stop, in the longest buffers, so only a
// thread held out for more than a buffer's time (a third of a second) could end the stream there.
TEST(WaveStream, StoppingWithRampEndsFadesTheLastBufferToSilence)
{
    Rig rig;
    rig.stream.SetOutputBuffers(4, KSWaveStream::kMaxBufferSize);
    rig.stream.SetRampEnds(true);
    rig.stream.SetBlockCallback([](KSWaveStream&, const int16_t* const*, int16_t* const* out,
                                   int frames, uint32_t) {
        std::fill(out[0], out[0] + 2 * frames, int16_t(8000));
    });
    rig.UseOutputs({0});
    rig.stream.Start();
    rig.Steps(6);
    ASSERT_TRUE(WaitUntil([&] { return rig.Settled(); }));
    rig.devices->RunRealTime(rig.Frames()); // a buffer comes back at once, then one a buffer's time
    rig.stream.Stop();
    rig.devices->StopRealTime();

    const auto played = rig.devices->Played(0);
    std::size_t last = played.size();
    while (last > 0 && played[last - 1] == 0)
        --last;
    ASSERT_GT(last, 2u * 512);
    const std::size_t lastFrame = last / 2 - 1;
    EXPECT_EQ(played[2 * lastFrame], 31);               // 8000 / 256, toward zero
    EXPECT_EQ(played[2 * (lastFrame - 255)], 8000);     // the fade starts at gain 1
    EXPECT_EQ(played[2 * (lastFrame - 256)], 8000);
    EXPECT_EQ((lastFrame + 1) % rig.Frames(), 0u);       // it is the end of a buffer
    // The first computed buffer was faded in.
    const std::size_t first = 4u * rig.Frames() * 2;
    EXPECT_EQ(played[first], 0);
    EXPECT_EQ(played[first + 2 * 256], 8000);
}

TEST(WaveStream, UnderrunCountsADropoutAndRepeatsTheLastBuffer)
{
    Rig rig;
    CountingCallback cb;
    PlayCounted(rig, cb, {0});
    rig.stream.Start();
    rig.Steps(6);
    ASSERT_TRUE(WaitUntil([&] { return rig.Settled(); }));
    const int computed = cb.calls.load(); // buffers 1..computed are queued or played
    // Hold the output thread out while every queued buffer plays: the devices run dry.
    {
        KSWaveStreamLock hold(rig.stream);
        rig.devices->Advance(4 * rig.Frames());
    }
    ASSERT_TRUE(WaitUntil([&] { return cb.calls.load() == computed + 1; }));
    EXPECT_TRUE(rig.stream.TakeDropoutFlag());
    EXPECT_FALSE(rig.stream.TakeDropoutFlag());
    rig.Steps(4);
    rig.stream.Stop();

    const auto values = BufferValues(rig.devices->Played(0), rig.Frames());
    ASSERT_EQ(values.size(), 14u);
    // Buffers 0..9 were the 4 silent ones and computed 1..6; then 3 copies of the last, then 7.
    EXPECT_EQ(values[9], BlockValue(computed, 0));
    EXPECT_EQ(values[10], BlockValue(computed, 0));
    EXPECT_EQ(values[11], BlockValue(computed, 0));
    EXPECT_EQ(values[12], BlockValue(computed, 0));
    EXPECT_EQ(values[13], BlockValue(computed + 1, 0));
}

// Every buffer is computed as the audio thread: on the output thread, and in the preroll on the
// thread that starts the stream, which is the user-interface thread again afterwards.
TEST(WaveStream, EveryBufferIsComputedAsTheAudioThread)
{
    pf::ScopedThreadRole ui(pf::ThreadRole::UserInterface);
    Rig rig;
    rig.stream.SetOutputBuffers(4, 4096);
    rig.stream.SetPrerollUpdates(true);
    rig.stream.SetRampEnds(false);
    std::mutex mutex;
    std::vector<std::pair<uint32_t, pf::ThreadRole>> seen; // time stamp, role
    rig.stream.SetBlockCallback([&](KSWaveStream&, const int16_t* const*, int16_t* const* out, int frames, uint32_t time) {
        std::lock_guard<std::mutex> hold(mutex);
        seen.emplace_back(time, pf::CurrentThreadRole());
        std::fill(out[0], out[0] + frames * 2, int16_t{0});
    });
    rig.UseOutputs({0});
    rig.stream.Start();
    EXPECT_EQ(pf::CurrentThreadRole(), pf::ThreadRole::UserInterface);
    rig.Steps(3);
    rig.stream.Stop();
    std::lock_guard<std::mutex> hold(mutex);
    ASSERT_GT(seen.size(), 4u);
    EXPECT_EQ(seen.front().first, 0u) << "the preroll comes first";
    for (const auto& [time, role] : seen)
        EXPECT_EQ(role, pf::ThreadRole::Audio) << time;
}

// The stream lock does not count, so a guard inside a held one must not take it: its end would
// release the outer hold too.
TEST(WaveStream, ALockGuardRefusesToNestAndKeepsTheOuterHold)
{
    Rig rig;
    CountingCallback cb;
    PlayCounted(rig, cb, {0});
    rig.stream.Start();
    rig.Step(rig.Frames());
    ASSERT_TRUE(WaitUntil([&] { return rig.Settled(); }));
    const int computed = cb.calls.load();
    {
        KSWaveStreamLock outer(rig.stream);
        EXPECT_THROW(KSWaveStreamLock inner(rig.stream), std::logic_error);
        EXPECT_TRUE(rig.stream.Locked());
        // A buffer comes back, but the output thread cannot compute the next one meanwhile.
        rig.devices->Advance(rig.Frames());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(cb.calls.load(), computed);
    }
    EXPECT_FALSE(rig.stream.Locked());
    EXPECT_TRUE(WaitUntil([&] { return cb.calls.load() == computed + 1; }));
    rig.stream.Stop();
}

// The engine reads copies of the completed input buffers, so even a single input buffer, which
// the device refills at once, is read whole.
TEST(WaveStream, AnInputBufferIsHandedOverInWholeOutputBuffers)
{
    for (int inputCount : {4, 2, 1}) {
        SCOPED_TRACE(inputCount);
        Rig rig;
        rig.stream.SetOutputBuffers(4, 4096);         // 1024 frames
        rig.stream.SetInputBuffers(inputCount, 8192); // 2048 frames
        rig.stream.SetRampEnds(false);
        // Channel 0 carries the frame number of the input device, channel 1 its negative.
        rig.devices->SetInputSignal([](int, int channel, uint64_t frame) {
            const auto v = static_cast<int16_t>(frame % 30000);
            return channel == 0 ? v : static_cast<int16_t>(-v);
        });
        std::vector<int> firsts;
        std::atomic<bool> consistent{true};
        rig.stream.SetBlockCallback([&](KSWaveStream&, const int16_t* const* in, int16_t* const*,
                                        int frames, uint32_t) {
            ASSERT_NE(in[0], nullptr);
            EXPECT_EQ(in[1], nullptr);
            for (int f = 0; f < frames; ++f)
                if (in[0][0] != 0 && (in[0][2 * f] != in[0][0] + f || in[0][2 * f + 1] != -in[0][2 * f]))
                    consistent = false;
            firsts.push_back(in[0][0]);
        });
        rig.UseOutputs({0});
        rig.UseInputs({1});
        rig.stream.Start();
        for (int i = 0; i < 16; ++i)
            rig.Step(1024);
        rig.stream.Stop();
        EXPECT_TRUE(consistent.load());

        // After the first input buffer has arrived, the callbacks see each input buffer in two
        // halves: an even multiple of 1024 frames, then the next 1024 frames.
        std::size_t i = 0;
        while (i < firsts.size() && firsts[i] == 0)
            ++i;
        ASSERT_LT(i + 4, firsts.size());
        if (firsts[i] % 2048 != 0)
            ++i; // started in the middle of a buffer
        int pairs = 0;
        for (; i + 1 < firsts.size(); i += 2, ++pairs) {
            EXPECT_EQ(firsts[i] % 2048, 0) << i;
            EXPECT_EQ(firsts[i + 1], firsts[i] + 1024) << i;
        }
        EXPECT_GE(pairs, 3);
    }
}

// An input added while the stream runs joins it without a gap in the input already heard: the
// callbacks go on seeing that one's buffers one after another, and the added one, silent until its
// first buffer has come, then hands over its own frames in order. So does the first input of a
// stream that ran none, the outputs playing on.
TEST(WaveStream, AnInputAddedWhileRunningJoinsWithoutAGapInTheOthers)
{
    Rig rig;
    rig.stream.SetOutputBuffers(4, 4096);
    rig.stream.SetInputBuffers(4, 4096);
    rig.stream.SetRampEnds(false);
    // Channel 0 carries the frame number of the input device (from 1), channel 1 the device.
    rig.devices->SetInputSignal([](int id, int channel, uint64_t frame) {
        return channel == 0 ? static_cast<int16_t>(frame % 30000 + 1) : static_cast<int16_t>(id + 1);
    });
    std::vector<int> firsts;
    std::vector<int> added;  // the added input's first frame per callback, -1 without a buffer
    std::atomic<bool> consistent{true};
    std::atomic<std::size_t> calls{0};
    rig.stream.SetBlockCallback([&](KSWaveStream&, const int16_t* const* in, int16_t* const*, int frames, uint32_t) {
        if (!in[0])
            return;
        firsts.push_back(in[0][0]);
        calls.store(firsts.size());
        added.push_back(in[1] ? in[1][0] : -1);
        if (in[1] && in[1][0] != 0) {
            for (int f = 0; f < frames; ++f)
                if (in[1][2 * f] != in[1][0] + f || in[1][2 * f + 1] != 2)
                    consistent = false;
        }
    });
    rig.UseOutputs({0});
    rig.stream.SetOutputDeviceMask(1);
    rig.stream.SetInputDeviceMask(3);
    EXPECT_EQ(rig.stream.AddInput(0, 1, 2), pf::kWaveInvalidParam) << "added to a stream that does not run";
    ASSERT_TRUE(rig.stream.Start());
    for (int i = 0; i < 4; ++i)
        rig.Step(1024);
    // The first input: the output goes on computing a buffer for each it plays.
    ASSERT_EQ(rig.stream.AddInput(0, 1, 2), pf::kWaveOk);
    EXPECT_EQ(rig.stream.AddInput(0, 2, 2), pf::kWaveInvalidParam) << "added on a slot that runs";
    rig.ins = {0};
    // The two threads settle first (a copy may be taken twice while they do).
    for (int i = 0; i < 12; ++i)
        rig.Step(1024);
    const std::size_t before = calls.load();
    ASSERT_EQ(rig.stream.AddInput(1, 2, 2), pf::kWaveOk);
    rig.Step(1024);
    rig.ins = {0, 1};
    for (int i = 0; i < 10; ++i)
        rig.Step(1024);
    rig.stream.Stop();
    EXPECT_FALSE(rig.stream.TakeDropoutFlag());
    EXPECT_TRUE(consistent.load()) << "the added input hands over frames out of order or another device's";

    ASSERT_GT(before, 4u);
    ASSERT_LT(before + 8, firsts.size());
    ASSERT_NE(firsts[before - 4], 0);
    // Every buffer of the input already heard, in order, none left out; one may be taken twice as
    // the threads settle again (the input thread now waits for two devices).
    int repeats = 0;
    for (std::size_t k = before - 3; k < firsts.size(); ++k) {
        if (firsts[k] == firsts[k - 1] && ++repeats == 1)
            continue;
        EXPECT_EQ(firsts[k], firsts[k - 1] + 1024) << "the input already heard, callback " << k;
    }
    std::size_t j = 0;
    while (j < added.size() && added[j] <= 0)
        ++j;
    ASSERT_LT(j + 3, added.size()) << "the added input was never heard";
    for (std::size_t k = j + 1; k < added.size(); ++k) {
        if (added[k] == added[k - 1] && firsts[k] == firsts[k - 1])
            continue;  // the same copy of both, as the threads settle
        EXPECT_EQ(added[k], added[k - 1] + 1024) << "the added input, callback " << k;
    }
    EXPECT_EQ(rig.devices->OpenDeviceCount(), 0);
}

// On a sound server every device finishes its buffers in the same period, so the input thread
// (copying the input buffer just filled) and the output thread (taking the input buffer for its
// next computation) wake together, and either may come first. Whichever does, and however that
// changes from buffer to buffer, the callbacks must see the input buffers one after another:
// none twice, none left out.
TEST(WaveStream, InputBuffersFollowEachOtherWhicheverThreadWakesFirst)
{
    Rig rig;
    rig.stream.SetOutputBuffers(4, 4096); // 1024 frames
    rig.stream.SetInputBuffers(4, 4096);
    rig.stream.SetRampEnds(false);
    rig.devices->SetInputSignal([](int, int, uint64_t frame) { return static_cast<int16_t>(frame % 30000); });
    std::vector<int> firsts; // the input frame at the start of each computed buffer
    rig.stream.SetBlockCallback([&](KSWaveStream&, const int16_t* const* in, int16_t* const*, int, uint32_t) {
        firsts.push_back(in[0][0]);
    });
    rig.UseOutputs({0});
    rig.UseInputs({0});
    rig.stream.Start();
    // One period in which both devices finish a buffer, with one of the two threads first: the
    // other device is held back until the first thread has done its work.
    auto period = [&](bool inputFirst) {
        const auto first = inputFirst ? kIn : kOut;
        const auto second = inputFirst ? kOut : kIn;
        rig.devices->SetStalled(second, 0, true);
        rig.Step(1024);
        rig.devices->SetStalled(second, 0, false);
        rig.devices->SetStalled(first, 0, true);
        rig.Step(1024);
        rig.devices->SetStalled(first, 0, false);
    };
    const bool order[] = {true, true, false, true, false, false, true, false, true, true,
                          false, false, false, true, false, true, true, true, false, true};
    for (bool inputFirst : order)
        period(inputFirst);
    ASSERT_TRUE(WaitUntil([&] { return rig.Settled(); }));
    const std::vector<int> seen = [&] {
        KSWaveStreamLock hold(rig.stream);
        return firsts;
    }();
    rig.devices->RunRealTime(256); // so that stopping does not wait for buffers to play
    rig.stream.Stop();
    rig.devices->StopRealTime();

    // Past the start (silence, then at most one buffer held while the two threads settle), every
    // buffer brings the next 1024 input frames.
    std::size_t i = 0;
    while (i < seen.size() && seen[i] == 0)
        ++i;
    i += 2;
    ASSERT_LT(i + 10, seen.size());
    for (; i + 1 < seen.size(); ++i)
        EXPECT_EQ(seen[i + 1], seen[i] + 1024) << "computed buffer " << i + 1;
}

// An input that fails (refuses a buffer, or stops returning them) must not make the patch hear its
// last buffer on a loop: past the one repeat the stream allows while its threads settle, the
// callbacks get silence on that input, and the outputs go on.
TEST(WaveStream, AFailedInputIsHeardAsSilence)
{
    for (bool stall : {false, true}) {
        SCOPED_TRACE(stall ? "the input stops returning buffers" : "the input refuses a buffer");
        Rig rig;
        rig.stream.SetOutputBuffers(4, 4096); // 1024 frames
        rig.stream.SetInputBuffers(4, 4096);
        rig.stream.SetRampEnds(false);
        rig.devices->SetInputSignal([](int, int, uint64_t frame) { return static_cast<int16_t>(frame % 30000 + 1); });
        std::mutex mutex;
        std::vector<int> firsts; // per callback: the first input sample, 0 when the whole buffer is silent
        rig.stream.SetBlockCallback([&](KSWaveStream&, const int16_t* const* in, int16_t* const*, int frames,
                                        uint32_t) {
            ASSERT_NE(in[0], nullptr);
            bool silent = true;
            for (int i = 0; i < 2 * frames; ++i)
                silent = silent && in[0][i] == 0;
            std::lock_guard lock(mutex);
            firsts.push_back(silent ? 0 : in[0][0]);
        });
        rig.UseOutputs({0});
        rig.UseInputs({0});
        rig.stream.Start();
        for (int i = 0; i < 6; ++i)
            rig.Step(1024);
        ASSERT_TRUE(WaitUntil([&] { return rig.Settled(); }));
        if (stall)
            rig.devices->SetStalled(kIn, 0, true);
        else
            rig.devices->SetFailure(kIn, 0, pf::VirtualWaveSystem::Call::Queue, pf::kWaveError);
        rig.ins.clear(); // the input no longer keeps its buffers queued
        rig.Step(1024);
        if (!stall) {
            EXPECT_TRUE(WaitUntil([&] { return rig.stream.TakeDeviceFailure(); }));
        }
        for (int i = 0; i < 8; ++i)
            rig.Step(1024);
        ASSERT_TRUE(WaitUntil([&] { return rig.Settled(); }));
        const std::vector<int> seen = [&] {
            KSWaveStreamLock hold(rig.stream);
            return firsts;
        }();
        rig.devices->RunRealTime(256);
        rig.stream.Stop();
        rig.devices->StopRealTime();

        ASSERT_GE(seen.size(), 14u);
        int live = 0;
        for (int v : seen)
            live += v != 0 ? 1 : 0;
        EXPECT_GE(live, 3) << "the input was heard before it failed";
        for (std::size_t i = seen.size() - 6; i < seen.size(); ++i)
            EXPECT_EQ(seen[i], 0) << "callback " << i;
        for (std::size_t i = 2; i < seen.size(); ++i)
            EXPECT_FALSE(seen[i] != 0 && seen[i] == seen[i - 1] && seen[i] == seen[i - 2])
                << "one input buffer handed out three times in a row, at callback " << i;
    }
}

TEST(WaveStream, InputSizeIsRoundedUpToWholeOutputBuffersAtStart)
{
    Rig rig;
    rig.devices->RunRealTime(256); // so that stopping does not wait for buffers to play
    rig.stream.SetOutputBuffers(4, 4096);
    rig.stream.SetInputBuffers(4, 5120);
    rig.UseOutputs({0});
    rig.UseInputs({0});
    rig.stream.Start();
    EXPECT_EQ(rig.stream.InputBufferSize(), 8192);
    rig.stream.Stop();

    rig.stream.SetInputBuffers(4, 2048); // smaller than an output buffer
    rig.stream.Start();
    EXPECT_EQ(rig.stream.InputBufferSize(), 4096);
    rig.stream.Stop();
}

TEST(WaveStream, ChangingASettingWhileRunningRestartsOnce)
{
    Rig rig;
    rig.devices->RunRealTime(256);
    rig.stream.SetOutputBuffers(4, 4096);
    rig.UseOutputs({0, 1});
    rig.stream.Start();
    EXPECT_EQ(rig.devices->OpenCalls(), 2);
    rig.stream.SetOutputBufferSize(8192);
    EXPECT_TRUE(rig.stream.Running());
    EXPECT_EQ(rig.devices->OpenCalls(), 4);
    rig.stream.SetOutputBufferSize(8192); // unchanged: nothing happens
    EXPECT_EQ(rig.devices->OpenCalls(), 4);
    rig.stream.SetOutputDeviceMask(1); // only slot 0 may open
    EXPECT_EQ(rig.devices->OpenDeviceCount(), 1);
    rig.stream.SetActive(false);
    EXPECT_FALSE(rig.stream.Running());
    EXPECT_EQ(rig.devices->OpenDeviceCount(), 0);
}

TEST(WaveStream, AStreamWithoutOutputsStartsAndStops)
{
    Rig rig;
    rig.UseInputs({0});
    EXPECT_TRUE(rig.stream.Start());
    rig.stream.Stop();
    EXPECT_FALSE(rig.stream.Running());
    EXPECT_EQ(rig.devices->OpenDeviceCount(), 0);
}

TEST(WaveStream, AFailedStartLeavesNothingOpenOrRunning)
{
    using Call = VirtualWaveSystem::Call;
    struct Case {
        WaveDirection direction;
        Call call;
    };
    const Case cases[] = {{kOut, Call::Open},  {kOut, Call::Pause}, {kOut, Call::Queue},
                          {kOut, Call::Start}, {kIn, Call::Open},   {kIn, Call::Queue},
                          {kIn, Call::Start}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.call));
        Rig rig;
        rig.devices->RunRealTime(256);
        rig.stream.SetOutputBuffers(4, 4096);
        rig.UseOutputs({0, 1});
        rig.UseInputs({0, 1});
        rig.devices->SetFailure(c.direction, 1, c.call, pf::kWaveBadFormat);
        bool thrown = false;
        try {
            rig.stream.Start();
        } catch (const EWaveInError& e) {
            thrown = c.direction == kIn;
            EXPECT_EQ(e.ErrorCode, pf::kWaveBadFormat);
            EXPECT_EQ(std::string(e.what()), pf::WaveResultText(pf::kWaveBadFormat));
        } catch (const EWaveOutError& e) {
            thrown = c.direction == kOut;
            EXPECT_EQ(e.ErrorCode, pf::kWaveBadFormat);
        }
        EXPECT_TRUE(thrown);
        EXPECT_FALSE(rig.stream.Running());
        EXPECT_EQ(rig.devices->OpenDeviceCount(), 0);
        rig.stream.Stop(); // returns at once

        rig.devices->SetFailure(c.direction, 1, c.call, pf::kWaveOk);
        EXPECT_TRUE(rig.stream.Start());
        EXPECT_EQ(rig.devices->OpenDeviceCount(), 4);
        rig.stream.Stop();
    }
}

TEST(WaveStream, AStalledDeviceIsReportedAndStopStillReturns)
{
    for (bool waitForReport : {true, false}) {
        SCOPED_TRACE(waitForReport);
        Rig rig;
        rig.stream.SetOutputBuffers(4, 4096);
        rig.UseOutputs({0, 1});
        rig.UseInputs({0});
        rig.stream.SetBlockCallback([](KSWaveStream&, const int16_t* const*, int16_t* const*, int,
                                       uint32_t) {});
        rig.stream.Start();
        rig.devices->RunRealTime(256);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        rig.devices->SetStalled(kOut, 1, true);
        if (waitForReport) {
            std::string message;
            EXPECT_TRUE(WaitUntil([&] { return rig.stream.TakeDeviceFailure(&message); },
                                  std::chrono::milliseconds(10000)));
            EXPECT_NE(message.find("stopped returning buffers"), std::string::npos) << message;
        }
        const auto start = Clock::now();
        rig.stream.Stop();
        const auto took = Clock::now() - start;
        EXPECT_LT(took, std::chrono::seconds(3));
        EXPECT_EQ(rig.devices->OpenDeviceCount(), 0);
        rig.devices->StopRealTime();
    }
}

// The device watch reads the stream's clock: outputs that return no buffer for a second of it have
// stopped, however long that takes in real time, and never before. The stream then ends its output
// and Stop lets the devices go without a call that could wait on them.
TEST(WaveStream, OutputsThatStopCallingBackAreNoticedAfterASecondOfTheStreamsClock)
{
    Rig rig;
    pf::ManualMsClock clock(5000);
    rig.stream.SetClock(clock);
    rig.stream.SetOutputBuffers(4, 4096);
    rig.UseOutputs({0, 1});
    rig.stream.Start();
    rig.devices->RunRealTime(256);
    ASSERT_TRUE(WaitUntil([&] { return rig.devices->Played(0).size() >= 8192; }));
    // Both outputs stop; once every buffer waits on them, the last one came back while the clock
    // stood where it stands.
    rig.devices->SetStalled(kOut, 0, true);
    rig.devices->SetStalled(kOut, 1, true);
    ASSERT_TRUE(WaitUntil([&] { return rig.Settled(); }, std::chrono::seconds(20)));
    // Longer in real time than the watch allows, but not on the stream's clock.
    clock.Advance(KSWaveStream::StallMs(rig.stream.OutputBufferDuration()) - 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(rig.stream.OutputsFailed());
    EXPECT_FALSE(rig.stream.TakeDeviceFailure());

    clock.Advance(1);
    ASSERT_TRUE(WaitUntil([&] { return rig.stream.OutputsFailed(); }, std::chrono::seconds(20)));
    std::string message;
    EXPECT_TRUE(rig.stream.TakeDeviceFailure(&message));
    EXPECT_EQ(message, "Sound output: The sound device stopped returning buffers.");
    rig.stream.Stop();
    EXPECT_FALSE(rig.stream.Running());
    EXPECT_EQ(rig.devices->AbandonedDevices(), 2);
    EXPECT_EQ(rig.devices->OpenDeviceCount(), 0);
    rig.devices->StopRealTime();
}

// A sound server that goes away is noticed at once, whatever the stream's clock says; stopping, at
// any moment after, lets every device go without a call that could wait on it; a start while the
// server is away fails with that reason, and one after it is back plays again.
TEST(WaveStream, ADevicesServerThatGoesAwayIsLetGoAndTheStreamStartsAgainOnceItIsBack)
{
    for (bool waitForReport : {true, false}) {
        SCOPED_TRACE(waitForReport ? "stopped after the report" : "stopped at once");
        Rig rig;
        const pf::ManualMsClock clock(0);  // stands still: only the server's loss can end the output
        rig.stream.SetClock(clock);
        rig.stream.SetOutputBuffers(4, 4096);
        rig.stream.SetInputBuffers(4, 4096);
        rig.UseOutputs({0, 1});
        rig.UseInputs({0});
        rig.stream.Start();
        rig.devices->RunRealTime(256);
        ASSERT_TRUE(WaitUntil([&] { return rig.devices->Played(0).size() >= 8192; }));
        rig.devices->SetLost(true);
        if (waitForReport) {
            ASSERT_TRUE(WaitUntil([&] { return rig.stream.OutputsFailed(); }, std::chrono::seconds(20)));
            std::string message;
            EXPECT_TRUE(rig.stream.TakeDeviceFailure(&message));
            EXPECT_NE(message.find("The sound server has stopped."), std::string::npos) << message;
        }
        rig.stream.Stop();
        EXPECT_FALSE(rig.stream.Running());
        EXPECT_EQ(rig.devices->CallsOnLostDevices(), 0);
        EXPECT_EQ(rig.devices->AbandonedDevices(), 3);
        EXPECT_EQ(rig.devices->OpenDeviceCount(), 0);

        try {
            rig.stream.Start();
            ADD_FAILURE() << "started without a server";
        } catch (const EWaveError& e) {
            EXPECT_EQ(e.ErrorCode, pf::kWaveServerDown);
            EXPECT_STREQ(e.what(), "The sound server is not running.");
        }
        EXPECT_FALSE(rig.stream.Running());

        rig.devices->SetLost(false);
        rig.stream.Start();
        rig.devices->ClearPlayed();
        EXPECT_TRUE(WaitUntil([&] { return rig.devices->Played(1).size() >= 8192; }));
        EXPECT_FALSE(rig.stream.OutputsFailed());
        rig.stream.Stop();
        EXPECT_EQ(rig.devices->OpenDeviceCount(), 0);
        rig.devices->StopRealTime();
    }
}

TEST(WaveStream, LoadIsTheMeanOfTheLastFiveBlocksAndOverloadIsADropout)
{
    Rig rig;
    rig.stream.SetOutputBuffers(4, 4096); // 1024 frames: 232.2 units of 0.1 ms
    rig.stream.SetRampEnds(false);
    EXPECT_EQ(rig.stream.GetCpuLoad(), 0.0);
    std::atomic<int> sleepMs{5};
    rig.stream.SetBlockCallback([&](KSWaveStream&, const int16_t* const*, int16_t* const*, int,
                                    uint32_t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs.load()));
    });
    rig.UseOutputs({0});
    rig.stream.Start();
    rig.Step(rig.Frames());
    // The output thread measures a buffer after queuing it, still inside the stream lock: taking the
    // lock once it is queued makes the figure visible.
    auto settle = [&] {
        ASSERT_TRUE(WaitUntil([&] { return rig.Settled(); }));
        rig.stream.Lock();
        rig.stream.Unlock();
    };
    settle();
    const double units = 1024.0 / 44100.0 * 10000.0;
    const double one = rig.stream.GetCpuLoad(); // one block measured, four zeros
    EXPECT_GE(one, 50 * 0.2 / units);
    rig.Steps(5);
    settle();
    const double five = rig.stream.GetCpuLoad();
    EXPECT_GE(five, 5 * 50 * 0.2 / units);
    EXPECT_LT(five, 1.0);
    EXPECT_FALSE(rig.stream.TakeDropoutFlag());

    sleepMs = 40; // longer than a buffer plays
    rig.Steps(6);
    settle();
    EXPECT_GT(rig.stream.GetCpuLoad(), 1.0);
    EXPECT_TRUE(rig.stream.TakeDropoutFlag());
    rig.stream.Stop();
}

} // namespace
