/*
 * Draws preset timepoints as numbered flags on a time axis and edits them with the mouse. A press
 * finds or inserts a flag and has the list hold it; from there it either asks for another preset
 * or starts a drag, which MouseMove carries on and MouseUp ends. The list can change during a
 * gesture, so dragIndex_ is a passing value that is refreshed from the held record. Drawing goes
 * through DrawStrip, which tries the time index first and otherwise works on copied records. Both
 * ways leave the dragged flag's column in dragColumn_, from which RedrawDragStrip learns what to
 * repaint.
 */
#include "controls/KSPresetBreakpointEdit.h"

#include <QPointer>

#include "controls/TPresetMenuForm.h"

using pf::Canvas;
using pf::SysColor;

int PresetAtTime(const PFPresetTimepointList& list, double t)
{
    if (list.Empty())
        return 0;
    // Written as a negation so that a time that is not a number also gets the first preset.
    if (!(t > list.Front().time))
        return list.Front().preset;
    if (t >= list.Back().time)
        return list.Back().preset;
    return list[list.SegmentOf(t)].preset;
}

int PresetAtTime(const std::vector<PFPresetTimepoint>& items, double t)
{
    const int n = static_cast<int>(items.size());
    if (n == 0)
        return 0;
    if (!(t > items.front().time))
        return items.front().preset;
    if (t >= items.back().time)
        return items.back().preset;
    for (int i = 0; i < n - 1; ++i) {
        // With times 0, 4 and 8, t = 4 still answers the first timepoint, because its successor is
        // not earlier than t; just after 4 the second one applies. In a list out of time order the
        // first match in list order wins.
        if (!(items[static_cast<std::size_t>(i) + 1].time < t))
            return items[static_cast<std::size_t>(i)].preset;
    }
    return items.back().preset;
}

namespace {

// The banner's right edge from the flag's anchor column.
constexpr int kPresetBannerEdge = 27;

// Stored bit of a slot; slots outside 0..19 (only from a damaged document) count as empty.
bool SlotStored(unsigned mask, int preset)
{
    // The range is tested before the shift, as shifting by a negative or too large count is
    // undefined. A mask of 5 marks slots 0 and 2.
    return preset >= 0 && preset < 20 && ((mask >> preset) & 1u) != 0;
}

} // namespace

KSPresetBreakpointEdit::KSPresetBreakpointEdit(QWidget* parent) : KSTimelinePanel(parent)
{
    ChoosePreset = [](QPoint screen, unsigned mask) {
        // One grid serves every editor that keeps this default. The QPointer turns null if the
        // form is destroyed, and the next call then makes a new one.
        static QPointer<TPresetMenuForm> shared;
        if (!shared)
            shared = new TPresetMenuForm();
        TPresetMenuForm& grid = *shared;
        // Cells count from 1 and slots from 0, hence the shift by one here and in the result.
        for (int cell = 1; cell <= TPresetMenuForm::kCells; ++cell)
            grid.SetStored(cell, SlotStored(mask, cell - 1));
        if (grid.Execute(screen.x(), screen.y(), true) && grid.GetAction() == TPresetMenuForm::Recall)
            return grid.ChosenCell() - 1;
        return -1;
    };
}

void KSPresetBreakpointEdit::SetTimepoints(PFPresetTimepointList* list)
{
    // Only the pointer is kept, so the list has to stay alive while it is set here. The copy and
    // the drag state belong to the previous list and are dropped with it.
    list_ = list;
    ForgetListCopy();
    dragIndex_ = -1;
    draggedOff_ = false;
    // Before the native widget exists there is no picture to bring up to date.
    if (testAttribute(Qt::WA_WState_Created))
        Refresh();
}

QPoint KSPresetBreakpointEdit::TimepointToPixel(double time) const
{
    return FlagAnchor(time, kBaseline);
}

unsigned KSPresetBreakpointEdit::StoredMask()
{
    // All bits start set, so without a handler, or with one that leaves the mask alone, every slot
    // counts as stored.
    unsigned mask = ~0u;
    if (OnGetStoredPresets)
        OnGetStoredPresets(mask);
    return mask;
}

