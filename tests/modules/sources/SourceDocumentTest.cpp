// The test generator (playing noise), the drum machine (on the shipped test soundfiles), the bass
// line, the ten harmonics, the arpeggiator and the Risset tones in documents and on the clipboard: a
// document holding each with values off its defaults (and a preset) saves, reopens and saves again
// byte for byte and renders the same samples; values out of range are clamped as they are read;
// copy and paste keep each whole.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/SoundfileLoader.h"
#include "engine/SoundfileSearchPaths.h"
#include "modules/sources/SourceMakers.h"
#include "patch/ContraptionClipboardText.h"
#include "signal/SGNoise.h"
#include "tests/modules/effects/PatchDocumentFixture.h"
#include "tests/support/ProcessorHarness.h"
#include "tests/support/PropertyValues.h"
#include "tests/support/SignalMeasures.h"

namespace {

using namespace pf::test;

// Builds a small patch with six source types, each wired to a listener that collects its samples,
// and puts it through files and the clipboard. Build must run first in a test, since it creates
// the contraptions and fills ears, the list of listener names that Render reads. After a reload
// the contraptions are new objects, so tests look them up again by name instead of keeping
// pointers. Comparisons use the text that Record and the preset writer give, and, for sound, the
// samples taken from the listeners.
class SourceDocument : public PatchDocumentFixture {
protected:
    SourceDocument() : PatchDocumentFixture(4242) {}
    // The drum machine's soundfiles are the shipped test files, found through the search paths.
    void SetUp() override
    {
        // The search list is set before the base fixture starts and long before Build names
        // loop.wav and grains.wav, which carry no directory of their own.
        pf::SoundfileSearchState state;
        state.searchList = {std::string(PF_TEST_DATA_DIR) + "/"};
        pf::SetSoundfileSearchState(state);
        PatchDocumentFixture::SetUp();
    }
    void TearDown() override
    {
        // The document side goes down first, then the wait lets pending soundfile loads finish,
        // and only then is the search state emptied. Emptying it earlier could change the paths
        // under a load still in progress.
        PatchDocumentFixture::TearDown();
        pf::WaitForSoundfileLoads();
        pf::SetSoundfileSearchState({});
    }
    // Adds the listener type to the base fixture's makers, so that Build can create one by the
    // name "Listener". The list holds a pointer to a member of this fixture, which therefore has
    // to outlive its use.
    std::vector<PFContraptionMaker*> Makers() override
    {
        std::vector<PFContraptionMaker*> makers = PatchDocumentFixture::Makers();
        makers.push_back(&listener);
        return makers;
    }

