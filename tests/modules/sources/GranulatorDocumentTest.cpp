// The granulators in documents: a patch of the delay-line granulator, the nebuliser and the bubble
// blower (playing a shipped test soundfile found through the search paths) with values off their
// defaults saves, reopens, saves again byte for byte and renders the very samples it rendered
// before it was saved (the seeds fixed); copied and pasted they come back whole; values out of
// range in a document are clamped as they are read, and Freeze is never saved.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/SoundfileLoader.h"
#include "engine/SoundfileSearchPaths.h"
#include "modules/sources/PFBubbleBlower.h"
#include "modules/sources/PFDLGranulator.h"
#include "modules/sources/PFNebuliser.h"
#include "modules/sources/SourceMakers.h"
#include "patch/ContraptionClipboardText.h"
#include "signal/SGNoise.h"
#include "tests/modules/effects/PatchDocumentFixture.h"
#include "tests/modules/effects/EffectTestSupport.h"

namespace {

using namespace pf::test;

class GranulatorDocument : public PatchDocumentFixture {
protected:
    GranulatorDocument() : PatchDocumentFixture(4242) {}
    void SetUp() override
    {
        pf::SoundfileSearchState search;
        search.searchList = {PF_TEST_DATA_DIR};
        pf::SetSoundfileSearchState(search);
        PatchDocumentFixture::SetUp();
    }
    void TearDown() override
    {
        PatchDocumentFixture::TearDown();
        pf::WaitForSoundfileLoads();
        pf::SetSoundfileSearchState({});
    }
    template <class P>
    static P& As(PFContraption* c)
    {
        return dynamic_cast<P&>(c->Processor());
    }
    template <class G>
    static void SetShared(G& g)
    {
        g.inputGain.SetValue(0.8);
        g.amplitude.SetValue(0.3f, 0.9f);
        g.panning.SetValue(0.2f, 0.7f);
        g.delayTime.SetValue(15.0f, 250.0f);
        g.freeze.SetValue(true);
        g.feedback.SetValue(0.35);
        g.wetDryMix.SetValue(0.75);
        g.pitchScaler.SetValue(0.5f, 1.5f);
        g.interonsetTime.SetValue(8.0f, 30.0f);
        g.quantizeAmount.SetValue(0.25);
        g.quantizeClocks.SetValue(12);
        g.grainDuration.SetValue(25.0f, 90.0f);
        g.attDecRatio.SetValue(0.1f, 0.6f);
        g.grainSkew.SetValue(0.3f, 0.8f);
        g.maxGrains.SetValue(12);
    }
    // Noise into both granulators, every value off its default.
    void BuildPatch()
    {
        PFContraption* noise = Make("TestGen");
        SetDouble(noise->Processor(), "Amplitude", 0.5);
        SetInt(noise->Processor(), "Waveform", 0);
        PFContraption* granulator = Make("DLGranulator");
        SetShared(As<PFDLGranulator>(granulator));
        PFContraption* nebuliser = Make("Nebuliser");
        PFNebuliser& n = As<PFNebuliser>(nebuliser);
        SetShared(n);
        n.freeze.SetValue(false);
        n.filterFrequency.SetValue(250.0f, 4000.0f);
        n.filterQ.SetValue(0.3f, 0.9f);
        nebuliser->StorePreset(3);
        ASSERT_TRUE(doc->Connect(*noise, 0, *granulator, 0));
        ASSERT_TRUE(doc->Connect(*granulator, 1, *nebuliser, 0));
        PFContraption* sink = Make("Sink");
        ASSERT_TRUE(doc->Connect(*granulator, 0, *sink, 0));
        ASSERT_TRUE(doc->Connect(*nebuliser, 1, *sink, 1));
        PFContraption* bubbles = Make("BubbleBlower");
        PFBubbleBlower& b = As<PFBubbleBlower>(bubbles);
        b.file.SetValue("grains.wav");
        b.amplitude.SetValue(0.4f, 0.7f);
        b.inskip.SetValue(20.0f, 300.0f);
        b.pitchScaler.SetValue(0.7f, 1.6f);
        b.density.SetValue(35.0);
        b.grainDuration.SetValue(15.0f, 80.0f);
        b.quantizeAmount.SetValue(0.5);
        b.quantizeClocks.SetValue(6);
        ASSERT_TRUE(doc->Connect(*bubbles, 0, *sink, 0));
        // The loop player on the other shipped file, every value off its default.
        PFContraption* loop = Make("LoopPlayer");
        loop->Properties().FindProperty("File").SetValue("loop.wav");
        SetInt(loop->Processor(), "BarCount", 2);
        SetInt(loop->Processor(), "Phase", 1);
        const bool noStretch = false;
        loop->Properties().FindProperty("Stretch").SetValue(&noStretch);
        ASSERT_TRUE(doc->Connect(*loop, 1, *sink, 2));
    }
    // The song runs from its start: the loop player and the quantised onsets follow it.
    std::vector<float> Render(int blocks)
    {
        doc->SetSongPosition(0.0);
        doc->Play();
        std::vector<float> samples =
            RenderOutlets({"DLGranulator_1", "Nebuliser_1", "BubbleBlower_1", "LoopPlayer_1"}, blocks);
        doc->Stop();
        return samples;
    }
};

TEST_F(GranulatorDocument, SavesReopensSavesAgainByteForByteAndRendersTheSameSamples)
{
    BuildPatch();
    const std::string first = Save("granulators.pfz");
    // The document read back starts unfrozen (Freeze is not saved): so does the patch heard here.
    As<PFDLGranulator>(Find("DLGranulator_1")).freeze.SetValue(false);
    // Opening resets every processor: the patch saved is heard from its reset too.
    doc->ResetProcessors();
    const std::vector<float> before = Render(200);
    EXPECT_GT(Peak(before), 0.05) << "the patch is heard";
    float loopPeak = 0.0f; // the loop player's right outlet, last of each block's samples
    const std::size_t perBlock = before.size() / 200;
    for (std::size_t b = 0; b < 200; ++b) {
        for (std::size_t k = perBlock - SGBlockLength; k < perBlock; ++k)
            loopPeak = std::max(loopPeak, std::abs(before[b * perBlock + k]));
    }
    EXPECT_GT(loopPeak, 0.1f) << "the loop is heard";
    EXPECT_EQ(As<PFBubbleBlower>(Find("BubbleBlower_1")).Slot().Status(), pf::SoundfileStatus::Loaded);
    EXPECT_EQ(Record(*Find("LoopPlayer_1")), "{ \"loop.wav\", 2, 0, 1, 0 }");

    Open(first);
    ASSERT_EQ(doc->ContraptionCount(), 6);
    EXPECT_EQ(Record(*Find("BubbleBlower_1")),
              "{ \"grains.wav\", 0.4 0.7, 0 1, 20 300, 0.7 1.6, 35, 0.5, 6, 15 80, 0.5 0.5, 0.5 0.5, 20 }");
    EXPECT_EQ(Record(*Find("DLGranulator_1")),
              "{ 0.8, 0.3 0.9, 0.2 0.7, 15 250, 0.35, 0.75, 0.5 1.5, 8 30, 0.25, 12, 25 90, 0.1 0.6, 0.3 0.8, 12 }");
    EXPECT_FALSE(As<PFDLGranulator>(Find("DLGranulator_1")).freeze.Get());
    EXPECT_TRUE(Find("Nebuliser_1")->IsPresetStored(3));
    const std::string second = Save("again.pfz");
    EXPECT_EQ(ReadFile(second), ReadFile(first));
    EXPECT_EQ(DescribeBitDifference(Render(200), before), "identical");
}

TEST_F(GranulatorDocument, CopyAndPasteKeepsBothWhole)
{
    BuildPatch();
    std::vector<pf::SelectedContraption> selection;
    for (const char* name : {"DLGranulator_1", "Nebuliser_1"})
        selection.push_back({Find(name), {10, 20}});
    const std::string text = pf::WriteContraptionsText(*doc, selection);
    const pf::PastedContraptions pasted = pf::PasteContraptionsText(*doc, text, {100, 100});
    ASSERT_EQ(pasted.contraptions.size(), selection.size());
    for (std::size_t i = 0; i < selection.size(); ++i) {
        PFContraption& original = *selection[i].contraption;
        PFContraption& copy = *pasted.contraptions[i];
        EXPECT_EQ(copy.TypeName(), original.TypeName());
        EXPECT_NE(copy.Name(), original.Name());
        EXPECT_EQ(Record(copy), Record(original)) << original.Name();
        EXPECT_EQ(copy.IsPresetStored(3), original.IsPresetStored(3)) << original.Name();
    }
    EXPECT_EQ(pasted.connections.size(), 1u) << "granulator -> nebuliser";
}

TEST_F(GranulatorDocument, ValuesOutOfRangeAreClampedAsTheyAreRead)
{
    Make("Nebuliser");
    const std::string path = Save("hostile.pfz");
    std::string text = ReadFile(path);
    const std::string from = "{ 1, 1 1, 0 1, 0 0, 0, 1, 1 1, 20 25, 0, 24, 30 40, 0.5 0.5, 0.5 0.5, 20, 100 2000, 0.02 0.1 }";
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, from.size(),
                 "{ 9, -1 3, 0 1, 0 1e9, 5, 1, 0.01 99, 0 1e6, 2, -24, 1 1e4, 0.5 0.5, 0.5 0.5, 500, 1 1e6, -3 3 }");
    WriteFile(path, text);
    Open(path);
    EXPECT_EQ(Record(*Find("Nebuliser_1")),
              "{ 1.5, 0 1, 0 1, 0 9500, 0.9, 1, 0.25 4, 0.5 2000, 1, -24, 5 500, 0.5 0.5, 0.5 0.5, 20, 20 18000, 0 1 }");
    // The grid of negative ticks plays as no grid.
    for (int b = 0; b < 50; ++b)
        doc->ProcessBlock();
}

} // namespace
