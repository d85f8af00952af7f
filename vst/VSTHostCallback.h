#pragma once
// The host's side of the plug-in interface: the callback every plug-in receives at its entry point,
// and the host-wide state behind its answers.
//
// The callback answers: automate (the parameter's property takes the value without it being sent
// back, and the edit is reported to the contraption), the host version (2), the current plug-in id,
// idle (nothing), pin connected (1 for every pin) and 0 for anything else. A request with no record,
// or with a record the host has not yet taken on (a plug-in calling from its entry point or while
// it opens), gets the same answers but automates nothing.
//
// Threads: plug-ins call the callback on any thread. It takes no graph lock. While a processor
// calls into its plug-in on the audio thread it is known to the callback on that thread
// (ScopedCallingProcessor), so an automate request from the plug-in's process routine finds it
// without any lock. A request from another thread finds the processor of its record under a small
// lock of the host's, which the user-interface thread holds only to swap in a new table of records
// (built and freed outside it). An automation edit that arrives on another thread than the
// user-interface thread stores the value at once and leaves the report to DeliverVSTEditReports,
// which the user interface runs on its thread.

#include <cstdint>

#include "vst/VSTPluginABI.h"

class VSTSignalProcessor;

// The callback handed to every plug-in entry point.
intptr_t VSTHostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

namespace pf::vst {

// What the callback answers to the version request.
constexpr intptr_t kHostVersion = 2;

// The current plug-in id: 0 while an entry point runs, then the unique id of the record it returned.
int32_t CurrentPluginId();
void SetCurrentPluginId(int32_t id);

// The host's link from a plug-in's record to the processor that runs it (user-interface thread).
void LinkEffect(const AEffect& effect, VSTSignalProcessor& processor);
void UnlinkEffect(const AEffect& effect);
// The processor of a record, or none (any thread; takes the host's lock).
VSTSignalProcessor* LinkedProcessor(const AEffect* effect);
// The processor a request with this record comes from: on a thread inside a call of a processor
// into its plug-in, that processor when the record is its own (else none), found without a lock;
// elsewhere LinkedProcessor.
VSTSignalProcessor* RequestingProcessor(const AEffect* effect);

// Makes a processor known to the callback on the calling thread while the processor calls into its
// plug-in (any thread; no lock, no allocation). Scopes nest.
class ScopedCallingProcessor {
public:
    explicit ScopedCallingProcessor(VSTSignalProcessor& processor) noexcept;
    ~ScopedCallingProcessor();
    ScopedCallingProcessor(const ScopedCallingProcessor&) = delete;
    ScopedCallingProcessor& operator=(const ScopedCallingProcessor&) = delete;

private:
    VSTSignalProcessor* previous_;
};

// User-interface thread: reports the automation edits that arrived on other threads since the last
// call (each processor's edits as one). Cheap when there are none; the user interface calls it on a
// short timer.
void DeliverVSTEditReports();
// Any thread: a processor has an edit waiting for DeliverVSTEditReports.
void NoteVSTEditReportPending();

} // namespace pf::vst