    static void Set(PFContraption& c, const std::string& name, double value)
    {
        SGProperty& p = c.Properties().FindProperty(name);
        // A range property takes two numbers, so the one value given becomes the low end and 7.5
        // times it the high end: 60 for the Risset tones' Range gives 60 to 450. The arpeggiator's
        // property of the same name holds a single number and takes the other branch.
        if (p.Kind() == SGKindRange)
            static_cast<SGRangeProperty&>(p).SetValue(static_cast<float>(value), static_cast<float>(value * 7.5));
        else
            EXPECT_TRUE(SetNumber(p, value)) << name;
    }
    // A ten-harmonic oscillator, an arpeggiator and Risset tones, each heard by a listener of its
    // own, with its values off their defaults and a preset stored in slot 5 before a last change.
    void Build()
    {
        struct Value {
            const char* type;
            const char* name;
            double value;
        };
        const Value values[] = {
            {"10Harmonics", "Frequency", 137.25}, {"10Harmonics", "Gain", 0.625},
            {"10Harmonics", "Amp_0", 0.5},        {"10Harmonics", "Amp_3", 0.875},
            {"10Harmonics", "Amp_9", 0.125},      {"Arpeggiator", "Volume", 0.75},
            {"Arpeggiator", "Osc1Waveform", 0},   {"Arpeggiator", "Osc2Transpose", 7},
            {"Arpeggiator", "OscFeedback", 0.25}, {"Arpeggiator", "Glide", 0.05},
            {"Arpeggiator", "Direction", 2},      {"Arpeggiator", "Range", 2},
            {"Arpeggiator", "CycleTranspose", 7}, {"Arpeggiator", "RandomSkip", 0.25},
            {"Arpeggiator", "CycleLength", 12},   {"Arpeggiator", "Notes", 0x891},
            {"Arpeggiator", "Triggers", 0x5B5B5B5B}, {"Arpeggiator", "Ties", 0x22222222},
            {"RissetTones", "Rate", -0.75},       {"RissetTones", "Spacing", 1.25},
            {"RissetTones", "Range", 60},         {"RissetTones", "MaxOscillators", 12},
            {"TestGen", "Amplitude", 0.375},      {"TestGen", "Waveform", 0},
            {"Bassline", "Volume", 0.7},          {"Bassline", "Waveform", 1},
            {"Bassline", "CutoffFreq", 0.35},     {"Bassline", "Resonance", 0.6},
            {"Bassline", "EnvMod", 0.4},          {"Bassline", "Decay", 0.3},
            {"Bassline", "Overdrive", 0.2},       {"Bassline", "LFORate", 0.5},
            {"Bassline", "LFODepth", 0.25},       {"Bassline", "Gates", 0x9B19},
            {"Bassline", "Accents", 0x0811},      {"Bassline", "Ties", 0x0102},
            {"Drums", "Volume", 0.8},             {"Drums", "Volume_0", 0.9},
            {"Drums", "Volume_1", 0.45},          {"Drums", "Gates_0", 0x11111111},
            {"Drums", "Gates_1", 0x04440444},     {"Drums", "Gate0And1", 1},
        };
        // Changed after the preset was stored.
        const Value after[] = {
            {"10Harmonics", "Frequency", 20}, {"Arpeggiator", "Ties", 0x22}, {"RissetTones", "Rate", 0.5},
            {"TestGen", "Amplitude", 0.25},   {"Bassline", "Gates", 0x9B11}, {"Drums", "Gates_1", 0x04040404}};
        // One pass per source type: create it with its listener, set the values, store the preset,
        // change one value, then connect. The types are matched by name, so a row whose type is
        // misspelt would be skipped without a failure.
        for (const char* type : {"TestGen", "Drums", "Bassline", "10Harmonics", "Arpeggiator", "RissetTones"}) {
            PFContraption* c = doc->CreateContraptionByType(type);
            PFContraption* ear = doc->CreateContraptionByType("Listener");
            // A failure here leaves Build only; the calling test goes on with whatever was made so
            // far.
            ASSERT_TRUE(c && ear);
            if (std::string(type) == "Drums") {
                // File names are text, which Set cannot carry because it takes a double.
                c->Properties().FindProperty("File_0").SetValue("loop.wav");
                c->Properties().FindProperty("File_1").SetValue("grains.wav");
            }
            for (const Value& v : values) {
                if (std::string(type) == v.type)
                    Set(*c, v.name, v.value);
            }
            // The preset has to be stored between the two passes. It then differs from the live
            // values, 137.25 against 20 for the harmonics' Frequency, so a mix-up of the two on
            // saving or pasting shows.
            c->StorePreset(5);
            for (const Value& v : after) {
                if (std::string(type) == v.type)
                    Set(*c, v.name, v.value);
            }
            ASSERT_TRUE(doc->Connect(*c, 0, *ear, 0));
            ears.push_back(ear->Name());
        }
    }
    // What each listener heard over 4 bars at 120 beats per minute, the transport playing.
    std::map<std::string, std::vector<float>> Render()
    {
        doc->SetSongPosition(0.0);
        doc->Play();
        // 4 bars are 16 beats of 0.5 s, so 8 s. At 44100 Hz and 256 samples a block that is
        // 1378.125 blocks, cut to 1378, and the added one covers the remainder.
        const int blocks = static_cast<int>(16 * 0.5 * SGSampleRate / SGBlockLength) + 1;
        for (int b = 0; b < blocks; ++b) {
            doc->ProcessBlock();
            pf::WaitForSoundfileLoads(); // a soundfile asked for in one block sounds from the next
        }
        doc->Stop();
        std::map<std::string, std::vector<float>> heard;
        for (const std::string& name : ears) {
            auto& l = dynamic_cast<Listener&>(Find(name)->Processor());
            heard[name] = l.heard;
            // Emptied so that another Render of the same document returns its own samples only.
            l.heard.clear();
        }
        return heard;
    }

