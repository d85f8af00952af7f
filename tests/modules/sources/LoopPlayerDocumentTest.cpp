// Loop players and drum machines in documents: saved, reopened and saved again byte for byte,
// rendered alike before and after (their soundfiles found through the search paths in the test
// data folder and read by the loader thread, which every render waits for after each block), and
// copied and pasted whole.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/SoundfileLoader.h"
#include "engine/SoundfileSearchPaths.h"
#include "modules/sources/SourceMakers.h"
#include "patch/ContraptionClipboardText.h"
#include "tests/modules/effects/EffectDocumentFixture.h"
#include "tests/support/PropertyValues.h"

namespace {

// Hears two inlets.
class LoopListener final : public SGSignalProcessor {
public:
    LoopListener() : SGSignalProcessor(nullptr, 2, 0) {}
    SGPropertyTable& GetPropertyTable() override
    {
        static SGStaticPropertyTable::ClassInfo classInfo;
        return table_.Bind(classInfo, {});
    }
    void Process() override
    {
        for (int k = 0; k < 2; ++k)
            heard.insert(heard.end(), InletSignal(k).Samples(), InletSignal(k).Samples() + SGBlockLength);
    }
    std::vector<float> heard;

private:
    SGStaticPropertyTable table_;
};

class LoopPlayerDocument : public pf::test::EffectDocumentFixture {
protected:
    std::vector<PFContraptionMaker*> Makers() override
    {
        std::vector<PFContraptionMaker*> makers = pf::SourceMakers();
        makers.push_back(&listener);
        return makers;
    }
    void SetUp() override
    {
        EffectDocumentFixture::SetUp();
        pf::SoundfileSearchState state;
        state.searchList = {std::string(PF_TEST_DATA_DIR) + "/"};
        pf::SetSoundfileSearchState(state);
    }
    void TearDown() override
    {
        EffectDocumentFixture::TearDown();
        pf::WaitForSoundfileLoads();
        pf::SetSoundfileSearchState({});
    }
    static void Set(PFContraption& c, const std::string& name, double value)
    {
        EXPECT_TRUE(pf::test::SetNumber(c.Properties().FindProperty(name), value)) << name;
    }
    // A loop player on the shipped test file with every value off its default, into a listener,
    // the transport running at 120 beats a minute.
    void Build()
    {
        PFContraption* loop = doc->CreateContraptionByType("LoopPlayer");
        PFContraption* ear = doc->CreateContraptionByType("Listener");
        ASSERT_TRUE(loop && ear);
        loop->Properties().FindProperty("File").SetValue("loop.wav");
        Set(*loop, "BarCount", 2);
        Set(*loop, "Stretch", 0);
        Set(*loop, "Phase", 3);
        loop->StorePreset(2);
        Set(*loop, "Phase", -5);
        ASSERT_TRUE(doc->Connect(*loop, 0, *ear, 0));
        ASSERT_TRUE(doc->Connect(*loop, 1, *ear, 1));
    }
    // A drum machine with a pattern in three slots, two of them on the shipped test files, every
    // value off its default, into the listener.
    void BuildDrums()
    {
        PFContraption* drums = doc->CreateContraptionByType("Drums");
        PFContraption* ear = doc->CreateContraptionByType("Listener");
        ASSERT_TRUE(drums && ear);
        drums->Properties().FindProperty("File_0").SetValue("loop.wav");
        drums->Properties().FindProperty("File_2").SetValue("grains.wav");
        drums->Properties().FindProperty("File_4").SetValue("not-there.wav");
        Set(*drums, "Volume", 0.8);
        Set(*drums, "Gate0And1", 1);
        Set(*drums, "Volume_0", 0.5);
        Set(*drums, "Volume_2", 0.75);
        Set(*drums, "Volume_4", 0.25);
        Set(*drums, "Gates_0", static_cast<double>(0x01010101));
        Set(*drums, "Gates_2", static_cast<double>(0x10001000));
        Set(*drums, "Gates_4", -1.0);
        Set(*drums, "Mutes_3", 1);
        drums->StorePreset(1);
        Set(*drums, "Gates_2", static_cast<double>(0x22224444));
        ASSERT_TRUE(doc->Connect(*drums, 0, *ear, 0));
    }
    // What the listener hears, the transport started from position 0 and every load waited for
    // after the block that asked for it.
    std::vector<float> Render(int blocks)
    {
        PFContraption* ear = Find("Listener_1");
        EXPECT_NE(ear, nullptr);
        if (!ear)
            return {};
        doc->SetSongPosition(0.0);
        doc->Play();
        for (int b = 0; b < blocks; ++b) {
            doc->ProcessBlock();
            pf::WaitForSoundfileLoads();
        }
        doc->Stop();
        return dynamic_cast<LoopListener&>(ear->Processor()).heard;
    }

