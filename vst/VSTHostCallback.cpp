#include "vst/VSTHostCallback.h"

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "vst/VSTSignalProcessor.h"

namespace {

std::atomic<int32_t> currentPluginId{0};
std::atomic<bool> reportsPending{false};

struct Links {
    std::mutex mutex;
    std::unordered_map<const AEffect*, VSTSignalProcessor*> processors;
};

Links& TheLinks()
{
    static Links links;
    return links;
}

} // namespace

intptr_t VSTHostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t, void*, float opt)
{
    namespace host = pf::vst::host;
    switch (opcode) {
    case host::Automate:
        try {
            if (VSTSignalProcessor* processor = pf::vst::LinkedProcessor(effect))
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
    Links& links = TheLinks();
    std::lock_guard<std::mutex> hold(links.mutex);
    links.processors[&effect] = &processor;
}

void UnlinkEffect(const AEffect& effect)
{
    Links& links = TheLinks();
    std::lock_guard<std::mutex> hold(links.mutex);
    links.processors.erase(&effect);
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

void NoteVSTEditReportPending() { reportsPending.store(true, std::memory_order_release); }

void DeliverVSTEditReports()
{
    if (!reportsPending.exchange(false, std::memory_order_acq_rel))
        return;
    std::vector<VSTSignalProcessor*> processors;
    {
        Links& links = TheLinks();
        std::lock_guard<std::mutex> hold(links.mutex);
        processors.reserve(links.processors.size());
        for (const auto& [effect, processor] : links.processors)
            processors.push_back(processor);
    }
    // Reports run outside the lock: a report may reach a window that talks to its plug-in, which
    // may call back. Processors are deleted on this thread only, so none goes meanwhile.
    for (VSTSignalProcessor* processor : processors)
        processor->DeliverEditReport();
}

} // namespace pf::vst
