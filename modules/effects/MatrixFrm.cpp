/*
 * Draws and operates a grid of gate switches and places it, with its numbering and a fade-time
 * edit, in a window for either matrix size. The grid keeps no gate states: it asks the form
 * through isOn_ at each paint and reports clicks and keys through onToggle and onMenu. The form
 * turns a cell into a property name, reads or flips that property, and repaints. A size is
 * described by a Layout alone, so the two window classes add no behaviour of their own.
 */
#include "modules/effects/MatrixFrm.h"

#include <string>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "controls/KSNumberEdit.h"
#include "controls/SpaceKey.h"
#include "modules/effects/FormParts.h"
#include "signal/SGSignalProcessor.h"

// ---- The grid

PFGatesGrid::PFGatesGrid(int n, std::function<bool(int, int)> isOn) : n_(n), isOn_(std::move(isOn))
{
    setFocusPolicy(Qt::StrongFocus);
    // Qt then does not erase the widget before painting, so paintEvent must cover every pixel
    // itself; its opening fillRect does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    pf::KeepSpaceKey(*this);
}

QRect PFGatesGrid::CellRect(int row, int column) const
{
    // The cell in row 1, column 2 starts at x = 2 + 17 * 2 = 36 and y = 2 + 17 = 19.
    return QRect(kBorder + kPitch * column, kBorder + kPitch * row, kCell, kCell);
}

// The result carries the row in x() and the column in y(), the reverse of screen coordinates. The
// point (40, 20) gives 38 / 17 = 2 and 18 / 17 = 1, so {1, 2}.
QPoint PFGatesGrid::MouseToCell(QPoint p) const
{
    const int x = p.x() - kBorder;
    const int y = p.y() - kBorder;
    // Tested before dividing, because integer division rounds towards zero and would put a point
    // on the left or top border into cell 0.
    if (x < 0 || y < 0)
        return {-1, -1};
    // The pitch includes the dividing line, so a click on that line counts for the cell to its
    // left or above it.
    const int column = x / kPitch;
    const int row = y / kPitch;
    if (column >= n_ || row >= n_)
        return {-1, -1};
    return {row, column};
}

void PFGatesGrid::SetFocusedCell(int row, int column)
{
    // Ignoring cells outside the grid is what stops the arrow keys at the edges; the key handler
    // passes row_ - 1 and the like unchecked.
    if (row < 0 || row >= n_ || column < 0 || column >= n_)
        return;
    row_ = row;
    column_ = column;
    update();
}

void PFGatesGrid::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& colours = palette();
    painter.fillRect(rect(), colours.color(QPalette::Base));
    // The sunken border, then the lines between the cells.
    painter.setPen(colours.color(QPalette::Dark));
    painter.drawLine(0, 0, width() - 1, 0);
    painter.drawLine(0, 0, 0, height() - 1);
    painter.setPen(colours.color(QPalette::Light));
    painter.drawLine(0, height() - 1, width() - 1, height() - 1);
    painter.drawLine(width() - 1, 0, width() - 1, height() - 1);
    painter.setPen(colours.color(QPalette::Mid));
    const int end = kBorder + kPitch * n_ - 1;
    for (int k = 1; k <= n_; ++k) {
        // The line after cell k - 1: for k = 1 it is at 18, just past the first cell's pixels 2 to
        // 17.
        const int at = kBorder + kPitch * k - 1;
        painter.drawLine(at, kBorder, at, end);
        painter.drawLine(kBorder, at, end, at);
    }
    // Each cell one pixel in from its edges: dark for an open gate, the window's colour for a closed one.
    for (int r = 0; r < n_; ++r) {
        for (int c = 0; c < n_; ++c) {
            const QColor fill = isOn_(r, c) ? colours.color(QPalette::Text) : colours.color(QPalette::Base);
            painter.fillRect(CellRect(r, c).adjusted(1, 1, -1, -1), fill);
        }
    }
    if (hasFocus()) {
        QPen dotted(colours.color(QPalette::Highlight), 1, Qt::DotLine);
        painter.setPen(dotted);
        painter.setBrush(Qt::NoBrush);
        // With a one-pixel pen drawRect reaches one pixel beyond the rectangle's width and height,
        // so both are cut by one to keep the outline inside the cell.
        painter.drawRect(CellRect(row_, column_).adjusted(0, 0, -1, -1));
    }
}

void PFGatesGrid::mousePressEvent(QMouseEvent* event)
{
    const QPoint cell = MouseToCell(event->position().toPoint());
    // A miss is {-1, -1}, so testing the row is enough.
    if (cell.x() < 0)
        return;
    if (event->button() == Qt::LeftButton) {
        setFocus(Qt::MouseFocusReason);
        // The focus moves to the clicked cell first, so a following space bar acts on the same
        // gate.
        SetFocusedCell(cell.x(), cell.y());
        if (onToggle)
            onToggle(cell.x(), cell.y());
    } else if (event->button() == Qt::RightButton) {
        if (onMenu)
            onMenu(cell.x(), cell.y(), event->globalPosition().toPoint());
    }
}

