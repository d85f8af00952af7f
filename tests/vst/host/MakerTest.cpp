// Creating plug-in contraptions: the opening sequence, the type's parameters, instances after the
// first, and every misbehaving plug-in refused with its messages while the patch stays as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <chrono>
#include <thread>

#include "tests/vst/VstTestSupport.h"
#include "vst/VSTHostCallback.h"

namespace {

using pf::MessageIcon;
using pf::test::kCallEntry;
using pf::test::PluginPath;
using pf::test::ProbeOf;
using pf::test::Requests;
using pf::test::VstFixture;
namespace op = pf::vst::op;

// The plug-in writes the requests it gets into a log kept in its own library. The log is compared
// whole, so an extra, missing or swapped request fails. The second creation shows which steps
// belong to the instance and which to the type.
TEST_F(VstFixture, APluginIsOpenedAndPreparedInOrderAndDescribedByItsFirstInstance)
{
    VSTContraptionMaker& maker = Plugin("Gain", "tp_gain");
    EXPECT_EQ(maker.Category(), "VST Plugins");
    EXPECT_EQ(maker.HelpContext(), 1025);
    EXPECT_FALSE(maker.HasUniqueNames());
    EXPECT_FALSE(maker.IsLibraryLoaded()) << "nothing is loaded before the first creation";

    PFContraption* first = doc->CreateContraptionByType("Gain");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(first->Name(), "Gain_1");
    EXPECT_TRUE(doc->IsModified());
    auto* probe = ProbeOf(PluginPath("tp_gain"));
    ASSERT_NE(probe, nullptr);
    // Identify comes before Open, so that a foreign record can be turned away unopened. The mains
    // are off while rate, block size and program are set. The name requests come last, one for
    // each of the three parameters, and only because the type has no description yet.
    const std::vector<int32_t> opening = {kCallEntry,       op::Identify,      op::Open,
                                          op::MainsChanged, op::SetSampleRate, op::SetBlockSize,
                                          op::SetProgram,   op::MainsChanged,  op::GetParameterName,
                                          op::GetParameterName, op::GetParameterName};
    auto calls = probe->Calls();
    EXPECT_EQ(Requests(calls), opening);
    // Entries up to index 7 are read next, so a shorter log must end the test here.
    ASSERT_GE(calls.size(), 8u);
    EXPECT_EQ(calls[3].value, 0) << "mains off first";
    EXPECT_EQ(calls[4].opt, 44100.0f);
    EXPECT_EQ(calls[5].value, 256);
    EXPECT_EQ(calls[6].value, 0);
    EXPECT_EQ(calls[7].value, 1) << "then mains on";

    // One double from 0 to 1 per parameter, named as the plug-in names it (cut to eight characters,
    // the leading blanks counted), holding the plug-in's own start values with nothing to send.
    VSTSignalProcessor& p = Proc(first);
    EXPECT_EQ(p.InletCount(), 2);
    EXPECT_EQ(p.OutletCount(), 2);
    SGPropertyTable& table = p.GetPropertyTable();
    ASSERT_EQ(table.Count(), 3);
    const char* names[] = {"Gain", "Pan", "Long N"};
    for (int i = 0; i < 3; ++i) {
        const SGPropertyInfo& info = table.GetPropertyInfo(i);
        EXPECT_EQ(info.Name(), names[i]);
        EXPECT_EQ(info.Kind(), SGKindDouble);
        EXPECT_EQ(info.Minimum(), 0.0);
        EXPECT_EQ(info.Maximum(), 1.0);
        EXPECT_TRUE(info.IsSaved());
        // The start values are 0.5, 0.5625 and 0.625. These are exact in float and double alike,
        // so plain equality holds.
        EXPECT_EQ(p.Parameter(i).Get(), 0.5 + 0.0625 * i);
        EXPECT_FALSE(p.Parameter(i).IsChanged());
    }
    EXPECT_EQ(table.IndexOf("Pan"), 1);
    // The plug-in sets its id to a base code plus its entry calls less one: the first call gives
    // the code itself, the second gives the code + 1.
    EXPECT_EQ(pf::vst::CurrentPluginId(), pf::vst::FourCharCode('T', 'p', 'G', 'n'));

    // The second instance reuses the library and the description, but runs the entry point again.
    probe->ClearCalls();
    PFContraption* second = doc->CreateContraptionByType("Gain");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Name(), "Gain_2");
    // No name requests this time: the properties come from the description made with the first
    // instance.
    const std::vector<int32_t> again = {kCallEntry,    op::Identify,     op::Open,       op::MainsChanged,
                                        op::SetSampleRate, op::SetBlockSize, op::SetProgram, op::MainsChanged};
    EXPECT_EQ(Requests(probe->Calls()), again);
    EXPECT_EQ(pf::vst::CurrentPluginId(), pf::vst::FourCharCode('T', 'p', 'G', 'n') + 1) << "the new record's id";
    // Addresses are compared, not contents: both instances must refer to the same property
    // description, not to equal copies.
    EXPECT_EQ(&Proc(second).GetPropertyTable().GetPropertyInfo(0), &table.GetPropertyInfo(0));
}

