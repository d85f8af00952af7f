// The plug-in processor: block processing, parameter traffic both ways, the host callback's answers,
// reset and deletion.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

#include "tests/support/RealTimeCheck.h"
#include "tests/vst/VstTestSupport.h"
#include "vst/VSTHostCallback.h"

namespace {

using pf::test::kCallProcessAccumulating;
using pf::test::ParameterSends;
using pf::test::PluginPath;
using pf::test::ProbeOf;
using pf::test::Requests;
using pf::test::TestPluginProbe;
using pf::test::VstFixture;
namespace op = pf::vst::op;

// Ramp -> plug-in -> sink, with the plug-in's inlets connected as asked.
class VstProcessorFixture : public VstFixture {
protected:
    // Registers the library as type "Plug", creates the three contraptions, then connects the
    // first connectedInlets inlets and every outlet. The checks are EXPECT because ASSERT needs a
    // function returning void.
    PFContraption* Chain(const std::string& library, int connectedInlets)
    {
        Plugin("Plug", library);
        source = doc->CreateContraptionByType("Ramp");
        plugin = doc->CreateContraptionByType("Plug");
        PFContraption* sinkContraption = doc->CreateContraptionByType("Sink");
        EXPECT_TRUE(source && plugin && sinkContraption);
        for (int k = 0; k < connectedInlets; ++k)
            EXPECT_TRUE(doc->Connect(*source, k, *plugin, k));
        for (int k = 0; k < plugin->OutletCount(); ++k)
            EXPECT_TRUE(doc->Connect(*plugin, k, *sinkContraption, k));
        // Has to follow the creation, which is what loads the library the probe lives in.
        probe = ProbeOf(PluginPath(library));
        EXPECT_NE(probe, nullptr);
        return plugin;
    }
    // Gives a reference into the processor, so a signal wanted after a further block must be
    // copied.
    const SGSignal& In(int k) const { return source->Processor().OutletSignal(k); }
    const SGSignal& Out(int k) const { return plugin->Processor().OutletSignal(k); }
    // Whether every output sample is its input times gain, to the bit.
    bool OutputIsInputTimes(int k, float gain) const
    {
        // Bits are compared because == would take -0.0 for 0.0 and would call two identical NaNs
        // different.
        for (uint32_t i = 0; i < SGBlockLength; ++i) {
            const float expected = In(k)[i] * gain;
            if (std::memcmp(&Out(k)[i], &expected, sizeof expected) != 0)
                return false;
        }
        return true;
    }