void PFGatesGrid::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space:
        if (onToggle)
            onToggle(row_, column_);
        return;
    case Qt::Key_Left: SetFocusedCell(row_, column_ - 1); return;
    case Qt::Key_Right: SetFocusedCell(row_, column_ + 1); return;
    case Qt::Key_Up: SetFocusedCell(row_ - 1, column_); return;
    case Qt::Key_Down: SetFocusedCell(row_ + 1, column_); return;
    default: QWidget::keyPressEvent(event);
    }
}

// ---- The windows

namespace {

// Cells count from 0 and property names from 1: row 0, column 2 is "Gate1_3".
std::string GateName(int row, int column) { return "Gate" + std::to_string(row + 1) + "_" + std::to_string(column + 1); }

} // namespace

TMatrixForm::TMatrixForm(PFContraption& contraption, const Layout& layout) : TContraptionForm(contraption)
{
    SetClientSize(layout.client.width(), layout.client.height());
    pf::AddLabel(*this, 5, 21, 20, 13, "In:");
    pf::AddLabel(*this, layout.outLabel.x(), layout.outLabel.y(), 24, 13, layout.outText);
    for (int k = 0; k < layout.n; ++k) {
        pf::AddLabel(*this, layout.columnLefts[k], layout.columnTop, 8, 13, QString::number(k + 1));
        pf::AddLabel(*this, layout.rowLeft, layout.rowTops[k], 8, 13, QString::number(k + 1));
    }
    pf::AddLabel(*this, layout.fadeLabel.x(), layout.fadeLabel.y(), 76, 13, "Fade time (ms):");

    // The callbacks capture this form and look the gate up again at each call, so the grid holds
    // no property pointers.
    grid_ = Add<PFGatesGrid>(layout.grid.x(), layout.grid.y(), layout.grid.width(), layout.grid.height(), layout.n,
                             [this](int r, int c) { return Gate(r, c).Get(); });
    grid_->onToggle = [this](int r, int c) { Toggle(r, c); };
    grid_->onMenu = [this](int r, int c, QPoint screen) { PopupParameterMenu(screen, GateName(r, c), false); };

    fadeTime_ = Add<KSNumberEdit>(layout.edit.x(), layout.edit.y(), layout.edit.width(), layout.edit.height());
    fadeTime_->SetIncrement(1.0);
    fadeTime_->SetEditTabStop(true);
    setTabOrder(grid_, fadeTime_);
    BindNumberEdit(fadeTime_, "FadeTime");
}

SGBoolProperty& TMatrixForm::Gate(int row, int column) const
{
    // The cast is unchecked and relies on every property with a gate name being an SGBoolProperty.
    return static_cast<SGBoolProperty&>(Processor().GetPropertyTable().FindProperty(GateName(row, column)));
}

void TMatrixForm::Toggle(int row, int column)
{
    SGBoolProperty& gate = Gate(row, column);
    gate.SetValue(!gate.Get());
    // Repaints just this cell, at once; the paint reads the gate again, so the new value has to be
    // set before.
    grid_->repaint(grid_->CellRect(row, column));
    PresetModified();
}

// A repaint is all that is needed, as the grid reads the gates while it paints.
void TMatrixForm::UpdateFromContraption() { grid_->update(); }

namespace {

// Layout carries these arrays as bare pointers, so each needs at least n entries; the constructor
// loop reads them up to n - 1.
constexpr int k4Columns[] = {29, 46, 63, 81};
constexpr int k4Rows[] = {36, 53, 71, 89};
constexpr int k8Columns[] = {29, 46, 63, 81, 97, 115, 132, 150};
constexpr int k8Rows[] = {36, 53, 71, 88, 105, 122, 140, 158};

} // namespace

TF4x4MatrixForm::TF4x4MatrixForm(PFContraption& contraption)
    : TMatrixForm(contraption, Layout{4, QSize(184, 123), QPoint(3, 110), "Out:", 110, k4Columns, 9, k4Rows,
                                      QPoint(103, 21), QRect(22, 34, 71, 72), QRect(102, 41, 75, 21)})
{
}

TF8x8MatrixForm::TF8x8MatrixForm(PFContraption& contraption)
    : TMatrixForm(contraption, Layout{8, QSize(166, 225), QPoint(2, 179), "out:", 179, k8Columns, 9, k8Rows,
                                      QPoint(0, 205), QRect(22, 34, 140, 140), QRect(87, 200, 75, 21)})
{
}