// Zero is a valid parameter count and must not be refused; the table of refused plug-ins further
// down has one that reports -1.
TEST_F(VstFixture, APluginWithoutParametersHasNoProperties)
{
    Plugin("Bare", "tp_noparams");
    PFContraption* c = doc->CreateContraptionByType("Bare");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Properties().Count(), 0);
}

// Everything the user could see of the patch: contraptions, their names, and the modified mark.
struct PatchSnapshot {
    // Kept in the document's order, so two contraptions changing places would count as a
    // difference too.
    std::vector<std::string> names;
    bool modified;
    // The generated comparison takes in each member, so a field added later is compared without
    // further work.
    bool operator==(const PatchSnapshot&) const = default;
};

// Copies the names instead of keeping pointers, so a snapshot stays usable whatever happens to the
// contraptions afterwards.
PatchSnapshot Snapshot(PFDocument& doc)
{
    PatchSnapshot s{{}, doc.IsModified()};
    for (int i = 0; i < doc.ContraptionCount(); ++i)
        s.names.push_back(doc.GetContraption(i)->Name());
    return s;
}

// Each case gets its own maker under the type name "Odd" and is tried twice. A refusal gives two
// messages: first the cause, then a general one that is the same for the whole table.
TEST_F(VstFixture, EveryMisbehavingPluginIsRefusedWithItsMessagesAndThePatchStaysAsItWas)
{
    struct Case {
        const char* library;
        std::string text; // the first box (its beginning)
        const char* title;
        // Includes the entry call, which the plug-in logs itself. Empty where the entry point is
        // not reached.
        std::vector<int32_t> requests; // what the host sent to the record
    };
    // The loader's own wording follows the line break and depends on the system, so only the path
    // in front of it is compared.
    const std::string badLibrary = PluginPath("notalib");
    const std::string counts = "The plug-in reports ";
    // A record with a dispatcher and the right magic word is sent Close when it is refused, even
    // though Open was not sent.
    const std::vector<int32_t> identifyAndClose = {kCallEntry, op::Identify, op::Close};
    // The failures come later and later in the opening: loading, entry point, record, identify
    // answer, counts and at last the open request. From the counts on, the title of the first box
    // is the type name.
    const Case cases[] = {
        {"notalib", badLibrary + "\n", "bad dll handle", {}},
        {"tp_noentry", "main didn't return a ptr", "", {}},
        {"tp_nullrecord", "no dispatcher", "", {kCallEntry}},
        {"tp_nodispatcher", "no dispatcher", "", {kCallEntry}},
        {"tp_badmagic", "bad magic", "", {kCallEntry}}, // nothing is sent to a record of unknown kind
        {"tp_badid", "bad id", "", identifyAndClose},     // answers 1
        {"tp_swappedid", "bad id", "", identifyAndClose}, // the identify word's bytes reversed
        {"tp_manyparams", counts + "2 inputs, 2 outputs and 1073741824 parameters; at most 32 inputs, 32 "
                                   "outputs and 16384 parameters can be hosted.",
         "Odd", identifyAndClose},
        {"tp_negparams", counts + "2 inputs, 2 outputs and -1 parameters", "Odd", identifyAndClose},
        {"tp_manyinputs", counts + "64 inputs, 2 outputs and 1 parameter;", "Odd", identifyAndClose},
        {"tp_negoutputs", counts + "2 inputs, -2 outputs and 1 parameter;", "Odd", identifyAndClose},
        {"tp_throws", "The plug-in failed while opening: the test plug-in refuses to open", "Odd",
         {kCallEntry, op::Identify, op::Open, op::Close}},
    };

    // A working patch first: a ramp through a gain plug-in.
    Plugin("Gain", "tp_gain");
    PFContraption* source = doc->CreateContraptionByType("Ramp");
    PFContraption* gain = doc->CreateContraptionByType("Gain");
    ASSERT_TRUE(source && gain);
    ASSERT_TRUE(doc->Connect(*source, 0, *gain, 0));
    // Must come before the snapshot. With the modified mark still set, a refusal that marks the
    // document would go unseen.
    Saved();
    const PatchSnapshot before = Snapshot(*doc);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        sink.messages.clear();
        // The test owns the maker and the factory is handed a reference, so the maker has to be
        // unregistered before this pointer dies at the end of the round.
        auto odd = std::make_unique<VSTContraptionMaker>("Odd", PluginPath(c.library));
        VSTContraptionMaker& maker = *odd;
        const int index = PFContraptionFactory::Instance().RegisterMaker(maker);
        ASSERT_GE(index, 0);

        EXPECT_EQ(doc->CreateContraptionByIndex(index), nullptr);
        ASSERT_EQ(sink.messages.size(), 2u);
        // A prefix is enough: the loader's reason and the limits quoted after the counts may
        // follow. "The plug-in reports 2 inputs, 2 outputs and -1 parameters" matches whatever
        // comes behind it.
        EXPECT_EQ(sink.messages[0].text.substr(0, c.text.size()), c.text);
        EXPECT_EQ(sink.messages[0].title, c.title);
        EXPECT_EQ(sink.messages[1].text, "An error occured while creating a VST Plugin contraption.");
        EXPECT_EQ(sink.messages[1].title, "Unsupported VST Plugin");
        EXPECT_EQ(sink.messages[1].icon, MessageIcon::Exclamation);
        // A file that cannot be loaded has no probe to ask; the table must then expect no
        // requests.
        if (auto* probe = ProbeOf(PluginPath(c.library)))
            EXPECT_EQ(Requests(probe->Calls()), c.requests);
        else
            EXPECT_TRUE(c.requests.empty());
        EXPECT_EQ(Snapshot(*doc), before);

        // A later attempt tries again from where it failed, and fails the same way.
        sink.messages.clear();
        EXPECT_EQ(doc->CreateContraptionByIndex(index), nullptr);
        EXPECT_EQ(sink.messages.size(), 2u);
        PFContraptionFactory::Instance().UnregisterMaker(maker);
    }

    // The patch still sounds.
    doc->ProcessBlock();
    // The gain's first parameter still has its start value 0.5, so the outlet holds half the ramp.
    EXPECT_EQ(Proc(gain).OutletSignal(0)[0], source->Processor().OutletSignal(0)[0] * 0.5f);
}