    // None of the three pointers owns anything: the contraptions belong to the document, the probe
    // to the plug-in's library. They are null until Chain has run.
    PFContraption* source = nullptr;
    PFContraption* plugin = nullptr;
    TestPluginProbe* probe = nullptr;
};

TEST_F(VstProcessorFixture, TheGainPluginIsHeardBitExactlyAndAChangedParameterReachesItOnceAtTheNextBlock)
{
    Chain("tp_gain", 2);
    probe->ClearCalls();
    doc->ProcessBlock();
    EXPECT_TRUE(ParameterSends(probe->Calls()).empty()) << "a new instance sends nothing";
    EXPECT_TRUE(OutputIsInputTimes(0, 0.5f));
    EXPECT_TRUE(OutputIsInputTimes(1, 0.5f));

    // A change made elsewhere (a controller, automation) is sent at the start of the next block.
    Proc(plugin).Parameter(0).SetValue(0.3);
    probe->ClearCalls();
    doc->ProcessBlock();
    // The second block would show a repeated send if the first one left the parameter marked as
    // changed.
    doc->ProcessBlock();
    // The parameter holds the double 0.3; the plug-in gets it rounded to float.
    const std::vector<std::pair<int32_t, float>> once = {{0, 0.3f}};
    EXPECT_EQ(ParameterSends(probe->Calls()), once);
    EXPECT_TRUE(OutputIsInputTimes(0, 0.3f));
    EXPECT_TRUE(OutputIsInputTimes(1, 0.3f));

    // A preset recall sends every value it holds at once, under the graph lock.
    plugin->StorePreset(4);
    plugin->ClearCurrentPreset();
    // Moves parameter 0 away from the stored 0.3. The block after it sends the 0.9, so the log,
    // cleared next, holds the recall's sends alone.
    Proc(plugin).Parameter(0).SetValue(0.9);
    doc->ProcessBlock();
    probe->ClearCalls();
    plugin->RecallPreset(4);
    // No block runs between the recall and this check. Parameters 1 and 2 are sent although they
    // still have their start values.
    const std::vector<std::pair<int32_t, float>> recalled = {{0, 0.3f}, {1, 0.5625f}, {2, 0.625f}};
    EXPECT_EQ(ParameterSends(probe->Calls()), recalled);
}

TEST_F(VstProcessorFixture, AnUnconnectedInletGivesSilenceAndAPluginWritingItsInputsDisturbsNothing)
{
    Chain("tp_gain", 1);
    probe->scribbleOnInputs = true;
    doc->ProcessBlock();
    const SGSignal ramp0 = In(0);
    // The first block ended with 12345 written over the inputs; this second one would pick up any
    // damage left in the shared silence.
    doc->ProcessBlock();
    // Even an unconnected inlet gets a real buffer; the plug-in's writing would otherwise go
    // through a null pointer.
    ASSERT_NE(probe->lastInputs[1], nullptr);
    for (uint32_t i = 0; i < SGBlockLength; ++i) {
        ASSERT_EQ(SGSilentSignal[i], 0.0f) << "the shared silence was written over";
        ASSERT_NE(In(0)[i], 12345.0f) << "the source's outlet was written over";
    }
    EXPECT_TRUE(OutputIsInputTimes(0, 0.5f)) << "each block the plug-in gets what the inlet reads";
    for (uint32_t i = 0; i < SGBlockLength; ++i)
        ASSERT_EQ(Out(1)[i], 0.0f) << "input 1 was silent";
    (void)ramp0;
}

// The plug-in's flags are 0, so the host has to call the adding routine. Without clearing, the
// second block would hold half of both ramps added together.
TEST_F(VstProcessorFixture, APluginWithoutTheReplacingRoutineAddsIntoOutletsTheHostClears)
{
    Chain("tp_accum", 1);
    doc->ProcessBlock();
    doc->ProcessBlock();
    EXPECT_TRUE(OutputIsInputTimes(0, 0.5f)) << "the second block must not add to the first";
    EXPECT_EQ(probe->Calls().back().what, kCallProcessAccumulating);
}

// The exception comes before the plug-in writes any output, so the zeros must be the host's doing.
TEST_F(VstProcessorFixture, APluginThatThrowsWhileProcessingIsHeardAsSilence)
{
    Chain("tp_gain", 2);
    probe->throwInProcess = true;
    doc->ProcessBlock();
    for (uint32_t i = 0; i < SGBlockLength; ++i)
        ASSERT_EQ(Out(0)[i], 0.0f);
    // One failure does not retire the plug-in: the next block is processed as usual.
    probe->throwInProcess = false;
    doc->ProcessBlock();
    EXPECT_TRUE(OutputIsInputTimes(0, 0.5f));
}

TEST_F(VstProcessorFixture, AutomationFromThePluginIsStoredNotSentBackAndClearsTheCurrentPreset)
{
    // The plug-in keeps room for eight values but reports three parameters, so index 7 is out of
    // range for the host only.
    struct Case {
        int32_t index;
        float value;
        std::vector<double> expected; // the three parameters afterwards
    } const cases[] = {
        {1, 0.75f, {0.5, 0.75, 0.625}},
        {7, 0.25f, {0.5, 0.5625, 0.625}},  // beyond the parameters: nothing stored, still an edit
        {-1, 0.25f, {0.5, 0.5625, 0.625}},
    };
    PFContraption* p = Chain("tp_gain", 2);
    p->StorePreset(2);
    AEffect& effect = Proc(p).Effect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Each case starts from preset 2 with 0.5, 0.5625 and 0.625. The block flushes sends still
        // waiting and Saved clears the modified mark, so what is seen afterwards comes from the
        // automation.
        p->RecallPreset(2);
        doc->ProcessBlock();
        Saved();
        ASSERT_EQ(p->GetCurrentPreset(), 2);

        // Called on the test's own thread, so the edit is reported at once. The answer is 0
        // whether or not the index is in range.
        EXPECT_EQ(probe->callHost(&effect, pf::vst::host::Automate, c.index, 0, c.value), 0);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Proc(p).Parameter(i).Get(), c.expected[static_cast<std::size_t>(i)]);
        EXPECT_EQ(p->GetCurrentPreset(), -1);
        EXPECT_TRUE(doc->IsModified());
        probe->ClearCalls();
        doc->ProcessBlock();
        EXPECT_TRUE(ParameterSends(probe->Calls()).empty()) << "the plug-in's own value is not sent back";
    }
}

TEST_F(VstProcessorFixture, AutomationFromTheAudioThreadIsReportedOnTheUserInterfaceThread)
{
    PFContraption* p = Chain("tp_gain", 2);
    p->StorePreset(2);
    p->RecallPreset(2);
    Saved();
    probe->automateInProcessValue = 0.125f;
    probe->automateInProcessIndex = 2;
    // A thread of its own makes the automate request come from outside the user-interface thread:
    // the plug-in sends 0.125 for parameter 2 from its process routine.
    std::thread audio([&] { doc->ProcessBlock(); });
    audio.join();
    // A negative index turns the request off, so the block at the end of the test brings no new
    // automation.
    probe->automateInProcessIndex = -1;
    EXPECT_EQ(Proc(p).Parameter(2).Get(), 0.125) << "the value is stored at once";
    EXPECT_EQ(p->GetCurrentPreset(), 2) << "the report waits for the user-interface thread";
    EXPECT_FALSE(doc->IsModified());

    pf::vst::DeliverVSTEditReports();
    EXPECT_EQ(p->GetCurrentPreset(), -1);
    EXPECT_TRUE(doc->IsModified());
    probe->ClearCalls();
    doc->ProcessBlock();
    EXPECT_TRUE(ParameterSends(probe->Calls()).empty());
}

