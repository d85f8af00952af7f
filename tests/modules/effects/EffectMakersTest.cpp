// The makers of the effects library: each type's name, palette category, help topic, inlets and
// outlets; contraptions of every type in a document, saved and read back; and values out of range
// in documents, presets and clipboard texts, clamped as they are read.

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "modules/effects/EffectMakers.h"
#include "modules/effects/PFCmixReverb.h"
#include "modules/effects/PFGain.h"
#include "modules/effects/PFSDelay.h"
#include "modules/sources/SourceMakers.h"
#include "patch/ContraptionClipboardText.h"
#include "patch/PFContraption.h"
#include "patch/PFContraptionFactory.h"
#include "patch/PFDocument.h"
#include "patch/testing/PFFakes.h"
#include "tests/modules/effects/EffectDocumentFixture.h"
#include "tests/modules/effects/EffectTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace pf::test;

// Checks the effect makers first on their own and then through whole documents. The table test
// pairs each maker with a row by position. The others build contraptions, save them and read them
// back, comparing the text that Record() writes from a processor's live properties with the text a
// preset writes. The swept-effects fixture adds source types and a listener, so a chain can also
// be compared by sound. The clamping tests edit the saved text before opening it again, so each
// text they look for must match what the writer produces, down to spaces and order.
TEST(EffectMakers, EveryTypeWithItsCategoryHelpAndPorts)
{
    // The port and property counts follow from the channels. M3Mixer has 3 inlets and 4
    // properties, a gain for each channel and a master. S3Mixer takes a pair of inlets for each
    // gain, so 6 inlets and again 4 properties. P3Mixer has a gain and a pan for each channel and
    // a master, 7 in all. 5Combs has an input gain and three values for each of five combs, 16.
    struct Row {
        const char* type;
        const char* category;
        int help, inlets, outlets, properties;
    } const rows[] = {
        {"NastyReverb", "Effects", 1009, 1, 2, 2},
        {"M2Buss", "Busses", 1018, 2, 1, 0},     {"M3Buss", "Busses", 1018, 3, 1, 0},
        {"M4Buss", "Busses", 1018, 4, 1, 0},     {"M6Buss", "Busses", 1018, 6, 1, 0},
        {"M8Buss", "Busses", 1018, 8, 1, 0},     {"M12Buss", "Busses", 1018, 12, 1, 0},
        {"S2Buss", "Busses", 1019, 4, 2, 0},     {"S3Buss", "Busses", 1019, 6, 2, 0},
        {"S4Buss", "Busses", 1019, 8, 2, 0},     {"S6Buss", "Busses", 1019, 12, 2, 0},
        {"S8Buss", "Busses", 1019, 16, 2, 0},    {"S12Buss", "Busses", 1019, 24, 2, 0},
        {"Crossfader", "Mixers", 1017, 4, 2, 4},
        {"M2Mixer", "Mixers", 1016, 2, 1, 3},    {"M3Mixer", "Mixers", 1016, 3, 1, 4},
        {"M4Mixer", "Mixers", 1016, 4, 1, 5},    {"M6Mixer", "Mixers", 1016, 6, 1, 7},
        {"M8Mixer", "Mixers", 1016, 8, 1, 9},    {"M12Mixer", "Mixers", 1016, 12, 1, 13},
        {"S2Mixer", "Mixers", 1014, 4, 2, 3},    {"S3Mixer", "Mixers", 1014, 6, 2, 4},
        {"S4Mixer", "Mixers", 1014, 8, 2, 5},    {"S6Mixer", "Mixers", 1014, 12, 2, 7},
        {"S8Mixer", "Mixers", 1014, 16, 2, 9},   {"S12Mixer", "Mixers", 1014, 24, 2, 13},
        {"P2Mixer", "Mixers", 1015, 2, 2, 5},    {"P3Mixer", "Mixers", 1015, 3, 2, 7},
        {"P4Mixer", "Mixers", 1015, 4, 2, 9},    {"P6Mixer", "Mixers", 1015, 6, 2, 13},
        {"P8Mixer", "Mixers", 1015, 8, 2, 17},   {"P12Mixer", "Mixers", 1015, 12, 2, 25},
        // The swept effects and the tuned combs.
        {"Flanger", "Effects", 1010, 1, 1, 4},   {"Phaser", "Effects", 1022, 1, 1, 4},
        {"5Combs", "Filters", 1012, 1, 1, 16},
        {"RingAM", "Effects", 1007, 2, 1, 2},
        {"SDelay", "Effects", 1008, 2, 2, 5},
        {"SSpat", "Effects", 1020, 1, 3, 11},
        {"4x4Matrix", "Mixers", 1023, 4, 4, 17}, {"8x8Matrix", "Mixers", 1023, 8, 8, 65},
        {"Shaper", "Effects", 1027, 1, 1, 30},
        {"Invert", "Mixers", 1028, 1, 1, 0},
        {"MGain", "Mixers", 1029, 1, 1, 1},      {"SGain", "Mixers", 1029, 2, 2, 1},
        {"QGain", "Mixers", 1029, 4, 4, 1},      {"OGain", "Mixers", 1029, 8, 8, 1},
    };
    const std::vector<PFContraptionMaker*> makers = pf::EffectMakers();
    // The sizes must agree before the loop, since the loop indexes the rows with the makers'
    // positions. A fatal check ends the test here instead of reading past the table.
    ASSERT_EQ(makers.size(), std::size(rows)) << "every type once";
    for (std::size_t i = 0; i < makers.size(); ++i) {
        const Row& row = rows[i];
        PFContraptionMaker* maker = makers[i];
        SCOPED_TRACE(row.type);
        EXPECT_EQ(maker->TypeName(), row.type) << "in the order of the program's list";
        EXPECT_EQ(pf::FindEffectMaker(row.type), maker);
        EXPECT_EQ(maker->Category(), row.category);
        EXPECT_EQ(maker->HelpContext(), row.help);
        EXPECT_FALSE(maker->HasUniqueNames());
        EXPECT_FALSE(maker->HasForm()) << "windows come with the user interface";
        PFContraption* c = maker->CreateContraption("");
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->InletCount(), row.inlets);
        EXPECT_EQ(c->OutletCount(), row.outlets);
        EXPECT_EQ(c->Properties().Count(), row.properties);
        EXPECT_EQ(c->Processor().Context(), nullptr) << "built in no graph";
        // The maker was called directly and no document took the contraption, so the test has to
        // delete it.
        delete c;
    }
    // TestGen is a type of the sources library, so the effects' own lookup must not find it.
    EXPECT_EQ(pf::FindEffectMaker("TestGen"), nullptr);
}

