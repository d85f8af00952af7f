// The settings dialog over the real engine on the JACK server of the device tests (dummy driver,
// eight loop-back devices): the dialog lists the server's devices with their channels, and an
// output device chosen in it is where the patch is heard once Apply has restarted audio. A late
// period on a busy machine can spoil a measurement; the test then tries once more.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QComboBox>
#include <QTableWidget>

#include "app/TSettingsForm.h"
#include "app/testing/FakePrompter.h"
#include "engine/PFIOContraptionPool.h"
#include "engine/PFSoundIn.h"
#include "engine/PFSoundOut.h"
#include "engine/RealTimeEng.h"
#include "platform/SGMutex.h"
#include "signal/SGDynSigContext.h"

#include "tests/engine/devices/JackTestSupport.h"

namespace {

using jacktest::Amplitude;
using jacktest::WaitUntil;

constexpr double kPi = 3.14159265358979323846;
constexpr double kTone = 523.0;

class Sine final : public SGDynSigPipe {
public:
    explicit Sine(SGDynSigContext* context) : SGDynSigPipe(context, 0, 2) {}
    void Process() override
    {
        for (uint32_t i = 0; i < SGBlockLength; ++i) {
            OutletSignal(0)[i] = static_cast<float>(0.4 * std::sin(phase_));
            OutletSignal(1)[i] = OutletSignal(0)[i];
            phase_ = std::fmod(phase_ + 2 * kPi * kTone / 44100.0, 2 * kPi);
        }
    }

private:
    double phase_ = 0.0;
};

// Keeps what its left inlet hears while capturing (read under the stream's lock).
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
    static constexpr std::size_t kCapacity = 16384;
    std::atomic<bool> capture{false};
    std::vector<float> heard;
};

struct Rig {
    SGDynSigContext context;
    pf::GraphOnlyDocument document{context};
    PFIOContraptionPool pool;
    std::unique_ptr<TRealTimeEngine> engine = std::make_unique<TRealTimeEngine>();
    std::unique_ptr<Sine> sine;
    std::unique_ptr<Listener> listener;

    // The patch is built and taken apart under the graph lock, as every graph edit is.
    Rig()
    {
        engine->SetDocument(&document);
        engine->SetPool(&pool);
        engine->inDevice = {};
        engine->outDevice = {};
        engine->WaveStream().SetOutputBuffers(4, 4096);
        engine->WaveStream().SetInputBuffers(4, 4096);
        SGLock hold(context.Mutex());
        sine = std::make_unique<Sine>(&context);
        listener = std::make_unique<Listener>(&context);
        PFSoundOut* out = pool.AcquireSoundOut();
        out->SetContext(&context);
        PFSoundIn* in = pool.AcquireSoundIn();
        in->SetContext(&context);
        context.Connect(sine.get(), 0, out, 0);
        context.Connect(sine.get(), 1, out, 1);
        context.Connect(in, 0, listener.get(), 0);
    }
    ~Rig()
    {
        engine.reset();
        SGLock hold(context.Mutex());
        pool.ReleaseSoundIn();
        pool.ReleaseSoundOut();
        listener.reset();
        sine.reset();
    }

    // What SoundIn hears, a quarter of a second after the sound has had time to go round: the
    // amplitude of the tone and of a frequency nobody plays. None when too little arrived.
    std::optional<std::pair<double, double>> Hear()
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        KSWaveStream& stream = engine->WaveStream();
        stream.Lock();
        listener->heard.clear();
        listener->capture = true;
        stream.Unlock();
        const bool full = WaitUntil(
            [&] {
                stream.Lock();
                const bool done = listener->heard.size() == Listener::kCapacity;
                stream.Unlock();
                return done;
            },
            std::chrono::seconds(10));
        listener->capture = false;
        if (!full)
            return std::nullopt;
        return std::make_pair(Amplitude(listener->heard.data(), Listener::kCapacity, kTone),
                              Amplitude(listener->heard.data(), Listener::kCapacity, 700.0));
    }
};

bool RunDeviceChange(std::string& why)
{
    Rig rig;
    KSWaveStream& stream = rig.engine->WaveStream();
    const int played = stream.FindOutputDevice("loopdev5");
    const int other = stream.FindOutputDevice("loopdev6");
    const int system = stream.FindOutputDevice("system");
    rig.engine->outDevice[0] = played;
    rig.engine->inDevice[0] = stream.FindInputDevice("loopdev6");
    if (!played || !other || !system || !rig.engine->inDevice[0]) {
        why = "the loop-back devices are not listed";
        return false;
    }
    rig.engine->EnableAudio();
    // SoundIn listens to loopdev6, where nothing plays yet.
    const auto before = rig.Hear();
    if (!before || before->first > 0.02) {
        why = before ? "loopdev6 already carries the tone: " + std::to_string(before->first) : "SoundIn heard too little";
        return false;
    }

    TSettingsForm form(*rig.engine);
    form.FormShow();
    // The server's devices, as the engine lists them, with their channels.
    QComboBox* box = form.OutputDeviceComboBox();
    if (box->count() != static_cast<int>(stream.OutputDeviceNames().size()) ||
        box->itemText(other).toStdString() != "loopdev6") {
        why = "the dialog lists other devices than the engine";
        return false;
    }
    if (form.OutputGrid()->item(0, 1)->text().toStdString() != " loopdev5") {
        why = "SoundOut's row reads " + form.OutputGrid()->item(0, 1)->text().toStdString();
        return false;
    }
    form.ChooseOutputDevice(1, system);
    if (form.OutputGrid()->item(1, 1)->text().toStdString() != " system   (1:2)") {
        why = "a pair on the sixteen-channel device reads " + form.OutputGrid()->item(1, 1)->text().toStdString();
        return false;
    }
    // SoundOut moves to loopdev6: after Apply, SoundIn hears the tone there.
    form.ChooseOutputDevice(0, other);
    if (!form.Apply()) {
        why = "Apply failed";
        return false;
    }
    if (!rig.engine->IsAudioEnabled() || !stream.Running() || rig.engine->outDevice[0] != other) {
        why = "audio did not start again on loopdev6";
        return false;
    }
    const auto after = rig.Hear();
    rig.engine->DisableAudio();
    if (!after) {
        why = "SoundIn heard too little after Apply";
        return false;
    }
    if (!(std::abs(after->first - 0.4) < 0.05 && after->second < 0.02)) {
        why = "after Apply: amplitude at 523 Hz " + std::to_string(after->first) + ", at 700 Hz " +
              std::to_string(after->second);
        return false;
    }
    return true;
}

TEST(SettingsDevices, AnOutputDeviceChosenInTheDialogIsWhereThePatchIsHeard)
{
    pf::fake::Prompter prompter;
    pf::SetPrompter(&prompter);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        std::string why;
        if (RunDeviceChange(why))
            break;
        std::printf("attempt %d: %s\n", attempt, why.c_str());
        if (attempt == 2)
            ADD_FAILURE() << why;
    }
    EXPECT_TRUE(prompter.boxes.empty());
    pf::SetPrompter(nullptr);
}

} // namespace
