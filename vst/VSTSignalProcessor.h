#pragma once
// The processor of a plug-in contraption: one opened plug-in effect run as a node of the signal
// graph. Its inlets and outlets are the plug-in's inputs and outputs; its properties are the
// plug-in's parameters, one double from 0 to 1 each, described by its maker's class info. Every
// block it first hands each changed parameter to the plug-in and then lets the plug-in process the
// block into the outlets' signals. A parameter the plug-in changes itself (its own editor) comes
// back through the host callback and lands in the property without being sent back.
//
// A value the plug-in reports for a parameter (its start value, its own edits, its values after a
// chunk) is kept within 0..1 as it is taken, and a value that had to be brought into the range (or a
// NaN, for which the property keeps what it held) is handed back to the plug-in in the next block:
// what is stored, saved and reopened is what the plug-in plays.
//
// The plug-in's inputs are copies of what the inlets read, so a plug-in that writes into its
// inputs cannot disturb the signals other contraptions read. A plug-in that throws out of a call is
// heard as silence for that block.
//
// Plug-ins whose programs are chunks also keep their chunk (their whole bank) in the property
// record, after the parameter values, as one quoted item "chunk:<base64>"; a record without one
// leaves the plug-in's state as it is. Where a record holds a chunk, the chunk is the state: the
// plug-in gets it first, and a parameter whose value in the record is the plug-in's value after
// the chunk as the text holds it (six significant digits) takes the plug-in's exact value instead
// of being sent the rounded one, so nothing moves the plug-in away from the chunk. A value that
// differs from the plug-in's by more than that rounding is sent, as without a chunk.
//
// Threads: Process runs on the audio thread under the graph lock; Reset, PropertiesChanged and
// everything else on the user-interface thread (PropertiesChanged under the graph lock, Reset under
// it when its caller holds it). PluginAutomated runs on whatever thread the plug-in calls from.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "signal/SGDynamicPropertyTable.h"
#include "signal/SGProperty.h"
#include "signal/SGSignalProcessor.h"
#include "vst/VSTPluginABI.h"

// The editor window a processor reports the plug-in's own edits to (user-interface thread).
class VSTEditorWindow {
public:
    // The plug-in changed a parameter itself: the window shows that no preset is current any more
    // and marks the document modified.
    virtual void PluginEdited() = 0;

protected:
    ~VSTEditorWindow() = default;
};

class VSTSignalProcessor final : public SGSignalProcessor {
public:
    // The most channels and parameters a plug-in may have (the maker refuses more).
    static constexpr int kMaxChannels = 32;
    static constexpr int kMaxParameters = 16384;
    // The largest chunk kept in a document.
    static constexpr std::size_t kMaxChunkBytes = std::size_t{64} << 20;

    // Over an opened and prepared record whose counts the maker checked: 0..kMaxChannels inputs and
    // outputs, and exactly as many parameters as info describes (at most kMaxParameters). Each
    // property starts at the plug-in's own value, with its changed flag clear, so nothing is sent in
    // the first block. The processor closes the record when it goes.
    VSTSignalProcessor(AEffect& effect, const SGDynamicPropertyTable::ClassInfo& info);
    // Unlinks the record, then mains off and close.
    ~VSTSignalProcessor() override;

    // Mains off, mains on, then the parameter send.
    void Reset() override;
    // The parameter send, then one block through the plug-in.
    void Process() override;
    SGPropertyTable& GetPropertyTable() override;
    // A chunk read with the properties goes to the plug-in first; then the parameter send.
    void PropertiesChanged() override;

    AEffect& Effect() const { return *effect_; }
    int ParameterCount() const { return static_cast<int>(parameters_.size()); }
    SGDoubleProperty& Parameter(int index) const { return *parameters_[static_cast<std::size_t>(index)]; }
    bool HasEditor() const;
    bool KeepsChunk() const;

    // Hands every parameter whose changed flag is set to the plug-in (clearing the flag). Callers
    // hold the graph lock when the processor is in a graph.
    void SendChangedParameters();

    // Takes the record into the patch: from now on the host callback finds this processor (and its
    // contraption) through it. Called once the contraption exists.
    void LinkToHost();

    // The plug-in's automate request. A parameter in range takes the value as reported values are
    // taken (see above): with its changed flag ending clear when it was within 0..1. Then, whatever
    // the index, the edit is reported:
    // on the user-interface thread at once (to the open editor window, else to the contraption), on
    // any other thread later (DeliverEditReport).
    void PluginAutomated(int32_t index, float value);
    // User-interface thread: reports an edit that arrived on another thread; false when none waited.
    bool DeliverEditReport();

    // The open editor window, or none (user-interface thread).
    void SetEditorWindow(VSTEditorWindow* window) { editorWindow_.store(window, std::memory_order_release); }
    VSTEditorWindow* EditorWindow() const { return editorWindow_.load(std::memory_order_acquire); }

    // The plug-in's chunk now (user-interface thread, under the graph lock when in a graph), or
    // none when it keeps none or answers nonsense (no data, a size of 0 or beyond kMaxChunkBytes).
    std::optional<std::vector<uint8_t>> GetChunk();
    // A chunk to hand to the plug-in in the next PropertiesChanged.
    void SetPendingChunk(std::vector<uint8_t> chunk) { pendingChunk_ = std::move(chunk); }

private:
    class ParameterTable;

    void ReportEdit();
    // After a chunk: the parameters take the plug-in's own values, but for values read that differ.
    void TakeParametersFromPlugin();

    AEffect* effect_;
    std::vector<std::unique_ptr<SGDoubleProperty>> parameters_;
    std::unique_ptr<ParameterTable> table_;
    std::unique_ptr<SGSignal[]> inputCopies_;
    std::optional<std::vector<uint8_t>> pendingChunk_;
    std::atomic<VSTEditorWindow*> editorWindow_{nullptr};
    std::atomic<bool> editReportPending_{false};
    std::thread::id uiThread_;
    bool linked_ = false;
};

namespace pf::vst {
// A parameter takes a value its plug-in reported: clamped into 0..1 (a NaN leaves the property as it
// was). True when the plug-in holds what the property now holds (the changed flag is then clear);
// false when the property must be handed back to the plug-in (the changed flag stays set).
bool TakeReportedValue(SGDoubleProperty& property, float reported);
// The base64 text of a chunk, and back (none for text that is not base64).
std::string EncodeChunk(const std::vector<uint8_t>& chunk);
std::optional<std::vector<uint8_t>> DecodeChunk(std::string_view text);
} // namespace pf::vst
