#pragma once
// The base of the automation breakpoint editors: maps a window of song time (ticks, across) and
// of parameter value (up) onto the client area with a 5-pixel margin on every side, keeps the
// picture the editor renders in a bitmap of its own that only grows, and draws the play cursor as
// a grey line XOR-ed over that picture, so that the cursor moves without a new render.
//
// The editors work on a record list that a property controller owns (PFAutomationList); the list
// outlives the editor and the editor never frees it. The audio thread reads that list every block
// under the graph lock and, while recording, inserts into it; so every change the editor makes is
// wrapped in OnLockBreakpoints / OnUnlockBreakpoints (the host enters and leaves the graph lock
// there), and so is every read of the list. Drawing and hit testing read a copy of the list the
// panel keeps (see ListCopy), taken in holds of a chunk of records and then kept current from the
// list's log of its changes: no hold reads more than a chunk of records, whatever the list's length
// or order, the window, or what recording inserts. On a list in time order the copy is searched by
// halving, so that what drawing and hit tests cost follows what the window shows and what lies under
// the pointer, not the list's length; out of time order hit tests (and the preset editor's drawing,
// whose flags are all its picture holds) search an index of the copy by time instead. Drawing keeps
// the room it works in from one picture to the next. Edits are bounded the same way as reads: a
// record moved, put in or erased far from where it ends is taken there a chunk of records a hold,
// and a list grows outside the lock (see InsertAndHold, MoveHeld, EraseHeld, MakeRoom).
// OnBreakpointsChanged fires after each change (the host marks its document modified). A record
// being dragged (or pressed) is held by the list, which keeps track of it through recording's
// inserts; the editor finds it again by the list's held index inside the hooks at every step.
//
// The editors share their behaviour: only a left press starts an edit and only its release ends
// it; a handle dragged above or below the client area is "off" (not drawn, the record unchanged)
// and erased when released there; OnBeginHandleMove / OnHandleMove / OnEndHandleMove tell the host
// about drags (OnEndHandleMove also when a handle goes off, OnBeginHandleMove when it comes back);
// a new record goes after every record of an equal or earlier time. The wheel goes to the parent.
//
// User-interface thread only.

#include <algorithm>
#include <any>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <functional>
#include <span>
#include <vector>

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include "controls/KSScrollingCanvas.h"
#include "patch/PFAutomation.h"

class KSTimelinePanel : public KSScrollingCanvas {
    Q_OBJECT

public:
    static constexpr int kMargin = 5;
    // Handle columns are clamped to this distance so that drawing never sees huge coordinates.
    static constexpr int kClampColumn = 5000;

    explicit KSTimelinePanel(QWidget* parent = nullptr);
    ~KSTimelinePanel() override;

    double TimeMin() const { return timeMin_; }
    double TimeMax() const { return timeMax_; }
    double ValueMin() const { return valueMin_; }
    double ValueMax() const { return valueMax_; }
    double TimeStart() const { return timeStart_; }
    double TimeEnd() const { return timeEnd_; }
    double ValueLow() const { return valueLow_; }
    double ValueHigh() const { return valueHigh_; }
    double CursorTime() const { return cursorTime_; }
    // INT_MAX while the cursor is hidden.
    int CursorColumn() const { return cursorColumn_; }

    virtual void SetLimits(double timeMin, double timeMax, double valueMin, double valueMax);
    // A negative cursor time leaves the cursor's time as it is (its column follows the window).
    virtual void SetWindows(double timeStart, double timeEnd, double valueLow, double valueHigh, double cursorTime);
    void SetBounds(int left, int top, int width, int height) override;
    void SetCursorTime(double time);
    void HideCursor();

    // Client coordinates <-> time and value (conversions to integers truncate toward zero). A
    // client area of 10 pixels or less, or an empty window, maps everything onto the margin.
    int TimeToColumn(double t) const;
    int ValueToRow(double v) const;
    double ColumnToTime(double x) const;
    double RowToValue(double y) const;

    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);

    // The rendered picture (null before the first render).
    const QImage& Bitmap() const { return bitmap_; }
    // Records (and logged changes) read out of the list inside the lock hooks since the panel was
    // made (its copy of the list, and a dragged record with its neighbours): what the panel's holds
    // of the lock cost.
    long long RecordsCopied() const { return recordsCopied_; }
    // The most records (and logged changes) one hold of the lock hooks has read or changed since
    // the panel was made or ResetLongestHold: a change counts every record the list writes,
    // shifts or copies for it (PFAutomationList::Touched), not only those the panel reads.
    long long LongestHold() const { return longestHold_; }
    void ResetLongestHold() { longestHold_ = 0; }
    // Renders the whole picture and shows it.
    void Refresh();

    // Lightens a system colour halfway towards white (or, for a colour with a white channel,
    // towards black by its darkest channel).
    static QColor Lightened(QColor c);

    NotifyEvent OnBeginHandleMove;
    NotifyEvent OnHandleMove;
    NotifyEvent OnEndHandleMove;
    NotifyEvent OnBreakpointsChanged;
    std::function<void()> OnLockBreakpoints;
    std::function<void()> OnUnlockBreakpoints;

