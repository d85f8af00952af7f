/*
 * Shows a popup grid of numbered cells and blocks in Execute until the user is done. A left click,
 * a press outside, Escape, a menu choice and Close each end the run the same way: they hide the
 * window, and hideEvent quits the local event loop. Execute then reports whether action_ was set
 * meanwhile, while hotCell_ keeps the cell last pointed at.
 */
#include "controls/TPresetMenuForm.h"

#include <QCursor>
#include <QEventLoop>
#include <QFontMetrics>
#include <QPointer>

#include "controls/ScreenGeometry.h"

TPresetMenuForm::TPresetMenuForm(QWidget* parent) : pf::CustomControl(parent)
{
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    const QFontMetrics metrics(font());
    cellWidth_ = metrics.horizontalAdvance(QStringLiteral("99  "));
    cellHeight_ = static_cast<int>(metrics.height() * 1.5);
    // The 6 is a border of 3 pixels on each side. HitTest and CellRect use the same 3 and the same
    // five columns, so they must change together with this size.
    resize(5 * cellWidth_ + 6, 4 * cellHeight_ + 6);

    const char* const names[] = {"Recall", "Store", "Clear", "Cut", "Copy", "Paste"};
    for (int i = 0; i < 6; ++i) {
        if (i == 1 || i == 3)
            cellMenu_.addSeparator();
        QAction* item = cellMenu_.addAction(QString::fromLatin1(names[i]));
        // Relies on the Action values running from 1 in the order of names; a new entry must keep
        // both in step.
        const Action action = static_cast<Action>(i + 1);
        connect(item, &QAction::triggered, this, [this, action] { Choose(action); });
        items_[static_cast<std::size_t>(i)] = item;
    }
    cellMenu_.setDefaultAction(items_[0]);
}

TPresetMenuForm::~TPresetMenuForm() = default;

void TPresetMenuForm::SetStored(int cell, bool stored)
{
    // Cells count from 1 and index stored_ directly; a number outside the grid changes nothing.
    if (cell >= 1 && cell <= kCells)
        stored_[static_cast<std::size_t>(cell)] = stored;
    Invalidate();
}

bool TPresetMenuForm::IsStored(int cell) const
{
    return cell >= 1 && cell <= kCells && stored_[static_cast<std::size_t>(cell)];
}

QPoint TPresetMenuForm::Clamp(QPoint wanted, QSize grid, QSize screen)
{
    return pf::KeepOnScreen(wanted, grid, screen);
}

bool TPresetMenuForm::Execute(int x, int y, bool chooseOnly)
{
    // A second call while the grid is open returns false and leaves the running one alone.
    if (running_)
        return false;
    chooseOnly_ = chooseOnly;
    move(Clamp(QPoint(x, y), size(), pf::ScreenSize()));
    action_ = None;
    pressedInside_ = false;
    // The form may be deleted while the loop runs. The pointer then turns null, and Execute
    // returns without touching a member.
    QPointer<TPresetMenuForm> self(this);
    QEventLoop loop;
    loop_ = &loop;
    running_ = true;
    Invalidate();
    show();
    // If the window was hidden again during show, the quit from hideEvent came before exec and had
    // no effect; entering the loop now would wait for a hide that has already happened.
    if (isVisible())
        loop.exec();
    if (!self)
        return false;
    // Cleared before hide, so that hideEvent does not reach for a loop that is finished and about
    // to go out of scope.
    loop_ = nullptr;
    running_ = false;
    hide();
    return action_ != None;
}

void TPresetMenuForm::Close()
{
    // The menu runs its own nested loop inside MouseDown; closing it lets that call return so that
    // Execute can finish as well.
    cellMenu_.close();
    hide();
}

void TPresetMenuForm::hideEvent(QHideEvent* event)
{
    pf::CustomControl::hideEvent(event);
    if (loop_)
        loop_->quit();
}

int TPresetMenuForm::HitTest(int x, int y) const
{
    if (x > 3 && x < width() - 3 && y > 3 && y < height() - 3) {
        // With cells 24 by 20, the point (60, 50) gives row 47 / 20 = 2 and column 57 / 24 = 2, so
        // cell 2 * 5 + 2 + 1 = 13. CellRect turns 13 back into left 51 and top 43.
        const int cell = (y - 3) / cellHeight_ * 5 + (x - 3) / cellWidth_ + 1;
        return cell >= 1 && cell <= kCells ? cell : -1;
    }
    return -1;
}

pf::Rect TPresetMenuForm::CellRect(int cell) const
{
    const int left = (cell - 1) % 5 * cellWidth_ + 3;
    const int top = (cell - 1) / 5 * cellHeight_ + 3;
    return {left, top, left + cellWidth_, top + cellHeight_};
}

void TPresetMenuForm::SetHotCell(int cell)
{
    if (cell == hotCell_)
        return;
    const int old = hotCell_;
    // Set before drawing, because DrawCell compares against hotCell_ to pick the highlight: the
    // old cell is drawn plain and the new one lit. A -1 on either side is skipped there.
    hotCell_ = cell;
    DrawNow([&](pf::Canvas& canvas) {
        DrawCell(canvas, old);
        DrawCell(canvas, cell);
    });
}

void TPresetMenuForm::Choose(Action action)
{
    action_ = action;
    hide();
}

