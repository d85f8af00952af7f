#include "controls/KSBoolBreakpointEdit.h"

#include <array>

using pf::Canvas;
using pf::SysColor;

namespace {

// The banner's right edge from the flag's anchor column.
constexpr int kBannerEdge = 21;

} // namespace

KSBoolBreakpointEdit::KSBoolBreakpointEdit(QWidget* parent) : KSTimelinePanel(parent) {}

void KSBoolBreakpointEdit::SetTimepoints(PFBoolTimepointList* list)
{
    list_ = list;
    ForgetListCopy();
    dragIndex_ = -1;
    draggedOff_ = false;
    if (testAttribute(Qt::WA_WState_Created))
        Refresh();
}

QPoint KSBoolBreakpointEdit::TimepointToPixel(double time) const
{
    return FlagAnchor(time, kBaseline);
}

void KSBoolBreakpointEdit::DrawFlag(Canvas& c, QPoint a, bool value, bool pushed) const
{
    const int x = a.x(), y = a.y();
    pf::DrawFlagOutline(c, x, y, kBannerEdge);
    // The check box: a sunken white square with a tick when on.
    const pf::Rect box{x + 6, y - 20, x + 19, y - 7};
    c.SetBrushColor(pushed ? SysColor::BtnFace : SysColor::Window);
    c.FillRect(box);
    c.DrawEdge(box, pf::EDGE_SUNKEN, pf::BF_RECT);
    if (value) {
        c.SetPenColor(SysColor::WindowText);
        for (int d = 0; d < 3; ++d) {
            c.MoveTo(box.left + 3, box.top + 5 + d);
            c.LineTo(box.left + 5, box.top + 7 + d);
            c.LineTo(box.left + 10, box.top + 2 + d);
        }
    }
}

void KSBoolBreakpointEdit::RenderBitmap()
{
    PrepareBitmap();
    Canvas c(&MutableBitmap());
    DrawStrip(c, 0, ClientWidth());
}

void KSBoolBreakpointEdit::DrawStrip(Canvas& c, int left, int right)
{
    // Only the flags that reach the strip, and the ones whose bars run into it.
    DrawRecords(c, CopyReaching(list_, left, right, kBannerEdge + 6, dragIndex_, draggedOff_), left, right);
}

void KSBoolBreakpointEdit::DrawRecords(Canvas& c, const DrawnRecords<PFBoolTimepoint>& d, int left, int right)
{
    const int w = ClientWidth();
    c.SetPenColor(SysColor::WindowText);
    c.MoveTo(std::max(0, TimeToColumn(0.0)), kBaseline);
    c.LineTo(w, kBaseline);
    const std::span<const PFBoolTimepoint> items = d.items;
    const int n = static_cast<int>(items.size());
    const QColor bar = Lightened(pf::ColorOf(SysColor::BtnFace));
    const auto skipped = [&](int i) { return i + d.offset == d.drag && draggedOff_; };
    // Each flag's bar, then the flag, in index order: a bar may run under the next flag's foot.
    std::vector<Bar>& bars = bars_;
    bars.assign(static_cast<std::size_t>(n), Bar{});
    std::vector<int>& anchors = Room().anchors; // INT_MAX: no flag drawn
    anchors.assign(static_cast<std::size_t>(n), INT_MAX);
    for (int i = 0; i < n; ++i) {
        if (skipped(i))
            continue;
        const QPoint a = TimepointToPixel(items[static_cast<std::size_t>(i)].time);
        int next = i + 1;
        if (next < n && skipped(next))
            ++next;
        // A bar ends at the next flag, or at the right edge after the last one; a bar that ends
        // at a flag past the copy starts right of the strip.
        const bool barEnds = next < n || next + d.offset >= d.count;
        if (items[static_cast<std::size_t>(i)].value && barEnds) {
            const int xn = next < n ? TimepointToPixel(items[static_cast<std::size_t>(next)].time).x() - 2 : w;
            if (std::min(a.x() + 2, xn) < right && std::max(a.x() + 2, xn) >= left)
                bars[static_cast<std::size_t>(i)] = {a.x() + 2, xn, true};
        }
        if (i + d.offset != d.drag && FlagReaches(a.x(), kBannerEdge, left, right))
            anchors[static_cast<std::size_t>(i)] = a.x();
    }
    if (!DrawsEvery()) {
        // Many flags on a column: of the flags anchored on one column only the last is drawn (it
        // covers every pixel of the others), and of the bars between the same columns only the
        // last; the picture is the same.
        KeepLastOnEachColumn(anchors, Room().lastOnColumn);
        KeepLastOfEachBar();
    }
    // A flag is a fixed drawing about its anchor: each is stamped (see Stamp) rather than drawn
    // anew, which sets the same pixels without a painter a flag. Strips clip the stamps as their
    // canvas clips the drawing; a whole render clips them to the bitmap only.
    std::array<Stamp, 2> flags;
    if (!DrawsEvery()) {
        for (const bool on : {false, true})
            flags[on ? 1 : 0] = CaptureStamp([&](Canvas& canvas, int x, int y) { DrawFlag(canvas, QPoint(x, y), on, false); },
                                             kBannerEdge + 3);
    }
    const bool whole = left <= 0 && right >= ClientWidth();
    const int stampLeft = whole ? 0 : std::max(0, left);
    const int stampRight = whole ? INT_MAX : std::min(right, ClientWidth());
    for (int i = 0; i < n; ++i) {
        const Bar& b = bars[static_cast<std::size_t>(i)];
        if (b.drawn) {
            c.SetPenColor(bar);
            c.SetPenWidth(4);
            c.MoveTo(b.from, kBaseline - 2);
            c.LineTo(b.to, kBaseline - 2);
            c.SetPenWidth(1);
        }
        const int x = anchors[static_cast<std::size_t>(i)];
        if (x == INT_MAX)
            continue;
        const bool on = items[static_cast<std::size_t>(i)].value;
        if (DrawsEvery())
            DrawFlag(c, QPoint(x, kBaseline), on, false);
        else
            StampAt(*c.Target(), flags[on ? 1 : 0], QPoint(x, kBaseline), stampLeft, stampRight);
    }
    dragColumn_ = INT_MAX;
    if (d.drag >= 0 && d.drag < d.count && !draggedOff_) {
        const QPoint a = TimepointToPixel(d.dragged.time);
        DrawFlag(c, a, d.dragged.value, !dragging_ && boxPressed_);
        dragColumn_ = a.x();
    }
}

