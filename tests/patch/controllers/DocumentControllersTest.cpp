// Controllers inside the patch document: MIDI and automation applied by the document's block step
// before the graph processes the block, presets recalled by program changes, and the controller
// lines of a saved document read back.

#include <unistd.h>

#include "patch/PFContraption.h"
#include "patch/PFContraptionFactory.h"
#include "patch/PFDocument.h"
#include "patch/PFMidiControl.h"
#include "patch/PFPropertyControllerTable.h"
#include "patch/testing/PFFakes.h"
#include "patch/testing/PFTestTypes.h"
#include "signal/SGTextStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

constexpr int kGain = 2;  // "Gain", a double property in 0..2
constexpr int kBand = 3;  // "Band", a range property in 20..20000

// Runs controllers inside a real document. The document, the contraption factory and the MIDI
// server are shared by the whole process, so each test must start from an empty factory and leave
// nothing registered or queued for the next one.
class DocumentControllers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Makers left over from another test would make the type lookups below depend on test
        // order, so setup stops here if there are any.
        ASSERT_EQ(PFContraptionFactory::Instance().MakerCount(), 0);
        PFContraptionFactory::Instance().RegisterMakers({&flanger, &sink});
        doc = PFDocument::CreateInstance(dialogs, std::make_unique<pf::fake::AppData>());
        MidiControlServer().ClearEvents();
        contraption = doc->CreateContraptionByType("Flanger");
        ASSERT_NE(contraption, nullptr);
        // The cast holds because the flanger maker is declared for TestProcessor. The pointer
        // belongs to the contraption and must not be used once the document has been replaced by
        // New or Open.
        processor = &static_cast<pf::test::TestProcessor&>(contraption->Processor());
        // Heard by a sink, so the graph processes it.
        PFContraption* output = doc->CreateContraptionByType("Sink");
        ASSERT_TRUE(doc->Connect(*contraption, 0, *output, 0));
    }
    void TearDown() override
    {
        // The order is fixed: the document goes first, then contraptions still listed by the
        // factory, and last the makers that created them. The makers are members of this fixture,
        // so they must be unregistered before it is destroyed.
        PFDocument::DestroyInstance();
        PFContraptionFactory& factory = PFContraptionFactory::Instance();
        // The loop ends only because deleting a contraption also takes it off the factory's list.
        // Working from the last index avoids depending on how the others shift.
        while (factory.ContraptionCount() > 0)
            delete factory.GetContraption(factory.ContraptionCount() - 1);
        factory.UnregisterMaker(flanger);
        factory.UnregisterMaker(sink);
        MidiControlServer().ClearEvents();
    }
    // What the engine does for one block: dispatch inside the graph lock, then the block step.
    void Block(uint32_t now = 1000)
    {
        {
            // The inner scope releases the lock before the block step. Messages must be dispatched
            // first, or a value would reach the processor one block late.
            SGLock lock(doc->GraphLock());
            MidiControlServer().Dispatch(now);
        }
        doc->ProcessBlock();
    }
    // Controllers are created under the graph lock, as the dialogs and the automation window do.
    PFPropertyController* Controller(int index)
    {
        SGLock lock(doc->GraphLock());
        return contraption->Controllers().GetController(index);
    }
    PFPresetPropertyController* PresetController()
    {
        SGLock lock(doc->GraphLock());
        return contraption->Controllers().GetPresetController();
    }
    static std::string TextOf(const PFPropertyControllerTable& table)
    {
        pf::TextWriter out;
        out << table;
        return out.Take();
    }

    pf::test::TestMaker<pf::test::TestProcessor> flanger{"Flanger", "Effects"};
    pf::test::TestMaker<pf::test::TestSink> sink{"Sink", "Outputs"};
    pf::fake::DocDialogs dialogs;
    pf::fake::ScopedPorts ports;
    PFDocument* doc = nullptr;
    PFContraption* contraption = nullptr;
    pf::test::TestProcessor* processor = nullptr;
};

} // namespace

TEST_F(DocumentControllers, MidiValueReachesTheProcessorInTheSameBlock)
{
    auto* gain = dynamic_cast<PFDoublePropertyController*>(Controller(kGain));
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(Controller(4), nullptr) << "the text property has none";
    gain->PrimaryClient()->SetSource(MidiSourceControl7, 2, 80);
    // Status 0xB2 is a control change on channel 2, counted from 0. The 7-bit value 32 is scaled
    // by 128 to 4096 of 16384, which is 0.25, and the range 0..2 turns that into 0.5.
    MidiControlServer().MidiMessageAt(1000, 0xB2, 80, 32); // 4096 -> a quarter of 0..2
    Block();
    EXPECT_EQ(processor->gain.Get(), 0.5);
    // currentGain is what the processor used while processing, so this check, unlike the one on
    // the property, proves that the value arrived before the graph ran.
    EXPECT_FLOAT_EQ(processor->currentGain, 0.5f);
    MidiControlServer().MidiMessageAt(1000, 0xB2, 80, 0);
    Block();
    EXPECT_FLOAT_EQ(processor->currentGain, 0.0f);
}

