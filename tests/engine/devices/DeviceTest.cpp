// The wave stream and MIDI input on a real sound server: a JACK server with the dummy driver
// (paced in real time) and eight loop-back devices whose outputs return what their inputs get,
// started by the test fixture. A period that comes late on a busy machine can spoil a run (an
// xrun); tests that look at the sound itself note the dropouts and try once more.

#include "engine/KSMidiIn.h"
#include "engine/KSWaveStream.h"

#include "platform/devices/JackSession.h"
#include "platform/devices/MidiInput.h"

#include "JackTestSupport.h"

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/thread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <mutex>
#include <pthread.h>
#include <set>
#include <sched.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kDevices = 8;
constexpr double kPi = 3.14159265358979323846;

using jacktest::Amplitude;
using jacktest::WaitUntil;

std::string LoopName(int k)
{
    return "loopdev" + std::to_string(k + 1);
}

// A sine of `hz` at 12000 on both channels of a stereo buffer, going on from `phase`.
void WriteTone(int16_t* out, int frames, double hz, double& phase)
{
    for (int f = 0; f < frames; ++f) {
        const auto v = static_cast<int16_t>(12000.0 * std::sin(phase));
        out[2 * f] = v;
        out[2 * f + 1] = v;
        phase = std::fmod(phase + 2 * kPi * hz / 44100.0, 2 * kPi);
    }
}