TEST_F(VstFixture, APluginAnsweringTheIdentifyRequestWith0IsTakenOnLikeOneAnsweringTheIdentifyWord)
{
    // Later plug-ins no longer answer the request and say 0; every other wrong answer is refused above.
    for (const char* library : {"tp_gain", "tp_zeroid"}) {
        SCOPED_TRACE(library);
        Plugin(library, library);
        PFContraption* source = doc->CreateContraptionByType("Ramp");
        PFContraption* c = doc->CreateContraptionByType(library);
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(sink.messages.empty());
        const std::vector<int32_t> opening = {kCallEntry,       op::Identify,      op::Open,
                                              op::MainsChanged, op::SetSampleRate, op::SetBlockSize,
                                              op::SetProgram,   op::MainsChanged};
        // The name requests after the eighth entry depend on the plug-in's parameter count, so the
        // log is cut to eight. Taking the minimum keeps a short log short; resizing it upwards
        // would pad it with zeros.
        auto requests = Requests(ProbeOf(PluginPath(library))->Calls());
        requests.resize(std::min(requests.size(), opening.size()));
        EXPECT_EQ(requests, opening) << "opened, not closed";
        ASSERT_TRUE(doc->Connect(*source, 0, *c, 0));
        doc->ProcessBlock();
        // Both plug-ins multiply by their first parameter, which starts at 0.5.
        EXPECT_EQ(Proc(c).OutletSignal(0)[3], source->Processor().OutletSignal(0)[3] * 0.5f) << "and heard";
    }
}