    // Heard, saved, reopened and saved again: both files alike and the reopened patch heard alike.
    // Returns the loudest sample heard.
    float SaveReopenAndCompare()
    {
        const std::vector<float> first = Render(700);
        float peak = 0.0f;
        for (float x : first)
            peak = std::fmax(peak, std::fabs(x));
        const std::string a = Save("a.pfz");
        doc->Clear();
        Open(a);
        const std::string b = Save("b.pfz");
        EXPECT_EQ(ReadFile(a), ReadFile(b));
        EXPECT_EQ(Render(700), first);
        return peak;
    }
    // The contraption copied and pasted: the copy's values and its preset are the original's.
    void ExpectCopiedWhole(const char* name, const char* copyName, int preset)
    {
        const std::vector<pf::SelectedContraption> selection = {{Find(name), {10, 10}}};
        const std::string text = pf::WriteContraptionsText(*doc, selection);
        const pf::PastedContraptions pasted = pf::PasteContraptionsText(*doc, text, {100, 100});
        ASSERT_EQ(pasted.contraptions.size(), 1u);
        PFContraption& copy = *pasted.contraptions[0];
        EXPECT_EQ(copy.Name(), copyName);
        EXPECT_EQ(Record(copy), Record(*selection[0].contraption));
        pf::TextWriter a, b;
        selection[0].contraption->Preset(preset).Write(a);
        copy.Preset(preset).Write(b);
        EXPECT_EQ(b.Take(), a.Take());
    }

    PFFormlessContraptionMakerTemplate<LoopListener> listener{"Listener", "Test", 0};
};

TEST_F(LoopPlayerDocument, SavesReopensSavesAgainByteForByteAndRendersTheSameSamples)
{
    Build();
    EXPECT_GT(SaveReopenAndCompare(), 0.1f) << "the loop plays";
    EXPECT_EQ(Record(*Find("LoopPlayer_1")), "{ \"loop.wav\", 2, 0, -5, 0 }");
    pf::TextWriter preset;
    Find("LoopPlayer_1")->Preset(2).Write(preset);
    EXPECT_EQ(preset.Take(), "{ \"loop.wav\", 2, 0, 3, 0 }");
}

TEST_F(LoopPlayerDocument, CopyAndPasteKeepTheSourcesWhole)
{
    Build();
    ExpectCopiedWhole("LoopPlayer_1", "LoopPlayer_2", 2);
}

TEST_F(LoopPlayerDocument, DrumsSaveReopenSaveAgainByteForByteAndRenderTheSameSamples)
{
    BuildDrums();
    EXPECT_GT(SaveReopenAndCompare(), 0.05f) << "the slots play";
    const std::string record = Record(*Find("Drums_1"));
    for (const char* part : {"\"loop.wav\"", "\"grains.wav\"", "\"not-there.wav\"", "572671044", "16843009"})
        EXPECT_NE(record.find(part), std::string::npos) << part << " in " << record;
    pf::TextWriter preset;
    Find("Drums_1")->Preset(1).Write(preset);
    EXPECT_NE(preset.Take().find("268439552"), std::string::npos) << "the preset's own pattern";
}

TEST_F(LoopPlayerDocument, CopyAndPasteKeepTheDrumsWhole)
{
    BuildDrums();
    ExpectCopiedWhole("Drums_1", "Drums_2", 1);
}

} // namespace
