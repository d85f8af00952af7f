// Documents with plug-in contraptions: saving and reopening byte for byte (parameters and chunk),
// what reading sends to the plug-in, records longer or shorter than the plug-in, and a document
// whose plug-in library has gone.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/vst/VstTestSupport.h"

namespace {

using pf::test::kCallSetParameter;
using pf::test::PluginPath;
using pf::test::ProbeOf;
using pf::test::TestPluginCall;
using pf::test::VstFixture;
namespace op = pf::vst::op;

std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<TestPluginCall> CallsOf(const std::vector<TestPluginCall>& calls, const AEffect* effect)
{
    std::vector<TestPluginCall> mine;
    for (const TestPluginCall& call : calls) {
        if (call.effect == effect)
            mine.push_back(call);
    }
    return mine;
}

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
    Plugin("Synth", "tp_synth");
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
    doc->ProcessBlock();
    auto* synthProbe = ProbeOf(PluginPath("tp_synth"));
    synthProbe->setPatchName(&Proc(synth).Effect(), "Bright Pad");

    const std::string first = temp.File("first.pfz");
    dialogs.savePaths.push_back(first);
    ASSERT_TRUE(doc->SaveAs());
    const std::string saved = Contents(first);
    EXPECT_NE(saved.find("{ 0.3, 0.5625, 0.0625 }"), std::string::npos) << saved;
    const std::string chunk = pf::vst::EncodeChunk({'T', 'P', 'S', 'Y', '1', ':', 'B', 'r', 'i', 'g', 'h', 't', ' ',
                                                    'P', 'a', 'd'});
    EXPECT_NE(saved.find("{ 0.5, 0.25, \"chunk:" + chunk + "\" }"), std::string::npos) << saved;

    auto* gainProbe = ProbeOf(PluginPath("tp_gain"));
    gainProbe->ClearCalls();
    ASSERT_TRUE(doc->Open(first));
    EXPECT_TRUE(sink.messages.empty());
    PFContraption* gain2 = Find(*doc, "Gain_1");
    PFContraption* synth2 = Find(*doc, "Synth_1");
    ASSERT_TRUE(gain2 && synth2);
    EXPECT_EQ(synthProbe->patchName(&Proc(synth2).Effect()), std::string("Bright Pad"));
    EXPECT_EQ(Proc(gain2).Parameter(0).Get(), 0.3);

    // Reading switched the new plug-in off and on, then sent every stored value once.
    const auto calls = CallsOf(gainProbe->Calls(), &Proc(gain2).Effect());
    std::size_t lastMains = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].what == op::MainsChanged)
            lastMains = i;
    }
    ASSERT_GE(lastMains, 1u);
    EXPECT_EQ(calls[lastMains - 1].what, op::MainsChanged);
    EXPECT_EQ(calls[lastMains - 1].value, 0);
    EXPECT_EQ(calls[lastMains].value, 1);
    std::vector<std::pair<int32_t, float>> sends;
    for (std::size_t i = lastMains + 1; i < calls.size(); ++i) {
        if (calls[i].what == kCallSetParameter)
            sends.emplace_back(calls[i].index, calls[i].opt);
    }
    const std::vector<std::pair<int32_t, float>> expected = {{0, 0.3f}, {1, 0.5625f}, {2, 0.0625f}};
    EXPECT_EQ(sends, expected);

    const std::string second = temp.File("second.pfz");
    dialogs.savePaths.push_back(second);
    ASSERT_TRUE(doc->SaveAs());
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
        {synth, "{ 0.1, 0.2, \"chunk:VFBTWTE6Q2VsbG8=\" }", true, {0.1, 0.2}, "Cello"},
        {synth, "{ \"chunk:VFBTWTE6SGFycA==\" }", true, {0.5, 0.5625}, "Harp"},
        {synth, "{ 0.3, \"chunk:@@@@\" }", true, {0.3, 0.5625}, "Init"}, // not base64: no chunk
        {synth, "{ 0.3, \"chunk:VFBTWTE6SGFycA== }", false, {}, "Init"}, // unterminated
    };
    auto* synthProbe = ProbeOf(PluginPath("tp_synth"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        VSTSignalProcessor& p = Proc(c.contraption);
        for (int i = 0; i < p.ParameterCount(); ++i)
            p.Parameter(i).SetValue(0.5 + 0.0625 * i);
        synthProbe->setPatchName(&Proc(synth).Effect(), "Init");
        pf::TextReader in(c.record);
        p.ReadProperties(in);
        EXPECT_EQ(in.Good(), c.good);
        if (!c.good)
            continue;
        EXPECT_TRUE(in.AtEnd());
        for (std::size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(p.Parameter(static_cast<int>(i)).Get(), c.values[i]) << i;
        if (c.patchName) {
            EXPECT_EQ(synthProbe->patchName(&p.Effect()), std::string(c.patchName));
        }
    }
}

TEST_F(VstFixture, ADocumentWhosePluginHasGoneReportsItAndLoadsTheRest)
{
    Plugin("Gain", "tp_gain");
    ASSERT_NE(doc->CreateContraptionByType("Gain"), nullptr);
    ASSERT_NE(doc->CreateContraptionByType("Ramp"), nullptr);
    Saved();
    TearDown(); // the plug-in's maker goes, as when its library left the folder
    SetUp();
    ASSERT_TRUE(doc->Open(temp.File("saved.pfz"))) << "read in part";
    ASSERT_EQ(dialogs.unknownReports.size(), 1u);
    EXPECT_EQ(dialogs.unknownReports[0], std::vector<std::string>{"Gain"});
    ASSERT_EQ(doc->ContraptionCount(), 1);
    EXPECT_EQ(doc->GetContraption(0)->TypeName(), "Ramp");
}

} // namespace