// The plug-in reports a base count plus its entry calls less one: 1 + 1 - 1 = 1 the first time, 1
// + 2 - 1 = 2 the second. Instances share the type's properties, so a differing count cannot be
// taken on.
TEST_F(VstFixture, AnInstanceWhoseParameterCountDiffersFromTheFirstIsRefused)
{
    Plugin("Growing", "tp_growing");
    ASSERT_NE(doc->CreateContraptionByType("Growing"), nullptr);
    EXPECT_EQ(doc->CreateContraptionByType("Growing"), nullptr);
    ASSERT_EQ(sink.messages.size(), 2u);
    EXPECT_EQ(sink.messages[0].text, "This instance reports 2 parameters where the first instance of the type reported 1.");
    auto calls = ProbeOf(PluginPath("tp_growing"))->Calls();
    // The refused instance must not just be dropped: its last request is Close.
    EXPECT_EQ(Requests(calls).back(), op::Close);
    EXPECT_EQ(doc->ContraptionCount(), 1);
}

// The plug-in sends 0.75 from its entry point, without a record, and 0.25 from its open request,
// with one. Either value in parameter 0 would show that a request got through too early.
TEST_F(VstFixture, CallsToTheHostBeforeThePluginIsTakenOnAreAnsweredAndAutomateNothing)
{
    Plugin("Early", "tp_early");
    PFContraption* c = doc->CreateContraptionByType("Early");
    ASSERT_NE(c, nullptr);
    auto* probe = ProbeOf(PluginPath("tp_early"));
    EXPECT_EQ(probe->versionAnswerInEntry, 2);
    EXPECT_EQ(probe->idAnswerInEntry, 0) << "the current id is 0 while the entry point runs";
    EXPECT_EQ(probe->automateAnswerInEntry, 0);
    // By the time of the open request the current id is the record's own, no longer 0.
    EXPECT_EQ(probe->idAnswerInOpen, pf::vst::FourCharCode('T', 'p', 'X', 'x'));
    EXPECT_EQ(Proc(c).Parameter(0).Get(), 0.5) << "the automate requests of entry and open changed nothing";
}

// The library switches on the division-by-zero trap in a static constructor, as it loads. An
// answer of 0 from fegetexcept means that no exception is unmasked.
TEST_F(VstFixture, FloatingPointExceptionsStayMaskedAfterCreation)
{
    Plugin("Careless", "tp_fpe");
    ASSERT_NE(doc->CreateContraptionByType("Careless"), nullptr);
    EXPECT_EQ(fegetexcept(), 0);
}

TEST_F(VstFixture, AudioGoesOnWhileAPluginTakesLongToOpen)
{
    Plugin("Slow", "tp_stall");
    ASSERT_NE(doc->CreateContraptionByType("Ramp"), nullptr);
    // Both threads use the flag and the counter, hence atomics.
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::thread audio([&] {
        while (!stop.load()) {
            doc->ProcessBlock();
            ++blocks;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // The audio thread may have finished some blocks by now, or none, so the count is taken as a
    // difference.
    const long before = blocks.load();
    PFContraption* slow = doc->CreateContraptionByType("Slow"); // stalls 400 ms in its open request
    const long during = blocks.load() - before;
    stop = true;
    // Joined before the next ASSERT: a failing one returns from the test, and destroying a thread
    // that is still joinable ends the program.
    audio.join();
    ASSERT_NE(slow, nullptr);
    // Without the lock held, hundreds of blocks pass; with it, at most the one already under way.
    EXPECT_GE(during, 2) << "the audio thread waited for the graph lock while the plug-in opened";
}

// PrepareContraption opens an instance ahead of its use, and the maker holds it until a
// contraption takes it. Here none does, so destroying the maker has to close it.
TEST_F(VstFixture, APreparedInstanceThatIsNeverUsedIsClosedWithItsMaker)
{
    auto maker = std::make_unique<VSTContraptionMaker>("Gain", PluginPath("tp_gain"));
    maker->PrepareContraption();
    auto* probe = ProbeOf(PluginPath("tp_gain"));
    ASSERT_NE(probe, nullptr);
    probe->ClearCalls();
    maker.reset();
    // The log is read after the maker is gone, which works only because the library holding the
    // probe stays loaded.
    const std::vector<int32_t> closing = {op::MainsChanged, op::Close};
    EXPECT_EQ(Requests(probe->Calls()), closing);
}

} // namespace
