#pragma once
// The arrow keys of the step grids: which way each moves the current cell.
//
// User-interface thread only.

#include <Qt>

namespace pf {

// The column and row steps of an arrow key; false (and no steps) for any other key.
inline bool ArrowKeyStep(int key, int& columnStep, int& rowStep)
{
    columnStep = key == Qt::Key_Left ? -1 : key == Qt::Key_Right ? 1 : 0;
    rowStep = key == Qt::Key_Up ? -1 : key == Qt::Key_Down ? 1 : 0;
    return columnStep != 0 || rowStep != 0;
}

} // namespace pf
