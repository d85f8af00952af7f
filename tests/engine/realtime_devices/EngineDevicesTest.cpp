// The engine on a real sound server: the JACK server of the device tests with its dummy driver and
// eight loop-back devices. A late period on a busy machine can spoil a run; tests that judge the
// sound note dropouts and try once more.

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/PFAux.h"
#include "engine/PFIOContraptionPool.h"
#include "engine/PFSoundIn.h"
#include "engine/PFSoundOut.h"
#include "engine/RealTimeEng.h"
#include "patch/PFMidiControl.h"
#include "platform/UiPost.h"
#include "signal/SGDynSigContext.h"

namespace pf {
namespace {

using Clock = std::chrono::steady_clock;
constexpr double kPi = 3.14159265358979323846;

template <class Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds timeout)
{
    const auto end = Clock::now() + timeout;
    while (!pred()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Amplitude of frequency hz in x (Goertzel).
double Amplitude(const float* x, std::size_t n, double hz)
{
    const double w = 2 * kPi * hz / 44100.0;
    const double c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double s0 = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return 2 * std::sqrt(std::max(s1 * s1 + s2 * s2 - c * s1 * s2, 0.0)) / static_cast<double>(n);
}

class Sine final : public SGDynSigPipe {
public:
    Sine(SGDynSigContext* context, double hz) : SGDynSigPipe(context, 0, 2), step_(2 * kPi * hz / 44100.0) {}
    void Process() override
    {
        for (uint32_t i = 0; i < SGBlockLength; ++i) {
            OutletSignal(0)[i] = static_cast<float>(0.4 * std::sin(phase_));
            OutletSignal(1)[i] = static_cast<float>(-0.4 * std::sin(phase_));
            phase_ = std::fmod(phase_ + step_, 2 * kPi);
        }
    }

private:
    double step_;
    double phase_ = 0.0;
};

// Keeps what its left inlet hears while capturing.
class Listener final : public SGDynSigPipe {
public:
    explicit Listener(SGDynSigContext* context) : SGDynSigPipe(context, 2, 0) { heard.reserve(kCapacity); }
    void Process() override
    {
        if (!capture.load())
            return;
        for (uint32_t i = 0; i < SGBlockLength && heard.size() < kCapacity; ++i)
            heard.push_back(InletSignal(0)[i]);
    }
    static constexpr std::size_t kCapacity = 44100;
    std::atomic<bool> capture{false};
    std::vector<float> heard;
};

struct Patch {
    SGDynSigContext context;
    GraphOnlyDocument document{context};
    PFIOContraptionPool pool;
    std::unique_ptr<TRealTimeEngine> engine;

    Patch()
    {
        engine = std::make_unique<TRealTimeEngine>();
        engine->SetDocument(&document);
        engine->SetPool(&pool);
        engine->inDevice = {};
        engine->outDevice = {};
        engine->WaveStream().SetOutputBuffers(4, 4096);
        engine->WaveStream().SetInputBuffers(4, 4096);
    }
    ~Patch()
    {
        engine.reset();
        pool.ReleaseSoundIn();
        pool.ReleaseSoundOut();
    }
    int Out(const std::string& name) { return engine->WaveStream().FindOutputDevice(name); }
    int In(const std::string& name) { return engine->WaveStream().FindInputDevice(name); }
    bool Locked(const std::function<bool()>& f)
    {
        engine->WaveStream().Lock();
        const bool r = f();
        engine->WaveStream().Unlock();
        return r;
    }
};

bool RunRoundTrip(std::string& why, bool& dropout)
{
    Patch p;
    Sine sine(&p.context, 523.0);
    Listener listener(&p.context);
    PFSoundOut* out = p.pool.AcquireSoundOut();
    out->SetContext(&p.context);
    PFSoundIn* in = p.pool.AcquireSoundIn();
    in->SetContext(&p.context);
    p.context.Connect(&sine, 0, out, 0);
    p.context.Connect(&sine, 1, out, 1);
    p.context.Connect(in, 0, &listener, 0);
    p.engine->outDevice[0] = p.Out("loopdev3");
    p.engine->inDevice[0] = p.In("loopdev3");
    if (!p.engine->outDevice[0] || !p.engine->inDevice[0]) {
        why = "loopdev3 is not listed";
        return false;
    }
    p.engine->EnableAudio();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the sound goes round
    p.engine->TakeDropoutFlag();
    listener.capture = true;
    const bool heard = WaitUntil([&] { return p.Locked([&] { return listener.heard.size() == Listener::kCapacity; }); },
                                 std::chrono::seconds(10));
    dropout = p.engine->TakeDropoutFlag();
    const MeterAndClockSnapshot meters = p.engine->GetMeterSnapshot();
    p.engine->DisableAudio();
    if (!heard) {
        why = "SoundIn received too little";
        return false;
    }
    const double own = Amplitude(listener.heard.data() + 22050, 16384, 523.0);
    const double other = Amplitude(listener.heard.data() + 22050, 16384, 700.0);
    if (!(std::abs(own - 0.4) < 0.05 && other < 0.02)) {
        why = "amplitude at 523 Hz " + std::to_string(own) + ", at 700 Hz " + std::to_string(other);
        return false;
    }
    if (!(meters.in[0].left > 0.3f && meters.out[0].left > 0.3f)) {
        why = "meters in " + std::to_string(meters.in[0].left) + " out " + std::to_string(meters.out[0].left);
        return false;
    }
    return true;
}

TEST(EngineDevices, PatchIsHeardOnTheLoopBackDeviceAndComesBackThroughSoundIn)
{
    for (int attempt = 1; attempt <= 2; ++attempt) {
        std::string why;
        bool dropout = false;
        if (RunRoundTrip(why, dropout))
            return;
        std::printf("round trip %d: %s%s\n", attempt, why.c_str(), dropout ? " (with dropouts)" : "");
        if (attempt == 2)
            FAIL() << why;
    }
}

TEST(EngineDevices, RecordingThroughSoundOutWritesTheExpectedFrames)
{
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("pf-engine-take-" + std::to_string(::getpid()) + ".wav"))
                                 .string();
    std::filesystem::remove(path);
    {
        Patch p;
        Sine sine(&p.context, 441.0);
        PFSoundOut* out = p.pool.AcquireSoundOut();
        out->SetContext(&p.context);
        p.context.Connect(&sine, 0, out, 0);
        p.context.Connect(&sine, 1, out, 1);
        p.engine->outDevice[0] = p.Out("loopdev4");
        ASSERT_NE(p.engine->outDevice[0], 0);
        {
            SGLock lock(p.context.Mutex());
            out->outputFile.SetValue(path);
            out->PropertiesChanged();
        }
        ASSERT_EQ(out->CurrentState(), PFSoundOut::kStopped);
        out->punchMode.SetValue(PFSoundOut::kTimed);
        out->recordDuration.SetValue(1);
        p.engine->EnableAudio();
        out->action.SetValue(PFSoundOut::kRecord);
        ASSERT_TRUE(WaitUntil([&] { return out->action.Get() == PFSoundOut::kStop && out->CurrentState() == 0; },
                              std::chrono::seconds(10)));
        p.engine->DisableAudio();
    }
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    ASSERT_EQ(bytes.size(), 44u + 44288u * 4u);  // the first whole block at or past one second
    const auto* samples = reinterpret_cast<const int16_t*>(bytes.data() + 44);
    // The recording is the patch's own signal, converted exactly: a 441 Hz sine, 100 samples a
    // period, that starts wherever the request met the running patch.
    for (int f = 0; f < 44288; ++f)
        ASSERT_EQ(samples[2 * f + 1], static_cast<int16_t>(-samples[2 * f])) << f;
    for (int f = 100; f < 44288; f += 37)
        ASSERT_NEAR(samples[2 * f], samples[2 * (f - 100)], 2) << f;
    int peak = 0;
    for (int f = 0; f < 44288; ++f)
        peak = std::max(peak, std::abs(static_cast<int>(samples[2 * f])));
    EXPECT_NEAR(peak, 13107, 20);
}

// A JACK MIDI port that plays a MIDI clock: start, then clocks at a tempo, until stopped.
class ClockSender {
public:
    ClockSender()
    {
        jack_status_t status{};
        client_ = jack_client_open("pf_clock_sender", JackNoStartServer, &status);
        if (!client_)
            return;
        port_ = jack_port_register(client_, "clock", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client_, &ClockSender::Process, this);
        jack_activate(client_);
    }
    ~ClockSender()
    {
        if (client_)
            jack_client_close(client_);
    }
    bool Ok() const { return client_ && port_; }
    std::string PortName() const { return jack_port_name(port_); }
    void Start(double bpm)
    {
        framesPerClock_.store(44100.0 * 60.0 / (bpm * 24.0));
        command_.store(1);
    }
    void Stop() { command_.store(2); }
    // A control change on channel 1.
    void Control(uint8_t number, uint8_t value)
    {
        control_.store(static_cast<int>(number) << 8 | value);
        command_.store(3);
    }

private:
    static int Process(jack_nframes_t frames, void* arg)
    {
        auto* self = static_cast<ClockSender*>(arg);
        void* buffer = jack_port_get_buffer(self->port_, frames);
        jack_midi_clear_buffer(buffer);
        const int command = self->command_.exchange(0);
        if (command == 1) {
            const uint8_t start = 0xFA;
            jack_midi_event_write(buffer, 0, &start, 1);
            self->running_ = true;
            self->next_ = 1.0;
        } else if (command == 2) {
            const uint8_t stop = 0xFC;
            jack_midi_event_write(buffer, 0, &stop, 1);
            self->running_ = false;
        } else if (command == 3) {
            const int control = self->control_.load();
            const uint8_t message[3] = {0xB0, static_cast<uint8_t>(control >> 8), static_cast<uint8_t>(control & 0x7F)};
            jack_midi_event_write(buffer, 0, message, 3);
        }
        if (self->running_) {
            while (self->next_ < frames) {
                const uint8_t clock = 0xF8;
                jack_midi_event_write(buffer, static_cast<jack_nframes_t>(self->next_), &clock, 1);
                self->next_ += self->framesPerClock_.load();
            }
            self->next_ -= frames;
        }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    std::atomic<int> command_{0};
    std::atomic<double> framesPerClock_{918.75};
    std::atomic<int> control_{0};
    bool running_ = false;
    double next_ = 0.0;
};

TEST(EngineDevices, ClockChaseFollowsAJackMidiPort)
{
    ClockSender sender;
    ASSERT_TRUE(sender.Ok());
    UiPostQueue posts;
    ScopedUiPostSink sink(&posts);
    Patch p;  // the MIDI inputs are listed now, the sender's port among them
    p.pool.AcquireSoundOut()->SetContext(&p.context);
    p.engine->outDevice[0] = p.Out("loopdev5");
    p.engine->SetMainWindow(77);
    const int port = p.engine->SyncInput().FindDevice(sender.PortName());
    ASSERT_GE(port, 0) << "the sender's port is not listed";
    p.engine->SetMidiDevices(-1, port);
    ASSERT_TRUE(p.engine->EnableChaseSync()) << p.engine->SyncInput().ErrorText();
    p.engine->EnableAudio();
    EXPECT_FALSE(p.document.IsPlaying());

    sender.Start(100.0);
    ASSERT_TRUE(WaitUntil([&] { return p.document.IsPlaying(); }, std::chrono::seconds(5)));
    // The chase settles on the clock: the song position keeps within a few ticks of the clock's own
    // position and advances as the clock does (the dummy driver of a busy machine may run a little
    // slower than the wall clock, so the clock's messages are the measure, not the wall clock).
    // Block by block the tempo glides around the clock's.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    double tempo = 0;
    int clock0 = 0;
    int clock1 = 0;
    uint32_t clockTime = 0;
    ASSERT_TRUE(p.engine->SyncInput().GetSyncState(tempo, clock0, clockTime));
    const double song0 = p.document.SongPosition();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(p.engine->SyncInput().GetSyncState(tempo, clock1, clockTime));
    const double song1 = p.document.SongPosition();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_GT(clock1 - clock0, 30);
    EXPECT_NEAR(song1 - song0, clock1 - clock0, 4.0);
    EXPECT_NEAR(song1, clock1, 4.0);
    // The input's tempo estimate follows the clock as it arrives (in wall-clock time).
    const double arriving = (clock1 - clock0) / seconds * 60.0 / 24.0;
    EXPECT_NEAR(tempo, arriving, 0.15 * arriving);
    const MeterAndClockSnapshot s = p.engine->GetMeterSnapshot();
    EXPECT_TRUE(s.chasing);
    EXPECT_TRUE(s.playing);
    EXPECT_NEAR(s.tempo, tempo, 0.3 * tempo);

    sender.Stop();
    ASSERT_TRUE(WaitUntil([&] { return !p.document.IsPlaying(); }, std::chrono::seconds(5)));
    EXPECT_FALSE(p.engine->IsChasing());
    p.engine->DisableAudio();
    p.engine->DisableChaseSync();

    std::vector<uint32_t> codes;
    UiPostMessage m;
    while (posts.TryTake(m)) {
        EXPECT_EQ(m.window, 77u);
        codes.push_back(m.code);
    }
    EXPECT_EQ(codes, (std::vector<uint32_t>{kUiChaseStarted, kUiChaseStopped}));
}

// Controllers and chase on one device: one input serves both, and it stays open while either needs
// it. A control change from the port reaches the MIDI control server's clients in the blocks.
TEST(EngineDevices, MidiControllersAndChaseShareOneDevice)
{
    ClockSender sender;
    ASSERT_TRUE(sender.Ok());
    Patch p;
    PFMidiControlServer server;
    p.engine->SetMidiControlServer(&server);
    p.pool.AcquireSoundOut()->SetContext(&p.context);
    p.engine->outDevice[0] = p.Out("loopdev6");
    const int port = p.engine->ControllersInput().FindDevice(sender.PortName());
    ASSERT_GE(port, 0);
    p.engine->SetMidiDevices(port, port);
    KSMidiIn& controllers = p.engine->ControllersInput();
    KSMidiIn& sync = p.engine->SyncInput();

    ASSERT_TRUE(p.engine->EnableMidiControllers()) << controllers.ErrorText();
    EXPECT_TRUE(controllers.IsOpen());
    ASSERT_TRUE(p.engine->EnableChaseSync());
    EXPECT_FALSE(sync.IsOpen());  // the controllers input serves the clock too
    p.engine->DisableMidiControllers();
    EXPECT_TRUE(controllers.IsOpen());  // the chase still needs it
    EXPECT_TRUE(p.engine->IsChaseSyncEnabled());
    ASSERT_TRUE(p.engine->EnableMidiControllers());
    p.engine->DisableChaseSync();
    EXPECT_TRUE(controllers.IsOpen());  // the controllers still need it

    struct Values {
        std::atomic<int> last{-1};
        void Handle(int v) { last.store(v); }
    } values;
    PFMidiControlCallback<Values> client(&values, &Values::Handle, &server);
    client.SetSource(MidiSourceControl7, 0, 7);
    p.engine->EnableAudio();
    sender.Control(7, 100);
    EXPECT_TRUE(WaitUntil([&] { return values.last.load() == 12800; }, std::chrono::seconds(5)));
    p.engine->DisableAudio();
    client.SetSource(MidiSourceNone, 0, 0);

    // Moving the sync to no device while chase is on: the chase goes off, controllers stay.
    ASSERT_TRUE(p.engine->EnableChaseSync());
    p.engine->SetMidiDevices(port, -1);
    EXPECT_FALSE(p.engine->IsChaseSyncEnabled());
    EXPECT_TRUE(p.engine->IsMidiControllersEnabled());
    EXPECT_TRUE(controllers.IsOpen());
    p.engine->DisableMidiControllers();
    EXPECT_FALSE(controllers.IsOpen());
}

} // namespace
} // namespace pf
