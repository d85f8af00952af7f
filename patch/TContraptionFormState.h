#pragma once
// The editor-window state of one contraption: its node position in the patcher pane, its editor
// window while open, and where that window stood. It outlives the window and is written into
// every contraption record, so a loaded or pasted contraption whose window was open opens it.
//
// Threads: everything here is for the user-interface thread except the dirty marks. The audio
// thread never touches a window: when a controller or a preset recall changes a property it only
// marks the property (or everything) dirty, lock-free; the user interface's refresh timer takes
// the marks and updates the open window's controls.

#include <array>
#include <atomic>
#include <cstdint>

#include "signal/SGTextStream.h"

class PFContraption;
class TContraptionForm; // the editor window, defined by the user interface

class TContraptionFormState {
public:
    explicit TContraptionFormState(PFContraption& contraption) : contraption_(&contraption) {}
    // Destroys the open window, if any.
    ~TContraptionFormState();
    TContraptionFormState(const TContraptionFormState&) = delete;
    TContraptionFormState& operator=(const TContraptionFormState&) = delete;

    PFContraption& Contraption() const { return *contraption_; }

    int NodeLeft() const { return nodeLeft_; }
    int NodeTop() const { return nodeTop_; }
    void SetNodePosition(int left, int top)
    {
        nodeLeft_ = left;
        nodeTop_ = top;
    }

    // The window's position in the pane's scrolled coordinates; both -1 while never placed.
    int FormTop() const { return formTop_; }
    int FormLeft() const { return formLeft_; }
    void SetFormPosition(int top, int left)
    {
        formTop_ = top;
        formLeft_ = left;
    }

    TContraptionForm* Form() const { return form_; }
    bool IsFormOpen() const { return form_ != nullptr; }
    // Set by the user interface when it has opened the window.
    void SetForm(TContraptionForm* form) { form_ = form; }

    // Opens the editor window or brings it forward (through the installed form windows).
    void ShowForm();
    // Called by the window as it is destroyed: forgets it and marks the document modified.
    void FormClosed();

    // Dirty marks, safe on any thread: one per property index, and one for everything (also used
    // for indices beyond the per-property marks).
    static constexpr int kMarkedProperties = 256;
    void MarkPropertyDirty(int index);
    void MarkAllDirty() { all_.store(true, std::memory_order_release); }
    // Takes every mark: fn(index) for each marked property; returns whether everything was marked.
    template <typename Fn>
    bool TakeDirty(Fn&& fn)
    {
        bool all = all_.exchange(false, std::memory_order_acq_rel);
        for (std::size_t w = 0; w < words_.size(); ++w) {
            uint64_t bits = words_[w].exchange(0, std::memory_order_acq_rel);
            while (bits != 0) {
                int bit = __builtin_ctzll(bits);
                bits &= bits - 1;
                fn(static_cast<int>(w * 64) + bit);
            }
        }
        return all;
    }
    bool HasDirtyMarks() const;

private:
    PFContraption* contraption_;
    TContraptionForm* form_ = nullptr;
    int nodeLeft_ = 0;
    int nodeTop_ = 0;
    int formTop_ = -1;
    int formLeft_ = -1;
    std::array<std::atomic<uint64_t>, kMarkedProperties / 64> words_{};
    std::atomic<bool> all_{false};
};

namespace pf {
// Node positions read from records are kept within this distance of the origin of the patcher
// pane, so that every box can be scrolled to and no coordinate of the pane's drawing comes near
// the limits of int.
inline constexpr int kMaxPatcherCoordinate = 1000000;
} // namespace pf

// FormStateRecord: "{ left top T|F Z Z formTop formLeft Z Z Z Z  }". The open window's position is
// saved first.
void WriteContraptionFormState(pf::TextWriter& out, TContraptionFormState& state);
// Reads a FormStateRecord; a record marked open ('T') opens the window at once. A node position
// beyond kMaxPatcherCoordinate is brought back to it. Malformed text fails the stream and leaves the
// state as it was.
// With openLater, a window stored as open is not opened: *openLater tells whether it was.
void ReadContraptionFormState(pf::TextReader& in, TContraptionFormState& state, bool* openLater = nullptr);
