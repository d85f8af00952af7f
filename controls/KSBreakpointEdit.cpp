#include "controls/KSBreakpointEdit.h"

using pf::Canvas;
using pf::SysColor;

KSBreakpointEdit::KSBreakpointEdit(QWidget* parent) : KSTimelinePanel(parent) {}

void KSBreakpointEdit::SetBreakpoints(PFDoubleBreakpointList* list)
{
    list_ = list;
    ForgetListCopy();
    dragIndex_ = -1;
    draggedOff_ = false;
    if (testAttribute(Qt::WA_WState_Created))
        Refresh();
}

QPoint KSBreakpointEdit::BreakpointToPixel(std::span<const PFDoubleBreakpoint> items, int i) const
{
    const int n = static_cast<int>(items.size());
    const auto& b = items[static_cast<std::size_t>(i)];
    int x = TimeToColumn(b.time);
    int y = ValueToRow(b.value);
    if (x < -kClampColumn) {
        if (i < n - 1) {
            const int xn = TimeToColumn(items[static_cast<std::size_t>(i) + 1].time);
            if (xn > -kClampColumn) {
                const int yn = ValueToRow(items[static_cast<std::size_t>(i) + 1].value);
                const float f = static_cast<float>(-kClampColumn - x) / static_cast<float>(xn - x);
                y = static_cast<int>(y + (yn - y) * f);
            }
        }
        x = -kClampColumn;
    } else if (x > kClampColumn) {
        if (i > 0) {
            const int xp = TimeToColumn(items[static_cast<std::size_t>(i) - 1].time);
            if (xp < kClampColumn) {
                const int yp = ValueToRow(items[static_cast<std::size_t>(i) - 1].value);
                const float f = static_cast<float>(kClampColumn - xp) / static_cast<float>(x - xp);
                y = static_cast<int>(yp + (y - yp) * f);
            }
        }
        x = kClampColumn;
    }
    return {x, y};
}

void KSBreakpointEdit::RenderBitmap()
{
    PrepareBitmap();
    Canvas c(&MutableBitmap());
    DrawStrip(c, 0, ClientWidth());
}

void KSBreakpointEdit::DrawStrip(Canvas& c, int left, int right)
{
    // Only the breakpoints whose drawing can reach the strip are copied and drawn (handles reach
    // 3 columns either side, lines run from one breakpoint to the next), so that a render costs
    // what the strip shows, not what the list holds. The clamping of the outermost copied points
    // reads only neighbours inside the copy: only the last one before the strip can lie left of
    // -kClampColumn, and only the first one after it right of kClampColumn.
    const DrawnRecords<PFDoubleBreakpoint>& d = CopyReaching(list_, left, right, 4, dragIndex_, draggedOff_);
    if (d.items.empty())
        return;
    DrawBreakpoints(c, d.items, 0, static_cast<int>(d.items.size()) - 1, d.offset, d.count, left, right);
}

