/*
 * Keeps the visible bars docked along one window edge in rows and sizes the dock to fit them. Bars
 * enter and leave through InsertRemoveBar; that, most of the layout setters and a resize end in
 * ArrangeToolbars, which rewrites each bar's row and position, places it and sets the dock's
 * thickness. updateCount_ holds arrangements back, both between BeginUpdate and EndUpdate and
 * while one is running, and pending_ remembers that one was asked for. Painting is separate: Tiles
 * supplies the background image, and PaintBackground aligns it to the parent so neighbouring
 * surfaces join without a seam.
 */
#include "toolbars/Dock.h"

#include <algorithm>
#include <map>

#include <QChildEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>

#include "controls/SysColor.h"
#include "toolbars/ToolWindow.h"

using namespace pf;

TDockKS::TDockKS(QWidget* parent, TDockPosition position) : QWidget(parent), position_(position)
{
    // The cast comes before the isWindow test, so a parent that is itself a top-level tool window
    // is refused too. The half-built dock leaves its parent before the throw.
    for (QWidget* p = parent; p; p = p->parentWidget()) {
        if (qobject_cast<TCustomToolWindowKS*>(p) || qobject_cast<TDockKS*>(p)) {
            setParent(nullptr);
            throw EInvalidOperation("A TDockKS control cannot be placed inside a tool window or another TDockKS");
        }
        if (p->isWindow())
            break;
    }
    color_ = ColorOf(SysColor::BtnFace);
    SetThickness(0);
}

TDockKS::~TDockKS()
{
    // Set first: bars leaving during the deletes below may call back, and InsertRemoveBar and
    // ArrangeToolbars then return without touching them.
    destroying_ = true;
    bars_.clear();
    // The bars docked here go with the dock, as child widgets do; they go now, while the dock they
    // leave is still whole (QWidget's destructor would delete them after it is not).
    for (TCustomToolWindowKS* bar : findChildren<TCustomToolWindowKS*>(Qt::FindDirectChildrenOnly))
        delete bar;
}

QColor TDockKS::Color() const
{
    // Until SetColor is called the system colour is read afresh each time, so a changed scheme
    // shows at the next paint.
    return colorIsFace_ ? ColorOf(SysColor::BtnFace) : color_;
}

void TDockKS::SetColor(QColor color)
{
    color_ = color;
    colorIsFace_ = false;
    // The transparent copy has the old colour written into its pixels, so Tiles must build it
    // again.
    transparentCopy_ = QImage();
    RedrawAll();
}

void TDockKS::SetAllowDrag(bool on)
{
    if (allowDrag_ == on)
        return;
    allowDrag_ = on;
    // Every bar's frame gains or loses its drag handle at once.
    for (TCustomToolWindowKS* bar : bars_)
        bar->ArrangeControls();
    // Comes after the loop, so the rows are measured once every bar has redone its frame.
    ArrangeToolbars();
}

void TDockKS::SetBackground(const QImage& background)
{
    background_ = background;
    transparentCopy_ = QImage();
    RedrawAll();
}

void TDockKS::SetBackgroundOnToolbars(bool on)
{
    backgroundOnToolbars_ = on;
    RedrawAll();
}

void TDockKS::SetBackgroundTransparent(bool on)
{
    backgroundTransparent_ = on;
    if (!background_.isNull()) {
        transparentCopy_ = QImage();
        RedrawAll();
    }
}

void TDockKS::SetBoundLines(TDockBoundLines lines)
{
    boundLines_ = lines;
    ArrangeToolbars();
    update();
}

void TDockKS::SetFixAlign(bool on)
{
    fixAlign_ = on;
    ArrangeToolbars();
}

void TDockKS::SetLimitToOneRow(bool on)
{
    limitToOneRow_ = on;
    ArrangeToolbars();
}

void TDockKS::SetPosition(TDockPosition position)
{
    // Any direct child widget blocks the change, including a hidden bar that is not in bars_.
    if (!findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty())
        throw EInvalidOperation("Cannot change Position of a TDockKS if it already contains controls");
    position_ = position;
    // SetThickness fixes only one axis. Without this reset, a top dock turned into a left one
    // would keep its old fixed height.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    ArrangeToolbars();
}

void TDockKS::RedrawAll()
{
    update();
    for (TCustomToolWindowKS* bar : bars_)
        bar->update();
}