void KSPresetBreakpointEdit::DrawFlag(Canvas& c, QPoint a, int preset, bool stored, int style) const
{
    const int x = a.x(), y = a.y();
    pf::DrawFlagOutline(c, x, y, kPresetBannerEdge);
    const QString text = QString::number(preset + 1);
    const int shift = style == 2 ? 1 : 0;
    // Centres the number on column x + 15: a text 12 pixels wide starts at x + 9. Style 2 moves it
    // one pixel right and down.
    const int tx = x + 15 - c.TextWidth(text) / 2 + shift, ty = y - 20 + shift;
    c.SetBrushClear(true);
    if (stored) {
        c.SetFontColor(SysColor::BtnText);
        c.TextOut(tx, ty, text);
    } else {
        // A light copy one pixel lower and to the right under a shadow-coloured one gives the
        // embossed look.
        c.SetFontColor(SysColor::BtnHighlight);
        c.TextOut(tx + 1, ty + 1, text);
        c.SetFontColor(SysColor::BtnShadow);
        c.TextOut(tx, ty, text);
    }
    c.SetBrushClear(false);
    if (style != 0) {
        // Style 1 has its light edge at the left and top and looks raised; style 2 swaps the two
        // colours and looks pressed in.
        c.SetPenColor(style == 1 ? SysColor::BtnHighlight : SysColor::BtnShadow);
        c.MoveTo(x + 4, y - 8);
        c.LineTo(x + 4, y - 20);
        c.LineTo(x + 25, y - 20);
        c.SetPenColor(style == 1 ? SysColor::BtnShadow : SysColor::BtnHighlight);
        c.MoveTo(x + 4, y - 8);
        c.LineTo(x + 25, y - 8);
        c.LineTo(x + 25, y - 21);
    }
}

void KSPresetBreakpointEdit::RenderBitmap()
{
    PrepareBitmap();
    Canvas c(&MutableBitmap());
    DrawStrip(c, 0, ClientWidth());
}

void KSPresetBreakpointEdit::DrawStrip(Canvas& c, int left, int right)
{
    // Only the flags that reach the strip.
    bool synced = false;
    // synced tells CopyReaching whether the failed attempt already brought the list's copy up to
    // date.
    if (!DrawIndexed(c, left, right, synced))
        DrawRecords(c, CopyReaching(list_, left, right, kPresetBannerEdge + 6, dragIndex_, draggedOff_, synced), left,
                    right);
}

bool KSPresetBreakpointEdit::DrawIndexed(Canvas& c, int left, int right, bool& synced)
{
    // Out of time order the flags that reach the strip are found by the copy's time index, and
    // only the last in list order of those on each column is drawn (it covers the others), in
    // list order: the picture DrawRecords leaves, from what lies in view only.
    if (!list_ || DrawsEvery())
        return false;
    const PFPresetTimepointList& l = Synced(*list_);
    synced = true;
    const std::vector<TimedRecord>* by = TimeIndex(l);
    if (!by)
        return false;
    // The held record may have moved in the list since the last step, so a drag in progress takes
    // its index anew.
    if (dragIndex_ != -1)
        dragIndex_ = l.Held();
    c.SetPenColor(SysColor::WindowText);
    c.MoveTo(std::max(0, TimeToColumn(0.0)), kBaseline);
    c.LineTo(ClientWidth(), kBaseline);
    const unsigned mask = StoredMask();
    // The anchor columns whose flags reach the strip (see FlagReaches).
    const auto before = [&](const TimedRecord& e, int column) { return DrawnColumn(e.time) < column; };
    // A flag reaches further to the right of its anchor than to the left. For columns 100 to 199
    // the anchors from 72 to 203 are taken.
    const auto from = std::lower_bound(by->begin(), by->end(), left - kPresetBannerEdge - 1, before);
    const auto to = std::lower_bound(from, by->end(), right + 4, before);
    std::vector<int>& shown = Room().anchors;
    shown.clear();
    for (auto e = from; e < to;) {
        const int x = DrawnColumn(e->time);
        // Stays -1 when the dragged flag is the only one on the column; that flag is drawn
        // separately at the end.
        int last = -1;
        for (; e < to && DrawnColumn(e->time) == x; ++e)
            if (e->index != dragIndex_)
                last = std::max(last, e->index);
        if (last != -1)
            shown.push_back(last);
    }
    // The columns were walked in time order, but flags on neighbouring columns overlap too, so
    // list order has to be restored to decide which lies on top.
    std::sort(shown.begin(), shown.end());
    for (const int i : shown) {
        const PFPresetTimepoint& r = l[i];
        DrawFlag(c, TimepointToPixel(r.time), r.preset, SlotStored(mask, r.preset), i == boxStyleFlag_ ? 1 : 0);
    }
    dragColumn_ = INT_MAX;
    if (dragIndex_ >= 0 && dragIndex_ < l.Count() && !draggedOff_) {
        const PFPresetTimepoint& r = l[dragIndex_];
        const QPoint a = TimepointToPixel(r.time);
        DrawFlag(c, a, r.preset, SlotStored(mask, r.preset), 0);
        dragColumn_ = a.x();
    }
    return true;
}