TEST(SoundDevices, LoopDevicesAreListedByNameWithTheirChannelsAndOwnClientsAreHidden)
{
    // A client of the program's own name with audio ports, as a second running copy would have.
    jack_status_t status{};
    jack_client_t* own = jack_client_open("Pebblefuzz", JackNoStartServer, &status);
    ASSERT_NE(own, nullptr);
    jack_port_register(own, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_port_register(own, "out_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_port_register(own, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_port_register(own, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    ASSERT_EQ(jack_activate(own), 0);
    {
        KSWaveStream stream;
        for (const auto* names : {&stream.InputDeviceNames(), &stream.OutputDeviceNames()}) {
            EXPECT_EQ((*names)[0], "(None)");
            for (const auto& name : *names)
                EXPECT_EQ(name.rfind("Pebblefuzz", 0), std::string::npos) << name;
        }
        for (int k = 0; k < kDevices; ++k) {
            const int in = stream.FindInputDevice(LoopName(k));
            const int out = stream.FindOutputDevice(LoopName(k));
            ASSERT_GT(in, 0) << LoopName(k);
            ASSERT_GT(out, 0) << LoopName(k);
            EXPECT_EQ(stream.GetInputDeviceChannelCount(in), 2);
            EXPECT_EQ(stream.GetOutputDeviceChannelCount(out), 2);
        }
        const int system = stream.FindOutputDevice("system");
        ASSERT_GT(system, 0);
        EXPECT_EQ(stream.GetOutputDeviceChannelCount(system), 16);
    }
    jack_client_close(own);
}

// Eight outputs and eight inputs at once; output k plays its own sine into loop device k, and
// input k must hear that sine and no other.
struct LoopBack {
    std::array<double, kDevices> hz{};
    std::array<double, kDevices> phase{};
    std::array<std::vector<int16_t>, kDevices> heard;
    std::atomic<bool> capture{false};
    std::atomic<int> blocks{0};
    static constexpr std::size_t kCapacity = 44100 * 4;

    LoopBack()
    {
        for (int k = 0; k < kDevices; ++k) {
            hz[k] = 300.0 + 110.0 * k;
            heard[k].reserve(kCapacity);
        }
    }

    void Block(const int16_t* const* in, int16_t* const* out, int frames)
    {
        for (int k = 0; k < kDevices; ++k) {
            if (!out[k])
                continue;
            for (int f = 0; f < frames; ++f) {
                const auto v = static_cast<int16_t>(12000.0 * std::sin(phase[k]));
                out[k][2 * f] = v;
                out[k][2 * f + 1] = static_cast<int16_t>(-v);
                phase[k] = std::fmod(phase[k] + 2 * kPi * hz[k] / 44100.0, 2 * kPi);
            }
        }
        if (capture.load()) {
            for (int k = 0; k < kDevices; ++k) {
                if (!in[k])
                    continue;
                for (int f = 0; f < frames && heard[k].size() < kCapacity; ++f)
                    heard[k].push_back(in[k][2 * f]);
            }
        }
        ++blocks;
    }
};

// One run; answers whether every input heard its own output. `why` tells what went wrong.
bool RunLoopBack(std::string& why, bool& dropout)
{
    LoopBack loop;
    KSWaveStream stream;
    stream.SetOutputBuffers(4, 4096);
    stream.SetInputBuffers(4, 4096);
    for (int k = 0; k < kDevices; ++k) {
        const int in = stream.FindInputDevice(LoopName(k));
        const int out = stream.FindOutputDevice(LoopName(k));
        if (in == 0 || out == 0) {
            why = LoopName(k) + " is not listed";
            return false;
        }
        stream.SetInputDevice(k, in);
        stream.SetOutputDevice(k, out);
    }
    stream.SetBlockCallback([&](KSWaveStream&, const int16_t* const* in, int16_t* const* out,
                                int frames, uint32_t) { loop.Block(in, out, frames); });
    try {
        stream.Start();
    } catch (const EWaveError& e) {
        why = std::string("start failed: ") + e.what();
        return false;
    }
    if (!WaitUntil([&] { return loop.blocks.load() > 20; }, std::chrono::seconds(10))) {
        why = "the stream computes no buffers";
        return false;
    }
    stream.TakeDropoutFlag();
    loop.capture = true; // the sound has gone round: listen now
    const std::size_t want = 44100;
    const bool heard = WaitUntil(
        [&] {
            KSWaveStreamLock hold(stream); // the block callback is not running meanwhile
            bool all = true;
            for (const auto& h : loop.heard)
                all = all && h.size() >= want;
            return all;
        },
        std::chrono::seconds(10));
    dropout = stream.TakeDropoutFlag();
    std::string failure;
    stream.TakeDeviceFailure(&failure);
    stream.Stop();
    if (!heard) {
        why = "the inputs received too little " + failure;
        return false;
    }

    bool ok = true;
    for (int k = 0; k < kDevices; ++k) {
        const auto& h = loop.heard[k];
        const std::size_t n = 16384;
        const int16_t* tail = h.data() + h.size() - n;
        int best = -1;
        double bestAmp = 0, own = 0;
        for (int j = 0; j < kDevices; ++j) {
            const double a = Amplitude(tail, n, loop.hz[j]);
            if (j == k)
                own = a;
            if (a > bestAmp) {
                bestAmp = a;
                best = j;
            }
        }
        if (best != k || own < 6000) {
            char text[160];
            std::snprintf(text, sizeof text, "input %d: strongest %.0f Hz, own %.0f Hz at %.0f; ",
                          k + 1, best >= 0 ? loop.hz[best] : 0.0, loop.hz[k], own);
            why += text;
            ok = false;
        }
    }
    return ok;
}

TEST(SoundDevices, EightOutputsComeBackOnTheirOwnInputs)
{
    for (int attempt = 1; attempt <= 2; ++attempt) {
        std::string why;
        bool dropout = false;
        const bool ok = RunLoopBack(why, dropout);
        std::printf("loop-back run %d: %s%s\n", attempt, ok ? "passed" : why.c_str(),
                    dropout ? " (with dropouts)" : "");
        if (ok)
            return;
        if (attempt == 2)
            FAIL() << why;
    }
}

// The done notifications of a device pace the stream: one buffer computed for every buffer of
// 1024 frames the device plays. Judged by the average rate over the measured buffers, first to
// last time stamp, the stamps taken on the sound server's own frame clock: a stream that runs
// ahead of its device or falls behind it changes that rate, while a machine too busy to keep the
// dummy driver at 44100 frames a second does not (the server then plays fewer frames, and the
// stream computes fewer buffers). How promptly each callback follows its notification is a
// matter for the benchmarks.
bool RunPacing(double& ratio, bool& dropout)
{
    jack_status_t status{};
    jack_client_t* clock = jack_client_open("pf_pacing_clock", JackNoStartServer, &status);
    if (!clock)
        return false;
    KSWaveStream stream;
    stream.SetOutputBuffers(4, 4096); // 1024 frames
    const int out = stream.FindOutputDevice(LoopName(0));
    if (out == 0) {
        jack_client_close(clock);
        return false;
    }
    stream.SetOutputDevice(0, out);
    std::vector<jack_nframes_t> stamps;
    stamps.reserve(1000);
    stream.SetBlockCallback([&](KSWaveStream&, const int16_t* const*, int16_t* const*, int,
                                uint32_t) {
        if (stamps.size() < stamps.capacity())
            stamps.push_back(jack_frame_time(clock));
    });
    stream.Start();
    // The first buffers are computed as fast as the queue drains; measure from the tenth.
    constexpr std::size_t kFirst = 10;
    constexpr std::size_t kLast = kFirst + 87;
    WaitUntil(
        [&] {
            KSWaveStreamLock hold(stream);
            return stamps.size() > kLast;
        },
        std::chrono::seconds(20));
    dropout = stream.TakeDropoutFlag();
    stream.Stop();
    jack_client_close(clock);
    if (stamps.size() <= kLast)
        return false;
    const double frames = static_cast<double>(static_cast<jack_nframes_t>(stamps[kLast] - stamps[kFirst]));
    ratio = frames / static_cast<double>(kLast - kFirst) / 1024.0;
    return std::abs(ratio - 1.0) < 0.05;
}

TEST(SoundDevices, DoneNotificationsKeepRealTime)
{
    for (int attempt = 1; attempt <= 2; ++attempt) {
        double ratio = 0;
        bool dropout = false;
        const bool ok = RunPacing(ratio, dropout);
        std::printf("pacing run %d: mean interval / buffer length = %.4f%s\n", attempt, ratio,
                    dropout ? " (with dropouts)" : "");
        if (ok)
            return;
        if (attempt == 2)
            FAIL() << "mean interval / buffer length = " << ratio;
    }
}

// The stream's threads compute while the sound server's clients (among them the one whose period
// callback hands the stream its buffers) wait for nothing: at real-time priority, they run below
// the clients' priority, so a long block computation never holds up a period.
TEST(SoundDevices, StreamThreadsRunBelowTheServersClients)
{
    jack_status_t status{};
    jack_client_t* probe = jack_client_open("pf_priority_probe", JackNoStartServer, &status);
    ASSERT_NE(probe, nullptr);
    const int clientPriority = jack_client_real_time_priority(probe);
    jack_client_close(probe);
    if (clientPriority <= 0)
        GTEST_SKIP() << "the server does not run its clients at real-time priority";

    KSWaveStream stream;
    stream.SetOutputBuffers(4, 4096);
    const int out = stream.FindOutputDevice(LoopName(1));
    ASSERT_GT(out, 0);
    stream.SetOutputDevice(0, out);
    std::atomic<int> policy{-1};
    std::atomic<int> priority{-1};
    std::atomic<int> blocks{0};
    stream.SetBlockCallback([&](KSWaveStream&, const int16_t* const*, int16_t* const*, int, uint32_t) {
        int p = 0;
        sched_param param{};
        if (pthread_getschedparam(pthread_self(), &p, &param) == 0) {
            policy = p;
            priority = param.sched_priority;
        }
        ++blocks;
    });
    stream.Start();
    ASSERT_TRUE(WaitUntil([&] { return blocks.load() > 3; }, std::chrono::seconds(10)));
    stream.Stop();
    if (policy.load() == SCHED_FIFO || policy.load() == SCHED_RR) {
        EXPECT_LT(priority.load(), clientPriority);
    }
}

// Whether the ear heard the tone in the last 8192 frames, all of them heard since `since`.
bool HeardSince(const jacktest::Ear& ear, uint64_t since, double hz)
{
    constexpr std::size_t kFrames = 8192;
    if (ear.Frames() < since + kFrames)
        return false;
    const std::vector<float> last = ear.Last(kFrames);
    return Amplitude(last.data(), last.size(), hz) > 0.1; // the tone plays at 0.37
}

// A device whose client closes while the stream plays on it and records from it, and then opens
// again: while it is away the stream names it missing on both sides; once it is back, the stream's
// ports are connected to the same channels of the device as before, the tone reaches the device
// again, comes back from it into the stream, and the device is missing no more.
TEST(SoundDevices, ADeviceWhoseClientRestartsIsTakenAgain)
{
    const char* const kName = "pf_comeback";
    auto device = std::make_unique<jacktest::LoopClient>(kName);
    ASSERT_TRUE(device->Ok());
    jacktest::Ear ear("pf_comeback_ear");
    ASSERT_TRUE(ear.Ok());
    ASSERT_TRUE(ear.Listen("pf_comeback:out_1"));

    KSWaveStream stream;
    stream.SetOutputBuffers(4, 4096);
    stream.SetInputBuffers(4, 4096);
    const int out = stream.FindOutputDevice(kName);
    const int in = stream.FindInputDevice(kName);
    ASSERT_GT(out, 0);
    ASSERT_GT(in, 0);
    stream.SetOutputDevice(0, out);
    stream.SetInputDevice(0, in);
    constexpr double kHz = 441.0;
    double phase = 0;
    // What the input gave, its left channel (under the stream lock).
    std::vector<int16_t> recorded(1 << 16);
    uint64_t recordedFrames = 0;
    stream.SetBlockCallback([&](KSWaveStream&, const int16_t* const* ins, int16_t* const* outs, int frames,
                                uint32_t) {
        if (ins[0]) {
            for (int f = 0; f < frames; ++f)
                recorded[(recordedFrames + f) % recorded.size()] = ins[0][2 * f];
            recordedFrames += frames;
        }
        if (outs[0])
            WriteTone(outs[0], frames, kHz, phase);
    });
    auto recordedSoFar = [&] {
        KSWaveStreamLock hold(stream); // the block callback is not running meanwhile
        return recordedFrames;
    };
    // Whether the input gave the tone in its last 8192 frames, all of them recorded since `since`.
    auto recordedSince = [&](uint64_t since) {
        constexpr std::size_t kFrames = 8192;
        KSWaveStreamLock hold(stream);
        if (recordedFrames < since + kFrames)
            return false;
        std::vector<int16_t> last(kFrames);
        for (std::size_t i = 0; i < kFrames; ++i)
            last[i] = recorded[(recordedFrames - kFrames + i) % recorded.size()];
        return Amplitude(last.data(), last.size(), kHz) > 3000.0; // the tone plays at 12000
    };
    stream.Start();
    ASSERT_TRUE(WaitUntil([&] { return HeardSince(ear, 0, kHz); }, std::chrono::seconds(20)))
        << "the tone never reached the device";
    ASSERT_TRUE(WaitUntil([&] { return recordedSince(0); }, std::chrono::seconds(20)))
        << "the tone never came back from the device";
    EXPECT_TRUE(stream.MissingDevices().empty());
    const std::vector<std::string> left = ear.ConnectionsOf("pf_comeback:in_1");
    const std::vector<std::string> right = ear.ConnectionsOf("pf_comeback:in_2");
    ASSERT_EQ(left.size(), 1u);
    ASSERT_EQ(right.size(), 1u);

    device.reset();
    EXPECT_TRUE(WaitUntil([&] { return stream.MissingDevices().size() == 2; }, std::chrono::seconds(20)))
        << "the device went away unnoticed";
    for (const KSWaveStream::MissingDevice& missing : stream.MissingDevices()) {
        EXPECT_EQ(missing.name, kName);
        EXPECT_EQ(missing.slot, 0);
    }

    device = std::make_unique<jacktest::LoopClient>(kName);
    ASSERT_TRUE(device->Ok());
    ASSERT_TRUE(ear.Listen("pf_comeback:out_1")); // the ear is another program: it connects itself
    const uint64_t back = ear.Frames();
    const uint64_t recordedBack = recordedSoFar();
    EXPECT_TRUE(WaitUntil([&] { return HeardSince(ear, back, kHz); }, std::chrono::seconds(20)))
        << "the tone did not reach the device after it came back";
    EXPECT_TRUE(WaitUntil([&] { return recordedSince(recordedBack); }, std::chrono::seconds(20)))
        << "the tone did not come back from the device after it came back";
    // Each channel to the one it fed before (the second may follow the first a moment later).
    EXPECT_TRUE(WaitUntil(
        [&] { return ear.ConnectionsOf("pf_comeback:in_1") == left && ear.ConnectionsOf("pf_comeback:in_2") == right; },
        std::chrono::seconds(20)));
    EXPECT_EQ(ear.ConnectionsOf("pf_comeback:in_1"), left);
    EXPECT_EQ(ear.ConnectionsOf("pf_comeback:in_2"), right);
    EXPECT_TRUE(WaitUntil([&] { return stream.MissingDevices().empty(); }, std::chrono::seconds(20)))
        << "the device is still named missing";
    stream.Stop();
}

// A device listed when the stream was made and gone by the time it starts: the start fails with a
// message that names the device.
TEST(SoundDevices, ADeviceGoneBeforeTheStartIsNamed)
{
    const char* const kName = "pf_gone_device";
    auto device = std::make_unique<jacktest::LoopClient>(kName);
    ASSERT_TRUE(device->Ok());
    KSWaveStream stream;
    stream.SetOutputBuffers(4, 4096);
    const int out = stream.FindOutputDevice(kName);
    ASSERT_GT(out, 0);
    stream.SetOutputDevice(0, out);
    device.reset();
    std::string error;
    try {
        stream.Start();
    } catch (const EWaveError& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "The sound device \"pf_gone_device\" is not there (any more).");
    stream.Stop();
}

// A JACK MIDI port of the test that sends a scripted sequence of messages at given frame times.
class MidiSender {
public:
    struct Event {
        jack_nframes_t frame; // after Send
        std::vector<uint8_t> bytes;
    };

    MidiSender() { out_.Start(&MidiSender::Process, this); }
    ~MidiSender() { out_.Close(); }
    bool Ok() const { return out_.Ok(); }
    std::string PortName() const { return out_.PortName(); }

    // Sends `events` (sorted by frame); returns once all are out.
    bool Send(std::vector<Event> events)
    {
        events_ = std::move(events);
        next_ = 0;
        start_ = jack_frame_time(out_.Client()) + 512;
        armed_.store(true);
        const bool sent = WaitUntil([&] { return next_.load() == events_.size(); },
                                    std::chrono::seconds(10));
        armed_.store(false);
        // A period that began before the disarm may still read the events: let it end before the
        // next Send replaces them.
        const uint64_t cycle = cycles_.load();
        WaitUntil([&] { return cycles_.load() != cycle; }, std::chrono::seconds(2));
        return sent;
    }

private:
    static int Process(jack_nframes_t frames, void* arg)
    {
        auto* self = static_cast<MidiSender*>(arg);
        void* buffer = jack_port_get_buffer(self->out_.Port(), frames);
        jack_midi_clear_buffer(buffer);
        if (!self->armed_.load()) {
            self->cycles_.fetch_add(1);
            return 0;
        }
        const jack_nframes_t periodStart = jack_last_frame_time(self->out_.Client());
        std::size_t i = self->next_.load();
        while (i < self->events_.size()) {
            const jack_nframes_t at = self->start_ + self->events_[i].frame;
            const auto offset = static_cast<int32_t>(at - periodStart);
            if (offset >= static_cast<int32_t>(frames))
                break;
            const auto& bytes = self->events_[i].bytes;
            jack_midi_event_write(buffer, static_cast<jack_nframes_t>(std::max(offset, 0)),
                                  bytes.data(), bytes.size());
            ++i;
        }
        self->next_.store(i);
        self->cycles_.fetch_add(1);
        return 0;
    }

    jacktest::JackMidiOut out_{"pf_midi_sender", "out"};
    std::vector<Event> events_;
    std::atomic<std::size_t> next_{0};
    jack_nframes_t start_ = 0;
    std::atomic<bool> armed_{false};
    std::atomic<uint64_t> cycles_{0}; // periods the process callback has finished
};

struct Recorder : KSMidiMessageHandler {
    std::mutex mutex;
    std::vector<std::array<int, 3>> messages;
    void MidiMessage(uint8_t status, uint8_t data1, uint8_t data2) override
    {
        std::lock_guard lock(mutex);
        messages.push_back({status, data1, data2});
    }
    std::vector<std::array<int, 3>> Take()
    {
        std::lock_guard lock(mutex);
        return messages;
    }
};

// One run; answers whether everything arrived. A period in which the receiver does not run
// (an xrun of a busy machine) loses the messages of that period, so the test tries again, up to
// three times.
bool RunMidi(std::string& why)
{
    MidiSender sender;
    if (!sender.Ok()) {
        why = "the sender could not be created";
        return false;
    }
    KSMidiIn midi;
    const int index = midi.FindDevice(sender.PortName());
    if (index < 0) {
        why = "the sender's port is not listed";
        return false;
    }
    midi.SetDeviceIndex(index);
    Recorder rec;
    midi.SetHandler(&rec);
    if (!midi.Open()) {
        why = "open failed: " + midi.ErrorText();
        return false;
    }

    // Channel messages, then a song position of 16 sixteenths (96 ticks), continue and 24 clocks
    // at 120 beats per minute (918.75 frames apart).
    std::vector<MidiSender::Event> events = {
        {0, {0xB0, 0x07, 0x64}},  // control change
        {10, {0xC1, 0x05}},       // program change
        {20, {0xE2, 0x00, 0x40}}, // pitch bend
        {30, {0xD3, 0x40}},       // channel pressure
        {40, {0xF2, 0x10, 0x00}}, // song position
        {50, {0xFB}},             // continue
    };
    for (int i = 0; i < 24; ++i)
        events.push_back({static_cast<jack_nframes_t>(1000 + i * 918.75), {0xF8}});
    if (!sender.Send(events)) {
        why = "the sender did not get its messages out";
        return false;
    }

    double tempo = 0;
    int position = 0;
    uint32_t time = 0;
    if (!WaitUntil([&] { return midi.GetSyncState(tempo, position, time) && position == 96 + 24; },
                   std::chrono::seconds(3))) {
        why = "position " + std::to_string(position) + " after song position 96 and 24 clocks";
        return false;
    }
    if (std::abs(tempo - 120.0) > 15.0) { // time stamps are per period here
        why = "tempo " + std::to_string(tempo);
        return false;
    }
    WaitUntil([&] { return rec.Take().size() >= 4; }, std::chrono::seconds(3));
    const auto messages = rec.Take();
    const std::vector<std::array<int, 3>> expected = {
        {0xB0, 0x07, 0x64}, {0xC1, 0x05, 0}, {0xE2, 0x00, 0x40}, {0xD3, 0x40, 0}};
    if (messages != expected) {
        why = std::to_string(messages.size()) + " channel messages arrived, not the 4 sent";
        return false;
    }

    if (!sender.Send({{0, {0xFC}}}) || // stop
        !WaitUntil([&] { return !midi.GetSyncState(tempo, position, time); },
                   std::chrono::seconds(3))) {
        why = "stop did not arrive";
        return false;
    }
    if (!sender.Send({{0, {0xFA}}, {100, {0xF8}}}) || // start, then the first clock
        !WaitUntil([&] { return midi.GetSyncState(tempo, position, time) && position == 0; },
                   std::chrono::seconds(3))) {
        why = "start and clock did not arrive (position " + std::to_string(position) + ")";
        return false;
    }
    midi.Close();
    if (midi.IsOpen()) {
        why = "still open after Close";
        return false;
    }
    return true;
}

TEST(MidiDevices, MessagesFromAJackPortArriveAtTheHandlerAndTheSyncState)
{
    constexpr int kAttempts = 3;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        std::string why;
        const bool ok = RunMidi(why);
        std::printf("MIDI run %d: %s\n", attempt, ok ? "passed" : why.c_str());
        if (ok)
            return;
        if (attempt == kAttempts)
            FAIL() << why;
    }
}

// The MIDI input's port closes while the input is open (both controllers and clock come from it)
// and opens again: while it is away the input is gone and its clock runs no more; once it is back
// the input takes it again and control changes and the clock arrive again.
TEST(MidiDevices, AnInputWhosePortRestartsIsTakenAgain)
{
    auto sender = std::make_optional<jacktest::ClockSender>();
    ASSERT_TRUE(sender->Ok());
    const std::string port = sender->PortName();
    KSMidiIn midi;
    const int index = midi.FindDevice(port);
    ASSERT_GE(index, 0);
    midi.SetDeviceIndex(index);
    Recorder rec;
    midi.SetHandler(&rec);
    ASSERT_TRUE(midi.Open()) << midi.ErrorText();

    auto arrived = [&](uint8_t value) {
        const auto messages = rec.Take();
        return std::find(messages.begin(), messages.end(), std::array<int, 3>{0xB0, 7, value}) != messages.end();
    };
    double tempo = 0;
    int position = 0;
    uint32_t time = 0;
    auto clockRuns = [&] { return midi.GetSyncState(tempo, position, time); };
    ASSERT_TRUE(jacktest::SendUntilSeen([&] { sender->Control(7, 1); }, [&] { return arrived(1); }))
        << "no control change arrived";
    ASSERT_TRUE(jacktest::SendUntilSeen([&] { sender->Start(120); }, clockRuns)) << "the clock did not start";
    EXPECT_FALSE(midi.IsGone());

    sender.reset();
    EXPECT_TRUE(WaitUntil([&] { return midi.IsGone(); }, std::chrono::seconds(20)))
        << "the port went away unnoticed";
    EXPECT_FALSE(clockRuns()) << "the clock of a port that has gone still runs";
    EXPECT_TRUE(midi.IsOpen());

    sender.emplace();
    ASSERT_TRUE(sender->Ok());
    ASSERT_EQ(sender->PortName(), port);
    EXPECT_TRUE(jacktest::SendUntilSeen([&] { sender->Control(7, 2); }, [&] { return arrived(2); },
                                        std::chrono::seconds(20)))
        << "no control change arrived after the port came back";
    EXPECT_FALSE(midi.IsGone());
    EXPECT_TRUE(jacktest::SendUntilSeen([&] { sender->Start(120); }, clockRuns, std::chrono::seconds(20)))
        << "the clock did not start after the port came back";
    midi.Close();
}

// ---------------------------------------------------------------------------------------------
// The server goes away, or stops answering, under the program. These tests kill or stop the
// fixture's server and start it again before they end.

// True once the program's client shows the given port on the server (seen by a separate process,
// so that no client of this process is opened before the program's own has come back).
bool OwnPortShows(const std::string& port, std::chrono::seconds timeout)
{
    const std::string command = "timeout -k 2 8 jack_lsp 2>/dev/null | grep -qx 'Pebblefuzz:" + port + "'";
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
        if (std::system(command.c_str()) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

// The clients of the program on the server now, as a client of the test sees them.
std::set<std::string> OwnClients(jack_client_t* client)
{
    std::set<std::string> clients;
    const char** ports = jack_get_ports(client, "^Pebblefuzz", nullptr, 0);
    for (std::size_t i = 0; ports && ports[i]; ++i) {
        const std::string name = ports[i];
        clients.insert(name.substr(0, name.find(':')));
    }
    if (ports)
        jack_free(ports);
    return clients;
}

// A tone into loop device 3, on the stream's first output.
void PlayTone(KSWaveStream& stream, double hz, double& phase)
{
    stream.SetOutputBuffers(4, 4096);
    const int out = stream.FindOutputDevice(LoopName(2));
    ASSERT_GT(out, 0);
    stream.SetOutputDevice(0, out);
    stream.SetBlockCallback([&phase, hz](KSWaveStream&, const int16_t* const*, int16_t* const* outs, int frames,
                                         uint32_t) {
        if (outs[0])
            WriteTone(outs[0], frames, hz, phase);
    });
}

// Ten times in one process: the server is killed while the tone plays and a controller and a
// clock (from two different MIDI clients) arrive; both inputs are then named gone and the clock
// runs no more; a new server of the same name is started, and without anything done in the program
// its MIDI inputs are taken again, their messages arrive, and starting the stream brings the tone
// back. The test's own clients of a dead server are left as they are (never closed, never used):
// the JACK library frees them itself.
TEST(ServerRestarts, ToneControllersAndClockComeBackAfterEachOfTenRestarts)
{
    jacktest::FixtureServer server;
    ASSERT_TRUE(server.Known()) << "the fixture's script, folder and loop-back program are not given";
    constexpr double kHz = 551.25;
    double phase = 0;
    KSWaveStream stream;
    ASSERT_NO_FATAL_FAILURE(PlayTone(stream, kHz, phase));

    auto controls = std::make_unique<jacktest::ClockSender>("pf_restart_controls");
    auto clock = std::make_unique<jacktest::ClockSender>("pf_restart_clock");
    ASSERT_TRUE(controls->Ok() && clock->Ok());
    const std::string controlsPort = controls->PortName();
    const std::string clockPort = clock->PortName();
    KSMidiIn controllers;
    KSMidiIn sync;
    ASSERT_GE(controllers.FindDevice(controlsPort), 0);
    ASSERT_GE(sync.FindDevice(clockPort), 0);
    controllers.SetDeviceIndex(controllers.FindDevice(controlsPort));
    sync.SetDeviceIndex(sync.FindDevice(clockPort));
    Recorder rec;
    controllers.SetHandler(&rec);
    ASSERT_TRUE(controllers.Open()) << controllers.ErrorText();
    ASSERT_TRUE(sync.Open()) << sync.ErrorText();
    double tempo = 0;
    int position = 0;
    uint32_t time = 0;
    auto clockRuns = [&] { return sync.GetSyncState(tempo, position, time); };

    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        if (round > 0) {
            ASSERT_TRUE(server.Restart());
            // The program takes its inputs again on its own, before any client of the test opens.
            ASSERT_TRUE(OwnPortShows("MIDI in 1", std::chrono::seconds(30))) << "the MIDI inputs were not taken again";
            ASSERT_TRUE(OwnPortShows("MIDI in 2", std::chrono::seconds(30))) << "the MIDI inputs were not taken again";
            controls = std::make_unique<jacktest::ClockSender>("pf_restart_controls");
            clock = std::make_unique<jacktest::ClockSender>("pf_restart_clock");
            ASSERT_TRUE(controls->Ok() && clock->Ok());
        }
        const auto value = static_cast<uint8_t>(round + 1);
        EXPECT_TRUE(jacktest::SendUntilSeen(
            [&] { controls->Control(7, value); },
            [&] {
                const auto messages = rec.Take();
                return std::find(messages.begin(), messages.end(), std::array<int, 3>{0xB0, 7, value}) != messages.end();
            },
            std::chrono::seconds(20)))
            << "no control change arrived";
        EXPECT_TRUE(jacktest::SendUntilSeen([&] { clock->Start(120); }, clockRuns, std::chrono::seconds(20)))
            << "the clock did not start";
        EXPECT_FALSE(controllers.IsGone());
        EXPECT_FALSE(sync.IsGone());

        auto ear = std::make_unique<jacktest::Ear>("pf_restart_ear");
        ASSERT_TRUE(ear->Ok());
        ASSERT_TRUE(ear->Listen(LoopName(2) + ":out_1"));
        try {
            stream.Start();
        } catch (const EWaveError& e) {
            FAIL() << "the stream did not start: " << e.what();
        }
        EXPECT_TRUE(WaitUntil([&] { return HeardSince(*ear, 0, kHz); }, std::chrono::seconds(20)))
            << "the tone was not heard";
        EXPECT_EQ(OwnClients(ear->Client()).size(), 1u);

        ASSERT_TRUE(server.Kill());
        EXPECT_TRUE(WaitUntil([&] { return controllers.IsGone() && sync.IsGone(); }, std::chrono::seconds(20)))
            << "the inputs were not named gone";
        EXPECT_FALSE(clockRuns()) << "the clock of a dead server still runs";
        EXPECT_TRUE(WaitUntil([&] { return !stream.OutputsFailedText().empty(); }, std::chrono::seconds(20)))
            << "the stream did not see its output fail";
        stream.Stop();
        jacktest::LeaveToTheLibrary(ear);
        jacktest::LeaveToTheLibrary(controls);
        jacktest::LeaveToTheLibrary(clock);
    }
    controllers.Close();
    sync.Close();
}

// The server stops answering (SIGSTOP) while the tone plays. Stopping the stream returns, and
// starting it again fails with a message that says the server does not answer, each within the
// deadline the program keeps (judged here only as "returns at all", within 10 s). Once the server
// answers again the program has one client on it, not one more for each try.
TEST(ServerRestarts, AStoppedServerHoldsUpNeitherStopNorStart)
{
    jacktest::FixtureServer server;
    ASSERT_TRUE(server.Known()) << "the fixture's script, folder and loop-back program are not given";
    constexpr double kHz = 661.5;
    double phase = 0;
    auto stream = std::make_unique<KSWaveStream>();
    ASSERT_NO_FATAL_FAILURE(PlayTone(*stream, kHz, phase));
    jacktest::Ear ear("pf_stall_ear");
    ASSERT_TRUE(ear.Ok());
    ASSERT_TRUE(ear.Listen(LoopName(2) + ":out_1"));
    stream->Start();
    ASSERT_TRUE(WaitUntil([&] { return HeardSince(ear, 0, kHz); }, std::chrono::seconds(20)));

    // Runs a call of the stream on a thread of its own: false when it has not returned in 10 s
    // (the server is then let go on, so that the call can end, and the test fails).
    auto returns = [&](const std::function<void()>& call) {
        auto finished = std::make_shared<std::atomic<bool>>(false);
        std::thread thread([call, finished] {
            call();
            finished->store(true);
        });
        const bool ok = WaitUntil([&] { return finished->load(); }, std::chrono::seconds(10));
        if (!ok)
            server.Continue();
        thread.join();
        return ok;
    };

    ASSERT_TRUE(server.Stop());
    EXPECT_TRUE(returns([&] { stream->Stop(); })) << "Stop waited on the stopped server";
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string error;
        EXPECT_TRUE(returns([&] {
            try {
                stream->Start();
            } catch (const EWaveError& e) {
                error = e.what();
            }
        })) << "Start waited on the stopped server";
        // (Followed by the name of JACK's store where it exists: servers elsewhere on the machine
        // remove it as they end, so whether it does is not the test's to say.)
        EXPECT_EQ(error.rfind("The JACK server does not answer.", 0), 0u) << error;
        stream->Stop();
    }
    ASSERT_TRUE(server.Continue());
    // The program lets go of its client of the server that did not answer, and takes one new client
    // when it starts again.
    const uint64_t since = ear.Frames();
    std::string error;
    EXPECT_TRUE(WaitUntil(
        [&] {
            try {
                stream->Start();
                return true;
            } catch (const EWaveError& e) {
                error = e.what();
                stream->Stop();
                return false;
            }
        },
        std::chrono::seconds(20)))
        << error;
    EXPECT_TRUE(WaitUntil([&] { return HeardSince(ear, since, kHz); }, std::chrono::seconds(20)))
        << "the tone was not heard once the server answered again";
    EXPECT_EQ(OwnClients(ear.Client()).size(), 1u);
    stream->Stop();
    stream.reset();
    // A server that was stopped may have dropped the loop-back devices: the next tests get a fresh one.
    ear.Close();
    ASSERT_TRUE(server.Kill());
    ASSERT_TRUE(server.Restart());
}

// ---- Servers at other rates than the program's

// One lifetime of a server at `rate`: the stream plays 440 Hz into loop device 1 and records loop
// device 2, into which a client of the test plays 440 Hz at the server's rate. Answers the tone the
// server hears from the device, the tone the stream records (at the program's rate), and the
// server's frames per frame of the stream's buffers.
struct RateRun {
    double played = 0;
    double recorded = 0;
    double pace = 0;
    bool dropout = false;
    std::string why;
};

RateRun RunAtRate()
{
    constexpr double kHz = 440.0;
    constexpr std::size_t kRecord = 1 << 16;
    RateRun run;
    auto ear = std::make_unique<jacktest::Ear>("pf_rate_ear");
    auto tone = std::make_unique<jacktest::ToneClient>("pf_rate_tone", kHz);
    // On every way out (after the stream), the tone's client leaves first and the ear once it has seen it go.
    struct Closer {
        std::unique_ptr<jacktest::Ear>& ear;
        std::unique_ptr<jacktest::ToneClient>& tone;
        ~Closer() { jacktest::CloseOneAfterTheOther(tone, ear); }
    } closer{ear, tone};
    if (!ear->Ok() || !tone->Ok() || !ear->Listen(LoopName(0) + ":out_1") || !tone->Play(LoopName(1) + ":in_1")) {
        run.why = "the test's clients could not be connected";
        return run;
    }
    const auto rate = static_cast<double>(jack_get_sample_rate(ear->Client()));
    KSWaveStream stream;
    stream.SetOutputBuffers(4, 4096);
    stream.SetInputBuffers(4, 4096);
    const int out = stream.FindOutputDevice(LoopName(0));
    const int in = stream.FindInputDevice(LoopName(1));
    if (out == 0 || in == 0) {
        run.why = "the loop devices are not listed";
        return run;
    }
    stream.SetOutputDevice(0, out);
    stream.SetInputDevice(0, in);
    double phase = 0;
    std::vector<int16_t> recorded;
    recorded.reserve(kRecord);
    // The server's frame time at each buffer, and the stream's frames until then.
    std::vector<std::pair<jack_nframes_t, uint64_t>> stamps;
    stamps.reserve(400);
    uint64_t computed = 0;
    std::atomic<bool> capture{false};
    jack_client_t* clock = ear->Client();
    stream.SetBlockCallback([&](KSWaveStream&, const int16_t* const* ins, int16_t* const* outs, int frames, uint32_t) {
        if (outs[0])
            WriteTone(outs[0], frames, kHz, phase);
        if (capture.load() && ins[0]) {
            for (int f = 0; f < frames && recorded.size() < kRecord; ++f)
                recorded.push_back(ins[0][2 * f]);
        }
        if (stamps.size() < stamps.capacity())
            stamps.emplace_back(jack_frame_time(clock), computed);
        computed += static_cast<uint64_t>(frames);
    });
    try {
        stream.Start();
    } catch (const EWaveError& e) {
        run.why = std::string("start failed: ") + e.what();
        return run;
    }
    const uint64_t since = ear->Frames();
    capture = WaitUntil([&] { KSWaveStreamLock hold(stream); return stamps.size() > 20; }, std::chrono::seconds(10));
    const bool done = WaitUntil(
        [&] {
            KSWaveStreamLock hold(stream);
            return recorded.size() >= kRecord && stamps.size() == stamps.capacity() &&
                   ear->Frames() > since + 2 * kRecord;
        },
        std::chrono::seconds(30));
    run.dropout = stream.TakeDropoutFlag();
    stream.Stop();
    if (!done) {
        run.why = "too little was played or recorded";
        return run;
    }
    const std::vector<float> heard = ear->Last(32768);
    run.played = jacktest::StrongestTone(heard.data(), heard.size(), rate, 150, 700);
    run.recorded = jacktest::StrongestTone(recorded.data() + kRecord - 32768, 32768, 44100.0, 150, 700);
    // From the twentieth buffer on (the first ones are computed as fast as the queue drains).
    const auto& [firstFrame, firstComputed] = stamps[20];
    const auto& [lastFrame, lastComputed] = stamps.back();
    run.pace = static_cast<double>(static_cast<jack_nframes_t>(lastFrame - firstFrame)) /
               static_cast<double>(lastComputed - firstComputed);
    return run;
}

// On a server at another rate than the program's a tone keeps its pitch both ways, as on one at
// the program's own: what a device plays is heard at 440 Hz on the server, a 440 Hz tone of the
// server is recorded at 440 Hz, and the stream computes 44100 frames a second of the server's
// clock. Without conversion at 48000 Hz they would be 479 Hz, 404 Hz and 48000 frames a second.
// One server after another under the same name, each at its rate: each brings a lifetime that is
// set up for its rate.
TEST(ServerRates, AToneKeepsItsPitchBothWaysAsTheServersRateChangesBetweenLifetimes)
{
    jacktest::FixtureServer server("r");
    ASSERT_TRUE(server.Known()) << "the fixture's script, folder and loop-back program are not given";
    for (const int rate : {48000, 22050, 44100}) {
        SCOPED_TRACE(std::to_string(rate) + " Hz");
        server.Shut();
        ASSERT_TRUE(WaitUntil([] { return !pf::JackSession::Get().Running(); }, std::chrono::seconds(20)))
            << "the program did not see the server go";
        ASSERT_TRUE(server.Restart(rate)) << "the server did not start";
        const double pace = rate / 44100.0;
        for (int attempt = 1; attempt <= 2; ++attempt) {
            const RateRun run = RunAtRate();
            std::printf("%d Hz, run %d: %s played %.2f Hz, recorded %.2f Hz, %.4f server frames a frame%s\n",
                        rate, attempt, run.why.c_str(), run.played, run.recorded, run.pace,
                        run.dropout ? " (with dropouts)" : "");
            std::fflush(stdout);
            const bool ok = run.why.empty() && std::abs(run.played - 440.0) < 1.0 &&
                            std::abs(run.recorded - 440.0) < 1.0 && std::abs(run.pace / pace - 1.0) < 0.05;
            if (ok)
                break;
            if (attempt == 2) {
                EXPECT_EQ(run.why, "");
                EXPECT_NEAR(run.played, 440.0, 1.0) << "the tone played";
                EXPECT_NEAR(run.recorded, 440.0, 1.0) << "the tone recorded";
                EXPECT_NEAR(run.pace, pace, 0.05 * pace) << "server frames per frame of the stream";
            }
        }
    }
}

// Where a sine of `hz` at `rate` (phase and level fitted on its first 4096 samples) is first missed
// by more than 1 % of its level: a gap or a jump anywhere, sample by sample. Npos where none is.
template <class T>
std::size_t FirstBreak(const std::vector<T>& x, double hz, double rate)
{
    const double w = 2 * kPi * hz / rate;
    double c = 0, s = 0;
    constexpr std::size_t kFit = 4096;
    for (std::size_t i = 0; i < kFit && i < x.size(); ++i) {
        c += static_cast<double>(x[i]) * std::cos(w * static_cast<double>(i));
        s += static_cast<double>(x[i]) * std::sin(w * static_cast<double>(i));
    }
    c *= 2.0 / kFit;
    s *= 2.0 / kFit;
    const double level = std::hypot(c, s);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double expected = c * std::cos(w * static_cast<double>(i)) + s * std::sin(w * static_cast<double>(i));
        if (level < 1e-3 || std::abs(static_cast<double>(x[i]) - expected) > 0.01 * level)
            return i;
    }
    return std::string::npos;
}

