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
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/PFAux.h"
#include "engine/PFIOContraptionPool.h"
#include "engine/PFSoundIn.h"
#include "engine/PFSoundOut.h"
#include "engine/RealTimeEng.h"
#include "engine/SettingsStore.h"
#include "patch/PFMidiControl.h"
#include "platform/UiPost.h"
#include "signal/SGDynSigContext.h"
#include "tests/support/LockedPipe.h"

#include "../devices/JackTestSupport.h"

namespace pf {
namespace {

using Clock = std::chrono::steady_clock;
constexpr double kPi = 3.14159265358979323846;

using jacktest::Amplitude;
using jacktest::ClockSender;
using jacktest::SendUntilSeen;
using jacktest::WaitUntil;

class Sine final : public test::LockedPipe {
public:
    Sine(SGDynSigContext* context, double hz) : LockedPipe(context, 0, 2), step_(2 * kPi * hz / 44100.0) {}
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
class Listener final : public test::LockedPipe {
public:
    explicit Listener(SGDynSigContext* context) : LockedPipe(context, 2, 0) { heard.reserve(kCapacity); }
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
        SGLock lock(context.Mutex());
        pool.ReleaseSoundIn();
        pool.ReleaseSoundOut();
        pool.ReleaseAuxOut(0);
    }
    // A graph edit, under the graph lock as every edit is.
    void Edit(const std::function<void()>& f)
    {
        SGLock lock(context.Mutex());
        f();
    }
    // SoundOut joined to the patch.
    PFSoundOut* JoinSoundOut()
    {
        PFSoundOut* out = pool.AcquireSoundOut();
        Edit([&] { out->SetContext(&context); });
        return out;
    }
    int Out(const std::string& name) { return engine->WaveStream().FindOutputDevice(name); }
    int In(const std::string& name) { return engine->WaveStream().FindInputDevice(name); }
    bool Locked(const std::function<bool()>& f)
    {
        KSWaveStreamLock hold(engine->WaveStream());
        return f();
    }
};

bool RunRoundTrip(std::string& why, bool& dropout)
{
    Patch p;
    Sine sine(&p.context, 523.0);
    Listener listener(&p.context);
    PFSoundOut* out = p.JoinSoundOut();
    PFSoundIn* in = p.pool.AcquireSoundIn();
    p.Edit([&] {
        in->SetContext(&p.context);
        p.context.Connect(&sine, 0, out, 0);
        p.context.Connect(&sine, 1, out, 1);
        p.context.Connect(in, 0, &listener, 0);
    });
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
        PFSoundOut* out = p.JoinSoundOut();
        p.Edit([&] {
            p.context.Connect(&sine, 0, out, 0);
            p.context.Connect(&sine, 1, out, 1);
        });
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

// What the audio thread sees at one block: the clock's position and tempo as the sync input
// holds them and the song position, read together, and when. Read from the test's thread, such a
// pair would drift apart whenever that thread is held up between the two reads on a busy machine.
struct ChaseReading {
    bool valid = false;
    int clock = 0;
    double tempo = 0.0;
    double song = 0.0;
    Clock::time_point when{};
};

bool RunChase(std::string& why)
{
    ClockSender sender;
    if (!sender.Ok()) {
        why = "the sender could not be created";
        return false;
    }
    UiPostQueue posts;
    ScopedUiPostSink sink(&posts);
    ChaseReading latest;  // outlives the engine, whose audio thread writes it
    Patch p;  // the MIDI inputs are listed now, the sender's port among them
    p.JoinSoundOut();
    p.engine->outDevice[0] = p.Out("loopdev5");
    p.engine->SetMainWindow(77);
    const int port = p.engine->SyncInput().FindDevice(sender.PortName());
    if (port < 0) {
        why = "the sender's port is not listed";
        return false;
    }
    p.engine->SetMidiDevices(-1, port);
    if (!p.engine->EnableChaseSync()) {
        why = "chase sync did not open: " + p.engine->SyncInput().ErrorText();
        return false;
    }
    p.engine->SetBlockHook([&latest, &p](TRealTimeEngine& engine) {
        uint32_t time = 0;
        ChaseReading r;
        r.valid = engine.SyncInput().GetSyncState(r.tempo, r.clock, time);
        r.song = p.document.SongPosition();
        r.when = Clock::now();
        latest = r;
    });
    auto read = [&] {
        ChaseReading r;
        p.Locked([&] {
            r = latest;
            return true;
        });
        return r;
    };
    p.engine->EnableAudio();
    if (p.document.IsPlaying()) {
        why = "the transport plays before the clock starts";
        return false;
    }

    sender.Start(100.0);
    if (!WaitUntil([&] { return p.document.IsPlaying(); }, std::chrono::seconds(5))) {
        why = "the clock's start did not start the transport";
        return false;
    }
    // The chase settles on the clock: the song position keeps within a few ticks of the clock's own
    // position and advances as the clock does (the dummy driver of a busy machine may run a little
    // slower than the wall clock, so the clock's messages are the measure, not the wall clock).
    // Block by block the tempo glides around the clock's.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const ChaseReading r0 = read();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const ChaseReading r1 = read();
    if (!r0.valid || !r1.valid) {
        why = "the sync input does not report a running clock";
        return false;
    }
    const double seconds = std::chrono::duration<double>(r1.when - r0.when).count();
    // The input's tempo estimate follows the clock as it arrives (in wall-clock time).
    const double arriving = (r1.clock - r0.clock) / seconds * 60.0 / 24.0;
    const MeterAndClockSnapshot s = p.engine->GetMeterSnapshot();
    char text[240];
    std::snprintf(text, sizeof text,
                  "clock %d -> %d, song %.2f -> %.2f, tempo %.2f, arriving %.2f, snapshot tempo %.2f%s%s",
                  r0.clock, r1.clock, r0.song, r1.song, r1.tempo, arriving, s.tempo,
                  s.chasing ? "" : ", not chasing", s.playing ? "" : ", not playing");
    why = text;
    if (!(r1.clock - r0.clock > 30) || !(std::abs((r1.song - r0.song) - (r1.clock - r0.clock)) <= 4.0) ||
        !(std::abs(r1.song - r1.clock) <= 4.0) || !(std::abs(r1.tempo - arriving) <= 0.15 * arriving) ||
        !s.chasing || !s.playing || !(std::abs(s.tempo - r1.tempo) <= 0.3 * r1.tempo))
        return false;

    sender.Stop();
    if (!WaitUntil([&] { return !p.document.IsPlaying(); }, std::chrono::seconds(5))) {
        why = "the clock's stop did not stop the transport";
        return false;
    }
    if (p.engine->IsChasing()) {
        why = "still chasing after the clock stopped";
        return false;
    }
    p.engine->DisableAudio();
    p.engine->DisableChaseSync();

    std::vector<uint32_t> codes;
    UiPostMessage m;
    while (posts.TryTake(m)) {
        if (m.window != 77u) {
            why = "a post went to window " + std::to_string(m.window);
            return false;
        }
        codes.push_back(m.code);
    }
    if (codes != std::vector<uint32_t>{kUiChaseStarted, kUiChaseStopped}) {
        why = std::to_string(codes.size()) + " posts, not one start and one stop";
        return false;
    }
    return true;
}

TEST(EngineDevices, ClockChaseFollowsAJackMidiPort)
{
    for (int attempt = 1; attempt <= 2; ++attempt) {
        std::string why;
        const bool ok = RunChase(why);
        std::printf("chase run %d: %s%s\n", attempt, ok ? "passed; " : "", why.c_str());
        if (ok)
            return;
        if (attempt == 2)
            FAIL() << why;
    }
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
    p.JoinSoundOut();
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
    std::atomic<int> blocks{0};
    p.engine->SetBlockHook([&](TRealTimeEngine&) { blocks.fetch_add(1, std::memory_order_relaxed); });
    ASSERT_TRUE(p.engine->EnableAudio());
    // A period the server drops on a loaded machine can lose one message between two JACK
    // clients; a controller keeps sending as it moves, so the test does too until it is heard.
    const bool heard = SendUntilSeen([&] { sender.Control(7, 100); }, [&] { return values.last.load() == 12800; });
    const int connections = jack_port_connected(sender.Port());
    p.engine->SetBlockHook(nullptr);
    p.engine->DisableAudio();
    EXPECT_TRUE(heard) << sender.ControlsSent() << " control changes sent, the sender's port has " << connections
                       << " connections, " << blocks.load() << " blocks ran";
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

// Chase on its own input, controllers off on another port; then the controllers input is set to
// the sync input's port. From then on one input serves both, so the chase must move to it, and a
// clock on that port still drives the transport.
TEST(EngineDevices, ChaseMovesWhenTheControllersTakeItsDevice)
{
    ClockSender other;
    ClockSender sender;
    ASSERT_TRUE(other.Ok() && sender.Ok());
    Patch p;
    p.JoinSoundOut();
    p.engine->outDevice[0] = p.Out("loopdev7");
    KSMidiIn& controllers = p.engine->ControllersInput();
    KSMidiIn& sync = p.engine->SyncInput();
    const int otherPort = controllers.FindDevice(other.PortName());
    const int port = controllers.FindDevice(sender.PortName());
    ASSERT_GE(otherPort, 0);
    ASSERT_GE(port, 0);
    ASSERT_NE(otherPort, port);

    p.engine->SetMidiDevices(otherPort, port);
    ASSERT_TRUE(p.engine->EnableChaseSync()) << sync.ErrorText();
    EXPECT_TRUE(sync.IsOpen());
    EXPECT_FALSE(controllers.IsOpen());

    p.engine->SetMidiDevices(port, port);
    EXPECT_TRUE(p.engine->IsChaseSyncEnabled());
    EXPECT_FALSE(p.engine->IsMidiControllersEnabled());
    EXPECT_TRUE(controllers.IsOpen());  // serves the clock now
    EXPECT_FALSE(sync.IsOpen());

    p.engine->EnableAudio();
    EXPECT_TRUE(SendUntilSeen([&] { sender.Start(120.0); }, [&] { return p.document.IsPlaying(); }));
    EXPECT_TRUE(SendUntilSeen([&] { sender.Stop(); }, [&] { return !p.document.IsPlaying(); }));
    p.engine->DisableAudio();

    // And back: the sync input takes the chase again when the controllers leave its device.
    p.engine->SetMidiDevices(otherPort, port);
    EXPECT_TRUE(p.engine->IsChaseSyncEnabled());
    EXPECT_TRUE(sync.IsOpen());
    EXPECT_FALSE(controllers.IsOpen());
    p.engine->DisableChaseSync();
    EXPECT_FALSE(sync.IsOpen());
}

// The longest run of samples near silence in a stretch of a tone: a few samples around each
// crossing of zero for a steady sine, thousands where the output stopped and started again.
std::size_t LongestQuiet(const std::vector<float>& x)
{
    std::size_t run = 0;
    std::size_t longest = 0;
    for (float v : x) {
        run = std::abs(v) < 0.02f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// SoundOut plays a sine on loopdev4; AuxOut1's and SoundIn's device, saved by name, is a loop-back
// device of the test's own that is not there yet (so no input runs). Once it appears, the watch
// takes it into the stream that plays, both ways: it plays the sine, which comes back through
// SoundIn, and what loopdev4 plays goes on without a gap, sample by sample.
bool RunArrivalWhilePlaying(std::string& why, bool& dropout)
{
    Patch p;
    Sine sine(&p.context, 441.0);
    Listener listener(&p.context);
    PFSoundOut* out = p.JoinSoundOut();
    PFAuxOut* aux = p.pool.AcquireAuxOut(0);
    PFSoundIn* in = p.pool.AcquireSoundIn();
    p.Edit([&] {
        aux->SetContext(&p.context);
        in->SetContext(&p.context);
        p.context.Connect(&sine, 0, out, 0);
        p.context.Connect(&sine, 1, out, 1);
        p.context.Connect(&sine, 0, aux, 0);
        p.context.Connect(&sine, 1, aux, 1);
        p.context.Connect(in, 0, &listener, 0);
    });
    MemorySettingsStore saved;
    saved.WriteText("WaveStream", "OutDevice0", "loopdev4");
    saved.WriteText("WaveStream", "OutDevice1", "pf_late_dev");
    saved.WriteText("WaveStream", "InDevice0", "pf_late_dev");
    p.engine->ReadSettings(saved);
    p.engine->WaveStream().SetOutputBuffers(4, 4096);
    if (p.engine->MissingOutputDevice(1) != "pf_late_dev") {
        why = "the late device is not missing at the start";
        return false;
    }
    jacktest::Ear ear("pf_arrival_ear");
    if (!ear.Ok() || !ear.Listen("loopdev4:out_1")) {
        why = "the ear does not listen to loopdev4";
        return false;
    }
    p.engine->EnableAudio();
    if (!p.engine->IsAudioEnabled() || !WaitUntil([&] { return ear.Frames() > 44100; }, std::chrono::seconds(20))) {
        why = "nothing plays on loopdev4";
        return false;
    }
    const bool nothingYet = !p.engine->TakeArrivedDevices();
    jacktest::LoopClient late("pf_late_dev");
    jacktest::Ear lateEar("pf_arrival_late_ear");
    if (!late.Ok() || !lateEar.Ok() || !lateEar.Listen("pf_late_dev:out_1")) {
        why = "the late device did not start";
        return false;
    }
    uint64_t joined = 0;
    if (!WaitUntil([&] {
            if (!p.engine->TakeArrivedDevices())
                return false;
            joined = ear.Frames();
            return true;
        }, std::chrono::seconds(20))) {
        why = "the late device was not taken";
        return false;
    }
    double level = 0.0;
    WaitUntil([&] {
        if (lateEar.Frames() < 8192)
            return false;
        const std::vector<float> x = lateEar.Last(8192);
        level = Amplitude(x.data(), x.size(), 441.0);
        return std::abs(level - 0.4) < 0.05;
    }, std::chrono::seconds(20));
    // What comes back through SoundIn.
    p.Locked([&] {
        listener.heard.clear();
        listener.capture = true;
        return true;
    });
    WaitUntil([&] { return p.Locked([&] { return listener.heard.size() == Listener::kCapacity; }); },
              std::chrono::seconds(20));
    listener.capture = false;
    const double back = p.Locked([&] { return listener.heard.size() == Listener::kCapacity; })
                            ? Amplitude(listener.heard.data() + 22050, 16384, 441.0)
                            : 0.0;
    // A stretch from before the device joined to a second after it.
    WaitUntil([&] { return ear.Frames() > joined + 44100; }, std::chrono::seconds(20));
    const std::size_t span = static_cast<std::size_t>(std::min<uint64_t>(ear.Frames() - joined + 22050, jacktest::Ear::kRing / 2));
    const std::size_t quiet = LongestQuiet(ear.Last(span));
    dropout = p.engine->TakeDropoutFlag();
    p.engine->DisableAudio();
    char text[240];
    std::snprintf(text, sizeof text,
                  "nothing taken before: %d; the late device at %.3f, back through SoundIn at %.3f; %zu quiet frames "
                  "in a row on loopdev4",
                  nothingYet ? 1 : 0, level, back, quiet);
    why = text;
    return nothingYet && std::abs(level - 0.4) < 0.05 && std::abs(back - 0.4) < 0.05 && quiet < 64;
}

TEST(EngineDevices, ADeviceThatArrivesWhilePlayingJoinsWithoutAGapInTheOthers)
{
    std::string why;
    bool dropout = false;
    bool passed = RunArrivalWhilePlaying(why, dropout);
    if (!passed && dropout) {
        std::printf("A dropout spoilt the run (%s); once more.\n", why.c_str());
        passed = RunArrivalWhilePlaying(why, dropout);
    }
    EXPECT_TRUE(passed) << why;
}

} // namespace
} // namespace pf