void TDockKS::BeginUpdate()
{
    ++updateCount_;
}

void TDockKS::EndUpdate()
{
    // Calls nest: only the outermost EndUpdate arranges, and only if something asked for it
    // meanwhile. A surplus call changes nothing.
    if (updateCount_ > 0 && --updateCount_ == 0 && pending_)
        ArrangeToolbars();
}

QMargins TDockKS::Frame() const
{
    return QMargins((boundLines_ & blLeft) ? 1 : 0, (boundLines_ & blTop) ? 1 : 0,
                    (boundLines_ & blRight) ? 1 : 0, (boundLines_ & blBottom) ? 1 : 0);
}

QRect TDockKS::ClientRect() const
{
    return rect().marginsRemoved(Frame());
}

// Outside a layout, a right or bottom dock grows away from its window edge, so its far edge must
// stay put. A bottom dock at y 100, 30 high, that becomes 56 high moves to 130 - 56 = 74 and still
// ends at 130. The old geometry is read before the resize for this.
void TDockKS::SetThickness(int t)
{
    if (Vertical()) {
        const QRect g = geometry();
        setFixedWidth(t);
        if (position_ == dpRight && g.width() != t && parentWidget() && !parentWidget()->layout())
            move(g.right() + 1 - t, g.top());
    } else {
        const QRect g = geometry();
        setFixedHeight(t);
        if (position_ == dpBottom && g.height() != t && parentWidget() && !parentWidget()->layout())
            move(g.left(), g.bottom() + 1 - t);
    }
}

int TDockKS::RowSize(int row) const
{
    if (row < 0 || row >= RowCount())
        return -1;
    return rowSizes_[static_cast<size_t>(row)];
}

