#include <gtest/gtest.h>

#include <cmath>

#include "EngineTestSupport.h"

namespace pf {
namespace {

using enginetest::ConstantSource;
using enginetest::Rig;
using enginetest::Stereo;

// A source of a sine at 441 Hz, exactly 100 samples a period.
class Sine final : public pf::test::LockedPipe {
public:
    explicit Sine(SGDynSigContext* context) : LockedPipe(context, 0, 2) {}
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
    s.inDevice = {"in2", "", "", "in1", "", "", "", ""};
    s.outDevice = {"out3", "out9", "", "", "", "", "", "out1"};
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
    EXPECT_EQ(written.ReadText("WaveStream", "OutDevice0"), "out3");
    EXPECT_EQ(written.ReadText("WaveStream", "OutDevice1"), "out9") << "missing today, kept";
    EXPECT_EQ(written.ReadText("WaveStream", "OutDevice2"), "");
    EXPECT_EQ(written.ReadInteger("WaveStream", "InputBufferSize"), 8192);
    EXPECT_EQ(written.ReadInteger("WaveStream", "Overdrive"), 0);
    EXPECT_EQ(written.ReadFloat("MidiAndSync", "SyncOffset"), 3.5);
    // No MIDI device to choose from: no choice, and nothing written.
    EXPECT_FALSE(written.HasValue("MidiAndSync", "ControllersDevice"));

    // A choice made for the pair forgets the missing device.
    EXPECT_EQ(rig.engine->MissingOutputDevice(1), "out9");
    rig.engine->ChooseOutputDevice(1, 0);
    EXPECT_EQ(rig.engine->MissingOutputDevice(1), "");
    MemorySettingsStore chosen;
    rig.engine->WriteSettings(chosen);
    EXPECT_EQ(chosen.ReadText("WaveStream", "OutDevice1"), "");
}

// Each value is read on its own: one that is missing or of another type keeps its default, and
// every other value is still read and applied (a buffer size stays without its count).
TEST(EngineSettings, ADamagedValueKeepsItsDefaultAndTheRestAreApplied)
{
    Rig rig({}, Stereo(2, "out"));
    KSWaveStream& stream = rig.engine->WaveStream();
    const int outputSize = stream.OutputBufferSize();
    MemorySettingsStore store;
    for (int pair = 0; pair < 8; ++pair) {
        store.WriteInteger("WaveStream", "InDevice" + std::to_string(pair), 0);
        store.WriteInteger("WaveStream", "OutDevice" + std::to_string(pair), pair == 0 ? 2 : 0);
    }
    store.WriteFloat("WaveStream", "OutDevice3", 1.0);
    store.WriteInteger("WaveStream", "InputBufferSize", 32768);
    store.WriteInteger("WaveStream", "OutputBufferCount", 3);
    store.WriteText("WaveStream", "OutputBufferSize", "big");
    store.WriteFloat("MidiAndSync", "SyncOffset", 4.5);
    EXPECT_NO_THROW(rig.engine->ReadSettings(store));
    EXPECT_EQ(rig.engine->outDevice, (std::array<int, 8>{2, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(stream.InputBufferSize(), 32768) << "read though its count is missing";
    EXPECT_EQ(stream.InputBufferCount(), 4);
    EXPECT_EQ(stream.OutputBufferSize(), outputSize);
    EXPECT_EQ(stream.OutputBufferCount(), 3);
    EXPECT_TRUE(stream.Overdrive());
    EXPECT_EQ(rig.engine->GetSyncOffset(), 4.5) << "the other key is read too";
}

// Devices are remembered by name. The lists' order changes as the sound server's clients come and
// go; a device absent at one start keeps its place in the settings and is taken again when it is
// back, and no other device is ever opened in its place.
TEST(EngineSettings, DevicesAreRememberedByNameAcrossStarts)
{
    using Setup = VirtualWaveSystem::DeviceSetup;
    auto start = [](std::vector<Setup> in, std::vector<Setup> out, std::vector<std::string> midi) {
        std::vector<MidiPortInfo> ports;
        for (const std::string& name : midi)
            ports.push_back({name, 0});
        return std::make_unique<TRealTimeEngine>(std::make_shared<VirtualWaveSystem>(in, out), ports);
    };
    const std::vector<Setup> inputs = {{"mic"}, {"line"}};
    const std::vector<Setup> outputs = {{"speakers"}, {"phones"}, {"hdmi"}};
    const std::vector<std::string> midi = {"keys", "pads", "clock"};
    MemorySettingsStore store;
    {
        auto engine = start(inputs, outputs, midi);
        engine->inDevice = {2, 0, 1, 0, 0, 0, 0, 0};   // line, -, mic
        engine->outDevice = {3, 1, 0, 0, 0, 0, 0, 2};  // hdmi, speakers, ..., phones
        engine->SetMidiDevices(1, 2);                  // pads, clock
        engine->WriteSettings(store);
    }
    {
        // "mic", "phones" and "pads" are gone; the rest are listed in another order.
        auto engine = start({{"line"}}, {{"hdmi"}, {"usb"}, {"speakers"}}, {"clock", "keys"});
        engine->ReadSettings(store);
        EXPECT_EQ(engine->inDevice, (std::array<int, 8>{1, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(engine->outDevice, (std::array<int, 8>{1, 3, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(engine->ControllersInput().DeviceIndex(), -1) << "not another device in its place";
        EXPECT_EQ(engine->SyncInput().DeviceIndex(), 0);
        engine->WriteSettings(store);
    }
    {
        auto engine = start(inputs, outputs, midi);
        engine->ReadSettings(store);
        EXPECT_EQ(engine->inDevice, (std::array<int, 8>{2, 0, 1, 0, 0, 0, 0, 0}));
        EXPECT_EQ(engine->outDevice, (std::array<int, 8>{3, 1, 0, 0, 0, 0, 0, 2}));
        EXPECT_EQ(engine->ControllersInput().DeviceIndex(), 1);
        EXPECT_EQ(engine->SyncInput().DeviceIndex(), 2);
    }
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
    auto devices = std::make_shared<VirtualWaveSystem>(std::vector<VirtualWaveSystem::DeviceSetup>{},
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
