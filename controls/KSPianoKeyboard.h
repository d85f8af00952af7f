#pragma once
// A strip of piano keys, numbered as MIDI notes 1..127 (key 12 is the C of the first full octave
// the program's windows draw), on which the user selects keys with the mouse. The selection is a
// set kept twice, as a flag per key and as an ascending list, and the two always agree; a new
// keyboard has key 1 selected.
//
// Three input modes:
//  - momentary: a pressed key is held while the button is down, a glide moves it, the release
//    lets the lowest held key go;
//  - single: exactly one key stays selected; a press or a glide makes the key under the pointer
//    the selected one;
//  - multiple: each press toggles the key under it (a drag toggles nothing further).
// OnChange follows every selection change the mouse makes (a press also when nothing changed) and
// never a change made from code.
//
// Geometry follows the height: white keys are trunc((height - 2) x 0.173) wide, black keys three
// quarters of that (made odd) and trunc((height - 2) x 0.6) high; no measure goes below one pixel,
// so a keyboard squeezed very flat still hit-tests safely. With AutoSize the width holds the white
// keys of BottomKey .. BottomKey + KeyRange (a black top key is rounded down to the white key
// below it, which shortens KeyRange) plus 3 pixels.
//
// A selection change redraws only the changed key (a white key with its black neighbours).
//
// User-interface thread only.

#include <array>

#include "controls/CustomControl.h"

enum KSDWKeyboardMode { kbMomentary = 0, kbSingle = 1, kbMultiple = 2 };

class KSPianoKeyboard : public pf::CustomControl {
    Q_OBJECT

public:
    static constexpr int kKeys = 128; // key numbers 0..127; 0 is never a key

    explicit KSPianoKeyboard(QWidget* parent = nullptr);
    ~KSPianoKeyboard() override;

    NotifyEvent OnChange;

    // The selected key when exactly one is selected, else 0. Setting it (1..127) replaces a single
    // selection; with more than one key selected it does nothing.
    int SelectedKey() const;
    void SetSelectedKey(int key);
    int SelectedKeysCount() const { return count_; }
    // The index-th selected key in ascending order, or 0 outside 0 .. count - 1.
    int SelectedKeys(int index) const;
    void SelectKey(int key);
    void DeselectKey(int key);
    void ClearSelection();
    bool IsKeySelected(int key) const;

    int BottomKey() const { return bottomKey_; }
    // 1..127 (other values are ignored). Keys below it are deselected; in single mode the bottom
    // key is selected when that leaves nothing selected.
    void SetBottomKey(int key);
    int KeyRange() const { return keyRange_; }
    void SetKeyRange(int range);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool autoSize);
    KSDWKeyboardMode InputMode() const { return mode_; }
    void SetInputMode(KSDWKeyboardMode mode);

    int WhiteKeyWidth() const { return whiteWidth_; }
    int BlackKeyWidth() const { return blackWidth_; }
    int BlackKeyHeight() const { return blackHeight_; }
    // Left edge of a key relative to its octave's C (semitone 0..11).
    int KeyOffset(int semitone) const { return keyOffsets_[static_cast<std::size_t>(semitone)]; }
    int ViewOffset() const { return viewOffset_; }
    // The key at a client point (black keys over white ones), or 0 for none.
    int HitTest(int x, int y) const;
    // The width AutoSize gives for the current bottom key, key range and height.
    int AutoWidth() const;

    void SetBounds(int left, int top, int width, int height) override;
    QSize sizeHint() const override;

protected:
    void Paint(pf::Canvas& canvas) override;
    void MouseDown(pf::MouseButton button, pf::ShiftState shift, int x, int y) override;
    void MouseMove(pf::ShiftState shift, int x, int y) override;
    void MouseUp(pf::MouseButton button, pf::ShiftState shift, int x, int y) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Measure(int height);
    void ApplyAutoRange();
    void DrawKey(pf::Canvas& canvas, int key);
    void DrawBlackKey(pf::Canvas& canvas, int key);
    void RedrawKey(int key);
    void Changed();

    int count_ = 1;
    int bottomKey_ = 1;
    int keyRange_ = 64;
    bool autoSize_ = false;
    int viewOffset_ = 0;
    std::array<bool, kKeys> selected_{};
    std::array<int, kKeys> keys_{};
    KSDWKeyboardMode mode_ = kbSingle;
    int whiteWidth_ = 1;
    int blackWidth_ = 1;
    int blackHeight_ = 1;
    std::array<int, 12> keyOffsets_{};
    int measuredHeight_ = -1;
};
