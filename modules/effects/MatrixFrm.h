#pragma once
// The editor windows of the matrix mixers, "4x4Matrix" (TF4x4MatrixForm) and "8x8Matrix"
// (TF8x8MatrixForm): a grid of gate cells, rows the inputs and columns the outputs, numbered from
// 1, and the fade-time number edit. The cell in row r and column c shows gate "Gate<r+1>_<c+1>",
// dark when it is on. A left click toggles a cell's gate, as does the space bar on the focused
// cell (the arrow keys move the focus); a right click opens the parameter menu for the cell's gate
// with "Set Value..." disabled. Gate changes made elsewhere (presets, MIDI, automation) repaint
// the grid at the next refresh.
//
// User-interface thread only.

#include <functional>

#include <QWidget>

#include "controls/TContraptionForm.h"

class KSNumberEdit;
class SGBoolProperty;

// A grid of n x n on/off cells, 16 pixels square with a one-pixel line between them, inside a
// two-pixel border; it asks its owner what a cell shows and tells it what the user did.
class PFGatesGrid : public QWidget {
public:
    static constexpr int kBorder = 2;
    static constexpr int kCell = 16;
    static constexpr int kPitch = kCell + 1;

    PFGatesGrid(int n, std::function<bool(int row, int column)> isOn);

    int Count() const { return n_; }
    // The cell under a point of the grid (row, column), or (-1, -1).
    QPoint MouseToCell(QPoint p) const;
    QRect CellRect(int row, int column) const;
    int FocusedRow() const { return row_; }
    int FocusedColumn() const { return column_; }
    void SetFocusedCell(int row, int column);

    // What the user does: a left click or the space bar toggles, a right click asks for the menu.
    std::function<void(int row, int column)> onToggle;
    std::function<void(int row, int column, QPoint screen)> onMenu;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int n_;
    std::function<bool(int, int)> isOn_;
    int row_ = 0;
    int column_ = 0;
};

class TMatrixForm : public TContraptionForm {
    Q_OBJECT

public:
    PFGatesGrid* GatesDrawGrid() const { return grid_; }
    KSNumberEdit* FadeTimeEdit() const { return fadeTime_; }
    // The gate a cell shows.
    SGBoolProperty& Gate(int row, int column) const;

    void UpdateFromContraption() override;

protected:
    // The layout of one size: where the grid, its numbers, the edit and their labels go.
    struct Layout {
        int n;
        QSize client;
        QPoint outLabel;
        const char* outText;
        int columnTop;
        const int* columnLefts;
        int rowLeft;
        const int* rowTops;
        QPoint fadeLabel;
        QRect grid;
        QRect edit;
    };
    TMatrixForm(PFContraption& contraption, const Layout& layout);

private:
    void Toggle(int row, int column);

    PFGatesGrid* grid_;
    KSNumberEdit* fadeTime_;
};

class TF4x4MatrixForm final : public TMatrixForm {
    Q_OBJECT

public:
    explicit TF4x4MatrixForm(PFContraption& contraption);
};

class TF8x8MatrixForm final : public TMatrixForm {
    Q_OBJECT

public:
    explicit TF8x8MatrixForm(PFContraption& contraption);
};
