// The bass line in documents and on the clipboard: a pattern with its sound and a preset saves,
// reopens and saves again byte for byte and plays the same four bars; values only an edited
// document brings are taken inside their ranges (the pattern words and notes as they stand, a
// note below 0 playing as "off"); copy and paste keeps a bass line whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "modules/sources/PFBassline.h"
#include "patch/ContraptionClipboardText.h"
#include "signal/SGNoise.h"
#include "tests/modules/effects/EffectDocumentFixture.h"
#include "tests/support/ProcessorHarness.h"
#include "tests/support/SignalMeasures.h"

namespace {

using Ear = pf::test::Listener;

constexpr const char* kRecord = "{ 0.75, 0, 1, 0.375, 0.5, 0.25, 0.625, 0.875, 0.125, 0.5, 0.25, 46811, 4681, 9362, "
                                "36 48 0 43 31 36 39 41 , 24 36 0 46 34 29 36 38  }";

class BasslineDocument : public pf::test::EffectDocumentFixture {
protected:
    std::vector<PFContraptionMaker*> Makers() override { return {&pf::BasslineMaker(), &ear}; }
    void SetUp() override
    {
        EffectDocumentFixture::SetUp();
        pf::SetNoiseSeedSeconds(4242); // every bass line made from here on dithers alike
    }
    void TearDown() override
    {
        EffectDocumentFixture::TearDown();
        pf::SetNoiseSeedSeconds(pf::test::ProcessorHarness::kDefaultNoiseSeconds);
    }

    void Build()
    {
        PFContraption* c = doc->CreateContraptionByType("Bassline");
        PFContraption* e = doc->CreateContraptionByType("Ear");
        ASSERT_TRUE(c && e);
        auto& b = static_cast<PFBassline&>(c->Processor());
        b.volume.SetValue(0.75);
        b.waveform.SetValue(1);
        b.cutoffFreq.SetValue(0.375);
        b.resonance.SetValue(0.5);
        b.envMod.SetValue(0.25);
        b.decay.SetValue(0.625);
        b.accent.SetValue(0.875);
        b.overdrive.SetValue(0.125);
        b.lfoRate.SetValue(0.5);
        b.lfoDepth.SetValue(0.25);
        b.gates.SetValue(0xB6DB);
        b.accents.SetValue(0x1249);
        b.ties.SetValue(0x2492);
        const int notes[16] = {36, 48, 0, 43, 31, 36, 39, 41, 24, 36, 0, 46, 34, 29, 36, 38};
        for (int n = 0; n < 16; ++n)
            b.SetNote(n, notes[n]);
        c->StorePreset(3);
        b.gates.SetValue(0xFFFF); // the live pattern differs from the preset's
        b.gates.SetValue(0xB6DB);
        b.SetNote(15, 38);
        ASSERT_TRUE(doc->Connect(*c, 0, *e, 0));
        ASSERT_TRUE(doc->SetTempo(120.0));
    }
    // Four bars from the song's start, as the ear hears them.
    std::vector<float> Render()
    {
        PFContraption* e = Find("Ear_1");
        EXPECT_NE(e, nullptr);
        if (!e)
            return {};
        auto& ear = dynamic_cast<Ear&>(e->Processor());
        ear.heard.clear();
        doc->SetSongPosition(0.0);
        doc->Play();
        for (int b = 0; b < 4 * 345; ++b)
            doc->ProcessBlock();
        doc->Stop();
        return ear.heard;
    }

    PFFormlessContraptionMakerTemplate<Ear> ear{"Ear", "Test", 0};
};

TEST_F(BasslineDocument, APatternSavesReopensSavesAgainByteForByteAndPlaysTheSameFourBars)
{
    Build();
    // A new bass line beside it keeps its LFO rate of 0, below the knob's lowest setting.
    PFContraption* fresh = doc->CreateContraptionByType("Bassline");
    ASSERT_NE(fresh, nullptr);
    const std::string freshRecord = Record(*fresh);
    EXPECT_EQ(freshRecord, "{ 0, 0, 0, 0.5, 0, 0.5, 0.5, 0, 0, 0, 0, 65535, 0, 0, 36 36 36 36 36 36 36 36 , "
                           "36 36 36 36 36 36 36 36  }");
    EXPECT_EQ(Record(*Find("Bassline_1")), kRecord);
    const std::vector<float> first = Render();
    EXPECT_GT(pf::test::Peak(first), 0.05) << "the pattern plays";
    const std::string a = Save("a.pfz");
    doc->Clear();
    Open(a);
    const std::string b = Save("b.pfz");
    EXPECT_EQ(ReadFile(a), ReadFile(b));
    EXPECT_EQ(Record(*Find("Bassline_1")), kRecord);
    EXPECT_EQ(Record(*Find("Bassline_2")), freshRecord);
    const std::vector<float> again = Render();
    EXPECT_EQ(again, first) << pf::test::DescribeBitDifference(again, first);
    pf::TextWriter preset;
    Find("Bassline_1")->Preset(3).Write(preset);
    EXPECT_NE(preset.Take().find("36 48 0 43 31 36 39 41 , 24 36 0 46 34 29 36 38 "), std::string::npos);
}

TEST_F(BasslineDocument, ValuesAnEditedDocumentBringsAreTakenInsideTheirRanges)
{
    Build();
    const std::string path = Save("wild.pfz");
    std::string text = ReadFile(path);
    const std::size_t at = text.find(kRecord);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, std::string(kRecord).size(),
                 "{ 9, 0, 7, -3, 2, 1e9, -1, 5, 3, -2, 0, -1, 65535, 2147483647, "
                 "-1 -128 127 60 0 0 0 0 , 0 0 0 0 0 0 0 0  }");
    WriteFile(path, text);
    Open(path);
    EXPECT_EQ(Record(*Find("Bassline_1")),
              "{ 1, 0, 1, 0, 1, 1, 0, 1, 1, 0, 0, -1, 65535, 2147483647, "
              "-1 -128 127 60 0 0 0 0 , 0 0 0 0 0 0 0 0  }");
    const std::vector<float> heard = Render();
    // Steps 0 and 1 carry notes below 0: "off", silent; step 2 (note 127) is the first heard.
    const std::size_t step2 = static_cast<std::size_t>(12 * 918.75);
    EXPECT_EQ(pf::test::Peak(heard, 0, step2), 0.0);
    EXPECT_GT(pf::test::Peak(heard, step2, 2000), 0.01);
    for (float x : heard)
        ASSERT_TRUE(std::isfinite(x));
}

TEST_F(BasslineDocument, CopyAndPasteKeepABassLineWhole)
{
    Build();
    PFContraption* original = Find("Bassline_1");
    const std::string text = pf::WriteContraptionsText(*doc, {{original, {10, 10}}});
    const pf::PastedContraptions pasted = pf::PasteContraptionsText(*doc, text, {100, 100});
    ASSERT_EQ(pasted.contraptions.size(), 1u);
    PFContraption& copy = *pasted.contraptions[0];
    EXPECT_EQ(copy.Name(), "Bassline_2");
    EXPECT_EQ(Record(copy), kRecord);
    pf::TextWriter a, b;
    original->Preset(3).Write(a);
    copy.Preset(3).Write(b);
    EXPECT_EQ(b.Take(), a.Take());
}

} // namespace