void TDockKS::ArrangeToolbars()
{
    if (updateCount_ > 0 || destroying_) {
        pending_ = true;
        return;
    }
    // Placing bars and changing the thickness can lead back here, for instance through
    // resizeEvent. The raised count turns such calls into a mere pending_ mark.
    ++updateCount_;
    ++arrangeCount_;
    raise();
    const bool vert = Vertical();
    auto sizeOf = [vert](TCustomToolWindowKS* b) { return vert ? b->height() : b->width(); };
    const int oldThickness = Thickness();
    if (bars_.empty()) {
        rowSizes_.clear();
        // FixAlign keeps an empty dock one pixel thick instead of letting it vanish.
        SetThickness(fixAlign_ ? 1 : 0);
    } else {
        // The sort is stable, so bars with equal row and position keep their order in bars_, where
        // the latest one inserted stands last.
        std::stable_sort(bars_.begin(), bars_.end(), [](TCustomToolWindowKS* a, TCustomToolWindowKS* b) {
            if (a->DockRow() != b->DockRow())
                return a->DockRow() < b->DockRow();
            return a->DockPos() < b->DockPos();
        });
        // Done after the sort, so bars from row 1 still follow those of row 0 and are pushed
        // behind them where they would overlap.
        if (limitToOneRow_) {
            for (TCustomToolWindowKS* b : bars_)
                b->SetDockRow(0);
        }
        // Rows are numbered without gaps: each bar takes the rank of its row among the rows used.
        {
            // The map is ordered by old row number, so rows 0, 3 and 7 become 0, 1 and 2.
            std::map<int, int> rank;
            for (TCustomToolWindowKS* b : bars_)
                rank.emplace(b->DockRow(), 0);
            int n = 0;
            for (auto& [row, r] : rank)
                r = n++;
            for (TCustomToolWindowKS* b : bars_)
                b->SetDockRow(rank[b->DockRow()]);
        }
        // A full-size bar has its row alone; no bar overlaps the one before it.
        for (int row = 0; row <= GetHighestRow(); ++row) {
            int a = 0;
            for (TCustomToolWindowKS* b : bars_) {
                if (b->DockRow() != row)
                    continue;
                // The full-size bar keeps its row and the others move down. With A and full-size B
                // in row 1 and C in row 2, B stays in 1, A goes to 2 and C to 3.
                if (b->FullSize() && BarsInRowExcept(row, b) > 0) {
                    for (TCustomToolWindowKS* o : bars_)
                        if (o != b && o->DockRow() >= row)
                            o->SetDockRow(o->DockRow() + 1);
                }
                // A bar 100 long at position 0 moves a follower from 60 to 100; a follower at 130
                // keeps its gap.
                if (b->DockPos() < a)
                    b->SetDockPos(a);
                a = b->DockPos() + sizeOf(b);
            }
        }
        const int rows = GetHighestRow() + 1;
        // 8 is the least row size, so even a row of very small bars takes 12 pixels.
        rowSizes_.assign(static_cast<size_t>(rows), 8);
        for (TCustomToolWindowKS* b : bars_)
            rowSizes_[static_cast<size_t>(b->DockRow())] =
                std::max(rowSizes_[static_cast<size_t>(b->DockRow())], b->GetBarSize(DockType()));
        const QRect client = ClientRect();
        const int extent = vert ? client.height() : client.width();
        // Rows that are too long are pushed back toward their start.
        for (size_t i = 0; i < bars_.size(); ++i) {
            TCustomToolWindowKS* b = bars_[i];
            if (b->FullSize()) {
                b->SetDockPos(0);
                continue;
            }
            // Searches from the row's end for a bar that overhangs and moves b back by that
            // amount. With an extent of 300, A at 100 and B at 220, both 100 long, B overhangs by
            // 20: A goes to 80, then B to 200. Bars are handled front to back, so each still sees
            // the same overhang.
            for (size_t j = bars_.size(); j-- > i;) {
                TCustomToolWindowKS* o = bars_[j];
                if (o->DockRow() != b->DockRow())
                    continue;
                const int over = o->DockPos() + sizeOf(o) - extent;
                if (over > 0) {
                    b->SetDockPos(b->DockPos() - over);
                    break;
                }
            }
        }
        int s = 0;
        for (int row = 0; row < rows; ++row) {
            const int t = rowSizes_[static_cast<size_t>(row)] + 4;
            int b = 0;
            for (TCustomToolWindowKS* bar : bars_) {
                if (bar->DockRow() != row)
                    continue;
                // The push back can make positions negative or overlapping when the bars are
                // longer than the dock. This restores a start at 0 and lets the row run past the
                // end instead.
                if (bar->DockPos() < b)
                    bar->SetDockPos(b);
                QRect r;
                if (!vert)
                    r = QRect(bar->DockPos(), s, bar->FullSize() ? client.width() : bar->width(), t);
                else
                    r = QRect(s, bar->DockPos(), t, bar->FullSize() ? client.height() : bar->height());
                // Rows and positions count from the client area, so the bound lines are added
                // here.
                bar->PlaceBounds(r.translated(client.topLeft()));
                b = bar->DockPos() + sizeOf(bar);
            }
            s += t;
        }
        const QMargins f = Frame();
        // Two rows of size 26 with top and bottom lines give 30 + 30 + 2 = 62.
        SetThickness(s + (vert ? f.left() + f.right() : f.top() + f.bottom()));
    }
    --updateCount_;
    // Requests raised during the pass are dropped, not replayed, or each change of thickness would
    // start another pass. OnResize runs after the guard is released and reports thickness only,
    // not length.
    pending_ = false;
    if (Thickness() != oldThickness && OnResize)
        OnResize(this);
}

void TDockKS::InsertRemoveBar(bool inserting, TCustomToolWindowKS* bar, bool visible)
{
    if (destroying_)
        return;
    const auto old = bars_;
    // Erasing first keeps a bar from being listed twice, and a hidden bar simply stays out. The
    // comparison below also sees a change of order, so re-inserting any bar but the last arranges
    // again.
    std::erase(bars_, bar);
    if (inserting && visible)
        bars_.push_back(bar);
    if (bars_ != old) {
        ArrangeToolbars();
        bar->ArrangeControls();
        if (OnInsertRemoveBar)
            OnInsertRemoveBar(this, inserting, bar);
    }
}

// With row sizes 26 and 26, positions 0 to 29 give row 0 and 30 to 59 row 1. Anything outside,
// negative values included, gives RowCount().
int TDockKS::GetRowOf(int position) const
{
    int start = 0;
    for (int i = 0; i < RowCount(); ++i) {
        const int end = start + rowSizes_[static_cast<size_t>(i)] + 4;
        if (position >= start && position < end)
            return i;
        start = end;
    }
    return RowCount();
}