TEST_F(VstProcessorFixture, AutomationFromTheProcessRoutineTakesNoLockWhileTheUserInterfaceDeliversReports)
{
    PFContraption* p = Chain("tp_gain", 2);
    p->StorePreset(2);
    p->RecallPreset(2);
    pf::test::RealTimeChecker checker;
    // ProcessBlock takes the graph lock itself, so the checker is told to expect it.
    checker.ExpectLocksOf(doc->GraphLock());
    const std::function<void()> block = [&] { doc->ProcessBlock(); };
    // The plug-in's own log takes a lock: calls made inside the plug-in are counted too.
    EXPECT_GT(checker.Run(block).blockingCalls, 0);
    probe->keepLog = false;
    // This run is the baseline: it is clean without automation, so faults in the later run point
    // to the automate path.
    const pf::test::RealTimeFaults quiet = checker.Run(block);
    EXPECT_FALSE(quiet.Any()) << quiet.Describe();

    probe->automateInProcessValue = 0.25f;
    probe->automateInProcessIndex = 1;
    // Fifty blocks, each with an automate request, give the delivery loop below plenty of chances
    // to collide with one.
    const std::function<void()> blocks = [&] {
        for (int b = 0; b < 50; ++b)
            doc->ProcessBlock();
    };
    checker.Start(blocks);
    while (!checker.Finished())
        pf::vst::DeliverVSTEditReports();
    const pf::test::RealTimeFaults faults = checker.Finish();
    probe->automateInProcessIndex = -1;
    probe->keepLog = true;
    EXPECT_FALSE(faults.Any()) << faults.Describe();

    // A report from the last block may have come after the loop's final delivery, hence one more.
    pf::vst::DeliverVSTEditReports();
    EXPECT_EQ(Proc(p).Parameter(1).Get(), 0.25);
    EXPECT_EQ(p->GetCurrentPreset(), -1) << "the edit was reported";
}

TEST_F(VstProcessorFixture, TheHostCallbackAnswersEachRequest)
{
    PFContraption* p = Chain("tp_gain", 2);
    AEffect* effect = &Proc(p).Effect();
    // Differs from the plug-in's own id, so the answer must come from the value set here and not
    // from the record.
    pf::vst::SetCurrentPluginId(0x1234);
    struct Case {
        // Null stands for a call made before there is a record: the version is answered all the
        // same, an automate request is ignored.
        AEffect* effect;
        int32_t opcode;
        int32_t index;
        intptr_t value;
        intptr_t answer;
    } const cases[] = {
        {effect, pf::vst::host::Version, 0, 0, 2},
        {nullptr, pf::vst::host::Version, 0, 0, 2},
        {effect, pf::vst::host::CurrentId, 0, 0, 0x1234},
        {effect, pf::vst::host::Idle, 0, 0, 0},
        {effect, pf::vst::host::PinConnected, 0, 0, 1},  // every input pin ...
        {effect, pf::vst::host::PinConnected, 1, 1, 1},  // ... and output pin, connected or not
        {effect, pf::vst::host::PinConnected, 1, 0, 1},
        {effect, 99, 0, 0, 0},
        {nullptr, pf::vst::host::Automate, 0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VSTHostCallback(c.effect, c.opcode, c.index, c.value, nullptr, 0.5f), c.answer) << c.opcode;
}

TEST_F(VstProcessorFixture, ResetSwitchesOffAndOnThenSendsAndDeletionSwitchesOffAndCloses)
{
    PFContraption* p = Chain("tp_gain", 2);
    // No block runs before Reset, so the change is still waiting and the send seen below is
    // Reset's own.
    Proc(p).Parameter(1).SetValue(0.875);
    probe->ClearCalls();
    Proc(p).Reset();
    auto calls = probe->Calls();
    const std::vector<int32_t> reset = {op::MainsChanged, op::MainsChanged};
    EXPECT_EQ(Requests(calls), reset);
    EXPECT_EQ(calls[0].value, 0);
    EXPECT_EQ(calls[1].value, 1);
    // Only parameter 1 had a change waiting; 0 and 2 are not sent.
    const std::vector<std::pair<int32_t, float>> sent = {{1, 0.875f}};
    EXPECT_EQ(ParameterSends(calls), sent);

    // After the deletion this address serves only as a key for the lookup. The record behind it
    // remains, because the plug-in's library keeps its instances.
    const AEffect* effect = &Proc(p).Effect();
    ASSERT_EQ(pf::vst::LinkedProcessor(effect), &Proc(p));
    probe->ClearCalls();
    doc->DeleteContraption(p);
    // The same order as for a prepared instance that is never used: mains off, then Close.
    const std::vector<int32_t> closing = {op::MainsChanged, op::Close};
    EXPECT_EQ(Requests(probe->Calls()), closing);
    EXPECT_EQ(pf::vst::LinkedProcessor(effect), nullptr) << "a late automate request finds nothing";
}

} // namespace