void KSPresetBreakpointEdit::DrawRecords(Canvas& c, const DrawnRecords<PFPresetTimepoint>& d, int left, int right)
{
    c.SetPenColor(SysColor::WindowText);
    c.MoveTo(std::max(0, TimeToColumn(0.0)), kBaseline);
    c.LineTo(ClientWidth(), kBaseline);
    const std::span<const PFPresetTimepoint> items = d.items;
    const int n = static_cast<int>(items.size());
    const unsigned mask = StoredMask();
    std::vector<int>& anchors = Room().anchors; // INT_MAX: no flag drawn
    anchors.assign(static_cast<std::size_t>(n), INT_MAX);
    for (int i = 0; i < n; ++i) {
        const QPoint a = TimepointToPixel(items[static_cast<std::size_t>(i)].time);
        // i counts within the copied records and d.offset turns it into a list index: with offset
        // 10, i = 3 is record 13. drag and boxStyleFlag_ are list indices.
        if (i + d.offset != d.drag && FlagReaches(a.x(), kPresetBannerEdge, left, right))
            anchors[static_cast<std::size_t>(i)] = a.x();
    }
    // Many flags on a column: of the flags anchored on one column only the last is drawn; the
    // picture is the same.
    if (!DrawsEvery())
        KeepLastOnEachColumn(anchors, Room().lastOnColumn);
    for (int i = 0; i < n; ++i) {
        const int x = anchors[static_cast<std::size_t>(i)];
        if (x == INT_MAX)
            continue;
        const auto& r = items[static_cast<std::size_t>(i)];
        DrawFlag(c, QPoint(x, kBaseline), r.preset, SlotStored(mask, r.preset), i + d.offset == boxStyleFlag_ ? 1 : 0);
    }
    // INT_MAX stays in place when no dragged flag is drawn, so the next drag step has no old
    // column to repaint.
    dragColumn_ = INT_MAX;
    if (d.drag >= 0 && d.drag < d.count && !draggedOff_) {
        const QPoint a = TimepointToPixel(d.dragged.time);
        DrawFlag(c, a, d.dragged.preset, SlotStored(mask, d.dragged.preset), 0);
        dragColumn_ = a.x();
    }
}

void KSPresetBreakpointEdit::RedrawDragStrip()
{
    if (!BitmapCoversClient()) {
        Refresh();
        return;
    }
    // The old column is saved before drawing overwrites it; both places need repainting, one to
    // remove the flag and one to show it.
    const int old = dragColumn_;
    int column = INT_MAX;
    if (!draggedOff_) {
        const DrawnRecords<PFPresetTimepoint>& d = CopyAround(list_, dragIndex_, 0);
        if (dragIndex_ >= 0 && dragIndex_ < d.count)
            column = TimepointToPixel(d.dragged.time).x();
    }
    int left = INT_MAX, right = INT_MIN;
    JoinFlagStrips(old, column, left, right);
    // DrawIndexed and DrawRecords set dragColumn_ themselves. When RedrawStrip returns false it is
    // set here, so the next step starts from the right column.
    if (!RedrawStrip(left, right))
        dragColumn_ = column;
}

int KSPresetBreakpointEdit::HitTestFlag(int mx, int my, int& part)
{
    // Cleared first so that a search that finds nothing leaves a defined part.
    part = 0;
    return Search(list_, -1, [&](const PFPresetTimepointList& list) { return FlagAt(list, mx, my, part); });
}

int KSPresetBreakpointEdit::FlagAt(const PFPresetTimepointList& list, int mx, int my, int& part) const
{
    // The rectangle is the number box relative to a flag's anchor. On baseline 35 it covers rows
    // 16 to 28.
    return HitTestFlags(list, kBaseline, mx, my, QRect(QPoint(4, -19), QPoint(25, -7)), part);
}

