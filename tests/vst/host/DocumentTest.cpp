// Documents with plug-in contraptions: saving and reopening byte for byte (parameters and chunk),
// what reading sends to the plug-in, a chunk as the whole state, values reported outside 0..1,
// parameters whose cut names repeat, records longer or shorter than the plug-in, and a document
// whose plug-in library has gone.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "patch/PFPropertyController.h"
#include "patch/PFPropertyControllerTable.h"
#include "platform/SGMutex.h"
#include "signal/SGDynSigContext.h"
#include "tests/vst/VstTestSupport.h"

namespace {

using pf::test::kCallSetParameter;
using pf::test::PluginPath;
using pf::test::ProbeOf;
using pf::test::TestPluginCall;
using pf::test::VstFixture;
namespace op = pf::vst::op;

// Reads in binary mode, so that no line-end conversion can hide a difference between two saved
// documents. A file that cannot be opened gives an empty string, not an error.
std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One probe records the calls of every instance of its library, so the calls of a single instance
// have to be picked out by its effect. Their order is kept, which the checks on switching off and
// on rely on.
std::vector<TestPluginCall> CallsOf(const std::vector<TestPluginCall>& calls, const AEffect* effect)
{
    std::vector<TestPluginCall> mine;
    for (const TestPluginCall& call : calls) {
        if (call.effect == effect)
            mine.push_back(call);
    }
    return mine;
}

// Pointers to contraptions don't carry over when a document is opened again, so the tests look
// them up by name; null when there is none.
PFContraption* Find(PFDocument& doc, const std::string& name)
{
    for (int i = 0; i < doc.ContraptionCount(); ++i) {
        if (doc.GetContraption(i)->Name() == name)
            return doc.GetContraption(i);
    }
    return nullptr;
}

TEST_F(VstFixture, ADocumentWithPluginsReopensWithTheirParametersAndChunkAndSavesByteForByte)
{
    Plugin("Gain", "tp_gain");
    Plugin("Synth", "tp_chunkstate");
    PFContraption* ramp = doc->CreateContraptionByType("Ramp");
    PFContraption* gain = doc->CreateContraptionByType("Gain");
    PFContraption* synth = doc->CreateContraptionByType("Synth");
    PFContraption* out = doc->CreateContraptionByType("Sink");
    ASSERT_TRUE(ramp && gain && synth && out);
    ASSERT_TRUE(doc->Connect(*ramp, 0, *gain, 0) && doc->Connect(*gain, 0, *out, 0) &&
                doc->Connect(*synth, 1, *out, 1));
    Proc(gain).Parameter(0).SetValue(0.3);
    Proc(gain).Parameter(2).SetValue(0.0625);
    Proc(synth).Parameter(1).SetValue(0.25);
    // The block hands the values just set to the plug-ins before the chunk is taken from the
    // synth.
    doc->ProcessBlock();
    auto* synthProbe = ProbeOf(PluginPath("tp_chunkstate"));
    // The patch name belongs to no parameter, so if it is back after reopening, the chunk must
    // have brought it.
    synthProbe->setPatchName(&Proc(synth).Effect(), "Bright Pad");
    const auto chunk = Proc(synth).GetChunk();
    ASSERT_TRUE(chunk);
    const std::string chunkText(chunk->begin(), chunk->end());
    EXPECT_EQ(chunkText.substr(0, 6), "TPSY2:");
    EXPECT_EQ(chunkText.substr(chunkText.size() - 10), "Bright Pad");

    const std::string first = temp.File("first.pfz");
    dialogs.savePaths.push_back(first);
    ASSERT_TRUE(doc->SaveAs());
    const std::string saved = Contents(first);
    // The record lists the values in parameter order, including 0.5625, which was not touched. A
    // plug-in with a chunk adds it as a last, quoted element.
    EXPECT_NE(saved.find("{ 0.3, 0.5625, 0.0625 }"), std::string::npos) << saved;
    EXPECT_NE(saved.find("{ 0.5, 0.25, \"chunk:" + pf::vst::EncodeChunk(*chunk) + "\" }"), std::string::npos)
        << saved;

    auto* gainProbe = ProbeOf(PluginPath("tp_gain"));
    // The first instance's calls are dropped here, before the document is opened again, so that
    // mainly the reading is left in the record.
    gainProbe->ClearCalls();
    ASSERT_TRUE(doc->Open(first));
    EXPECT_TRUE(sink.messages.empty());
    PFContraption* gain2 = Find(*doc, "Gain_1");
    PFContraption* synth2 = Find(*doc, "Synth_1");
    ASSERT_TRUE(gain2 && synth2);
    EXPECT_EQ(synthProbe->patchName(&Proc(synth2).Effect()), std::string("Bright Pad"));
    EXPECT_EQ(Proc(synth2).Parameter(1).Get(), 0.25);
    EXPECT_EQ(Proc(gain2).Parameter(0).Get(), 0.3);

    // Reading switched the new plug-in off and on, then sent every stored value once.
    const auto calls = CallsOf(gainProbe->Calls(), &Proc(gain2).Effect());
    std::size_t lastMains = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].what == op::MainsChanged)
            lastMains = i;
    }
    // Guards the index lastMains - 1 below, and also fails when no MainsChanged was found, since
    // lastMains then stays 0.
    ASSERT_GE(lastMains, 1u);
    EXPECT_EQ(calls[lastMains - 1].what, op::MainsChanged);
    EXPECT_EQ(calls[lastMains - 1].value, 0);
    EXPECT_EQ(calls[lastMains].value, 1);
    std::vector<std::pair<int32_t, float>> sends;
    // Counting starts after the last switch-on: a value sent before it doesn't count, and one sent
    // twice after it would make the lists differ.
    for (std::size_t i = lastMains + 1; i < calls.size(); ++i) {
        if (calls[i].what == kCallSetParameter)
            sends.emplace_back(calls[i].index, calls[i].opt);
    }
    const std::vector<std::pair<int32_t, float>> expected = {{0, 0.3f}, {1, 0.5625f}, {2, 0.0625f}};
    EXPECT_EQ(sends, expected);

    const std::string second = temp.File("second.pfz");
    dialogs.savePaths.push_back(second);
    ASSERT_TRUE(doc->SaveAs());
    // Equality of the whole file shows that a round trip changes nothing, neither the numbers as
    // written nor the encoded chunk.
    EXPECT_EQ(Contents(second), saved);
}

