// Counts the allocations and frees of the audio thread while the engine runs a patch on virtual
// devices for 10000 device buffers, with MIDI controller input, automation playback, meters, the
// meter-and-clock ring and a soundfile preview all at work, and then for 2000 more while automation
// records. The count must be zero.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>
#include <new>
#include <thread>

#include "engine/PFIOContraptionMakers.h"
#include "engine/PFIOContraptionPool.h"
#include "engine/RealTimeEngDocumentLink.h"
#include "patch/PFContraptionFactory.h"
#include "patch/PFDocument.h"
#include "patch/PFPropertyController.h"
#include "patch/PFPropertyControllerTable.h"
#include "patch/testing/PFFakes.h"
#include "patch/testing/PFTestTypes.h"
#include "platform/devices/VirtualWave.h"
#include "tests/support/AllocationCounter.h"

namespace pf {
namespace {

using test::TestProcessor;

template <class Pred>
bool WaitUntil(Pred pred)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

void WriteMonoWave(const std::string& path, uint32_t frames)
{
    std::vector<int16_t> samples(frames);
    for (uint32_t i = 0; i < frames; ++i)
        samples[i] = static_cast<int16_t>((i * 97) % 8000 - 4000);
    const uint32_t bytes = frames * 2;
    const uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                16, 0, 0, 0, 1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 0x01, 0,
                                2, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
    std::vector<uint8_t> file(header, header + 44);
    for (int i = 0; i < 4; ++i) {
        file[4 + i] = static_cast<uint8_t>((bytes + 36) >> (8 * i));
        file[40 + i] = static_cast<uint8_t>(bytes >> (8 * i));
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), 44);
    out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

TEST(AudioThread, NoAllocationInSteadyState)
{
    ASSERT_EQ(PFContraptionFactory::Instance().MakerCount(), 0);
    test::TestMaker<TestProcessor> gainMaker{"Gain", "Effects"};
    PFContraptionFactory::Instance().RegisterMaker(gainMaker);
    RegisterIOContraptionMakers();
    fake::DocDialogs dialogs;
    fake::ScopedPorts ports;
    PFDocument* doc = PFDocument::CreateInstance(dialogs, std::make_unique<fake::AppData>());
    PatchDocumentLink link(*doc);

    // SoundIn -> Gain -> SoundOut and AuxOut1.
    PFContraption* in = doc->CreateContraptionByType("SoundIn");
    PFContraption* gain = doc->CreateContraptionByType("Gain");
    PFContraption* out = doc->CreateContraptionByType("SoundOut");
    PFContraption* aux = doc->CreateContraptionByType("AuxOut1");
    ASSERT_TRUE(in && gain && out && aux);
    doc->Connect(*in, 0, *gain, 0);
    doc->Connect(*gain, 0, *out, 0);
    doc->Connect(*in, 1, *out, 1);
    doc->Connect(*gain, 0, *aux, 0);
    auto& processor = static_cast<TestProcessor&>(gain->Processor());
    // Armed to record: a second gain's "Gain" follows controller 8, its "On" controller 9.
    PFContraption* recorded = doc->CreateContraptionByType("Gain");
    ASSERT_TRUE(recorded);

    // "Gain" plays automation over a looped bar; "Voices" follows controller 7 on channel 1.
    PFPropertyController* gainController;
    PFPropertyController* voicesController;
    PFDoublePropertyController* recordedGain = nullptr;
    PFBoolPropertyController* recordedOn = nullptr;
    {
        SGLock lock(doc->GraphLock());
        PFPropertyControllerTable& table = gain->Controllers();
        gainController = table.GetController(table.Host().PropertyTable().IndexOf("Gain"));
        voicesController = table.GetController(table.Host().PropertyTable().IndexOf("Voices"));
        ASSERT_TRUE(gainController && voicesController);
        processor.gain.SetValue(0.2);
        gainController->AddBreakpoint(0.0);
        processor.gain.SetValue(1.8);
        gainController->AddBreakpoint(48.0);
        processor.gain.SetValue(0.5);
        gainController->AddBreakpoint(96.0);
        gainController->SetMode(AutomationPlay);
        voicesController->PrimaryClient()->SetSource(MidiSourceControl7, 0, 7);

        PFPropertyControllerTable& armed = recorded->Controllers();
        recordedGain = dynamic_cast<PFDoublePropertyController*>(
            armed.GetController(armed.Host().PropertyTable().IndexOf("Gain")));
        recordedOn = dynamic_cast<PFBoolPropertyController*>(armed.GetController(armed.Host().PropertyTable().IndexOf("On")));
        ASSERT_TRUE(recordedGain && recordedOn);
        recordedGain->PrimaryClient()->SetSource(MidiSourceControl7, 0, 8);
        recordedGain->AddBreakpoint(0.0); // the double kind records against a list it has
        recordedGain->SetMode(AutomationRecord);
        recordedOn->PrimaryClient()->SetSource(MidiSourceControl7, 0, 9);
        recordedOn->SetMode(AutomationRecord);
    }
    doc->SetLoopRange(0.0, 96.0);
    doc->EnableLoop();
    doc->Play();

    auto devices = std::make_shared<VirtualWaveSystem>(
        std::vector<VirtualWaveSystem::DeviceSetup>{{"in", 2, true}},
        std::vector<VirtualWaveSystem::DeviceSetup>{{"out1", 2, true}, {"out2", 2, true}});
    devices->SetInputSignal([](int, int channel, uint64_t frame) {
        return static_cast<int16_t>(((frame * 37) % 20000) - 10000 + channel);
    });
    // The stream's device watch reads a clock that stands still: the test drives the devices, and
    // however long a loaded machine keeps it from the next buffer, they have not stopped.
    const ManualMsClock watch(0);
    {
        TRealTimeEngine engine(devices, {});
        engine.WaveStream().SetClock(watch);
        engine.SetDocument(&link);
        engine.inDevice = {1, 0, 0, 0, 0, 0, 0, 0};
        engine.outDevice = {1, 2, 0, 0, 0, 0, 0, 0};
        engine.WaveStream().SetOutputBuffers(4, 2048);
        engine.WaveStream().SetInputBuffers(4, 2048);
        std::atomic<long> blocks{0};
        engine.SetBlockHook([&blocks](TRealTimeEngine&) {
            test::CountAllocationsOnThisThread();
            blocks.fetch_add(1, std::memory_order_relaxed);
        });
        engine.EnableAudio();
        ASSERT_TRUE(engine.WaveStream().Running());
        ASSERT_EQ(engine.Routing().in.slotCount, 1);

        KSWaveStream& stream = engine.WaveStream();
        auto settled = [&] {
            return devices->Queued(WaveDirection::Output, 0) == 4u && devices->Queued(WaveDirection::Output, 1) == 4u &&
                   devices->Queued(WaveDirection::Input, 0) == 4u;
        };
        const std::size_t frames = static_cast<std::size_t>(stream.OutputBufferSize() / 4);
        // Controller values in the upper half only: whichever of them the last buffer dispatched,
        // "Voices" (1..16) ends far from its initial 4.
        int midiValue = 64;
        auto runBuffers = [&](int count) {
            for (int i = 0; i < count; ++i) {
                ASSERT_TRUE(WaitUntil(settled)) << "buffer " << i;
                MidiControlServer().MidiMessage(0xB0, 7, static_cast<uint8_t>(midiValue));
                midiValue = 64 + (midiValue - 64 + 5) % 64;
                devices->Advance(frames);
            }
        };
        // A soundfile preview mixed into the outputs all along (its buffer refills on the way).
        const std::string preview = ::testing::TempDir() + "pf-rtsafe-preview.wav";
        WriteMonoWave(preview, 44100 * 20);
        ASSERT_TRUE(engine.StartSoundfilePreview(5, preview, nullptr));
        runBuffers(200);  // warm-up: first touches of everything
        ASSERT_GT(blocks.load(), 0);
        test::StartCountingAllocations();
        runBuffers(10000);
        ASSERT_TRUE(WaitUntil(settled));
        test::StopCountingAllocations();

        EXPECT_EQ(test::CountedAllocations(), 0);
        EXPECT_EQ(test::CountedFrees(), 0);
        EXPECT_GE(blocks.load(), 2 * 10000);

        // The work really happened: MIDI reached its controller, the automation moved the gain,
        // the meters and the clock ran.
        EXPECT_NE(processor.voices.Get(), 4);
        EXPECT_NE(processor.gain.Get(), 0.5);
        const MeterAndClockSnapshot snapshot = engine.GetMeterSnapshot();
        EXPECT_GT(snapshot.in[0].left, 0.0f);
        EXPECT_GT(snapshot.out[0].left, 0.0f);
        EXPECT_GT(snapshot.out[1].left, 0.0f);
        EXPECT_TRUE(snapshot.playing);
        EXPECT_LT(snapshot.songPosition, 96);

        // Recording: both armed controllers add records where their properties depart from their
        // lists, the user interface keeping room for them as it does while recording runs.
        doc->EnableAutomationRecord();
        const int doubleRecords = recordedGain->Breakpoints().Count();
        const int boolRecords = recordedOn->Timepoints().Count();
        int recordValue = 0;
        auto runRecordingBuffers = [&](int count) {
            for (int i = 0; i < count; ++i) {
                ASSERT_TRUE(WaitUntil(settled)) << "buffer " << i;
                recordValue = (recordValue + 11) % 128;
                MidiControlServer().MidiMessage(0xB0, 8, static_cast<uint8_t>(recordValue));
                MidiControlServer().MidiMessage(0xB0, 9, static_cast<uint8_t>(i / 7 % 2 ? 127 : 0));
                doc->KeepRecordingRoom();
                devices->Advance(frames);
            }
        };
        runRecordingBuffers(20);  // warm-up
        test::StartCountingAllocations();
        runRecordingBuffers(2000);
        ASSERT_TRUE(WaitUntil(settled));
        test::StopCountingAllocations();
        EXPECT_EQ(test::CountedAllocations(), 0);
        EXPECT_EQ(test::CountedFrees(), 0);
        doc->DisableAutomationRecord();
        {
            SGLock lock(doc->GraphLock());
            EXPECT_GE(recordedGain->Breakpoints().Count() - doubleRecords, 2000) << "a record every buffer or more";
            // A switch needs no record where an earlier pass of the loop already left the same
            // value, and where a switch lands on the loop depends on when its message came: at
            // least half of the 285 switches make a record.
            EXPECT_GE(recordedOn->Timepoints().Count() - boolRecords, 2000 / 7 / 2) << "a record for most switches";
            EXPECT_EQ(recordedGain->DroppedRecords(), 0u);
            EXPECT_EQ(recordedOn->DroppedRecords(), 0u);
        }

        EXPECT_TRUE(engine.IsPreviewing());
        engine.StopSoundfilePreview();
        std::remove(preview.c_str());
        devices->RunRealTime(256);
        engine.DisableAudio();
        devices->StopRealTime();
    }
    PFDocument::DestroyInstance();
    PFIOContraptionPool::DestroyInstance();
    PFContraptionFactory& factory = PFContraptionFactory::Instance();
    while (factory.MakerCount() > 0)
        factory.UnregisterMaker(*factory.GetMaker(factory.MakerCount() - 1));
}

} // namespace
} // namespace pf