void TPresetMenuForm::MouseMove(pf::ShiftState shift, int x, int y)
{
    SetHotCell(HitTest(x, y));
    pf::CustomControl::MouseMove(shift, x, y);
}

void TPresetMenuForm::MouseDown(pf::MouseButton button, pf::ShiftState shift, int x, int y)
{
    pf::CustomControl::MouseDown(button, shift, x, y);
    // A popup also receives presses made outside it, with coordinates beyond its edges; such a
    // press dismisses the grid.
    if (x <= 0 || x >= width() || y <= 0 || y >= height()) {
        hide();
        return;
    }
    // MouseUp acts only after a left press inside, so the release of a click that began before the
    // grid opened chooses nothing.
    pressedInside_ = button == pf::MouseButton::Left;
    // Each press is judged at its own position, whatever the last move said.
    SetHotCell(HitTest(x, y));
    if (button != pf::MouseButton::Right || chooseOnly_ || hotCell_ < 1)
        return;
    // Recall, Clear, Cut and Copy need a stored cell, while Store works on either kind. The chosen
    // item calls Choose, which hides the grid, before exec returns.
    const bool stored = IsStored(hotCell_);
    items_[0]->setEnabled(stored);            // Recall
    items_[1]->setEnabled(true);              // Store
    items_[2]->setEnabled(stored);            // Clear
    items_[3]->setEnabled(stored);            // Cut
    items_[4]->setEnabled(stored);            // Copy
    items_[5]->setEnabled(canPaste_);         // Paste
    // A dismissed menu leaves the grid open for another choice.
    cellMenu_.exec(mapToGlobal(QPoint(x, y)));
}

void TPresetMenuForm::MouseUp(pf::MouseButton button, pf::ShiftState shift, int x, int y)
{
    pf::CustomControl::MouseUp(button, shift, x, y);
    if (button != pf::MouseButton::Left || !pressedInside_)
        return;
    pressedInside_ = false;
    // Dragging out before releasing withdraws the click and leaves the grid open.
    if (!(x >= 0 && x < width() && y >= 0 && y < height()))
        return;
    // The click: the cell under the release.
    const int cell = HitTest(x, y);
    SetHotCell(cell);
    // An empty cell or the border closes the grid too, but action_ stays None and Execute returns
    // false; hotCell_ still holds the cell, or -1 for the border.
    if (cell >= 1 && IsStored(cell))
        action_ = Recall;
    hide();
}

void TPresetMenuForm::KeyDown(int& key, pf::ShiftState shift)
{
    pf::CustomControl::KeyDown(key, shift);
    if (key == Qt::Key_Escape) {
        // Zeroed through the reference, so the caller sees no key left to handle.
        key = 0;
        hide();
    }
}

void TPresetMenuForm::Paint(pf::Canvas& canvas)
{
    const int w = width();
    const int h = height();
    canvas.SetBrushColor(pf::SysColor::BtnFace);
    canvas.FillRect({0, 0, w, h});
    // Light lines along the left and top and dark ones along the right and bottom make a raised
    // frame. It stays within the 3-pixel border, so the cells drawn afterwards do not cover it.
    canvas.SetPenColor(pf::SysColor::BtnHighlight);
    canvas.MoveTo(1, h);
    canvas.LineTo(1, 1);
    canvas.LineTo(w, 1);
    canvas.SetPenColor(pf::SysColor::BtnShadow);
    canvas.MoveTo(w - 2, 1);
    canvas.LineTo(w - 2, h - 2);
    canvas.LineTo(0, h - 2);
    canvas.SetPenColor(pf::SysColor::DkShadow3D);
    canvas.MoveTo(w - 1, 0);
    canvas.LineTo(w - 1, h - 1);
    canvas.LineTo(-1, h - 1);
    for (int cell = 1; cell <= kCells; ++cell)
        DrawCell(canvas, cell);
}

void TPresetMenuForm::DrawCell(pf::Canvas& canvas, int cell)
{
    if (cell < 1 || cell > kCells)
        return;
    canvas.SetFont(font());
    const pf::Rect r = CellRect(cell);
    const QString text = QString::number(cell);
    const int x = r.left + (cellWidth_ - canvas.TextWidth(text)) / 2;
    const int y = r.top + (cellHeight_ - canvas.TextHeight(text)) / 2;
    const bool stored = IsStored(cell);
    canvas.SetBrushClear(false);
    if (cell == hotCell_) {
        canvas.SetBrushColor(pf::SysColor::Highlight);
        canvas.FillRect(r);
        canvas.SetFontColor(stored ? pf::SysColor::HighlightText : pf::SysColor::BtnShadow);
        canvas.TextOut(x, y, text);
        return;
    }
    canvas.SetBrushColor(pf::SysColor::BtnFace);
    canvas.FillRect(r);
    if (stored) {
        canvas.SetFontColor(pf::SysColor::BtnText);
        canvas.TextOut(x, y, text);
        return;
    }
    // An empty cell's number is embossed.
    canvas.SetFontColor(pf::SysColor::BtnHighlight);
    // The light copy goes one pixel down and right, then the dark number on top. The brush is
    // cleared in between, as a filled text background would wipe out the light copy.
    canvas.TextOut(x + 1, y + 1, text);
    canvas.SetBrushClear();
    canvas.SetFontColor(pf::SysColor::BtnShadow);
    canvas.TextOut(x, y, text);
    canvas.SetBrushClear(false);
}