    PFFormlessContraptionMakerTemplate<Listener> listener{"Listener", "Test", 0};
    // Listener names in the order Build made them. Names stay valid across Clear and Open, where
    // pointers would not.
    std::vector<std::string> ears;
};

TEST_F(SourceDocument, SavesReopensSavesAgainByteForByteAndRendersTheSameSamples)
{
    Build();
    // Taken while the built contraptions still exist, the listeners included, because Clear
    // removes them before the comparison.
    const std::map<std::string, std::string> records = [&] {
        std::map<std::string, std::string> r;
        for (int i = 0; i < doc->ContraptionCount(); ++i)
            r[doc->GetContraption(i)->Name()] = Record(*doc->GetContraption(i));
        return r;
    }();
    // Both files are saved before their document is played, so nothing that playing might change
    // can enter the byte comparison.
    const std::string a = Save("a.pfz");
    const std::map<std::string, std::vector<float>> first = Render();
    doc->Clear();
    Open(a);
    const std::string b = Save("b.pfz");
    EXPECT_EQ(ReadFile(a), ReadFile(b));
    for (const auto& [name, record] : records)
        EXPECT_EQ(Record(*Find(name)), record) << name;
    const std::map<std::string, std::vector<float>> again = Render();
    ASSERT_EQ(again.size(), first.size());
    for (const auto& [name, samples] : first) {
        // Two silent renders would also compare equal, so the peak check is what gives the
        // equality below its meaning.
        EXPECT_GT(Peak(samples), 0.01) << name << " sounds";
        // Exact equality with no tolerance: a value that lost even its last bits in the text could
        // show here.
        EXPECT_EQ(again.at(name), samples) << name << ": " << DescribeBitDifference(again.at(name), samples);
    }
    // The live record has the late Frequency of 20, while preset 5 below still has 137.25.
    EXPECT_EQ(Record(*Find("10Harmonics_1")), "{ 20, 0.625, 0.5, 0, 0, 0.875, 0, 0, 0, 0, 0, 0.125 }");
    pf::TextWriter preset;
    Find("10Harmonics_1")->Preset(5).Write(preset);
    EXPECT_EQ(preset.Take(), "{ 137.25, 0.625, 0.5, 0, 0, 0.875, 0, 0, 0, 0, 0, 0.125 }");
    // The words are written as signed decimals: the Notes 0x891 read 2193, the Triggers 0x5B5B5B5B
    // read 1532713819, and the Ties 0x22, set after the preset, read 34.
    EXPECT_EQ(Record(*Find("Arpeggiator_1")),
              "{ 0.75, 0, 0, 1, 7, 0.05, 0.5, 0.25, 0.05, 2, 4, 7, 2, 0.25, 0, 12, 2193, 1532713819, 34 }");
}

TEST_F(SourceDocument, ValuesOutOfRangeAreClampedAsTheyAreRead)
{
    Build();
    const std::string path = Save("wild.pfz");
    std::string text = ReadFile(path);
    auto replace = [&](const std::string& from, const std::string& to) { ReplaceOnce(text, from, to); };
    replace("{ 20, 0.625, 0.5, 0, 0, 0.875, 0, 0, 0, 0, 0, 0.125 }", "{ 1e9, -4, 2, -1, 0, 0, 0, 0, 0, 0, 0, 1e300 }");
    replace("{ 0.75, 0, 0, 1, 7, 0.05, 0.5, 0.25, 0.05, 2, 4, 7, 2, 0.25, 0, 12, 2193, 1532713819, 34 }",
            "{ 9, 1, -4, 9, 99, -1, 2, -3, 0, -8, 0, 99, -2, 5, -5, 99999, -7, 0, 2147483647 }");
    // The texts to replace are the live records. The stored preset differs in the value changed
    // last, here a Rate of -0.75 instead of 0.5, so it does not match.
    replace("{ 0.5, 1.25, 60 450, 12 }", "{ -99, 0.25, -5 1e9, 400 }");
    WriteFile(path, text);
    Open(path);
    EXPECT_EQ(Record(*Find("10Harmonics_1")), "{ 2000, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1 }");
    // The fifth value, 99, stops at 24, the sixteenth, 99999, at 1024, and the ninth, 0, is raised
    // to 0.0001.
    EXPECT_EQ(Record(*Find("Arpeggiator_1")),
              "{ 1, 1, 0, 2, 24, 0, 1, 0, 0.0001, 0, 1, 12, 1, 1, 0, 1024, -7, 0, 2147483647 }")
        << "the pattern words and the pitch set are kept as they are";
    // A Spacing of 0.25 rises to its least value, 2^(1/1200), printed as 1.00058. The two ends of
    // the range are clamped separately, -5 to 20 and 1e9 to 10000.
    EXPECT_EQ(Record(*Find("RissetTones_1")), "{ -5, 1.00058, 20 10000, 50 }");
}

TEST_F(SourceDocument, CopyAndPasteKeepEachWhole)
{
    Build();
    const std::vector<std::string> names = {"10Harmonics_1", "Arpeggiator_1", "RissetTones_1"};
    const pf::PastedContraptions pasted = CopyAndPaste(names);
    ASSERT_EQ(pasted.contraptions.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        PFContraption& original = *Find(names[i]);
        PFContraption& copy = *pasted.contraptions[i];
        // The copy lives in the same document as its original, so it needs a name of its own; the
        // record does not contain the name and can match exactly.
        EXPECT_NE(copy.Name(), original.Name());
        EXPECT_EQ(Record(copy), Record(original)) << original.Name();
        // Record shows only the live values, so preset 5 is written out and compared separately.
        pf::TextWriter a, b;
        original.Preset(5).Write(a);
        copy.Preset(5).Write(b);
        EXPECT_EQ(b.Take(), a.Take()) << original.Name();
    }
}

} // namespace