void KSBoolBreakpointEdit::KeepLastOfEachBar()
{
    // The bars are sorted by their first column (counting them, in index order within a column),
    // then each column's bars are gone through from the last: a bar whose end column a later one
    // of the same column has already shown is not drawn. Columns are clamped anchors (and the
    // right edge), so the counts and marks take room after the columns, not the bars.
    int fromLow = INT_MAX, fromHigh = INT_MIN, toLow = INT_MAX, toHigh = INT_MIN;
    int drawn = 0;
    for (const Bar& b : bars_) {
        if (!b.drawn)
            continue;
        fromLow = std::min(fromLow, b.from);
        fromHigh = std::max(fromHigh, b.from);
        toLow = std::min(toLow, b.to);
        toHigh = std::max(toHigh, b.to);
        ++drawn;
    }
    if (drawn < 2)
        return;
    const std::size_t columns = static_cast<std::size_t>(fromHigh - fromLow) + 1;
    std::vector<int>& ends = barEnds_; // after counting: where each column's bars end in order
    ends.assign(columns, 0);
    for (const Bar& b : bars_)
        if (b.drawn)
            ++ends[static_cast<std::size_t>(b.from - fromLow)];
    for (std::size_t k = 1; k < columns; ++k)
        ends[k] += ends[k - 1];
    std::vector<int>& order = barOrder_;
    order.resize(static_cast<std::size_t>(drawn));
    std::vector<int>& next = barMarks_; // first each column's next free place, then the end marks
    next.assign(columns, 0);
    for (std::size_t k = 1; k < columns; ++k)
        next[k] = ends[k - 1];
    for (std::size_t i = 0; i < bars_.size(); ++i)
        if (bars_[i].drawn)
            order[static_cast<std::size_t>(next[static_cast<std::size_t>(bars_[i].from - fromLow)]++)] = static_cast<int>(i);
    std::vector<int>& seen = barMarks_;
    seen.assign(static_cast<std::size_t>(toHigh - toLow) + 1, 0);
    int begin = 0;
    for (std::size_t k = 0; k < columns; ++k) {
        const int end = ends[k];
        const int mark = static_cast<int>(k) + 1;
        for (int j = end; j-- > begin;) {
            Bar& b = bars_[static_cast<std::size_t>(order[static_cast<std::size_t>(j)])];
            int& m = seen[static_cast<std::size_t>(b.to - toLow)];
            if (m == mark)
                b.drawn = false;
            else
                m = mark;
        }
        begin = end;
    }
}

void KSBoolBreakpointEdit::RedrawDragStrip()
{
    // The flag and its neighbours only: the strip drawing copies what reaches the strip.
    const DrawnRecords<PFBoolTimepoint>& d = CopyAround(list_, dragIndex_, 1);
    const int n = d.count;
    if (dragIndex_ < 0 || dragIndex_ >= n || !BitmapCoversClient()) {
        Refresh();
        return;
    }
    const auto columnOf = [&](int i) { return TimepointToPixel(d.items[static_cast<std::size_t>(i - d.offset)].time).x(); };
    const int old = dragColumn_;
    const int column = draggedOff_ ? INT_MAX : columnOf(dragIndex_);
    if (old == INT_MAX && column == INT_MAX)
        return; // still off: nothing changed
    // The flag at its old and new place, and the bars that end at it or run on past it: from the
    // previous flag to the next one (to the right edge after the last).
    int left = INT_MAX, right = INT_MIN;
    JoinFlagStrips(old, column, left, right);
    if (dragIndex_ > 0)
        left = std::min(left, columnOf(dragIndex_ - 1));
    right = std::max(right, dragIndex_ + 1 < n ? columnOf(dragIndex_ + 1) : ClientWidth());
    if (!RedrawStrip(left, right))
        dragColumn_ = column;
}

