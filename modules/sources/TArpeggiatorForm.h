#pragma once
// The editor window of the arpeggiator: knobs for the volume, the oscillators' feedback, detune and
// balance, the glide and the two random chances; a mute box; drop-down lists for the waveforms, the
// second oscillator's transposition, the direction, the base octave, the cycle transposition and
// the range; the cycle length; a two-octave piano keyboard on which the pitch set is chosen (a
// press toggles a key); and the pattern grid, 32 sixteenth-note steps in two rows, "Triggers:" and
// "Ties:", where a click (any button) or the space bar on the current cell toggles a step.
//
// The keyboard and the grid write their words straight into the processor's properties. A grid edit
// clears the current preset like any other edit; a pitch-set edit marks the document modified but
// keeps the current preset.
//
// User-interface thread only.

#include <array>

#include "controls/TContraptionForm.h"

class KSPianoKeyboard;
class PFArpeggiator;
class QComboBox;

class TArpeggiatorForm final : public TContraptionForm {
    Q_OBJECT

public:
    static constexpr int kSteps = 32;
    static constexpr int kCell = 11;    // a step's column, in pixels
    static constexpr int kRow = 16;     // a row's height
    static constexpr int kBottomKey = 12; // the keyboard's keys 12 .. 35 are the pitch set's keys 0 .. 23
    static constexpr int kSetKeys = 24;

    explicit TArpeggiatorForm(PFContraption& contraption);

    KSDWKnob* VolumeKnob() const { return knobs_[0]; }
    KSDWKnob* FeedbackKnob() const { return knobs_[1]; }
    KSDWKnob* DetuneKnob() const { return knobs_[2]; }
    KSDWKnob* BalanceKnob() const { return knobs_[3]; }
    KSDWKnob* GlideKnob() const { return knobs_[4]; }
    KSDWKnob* SkipKnob() const { return knobs_[5]; }
    KSDWKnob* RepeatKnob() const { return knobs_[6]; }
    QCheckBox* MuteCheckBox() const { return mute_; }
    KSNumberEdit* CycleLengthEdit() const { return cycleLength_; }
    QComboBox* Osc1WaveformComboBox() const { return osc1_; }
    QComboBox* Osc2WaveformComboBox() const { return osc2_; }
    QComboBox* Osc2TransposeComboBox() const { return transpose_; }
    QComboBox* DirectionComboBox() const { return direction_; }
    QComboBox* BaseComboBox() const { return base_; }
    QComboBox* TransComboBox() const { return cycleTranspose_; }
    QComboBox* RangeComboBox() const { return range_; }
    KSPianoKeyboard* NotesKeyboard() const { return keyboard_; }
    QWidget* SequenceDrawGrid() const { return grid_; }

    // The grid's cell of a step in a row (0 triggers, 1 ties), in grid coordinates.
    static QRect CellRect(int row, int step);
    // Toggles the step's bit in the row's word (public for tests; the grid's clicks and space bar
    // come here).
    void ToggleCell(int row, int step);

    void UpdateFromContraption() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowNotes();
    void NotesKeyboardChange();
    void ShowTranspose();

    PFArpeggiator& arpeggiator_;
    std::array<KSDWKnob*, 7> knobs_{};
    QCheckBox* mute_;
    KSNumberEdit* cycleLength_;
    QComboBox* osc1_;
    QComboBox* osc2_;
    QComboBox* transpose_;
    QComboBox* direction_;
    QComboBox* base_;
    QComboBox* cycleTranspose_;
    QComboBox* range_;
    KSPianoKeyboard* keyboard_;
    QWidget* grid_;
};
