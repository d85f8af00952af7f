#pragma once
// The editor window of the bass line: nine knobs for the sound, two buttons that choose the saw or
// the square, a Mute box, a step grid of four rows (gates, accents and ties as cells that are on or
// off, and the notes by name), and commands that randomise, rotate ("reframe") and transpose the
// pattern.
//
// The knobs, the box and the waveform buttons go through properties like any window's controls.
// The grid and the commands write the pattern words and note bytes straight into the processor,
// which reads them at its next step; each such edit clears the current preset and marks the
// document modified, as a knob's edit does, so a changed pattern is never closed unsaved without a
// question.
//
// Grid: a press on a gate, accent or tie cell (any button) toggles it, and the space bar toggles
// the current cell (the last pressed; the arrow keys move it); a release on a note cell opens the
// note chooser there, on 65 keys from key 12. Rand gives every step a new note (20..43) and draws
// its gate, tie and accent: a draw that succeeds sets the bit, one that fails inverts it. The
// random source is one for all bass line windows, seeded from the clock when a window is made.
//
// User-interface thread only.

#include <functional>

#include <QWidget>

#include "controls/TContraptionForm.h"

class PFBassline;
class QCheckBox;
class QMenu;
class QPushButton;
class QToolButton;
class SGNoise;

// The four-row step grid of the window: 16 columns of 22 pixels, rows of 8, 8, 8 and 17 pixels,
// with a line between cells.
class TBasslineGrid final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kColumns = 16;
    static constexpr int kColumnWidth = 22;
    static constexpr int kRowHeights[4] = {8, 8, 8, 17};
    static constexpr int kNoteRow = 3;

    TBasslineGrid(PFBassline& bassline, QWidget* parent);

    // The cell at a point, or false outside every cell (on a line or beyond the last one).
    bool CellAt(QPoint p, int& column, int& row) const;
    QRect CellRect(int column, int row) const;
    static QSize GridSize();

    int CurrentColumn() const { return column_; }
    int CurrentRow() const { return row_; }
    void SetCurrentCell(int column, int row);

    // Toggles a gate, accent or tie cell in the processor's word (rows 0..2).
    void Toggle(int column, int row);

    // Set by the window: a cell was edited (after the write), a note cell was released at a
    // screen point.
    std::function<void()> onEdited;
    std::function<void(int column, QPoint screen)> onNoteCell;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    PFBassline& bassline_;
    int column_ = 0;
    int row_ = 0;
};

class TBasslineForm final : public TContraptionForm {
    Q_OBJECT

public:
    explicit TBasslineForm(PFContraption& contraption);

    void UpdateFromContraption() override;

    // ---- The pattern commands, as the buttons and the menu run them
    void Randomize();
    // Rotates the pattern one step earlier (left) or later (right).
    void Reframe(bool left);
    // Moves every note by the amount where the result stays a note number (0..127).
    void Transpose(int amount);
    // Chooses the note of a step on the note chooser popped up at a screen point.
    void ChooseStepNote(int step, QPoint screen);

    // The random source of every bass line window.
    static SGNoise& RandomSource();

    TBasslineGrid* SequenceGrid() const { return grid_; }
    QToolButton* SawButton() const { return saw_; }
    QToolButton* SquareButton() const { return square_; }
    QCheckBox* MuteCheckBox() const { return mute_; }
    KSDWKnob* Knob(int index) const { return knobs_[index]; }
    QPushButton* RandomizeButton() const { return randomize_; }
    QToolButton* ReframeLeftButton() const { return left_; }
    QToolButton* ReframeRightButton() const { return right_; }
    QPushButton* TransposeButton() const { return transpose_; }
    QMenu* TransposePopup() const { return transposeMenu_; }

    static constexpr int kKnobCount = 9;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowWaveform(int index);
    void PatternEdited();

    PFBassline& bassline_;
    TBasslineGrid* grid_;
    QToolButton* saw_;
    QToolButton* square_;
    QCheckBox* mute_;
    KSDWKnob* knobs_[kKnobCount];
    QPushButton* randomize_;
    QToolButton* left_;
    QToolButton* right_;
    QPushButton* transpose_;
    QMenu* transposeMenu_;
};
