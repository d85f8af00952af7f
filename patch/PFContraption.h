#pragma once
// A contraption: one instance of a module in the patch. It wraps a signal processor with its type
// (maker), its unique instance name, its twenty presets, its parameter controllers and its
// editor-window state.
//
// Contraptions are created and deleted on the user-interface thread while it holds the graph lock
// (the audio thread walks the live contraptions in every block step); PFDocument does this.

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "patch/PFPropertyController.h"
#include "patch/TContraptionFormState.h"
#include "signal/SGPreset.h"

class PFContraptionMaker;
class PFPropertyControllerTable;
class SGSignalProcessor;
class SGProperty;
class TContraptionForm;

// It serves its controllers as their pf::ControllerHost.
class PFContraption : public pf::ControllerHost {
public:
    static constexpr int kPresetCount = 20;

    // Takes a name from the maker (requestedName may be empty) and registers in the factory. The
    // processor is not in any graph yet: the caller moves it into the document's graph context
    // under the graph lock. With ownsProcessor the contraption deletes it.
    PFContraption(PFContraptionMaker& maker, std::string_view requestedName, SGSignalProcessor* processor,
                  bool ownsProcessor);
    // Unregisters, releases the name, closes the editor window, deletes the controllers and the
    // presets, and the processor when owned (which leaves its graph).
    ~PFContraption() override;
    PFContraption(const PFContraption&) = delete;
    PFContraption& operator=(const PFContraption&) = delete;

    const std::string& Name() const { return name_; }
    const std::string& TypeName() const;
    PFContraptionMaker& Maker() const { return *maker_; }
    SGSignalProcessor& Processor() const { return *processor_; }
    bool OwnsProcessor() const { return ownsProcessor_; }
    SGPropertyTable& Properties() const;

    // Editor window.
    TContraptionForm* CreateForm();
    bool HasForm() const;
    void ShowForm() { formState_->ShowForm(); }
    TContraptionFormState& FormState() const { return *formState_; }
    // A property changed (or everything, for RefreshForm): the open editor window refreshes it on
    // its next timer tick. Safe on the audio thread: only marks, lock-free.
    void PropertyChanged(SGProperty& property, bool now = false) override;
    void RefreshForm(bool now = false) override;

    void ShowHelp() const;

    // Graph.
    int InletCount() const;
    int OutletCount() const;
    int InputConnectionCount() const;
    // The k-th connection arriving at the contraption, inlet by inlet and in the order they were
    // made; false (outputs untouched) when k is out of range.
    bool GetInputConnection(int k, int& inlet, PFContraption*& source, int& sourceOutlet) const;

    // Patcher pane.
    void GetPatcherPosition(int& left, int& top) const;
    void SetPatcherPosition(int left, int top);
    void* PatcherNode() const { return patcherNode_; }
    void SetPatcherNode(void* node) { patcherNode_ = node; }

    // Presets (slots 0 to 19). Slots change under the graph lock, so a recall on the audio thread
    // never meets a slot that is being filled or emptied.
    bool IsPresetStored(int slot) override;
    void StorePreset(int slot);
    // Nothing for a slot out of range or the current one; else recalls it (also when empty), runs
    // PropertiesChanged under the graph lock, makes it current and marks the document modified.
    // May run on the audio thread (which holds the graph lock).
    void RecallPreset(int slot) override;
    void ClearPreset(int slot);
    // Puts "preset: <type> <PresetRecord>" on the clipboard.
    void CopyPreset(int slot);
    void CutPreset(int slot);
    bool CanPastePreset() const;
    void PastePreset(int slot);
    void ClearCurrentPreset();
    int CurrentPreset() override { return currentPreset_.load(std::memory_order_acquire); }
    int GetCurrentPreset() const { return currentPreset_.load(std::memory_order_acquire); }
    // After the contraption's record was read.
    void ForgetCurrentPreset() { currentPreset_.store(-1, std::memory_order_release); }
    SGPreset& Preset(int slot) const;
    // "preset: <type> <record>" of a slot.
    std::string PresetClipboardText(int slot) const;
    // The paste test on a clipboard text: "preset:", one more character, then this contraption's
    // type name followed by a blank.
    bool IsPastablePresetText(std::string_view text) const;

    // The parameter controllers (MIDI mapping and automation).
    PFPropertyControllerTable& Controllers() const { return *controllers_; }

private:
    SGPropertyTable& PropertyTable() override { return Properties(); }
    SGMutex* GraphLock() override;

    template <typename Fn>
    void UnderGraphLock(Fn&& fn) const;

    PFContraptionMaker* maker_;
    SGSignalProcessor* processor_;
    bool ownsProcessor_;
    void* patcherNode_ = nullptr;
    std::unique_ptr<TContraptionFormState> formState_;
    std::array<std::unique_ptr<SGPreset>, kPresetCount> presets_;
    std::atomic<int> currentPreset_{-1};
    std::unique_ptr<PFPropertyControllerTable> controllers_;
    std::string name_;
};

// Marks the one document modified (nothing when there is none). Safe on any thread.
void MarkDocumentModified();
