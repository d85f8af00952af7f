#pragma once
// The editor window of the five tuned combs: the master input gain at the top, then a row per
// comb with its frequency (a logarithmic slider, a typed field and a panel naming the nearest
// note), its reverb time and its output gain. The frequency field takes a number typed in Hz: one
// within 16 .. 2000 Hz is applied at once; anything else (out of range, or not yet a number, as
// "1e" on the way to "1e3") is not applied and turns the text grey. The note panel names the note
// in the normal text colour when the frequency is in tune with it (within 0.05 %), in grey
// otherwise; a left click on it pops up a piano keyboard to choose a note, which tunes the comb to it.
//
// User-interface thread only.

#include <array>
#include <functional>

#include <QLabel>
#include <QPoint>

#include "controls/TContraptionForm.h"

class KSDWSlider;
class QLineEdit;

class TCombs5Form : public TContraptionForm {
    Q_OBJECT

public:
    static constexpr int kCombs = 5;
    // The notes the chooser offers: 84 keys from key 12.
    static constexpr int kBottomKey = 12;
    static constexpr int kKeyCount = 84;

    // Asks for a note near a screen point, the current note marked: the chosen note, or below 1
    // when the user cancels. The window's note panels call it.
    using NoteChooser = std::function<int(QPoint screen, int currentNote, int bottomKey, int keyCount)>;
    // Replaces the chooser (tests); none restores the piano keyboard of ChooseNote.
    static void SetNoteChooser(NoteChooser chooser);

    explicit TCombs5Form(PFContraption& contraption);

    KSDWSlider* InputGainSlider() const { return inputGain_; }
    KSDWSlider* FrequencySlider(int k) const { return rows_[static_cast<std::size_t>(k)].frequency; }
    QLineEdit* FrequencyEdit(int k) const { return rows_[static_cast<std::size_t>(k)].edit; }
    QLabel* NotePanel(int k) const { return rows_[static_cast<std::size_t>(k)].note; }
    KSDWSlider* ReverbSlider(int k) const { return rows_[static_cast<std::size_t>(k)].reverb; }
    KSDWSlider* GainSlider(int k) const { return rows_[static_cast<std::size_t>(k)].gain; }

    // The handlers of comb k (public for tests): the frequency shown after Frequency_k changed; the
    // field's text changed; the note panel released with a button at a point of the panel.
    void ShowCombFrequency(int k);
    void FrequencyEditChange(int k);
    void NotePanelMouseUp(int k, Qt::MouseButton button, QPoint at);

    // Whether a text field shows its text in grey (not applied).
    static bool IsGrey(const QWidget& widget);

private:
    struct Row {
        KSDWSlider* frequency = nullptr;
        QLineEdit* edit = nullptr;
        QLabel* note = nullptr;
        KSDWSlider* reverb = nullptr;
        KSDWSlider* gain = nullptr;
    };

    double Frequency(int k) const;
    void SetFrequency(int k, double hz);
    void ShowNote(int k, int note, bool inTune);

    KSDWSlider* inputGain_;
    std::array<Row, kCombs> rows_;
    bool updating_ = false;
};