// One wave device of the program's opened on the session, its buffers queued again by the test's
// thread (never in the done notification), each with the server's frame time of its notification
// and of its queuing.
struct Paced {
    std::unique_ptr<pf::WaveDevice> device;
    std::vector<std::vector<int16_t>> data;
    std::vector<pf::WaveHeader> headers;
    std::vector<jack_nframes_t> doneAt;
    std::atomic<uint64_t> done{0};
    jack_client_t* clock = nullptr;

    Paced(std::size_t count, std::size_t frames, jack_client_t* clock) : data(count), headers(count), doneAt(count), clock(clock)
    {
        for (std::size_t b = 0; b < count; ++b) {
            data[b].assign(2 * frames, 0);
            headers[b].data = data[b].data();
            headers[b].bufferLength = static_cast<uint32_t>(4 * frames);
        }
    }
    static void Done(void* context, pf::WaveHeader* header)
    {
        auto* self = static_cast<Paced*>(context);
        self->doneAt[static_cast<std::size_t>(header - self->headers.data())] = jack_frame_time(self->clock);
        self->done.fetch_add(1);
    }
    bool Open(pf::WaveSystem& system, pf::WaveDirection direction, const std::string& name)
    {
        for (const pf::WaveDeviceInfo& info : system.Devices(direction))
            if (info.name == name)
                return system.Open(direction, info.id, 2, &Paced::Done, this, device) == pf::kWaveOk;
        return false;
    }
    ~Paced()
    {
        if (device) {
            device->Reset();
            device->Close();
        }
    }
};