TEST_F(DocumentControllers, AutomationPlaysOnlyWhileTheTransportRuns)
{
    auto* gain = dynamic_cast<PFDoublePropertyController*>(Controller(kGain));
    auto* band = dynamic_cast<PFRangePropertyController*>(Controller(kBand));
    ASSERT_NE(gain, nullptr);
    ASSERT_NE(band, nullptr);
    {
        SGLock lock(doc->GraphLock()); // as the automation window does
        gain->Breakpoints().Insert({0, 0.0});
        gain->Breakpoints().Insert({96, 0.5});
        gain->SetMode(AutomationPlay);
        band->Breakpoints().Insert({0, 100.0f, 200.0f});
        band->Breakpoints().Insert({96, 300.0f, 400.0f});
        band->SetMode(AutomationPlay);
    }
    // Position 48 is halfway between the points at 0 and 96, so linear interpolation gives gain
    // 0.25 and a band of 200 to 300.
    doc->SetSongPosition(48);
    Block();
    EXPECT_EQ(processor->gain.Get(), 1.0) << "stopped: nothing plays";
    doc->Play();
    Block();
    EXPECT_DOUBLE_EQ(processor->gain.Get(), 0.25);
    EXPECT_FLOAT_EQ(processor->currentGain, 0.25f);
    EXPECT_FLOAT_EQ(processor->band.Low(), 200.0f);
    EXPECT_FLOAT_EQ(processor->band.High(), 300.0f);
    // The block has already moved the position on, so this is the position the next block will
    // play from. It must be read before that block runs, or the expected gain would be computed
    // for the wrong place.
    const double later = doc->SongPosition();
    EXPECT_GT(later, 48.0);
    Block();
    EXPECT_NEAR(processor->gain.Get(), 0.5 * later / 96.0, 1e-12) << "follows the song position";

    doc->DisableAutomationPlay();
    // Automation would overwrite this at the next block if it still played; 1.5 is also above
    // anything the points can produce, since they end at 0.5.
    processor->gain.SetValue(1.5);
    Block();
    EXPECT_EQ(processor->gain.Get(), 1.5) << "automation play off: the transport state is stopped";
}

TEST_F(DocumentControllers, ProgramChangeRecallsAStoredPreset)
{
    processor->gain.SetValue(0.5);
    contraption->StorePreset(0);
    processor->gain.SetValue(1.5);
    contraption->StorePreset(2);
    contraption->ClearCurrentPreset();
    // A value found in neither stored preset, with no preset current, so the 0.5 and 1.5 seen
    // later can only come from a recall.
    processor->gain.SetValue(0.1);

    PFPresetPropertyController* preset = PresetController();
    preset->PrimaryClient()->SetSource(MidiSourceProgram, 0, 0);
    // The program number is used directly as the preset slot. The source was set with number 0,
    // yet programs 1 and 2 are listened to as well, so that number does not filter program
    // changes.
    MidiControlServer().MidiMessageAt(1000, 0xC0, 0, 0);
    Block();
    EXPECT_EQ(processor->gain.Get(), 0.5);
    EXPECT_EQ(contraption->CurrentPreset(), 0);
    MidiControlServer().MidiMessageAt(1000, 0xC0, 1, 0); // empty slot: ignored
    Block();
    EXPECT_EQ(contraption->CurrentPreset(), 0);
    MidiControlServer().MidiMessageAt(1000, 0xC0, 2, 0);
    Block();
    EXPECT_EQ(processor->gain.Get(), 1.5);
    EXPECT_EQ(contraption->CurrentPreset(), 2);
}

TEST_F(DocumentControllers, ControllerLinesOfASavedDocumentReadBack)
{
    {
        // One lock covers the whole setup, so no block can see half-configured controllers. It is
        // released before the document is saved.
        SGLock lock(doc->GraphLock());
        PFPropertyControllerTable& table = contraption->Controllers();
        table.GetPresetController()->PrimaryClient()->SetSource(MidiSourceProgram, 1, 0);
        auto* gain = dynamic_cast<PFDoublePropertyController*>(table.GetController(kGain));
        gain->SetSmoothing(0.5f);
        gain->Curve().InsertPoint(6000, 0.75);
        gain->PrimaryClient()->SetSource(MidiSourceControl14, 0, 7);
        gain->SetMode(AutomationPlay);
        gain->SetPanelHeight(100);
        gain->SetPanelIndex(0);
        gain->Breakpoints().Insert({0, 0.5});
        gain->Breakpoints().Insert({96, 1.0});
        auto* on = table.GetController(0);
        on->SetMode(AutomationMuted);
    }
    // Taken before saving, because the contraption is gone after New and the text is needed for
    // both comparisons below.
    const std::string before = TextOf(contraption->Controllers());
    const std::string name = contraption->Name();

    // The process id and the fixture's address keep test runs in parallel from writing to the same
    // file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("pf-controllers-" + std::to_string(::getpid()) + "-" +
                       std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".pfz");
    dialogs.savePaths.push_back(path.string());
    ASSERT_TRUE(doc->SaveAs());
    // Binary mode keeps the carriage returns, which the expected line below includes.
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("controllers:\r\n\t" + name + "\t" + before + "\r\n"), std::string::npos) << text.str();

    // Emptying the document first ensures that the contraption found after Open was built from the
    // file and is not the old one.
    ASSERT_TRUE(doc->New());
    EXPECT_EQ(doc->ContraptionCount(), 0);
    ASSERT_TRUE(doc->Open(path.string()));
    std::filesystem::remove(path);
    PFContraption* back = PFContraptionFactory::Instance().FindContraption(name);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(TextOf(back->Controllers()), before);
    // A count of 2 would mean that the old controller stayed bound after its contraption was
    // removed, and 0 that reading did not bind the new one.
    EXPECT_EQ(MidiControlServer().ClientCount(MidiControlKey(MidiSourceControl14, 0, 7)), 1)
        << "only the new contraption's controller listens";
}