TEST_F(VstFixture, ARecordLongerOrShorterThanThePluginReadsWhatFits)
{
    Plugin("Gain", "tp_gain");
    Plugin("Synth", "tp_synth");
    PFContraption* gain = doc->CreateContraptionByType("Gain");
    PFContraption* synth = doc->CreateContraptionByType("Synth");
    ASSERT_TRUE(gain && synth);
    struct Case {
        PFContraption* contraption;
        const char* record;
        bool good;
        // Expected values of the leading parameters, compared one by one; empty for a record that
        // must be refused.
        std::vector<double> values;
        const char* patchName; // the synth's, afterwards
    } const cases[] = {
        {gain, "{ 0.1, 0.2, 0.3, 0.4, 0.5 }", true, {0.1, 0.2, 0.3}, nullptr},
        {gain, "{ 0.1 }", true, {0.1, 0.5625, 0.625}, nullptr},
        {gain, "{  }", true, {0.5, 0.5625, 0.625}, nullptr},
        {gain, "{ 0.1, 0.2, 0.3, \"chunk:TWFu\", 7 }", true, {0.1, 0.2, 0.3}, nullptr},
        // Values beyond 0..1 are brought into the range, as a preset's are.
        {gain, "{ 1.4, -0.25, 1e300 }", true, {1.0, 0.0, 1.0}, nullptr},
        {gain, "{ 0.1 0.2 }", false, {}, nullptr},
        {gain, "0.1, 0.2", false, {}, nullptr},
        // This plug-in's chunk holds only a patch name: values other than its own still reach it.
        {synth, "{ 0.1, 0.2, \"chunk:VFBTWTE6Q2VsbG8=\" }", true, {0.1, 0.2}, "Cello"},
        {synth, "{ \"chunk:VFBTWTE6SGFycA==\" }", true, {0.5, 0.5625}, "Harp"},
        {synth, "{ 0.3, \"chunk:@@@@\" }", true, {0.3, 0.5625}, "Init"}, // not base64: no chunk
        {synth, "{ 0.3, \"chunk:VFBTWTE6SGFycA== }", false, {}, "Init"}, // unterminated
    };
    auto* synthProbe = ProbeOf(PluginPath("tp_synth"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        VSTSignalProcessor& p = Proc(c.contraption);
        // Every case starts from 0.5, 0.5625, 0.625, so a parameter the record doesn't mention can
        // be told by its old value: "{ 0.1 }" must leave 0.1, 0.5625, 0.625.
        for (int i = 0; i < p.ParameterCount(); ++i)
            p.Parameter(i).SetValue(0.5 + 0.0625 * i);
        // A known name is set first, so a chunk that was not applied shows as "Init" still
        // standing.
        synthProbe->setPatchName(&Proc(synth).Effect(), "Init");
        pf::TextReader in(c.record);
        p.ReadProperties(in);
        EXPECT_EQ(in.Good(), c.good);
        // For a refused record the test stops here and compares neither values nor patch name.
        if (!c.good)
            continue;
        // Surplus elements must be consumed as well, such as the fourth and fifth value of the
        // first case or the 7 after a chunk. Otherwise the text that follows in a document would
        // be read out of step.
        EXPECT_TRUE(in.AtEnd());
        for (std::size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(p.Parameter(static_cast<int>(i)).Get(), c.values[i]) << i;
        if (c.patchName) {
            EXPECT_EQ(synthProbe->patchName(&p.Effect()), std::string(c.patchName));
        }
    }
}

// A new contraption of the type whose first outlet feeds a sink, so that every block processes it;
// none when that fails.
PFContraption* Heard(PFDocument& doc, const std::string& type)
{
    PFContraption* c = doc.CreateContraptionByType(type);
    PFContraption* out = doc.CreateContraptionByType("Sink");
    // The conditions are tested from left to right, so Connect is not reached with a contraption
    // that could not be made.
    return c && out && doc.Connect(*c, 0, *out, 0) ? c : nullptr;
}

// The samples of an outlet over a few blocks, from a reset.
std::vector<float> Render(PFDocument& doc, PFContraption& c, int outlet)
{
    // Both renderings that are to be compared must start from the same state, so the processors
    // are reset first. The samples are then copied after each block, giving four times
    // SGBlockLength in order.
    doc.ResetProcessors();
    std::vector<float> samples;
    for (int block = 0; block < 4; ++block) {
        doc.ProcessBlock();
        const SGSignal& s = c.Processor().OutletSignal(outlet);
        samples.insert(samples.end(), &s[0], &s[0] + SGBlockLength);
    }
    return samples;
}

TEST_F(VstFixture, ADocumentHoldingAChunkReopensToTheChunksStateAndSoundsTheSame)
{
    // A deterministic synthesiser whose chunk holds its whole state, parameters included.
    Plugin("Synth", "tp_chunkstate");
    PFContraption* synth = Heard(*doc, "Synth");
    ASSERT_NE(synth, nullptr);
    auto* probe = ProbeOf(PluginPath("tp_chunkstate"));
    // Turned in its own editor to values six significant digits do not hold.
    probe->editParameter(&Proc(synth).Effect(), 0, 0.123456789f);
    // Written with six digits the two values would be 0.123457 and 0.765432, so the exact floats
    // expected after reopening can come from nothing but the chunk.
    probe->editParameter(&Proc(synth).Effect(), 1, 0.7654321f);
    probe->setPatchName(&Proc(synth).Effect(), "Glass");
    const std::vector<float> before = Render(*doc, *synth, 0);
    // Two silent renderings would be equal whatever the plug-in's state, so the sound is checked
    // to be there first.
    ASSERT_NE(before[100], 0.0f);

    Saved();
    ASSERT_TRUE(doc->Open(temp.File("saved.pfz")));
    PFContraption* synth2 = Find(*doc, "Synth_1");
    ASSERT_NE(synth2, nullptr);
    AEffect& effect = Proc(synth2).Effect();
    // The record holds rounded values next to the chunk. If they were sent after it and won, the
    // plug-in would end up with 0.123457 here.
    EXPECT_EQ(probe->parameter(&effect, 0), 0.123456789f) << "the chunk's value, not the rounded one";
    EXPECT_EQ(probe->parameter(&effect, 1), 0.7654321f);
    EXPECT_EQ(probe->patchName(&effect), std::string("Glass"));
    EXPECT_EQ(Proc(synth2).Parameter(0).Get(), static_cast<double>(0.123456789f)) << "shown as the plug-in holds it";
    // The property took its value from the plug-in, so nothing may be waiting to be sent; sending
    // a rounded value would undo the exact one.
    EXPECT_FALSE(Proc(synth2).Parameter(0).IsChanged());
    // Compared sample for sample without a tolerance, which works because the synthesiser is
    // deterministic and Render resets it.
    EXPECT_EQ(Render(*doc, *synth2, 0), before);
}

TEST_F(VstFixture, ValuesAPluginReportsOutsideTheRangeAreKeptWithinItAsTakenSoAReopenedDocumentSoundsTheSame)
{
    Plugin("Gain", "tp_gain");
    PFContraption* ramp = doc->CreateContraptionByType("Ramp");
    PFContraption* gain = doc->CreateContraptionByType("Gain");
    PFContraption* out = doc->CreateContraptionByType("Sink");
    ASSERT_TRUE(ramp && gain && out);
    ASSERT_TRUE(doc->Connect(*ramp, 0, *gain, 0) && doc->Connect(*gain, 0, *out, 0));
    auto* probe = ProbeOf(PluginPath("tp_gain"));
    AEffect& effect = Proc(gain).Effect();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        int32_t index;
        float reported; // in the plug-in's own editor
        double kept;    // by the property at once, and handed back to the plug-in
        // Whether the next block must send the value back, which is so when the plug-in holds
        // something other than what was kept.
        bool handedBack;
    } const cases[] = {
        {0, 1.5f, 1.0, true},
        {1, -0.25f, 0.0, true},
        {2, inf, 1.0, true},
        {2, -inf, 0.0, true},
        {1, std::nanf(""), 0.0, true}, // the property keeps what it held
        {2, 0.25f, 0.25, false},       // in range: not sent back
    };
    // The rows build on each other, so their order matters. The NaN row expects 0.0 because the
    // -0.25 row left parameter 1 there, and the last row of each index sets what the reopened
    // document must play.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " " << c.reported);
        probe->editParameter(&effect, c.index, c.reported);
        EXPECT_EQ(Proc(gain).Parameter(c.index).Get(), c.kept);
        // Cleared after the edit, so the count below covers what the block sends: one call for a
        // corrected value, none for 0.25, which the plug-in already holds.
        probe->ClearCalls();
        doc->ProcessBlock();
        EXPECT_EQ(pf::test::ParameterSends(probe->Calls()).size(), c.handedBack ? 1u : 0u);
        EXPECT_EQ(probe->parameter(&effect, c.index), static_cast<float>(c.kept)) << "the plug-in plays what is kept";
    }
    const SGSignal& in = ramp->Processor().OutletSignal(0);
    doc->ProcessBlock();
    // Parameter 0 was brought from 1.5 to 1.0, so the sample must pass unchanged. A plug-in still
    // playing its own value would give one and a half times as much.
    EXPECT_EQ(Proc(gain).OutletSignal(0)[7], in[7] * 1.0f);

    Saved();
    ASSERT_TRUE(doc->Open(temp.File("saved.pfz")));
    PFContraption* gain2 = Find(*doc, "Gain_1");
    PFContraption* ramp2 = Find(*doc, "Ramp_1");
    ASSERT_TRUE(gain2 && ramp2);
    doc->ProcessBlock();
    // What the last row for each index left behind: 1.5 kept as 1.0, NaN over a held 0.0, and 0.25
    // after the two infinities.
    const std::vector<float> plays = {1.0f, 0.0f, 0.25f};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(probe->parameter(&Proc(gain2).Effect(), i), plays[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(Proc(gain2).OutletSignal(0)[7], ramp2->Processor().OutletSignal(0)[7] * 1.0f) << "sounds the same";
}

TEST_F(VstFixture, StartValuesOutsideTheRangeAreKeptWithinItAndHandedBack)
{
    Plugin("Wild", "tp_wildstart"); // starts at 1.5, -0.25 and NaN
    PFContraption* c = Heard(*doc, "Wild");
    ASSERT_NE(c, nullptr);
    // The limits apply to start values too: 1.5 becomes 1.0 and -0.25 becomes 0.0, while NaN,
    // which cannot be brought to a nearer end, is kept as 0.0.
    const double kept[] = {1.0, 0.0, 0.0};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Proc(c).Parameter(i).Get(), kept[i]) << i;
    auto* probe = ProbeOf(PluginPath("tp_wildstart"));
    probe->ClearCalls();
    doc->ProcessBlock();
    // The first block must tell the plug-in about all three, once each, or it would go on playing
    // values that differ from those shown and saved.
    const std::vector<std::pair<int32_t, float>> handedBack = {{0, 1.0f}, {1, 0.0f}, {2, 0.0f}};
    EXPECT_EQ(pf::test::ParameterSends(probe->Calls()), handedBack);
}

TEST_F(VstFixture, ParametersWhoseCutNamesRepeatEachHaveAKeyAndEveryValueReachesItsOwnParameter)
{
    Plugin("Dyn", "tp_collide");
    PFContraption* c = Heard(*doc, "Dyn");
    ASSERT_NE(c, nullptr);
    VSTSignalProcessor& p = Proc(c);
    const SGPropertyTable& table = c->Properties();
    // The plug-in's names: "Threshold Low", "Threshold High", "Threshold Knee", "Frequency 1",
    // "Gain #2", "Frequency 2", "Gain", "Gain".
    const std::vector<std::string> shown = {"Threshol", "Threshol", "Threshol", "Frequenc",
                                            "Gain #2",  "Frequenc", "Gain",     "Gain"};
    // A repeated name gets the first number that makes its key unique. The third "Threshol"
    // becomes "Threshol #3", and the second "Gain" has to skip to "Gain #3", because "Gain #2" is
    // already the name of parameter 4. The names shown stay as they are.
    const std::vector<std::string> keys = {"Threshol", "Threshol #2", "Threshol #3", "Frequenc",
                                           "Gain #2",  "Frequenc #2", "Gain",        "Gain #3"};
    ASSERT_EQ(table.Count(), 8);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const auto k = static_cast<std::size_t>(i);
        EXPECT_EQ(table.GetPropertyInfo(i).Name(), shown[k]);
        EXPECT_EQ(table.PropertyKey(i), keys[k]);
        EXPECT_EQ(table.IndexOf(keys[k]), i);
        // Compares addresses: the key must lead to the parameter object itself, since several of
        // them share a name and could share a value.
        EXPECT_EQ(&table.FindProperty(keys[k]), &p.Parameter(i));
    }

    // Controllers: each drives its own parameter.
    std::vector<PFDoublePropertyController*> controllers;
    {
        // The controllers are fetched with the context's mutex held. The inner scope releases it
        // before the next block is processed, also when an assertion leaves the test early.
        SGLock lock(p.Context()->Mutex());
        for (int i = 0; i < 8; ++i) {
            controllers.push_back(dynamic_cast<PFDoublePropertyController*>(c->Controllers().GetController(i)));
            ASSERT_NE(controllers.back(), nullptr);
        }
    }
    doc->ProcessBlock(); // the controllers take up the present values
    for (int i = 0; i < 8; ++i) {
        // Each controller gets its own upper limit, from 0.0625 for the first to 0.9375 for the
        // last in steps of 0.125, and 16384 takes it there. As all eight differ, a value that
        // reached the wrong parameter would show. They are exact in binary, so equality can be
        // tested.
        controllers[static_cast<std::size_t>(i)]->SetLimits(0.0, 0.125 * (i + 1) - 0.0625);
        controllers[static_cast<std::size_t>(i)]->HandleMidiValue(16384);
    }
    auto* probe = ProbeOf(PluginPath("tp_collide"));
    doc->ProcessBlock();
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(p.Parameter(i).Get(), 0.125 * (i + 1) - 0.0625) << i;
        // The property and the plug-in are checked separately, since a value could be right in one
        // and go to the wrong index in the other.
        EXPECT_EQ(probe->parameter(&p.Effect(), i), static_cast<float>(0.125 * (i + 1) - 0.0625)) << i;
    }

    // A preset keeps each value for its own parameter.
    c->StorePreset(3);
    for (int i = 0; i < 8; ++i)
        p.Parameter(i).SetValue(0.0);
    // Preset 3 must not count as the current one any more when it is recalled, with every
    // parameter now at zero.
    c->ClearCurrentPreset();
    c->RecallPreset(3);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(p.Parameter(i).Get(), 0.125 * (i + 1) - 0.0625) << i;

    // A document round trip.
    Saved();
    ASSERT_TRUE(doc->Open(temp.File("saved.pfz")));
    PFContraption* c2 = Find(*doc, "Dyn_1");
    ASSERT_NE(c2, nullptr);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(Proc(c2).Parameter(i).Get(), 0.125 * (i + 1) - 0.0625) << i;
        EXPECT_EQ(probe->parameter(&Proc(c2).Effect(), i), static_cast<float>(0.125 * (i + 1) - 0.0625)) << i;
    }
    // Asks for a controller that is already there, so the one for the last parameter, whose key is
    // "Gain #3", must have come back with the document.
    EXPECT_NE(dynamic_cast<PFDoublePropertyController*>(c2->Controllers().ExistingController(7)), nullptr);
}

TEST_F(VstFixture, ADocumentWhosePluginHasGoneReportsItAndLoadsTheRest)
{
    Plugin("Gain", "tp_gain");
    ASSERT_NE(doc->CreateContraptionByType("Gain"), nullptr);
    ASSERT_NE(doc->CreateContraptionByType("Ramp"), nullptr);
    Saved();
    TearDown(); // the plug-in's maker goes, as when its library left the folder
    // Starts afresh without registering "Gain", while the saved file is still there to be opened.
    // GoogleTest calls TearDown once more at the end, so the call by hand has to be followed by a
    // SetUp.
    SetUp();
    ASSERT_TRUE(doc->Open(temp.File("saved.pfz"))) << "read in part";
    // The missing type is reported once, by its type name, and Open still succeeds with the
    // contraptions it could make.
    ASSERT_EQ(dialogs.unknownReports.size(), 1u);
    EXPECT_EQ(dialogs.unknownReports[0], std::vector<std::string>{"Gain"});
    ASSERT_EQ(doc->ContraptionCount(), 1);
    EXPECT_EQ(doc->GetContraption(0)->TypeName(), "Ramp");
}

} // namespace