void KSPresetBreakpointEdit::MouseDown(pf::MouseButton button, pf::ShiftState shift, int x, int y)
{
    if (button == pf::MouseButton::Left && list_) {
        draggedOff_ = false;
        int part = 0;
        dragIndex_ = FindAndHold(*list_, [&](const PFPresetTimepointList& l) { return FlagAt(l, x, y, part); });
        if (dragIndex_ == -1 && IsOnBaseline(x, y)) {
            // A press left of time 0 plants the flag at 0.
            const double t = std::max(0.0, ColumnToTime(x));
            // The preset in force is read from the list as it is where the flag goes in (recording may
            // have inserted since).
            dragIndex_ = InsertAndHold(*list_, t, [&](const PFPresetTimepointList& l) {
                return PFPresetTimepoint{t, PresetAtTime(l, t)};
            });
            Refresh();
            // A new flag counts as hit on its body, so the press goes on as a drag and does not
            // open the preset choice.
            part = 1;
        }
        if (dragIndex_ != -1 && part == 2) {
            // The flag stays held while the user chooses: recording may insert meanwhile.
            dragIndex_ = -1;
            boxRaised_ = false;
            boxStyleFlag_ = -1;
            // The lock covers only the reading of the time. It is released before ChoosePreset,
            // which may wait for the user for any length of time.
            Lock();
            const double time = (*list_)[list_->Held()].time;
            Unlock();
            const QPoint anchor = TimepointToPixel(time);
            const int chosen = ChoosePreset ? ChoosePreset(mapToGlobal(QPoint(anchor.x() + 3, anchor.y() - 6)), StoredMask())
                                            : -1;
            bool changed = false;
            Lock();
            // The index is asked for again because it may have changed during the choice; -1 means
            // that no record is held any more.
            const int flag = list_->Held();
            // Choosing the preset the flag already has changes nothing and raises no event.
            if (chosen >= 0 && chosen < 20 && flag != -1 && (*list_)[flag].preset != chosen) {
                list_->Set(flag, {(*list_)[flag].time, chosen});
                changed = true;
            }
            list_->Hold(-1);
            Unlock();
            // Fired after Unlock, so the handler does not run under the lock taken here.
            if (changed)
                Fire(OnBreakpointsChanged);
            Refresh();
        } else if (dragIndex_ != -1) {
            const DrawnRecords<PFPresetTimepoint>& d = CopyAround(list_, dragIndex_, 0);
            // Remembers where the flag stands, so the first drag step can repaint that place.
            dragColumn_ = dragIndex_ == -1 ? INT_MAX : TimepointToPixel(d.dragged.time).x();
            Fire(OnBeginHandleMove);
        }
    }
    KSTimelinePanel::MouseDown(button, shift, x, y);
}

void KSPresetBreakpointEdit::MouseMove(pf::ShiftState shift, int x, int y)
{
    if (dragIndex_ != -1) {
        if (PointerOff(y)) {
            GoOff(draggedOff_);
        } else {
            const double t = std::max(0.0, ColumnToTime(x));
            // The flag may pass its neighbours, which changes its index, so the returned one
            // replaces the old.
            dragIndex_ = MoveHeld(*list_, t);
            MovedOn(draggedOff_);
        }
        RedrawDragStrip();
    } else {
        int part = 0;
        const int h = HitTestFlag(x, y, part);
        const bool raise = h != -1 && part == 2;
        // Refreshes only when the flag or its raised state differs, not at each pointer move.
        if (h != hoverFlag_ || raise != boxRaised_) {
            hoverFlag_ = h;
            boxRaised_ = raise;
            boxStyleFlag_ = raise ? h : -1;
            Refresh();
        }
    }
    KSTimelinePanel::MouseMove(shift, x, y);
}

void KSPresetBreakpointEdit::MouseUp(pf::MouseButton button, pf::ShiftState shift, int x, int y)
{
    // Brings the index up to date before it is used to end the drag. After a press on a number box
    // it is already -1, and the release changes nothing here.
    Follow(list_, dragIndex_);
    if (button == pf::MouseButton::Left && dragIndex_ != -1) {
        EndDrag(*list_, dragIndex_, draggedOff_);
        Refresh();
    }
    KSTimelinePanel::MouseUp(button, shift, x, y);
}