// Through the conversion on a server at 48000 Hz, sound goes on sample by sample both ways over
// three seconds of the server's clock each, with a program that is just in time. An output with a
// single buffer of 4096 frames, computed and queued again after each notification, within a period
// of its notification: on the server one unbroken sine. Its buffers never end with a period there,
// and the next one came too late by the rest of that period (silence) when the converter pulled
// the program's frames only as the period needed them (without conversion the buffer ends with a
// period, and the same program is heard without a gap). An input with two buffers, each queued
// again once it is handed back: a sine of the server's recorded unbroken. A run in which the
// test's thread queued later than a period after a notification (a loaded machine) is not judged;
// where none can be, the test is skipped.
TEST(ServerRates, SoundGoesOnSampleBySampleBothWaysThroughTheConversion)
{
    constexpr double kHz = 1000.0;
    constexpr int kRate = 48000;
    constexpr jack_nframes_t kPeriod = 1024;
    constexpr std::size_t kFrames = 4096;
    constexpr std::size_t kHeard = 3 * kRate;
    constexpr std::size_t kRecorded = 3 * 44100;
    jacktest::FixtureServer server("g");
    ASSERT_TRUE(server.Known()) << "the fixture's script, folder and loop-back program are not given";
    ASSERT_TRUE(server.Restart(kRate, kPeriod)) << "the server did not start";
    std::shared_ptr<pf::WaveSystem> system = pf::SystemWaveDevices();
    int judged = 0;
    std::size_t heardBreak = 0, recordedBreak = 0;
    for (int run = 1; run <= 3; ++run) {
        auto ear = std::make_unique<jacktest::Ear>("pf_gap_ear");
        auto tone = std::make_unique<jacktest::ToneClient>("pf_gap_tone", kHz);
        struct Closer {
            std::unique_ptr<jacktest::Ear>& ear;
            std::unique_ptr<jacktest::ToneClient>& tone;
            ~Closer() { jacktest::CloseOneAfterTheOther(tone, ear); }
        } closer{ear, tone};
        ASSERT_TRUE(ear->Ok() && tone->Ok() && ear->Listen(LoopName(0) + ":out_1") && tone->Play(LoopName(1) + ":in_1"))
            << "the test's clients could not be connected";
        ASSERT_EQ(jack_get_sample_rate(ear->Client()), static_cast<jack_nframes_t>(kRate));
        system->Refresh();
        Paced out(1, kFrames, ear->Client());
        Paced in(2, kFrames, ear->Client());
        ASSERT_TRUE(out.Open(*system, pf::WaveDirection::Output, LoopName(0)));
        ASSERT_TRUE(in.Open(*system, pf::WaveDirection::Input, LoopName(1)));
        double phase = 0;
        auto compute = [&] { WriteTone(out.data[0].data(), static_cast<int>(kFrames), kHz, phase); };
        compute();
        for (Paced* paced : {&out, &in}) {
            for (pf::WaveHeader& header : paced->headers) {
                ASSERT_EQ(paced->device->Prepare(header), pf::kWaveOk);
                ASSERT_EQ(paced->device->Queue(header), pf::kWaveOk);
            }
        }
        ASSERT_EQ(in.device->Start(), pf::kWaveOk);
        std::vector<int16_t> recorded;
        recorded.reserve(kRecorded + kFrames);
        // Played from the second buffer on (the first one starts wherever the server's period is),
        // recorded from the third (the first ones hold what came before the tone).
        uint64_t outSeen = 0, inSeen = 0, since = 0;
        bool late = false;
        const bool done = WaitUntil(
            [&] {
                if (out.done.load() > outSeen) {
                    outSeen = out.done.load();
                    compute();
                    out.device->Queue(out.headers[0]);
                    const auto after = static_cast<jack_nframes_t>(jack_frame_time(ear->Client()) - out.doneAt[0]);
                    late = late || after >= kPeriod;
                    if (outSeen == 1)
                        since = ear->Frames();
                }
                for (; inSeen < in.done.load(); ++inSeen) {
                    pf::WaveHeader& header = in.headers[inSeen % 2];
                    const int16_t* x = in.data[inSeen % 2].data();
                    for (std::size_t f = 0; inSeen >= 2 && f < kFrames && recorded.size() < kRecorded; ++f)
                        recorded.push_back(x[2 * f]);
                    in.device->Queue(header);
                }
                return outSeen > 0 && ear->Frames() > since + kHeard + kRate / 2 && recorded.size() >= kRecorded;
            },
            std::chrono::seconds(40));
        ASSERT_TRUE(done) << "too little was played or recorded";
        const std::vector<float> heard = ear->Last(kHeard);
        const std::size_t heardAt = FirstBreak(heard, kHz, kRate);
        const std::size_t recordedAt = FirstBreak(recorded, kHz, 44100);
        std::printf("run %d: heard unbroken to %zu of %zu, recorded to %zu of %zu%s\n", run,
                    std::min(heardAt, kHeard), kHeard, std::min(recordedAt, kRecorded), kRecorded,
                    late ? " (the test's thread late)" : "");
        std::fflush(stdout);
        if (late)
            continue;
        ++judged;
        heardBreak = heardAt;
        recordedBreak = recordedAt;
        if (heardBreak == std::string::npos && recordedBreak == std::string::npos)
            break;
    }
    if (judged == 0)
        GTEST_SKIP() << "the test's thread was late in every run: too loaded a machine to judge";
    EXPECT_EQ(heardBreak, std::string::npos) << "what the device played breaks at server frame " << heardBreak;
    EXPECT_EQ(recordedBreak, std::string::npos) << "what the device recorded breaks at frame " << recordedBreak;
}