void KSBreakpointEdit::DrawBreakpoints(Canvas& c, std::span<const PFDoubleBreakpoint> items, int first,
                                       int last, int offset, int total, int left, int right) const
{
    const auto skipped = [&](int i) { return i + offset == dragIndex_ && draggedOff_; };
    // Many breakpoints on a column: the line up and down it drawn once, and of the handles on
    // one place only the last (see RunThinner and StampAll); the picture is the same.
    RunThinner& thinner = Room().line;
    thinner.Clear();
    std::vector<QPoint>& line = thinner.Line;
    std::vector<QPoint>& handles = thinner.Handles;
    if (DrawsEvery()) {
        line.reserve(static_cast<std::size_t>(last - first + 1));
        handles.reserve(line.capacity());
    }
    const auto add = [&](QPoint p, bool handle) {
        if (DrawsEvery()) {
            line.push_back(p);
            if (handle)
                handles.push_back(p);
        } else {
            thinner.Add(p, handle);
        }
    };
    QPoint end = BreakpointToPixel(items, first);
    add(end, !skipped(first));
    for (int i = first + 1; i <= last; ++i) {
        if (skipped(i))
            continue;
        end = BreakpointToPixel(items, i);
        add(end, true);
    }
    if (!DrawsEvery())
        thinner.Finish();
    c.SetPenColor(SysColor::WindowText);
    c.SetPenWidth(1);
    c.MoveTo(line[0].x(), line[0].y());
    for (std::size_t k = 1; k < line.size(); ++k)
        c.LineTo(line[k].x(), line[k].y());
    if (last + offset == total - 1)
        c.LineTo(ClientWidth(), end.y());
    if (DrawsEvery()) {
        for (const QPoint& p : handles)
            pf::DrawBreakpointHandle(c, p.x(), p.y());
    } else {
        StampAll(*c.Target(),
                 CaptureStamp([](Canvas& canvas, int x, int y) { pf::DrawBreakpointHandle(canvas, x, y); }, 4), handles,
                 left, right, Room().stamps);
    }
}

void KSBreakpointEdit::RedrawDragStrip()
{
    // The dragged breakpoint and its neighbours only: the strip drawing copies what reaches the
    // strip.
    const DrawnRecords<PFDoubleBreakpoint>& d = CopyAround(list_, dragIndex_, 1);
    const int n = d.count;
    if (dragIndex_ < 0 || dragIndex_ >= n || !BitmapCoversClient()) {
        Refresh();
        return;
    }
    // The dragged handle stays between its neighbours' columns (its old place too); a handle
    // reaches 3 columns either side of its centre.
    const auto column = [&](int i) { return BreakpointToPixel(d.items, i - d.offset).x(); };
    const int left = std::max(0, (dragIndex_ == 0 ? 0 : column(dragIndex_ - 1)) - 3);
    const int right = std::min(ClientWidth(), (dragIndex_ == n - 1 ? ClientWidth() : column(dragIndex_ + 1)) + 4);
    RedrawStrip(left, right);
}

int KSBreakpointEdit::HitTestHandle(int mx, int my)
{
    return Search(list_, -1, [&](const PFDoubleBreakpointList& list) { return HandleAt(list, mx, my); });
}

int KSBreakpointEdit::HandleAt(const PFDoubleBreakpointList& list, int mx, int my) const
{
    // A handle takes the pointer within 3 columns of its centre.
    return FirstHitInColumns(list, mx - 3, mx + 4, [&](int i) {
        const QPoint p = BreakpointToPixel(list.Items(), i);
        return p.x() - 4 < mx && mx < p.x() + 4 && p.y() - 4 < my && my < p.y() + 4;
    });
}

bool KSBreakpointEdit::HitTestLine(int mx, int my)
{
    return Search(list_, false, [&](const PFDoubleBreakpointList& list) { return LineAt(list, mx, my); });
}

bool KSBreakpointEdit::LineAt(const PFDoubleBreakpointList& list, int mx, int my) const
{
    if (list.Empty())
        return false;
    const std::vector<PFDoubleBreakpoint>& items = list.Items();
    int y = ValueToRow(items.back().value);
    int from = 0, to = 0;
    SegmentsAtColumn(list, mx, from, to);
    for (int i = from; i < to; ++i) {
        const int xi = TimeToColumn(items[static_cast<std::size_t>(i)].time);
        const int xi1 = TimeToColumn(items[static_cast<std::size_t>(i) + 1].time);
        if (xi < mx && mx < xi1) {
            const float f = static_cast<float>(mx - xi) / static_cast<float>(xi1 - xi);
            const float v0 = static_cast<float>(items[static_cast<std::size_t>(i)].value);
            const float v1 = static_cast<float>(items[static_cast<std::size_t>(i) + 1].value);
            y = ValueToRow(v0 + (v1 - v0) * f);
            break;
        }
    }
    return y - 4 < my && my < y + 4;
}

