#pragma once
// The editor window of the drum machine: the master volume knob and one knob
// per slot, the "Gate 1 & 2" and "Mute" boxes, one row per slot (a box that is
// ticked while the slot plays, the button that names and chooses the slot's
// soundfile, and the slot's 32 steps in the pattern grid), and the reframe
// buttons that move every pattern one step earlier or later.
//
// The knobs and boxes go through properties like any window's controls. The
// grid and the reframe buttons write the pattern words straight into the
// processor, which reads them at its next step; like a knob's edit, each clears
// the current preset and marks the document modified.
//
// A file button shows "[ empty ]" for no file, else the stored name without its
// extension (its last 16 characters after "..." when longer), followed by " !"
// when the name finds no file or the file was found but could not be loaded.
// The loader finishes on its own time, so the buttons look again four times a
// second while the window is shown.
//
// Grid: a press (any button) on a cell toggles it and makes it the current
// cell; the space bar toggles the current cell and the arrow keys move it.
//
// User-interface thread only.

#include <string>

#include <QTimer>
#include <QWidget>

#include "appwindows/PFSoundfileDialog.h"
#include "controls/TContraptionForm.h"
#include "engine/SoundfileLoader.h"

class PFDrums;
class QCheckBox;
class QPushButton;
class QToolButton;

// The caption of a slot's file button for its stored name and load status.
QString DrumsFileCaption(const std::string& storedName, pf::SoundfileStatus status);

// The pattern grid: 32 columns of 11 pixels and 5 rows of 16, with a line
// between cells.
class TDrumsGrid final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kColumnWidth = 11;
    static constexpr int kRowHeight = 16;

    TDrumsGrid(PFDrums& drums, QWidget* parent);

    static QSize GridSize();
    QRect CellRect(int column, int row) const;
    // The cell at a point, or false outside every cell.
    bool CellAt(QPoint p, int& column, int& row) const;

    int CurrentColumn() const { return column_; }
    int CurrentRow() const { return row_; }
    void SetCurrentCell(int column, int row);
    // Toggles step `column` of slot `row` in the processor's pattern.
    void Toggle(int column, int row);

    // Set by the window: the grid was clicked or a cell toggled (after the
    // write).
    std::function<void()> onEdited;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    PFDrums& drums_;
    int column_ = 0;
    int row_ = 0;
};

class TDrumsForm final : public TContraptionForm {
    Q_OBJECT

public:
    static constexpr int kSlots = 5;

    explicit TDrumsForm(PFContraption& contraption);
    ~TDrumsForm() override;

    void UpdateFromContraption() override;

    // The handlers, as the controls call them.
    void FileButtonClick(int slot);
    // Moves every pattern one step earlier (left) or later (right).
    void Reframe(bool left);
    // Sets every file button's caption from its slot's file and load status.
    void ShowFiles();

    KSDWKnob* MasterVolumeKnob() const { return master_; }
    KSDWKnob* VolumeKnob(int slot) const { return volumes_[slot]; }
    QCheckBox* Gate12Checkbox() const { return gate12_; }
    QCheckBox* MuteCheckBox() const { return mute_; }
    QCheckBox* SlotMuteCheckBox(int slot) const { return mutes_[slot]; }
    QPushButton* FileButton(int slot) const { return files_[slot]; }
    TDrumsGrid* SequenceDrawGrid() const { return grid_; }
    QToolButton* ReframeLeftButton() const { return left_; }
    QToolButton* ReframeRightButton() const { return right_; }
    PFOpenSoundfileDialog& OpenDialog() { return dialog_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void PatternEdited();

    PFDrums& drums_;
    PFOpenSoundfileDialog dialog_;
    KSDWKnob* master_;
    KSDWKnob* volumes_[kSlots];
    QCheckBox* gate12_;
    QCheckBox* mute_;
    QCheckBox* mutes_[kSlots];
    QPushButton* files_[kSlots];
    TDrumsGrid* grid_;
    QToolButton* left_;
    QToolButton* right_;
    QTimer watch_;
};