// A MIDI clock of the test's own, each clock at its exact frame at the server's rate (48000 Hz,
// in periods of 1024 frames, 21 ms), read by the clock sync: once the tempo follows only the
// clock (its 48 intervals all measured) it stays within 0.5 beats per minute of the clock's, at
// 90, 100 and 120. Stamped by the period rather than by the frame, the times of clocks would
// wander by up to a period, high as well as low. A run in which the server reported a period late,
// or the sender missed one, is not judged (the clocks of a missed period are lost or late, whatever
// the program does), nor one that only read low (a clock lost on its way in); it is made again,
// and on a machine so loaded that no run can be judged the test is skipped.
TEST(ServerRates, ASampleExactClockReadsSteadyAt90_100And120Bpm)
{
    jacktest::FixtureServer server("c");
    ASSERT_TRUE(server.Known()) << "the fixture's script, folder and loop-back program are not given";
    ASSERT_TRUE(server.Restart(48000, 1024)) << "the server did not start";
    jacktest::ClockSender clock("pf_steady_clock");
    ASSERT_TRUE(clock.Ok());
    KSMidiIn sync;
    const int index = sync.FindDevice(clock.PortName());
    ASSERT_GE(index, 0);
    sync.SetDeviceIndex(index);
    ASSERT_TRUE(sync.Open()) << sync.ErrorText();
    for (const double bpm : {90.0, 100.0, 120.0}) {
        SCOPED_TRACE(std::to_string(bpm) + " bpm");
        double low = 0, high = 0;
        int judged = 0;
        bool read = false;
        // What the last run judged read.
        double judgedLow = 0, judgedHigh = 0;
        bool judgedRead = false;
        constexpr int kRuns = 8;
        for (int attempt = 1; attempt <= kRuns && judged < 2; ++attempt) {
            const unsigned disturbedBefore = clock.Disturbances();
            double tempo = 0;
            int position = -1;
            uint32_t time = 0;
            auto started = [&] { return sync.GetSyncState(tempo, position, time) && position >= 0; };
            ASSERT_TRUE(jacktest::SendUntilSeen([&] { clock.Start(bpm); }, started, std::chrono::seconds(20)))
                << "the clock did not start";
            ASSERT_TRUE(WaitUntil([&] { return sync.GetSyncState(tempo, position, time) && position >= 48; },
                                  std::chrono::seconds(20)));
            low = tempo;
            high = tempo;
            // Four beats more, every tempo read on the way.
            read = WaitUntil(
                [&] {
                    if (!sync.GetSyncState(tempo, position, time))
                        return false;
                    low = std::min(low, tempo);
                    high = std::max(high, tempo);
                    return position >= 48 + 4 * 24;
                },
                std::chrono::seconds(30));
            clock.Stop();
            ASSERT_TRUE(WaitUntil([&] { return !sync.GetSyncState(tempo, position, time); }, std::chrono::seconds(20)));
            const unsigned disturbances = clock.Disturbances() - disturbedBefore;
            // A clock lost on its way in (the program's period missed) makes one interval two: it
            // can only read low. Stamps that wander read high as well as low.
            const bool lost = read && low < bpm - 0.5 && std::abs(high - bpm) <= 0.5;
            std::printf("%.0f bpm, run %d: read %.3f to %.3f%s\n", bpm, attempt, low, high,
                        disturbances ? " (periods late or missed: not judged)"
                                     : lost ? " (a clock lost on its way in: not judged)" : "");
            std::fflush(stdout);
            if (disturbances != 0 || lost)
                continue;
            ++judged;
            judgedLow = low;
            judgedHigh = high;
            judgedRead = read;
            if (read && std::abs(low - bpm) <= 0.5 && std::abs(high - bpm) <= 0.5)
                break;
        }
        if (judged == 0) {
            sync.Close();
            GTEST_SKIP() << "every run at " << bpm << " bpm had periods late or missed: too loaded a machine to judge";
        }
        EXPECT_TRUE(judgedRead) << "the clock stopped";
        EXPECT_NEAR(judgedLow, bpm, 0.5);
        EXPECT_NEAR(judgedHigh, bpm, 0.5);
    }
    sync.Close();
}