// Saving and opening the document on the user-interface thread while the engine's thread runs
// blocks (MIDI dispatched inside the graph lock) and the driver's thread queues controller
// messages: each side sees only whole states (the thread sanitizer build checks the accesses).
TEST_F(DocumentControllers, SaveAndOpenWhileBlocksAndMidiRun)
{
    {
        SGLock lock(doc->GraphLock());
        PFPropertyControllerTable& table = contraption->Controllers();
        table.GetPresetController()->PrimaryClient()->SetSource(MidiSourceProgram, 0, 0);
        auto* gain = dynamic_cast<PFDoublePropertyController*>(table.GetController(kGain));
        gain->SetSmoothing(0.05f);
        gain->PrimaryClient()->SetSource(MidiSourceControl7, 0, 7);
        gain->Breakpoints().Insert({0, 0.5});
        gain->Breakpoints().Insert({96, 1.0});
        auto* band = dynamic_cast<PFRangePropertyController*>(table.GetController(kBand));
        band->PrimaryClient()->SetSource(MidiSourceControl14, 0, 1);
        band->SecondaryClient()->SetSource(MidiSourcePitchBend, 0, 0);
    }
    contraption->StorePreset(0);
    doc->Play();
    doc->EnableLoop();

    const auto path = std::filesystem::temp_directory_path() /
                      ("pf-controllers-threads-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".pfz");
    // Every message stamped alike, and every dispatch takes all that came: no clock is read.
    constexpr uint32_t kStamp = 1000;
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::thread driver([&] {
        for (int i = 0; !stop.load(); ++i) {
            // The mask keeps data bytes within 7 bits: step 127 sends 127 and step 128 starts
            // again at 0. Controller 7 drives the gain, controller 1 the low end of the band and
            // pitch bend its second client.
            MidiControlServer().MidiMessageAt(kStamp, 0xB0, 7, static_cast<uint8_t>(i & 0x7F));
            MidiControlServer().MidiMessageAt(kStamp, 0xB0, 1, static_cast<uint8_t>((i * 3) & 0x7F));
            MidiControlServer().MidiMessageAt(kStamp, 0xE0, 0, static_cast<uint8_t>(i & 0x7F));
            // Program changes come once in sixteen steps, so i is even here and i % 2 gives
            // program 0, the stored preset.
            if (i % 16 == 0)
                MidiControlServer().MidiMessageAt(kStamp, 0xC0, static_cast<uint8_t>(i % 2), 0);
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    });
    std::thread audio([&] {
        while (!stop.load()) {
            {
                // Holding the lock over dispatch and block keeps another holder of it from
                // replacing controllers between the two.
                SGLock lock(doc->GraphLock());
                for (int block = 0; block < 2; ++block) {
                    MidiControlServer().Dispatch(kStamp);
                    doc->ProcessBlock();
                }
            }
            // Counted after the lock is released, once for each pass of two blocks.
            blocks.fetch_add(1);
        }
    });

    // The threads are stopped and joined before anything is asserted.
    bool whole = true;
    for (int round = 0; round < 8 && whole; ++round) {
        const long seen = blocks.load();
        // Two more passes are awaited because the first may have begun before the count was read.
        // If 10 was seen, pass 12 lies wholly after that, so blocks really run between rounds.
        while (blocks.load() < seen + 2)
            std::this_thread::yield();
        dialogs.savePaths.push_back(path.string());
        // The chain stops at the first failure, so a failed save is not followed by opening an
        // older file. Each successful round replaces the contraption with one read from the file,
        // which must get the same name again.
        whole = doc->SaveAs() && doc->Open(path.string()) &&
                PFContraptionFactory::Instance().FindContraption("Flanger_1") != nullptr;
    }
    stop.store(true);
    driver.join();
    audio.join();
    std::filesystem::remove(path);
    ASSERT_TRUE(whole) << "every round saves, opens and finds the contraption again";
    PFContraption* back = PFContraptionFactory::Instance().FindContraption("Flanger_1");
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->IsPresetStored(0));
    // After up to eight replacements a single listener remains, so each removed contraption took
    // its binding along.
    EXPECT_EQ(MidiControlServer().ClientCount(MidiControlKey(MidiSourceControl7, 0, 7)), 1);
}
