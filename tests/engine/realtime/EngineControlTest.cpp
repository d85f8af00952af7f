#include <gtest/gtest.h>

#include <cmath>

#include "EngineTestSupport.h"

namespace pf {
namespace {

using enginetest::ConstantSource;
using enginetest::Rig;
using enginetest::Stereo;

// A source of a sine at 441 Hz, exactly 100 samples a period.
class Sine final : public SGDynSigPipe {
public:
    explicit Sine(SGDynSigContext* context) : SGDynSigPipe(context, 0, 2) {}
    static float At(uint64_t n) { return 0.5f * std::sin(static_cast<float>(n % 100) * 0.0628318531f); }
    void Process() override
    {
        for (uint32_t i = 0; i < SGBlockLength; ++i, ++n) {
            OutletSignal(0)[i] = At(n);
            OutletSignal(1)[i] = -At(n);
        }
    }
    uint64_t n = 0;
};

TEST(EngineStream, PatchIsHeardBitExactOnTheDevice)
{
    Rig rig({}, Stereo(1, "out"));
    Sine sine(&rig.context);
    rig.Connect(&sine, rig.SoundOut());
    rig.engine->outDevice[0] = 1;
    rig.engine->WaveStream().SetOutputBuffers(4, 4096);  // 1024 frames
    rig.engine->EnableAudio();
    ASSERT_TRUE(rig.engine->WaveStream().Running());
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(rig.Step({0}));
    rig.Off();
    const auto played = rig.devices->Played(0);
    ASSERT_GE(played.size(), 2u * 8 * 1024);
    // The buffers queued at the start are silent; the first computed buffer fades in over 256
    // frames; after that every sample is the patch's, converted exactly.
    size_t start = 0;
    while (start < played.size() && played[start] == 0 && played[start + 1] == 0)
        start += 2;
    start /= 2;
    ASSERT_LT(start, played.size() / 2);
    ASSERT_LT(start % 1024, 4u);  // the sine and the fade both begin at 0
    start -= start % 1024;
    for (size_t f = 256; f < 4 * 1024; ++f) {
        const size_t at = 2 * (start + f);
        ASSERT_EQ(played[at], FloatToDeviceSample(Sine::At(f))) << f;
        ASSERT_EQ(played[at + 1], FloatToDeviceSample(-Sine::At(f))) << f;
    }
    EXPECT_FALSE(rig.engine->TakeDropoutFlag());
}

TEST(EngineSettings, ReadAndWriteThroughTheEngine)
{
    Rig rig(Stereo(2, "in"), Stereo(3, "out"));
    MemorySettingsStore store;
    RealTimeEngSettings s;
    s.inDevice = {2, 0, 0, 1, 0, 0, 0, 0};
    s.outDevice = {3, 99, 0, 0, 0, 0, 0, 1};
    s.inputBufferSize = 4096;
    s.inputBufferCount = 9;
    s.outputBufferSize = 8192;
    s.outputBufferCount = 3;
    s.overdrive = false;
    s.syncOffset = 3.5;
    WriteRealTimeEngSettings(store, s);
    rig.engine->ReadSettings(store);
    EXPECT_EQ(rig.engine->inDevice, (std::array<int, 8>{2, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(rig.engine->outDevice, (std::array<int, 8>{3, 0, 0, 0, 0, 0, 0, 1}));
    KSWaveStream& stream = rig.engine->WaveStream();
    EXPECT_EQ(stream.InputBufferCount(), 4);
    EXPECT_EQ(stream.OutputBufferCount(), 3);
    EXPECT_EQ(stream.OutputBufferSize(), 8192);
    EXPECT_EQ(stream.InputBufferSize(), 8192);  // never smaller than the output buffers
    EXPECT_FALSE(stream.Overdrive());
    EXPECT_EQ(rig.engine->GetSyncOffset(), 3.5);

    MemorySettingsStore written;
    rig.engine->WriteSettings(written);
    EXPECT_EQ(written.ReadInteger("WaveStream", "OutDevice0"), 3);
    EXPECT_EQ(written.ReadInteger("WaveStream", "OutDevice1"), 0);
    EXPECT_EQ(written.ReadInteger("WaveStream", "InputBufferSize"), 8192);
    EXPECT_EQ(written.ReadInteger("WaveStream", "Overdrive"), 0);
    EXPECT_EQ(written.ReadFloat("MidiAndSync", "SyncOffset"), 3.5);
    EXPECT_EQ(written.ReadInteger("MidiAndSync", "ControllersDevice"), -1);  // no MIDI device
}

TEST(EngineSettings, ErrorKeepsWhatWasReadAndApplied)
{
    Rig rig({}, Stereo(2, "out"));
    MemorySettingsStore store;
    for (int pair = 0; pair < 8; ++pair) {
        store.WriteInteger("WaveStream", "InDevice" + std::to_string(pair), 0);
        store.WriteInteger("WaveStream", "OutDevice" + std::to_string(pair), pair == 0 ? 2 : 0);
    }
    store.WriteInteger("WaveStream", "InputBufferSize", 32768);
    store.WriteInteger("WaveStream", "InputBufferCount", 5);
    store.WriteText("WaveStream", "OutputBufferSize", "big");
    EXPECT_THROW(rig.engine->ReadSettings(store), SettingsError);
    EXPECT_EQ(rig.engine->outDevice[0], 2);
    EXPECT_EQ(rig.engine->WaveStream().InputBufferSize(), 32768);
    EXPECT_EQ(rig.engine->WaveStream().InputBufferCount(), 5);
}

TEST(EngineMidi, WithoutDevicesNothingOpens)
{
    Rig rig({}, Stereo(1, "out"));
    EXPECT_FALSE(rig.engine->CanEnableMidiControllers());
    EXPECT_FALSE(rig.engine->CanChaseSync());
    EXPECT_FALSE(rig.engine->EnableMidiControllers());
    EXPECT_FALSE(rig.engine->IsMidiControllersEnabled());
    EXPECT_FALSE(rig.engine->EnableChaseSync());
    EXPECT_FALSE(rig.engine->IsChaseSyncEnabled());
    EXPECT_TRUE(rig.engine->DisableChaseSync());
    rig.engine->SetMidiDevices(-1, -1);  // unchanged: chase stays off
    EXPECT_FALSE(rig.engine->IsChaseSyncEnabled());
}

TEST(EngineMidi, DeviceThatCannotOpenLeavesTheInputOff)
{
    auto devices = std::make_shared<VirtualWaveSystem>(std::vector<VirtualWaveSystem::DeviceSpec>{},
                                                       Stereo(1, "out"));
    TRealTimeEngine engine(devices, {{"pf no such MIDI port", 0}});
    EXPECT_TRUE(engine.CanEnableMidiControllers());
    EXPECT_FALSE(engine.EnableMidiControllers());
    EXPECT_FALSE(engine.IsMidiControllersEnabled());
    EXPECT_FALSE(engine.EnableChaseSync());
    EXPECT_FALSE(engine.IsChaseSyncEnabled());
}

} // namespace
} // namespace pf