// A client of the test that writes eight control changes into every period of its MIDI port.
class MidiFlood {
public:
    MidiFlood() { out_.Start(&MidiFlood::Process, this); }
    bool Ok() const { return out_.Ok(); }
    std::string PortName() const { return out_.PortName(); }
    uint64_t Periods() const { return periods_.load(); }

private:
    static int Process(jack_nframes_t frames, void* arg)
    {
        auto* self = static_cast<MidiFlood*>(arg);
        void* buffer = jack_port_get_buffer(self->out_.Port(), frames);
        jack_midi_clear_buffer(buffer);
        for (uint8_t i = 0; i < 8; ++i) {
            const uint8_t message[3] = {0xB0, 1, static_cast<uint8_t>(i * 8)};
            jack_midi_event_write(buffer, i * (frames / 8), message, 3);
        }
        self->periods_.fetch_add(1);
        return 0;
    }

    jacktest::JackMidiOut out_{"pf_midi_flood", "out"};
    std::atomic<uint64_t> periods_{0};
};

// A MIDI input opened and closed again and again while messages pour in (eight in every period),
// each closed input freed at once: once Close returns the handler is never called again, and the
// input's state is no longer in the period callback's way when it is freed (the asan build sees a
// read of freed state otherwise).
TEST(MidiDevices, AnInputClosedWhileMessagesPourInIsNotReadAfterClose)
{
    MidiFlood flood;
    ASSERT_TRUE(flood.Ok());
    struct Counter : KSMidiMessageHandler {
        std::atomic<int> calls{0};
        std::atomic<bool> closed{false};
        std::atomic<int> late{0};
        void MidiMessage(uint8_t, uint8_t, uint8_t) override
        {
            if (closed.load())
                late.fetch_add(1);
            calls.fetch_add(1);
        }
    };
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        Counter counter;
        auto input = std::make_unique<KSMidiIn>();
        const int index = input->FindDevice(flood.PortName());
        ASSERT_GE(index, 0);
        input->SetDeviceIndex(index);
        input->SetHandler(&counter);
        ASSERT_TRUE(input->Open()) << input->ErrorText();
        ASSERT_TRUE(WaitUntil([&] { return counter.calls.load() > 0; }, std::chrono::seconds(10)));
        input->Close();
        counter.closed = true;
        input.reset();
        const uint64_t periods = flood.Periods();
        ASSERT_TRUE(WaitUntil([&] { return flood.Periods() > periods + 3; }, std::chrono::seconds(10)));
        EXPECT_EQ(counter.late.load(), 0) << "the handler was called after Close returned";
    }
}