using EffectDocument = pf::test::EffectDocumentFixture;

TEST_F(EffectDocument, EveryTypeReadsBackAsItWasSaved)
{
    // Keyed by contraption name, so the later count comparison also fails if two contraptions
    // share a name.
    std::map<std::string, std::string> records;
    for (PFContraptionMaker* maker : pf::EffectMakers()) {
        PFContraption* c = doc->CreateContraptionByType(maker->TypeName());
        ASSERT_NE(c, nullptr) << maker->TypeName();
        // Move every double off its default, inside its range.
        SGPropertyTable& table = c->Properties();
        // Integer and range properties keep their defaults. The factor 0.375 is exact in binary,
        // so a range of 0 to 1 gives 0.375 and one of 0 to 4 gives 1.5, and both survive being
        // written as text.
        for (int i = 0; i < table.Count(); ++i) {
            const SGPropertyInfo& info = table.GetPropertyInfo(i);
            if (info.Kind() == SGKindDouble) {
                const double v = info.Minimum() + (info.Maximum() - info.Minimum()) * 0.375;
                table.GetProperty(i).SetValue(&v);
            }
        }
        // Stored after the values were moved, so the file carries them twice, once live and once
        // in slot 3.
        c->StorePreset(3);
        records[c->Name()] = Record(*c);
    }
    const std::string path = Save("every.pfz");
    // Emptying the document first means that whatever Find() returns afterwards came from the
    // file.
    doc->Clear();
    Open(path);
    ASSERT_EQ(doc->ContraptionCount(), static_cast<int>(records.size()));
    for (const auto& [name, record] : records) {
        PFContraption* c = Find(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(Record(*c), record) << name;
        // A preset of a type without properties is written as an empty one.
        EXPECT_EQ(c->IsPresetStored(3), c->Properties().Count() > 0) << name;
    }
    EXPECT_EQ(Record(*Find("S12Buss_1")), "{  }") << "a bus keeps an empty property list";
    // The first three properties of the delay are not doubles and keep 0, 200 and 200. The two
    // doubles run from 0 to 1 and so hold 0.375.
    EXPECT_EQ(Record(*Find("SDelay_1")), "{ 0, 200, 200, 0.375, 0.375 }");
}

// ---- The swept effects and the tuned combs in a document

using pf::test::Listener;

// A test generator through the flanger, the phaser and the combs to a listener, every value off
// its default (the sweep ranges included) and a preset stored in each.
class SweptEffectsDocument : public EffectDocument {
protected:
    // The base goes first because it creates the document. The source types and the listener are
    // then added to the factory, and the noise seed is fixed before BuildChain() makes any
    // processor.
    void SetUp() override
    {
        EffectDocument::SetUp();
        for (PFContraptionMaker* maker : pf::SourceMakers())
            ASSERT_GE(PFContraptionFactory::Instance().RegisterMaker(*maker), 0);
        ASSERT_GE(PFContraptionFactory::Instance().RegisterMaker(listener), 0);
        pf::SetNoiseSeedSeconds(4242); // every processor made from here on dithers alike
    }
    // The base destroys the document first, so no contraption of the extra types is left when
    // their makers are unregistered. The noise seed is shared by the whole process and has to go
    // back to its default for the tests that follow.
    void TearDown() override
    {
        EffectDocument::TearDown();
        for (PFContraptionMaker* maker : pf::SourceMakers())
            PFContraptionFactory::Instance().UnregisterMaker(*maker);
        PFContraptionFactory::Instance().UnregisterMaker(listener);
        pf::SetNoiseSeedSeconds(ProcessorHarness::kDefaultNoiseSeconds);
    }

    // A range property takes two ends, so the value becomes the low end and 3.5 times the value
    // the high one: 130.5 gives 130.5 to 456.75. Both are exact as floats, which keeps the
    // expected records short.
    static void Set(PFContraption& c, const std::string& name, double value)
    {
        SGProperty& p = c.Properties().FindProperty(name);
        if (p.Kind() == SGKindRange)
            static_cast<SGRangeProperty&>(p).SetValue(static_cast<float>(value), static_cast<float>(value * 3.5));
        else
            p.SetValue(&value);
    }
    // Sets the values, then stores preset 4, then changes one live value, so live and stored
    // states differ. The flanger's feedback is 0.5 in the preset and 0.125 live; the third comb's
    // gain is 1 in the preset and 0.125 live. A reader that mixed up the two would be noticed. The
    // numbers are binary fractions, so their text is exact.
    void BuildChain()
    {
        PFContraption* gen = doc->CreateContraptionByType("TestGen");
        PFContraption* flanger = doc->CreateContraptionByType("Flanger");
        PFContraption* phaser = doc->CreateContraptionByType("Phaser");
        PFContraption* combs = doc->CreateContraptionByType("5Combs");
        PFContraption* ear = doc->CreateContraptionByType("Listener");
        ASSERT_TRUE(gen && flanger && phaser && combs && ear);
        Set(*gen, "Amplitude", 0.5);
        Set(*flanger, "FrequencyRange", 130.5);
        Set(*flanger, "Rate", 3.25);
        Set(*flanger, "Feedback", 0.5);
        Set(*flanger, "WetDryMix", 0.25);
        Set(*phaser, "FrequencyRange", 250.25);
        Set(*phaser, "Rate", 0.125);
        Set(*phaser, "Feedback", 0.375);
        Set(*phaser, "Depth", 0.625);
        Set(*combs, "InputGain", 0.75);
        for (int k = 0; k < 5; ++k) {
            const std::string n = std::to_string(k);
            Set(*combs, "Frequency_" + n, 97.5 + 211.25 * k);
            Set(*combs, "ReverbTime_" + n, 0.5 + 0.75 * k);
            Set(*combs, "Gain_" + n, 1.25 - 0.125 * k);
        }
        for (PFContraption* c : {flanger, phaser, combs}) {
            c->StorePreset(4);
            // This change has to follow StorePreset(), or the preset would take the new value as
            // well.
            Set(*c, c == combs ? "Gain_2" : "Feedback", 0.125);
        }
        ASSERT_TRUE(doc->Connect(*gen, 0, *flanger, 0));
        ASSERT_TRUE(doc->Connect(*flanger, 0, *phaser, 0));
        ASSERT_TRUE(doc->Connect(*phaser, 0, *combs, 0));
        ASSERT_TRUE(doc->Connect(*combs, 0, *ear, 0));
    }
    // What the listener hears of the whole chain over some blocks of the document.
    std::vector<float> Render()
    {
        // Fatal assertions cannot be used in a function that returns a value, so a missing
        // listener is recorded as a failure and an empty result is returned.
        PFContraption* ear = Find("Listener_1");
        EXPECT_NE(ear, nullptr);
        if (!ear)
            return {};
        // The listener appends each block to what it heard before. Two renders can be compared
        // from the first sample because reopening the document makes a new listener, which starts
        // empty.
        for (int b = 0; b < 200; ++b)
            doc->ProcessBlock();
        return dynamic_cast<Listener&>(ear->Processor()).heard;
    }

    // The factory is given a reference to this maker, so it has to live until TearDown() has
    // unregistered it. As a member of the fixture it does.
    PFFormlessContraptionMakerTemplate<Listener> listener{"Listener", "Test", 0};
};

TEST_F(SweptEffectsDocument, SavesReopensSavesAgainByteForByteAndRendersTheSameSamples)
{
    BuildChain();
    const std::vector<float> first = Render();
    // Two silent renders would be equal too, so the comparison below means something only if the
    // chain gives a signal.
    EXPECT_GT(Peak(first), 0.01f) << "the chain sounds";
    const std::string a = Save("a.pfz");
    doc->Clear();
    Open(a);
    const std::string b = Save("b.pfz");
    // Saving what was just read must give the same bytes, which covers values, presets,
    // connections and their order at once.
    EXPECT_EQ(ReadFile(a), ReadFile(b));
    const std::vector<float> again = Render();
    // The comparison is exact, without a tolerance. It can hold because the seed fixed in SetUp()
    // makes the dither of the rebuilt processors repeat.
    EXPECT_EQ(again, first) << DescribeBitDifference(again, first);
    // The live values and the stored presets came back.
    EXPECT_EQ(Record(*Find("Flanger_1")), "{ 130.5 456.75, 3.25, 0.125, 0.25 }");
    EXPECT_EQ(Record(*Find("Phaser_1")), "{ 250.25 875.875, 0.125, 0.125, 0.625 }");
    pf::TextWriter preset;
    Find("Phaser_1")->Preset(4).Write(preset);
    // The preset still has the feedback of 0.375 that was stored, while the live record above has
    // 0.125.
    EXPECT_EQ(preset.Take(), "{ 250.25 875.875, 0.125, 0.375, 0.625 }");
}

TEST_F(SweptEffectsDocument, ValuesOutOfRangeAreClampedAsTheyAreRead)
{
    BuildChain();
    const std::string path = Save("wild.pfz");
    std::string text = ReadFile(path);
    // Replaces the first match. The texts searched for hold the live values changed after the
    // presets were stored, so they cannot match a preset. A failed search ends just the lambda,
    // and the test goes on.
    auto replace = [&](const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    replace("{ 130.5 456.75, 3.25, 0.125, 0.25 }", "{ -1e30 1e30, 1e9, -7, 2 }");
    replace("{ 250.25 875.875, 0.125, 0.125, 0.625 }", "{ 0 0, -1, 95, -1e-30 }");
    replace("{ 0.75, 97.5, 308.75, 520, 731.25, 942.5, 0.5, 1.25, 2, 2.75, 3.5, 1.25, 1.125, 0.125, 0.875, "
            "0.75 }",
            "{ 9, 1, 1e300, -16, 0, 2001, 0, -1, 1e-300, 11, 1e9, -1, 99, 1.5, 1e308, 0 }");
    WriteFile(path, text);
    Open(path);
    // Each end of the range is held on its own: -1e30 becomes 20 and 1e30 becomes 4000. The rate
    // 1e9 becomes 100, the feedback -7 becomes 0 and the mix 2 becomes 1.
    EXPECT_EQ(Record(*Find("Flanger_1")), "{ 20 4000, 100, 0, 1 }");
    EXPECT_EQ(Record(*Find("Phaser_1")), "{ 20 20, 0.001, 0.95, 0 }");
    // Among the gains, -1 becomes 0, 99 and 1e308 become 1.5, and 1.5 stays because it lies on the
    // limit. Among the frequencies, 1 rises to 16 and 2001 falls to 2000.
    EXPECT_EQ(Record(*Find("5Combs_1")),
              "{ 1, 16, 2000, 16, 16, 2000, 0.02, 0.02, 0.02, 10, 10, 0, 1.5, 1.5, 1.5, 0 }");
}

TEST_F(SweptEffectsDocument, CopyAndPasteKeepTheChainWhole)
{
    BuildChain();
    std::vector<pf::SelectedContraption> selection;
    for (const char* name : {"Flanger_1", "Phaser_1", "5Combs_1"})
        selection.push_back({Find(name), {10, 10}});
    const std::string text = pf::WriteContraptionsText(*doc, selection);
    const pf::PastedContraptions pasted = pf::PasteContraptionsText(*doc, text, {100, 100});
    ASSERT_EQ(pasted.contraptions.size(), 3u);
    // The chain has four connections, but the generator and the listener are not selected. A
    // connection is copied when both its ends are, which leaves two.
    EXPECT_EQ(pasted.connections.size(), 2u) << "flanger to phaser to combs";
    for (std::size_t i = 0; i < 3; ++i) {
        PFContraption& original = *selection[i].contraption;
        PFContraption& copy = *pasted.contraptions[i];
        EXPECT_NE(copy.Name(), original.Name());
        EXPECT_EQ(Record(copy), Record(original)) << original.Name();
        pf::TextWriter a, b;
        original.Preset(4).Write(a);
        copy.Preset(4).Write(b);
        EXPECT_EQ(b.Take(), a.Take()) << original.Name();
    }
}

TEST_F(EffectDocument, ValuesOutOfRangeInADocumentAreClampedAsTheyAreRead)
{
    doc->CreateContraptionByType("SDelay")->StorePreset(0);
    doc->CreateContraptionByType("NastyReverb");
    doc->CreateContraptionByType("P2Mixer");
    doc->CreateContraptionByType("OGain");
    const std::string path = Save("hostile.pfz");
    std::string text = ReadFile(path);
    // Replace each record (and the delay's preset) with values far outside their ranges.
    auto replace = [&](const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    // The preset was stored from untouched values, so this text occurs in it too. The first match
    // is the live record; the next search starts with the brace that opens the preset list, which
    // singles out the preset.
    replace("{ 0, 200, 200, 0.3, 1 }", "{ 5, 99999, -5, 7, -1 }");    // the live values
    replace("{ { 0, 200, 200, 0.3, 1 }", "{ { 1, 4, 123456, -2, 3 }"); // preset 1
    replace("{ 1, 0.5 }", "{ 1e300, -1 }");
    replace("{ 0, 0, 0.5, 0, 0.5 }", "{ 2, -3, 1.7, 9, -0.5 }");
    replace("{ 0 }", "{ 4.5 }");
    WriteFile(path, text);

    Open(path);
    // The two delays are held between 1 and 2000, so 99999 becomes 2000 and -5 becomes 1. The unit
    // 5 passes through unchanged.
    EXPECT_EQ(Record(*Find("SDelay_1")), "{ 5, 2000, 1, 1, 0 }") << "a fixed property is left to its processor";
    EXPECT_EQ(Record(*Find("NastyReverb_1")), "{ 10, 0 }");
    EXPECT_EQ(Record(*Find("P2Mixer_1")), "{ 1, 0, 1, 1, 0 }");
    EXPECT_EQ(Record(*Find("OGain_1")), "{ 4 }");
    pf::TextWriter out;
    Find("SDelay_1")->Preset(0).Write(out);
    EXPECT_EQ(out.Take(), "{ 1, 4, 2000, 0, 1 }");
}

TEST_F(EffectDocument, PresetsPastedFromTheClipboardAreClamped)
{
    PFContraption* gain = doc->CreateContraptionByType("MGain");
    ports.clipboard.text = "preset: MGain { 400 }";
    ASSERT_TRUE(gain->CanPastePreset());
    gain->PastePreset(2);
    // Recalling the slot copies the pasted preset into the live gain, where the clamp from 400 to
    // the maximum of 4 can be read.
    gain->RecallPreset(2);
    EXPECT_EQ(static_cast<PFGain&>(gain->Processor()).gain.Get(), 4.0);
}

} // namespace
