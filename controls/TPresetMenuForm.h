#pragma once
// The preset grid: a popup of a contraption's twenty preset slots, five to a row. The caller fills
// which slots are stored and whether the clipboard holds a preset to paste, runs Execute at a
// screen point and reads the chosen cell and action afterwards. A left click on a stored cell
// recalls it; a right press on a cell offers Recall, Store, Clear, Cut, Copy and Paste for that
// cell (not in choose-only mode, where only a left click on a stored cell chooses). A press
// outside the grid, Escape or the grid losing the mouse closes it with no action.
//
// A click acts on the cell under that click, not on the cell the pointer last moved over.
//
// The grid grabs mouse and keyboard while it is open, so no other window of the program acts
// meanwhile; Execute runs a nested event loop until the grid hides. Whoever needs to end it early
// (its window is going away) calls Close().
//
// User-interface thread only.

#include <array>

#include <QMenu>

#include "controls/CustomControl.h"

class TPresetMenuForm : public pf::CustomControl {
    Q_OBJECT

public:
    static constexpr int kCells = 20;
    enum Action { None = 0, Recall = 1, Store = 2, Clear = 3, Cut = 4, Copy = 5, Paste = 6 };

    explicit TPresetMenuForm(QWidget* parent = nullptr);
    ~TPresetMenuForm() override;

    // Stored flags of cells 1 to 20.
    void SetStored(int cell, bool stored);
    bool IsStored(int cell) const;
    void SetCanPaste(bool canPaste) { canPaste_ = canPaste; }

    // Shows the grid at (x, y) on the screen (moved to stay on it) and returns when it has closed:
    // true when an action was chosen; then ChosenCell() and GetAction() tell which.
    bool Execute(int x, int y, bool chooseOnly);
    // Ends a running Execute with no action.
    void Close();
    bool IsRunning() const { return running_; }

    int ChosenCell() const { return hotCell_; }
    int HotCell() const { return hotCell_; }
    Action GetAction() const { return action_; }
    int CellWidth() const { return cellWidth_; }
    int CellHeight() const { return cellHeight_; }
    // The cell (1..20) at a client point, or -1 for the margin and beyond.
    int HitTest(int x, int y) const;
    // The rectangle of a cell in client coordinates.
    pf::Rect CellRect(int cell) const;
    // The cell menu (for tests: its actions are Recall, Store, Clear, Cut, Copy, Paste).
    QMenu& CellMenu() { return cellMenu_; }

    // The grid's top-left corner for a wanted point on a screen of that size.
    static QPoint Clamp(QPoint wanted, QSize grid, QSize screen);

protected:
    void Paint(pf::Canvas& canvas) override;
    void MouseDown(pf::MouseButton button, pf::ShiftState shift, int x, int y) override;
    void MouseMove(pf::ShiftState shift, int x, int y) override;
    void MouseUp(pf::MouseButton button, pf::ShiftState shift, int x, int y) override;
    void KeyDown(int& key, pf::ShiftState shift) override;
    void hideEvent(QHideEvent* event) override;

private:
    void DrawCell(pf::Canvas& canvas, int cell);
    void SetHotCell(int cell);
    void Choose(Action action);

    int cellWidth_ = 0;
    int cellHeight_ = 0;
    bool chooseOnly_ = false;
    int hotCell_ = 17;
    std::array<bool, kCells + 1> stored_{};
    bool canPaste_ = false;
    Action action_ = None;
    bool running_ = false;
    bool pressedInside_ = false;
    QMenu cellMenu_;
    std::array<QAction*, 6> items_{};
    class QEventLoop* loop_ = nullptr;
};
