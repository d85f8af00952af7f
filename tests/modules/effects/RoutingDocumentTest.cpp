// The crossfader, the matrix mixers and the ring modulator in documents: a patch of them with
// values off their defaults saves, reopens, saves again byte for byte and renders the very samples
// it rendered before it was saved; copied and pasted as a group it comes back whole; values out of
// range in a document are clamped as they are read.

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>
#include <vector>

#include "modules/effects/EffectMakers.h"
#include "modules/sources/SourceMakers.h"
#include "patch/ContraptionClipboardText.h"
#include "patch/PFContraption.h"
#include "patch/PFContraptionFactory.h"
#include "patch/PFDocument.h"
#include "patch/testing/PFFakes.h"
#include "signal/SGNoise.h"
#include "tests/modules/effects/EffectTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace pf::test;

// A contraption without outlets that the patch plays into: the graph runs what leads to it.
class Sink final : public SGSignalProcessor {
public:
    Sink() : SGSignalProcessor(nullptr, 4, 0) {}
    void Process() override {}
};

class RoutingDocument : public ::testing::Test {
protected:
    void SetUp() override
    {
        pf::SetNoiseSeedSeconds(777);
        for (PFContraptionMaker* maker : Makers())
            ASSERT_GE(PFContraptionFactory::Instance().RegisterMaker(*maker), 0);
        ASSERT_GE(PFContraptionFactory::Instance().RegisterMaker(sinkMaker), 0);
        doc = PFDocument::CreateInstance(dialogs, std::make_unique<pf::fake::AppData>());
        folder = fs::temp_directory_path() / ("pf-routing-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        PFDocument::DestroyInstance();
        for (PFContraptionMaker* maker : Makers())
            PFContraptionFactory::Instance().UnregisterMaker(*maker);
        PFContraptionFactory::Instance().UnregisterMaker(sinkMaker);
        fs::remove_all(folder);
        pf::SetNoiseSeedSeconds(-1);
    }
    static std::vector<PFContraptionMaker*> Makers()
    {
        std::vector<PFContraptionMaker*> makers = pf::SourceMakers();
        for (PFContraptionMaker* maker : pf::EffectMakers())
            makers.push_back(maker);
        return makers;
    }

    PFContraption* Make(const std::string& type)
    {
        PFContraption* c = doc->CreateContraptionByType(type);
        EXPECT_NE(c, nullptr) << type;
        return c;
    }
    static void Set(PFContraption* c, const std::string& name, double value) { SetDouble(c->Processor(), name, value); }
    static void Open(PFContraption* c, const std::string& gate)
    {
        const bool on = true;
        PropertyOf(c->Processor(), gate).SetValue(&on);
    }
    PFContraption* Find(const std::string& name)
    {
        for (int i = 0; i < doc->ContraptionCount(); ++i) {
            if (doc->GetContraption(i)->Name() == name)
                return doc->GetContraption(i);
        }
        return nullptr;
    }
    static std::string Record(PFContraption& c)
    {
        pf::TextWriter out;
        c.Processor().WriteProperties(out);
        return out.Take();
    }
    std::string SaveAs(const std::string& name)
    {
        const std::string path = (folder / name).string();
        dialogs.savePaths.push_back(path);
        EXPECT_TRUE(doc->SaveAs());
        return path;
    }
    void Reopen(const std::string& path)
    {
        if (doc->IsModified())
            dialogs.saveChanges.push_back(pf::fake::DocDialogs::Answer::No);
        ASSERT_TRUE(doc->Open(path));
    }
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Noise and a sine through the crossfader, the ring modulator and both matrices, every value
    // off its default.
    void BuildPatch()
    {
        PFContraption* noise = Make("TestGen");
        Set(noise, "Amplitude", 0.6);
        const int32_t noiseWave = 0;
        PropertyOf(noise->Processor(), "Waveform").SetValue(&noiseWave);
        PFContraption* sine = Make("TestGen");
        Set(sine, "Amplitude", 0.9);
        Set(sine, "Frequency", 300.0);
        PFContraption* fader = Make("Crossfader");
        Set(fader, "MasterGain", 1.1);
        Set(fader, "TrimA", 0.7);
        Set(fader, "TrimB", 1.25);
        Set(fader, "Fade", 0.3);
        PFContraption* ring = Make("RingAM");
        Set(ring, "Frequency", 700.0);
        Open(ring, "AM");
        PFContraption* four = Make("4x4Matrix");
        Set(four, "FadeTime", 12.5);
        Open(four, "Gate1_2");
        Open(four, "Gate2_4");
        Open(four, "Gate2_2");
        PFContraption* eight = Make("8x8Matrix");
        Set(eight, "FadeTime", 0.0);
        Open(eight, "Gate1_8");
        Open(eight, "Gate1_3");
        Open(eight, "Gate2_3");
        fader->StorePreset(2);
        eight->StorePreset(5);
        ASSERT_TRUE(doc->Connect(*noise, 0, *fader, 0));
        ASSERT_TRUE(doc->Connect(*sine, 0, *fader, 2));
        ASSERT_TRUE(doc->Connect(*fader, 0, *ring, 0));
        ASSERT_TRUE(doc->Connect(*sine, 0, *four, 0));
        ASSERT_TRUE(doc->Connect(*fader, 1, *four, 1));
        ASSERT_TRUE(doc->Connect(*ring, 0, *eight, 0));
        ASSERT_TRUE(doc->Connect(*four, 3, *eight, 1));
        PFContraption* sink = Make("Sink");
        ASSERT_TRUE(doc->Connect(*eight, 2, *sink, 0));
        ASSERT_TRUE(doc->Connect(*eight, 7, *sink, 1));
    }
    // Every outlet of the patch's effects over some blocks.
    std::vector<float> Render(int blocks)
    {
        std::vector<float> samples;
        for (int b = 0; b < blocks; ++b) {
            doc->ProcessBlock();
            for (const char* name : {"Crossfader_1", "RingAM_1", "4x4Matrix_1", "8x8Matrix_1"}) {
                PFContraption* c = Find(name);
                EXPECT_NE(c, nullptr) << name;
                if (!c)
                    return samples;
                for (int k = 0; k < c->OutletCount(); ++k) {
                    const SGSignal& out = c->Processor().OutletSignal(k);
                    samples.insert(samples.end(), out.Samples(), out.Samples() + SGBlockLength);
                }
            }
        }
        return samples;
    }

    PFFormlessContraptionMakerTemplate<Sink> sinkMaker{"Sink", "Input / Output", 1001};
    pf::fake::DocDialogs dialogs;
    pf::fake::ScopedPorts ports;
    PFDocument* doc = nullptr;
    fs::path folder;
};

TEST_F(RoutingDocument, SavesReopensSavesAgainByteForByteAndRendersTheSameSamples)
{
    BuildPatch();
    const std::string first = SaveAs("routing.pfz");
    const std::vector<float> before = Render(40);
    EXPECT_GT(Peak(before), 0.05) << "the patch is heard";

    Reopen(first);
    ASSERT_EQ(doc->ContraptionCount(), 7);
    EXPECT_EQ(Record(*Find("Crossfader_1")), "{ 1.1, 0.7, 1.25, 0.3 }");
    EXPECT_EQ(Record(*Find("RingAM_1")), "{ 700, 1 }");
    EXPECT_EQ(Record(*Find("4x4Matrix_1")), "{ 12.5, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0 }");
    const std::string second = SaveAs("again.pfz");
    EXPECT_EQ(ReadFile(second), ReadFile(first));
    EXPECT_EQ(DescribeBitDifference(Render(40), before), "identical");
}

TEST_F(RoutingDocument, CopyAndPasteKeepsTheGroupWhole)
{
    BuildPatch();
    std::vector<pf::SelectedContraption> selection;
    for (const char* name : {"Crossfader_1", "RingAM_1", "4x4Matrix_1", "8x8Matrix_1"})
        selection.push_back({Find(name), {10, 20}});
    const std::string text = pf::WriteContraptionsText(*doc, selection);
    const pf::PastedContraptions pasted = pf::PasteContraptionsText(*doc, text, {100, 100});
    ASSERT_EQ(pasted.contraptions.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        PFContraption& original = *selection[i].contraption;
        PFContraption& copy = *pasted.contraptions[i];
        EXPECT_EQ(copy.TypeName(), original.TypeName());
        EXPECT_NE(copy.Name(), original.Name());
        EXPECT_EQ(Record(copy), Record(original)) << original.Name();
        EXPECT_EQ(copy.IsPresetStored(2), original.IsPresetStored(2)) << original.Name();
        EXPECT_EQ(copy.IsPresetStored(5), original.IsPresetStored(5)) << original.Name();
    }
    // The lines among the group: fader -> ring, fader -> 4x4, ring -> 8x8, 4x4 -> 8x8.
    EXPECT_EQ(pasted.connections.size(), 4u);
}

TEST_F(RoutingDocument, ValuesOutOfRangeAreClampedAsTheyAreRead)
{
    Make("Crossfader");
    Make("RingAM");
    Make("4x4Matrix");
    const std::string path = SaveAs("hostile.pfz");
    std::string text = ReadFile(path);
    auto replace = [&](const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    replace("{ 1, 1, 1, 0 }", "{ 9, -1, 1e300, 5 }");
    replace("{ 440, 0 }", "{ 5, 1 }");
    replace("{ 50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }",
            "{ -50, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 }");
    std::ofstream(path, std::ios::binary) << text;
    Reopen(path);
    EXPECT_EQ(Record(*Find("Crossfader_1")), "{ 1.5, 0, 1.5, 1 }");
    EXPECT_EQ(Record(*Find("RingAM_1")), "{ 20, 1 }");
    EXPECT_EQ(Record(*Find("4x4Matrix_1")), "{ 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 }");
}

} // namespace