protected:
    // Draws the whole picture into Bitmap (after PrepareBitmap).
    virtual void RenderBitmap() = 0;
    // Makes the bitmap at least as large as the client area (a new one of exactly that size when
    // it is not), fills it with the window colour and draws the caption watermark. True when the
    // bitmap was made anew (the editor then computes its colours).
    bool PrepareBitmap();
    void DrawCaption(pf::Canvas& canvas, QColor color) const;
    // Drag redraw: a canvas on the bitmap limited to columns left .. right - 1 (of the client
    // area), with the background and the caption drawn there again; the editor then draws what
    // reaches into the strip exactly as its whole render does, and ShowStrip shows it.
    pf::Canvas BeginStrip(int left, int right);
    // Draws columns left .. right - 1 (clamped to the client area) of the bitmap again, over
    // BeginStrip, with DrawStrip, and shows them; false when none of them lies in the client area.
    bool RedrawStrip(int left, int right);
    // What reaches into a strip of the bitmap, drawn exactly as the whole render draws it.
    virtual void DrawStrip(pf::Canvas& canvas, int left, int right);
    // Whether the bitmap holds the whole client area (else a strip cannot be redrawn in it).
    bool BitmapCoversClient() const
    {
        return !bitmap_.isNull() && bitmap_.width() >= ClientWidth() && bitmap_.height() >= ClientHeight();
    }
    // Shows columns left .. right - 1 of the bitmap again (clamped to the client area), and the
    // cursor line with them when it lies there.
    void ShowStrip(int left, int right);
    QColor CaptionColor() const { return Lightened(pf::ColorOf(pf::SysColor::InactiveCaption)); }
    QImage& MutableBitmap() { return bitmap_; }
    static QFont CaptionFont();

    void Paint(pf::Canvas& canvas) override;
    void PaintOverlay(QPainter& painter) override;

    void Fire(const NotifyEvent& event) { if (event) event(this); }
    // Runs edit (a change of list) inside the lock hooks, then tells OnBreakpointsChanged.
    template <class R, class Fn>
    void Edit(PFAutomationList<R>& list, Fn&& edit)
    {
        Lock();
        const long long touched = list.Touched();
        edit();
        NoteTouched(list, touched);
        Unlock();
        Fire(OnBreakpointsChanged);
    }
    void Lock()
    {
        if (OnLockBreakpoints)
            OnLockBreakpoints();
        holdReads_ = 0;
    }
    void Unlock()
    {
        longestHold_ = std::max(longestHold_, holdReads_);
        if (OnUnlockBreakpoints)
            OnUnlockBreakpoints();
    }
    // Records read inside the present hold of the lock hooks (copied ones count as copied too).
    void NoteRead(long long records, bool copied)
    {
        holdReads_ += records;
        if (copied)
            recordsCopied_ += records;
    }
    // Records the list wrote, shifted or copied inside the present hold since its count was
    // `before` (PFAutomationList::Touched).
    template <class R>
    void NoteTouched(const PFAutomationList<R>& list, long long before)
    {
        holdReads_ += list.Touched() - before;
    }
    // Shared drag steps: a pointer above or below the client area takes the handle off (firing
    // OnEndHandleMove once); a move on the panel fires OnBeginHandleMove when it comes back, else
    // OnHandleMove; the release erases a record that is off (no event), else ends the drag.
    bool PointerOff(int y) const { return y < 0 || y > ClientHeight(); }
    void GoOff(bool& off)
    {
        if (!off) {
            off = true;
            Fire(OnEndHandleMove);
        }
    }
    void MovedOn(bool& off)
    {
        if (off) {
            off = false;
            Fire(OnBeginHandleMove);
        } else {
            Fire(OnHandleMove);
        }
    }
    template <class R>
    void EndDrag(PFAutomationList<R>& list, int& index, bool& off)
    {
        const bool wasOff = off;
        index = -1;
        off = false;
        if (wasOff) {
            EraseHeld(list);
        } else {
            Release(list);
            Fire(OnEndHandleMove);
        }
    }
    // Records for drawing: the list's records offset .. offset + items.size() - 1 of count, and
    // the dragged one (drag: its index in the list, -1 for none) wherever it lies. items lies in
    // the panel's copy of the list (or what it copied around a dragged record) and lasts until the
    // panel next reads the list.
    template <class R>
    struct DrawnRecords {
        std::span<const R> items;
        int offset = 0;
        int count = 0;
        int drag = -1;
        R dragged{};
    };

    // The panel keeps a copy of the list it edits and works from it outside the lock hooks: every
    // search, hit test and picture reads the copy. The copy is taken in holds of the lock hooks of
    // at most kCopyChunk records each, and then kept current from the list's log of its changes
    // (PFAutomationList::KeepLog): a hold reads only the changes since the copy's change count. So
    // no hold reads more than kCopyChunk records (log entries count as records), whatever the
    // list's length or order, the window, or what recording inserts meanwhile. When the log no
    // longer holds every change since the copy's (the panel fell behind by a whole ring, or the
    // list was given another's records) the copy is taken again, in chunks as at first. The copy
    // is a list of its own, with its order tracked, no larger than the list it copies.
    static constexpr int kCopyChunk = 8192;
    // Records one hold of an edit shifts at the most (a long move, an insert or an erasure far from
    // the end is made in several holds): with what the hold reads (a log's worth of changes and the
    // records recording put in beside a place), it touches no more than kCopyChunk records.
    static constexpr int kShiftChunk = kCopyChunk / 4;
    // A record of the copy by time (NaN counts as the earliest time, as it is drawn).
    struct TimedRecord {
        double time = 0.0;
        int index = 0;
    };
    static double TimeKey(double t) { return std::isnan(t) ? -std::numeric_limits<double>::infinity() : t; }
    static bool TimedBefore(const TimedRecord& a, const TimedRecord& b)
    {
        return a.time < b.time || (a.time == b.time && a.index < b.index);
    }
    // Beyond this many changes in one reading of the log the copy's time index is made anew when
    // next asked for, rather than kept up change by change.
    static constexpr int kIndexedChanges = 16;
    template <class R>
    struct ListCopy {
        const PFAutomationList<R>* source = nullptr;
        PFAutomationList<R> list;
        unsigned long long changes = 0; // the list's change count the copy is at
        bool whole = false;
        // Room made beforehand (no hold of the lock waits for memory): the changes one hold
        // reads, the records one hold copies, the log the list is given, the records about a
        // dragged one; and what drawing answers.
        std::vector<PFAutomationChange<R>> log;
        std::vector<R> chunk;
        std::unique_ptr<PFAutomationLog<R>> ring;
        std::vector<R> aroundRecords;
        DrawnRecords<R> drawn;
        DrawnRecords<R> around;
        // The copy's records in time order (then index order), while indexed (see TimeIndex).
        std::vector<TimedRecord> byTime;
        bool indexed = false;
    };
    template <class R>
    ListCopy<R>& CopyOf(const PFAutomationList<R>& list)
    {
        using Held = std::shared_ptr<ListCopy<R>>;
        auto* held = std::any_cast<Held>(&listCopy_);
        if (!held || (*held)->source != &list) {
            auto copy = std::make_shared<ListCopy<R>>();
            copy->source = &list;
            copy->log.resize(PFAutomationLog<R>::kSize);
            copy->chunk.reserve(kCopyChunk);
            copy->ring = std::make_unique<PFAutomationLog<R>>();
            listCopy_ = copy;
            held = std::any_cast<Held>(&listCopy_);
        }
        return **held;
    }
    // The panel's copy of the list, brought up to date (see ListCopy).
    template <class R>
    const PFAutomationList<R>& Synced(const PFAutomationList<R>& list)
    {
        ListCopy<R>& copy = CopyOf(list);
        if (copy.whole) {
            Lock();
            const int n = list.ChangesSince(copy.changes, copy.log.data(), static_cast<int>(copy.log.size()));
            const int held = list.Held();
            NoteRead(std::max(n, 0), true);
            Unlock();
            if (n >= 0) {
                int count = copy.list.Count();
                if (n > kIndexedChanges)
                    copy.indexed = false;
                for (int k = 0; k < n; ++k) {
                    if (copy.indexed)
                        IndexChange(copy, copy.log[static_cast<std::size_t>(k)]);
                    copy.log[static_cast<std::size_t>(k)].Replay(&copy.list, count, true);
                }
                // A list in time order is searched without the index.
                if (copy.list.Ordered())
                    copy.indexed = false;
                copy.changes += static_cast<unsigned long long>(n);
                copy.list.Hold(held);
                return copy.list;
            }
            copy.whole = false;
        }
        TakeCopy(list, copy);
        return copy.list;
    }
    // Takes the copy in chunks: each hold first reads the changes since the last one (what they
    // change in the part already copied is made there; the rest is copied as it is now), then
    // copies on from where the copy has reached.
    template <class R>
    void TakeCopy(const PFAutomationList<R>& list, ListCopy<R>& copy)
    {
        copy.indexed = false;
        for (;;) {
            copy.list.Clear();
            int copied = 0;
            bool first = true, lost = false;
            for (;;) {
                int n = 0, count = 0, held = -1, capacity = 0, at = copied;
                Lock();
                if (first) {
                    list.KeepLog(copy.ring);
                    copy.changes = list.Changes();
                    capacity = list.Capacity();
                } else {
                    n = list.ChangesSince(copy.changes, copy.log.data(), static_cast<int>(copy.log.size()));
                }
                lost = n < 0;
                if (!lost) {
                    for (int k = 0; k < n; ++k)
                        copy.log[static_cast<std::size_t>(k)].Replay(nullptr, at, false);
                    count = list.Count();
                    held = list.Held();
                    const int end = std::min(count, at + kCopyChunk - n);
                    copy.chunk.assign(list.begin() + at, list.begin() + end);
                    NoteRead(n + (end - at), true);
                }
                Unlock();
                if (lost)
                    break;
                if (first && copy.list.Capacity() > capacity)
                    copy.list = PFAutomationList<R>();
                if (first)
                    copy.list.Reserve(capacity);
                first = false;
                for (int k = 0; k < n; ++k)
                    copy.log[static_cast<std::size_t>(k)].Replay(&copy.list, copied, false);
                copy.changes += static_cast<unsigned long long>(n);
                for (const R& r : copy.chunk)
                    copy.list.Append(r);
                copied += static_cast<int>(copy.chunk.size());
                if (copied == count) {
                    copy.list.Hold(held);
                    copy.whole = true;
                    return;
                }
            }
        }
    }

    // The dragged record is held by the list (PFAutomationList::Hold), which keeps its index as
    // recording inserts on the audio thread; the editor's index is only where it was last seen.
    // A press searches the panel's copy (find(copy) returns the record's index, or -1) outside the
    // lock, and takes hold of the record it found inside a hold that reads what changed since (at
    // most a log's worth): the record's index follows those changes as the list's hold does.
    template <class R, class Find>
    int FindAndHold(PFAutomationList<R>& list, Find&& find)
    {
        for (;;) {
            int index = find(Synced(list));
            ListCopy<R>& copy = CopyOf(list);
            Lock();
            const int n = list.ChangesSince(copy.changes, copy.log.data(), static_cast<int>(copy.log.size()));
            if (n >= 0) {
                for (int k = 0; k < n; ++k)
                    index = copy.log[static_cast<std::size_t>(k)].RecordAfter(index);
                list.Hold(index);
                NoteRead(n, true);
            }
            Unlock();
            if (n >= 0)
                return index;
        }
    }
    // A hit test: find(copy) answers it from the panel's copy of the list (see ListCopy), outside
    // the lock; `none` without a list.
    template <class R, class T, class Find>
    T Search(const PFAutomationList<R>* list, T none, Find&& find)
    {
        return list ? find(Synced(*list)) : none;
    }
    // A press that puts a record in: make(copy) makes it from the panel's copy of the list (the
    // value in force where it goes; its time is `time`), and the place Insert gives it is found
    // there too. The record goes in, and is held, inside a hold that reads what changed since (at
    // most a log's worth): the place follows those changes, and on a list in time order it moves
    // past the records recording put in beside it, so that the list stays in order. Then
    // OnBreakpointsChanged. Returns the record's index (-1 when the list let go of it meanwhile).
    //
    // No hold makes the list grow (MakeRoom makes room first), and none shifts more than
    // kShiftChunk records: where more than that lie after the place, a stand-in goes in a chunk
    // from the end, a copy of the record before it (a record of equal time and value beside its
    // twin changes no evaluation and no order), and is taken towards the place a chunk a hold,
    // again a copy of the record before it at each stop, until it becomes the record at the place.
    template <class R, class Make>
    int InsertAndHold(PFAutomationList<R>& list, double time, Make&& make)
    {
        int place = -1;
        bool standIn = false;
        R record{};
        unsigned long long mark = 0;
        int room = 0;
        for (bool done = false; !done;) {
            const PFAutomationList<R>& seen = Synced(list);
            place = seen.InsertPlace(time);
            record = make(seen);
            record.time = time;
            ListCopy<R>& copy = CopyOf(list);
            Lock();
            const long long touched = list.Touched();
            const int n = list.ChangesSince(copy.changes, copy.log.data(), static_cast<int>(copy.log.size()));
            room = list.Room();
            if (n >= 0 && room > 0) {
                for (int k = 0; k < n; ++k)
                    place = copy.log[static_cast<std::size_t>(k)].PlaceAfter(place);
                int steps = 0;
                if (n > 0 && list.Ordered())
                    steps = PlaceAmong(list, time, n, list.Count(), place);
                if (list.Count() - place <= kShiftChunk) {
                    list.Hold(list.InsertAt(place, record));
                } else {
                    const int in = list.Count() - kShiftChunk;
                    const R twin = list[in - 1];
                    list.Hold(list.InsertAt(in, twin));
                    mark = list.Changes();
                    standIn = true;
                }
                NoteRead(n + steps + 1, true);
                NoteTouched(list, touched);
                done = true;
            }
            Unlock();
            if (room == 0)
                MakeRoom(list, room);
        }
        while (standIn) {
            ListCopy<R>& copy = CopyOf(list);
            Lock();
            const long long touched = list.Touched();
            const int held = list.Held();
            const int n = list.ChangesSince(mark, copy.log.data(), static_cast<int>(copy.log.size()));
            if (held == -1) {
                place = -1;
                standIn = false;
            } else {
                // What recording put in meanwhile (the stand-in is followed by the list's hold).
                for (int k = 0; k < n; ++k)
                    place = copy.log[static_cast<std::size_t>(k)].PlaceAfter(place);
                place = std::min(place, held);
                int steps = 0;
                if (list.Ordered() && n != 0)
                    steps = PlaceAmong(list, time, n < 0 ? list.Count() : n, held, place);
                const int to = std::max(place, held - kShiftChunk);
                list.MoveTo(held, to, to == place ? record : list[to - 1]);
                standIn = to != place;
                mark = list.Changes();
                NoteRead(std::max(n, 0) + steps + 1, true);
                NoteTouched(list, touched);
            }
            Unlock();
        }
        // Room for the next record, ahead of it.
        MakeRoom(list, room - 1);
        Fire(OnBreakpointsChanged);
        return place;
    }
    // On a list in time order, moves place (0 .. end) past the records that recording put in beside
    // it (n changes since it was found: each moves the right place by one at most; n no less than
    // the count when they are not known), so that a record of that time goes in after every record
    // of an equal or earlier time; returns the records read.
    template <class R>
    static int PlaceAmong(const PFAutomationList<R>& list, double time, int n, int end, int& place)
    {
        int steps = 0;
        if (n >= list.Count()) {
            // Not known: found again by halving, among the records before end.
            const auto& items = list.Items();
            place = static_cast<int>(std::partition_point(items.begin(), items.begin() + end,
                                                          [&](const R& x) { return !(x.time > time); }) -
                                     items.begin());
            return 64;
        }
        while (steps <= n && place > 0 && list[place - 1].time > time) {
            --place;
            ++steps;
        }
        while (steps <= 2 * n + 1 && place < end && !(list[place].time > time)) {
            ++place;
            ++steps;
        }
        return steps;
    }
    // Moves the held record to time t (see PFAutomationList::Move) in holds of the lock hooks that
    // each pass kShiftChunk records at the most, the record following what recording puts in
    // between them; then OnBreakpointsChanged. Between holds the record stands in order, at the
    // time of the last record it passed. Returns its index (-1 when the list holds none); from
    // (when given) is where it was.
    template <class R>
    int MoveHeld(PFAutomationList<R>& list, double t, int* from = nullptr)
    {
        int index = -1;
        for (bool arrived = false, first = true; !arrived; first = false) {
            Lock();
            const long long touched = list.Touched();
            index = list.Held();
            if (first && from)
                *from = index;
            arrived = true;
            if (index != -1)
                index = list.Move(index, t, kShiftChunk, arrived);
            NoteTouched(list, touched);
            Unlock();
        }
        Fire(OnBreakpointsChanged);
        return index;
    }
    // Erases the held record, if any (the list then holds none); then OnBreakpointsChanged. Where
    // more than kShiftChunk records lie after it, it is first taken a chunk towards the end a hold,
    // each time as a copy of the record it then follows (a record of equal time and value beside
    // its twin changes no evaluation and no order), so that no hold shifts more than a chunk.
    template <class R>
    void EraseHeld(PFAutomationList<R>& list)
    {
        for (bool done = false; !done;) {
            Lock();
            const long long touched = list.Touched();
            const int i = list.Held();
            done = i == -1 || list.Count() - 1 - i <= kShiftChunk;
            if (i != -1 && done) {
                list.Erase(i);
            } else if (i != -1) {
                const R twin = list[i + kShiftChunk];
                list.MoveTo(i, i + kShiftChunk, twin);
            }
            NoteTouched(list, touched);
            Unlock();
        }
        Fire(OnBreakpointsChanged);
    }
    // Records of room a list keeps ahead of the editor's inserts.
    static constexpr int kRoomAhead = 64;
    // Makes room in the list (room: what it has, as last read) when it has room for fewer than
    // kRoomAhead records: a larger buffer is filled from the panel's copy of the list outside the
    // lock hooks and takes the place of the list's storage in one short hold
    // (PFAutomationList::Adopt, which first makes there what recording changed meanwhile; where
    // its log cannot tell, the copy catches up and it is filled again); the old storage is freed
    // outside the hooks. So no hold copies the list, and a record going in finds room.
    template <class R>
    void MakeRoom(PFAutomationList<R>& list, int room)
    {
        while (room < kRoomAhead) {
            const PFAutomationList<R>& seen = Synced(list);
            std::vector<R> buffer;
            buffer.reserve(static_cast<std::size_t>(seen.Count()) +
                           static_cast<std::size_t>(std::max(seen.Count(), kRoomAhead)));
            buffer.assign(seen.begin(), seen.end());
            const unsigned long long at = CopyOf(list).changes;
            Lock();
            const bool adopted = list.Adopt(buffer, at);
            room = list.Room();
            Unlock();
            if (adopted)
                return;
        }
    }
    // Makes a change of the list in the copy's time index, before the copy replays it (the
    // record it changes is still there as it was).
    template <class R>
    static void IndexChange(ListCopy<R>& copy, const PFAutomationChange<R>& c)
    {
        using Change = PFAutomationChange<R>;
        std::vector<TimedRecord>& by = copy.byTime;
        const auto find = [&](int i) {
            const auto at = i >= 0 && i < copy.list.Count()
                                ? std::lower_bound(by.begin(), by.end(), TimedRecord{TimeKey(copy.list[i].time), i}, TimedBefore)
                                : by.end();
            if (at == by.end() || at->index != i)
                copy.indexed = false;
            return at;
        };
        const auto shift = [&](int from, int to, int by1) {
            for (TimedRecord& e : by)
                if (e.index >= from && e.index < to)
                    e.index += by1;
        };
        const auto put = [&](double t, int i) {
            const TimedRecord e{TimeKey(t), i};
            by.insert(std::lower_bound(by.begin(), by.end(), e, TimedBefore), e);
        };
        switch (c.kind) {
        case Change::Insert:
            shift(c.index, INT_MAX, 1);
            put(c.record.time, c.index);
            break;
        case Change::Erase: {
            const auto at = find(c.index);
            if (!copy.indexed)
                return;
            by.erase(at);
            shift(c.index + 1, INT_MAX, -1);
            break;
        }
        case Change::Set: {
            // The record's entry moves to its new time's place, past only the entries between.
            const auto at = find(c.index);
            if (!copy.indexed)
                return;
            const TimedRecord e{TimeKey(c.record.time), c.index};
            const auto to = std::lower_bound(by.begin(), by.end(), e, TimedBefore);
            if (to > at) {
                std::rotate(at, at + 1, to);
                *(to - 1) = e;
            } else {
                std::rotate(to, at, at + 1);
                *to = e;
            }
            break;
        }
        case Change::Move: {
            const auto at = find(c.index);
            if (!copy.indexed)
                return;
            by.erase(at);
            if (c.to > c.index)
                shift(c.index + 1, c.to + 1, -1);
            else
                shift(c.to, c.index, 1);
            put(c.record.time, c.to);
            break;
        }
        case Change::Clear:
            by.clear();
            break;
        case Change::Reset:
            copy.indexed = false;
            break;
        }
    }
    // The time index of the panel's copy of the list, when list is that copy, out of time order
    // (a list in order is searched by halving itself), and its columns follow time (see
    // ColumnsFollowTime); else null. Made when first asked for after the copy is taken (or after
    // many changes at once), then kept up with each change the copy replays.
    template <class R>
    const std::vector<TimedRecord>* TimeIndex(const PFAutomationList<R>& list) const
    {
        using Held = std::shared_ptr<ListCopy<R>>;
        const auto* held = std::any_cast<Held>(&listCopy_);
        if (!held || &(*held)->list != &list || !(*held)->whole || list.Ordered() || !ColumnsFollowTime())
            return nullptr;
        ListCopy<R>& copy = **held;
        if (!copy.indexed) {
            const int n = list.Count();
            copy.byTime.resize(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i)
                copy.byTime[static_cast<std::size_t>(i)] = {TimeKey(list[i].time), i};
            std::sort(copy.byTime.begin(), copy.byTime.end(), TimedBefore);
            copy.indexed = true;
        }
        return &copy.byTime;
    }
    // The first record (in list order) drawn on columns lo .. hi - 1 for which hit(i) holds, -1
    // when none does; hit is asked of that record last (what it notes is that record's). A list
    // in time order is searched by halving, the panel's copy out of order by its time index;
    // otherwise every record is asked.
    template <class R, class Hit>
    int FirstHitInColumns(const PFAutomationList<R>& list, int lo, int hi, Hit&& hit) const
    {
        int begin = 0, end = list.Count();
        if (FirstAtColumn(list, lo) == -1) {
            if (const std::vector<TimedRecord>* by = TimeIndex(list)) {
                const auto before = [&](const TimedRecord& e, int column) { return DrawnColumn(e.time) < column; };
                const auto from = std::lower_bound(by->begin(), by->end(), lo, before);
                const auto to = std::lower_bound(from, by->end(), hi, before);
                int found = -1;
                for (auto e = from; e < to; ++e)
                    if ((found == -1 || e->index < found) && hit(e->index))
                        found = e->index;
                if (found != -1)
                    hit(found);
                return found;
            }
        } else {
            RecordsInColumns(list, lo, hi, begin, end);
        }
        for (int i = begin; i < end; ++i)
            if (hit(i))
                return i;
        return -1;
    }
    // Forgets the copy of the list (an editor given another list).
    void ForgetListCopy() { listCopy_.reset(); }
    // Where the held record is now (-1 once it is gone), when index is not -1 already.
    template <class R>
    void Follow(const PFAutomationList<R>* list, int& index)
    {
        if (index == -1 || !list)
            return;
        Lock();
        index = list->Held();
        Unlock();
    }
    template <class R>
    void Release(PFAutomationList<R>& list)
    {
        Lock();
        list.Hold(-1);
        Unlock();
    }
    // The times a dragged record stays between: its neighbours' (the first stays at 0, the last
    // has no right bound).
    template <class R>
    static void DragBounds(const std::vector<R>& items, int index, double& previous, double& next)
    {
        if (index == 0) {
            previous = next = 0.0;
            return;
        }
        previous = items[static_cast<std::size_t>(index) - 1].time;
        next = index + 1 == static_cast<int>(items.size()) ? std::numeric_limits<double>::max()
                                                          : items[static_cast<std::size_t>(index) + 1].time;
    }
    // Flags of the preset and bool editors: the anchor on the baseline row at a time (column
    // clamped), and the hit test: part 2 inside the box (x + boxLeft, y + boxTop) to (x +
    // boxRight, y + boxBottom), exclusive, else part 1 on the pole or the banner; -1 when none.
    QPoint FlagAnchor(double time, int baseline) const
    {
        return {std::clamp(TimeToColumn(time), -kClampColumn, kClampColumn), baseline};
    }
    // Searches a list (the panel's copy of it): only the flags anchored where the
    // box, the pole or the banner can reach the pointer.
    template <class R>
    int HitTestFlags(const PFAutomationList<R>& list, int baseline, int mx, int my, QRect box, int& part) const
    {
        const std::vector<R>& items = list.Items();
        part = 0;
        const auto hit = [&](int i) {
            const QPoint a = FlagAnchor(items[static_cast<std::size_t>(i)].time, baseline);
            const int x = a.x(), y = a.y();
            if (x + box.left() < mx && mx < x + box.right() && y + box.top() < my && my < y + box.bottom()) {
                part = 2;
                return true;
            }
            if ((x - 4 < mx && mx < x + 4 && y - 23 < my && my < y + 2) ||
                (x + 4 < mx && mx < x + 28 && y - 23 < my && my < y - 4)) {
                part = 1;
                return true;
            }
            return false;
        };
        const int found = FirstHitInColumns(list, std::min(mx - box.right(), mx - 28) + 1,
                                            std::max(mx - box.left(), mx + 4), hit);
        if (found == -1)
            part = 0;
        return found;
    }

    // Whether a flag at anchor column x, drawn with a banner edge (it covers columns x - 4 to
    // x + bannerEdge + 1), reaches into columns left .. right - 1.
    static bool FlagReaches(int x, int bannerEdge, int left, int right)
    {
        return x + bannerEdge + 2 > left && x - 4 < right;
    }
    // The drag strip of a flag runs from 5 columns before its anchor to 30 after it. Joins the
    // strips at a dragged flag's old and new columns (INT_MAX: none there) into left .. right - 1,
    // which stays empty (left >= right) when neither is there. Anchor columns are clamped to
    // +/-kClampColumn, so no sum overflows.
    static void JoinFlagStrips(int oldColumn, int column, int& left, int& right)
    {
        for (const int x : {oldColumn, column}) {
            if (x == INT_MAX)
                continue;
            left = std::min(left, x - 5);
            right = std::max(right, x + 30);
        }
    }

    // The value and range editors' roll-over: off the old handle, then over the new one (h is the
    // handle under the pointer, -1 for none).
    void Rollover(int h, int& hoverIndex, const NotifyEvent& over, const NotifyEvent& off)
    {
        if (h == hoverIndex)
            return;
        if (hoverIndex != -1)
            Fire(off);
        hoverIndex = h;
        if (h != -1)
            Fire(over);
    }

    // Where many records fall on one pixel column the editors draw only what can show there,
    // leaving the picture that drawing every record leaves; with DrawsEvery they draw every
    // record (to compare).
    bool DrawsEvery() const { return drawEvery_; }
    void SetDrawEvery(bool every) { drawEvery_ = every; }
    // Cuts each run of consecutive points on one column to its first, lowest, highest and last
    // point: one-pixel lines through the points cover the same pixels, and a polygon through
    // them encloses the same pixels.
    static void ThinColumnRuns(std::vector<QPoint>& points);
    // The same thinning of points taken one at a time, without a list of them all: Line ends as
    // ThinColumnRuns leaves the points given, and Handles as the points given as handles with, of
    // those of one run on a column that share a row, only the last (what StampAll stamps of them
    // is what it stamps of them all). Finish after the last point.
    class RunThinner {
    public:
        void Add(QPoint p, bool handle = true)
        {
            if (!run_.empty() && p.x() != run_.front().x())
                Flush(false);
            run_.push_back(p);
            handle_.push_back(handle);
        }
        void Finish() { Flush(true); }
        // Empties the thinner for new points, keeping its room (drawing again allocates nothing).
        void Clear()
        {
            Line.clear();
            Handles.clear();
            run_.clear();
            handle_.clear();
        }
        std::vector<QPoint> Line;
        std::vector<QPoint> Handles;

    private:
        void Flush(bool last);
        std::vector<QPoint> run_;
        std::vector<char> handle_;
        std::vector<char> rowSeen_;
        std::vector<QPoint> kept_;
    };
    // ThinColumnRuns with a thinner kept for it (its room is used again; it is left holding the
    // room the points had).
    static void ThinColumnRuns(std::vector<QPoint>& points, RunThinner& thinner);
    // A fixed drawing about a point (a handle): the pixels it sets, about the point, and their
    // colours; every other pixel it leaves alone.
    struct Stamp {
        std::vector<QPoint> at;
        std::vector<QRgb> rgb;
        int reach = 0;
    };
    // What draw(canvas, x, y) sets within reach pixels of (x, y).
    static Stamp CaptureStamp(const std::function<void(pf::Canvas&, int, int)>& draw, int reach);
    // Sets the stamp's pixels about each point, in order, within columns left .. right - 1 of the
    // image. Of points of one run on a column that share a row only the last is stamped: it sets
    // every pixel the others set, after them.
    static void StampAll(QImage& image, const Stamp& stamp, const std::vector<QPoint>& points, int left, int right);
    // The same with room kept for it (used again at every drawing).
    struct StampRoom {
        std::vector<char> seen;
        std::vector<char> keep;
    };
    static void StampAll(QImage& image, const Stamp& stamp, const std::vector<QPoint>& points, int left, int right,
                         StampRoom& room);
    // Sets the stamp's pixels about one point, within columns left .. right - 1 of the image.
    static void StampAt(QImage& image, const Stamp& stamp, QPoint p, int left, int right)
    {
        left = std::max(0, left);
        right = std::min(right, image.width());
        const int height = image.height();
        const qsizetype stride = image.bytesPerLine();
        uchar* const bits = image.bits();
        for (std::size_t s = 0; s < stamp.at.size(); ++s) {
            const int x = p.x() + stamp.at[s].x(), y = p.y() + stamp.at[s].y();
            if (x >= left && x < right && y >= 0 && y < height)
                reinterpret_cast<QRgb*>(bits + y * stride)[x] = stamp.rgb[s];
        }
    }
    // Flags anchored on one column cover every pixel each other sets, so only the last drawn
    // shows: every anchor column (INT_MAX: no flag, else within +/-kClampColumn) that a later
    // one repeats becomes INT_MAX.
    static void KeepLastOnEachColumn(std::vector<int>& anchors);
    // The same with room kept for it.
    static void KeepLastOnEachColumn(std::vector<int>& anchors, std::vector<std::size_t>& last);

    // Room the drawing keeps from one picture to the next (thinned points, what stamping and
    // flags work in), so that once it has grown to what the list needs drawing allocates no more.
    struct DrawRoom {
        RunThinner line;
        RunThinner handles;
        StampRoom stamps;
        std::vector<std::size_t> lastOnColumn;
        std::vector<int> anchors;
    };
    DrawRoom& Room() const { return drawRoom_; }

    // The column a record at time t is drawn on (handles and flags are clamped to +/-kClampColumn).
    int DrawnColumn(double t) const { return std::clamp(TimeToColumn(t), -kClampColumn, kClampColumn); }
    // Whether columns never decrease as time grows, so that a list in time order can be searched
    // by column: the window runs forward over a finite span, or everything maps onto the margin.
    bool ColumnsFollowTime() const
    {
        const double span = TimeEnd() - TimeStart();
        return ClientWidth() <= 2 * kMargin || !(TimeEnd() != TimeStart()) || (span > 0.0 && std::isfinite(span));
    }
    // On a list that can be searched by column (see ColumnsFollowTime), found by halving: the first
    // record from begin whose column is c or more (drawn: clamped as drawn, else as TimeToColumn
    // gives it), or the count when none is; -1 when the list cannot be searched so.
    template <class R>
    int FirstAtColumn(const PFAutomationList<R>& list, int c, bool drawn = true, int begin = 0) const
    {
        if (!list.Ordered() || !ColumnsFollowTime())
            return -1;
        const std::vector<R>& items = list.Items();
        const auto before = [&](const R& r, int column) {
            return (drawn ? DrawnColumn(r.time) : TimeToColumn(r.time)) < column;
        };
        return static_cast<int>(std::lower_bound(items.begin() + begin, items.end(), c, before) - items.begin());
    }
    // The records drawn on columns lo .. hi - 1: begin .. end - 1 (the whole list when it cannot
    // be searched by column).
    template <class R>
    void RecordsInColumns(const PFAutomationList<R>& list, int lo, int hi, int& begin, int& end) const
    {
        begin = FirstAtColumn(list, lo);
        if (begin == -1) {
            begin = 0;
            end = list.Count();
            return;
        }
        end = std::max(begin, FirstAtColumn(list, hi, true, begin));
    }
    // The segments (each from a record to the next) that can hold column c: from .. to - 1. Only
    // the one that ends at the first record on or right of c can; every one when the list cannot
    // be searched by column.
    template <class R>
    void SegmentsAtColumn(const PFAutomationList<R>& list, int c, int& from, int& to) const
    {
        from = 0;
        to = list.Count() - 1;
        const int p = FirstAtColumn(list, c, false);
        if (p != -1) {
            from = std::max(0, p - 1);
            to = std::min(list.Count() - 1, p);
        }
    }
    // The records a picture of columns left .. right - 1 needs, first .. last of a list that is not
    // empty: those drawn within reach columns of it, the last one before them and the first one
    // after them (a line or a bar runs from a record to the next), and, where one of those two is
    // left out of the picture (skipped: a record dragged off, -1 for none), the next one out.
    // Everything further out lies beyond reach of the picture. The whole list when it cannot be
    // searched by column.
    template <class R>
    void RecordsReaching(const PFAutomationList<R>& list, int left, int right, int reach, int skipped, int& first,
                         int& last) const
    {
        const int n = list.Count();
        int begin = 0, end = n;
        RecordsInColumns(list, left - reach, right + reach, begin, end);
        first = std::max(0, begin - 1);
        last = std::min(n - 1, end);
        if (first > 0 && first == skipped)
            --first;
        if (last < n - 1 && last == skipped)
            ++last;
    }
    // The records a picture of columns left .. right - 1 needs (see RecordsReaching; the dragged
    // one counts as skipped while draggedOff), from the panel's copy of the list (see ListCopy),
    // with the dragged record's index (see Follow). The answer lives until the next call. With
    // synced the copy was brought up to date just before (it is not read again).
    template <class R>
    const DrawnRecords<R>& CopyReaching(const PFAutomationList<R>* list, int left, int right, int reach,
                                        int& dragIndex, bool draggedOff, bool synced = false)
    {
        if (!list)
            return NoRecords<R>();
        left = std::clamp(left, -kClampColumn, kClampColumn);
        right = std::clamp(right, -kClampColumn, kClampColumn);
        const PFAutomationList<R>& l = synced ? CopyOf(*list).list : Synced(*list);
        DrawnRecords<R>& d = CopyOf(*list).drawn;
        d.count = l.Count();
        if (dragIndex != -1)
            dragIndex = l.Held();
        d.drag = dragIndex;
        d.items = {};
        d.offset = 0;
        if (d.count > 0) {
            int first = 0, last = d.count - 1;
            RecordsReaching(l, left, right, reach, draggedOff ? d.drag : -1, first, last);
            d.items = std::span<const R>(l.Items()).subspan(static_cast<std::size_t>(first),
                                                             static_cast<std::size_t>(last - first + 1));
            d.offset = first;
        }
        if (d.drag >= 0 && d.drag < d.count)
            d.dragged = l[d.drag];
        return d;
    }

    // The dragged record and up to `around` records either side of it, copied inside the lock
    // hooks with the dragged record's index (see Follow); nothing when no record is dragged. The
    // answer lives until the next call.
    template <class R>
    const DrawnRecords<R>& CopyAround(const PFAutomationList<R>* list, int& dragIndex, int around)
    {
        if (!list)
            return NoRecords<R>();
        ListCopy<R>& copy = CopyOf(*list);
        DrawnRecords<R>& d = copy.around;
        std::vector<R>& records = copy.aroundRecords;
        records.clear();
        records.reserve(2 * static_cast<std::size_t>(around) + 1);
        d.offset = 0;
        Lock();
        d.count = list->Count();
        if (dragIndex != -1)
            dragIndex = list->Held();
        d.drag = dragIndex;
        if (d.drag >= 0 && d.drag < d.count) {
            const std::vector<R>& all = list->Items();
            d.dragged = all[static_cast<std::size_t>(d.drag)];
            d.offset = std::max(0, d.drag - around);
            records.assign(all.begin() + d.offset, all.begin() + std::min(d.count, d.drag + around + 1));
            NoteRead(static_cast<long long>(records.size()) + 1, true);
        }
        Unlock();
        d.items = records;
        return d;
    }
    template <class R>
    static const DrawnRecords<R>& NoRecords()
    {
        static const DrawnRecords<R> none;
        return none;
    }

