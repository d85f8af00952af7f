/*
 * Makes plug-in instances and wraps them in contraptions. Instantiate runs the numbered steps and
 * answers a processor, or null after showing the message boxes itself, so its callers just pass
 * the null on. PrepareContraption leaves the outcome in preparation_ and prepared_, and the next
 * CreateContraption takes both out, whatever comes of it. library_, entry_ and classInfo_ last
 * from one attempt to the next, so a retry goes on from what was already found.
 */
#include "vst/VSTContraptionMaker.h"

#include <exception>
#include <utility>

#include "platform/NumberText.h"
#include "vst/VSTHostCallback.h"
#include "vst/VSTLibrary.h"
#include "vst/VSTPluginCalls.h"
#include "vst/VSTSignalProcessor.h"

namespace {

namespace op = pf::vst::op;

// Masks every floating-point exception when it goes: a plug-in may unmask them while it loads,
// while its entry point runs or while it opens.
struct MaskOnExit {
    ~MaskOnExit() { pf::vst::MaskFloatingPointExceptions(); }
};

// Only 1 takes the singular: 1 gives "1 input", while 0 gives "0 inputs" and a refused -1 gives
// "-1 inputs".
std::string Count(long long n, const char* one, const char* many)
{
    return pf::FormatInt(n) + " " + (n == 1 ? one : many);
}

} // namespace

VSTContraptionMaker::VSTContraptionMaker(std::string typeName, std::string libraryPath)
    : PFContraptionMaker(std::move(typeName), kCategory, kHelpContext, false), path_(std::move(libraryPath))
{
}

// Defined here because prepared_ needs the complete VSTSignalProcessor to delete it, and the
// header only declares that class.
VSTContraptionMaker::~VSTContraptionMaker() = default;

void VSTContraptionMaker::PrepareContraption()
{
    // A Failed preparation does not stop a new attempt. With no name left, nothing is loaded or
    // opened and preparation_ keeps its value.
    if (preparation_ == Preparation::Ready || !CanNameAnother())
        return;
    prepared_ = Instantiate();
    preparation_ = prepared_ ? Preparation::Ready : Preparation::Failed;
}

PFContraption* VSTContraptionMaker::CreateContraption(std::string_view requestedName)
{
    // Both members are emptied before any return, so one failed preparation answers null once and
    // the call after it starts afresh.
    const Preparation preparation = std::exchange(preparation_, Preparation::None);
    std::unique_ptr<VSTSignalProcessor> processor = std::move(prepared_);
    if (preparation == Preparation::Failed)
        return nullptr; // already reported
    if (!CanNameAnother())
        return nullptr; // a prepared plug-in closes
    if (!processor)
        processor = Instantiate();
    if (!processor)
        return nullptr;
    // The contraption's constructor throws when no name is left; the processor then closes the plug-in.
    auto* contraption = new PFContraption(*this, requestedName, processor.get(), true);
    processor->LinkToHost();
    // Only now does this function give up the processor. Released before the constructor had
    // succeeded, it would leave the plug-in open when the constructor throws.
    processor.release();
    return contraption;
}

std::unique_ptr<VSTSignalProcessor> VSTContraptionMaker::Fail(const pf::VSTMessage& step)
{
    pf::ShowVSTMessage(step);
    pf::ShowVSTMessage({kFailureText, kFailureTitle, pf::MessageIcon::Exclamation});
    return nullptr;
}

// For steps after the magic word has matched. Earlier ones use Fail, since not even a close may be
// sent to a record that may not be one.
std::unique_ptr<VSTSignalProcessor> VSTContraptionMaker::FailAndClose(AEffect& effect, const pf::VSTMessage& step)
{
    pf::vst::Dispatch(effect, op::Close);
    return Fail(step);
}