int KSBoolBreakpointEdit::HitTestFlag(int mx, int my, int& part)
{
    part = 0;
    return Search(list_, -1, [&](const PFBoolTimepointList& list) { return FlagAt(list, mx, my, part); });
}

bool KSBoolBreakpointEdit::HeldBoxAt(const PFBoolTimepointList& list, int mx, int my) const
{
    int part = 0;
    const int held = list.Held();
    return held != -1 && FlagAt(list, mx, my, part) == held && part == 2;
}

int KSBoolBreakpointEdit::FlagAt(const PFBoolTimepointList& list, int mx, int my, int& part) const
{
    return HitTestFlags(list, kBaseline, mx, my, QRect(QPoint(6, -20), QPoint(19, -7)), part);
}

void KSBoolBreakpointEdit::MouseDown(pf::MouseButton button, pf::ShiftState shift, int x, int y)
{
    if (button == pf::MouseButton::Left && list_) {
        draggedOff_ = false;
        int part = 0;
        dragIndex_ = FindAndHold(*list_, [&](const PFBoolTimepointList& l) { return FlagAt(l, x, y, part); });
        if (dragIndex_ == -1 && IsOnBaseline(x, y)) {
            const double t = std::max(0.0, ColumnToTime(x));
            // The value in force is read from the list as it is where the flag goes in (recording may
            // have inserted since).
            dragIndex_ = InsertAndHold(*list_, t, [&](const PFBoolTimepointList& l) {
                return PFBoolTimepoint{t, !EvaluateBoolTimepoints(l, t)};
            });
            part = 1;
        }
        if (dragIndex_ != -1) {
            dragging_ = part == 1;
            boxPressed_ = part == 2;
            if (dragging_)
                Fire(OnBeginHandleMove);
            Refresh();
        }
    }
    KSTimelinePanel::MouseDown(button, shift, x, y);
}

void KSBoolBreakpointEdit::MouseMove(pf::ShiftState shift, int x, int y)
{
    Follow(list_, dragIndex_);
    if (dragIndex_ != -1 && dragging_) {
        if (PointerOff(y)) {
            GoOff(draggedOff_);
        } else {
            const double t = std::max(0.0, ColumnToTime(x));
            int before = -1;
            dragIndex_ = MoveHeld(*list_, t, &before);
            MovedOn(draggedOff_);
            // Passing a neighbour changes which bars run where: the whole picture again.
            if (dragIndex_ != before) {
                Refresh();
                KSTimelinePanel::MouseMove(shift, x, y);
                return;
            }
        }
        RedrawDragStrip();
    } else if (dragIndex_ != -1) {
        const bool pushed = Search(list_, false, [&](const PFBoolTimepointList& l) { return HeldBoxAt(l, x, y); });
        if (pushed != boxPressed_) {
            boxPressed_ = pushed;
            RedrawDragStrip();
        }
    }
    KSTimelinePanel::MouseMove(shift, x, y);
}

void KSBoolBreakpointEdit::MouseUp(pf::MouseButton button, pf::ShiftState shift, int x, int y)
{
    Follow(list_, dragIndex_);
    if (button == pf::MouseButton::Left && dragIndex_ != -1) {
        if (dragging_) {
            if (draggedOff_) {
                EraseHeld(*list_);
            } else {
                Fire(OnEndHandleMove);
            }
        } else {
            // The box is found in the panel's copy of the list; the flag toggled is the one the
            // list holds, read where it is changed (recording may insert before it at any time).
            bool toggled = false;
            if (Search(list_, false, [&](const PFBoolTimepointList& l) { return HeldBoxAt(l, x, y); })) {
                Lock();
                const int i = list_->Held();
                if (i != -1) {
                    const PFBoolTimepoint r = (*list_)[i];
                    const long long touched = list_->Touched();
                    list_->Set(i, {r.time, !r.value});
                    NoteTouched(*list_, touched);
                    toggled = true;
                }
                Unlock();
            }
            if (toggled)
                Fire(OnBreakpointsChanged);
        }
        Release(*list_);
        dragIndex_ = -1;
        dragging_ = false;
        boxPressed_ = false;
        draggedOff_ = false;
        Refresh();
    }
    KSTimelinePanel::MouseUp(button, shift, x, y);
}
