// The spatialiser and the waveshaper in documents: a patch of them with every value off its
// default (a drawn path, moved, turned and scaled; a harmonic recipe), followed by the bit reducer,
// both equalisers and the Risset filter bank, saves, reopens, saves again
// byte for byte and renders the very samples it rendered before; copied and pasted it comes back
// whole; values out of range in a document are clamped as they are read, and the path's own
// values, which have no range, are taken as they stand (a path that cannot be read plays the
// default one).

#include <cmath>
#include <string>
#include <vector>

#include "modules/effects/PFSSpat.h"
#include "patch/PFContraption.h"
#include "patch/PFDocument.h"
#include "platform/NumberText.h"
#include "platform/SGMutex.h"
#include "signal/SGTrigSplinePath.h"
#include "tests/modules/effects/PatchDocumentFixture.h"

namespace {

using namespace pf::test;

constexpr const char* kDrawnPath = "0.125,0.75, -0.625,0.25, -0.5,-0.375, 0.25,-0.5, 0.75,0.125";

class SpatialAndShaperDocument : public PatchDocumentFixture {
protected:
    SpatialAndShaperDocument() : PatchDocumentFixture(515) {}

    // A test tone through the spatialiser, each outlet to the sink, and the spatialiser's left
    // outlet through the waveshaper to the sink.
    void BuildPatch()
    {
        PFContraption* tone = Make("TestGen");
        Set(tone, "Amplitude", 0.75);
        Set(tone, "Frequency", 330.0);
        PFContraption* spat = Make("SSpat");
        ASSERT_TRUE(tone && spat);
        PFSSpat& s = static_cast<PFSSpat&>(spat->Processor());
        s.pathSegments.SetValue(kDrawnPath);
        Set(spat, "PathOriginX", 0.125);
        Set(spat, "PathOriginY", -0.25);
        Set(spat, "PathRotation", 0.75);
        Set(spat, "PathScale", 1.5);
        Set(spat, "Velocity", -1.25);
        Set(spat, "Scale", 3.5);
        Set(spat, "DopplerAmount", 0.625);
        Set(spat, "AmplitudeAmount", 0.875);
        Set(spat, "Separation", 2.5);
        Set(spat, "ReverbScaling", 1.375);
        spat->StorePreset(3);
        s.pathSegments.SetValue("0,0.5, 0.5,-0.5, -0.5,-0.5");
        Set(spat, "PathRotation", -0.5);
        spat->StorePreset(6);
        PFContraption* shaper = Make("Shaper");
        ASSERT_TRUE(shaper);
        Set(shaper, "InputGain", 0.875);
        Set(shaper, "OutputGain", 0.625);
        Set(shaper, "Weight_0", 0.5);
        Set(shaper, "Weight_2", 0.25);
        Set(shaper, "Weight_5", 0.75);
        Set(shaper, "Weight_27", 0.125);
        shaper->StorePreset(3);
        Set(shaper, "Weight_2", 1.0);
        PFContraption* ear = Make("Sink");
        ASSERT_TRUE(doc->Connect(*tone, 0, *spat, 0));
        for (int k = 0; k < 3; ++k)
            ASSERT_TRUE(doc->Connect(*spat, k, *ear, k));
        ASSERT_TRUE(doc->Connect(*spat, 0, *shaper, 0));
        ASSERT_TRUE(doc->Connect(*shaper, 0, *ear, 3));
        // The shaped sound on through the bit reducer, both equalisers and the filter bank into a
        // second sink, so that one document holds every type of the family.
        PFContraption* grunge = Make("DigiGrunge");
        Set(grunge, "InputGain", 0.75);
        Set(grunge, "BitDepth", 9.5);
        Set(grunge, "Decimation", 3.5);
        PFContraption* stereo = Make("SParaEQ");
        PFContraption* mono = Make("MParaEQ");
        Set(stereo, "BP1CenterFrequency", 900.0);
        Set(stereo, "BP1Gain", 8.0);
        Set(stereo, "LSGain", -5.5);
        Set(mono, "HSCutoffFrequency", 5000.0);
        Set(mono, "HSGain", 4.5);
        Set(mono, "BP2Bandwidth", 300.0);
        PFContraption* bank = Make("RissetFilters");
        Set(bank, "Rate", 1.25);
        Set(bank, "Spacing", 1.4);
        Set(bank, "FilterQ", 0.3);
        SetInt(bank->Processor(), "MaxFilters", 17);
        static_cast<SGRangeProperty&>(PropertyOf(bank->Processor(), "Range")).SetValue(60.0f, 8000.0f);
        PFContraption* ear2 = Make("Sink");
        ASSERT_TRUE(grunge && stereo && mono && bank && ear2);
        ASSERT_TRUE(doc->Connect(*shaper, 0, *grunge, 0));
        ASSERT_TRUE(doc->Connect(*grunge, 0, *stereo, 0));
        ASSERT_TRUE(doc->Connect(*spat, 1, *stereo, 1));
        ASSERT_TRUE(doc->Connect(*stereo, 0, *mono, 0));
        ASSERT_TRUE(doc->Connect(*stereo, 1, *bank, 0));
        ASSERT_TRUE(doc->Connect(*mono, 0, *ear2, 0));
        ASSERT_TRUE(doc->Connect(*bank, 0, *ear2, 1));
    }
    std::vector<float> Render(int blocks)
    {
        return RenderOutlets({"SSpat_1", "Shaper_1", "DigiGrunge_1", "SParaEQ_1", "MParaEQ_1", "RissetFilters_1"},
                             blocks);
    }
};

TEST_F(SpatialAndShaperDocument, SavesReopensSavesAgainByteForByteAndRendersTheSameSamples)
{
    BuildPatch();
    const std::string first = Save("spatial.pfz");
    const std::vector<float> before = Render(200);
    EXPECT_GT(Peak(before), 0.01) << "the patch is heard";

    Open(first);
    EXPECT_EQ(Record(*Find("SSpat_1")),
              "{ \"0,0.5, 0.5,-0.5, -0.5,-0.5\", 0.125, -0.25, -0.5, 1.5, -1.25, 3.5, 0.625, 0.875, 2.5, 1.375 }");
    pf::TextWriter preset;
    Find("SSpat_1")->Preset(3).Write(preset);
    EXPECT_EQ(preset.Take(), std::string("{ \"") + kDrawnPath +
                                 "\", 0.125, -0.25, 0.75, 1.5, -1.25, 3.5, 0.625, 0.875, 2.5, 1.375 }");
    EXPECT_EQ(Record(*Find("Shaper_1")), "{ 0.875, 0.625, 0.5, 0, 1, 0, 0, 0.75, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
                                         "0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.125 }");
    const std::string second = Save("again.pfz");
    EXPECT_EQ(ReadFile(second), ReadFile(first));
    EXPECT_EQ(DescribeBitDifference(Render(200), before), "identical");

    // The drawn path recalled from its preset is the one the source follows.
    Find("SSpat_1")->RecallPreset(3);
    Render(1);
    EXPECT_EQ(static_cast<PFSSpat&>(Find("SSpat_1")->Processor()).Path().GetPointCount(), 5);
}

TEST_F(SpatialAndShaperDocument, CopyAndPasteKeepsThemWhole)
{
    BuildPatch();
    const std::vector<std::string> names = {"TestGen_1", "SSpat_1", "Shaper_1"};
    const pf::PastedContraptions pasted = CopyAndPaste(names);
    ASSERT_EQ(pasted.contraptions.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        PFContraption& original = *Find(names[i]);
        PFContraption& copy = *pasted.contraptions[i];
        EXPECT_EQ(copy.TypeName(), original.TypeName());
        EXPECT_NE(copy.Name(), original.Name());
        EXPECT_EQ(Record(copy), Record(original)) << original.Name();
        for (int slot : {3, 6}) {
            if (!original.IsPresetStored(slot))
                continue;
            pf::TextWriter a, b;
            copy.Preset(slot).Write(a);
            original.Preset(slot).Write(b);
            EXPECT_EQ(a.Take(), b.Take()) << original.Name() << " preset " << slot;
        }
    }
    EXPECT_EQ(pasted.connections.size(), 2u) << "the tone into the spatialiser, its left outlet into the shaper";
}

// A ring of a hundred points, the most the point editor draws, as it writes them when drawn by
// mouse in the window (74 pixels a unit) below left of the centre: two negative numbers of six
// digits a point, past 2047 characters in all.
std::string DrawnRing()
{
    std::string text;
    for (int i = 0; i < SGTrigSplinePath::kMaxPoints; ++i) {
        const double a = 6.283185307179586 * i / SGTrigSplinePath::kMaxPoints;
        const int px = 2 * static_cast<int>(std::lround((30.0 + 25.0 * std::cos(a)) / 2.0));
        const int py = 2 * static_cast<int>(std::lround((120.0 + 25.0 * std::sin(a)) / 2.0));
        const float x = static_cast<float>(px - 75) / 74.0f;
        const float y = -static_cast<float>(py - 75) / 74.0f;
        text += (i > 0 ? ", " : "") + pf::FormatNumber(x) + "," + pf::FormatNumber(y);
    }
    return text;
}

// The longest path text the point editor writes: a hundred points of the longest numbers.
std::string LongestPath()
{
    std::string text;
    for (int i = 0; i < SGTrigSplinePath::kMaxPoints; ++i)
        text += (i > 0 ? ", " : "") + std::string("-3.40282e+38,-1.17549e-38");
    return text;
}

// A path of as many points as the editor draws saves, reopens and pastes whole, in the record and
// in a preset, and so do the values after it.
TEST_F(SpatialAndShaperDocument, AFullRingOfPointsSavesReopensAndPastesWhole)
{
    for (const std::string& ring : {DrawnRing(), LongestPath()}) {
        SCOPED_TRACE(ring.size());
        ASSERT_GT(ring.size(), SGCStringProperty::kMaxReadLength);
        dialogs.messages.clear();
        PFContraption* spat = Make("SSpat");
        ASSERT_TRUE(spat);
        PFSSpat& s = static_cast<PFSSpat&>(spat->Processor());
        s.pathSegments.SetValue(ring);
        Set(spat, "Velocity", -2.0);
        spat->StorePreset(2);
        Set(spat, "Velocity", 1.25);
        const std::string name = spat->Name();
        const std::string record = Record(*spat);
        pf::TextWriter preset;
        spat->Preset(2).Write(preset);
        const std::string presetText = preset.Take();
        ASSERT_NE(presetText.find(ring), std::string::npos);

        Open(Save("ring.pfz"));
        EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages.front().first;
        PFContraption* back = Find(name);
        ASSERT_TRUE(back);
        EXPECT_EQ(Record(*back), record);
        pf::TextWriter backPreset;
        back->Preset(2).Write(backPreset);
        EXPECT_EQ(backPreset.Take(), presetText);
        PFSSpat& b = static_cast<PFSSpat&>(back->Processor());
        b.pathSegments.SetValue(kDrawnPath);
        back->RecallPreset(2);
        EXPECT_EQ(b.pathSegments.Get(), ring);
        EXPECT_EQ(b.velocity.Get(), -2.0);
        {
            SGLock lock(doc->GraphLock());
            b.Process();
        }
        EXPECT_EQ(b.Path().GetPointCount(), SGTrigSplinePath::kMaxPoints);
        b.velocity.SetValue(1.25);

        const pf::PastedContraptions pasted = CopyAndPaste({name});
        ASSERT_EQ(pasted.contraptions.size(), 1u);
        EXPECT_EQ(Record(*pasted.contraptions[0]), record);
        pf::TextWriter pastedPreset;
        pasted.contraptions[0]->Preset(2).Write(pastedPreset);
        EXPECT_EQ(pastedPreset.Take(), presetText);
    }
}

TEST_F(SpatialAndShaperDocument, ValuesOutOfRangeAreClampedAsTheyAreReadAndThePathsAreTakenAsTheyStand)
{
    PFContraption* made = Make("SSpat");
    PFContraption* shaper = Make("Shaper");
    PFContraption* ear = Make("Sink");
    ASSERT_TRUE(made && shaper && ear && doc->Connect(*made, 0, *ear, 0) && doc->Connect(*made, 1, *shaper, 0) &&
                doc->Connect(*shaper, 0, *ear, 1));
    const std::string path = Save("hostile.pfz");
    std::string text = ReadFile(path);
    auto replace = [&](const std::string& from, const std::string& to) { ReplaceOnce(text, from, to); };
    replace("{ \"0,0.5, -0.5,-0.2, 0.5,-0.2\", 0, 0, 0, 1, 0.5, 1, 1, 1, 1, 1 }",
            "{ \"\", -7, 1e30, 99, -2, 9, 0, -1, 5, 0.5, 1e9 }");
    replace("{ 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }",
            "{ 7, -1, 1e300, -3, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9 }");
    WriteFile(path, text);
    Open(path);
    EXPECT_EQ(Record(*Find("SSpat_1")), "{ \"\", -7, 1e+30, 99, -2, 3, 1, 0, 1, 1, 2 }");
    EXPECT_EQ(Record(*Find("Shaper_1")), "{ 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
                                         "0, 0, 0, 1 }");
    // The patch plays: the empty path plays the default one, the far origin stays finite.
    const auto& spat = static_cast<const PFSSpat&>(Find("SSpat_1")->Processor());
    for (int b = 0; b < 50; ++b) {
        doc->ProcessBlock();
        for (int k = 0; k < 3; ++k) {
            for (uint32_t i = 0; i < SGBlockLength; ++i)
                ASSERT_TRUE(std::isfinite(spat.OutletSignal(k)[i])) << b;
        }
    }
    SGTrigSplinePath defaultPath(PFSSpat::kPathCapacity);
    defaultPath.SetPath(PFSSpat::kDefaultPath);
    ASSERT_EQ(spat.Path().GetPointCount(), 3);
    ASSERT_EQ(spat.Path().UsedLength(), defaultPath.UsedLength());
    for (int i = 0; i < defaultPath.UsedLength(); ++i) {
        ASSERT_EQ(spat.Path().XTable()[i], defaultPath.XTable()[i]) << i;
        ASSERT_EQ(spat.Path().YTable()[i], defaultPath.YTable()[i]) << i;
    }
}

} // namespace