// A server that is not running when the stream is made, started later: the stream's lists have
// no device of it until they are taken again, and then the tone reaches its device. A MIDI source
// started after the lists were made is offered once they are taken again, marked as JACK's, and a
// name stored without the mark still finds it.
TEST(ServerRestarts, AServerAndAMidiSourceStartedLaterAreTakenWhenTheListsAreTakenAgain)
{
    jacktest::FixtureServer server;
    ASSERT_TRUE(server.Known()) << "the fixture's script, folder and loop-back program are not given";
    ASSERT_TRUE(server.Kill());
    constexpr double kHz = 771.75;
    double phase = 0;
    KSWaveStream stream;
    EXPECT_EQ(stream.FindOutputDevice(LoopName(2)), 0) << "a device of a server that is not running is listed";
    EXPECT_EQ(stream.AbsentDeviceText(LoopName(2)),
              "The JACK server \"" + std::string(std::getenv("JACK_DEFAULT_SERVER")) + "\" is not running.");
    const std::vector<pf::MidiPortInfo> before = pf::ListMidiInputs();

    ASSERT_TRUE(server.Restart());
    jacktest::ClockSender late("pf_late_source");
    ASSERT_TRUE(late.Ok());
    // Seen as arrived before the lists are taken again (a stream that runs cannot take them).
    EXPECT_TRUE(stream.DeviceArrived(false, LoopName(2)));
    EXPECT_FALSE(stream.DeviceArrived(false, "pf_no_such_device"));
    ASSERT_TRUE(stream.RefreshDevices());
    ASSERT_NO_FATAL_FAILURE(PlayTone(stream, kHz, phase));
    jacktest::Ear ear("pf_late_ear");
    ASSERT_TRUE(ear.Ok());
    ASSERT_TRUE(ear.Listen(LoopName(2) + ":out_1"));
    stream.Start();
    EXPECT_TRUE(WaitUntil([&] { return HeardSince(ear, 0, kHz); }, std::chrono::seconds(20)))
        << "the tone of a server started after the stream is not heard";
    stream.Stop();

    KSMidiIn midi;
    const int marked = midi.FindDevice("JACK: " + late.PortName());
    ASSERT_GE(marked, 0) << "the MIDI source started later is not offered";
    EXPECT_EQ(midi.FindDevice(late.PortName()), marked);
    EXPECT_EQ(std::count_if(before.begin(), before.end(),
                            [&](const pf::MidiPortInfo& p) { return p.name.find("pf_late_source") != std::string::npos; }),
              0);
    midi.SetDeviceIndex(marked);
    ASSERT_TRUE(midi.Open()) << midi.ErrorText();
    EXPECT_TRUE(jacktest::SendUntilSeen([&] { late.Start(120); },
                                        [&] {
                                            double tempo = 0;
                                            int position = 0;
                                            uint32_t time = 0;
                                            return midi.GetSyncState(tempo, position, time);
                                        },
                                        std::chrono::seconds(20)))
        << "the clock of the marked JACK source does not arrive";
    midi.Close();
}

// After a server's shutdown notice the JACK library's notification thread goes on: the server still
// removes its own clients and ports, and the thread takes a lock of the library's for each removal.
// A client's close cancels that thread wherever it is; cancelled inside that lock, it would leave
// every later client open and close of the process waiting forever. The program's client of a
// server that shut down is closed only once that thread has ended: here the thread is held in the
// program's own notice after the shutdown notice for half a second, and still runs to the end of
// it; the next server is then taken.
TEST(ServerRestarts, TheClientOfAServerThatShutDownIsClosedOnlyOnceTheLibrarysNoticesAreOver)
{
    jacktest::FixtureServer server("n");
    ASSERT_TRUE(server.Known()) << "the fixture's script, folder and loop-back program are not given";
    ASSERT_TRUE(server.Restart()) << "the server did not start";
    pf::JackSession& session = pf::JackSession::Get();
    ASSERT_EQ(session.Begin(), pf::kWaveOk);
    // 1: the first notice after the shutdown notice holds the thread; 2: it has let it go.
    auto held = std::make_shared<std::atomic<int>>(0);
    session.SetOnNotice([&session, held] {
        int none = 0;
        if (session.Running() || !held->compare_exchange_strong(none, 1))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        held->store(2);
    });
    server.Shut();
    EXPECT_TRUE(WaitUntil([&] { return held->load() != 0; }, std::chrono::seconds(20)))
        << "no notice came after the server's shutdown notice";
    EXPECT_TRUE(WaitUntil([&] { return held->load() == 2; }, std::chrono::seconds(20)))
        << "the client was closed while the library's notification thread was still in a notice";
    session.SetOnNotice({});
    ASSERT_TRUE(server.Restart()) << "the server did not start again";
    EXPECT_TRUE(WaitUntil([&] { return session.Begin() == pf::kWaveOk; }, std::chrono::seconds(20)))
        << "the server that started again is not taken";
    // A client of the test's own opens and closes (on a thread of its own, so that a library held
    // for good fails the test rather than holding it up).
    auto opened = std::make_shared<std::promise<bool>>();
    std::future<bool> answer = opened->get_future();
    std::thread([opened] {
        bool ok = false;
        {
            jacktest::Ear ear("pf_after_notices");
            ok = ear.Ok();
        }
        opened->set_value(ok);
    }).detach();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "a client open of the test's own does not return after the server shut down";
    EXPECT_TRUE(answer.get()) << "a client of the test's own cannot be opened after the server shut down";
}

// A client open that does not return (as one held by a locked JACK store) is left behind once past
// the deadline: meanwhile the answer says that JACK needs a restart of the program, the ALSA side of the devices starts without waiting on it, and once the open returns the
// next call takes the server again.
TEST(LockedStore, AnOpenThatDoesNotReturnIsLeftBehindAndTheNextCallServes)
{
    pf::JackSession& session = pf::JackSession::Get();
    auto held = std::make_shared<std::promise<void>>();
    std::shared_future<void> release = held->get_future().share();
    auto once = std::make_shared<std::atomic<bool>>(true);
    session.SetBeforeOpen([release, once] {
        if (once->exchange(false))
            release.wait();
    });
    EXPECT_EQ(session.Begin(), pf::kWaveNoAnswer);
    const std::string first = session.NoAnswerText();
    EXPECT_EQ(first.rfind("The JACK server does not answer.", 0), 0u) << first;

    // The open is still held: the next call is served at once, and says the library is held.
    EXPECT_EQ(session.Begin(), pf::kWaveNoAnswer);
    const std::string second = session.NoAnswerText();
    EXPECT_NE(second.find("must be restarted"), std::string::npos) << second;
    // PortAudio's start for ALSA did not go through JACK: an ALSA number is looked up, not refused
    // for want of a driver.
    std::shared_ptr<pf::WaveSystem> system = pf::SystemWaveDevices();
    std::unique_ptr<pf::WaveDevice> device;
    EXPECT_NE(system->Open(pf::WaveDirection::Output, 1 << 19, 2, [](void*, pf::WaveHeader*) {}, nullptr, device),
              pf::kWaveNoDriver);

    held->set_value();
    EXPECT_TRUE(WaitUntil([&] { return session.Begin() == pf::kWaveOk; }, std::chrono::seconds(30)))
        << "the server is not taken once the open returned: " << session.NoAnswerText();
    EXPECT_EQ(session.NoAnswerText().find("must be restarted"), std::string::npos);
    const std::vector<pf::JackSession::AudioClient> clients = session.AudioClients();
    EXPECT_TRUE(std::any_of(clients.begin(), clients.end(),
                            [](const pf::JackSession::AudioClient& c) { return c.name == LoopName(0); }));
    session.SetBeforeOpen({});
}

// Run by locked-store.sh in a /dev/shm of its own whose JACK store is locked for good: the first
// call waits out its deadline and names the store; the next is served at once and says that JACK
// needs a restart of the program (its library is held in the open); the ALSA side starts
// without waiting on JACK.
TEST(LockedStore, AStoreLockedForGoodIsNamedAndKeepsNoAlsaAway)
{
    const char* store = std::getenv("PF_LOCKED_STORE");
    if (!store)
        GTEST_SKIP() << "run by locked-store.sh";
    pf::JackSession& session = pf::JackSession::Get();
    EXPECT_EQ(session.Begin(), pf::kWaveNoAnswer);
    EXPECT_NE(session.NoAnswerText().find(std::string("JACK's shared store ") + store), std::string::npos)
        << session.NoAnswerText();
    std::shared_ptr<pf::WaveSystem> system = pf::SystemWaveDevices();
    std::unique_ptr<pf::WaveDevice> device;
    EXPECT_NE(system->Open(pf::WaveDirection::Output, 1 << 19, 2, [](void*, pf::WaveHeader*) {}, nullptr, device),
              pf::kWaveNoDriver)
        << "PortAudio did not start for ALSA";
    KSWaveStream stream;
    EXPECT_EQ(stream.AbsentDeviceText("system").rfind("The JACK server does not answer. JACK's shared store ", 0), 0u)
        << stream.AbsentDeviceText("system");
    EXPECT_EQ(session.Begin(), pf::kWaveNoAnswer);
    EXPECT_NE(session.NoAnswerText().find("must be restarted"), std::string::npos) << session.NoAnswerText();
}

