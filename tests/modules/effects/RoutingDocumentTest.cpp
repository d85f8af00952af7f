// The crossfader, the matrix mixers, the ring modulator, the flanger, the phaser and the five
// combs in documents: a patch of them with
// values off their defaults saves, reopens, saves again byte for byte and renders the very samples
// it rendered before it was saved; copied and pasted as a group it comes back whole; values out of
// range in a document are clamped as they are read.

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
#include "tests/modules/effects/PatchDocumentFixture.h"
#include "tests/modules/effects/EffectTestSupport.h"

namespace {

using namespace pf::test;

// The first two tests share BuildPatch and compare its contraptions with what comes back from a
// saved document or from pasted text. The third makes its own contraptions at their defaults,
// because it searches the saved text for those default values.
class RoutingDocument : public pf::test::PatchDocumentFixture {
protected:
    RoutingDocument() : PatchDocumentFixture(777) {}

    // The value goes in by address, so the variable must have the property's own type: bool for a
    // gate, int32_t for the Waveform in BuildPatch.
    static void OpenGate(PFContraption* c, const std::string& gate)
    {
        const bool on = true;
        PropertyOf(c->Processor(), gate).SetValue(&on);
    }
    // Noise and a sine through the crossfader, the ring modulator and both matrices, every value
    // off its default.
    void BuildPatch()
    {
        // Ten contraptions are made here in all: two generators, seven effects and a sink. The
        // reopened document is checked against that count. The ASSERTs return only from this
        // method, so a test goes on after a failed connection, though it is marked as failed.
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
        OpenGate(ring, "AM");
        PFContraption* four = Make("4x4Matrix");
        Set(four, "FadeTime", 12.5);
        OpenGate(four, "Gate1_2");
        OpenGate(four, "Gate2_4");
        OpenGate(four, "Gate2_2");
        PFContraption* eight = Make("8x8Matrix");
        Set(eight, "FadeTime", 0.0);
        OpenGate(eight, "Gate1_8");
        OpenGate(eight, "Gate1_3");
        OpenGate(eight, "Gate2_3");
        // Two effects get a preset, in different slots, so the paste test finds both stored and
        // empty slots to compare.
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
        // Outlet 2 is output 3, where Gate1_3 and Gate2_3 mix the ring modulator with the 4x4
        // matrix. Outlet 7 is output 8, which Gate1_8 feeds with the ring modulator alone.
        ASSERT_TRUE(doc->Connect(*eight, 2, *sink, 0));
        ASSERT_TRUE(doc->Connect(*eight, 7, *sink, 1));
        // The ring modulator on through the swept effects and the combs.
        PFContraption* flanger = Make("Flanger");
        Set(flanger, "Rate", 3.25);
        Set(flanger, "Feedback", 0.5);
        Set(flanger, "WetDryMix", 0.25);
        PFContraption* phaser = Make("Phaser");
        Set(phaser, "Rate", 0.125);
        Set(phaser, "Feedback", 0.375);
        Set(phaser, "Depth", 0.625);
        PFContraption* combs = Make("5Combs");
        Set(combs, "InputGain", 0.75);
        // Each comb gets its own pair of values, so two combs swapped on reading would show. Comb
        // 0 has 97.5 and 0.5, comb 4 has 97.5 + 845 = 942.5 and 0.5 + 3 = 3.5.
        for (int k = 0; k < 5; ++k) {
            const std::string n = std::to_string(k);
            Set(combs, "Frequency_" + n, 97.5 + 211.25 * k);
            Set(combs, "ReverbTime_" + n, 0.5 + 0.75 * k);
        }
        ASSERT_TRUE(doc->Connect(*ring, 0, *flanger, 0));
        ASSERT_TRUE(doc->Connect(*flanger, 0, *phaser, 0));
        ASSERT_TRUE(doc->Connect(*phaser, 0, *combs, 0));
        ASSERT_TRUE(doc->Connect(*combs, 0, *sink, 2));
    }
    // Every outlet of the patch's effects over some blocks.
    std::vector<float> Render(int blocks)
    {
        return RenderOutlets({"Crossfader_1", "RingAM_1", "4x4Matrix_1", "8x8Matrix_1", "Flanger_1", "Phaser_1",
                              "5Combs_1"},
                             blocks);
    }
};

TEST_F(RoutingDocument, SavesReopensSavesAgainByteForByteAndRendersTheSameSamples)
{
    BuildPatch();
    // Saved before the first render, just as the second save comes before the second render, so
    // running the patch cannot make the two files differ.
    const std::string first = Save("routing.pfz");
    const std::vector<float> before = Render(40);
    // Two silent renders would also be identical, so the comparison at the end means something
    // only if the patch sounds.
    EXPECT_GT(Peak(before), 0.05) << "the patch is heard";

    Open(first);
    ASSERT_EQ(doc->ContraptionCount(), 10);
    EXPECT_EQ(Record(*Find("Crossfader_1")), "{ 1.1, 0.7, 1.25, 0.3 }");
    EXPECT_EQ(Record(*Find("RingAM_1")), "{ 700, 1 }");
    // The fade time comes first, then the sixteen gates row by row, input by input. Gate1_2 is the
    // 2nd of them, Gate2_2 the 4 + 2 = 6th and Gate2_4 the 4 + 4 = 8th.
    EXPECT_EQ(Record(*Find("4x4Matrix_1")), "{ 12.5, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0 }");
    const std::string second = Save("again.pfz");
    EXPECT_EQ(ReadFile(second), ReadFile(first));
    EXPECT_EQ(DescribeBitDifference(Render(40), before), "identical");
}

TEST_F(RoutingDocument, CopyAndPasteKeepsTheGroupWhole)
{
    BuildPatch();
    // The generators and the sink are left out, so of the patch's thirteen connections the six
    // with an end outside the group are not expected in the paste.
    std::vector<pf::SelectedContraption> selection;
    for (const char* name : {"Crossfader_1", "RingAM_1", "4x4Matrix_1", "8x8Matrix_1", "Flanger_1", "Phaser_1",
                                     "5Combs_1"})
        selection.push_back({Find(name), {10, 20}});
    const std::string text = pf::WriteContraptionsText(*doc, selection);
    const pf::PastedContraptions pasted = pf::PasteContraptionsText(*doc, text, {100, 100});
    // Fatal on a mismatch, because the loop indexes both lists with one counter and relies on the
    // paste keeping the order of the selection.
    ASSERT_EQ(pasted.contraptions.size(), selection.size());
    for (std::size_t i = 0; i < selection.size(); ++i) {
        PFContraption& original = *selection[i].contraption;
        PFContraption& copy = *pasted.contraptions[i];
        EXPECT_EQ(copy.TypeName(), original.TypeName());
        // The paste goes into the document that still holds the originals, so each copy needs a
        // name of its own.
        EXPECT_NE(copy.Name(), original.Name());
        EXPECT_EQ(Record(copy), Record(original)) << original.Name();
        EXPECT_EQ(copy.IsPresetStored(2), original.IsPresetStored(2)) << original.Name();
        EXPECT_EQ(copy.IsPresetStored(5), original.IsPresetStored(5)) << original.Name();
    }
    // The lines among the group: fader -> ring, fader -> 4x4, ring -> 8x8, 4x4 -> 8x8, ring ->
    // flanger -> phaser -> combs.
    EXPECT_EQ(pasted.connections.size(), 7u);
}

TEST_F(RoutingDocument, ValuesOutOfRangeAreClampedAsTheyAreRead)
{
    Make("Crossfader");
    Make("RingAM");
    Make("4x4Matrix");
    const std::string path = Save("hostile.pfz");
    std::string text = ReadFile(path);
    // Changes the first match only. The ASSERT reports a default record that is not in the text,
    // which would otherwise leave the value unedited.
    auto replace = [&](const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    // Each value leaves its range on one side: 9 and 1e300 come back as 1.5, -1 as 0 and 5 as 1.
    replace("{ 1, 1, 1, 0 }", "{ 9, -1, 1e300, 5 }");
    replace("{ 440, 0 }", "{ 5, 1 }");
    // Only the fade time is out of range here and comes back as 0. The opened gates, Gate1_1,
    // Gate1_3 and Gate4_4, must survive the clamping beside it.
    replace("{ 50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }",
            "{ -50, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 }");
    WriteFile(path, text);
    Open(path);
    EXPECT_EQ(Record(*Find("Crossfader_1")), "{ 1.5, 0, 1.5, 1 }");
    EXPECT_EQ(Record(*Find("RingAM_1")), "{ 20, 1 }");
    EXPECT_EQ(Record(*Find("4x4Matrix_1")), "{ 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 }");
}

} // namespace