// The strip around a row's leading edge means a new row there. With sizes 26 and 26, up to 5
// inserts at 0, 6 to 24 is row 0, 25 to 35 inserts at 1, 36 to 54 is row 1, and from 55 on the
// result is 2 without insert.
int TDockKS::GetDesiredRow(int position, bool& insert) const
{
    insert = false;
    int b = 0;
    for (int i = 0; i < RowCount(); ++i) {
        const int end = b + rowSizes_[static_cast<size_t>(i)] + 4;
        if (position <= b + 5) {
            insert = true;
            return i;
        }
        if (position < end - 5)
            return i;
        b = end;
    }
    return GetHighestRow() + 1;
}

// Only opens the gap. An arrangement that finds the row still empty closes it again.
void TDockKS::InsertRow(int row)
{
    for (TCustomToolWindowKS* b : bars_)
        if (b->DockRow() >= row)
            b->SetDockRow(b->DockRow() + 1);
}

int TDockKS::GetHighestRow() const
{
    // Stays -1 without bars, which makes GetDesiredRow answer row 0 for an empty dock.
    int h = -1;
    for (TCustomToolWindowKS* b : bars_)
        h = std::max(h, b->DockRow());
    return h;
}

int TDockKS::BarsInRowExcept(int row, const TCustomToolWindowKS* except) const
{
    int n = 0;
    for (TCustomToolWindowKS* b : bars_)
        if (b != except && b->DockRow() == row)
            ++n;
    return n;
}

const QImage& TDockKS::Tiles()
{
    if (!backgroundTransparent_)
        return background_;
    if (transparentCopy_.isNull() && !background_.isNull()) {
        transparentCopy_ = background_.convertToFormat(QImage::Format_RGB32);
        // The bottom-left pixel names the transparent colour, and only exact matches are replaced.
        // The copy is kept until a setter drops it.
        const QRgb key = transparentCopy_.pixel(0, transparentCopy_.height() - 1);
        const QRgb c = Color().rgb();
        for (int y = 0; y < transparentCopy_.height(); ++y)
            for (int x = 0; x < transparentCopy_.width(); ++x)
                if (transparentCopy_.pixel(x, y) == key)
                    transparentCopy_.setPixel(x, y, c);
    }
    return transparentCopy_;
}

void TDockKS::PaintBackground(QPainter& painter, const QRect& r, QPoint origin)
{
    const QImage& tiles = Tiles();
    if (tiles.isNull())
        return;
    painter.save();
    QBrush brush(tiles);
    // Tiles start at the origin of the parent's client area.
    brush.setTransform(QTransform::fromTranslate(-origin.x(), -origin.y()));
    painter.fillRect(r, brush);
    painter.restore();
}

void TDockKS::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect client = ClientRect();
    // Covers the whole widget first, so the bound line pixels and see-through parts of the image
    // have a colour beneath them.
    p.fillRect(rect(), Color());
    if (!background_.isNull())
        PaintBackground(p, client, pos());
    if (!bars_.empty()) {
        const QColor shadow = ColorOf(SysColor::BtnShadow);
        const QColor light = ColorOf(SysColor::BtnHighlight);
        if (boundLines_ & blTop)
            p.fillRect(QRect(0, 0, width(), 1), shadow);
        if (boundLines_ & blLeft)
            p.fillRect(QRect(0, 0, 1, height()), shadow);
        // Drawn after the shadows, so the highlight wins at shared corners.
        if (boundLines_ & blBottom)
            p.fillRect(QRect(0, height() - 1, width(), 1), light);
        if (boundLines_ & blRight)
            p.fillRect(QRect(width() - 1, 0, 1, height()), light);
    }
}

void TDockKS::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new length changes which rows overhang.
    ArrangeToolbars();
}

void TDockKS::childEvent(QChildEvent* event)
{
    QWidget::childEvent(event);
    // Compares addresses only: a child being destroyed may no longer be a tool window, so a cast
    // on it would fail.
    if (event->type() == QEvent::ChildRemoved)
        std::erase_if(bars_, [&](TCustomToolWindowKS* b) { return static_cast<QObject*>(b) == event->child(); });
}

void TDockKS::contextMenuEvent(QContextMenuEvent* event)
{
    if (popupMenu_)
        popupMenu_->popup(event->globalPos());
    else
        QWidget::contextMenuEvent(event);
}