std::unique_ptr<VSTSignalProcessor> VSTContraptionMaker::Instantiate()
{
    // Declared first so that it is destroyed last: it covers every return below, including the
    // close that FailAndClose sends.
    MaskOnExit mask;

    // 1. The library, once.
    if (!library_) {
        std::string reason;
        library_ = pf::vst::LoadPluginLibrary(path_, reason);
        if (!library_)
            return Fail({path_ + "\n" + reason, "bad dll handle"});
    }
    // 2. Its entry point, once found.
    if (!entry_) {
        entry_ = pf::vst::FindEntryPoint(library_);
        if (!entry_)
            return Fail({"main didn't return a ptr", ""});
    }
    // 3. A new effect record.
    pf::vst::SetCurrentPluginId(0);
    AEffect* effect = nullptr;
    // A throw leaves no record behind, so there is nothing to close and plain Fail is enough.
    try {
        effect = entry_(&VSTHostCallback);
    } catch (const std::exception& error) {
        return Fail({std::string("The plug-in failed in its entry point: ") + error.what(), TypeName()});
    } catch (...) {
        return Fail({"The plug-in failed in its entry point.", TypeName()});
    }
    if (!effect || !effect->dispatcher)
        return Fail({"no dispatcher", ""});
    // 4.
    pf::vst::SetCurrentPluginId(effect->uniqueId);
    // 5. A record with a wrong magic word may be no effect record at all: nothing is sent to it.
    if (effect->magic != pf::vst::kVSTMagic)
        return Fail({"bad magic", ""});
    // 6. Later plug-ins no longer answer the identify request: 0 is as good as the identify word.
    const intptr_t identity = pf::vst::Dispatch(*effect, op::Identify);
    if (identity != pf::vst::kVSTIdentifyAnswer && identity != 0)
        return FailAndClose(*effect, {"bad id", ""});
    // Counts the host can take, and the same parameters as the type's first instance.
    const int32_t inputs = effect->inputCount;
    const int32_t outputs = effect->outputCount;
    const int32_t parameters = effect->parameterCount;
    // The counts are signed, so negative ones are refused too, and the limits themselves pass: 32
    // outputs go on, 33 are closed with the message below.
    if (inputs < 0 || inputs > VSTSignalProcessor::kMaxChannels || outputs < 0 ||
        outputs > VSTSignalProcessor::kMaxChannels || parameters < 0 ||
        parameters > VSTSignalProcessor::kMaxParameters) {
        return FailAndClose(*effect, {"The plug-in reports " + Count(inputs, "input", "inputs") + ", " +
                                          Count(outputs, "output", "outputs") + " and " +
                                          Count(parameters, "parameter", "parameters") + "; at most " +
                                          pf::FormatInt(VSTSignalProcessor::kMaxChannels) + " inputs, " +
                                          pf::FormatInt(VSTSignalProcessor::kMaxChannels) + " outputs and " +
                                          pf::FormatInt(VSTSignalProcessor::kMaxParameters) +
                                          " parameters can be hosted.",
                                      TypeName()});
    }
    // Every instance is built with the same classInfo_, so another count would leave parameters
    // without an entry or entries without a parameter. The first instance skips this check.
    if (classInfo_.IsInitialised() && parameters != classInfo_.Count()) {
        return FailAndClose(*effect, {"This instance reports " + Count(parameters, "parameter", "parameters") +
                                          " where the first instance of the type reported " +
                                          pf::FormatInt(classInfo_.Count()) + ".",
                                      TypeName()});
    }
    // 7. Open and prepare.
    pf::vst::CallResult result;
    pf::vst::Dispatch(*effect, op::Open, 0, 0, nullptr, 0.0f, &result);
    if (!result.failed)
        pf::vst::Dispatch(*effect, op::MainsChanged, 0, 0, nullptr, 0.0f, &result);
    // Rate and block size are set between mains off (value 0) and mains on (value 1), as plug-ins
    // expect them while suspended. The rate travels in the float argument, the block size in the
    // integer one. The first failure skips the remaining steps, so result.what still tells of it.
    if (!result.failed)
        pf::vst::Dispatch(*effect, op::SetSampleRate, 0, 0, nullptr, static_cast<float>(SGSampleRate), &result);
    if (!result.failed)
        pf::vst::Dispatch(*effect, op::SetBlockSize, 0, static_cast<intptr_t>(SGBlockLength), nullptr, 0.0f, &result);
    if (!result.failed)
        pf::vst::Dispatch(*effect, op::SetProgram, 0, 0, nullptr, 0.0f, &result);
    if (!result.failed)
        pf::vst::Dispatch(*effect, op::MainsChanged, 0, 1, nullptr, 0.0f, &result);
    if (result.failed)
        return FailAndClose(*effect, {"The plug-in failed while opening: " + result.what, TypeName()});
    // 8. The type's parameters, from its first instance.
    if (!classInfo_.IsInitialised()) {
        // Reached only when every step has passed, so a failed first instance adds no names that a
        // later one would add again.
        for (int32_t i = 0; i < parameters; ++i)
            classInfo_.AddParameter(pf::vst::AskText(*effect, op::GetParameterName, i, pf::vst::kNameLength));
        // Marked even with 0 parameters: every later instance must then report 0 as well.
        classInfo_.MarkInitialised();
    }
    return std::make_unique<VSTSignalProcessor>(*effect, classInfo_);
}