void KSBreakpointEdit::MouseDown(pf::MouseButton button, pf::ShiftState shift, int x, int y)
{
    if (button == pf::MouseButton::Left && list_) {
        draggedOff_ = false;
        dragIndex_ = FindAndHold(*list_, [&](const PFDoubleBreakpointList& l) { return HandleAt(l, x, y); });
        if (dragIndex_ == -1 && HitTestLine(x, y)) {
            // A new breakpoint keeps to the limits: never before time 0, never outside the values.
            const double t = std::max(0.0, ColumnToTime(x));
            const double v = std::clamp(RowToValue(y), ValueMin(), ValueMax());
            dragIndex_ = InsertAndHold(*list_, t, [&](const PFDoubleBreakpointList&) { return PFDoubleBreakpoint{t, v}; });
            Refresh();
        }
        if (dragIndex_ != -1)
            Fire(OnBeginHandleMove);
    }
    KSTimelinePanel::MouseDown(button, shift, x, y);
}

void KSBreakpointEdit::MouseMove(pf::ShiftState shift, int x, int y)
{
    Follow(list_, dragIndex_);
    if (dragIndex_ == -1) {
        UpdateRollover(x, y);
    } else if (dragIndex_ > 0 && PointerOff(y)) {
        GoOff(draggedOff_);
        RedrawDragStrip();
    } else {
        const double t = ColumnToTime(x);
        const double v = std::clamp(RowToValue(y), ValueMin(), ValueMax());
        // The neighbours are read again at every step: recording may have put a new one closer.
        Edit(*list_, [&] {
            dragIndex_ = list_->Held();
            if (dragIndex_ == -1)
                return;
            DragBounds(list_->Items(), dragIndex_, previousTime_, nextTime_);
            list_->Set(dragIndex_, {std::clamp(t, previousTime_, nextTime_), v});
        });
        MovedOn(draggedOff_);
        RedrawDragStrip();
    }
    KSTimelinePanel::MouseMove(shift, x, y);
}

void KSBreakpointEdit::MouseUp(pf::MouseButton button, pf::ShiftState shift, int x, int y)
{
    Follow(list_, dragIndex_);
    if (button == pf::MouseButton::Left && dragIndex_ != -1) {
        EndDrag(*list_, dragIndex_, draggedOff_);
        Refresh();
    }
    UpdateRollover(x, y);
    KSTimelinePanel::MouseUp(button, shift, x, y);
}

void KSBreakpointEdit::UpdateRollover(int mx, int my)
{
    Rollover(HitTestHandle(mx, my), hoverIndex_, OnRollOverHandle, OnRollOffHandle);
}

namespace pf {

void DrawBreakpointHandle(Canvas& c, int x, int y)
{
    const QPoint pos = c.PenPos();
    const QColor pen = c.PenColor();
    const QColor brush = c.BrushColor();
    c.SetBrushColor(SysColor::BtnFace);
    c.FillRect({x - 2, y - 3, x + 3, y + 2});
    c.SetPenColor(SysColor::BtnFace);
    c.MoveTo(x - 3, y - 2);
    c.LineTo(x - 3, y + 3);
    c.SetPenColor(SysColor::BtnHighlight);
    c.MoveTo(x - 2, y + 2);
    c.LineTo(x - 2, y - 2);
    c.LineTo(x + 3, y - 2);
    c.SetPenColor(SysColor::DkShadow3D);
    c.LineTo(x + 3, y + 3);
    c.MoveTo(x + 2, y + 3);
    c.LineTo(x - 3, y + 3);
    c.SetPenColor(SysColor::BtnShadow);
    c.MoveTo(x - 1, y + 2);
    c.LineTo(x + 2, y + 2);
    c.LineTo(x + 2, y - 2);
    c.SetPenColor(pen);
    c.SetBrushColor(brush);
    c.MoveTo(pos.x(), pos.y());
}

} // namespace pf