// A Hold whose period callback does not leave in time (here a done notification that waits a
// second) lets the device go: its ports are taken off the server, not left registered for good,
// while the program's client lives on.
TEST(SoundDevices, AHoldThatTimesOutTakesThePortsAway)
{
    pf::JackSession& session = pf::JackSession::Get();
    ASSERT_EQ(session.Begin(), pf::kWaveOk);
    const uint64_t lifetime = session.Lifetime();
    struct Gate {
        std::atomic<bool> inside{false};
        std::atomic<bool> release{false};
    } gate;
    auto done = [](void* context, pf::WaveHeader*) {
        auto* g = static_cast<Gate*>(context);
        g->inside.store(true);
        // Held on the server's period thread, as a callback that does not leave.
        const auto end = Clock::now() + std::chrono::seconds(30);
        while (!g->release.load() && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    std::shared_ptr<pf::JackSession::Wave> wave;
    ASSERT_EQ(session.OpenWave(pf::WaveDirection::Output, LoopName(4), 2, done, &gate, wave), pf::kWaveOk);
    std::vector<int16_t> samples(512, 0);
    pf::WaveHeader header;
    header.data = samples.data();
    header.bufferLength = static_cast<uint32_t>(samples.size() * sizeof(int16_t));
    header.flags.store(pf::kWaveHeaderPrepared);
    wave->Pump().SetRunning(true);
    ASSERT_EQ(wave->Pump().Queue(header), pf::kWaveOk);
    ASSERT_TRUE(WaitUntil([&] { return gate.inside.load(); }, std::chrono::seconds(10)));

    jack_status_t status{};
    jack_client_t* probe = jack_client_open("pf_hold_probe", JackNoStartServer, &status);
    ASSERT_NE(probe, nullptr);
    auto ownPorts = [&] {
        const char** ports = jack_get_ports(probe, "^Pebblefuzz:out_", JACK_DEFAULT_AUDIO_TYPE, 0);
        std::size_t n = 0;
        for (; ports && ports[n]; ++n) {
        }
        if (ports)
            jack_free(ports);
        return n;
    };
    ASSERT_EQ(ownPorts(), 2u);
    wave->Hold(); // the callback is still inside: it gives up after its wait
    gate.release.store(true);
    EXPECT_TRUE(WaitUntil([&] { return ownPorts() == 0; }, std::chrono::seconds(20)))
        << "the ports of a device let go by a Hold are still registered";
    EXPECT_TRUE(session.Running());
    EXPECT_EQ(session.Lifetime(), lifetime) << "the client did not live on";
    wave.reset();
    jack_client_close(probe);
}

// ---- A slow server

// A server past the deadline (held here in the worker's list after its first entry, as a loaded
// machine holds it): the caller hears that the server does not answer, never gets the part of the
// list found so far, and the lifetime goes on; the next call has the whole list.
TEST(SlowServer, ALateListIsNeverReadInPartAndTheNextCallHasItWhole)
{
    pf::JackSession& session = pf::JackSession::Get();
    ASSERT_EQ(session.Begin(), pf::kWaveOk);
    const uint64_t lifetime = session.Lifetime();
    // Two MIDI sources of the test's own, so that a list cut after its first entry is not whole.
    jack_status_t status{};
    jack_client_t* sources = jack_client_open("pf_slow_sources", JackNoStartServer, &status);
    ASSERT_NE(sources, nullptr);
    ASSERT_NE(jack_port_register(sources, "a", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0), nullptr);
    ASSERT_NE(jack_port_register(sources, "b", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0), nullptr);
    ASSERT_EQ(jack_activate(sources), 0);

    auto wholeClients = [](const std::vector<pf::JackSession::AudioClient>& clients) {
        int loops = 0;
        for (const pf::JackSession::AudioClient& client : clients)
            loops += client.name.rfind("loopdev", 0) == 0 && client.sinks == 2 && client.sources == 2;
        return loops == kDevices;
    };
    auto wholeSources = [](const std::vector<std::string>& names) {
        return std::count(names.begin(), names.end(), "pf_slow_sources:a") == 1 &&
               std::count(names.begin(), names.end(), "pf_slow_sources:b") == 1;
    };
    struct Case {
        const char* what;
        std::function<bool(int&)> ask; // true when the answer is whole
        std::function<bool(int&)> late; // true when the answer is empty
    };
    const Case cases[] = {
        {"clients", [&](int& rc) { return wholeClients(session.AudioClients(&rc)); },
         [&](int& rc) { return session.AudioClients(&rc).empty(); }},
        {"MIDI sources", [&](int& rc) { return wholeSources(session.MidiSources(&rc)); },
         [&](int& rc) { return session.MidiSources(&rc).empty(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto once = std::make_shared<std::atomic<bool>>(true);
        session.SetInQuery([once] {
            if (once->exchange(false))
                std::this_thread::sleep_for(pf::JackSession::kDeadline + std::chrono::milliseconds(500));
        });
        int rc = -1;
        EXPECT_TRUE(c.late(rc)) << "a part of a list the worker was still taking was handed out";
        EXPECT_EQ(rc, pf::kWaveNoAnswer);
        EXPECT_EQ(session.NoAnswerText(), "The JACK server does not answer.");
        session.SetInQuery({});
        EXPECT_TRUE(WaitUntil([&] { return c.ask(rc) && rc == pf::kWaveOk; }, std::chrono::seconds(20)))
            << "the list is not whole once the server has answered";
        EXPECT_TRUE(session.Running());
        EXPECT_EQ(session.Lifetime(), lifetime) << "a late list ended the lifetime";
    }
    jack_client_close(sources);
}

// A device list that comes late names the server that does not answer rather than an absent
// device, and the device is there once the answer has come.
TEST(SlowServer, ADeviceOfALateListIsNotCalledAbsentAndIsTakenOnceTheAnswerComes)
{
    pf::JackSession& session = pf::JackSession::Get();
    ASSERT_EQ(session.Begin(), pf::kWaveOk);
    std::shared_ptr<pf::WaveSystem> system = pf::SystemWaveDevices();
    const std::string name = LoopName(5);
    auto listed = [&] {
        const std::vector<pf::WaveDeviceInfo> devices = system->Devices(pf::WaveDirection::Output);
        return std::any_of(devices.begin(), devices.end(), [&](const pf::WaveDeviceInfo& d) { return d.name == name; });
    };
    auto once = std::make_shared<std::atomic<bool>>(true);
    session.SetInQuery([once] {
        if (once->exchange(false))
            std::this_thread::sleep_for(pf::JackSession::kDeadline + std::chrono::milliseconds(500));
    });
    system->Refresh();
    session.SetInQuery({});
    EXPECT_FALSE(listed()) << "the list the worker was still taking was read";
    EXPECT_EQ(system->AbsentText(name), "The JACK server does not answer.");
    EXPECT_TRUE(WaitUntil([&] { return system->Arrived(pf::WaveDirection::Output, name); }, std::chrono::seconds(20)))
        << "the device is not found once the server has answered";
    system->Refresh();
    ASSERT_TRUE(listed());
    int id = -1;
    for (const pf::WaveDeviceInfo& d : system->Devices(pf::WaveDirection::Output))
        id = d.name == name ? d.id : id;
    std::unique_ptr<pf::WaveDevice> device;
    EXPECT_EQ(system->Open(pf::WaveDirection::Output, id, 2, [](void*, pf::WaveHeader*) {}, nullptr, device), pf::kWaveOk);
    if (device)
        device->Close();
}

// A client open that answers after the deadline (held by a slow server, here a wait of the test's
// before the open): the caller hears that the server does not answer, without JACK's store being
// blamed (nothing locks it), and the client opened late becomes the running lifetime.
TEST(SlowServer, AClientOpenedLateIsKeptAndTheStoreIsNotBlamed)
{
    jacktest::FixtureServer server("sl");
    ASSERT_TRUE(server.Known()) << "the fixture's script, folder and loop-back program are not given";
    ASSERT_TRUE(server.Restart()) << "the server did not start";
    pf::JackSession& session = pf::JackSession::Get();
    auto once = std::make_shared<std::atomic<bool>>(true);
    session.SetBeforeOpen([once] {
        if (once->exchange(false))
            std::this_thread::sleep_for(pf::JackSession::kDeadline + std::chrono::milliseconds(500));
    });
    EXPECT_EQ(session.Begin(), pf::kWaveNoAnswer);
    const std::string text = session.NoAnswerText();
    EXPECT_EQ(text.rfind("The JACK server does not answer.", 0), 0u) << text;
    EXPECT_EQ(text.find("store"), std::string::npos) << text;
    EXPECT_TRUE(WaitUntil([&] { return session.Running(); }, std::chrono::seconds(20)))
        << "the client the server gave late was not kept";
    const uint64_t lifetime = session.Lifetime();
    EXPECT_EQ(session.Begin(), pf::kWaveOk);
    EXPECT_EQ(session.Lifetime(), lifetime) << "a second client was opened";
    const std::vector<pf::JackSession::AudioClient> clients = session.AudioClients();
    EXPECT_TRUE(std::any_of(clients.begin(), clients.end(),
                            [](const pf::JackSession::AudioClient& c) { return c.name == LoopName(0); }));
    session.SetBeforeOpen({});
}

} // namespace
