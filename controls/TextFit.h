#pragma once
// Sizing controls to their texts. Windows are laid out at fixed places, as designed; a label, check
// box or button whose text is wider at the program's font than its designed width is widened to
// it, and the controls after it on its row move right by as much, so the row keeps its order and
// gaps and every control that fits keeps its place.
//
//     const int right = pf::FitRowToText({playButton, loopBox, rewindBox, delayLabel, delayEdit});
//     SetClientSize(std::max(kDesignWidth, right + 4), kDesignHeight);
//
// User-interface thread only.

#include <initializer_list>

class QWidget;

namespace pf {

// The width the control needs to show its text whole at its font (its own width when that is
// more): labels, buttons, check boxes, and combo boxes with the widest of their items. Controls
// without a text keep their width.
int WidthForText(const QWidget& control);

// Widens each control of the row to its text and moves the ones after a widened control right by
// what it grew; returns the right edge of the last control.
int FitRowToText(std::initializer_list<QWidget*> row);

// Widens every control of a column (captions in front of fields, say) to the widest text among
// them, and moves the followers (the controls right of the column) right by what it grew, so
// they stay lined up. Returns how much it grew.
int FitColumnToText(std::initializer_list<QWidget*> column, std::initializer_list<QWidget*> followers);

} // namespace pf
