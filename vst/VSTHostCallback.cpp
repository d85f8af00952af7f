#include "vst/VSTHostCallback.h"

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Contracts.h"
#include "vst/VSTSignalProcessor.h"

namespace {

std::atomic<int32_t> currentPluginId{0};
std::atomic<bool> reportsPending{false};

using ProcessorMap = std::unordered_map<const AEffect*, VSTSignalProcessor*>;

// The records the host has taken on. Only the user-interface thread changes the map: it builds the
// new map outside the lock and swaps it in under the lock, so the lock is never held while memory
// is taken or given back. Other threads look records up under the lock; the user-interface thread
// reads without it.
struct Links {
    std::mutex mutex;
    ProcessorMap processors;
};

Links& TheLinks()
{
    static Links links;
    return links;
}

void Replace(Links& links, ProcessorMap next)
{
    {
        std::lock_guard<std::mutex> hold(links.mutex);
        links.processors.swap(next);
    }
    // The old map is freed here, outside the lock.
}

// The processor whose plug-in this thread is calling into, while it does.
thread_local VSTSignalProcessor* callingProcessor = nullptr;

} // namespace

intptr_t VSTHostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t, void*, float opt)
{
    namespace host = pf::vst::host;
    switch (opcode) {
    case host::Automate:
        try {
            if (VSTSignalProcessor* processor = pf::vst::RequestingProcessor(effect))
                processor->PluginAutomated(index, opt);
        } catch (...) {
            // nothing may unwind into the plug-in
        }
        return 0;
    case host::Version:
        return pf::vst::kHostVersion;
    case host::CurrentId:
        return pf::vst::CurrentPluginId();
    case host::Idle:
        return 0;
    case host::PinConnected:
        // 1 for every pin, which the interface reads as "not connected": the host hands every
        // input and output a buffer whatever the patch's connections.
        return 1;
    default:
        return 0;
    }
}

namespace pf::vst {

int32_t CurrentPluginId() { return currentPluginId.load(std::memory_order_acquire); }

void SetCurrentPluginId(int32_t id) { currentPluginId.store(id, std::memory_order_release); }

void LinkEffect(const AEffect& effect, VSTSignalProcessor& processor)
{
    PF_EXPECT_UI_THREAD("records are taken on by the user-interface thread");
    Links& links = TheLinks();
    ProcessorMap next = links.processors;
    next[&effect] = &processor;
    Replace(links, std::move(next));
}

void UnlinkEffect(const AEffect& effect)
{
    PF_EXPECT_UI_THREAD("records are given up by the user-interface thread");
    Links& links = TheLinks();
    if (links.processors.find(&effect) == links.processors.end())
        return;
    ProcessorMap next = links.processors;
    next.erase(&effect);
    Replace(links, std::move(next));
}

VSTSignalProcessor* LinkedProcessor(const AEffect* effect)
{
    if (!effect)
        return nullptr;
    Links& links = TheLinks();
    std::lock_guard<std::mutex> hold(links.mutex);
    auto found = links.processors.find(effect);
    return found == links.processors.end() ? nullptr : found->second;
}

VSTSignalProcessor* RequestingProcessor(const AEffect* effect)
{
    if (VSTSignalProcessor* calling = callingProcessor)
        return effect == &calling->Effect() ? calling : nullptr;
    return LinkedProcessor(effect);
}

ScopedCallingProcessor::ScopedCallingProcessor(VSTSignalProcessor& processor) noexcept
    : previous_(std::exchange(callingProcessor, &processor))
{
}

ScopedCallingProcessor::~ScopedCallingProcessor() { callingProcessor = previous_; }

void NoteVSTEditReportPending() { reportsPending.store(true, std::memory_order_release); }

void DeliverVSTEditReports()
{
    PF_EXPECT_UI_THREAD("edit reports are delivered on the user-interface thread");
    if (!reportsPending.exchange(false, std::memory_order_acq_rel))
        return;
    // Only this thread changes the map, so it reads it without the lock.
    const ProcessorMap& links = TheLinks().processors;
    std::vector<VSTSignalProcessor*> processors;
    processors.reserve(links.size());
    for (const auto& [effect, processor] : links)
        processors.push_back(processor);
    // A report may reach a window that talks to its plug-in, which may call back and change nothing
    // of the map; processors are deleted on this thread only, so none goes meanwhile.
    for (VSTSignalProcessor* processor : processors)
        processor->DeliverEditReport();
}

} // namespace pf::vst