private:
    void RefreshIfCreated();
    void DrawBackground(pf::Canvas& canvas);

    double timeMin_ = 0.0, timeMax_ = 1.0;
    double valueMin_ = 0.0, valueMax_ = 1.0;
    double timeStart_ = 0.0, timeEnd_ = 1.0;
    double valueLow_ = 0.0, valueHigh_ = 1.0;
    double cursorTime_ = 0.0;
    int cursorColumn_ = INT_MAX;
    QString caption_;
    QImage bitmap_;
    long long recordsCopied_ = 0;
    long long holdReads_ = 0;
    long long longestHold_ = 0;
    std::any listCopy_;
    bool drawEvery_ = false;
    mutable DrawRoom drawRoom_;
};

namespace pf {
// The raised pennant of the preset and bool editors: a pole from the anchor (x, y) up to row
// y - 23 and a banner from column x - 4 to x + bannerEdge + 1.
void DrawFlagOutline(Canvas& canvas, int x, int y, int bannerEdge);
// A run of pixels on one row: columns left .. right - 1.
struct PixelRun {
    int left = 0;
    int right = 0;
};
// The pixels of a width x height picture that the closed polygon through points encloses, by the
// even-odd rule, row by row (runs in order, none empty): pixel (x, y) is enclosed when the outline
// crosses row y + 0.5 an odd number of times left of x + 0.5 (a crossing exactly there counts as
// right of it). Every crossing is found with whole numbers, so that two polygons whose outlines
// cross each row at the same places enclose the same pixels. The time it takes follows the rows
// the outline crosses and the picture's size, not how the edges lie over each other (as a painter's
// fill of a path does). Coordinates within +/-1,000,000,000.
std::vector<std::vector<PixelRun>> EnclosedRuns(const std::vector<QPoint>& points, int width, int height);
// The same into runs (one row of runs a row of the picture), with turns as room for the work: both
// keep their room from one picture to the next.
void EnclosedRuns(const std::vector<QPoint>& points, int width, int height, std::vector<std::vector<PixelRun>>& runs,
                  std::vector<unsigned char>& turns);
} // namespace pf
