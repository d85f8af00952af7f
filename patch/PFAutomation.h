#pragma once
// Automation records of the property controllers, their lists, their evaluation at a song time
// (in ticks, 24 per beat) and their text.
//
// A list keeps its records in song-time order as long as they are inserted with Insert; records
// read from a document stay in file order. Evaluation answers the value of the first segment that
// holds the time. On an ordered list that segment is found by binary search, so the cost does not
// grow with the song position or the list length; an unordered list (only from a hand-edited
// document) is searched from the start.
//
// Threads: lists are changed on the user-interface thread under the graph lock (and by recording
// on the audio thread, which only inserts within the room reserved beforehand, so it never makes a
// list grow); evaluation runs on the audio thread under the graph lock and on the user-interface
// thread for drawing.
//
// A list holds one record for an editor (Hold): an editor dragging a record keeps hold of it by
// this index, which every insert, erasure and move of the list keeps pointing at the same record,
// so what recording inserts meanwhile never makes the editor change another record.
//
// A list can keep a log of its last changes (KeepLog), so that an editor can keep a copy of its
// own current by reading only what changed, inside short holds of the graph lock, instead of
// reading the list again. The log is a fixed ring written in place by every change (recording's
// inserts on the audio thread too): it never allocates, and a reader that fell more than the
// ring behind is told so and takes its copy again.
//
// A list counts the records its changes write, shift and copy (Touched): what a change costs
// whoever holds the graph lock for it. A move may be made a bounded part at a time (Move with a
// limit), and a larger buffer filled outside the lock may take the place of the records' storage
// (Adopt), so that no hold of the lock has to copy or shift a whole long list.

#include <algorithm>
#include <array>
#include <memory>
#include <utility>
#include <vector>

namespace pf {
class TextReader;
class TextWriter;
} // namespace pf

struct PFPresetTimepoint {
    double time = 0.0;
    int preset = 0; // slot 0..19
    bool operator==(const PFPresetTimepoint&) const = default;
};

struct PFBoolTimepoint {
    double time = 0.0;
    bool value = false;
    bool operator==(const PFBoolTimepoint&) const = default;
};

struct PFIntegerBreakpoint {
    double time = 0.0;
    int value = 0;
    bool operator==(const PFIntegerBreakpoint&) const = default;
};

struct PFDoubleBreakpoint {
    double time = 0.0;
    double value = 0.0; // property units
    bool operator==(const PFDoubleBreakpoint&) const = default;
};

struct PFRangeBreakpoint {
    double time = 0.0;
    float low = 0.0f;
    float high = 0.0f;
    bool operator==(const PFRangeBreakpoint&) const = default;
};

template <class R>
class PFAutomationList;

// One change of a list as its log keeps it: the record at `index` (before the change) was
// replaced (Set), erased, or moved to `to` (its index after the change); a record went in at
// `index` (Insert); the list was emptied (Clear) or given another's records (Reset: a reader must
// take its copy again). `record` is the record after an insert, a set or a move.
template <class R>
struct PFAutomationChange {
    enum Kind : unsigned char { Insert, Set, Move, Erase, Clear, Reset };
    unsigned long long serial = 0; // the list's change count after this change
    Kind kind = Reset;
    int index = 0;
    int to = 0;
    R record{};

    // Where the record at index i (-1: none) is after this change (-1 once it is gone).
    int RecordAfter(int i) const
    {
        if (i < 0)
            return i;
        switch (kind) {
        case Insert:
            return i >= index ? i + 1 : i;
        case Erase:
            return i == index ? -1 : (i > index ? i - 1 : i);
        case Move:
            if (i == index)
                return to;
            if (index < i && i <= to)
                return i - 1;
            if (to <= i && i < index)
                return i + 1;
            return i;
        case Clear:
        case Reset:
            return -1;
        case Set:
            break;
        }
        return i;
    }
    // Where a place between records (0 .. count: before record p) is after this change; a record
    // that went in exactly there is taken to lie before it.
    int PlaceAfter(int p) const
    {
        switch (kind) {
        case Insert:
            return p >= index ? p + 1 : p;
        case Erase:
            return p > index ? p - 1 : p;
        case Move: {
            const int q = p > index ? p - 1 : p;
            return q >= to ? q + 1 : q;
        }
        case Clear:
        case Reset:
            return 0;
        case Set:
            break;
        }
        return p;
    }
    // Makes the change in a copy of the list whose first `copied` records are the list's as it
    // was before the change (every record when whole: copied is then the copy's count): what it
    // changes there is made there, what lies beyond is left to be copied as it is now. copied
    // follows the change; without a copy (null), only copied does.
    void Replay(PFAutomationList<R>* copy, int& copied, bool whole) const
    {
        const auto reached = [&](int i) { return whole || i < copied; };
        const auto erase = [&](int i) {
            if (copy)
                copy->Erase(i);
            --copied;
        };
        const auto insert = [&](int i) {
            if (copy)
                copy->InsertAt(i, record);
            ++copied;
        };
        switch (kind) {
        case Insert:
            if (reached(index))
                insert(index);
            break;
        case Set:
            if (reached(index) && copy)
                copy->Set(index, record);
            break;
        case Erase:
            if (reached(index))
                erase(index);
            break;
        case Move:
            if (whole && copy) {
                // The copy is the list as it was: the same move shifts only the records it
                // passes.
                copy->MoveTo(index, to, record);
                break;
            }
            if (reached(index))
                erase(index);
            if (reached(to))
                insert(to);
            break;
        case Clear:
            if (copy)
                copy->Clear();
            copied = 0;
            break;
        case Reset:
            break; // never read (ChangesSince answers -1): the copy is taken again
        }
    }
};

// The ring of a list's last changes (see PFAutomationList::KeepLog).
template <class R>
struct PFAutomationLog {
    static constexpr int kSize = 1024;
    std::array<PFAutomationChange<R>, kSize> changes{};
    // The change count when the log was taken: changes after it are logged.
    unsigned long long since = 0;
};

// A growable sequence of records with its order tracked.
template <class R>
class PFAutomationList {
public:
    PFAutomationList() = default;
    // A copy, or a list made from another, has no log of its own (see KeepLog).
    PFAutomationList(const PFAutomationList& other)
        : items_(other.items_), descents_(other.descents_), held_(other.held_), changes_(other.changes_),
          touched_(other.Count())
    {
    }
    PFAutomationList(PFAutomationList&& other) noexcept
        : items_(std::move(other.items_)), descents_(other.descents_), held_(other.held_), changes_(other.changes_)
    {
    }
    // A list given another's records counts that as a change of its own (see Changes).
    PFAutomationList& operator=(const PFAutomationList& other)
    {
        if (this != &other)
            Take(std::vector<R>(other.items_), other);
        return *this;
    }
    PFAutomationList& operator=(PFAutomationList&& other) noexcept
    {
        if (this != &other)
            Take(std::move(other.items_), other);
        return *this;
    }

    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }
    const R& operator[](int i) const { return items_[static_cast<std::size_t>(i)]; }
    const R& Front() const { return items_.front(); }
    const R& Back() const { return items_.back(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    const std::vector<R>& Items() const { return items_; }
    // True while every time is at or after the one before it. Every change keeps a count of the
    // neighbours out of time order, judging only the pairs it makes or breaks, so asking costs
    // nothing however long the list.
    bool Ordered() const { return descents_ == 0; }
    // Grows with every change of the records (insert, append, set, move, erase, clear): a copy
    // taken at one count is the list's records while the count stays.
    unsigned long long Changes() const { return changes_; }
    // Records written, shifted or copied by the list's changes since it was made: an insert
    // counts the record and every one after it, and every record when the list grows; a move the
    // records it passes and itself; an erasure those after it; a set one; giving a list another's
    // records, or room, every record. Reading costs nothing here.
    long long Touched() const { return touched_; }

    // Inserts after every record with an equal or earlier time; returns the record's index. The
    // place is found by halving on an ordered list (recording inserts there every block).
    int Insert(const R& r) { return InsertAt(InsertPlace(r.time), r); }
    // Where Insert puts a record of time t: after every record with an equal or earlier time (on a
    // list out of time order: before the first record later than t, or at the end when the last
    // one is not later).
    int InsertPlace(double t) const
    {
        if (items_.empty() || !(items_.back().time > t))
            return Count();
        const auto later = [&](const R& x) { return x.time > t; };
        const auto it = Ordered() ? std::partition_point(items_.begin(), items_.end(), [&](const R& x) { return !later(x); })
                                  : std::find_if(items_.begin(), items_.end(), later);
        return static_cast<int>(it - items_.begin());
    }
    // Inserts r at place i (0 .. Count(); Insert puts it at InsertPlace(r.time)); returns i.
    int InsertAt(int i, const R& r)
    {
        Log(PFAutomationChange<R>::Insert, i, i, r);
        touched_ += Count() - i + 1 + Regrowth();
        // The pair the record comes between, and the two it makes.
        descents_ -= Descends(i - 1, i);
        items_.insert(items_.begin() + i, r);
        descents_ += Descends(i - 1, i) + Descends(i, i + 1);
        if (held_ >= i)
            ++held_;
        return i;
    }
    // Appends in the given order (document reader).
    void Append(const R& r)
    {
        Log(PFAutomationChange<R>::Insert, Count(), Count(), r);
        touched_ += 1 + Regrowth();
        items_.push_back(r);
        descents_ += Descends(Count() - 2, Count() - 1);
    }
    // Replaces record i (a breakpoint editor moving or changing a record).
    void Set(int i, const R& r)
    {
        Log(PFAutomationChange<R>::Set, i, i, r);
        ++touched_;
        descents_ -= Descends(i - 1, i) + Descends(i, i + 1);
        items_[static_cast<std::size_t>(i)] = r;
        descents_ += Descends(i - 1, i) + Descends(i, i + 1);
    }
    // Moves record i to time t, past its neighbours until it is in order with them again (records
    // of an equal time are not passed); returns its new index. The records it passes shift by one
    // place; the cost grows with the distance, once, however far the record goes.
    int Move(int i, double t)
    {
        bool arrived = true;
        return Move(i, t, Count(), arrived);
    }
    // As Move, passing `most` records (1 or more) at the most: when the record has further to go
    // it stops after them, with the time of the last one it passed, so that it stays in order with
    // its neighbours (arrived false); a next Move takes it on from there to the same place as one
    // move all the way. Each part costs what it passes, however far the record goes.
    int Move(int i, double t, int most, bool& arrived)
    {
        arrived = true;
        int j = i;
        while (j > 0 && items_[static_cast<std::size_t>(j) - 1].time > t) {
            if (i - j >= most) {
                arrived = false;
                break;
            }
            --j;
        }
        if (j == i) {
            while (j + 1 < Count() && items_[static_cast<std::size_t>(j) + 1].time < t) {
                if (j - i >= most) {
                    arrived = false;
                    break;
                }
                ++j;
            }
        }
        R moved = items_[static_cast<std::size_t>(i)];
        moved.time = arrived ? t : items_[static_cast<std::size_t>(j)].time;
        return MoveTo(i, j, moved);
    }
    // Takes record i out and puts r at index j (0 .. Count() - 1) of the list without it: the
    // records between shift by one place. Returns j.
    int MoveTo(int i, int j, R r)
    {
        // The record leaves its place: its neighbours meet.
        descents_ += Descends(i - 1, i + 1) - Descends(i - 1, i) - Descends(i, i + 1);
        const auto at = [&](int k) { return items_.begin() + k; };
        if (j < i)
            std::rotate(at(j), at(i), at(i + 1));
        else if (j > i)
            std::rotate(at(i), at(i + 1), at(j + 1));
        items_[static_cast<std::size_t>(j)] = r;
        touched_ += (j > i ? j - i : i - j) + 1;
        Log(PFAutomationChange<R>::Move, i, j, r);
        // And comes between two records.
        descents_ += Descends(j - 1, j) + Descends(j, j + 1) - Descends(j - 1, j + 1);
        if (held_ == i)
            held_ = j;
        else if (i < held_ && held_ <= j)
            --held_;
        else if (j <= held_ && held_ < i)
            ++held_;
        return j;
    }
    void Erase(int i)
    {
        Log(PFAutomationChange<R>::Erase, i, i, R{});
        touched_ += Count() - i - 1;
        descents_ -= Descends(i - 1, i) + Descends(i, i + 1);
        items_.erase(items_.begin() + i);
        descents_ += Descends(i - 1, i);
        if (held_ == i)
            held_ = -1;
        else if (held_ > i)
            --held_;
    }
    // Empties the list; its storage is kept.
    void Clear()
    {
        Log(PFAutomationChange<R>::Clear, 0, 0, R{});
        items_.clear();
        descents_ = 0;
        held_ = -1;
    }
    // The record an editor holds (-1: none), or -1 once that record is erased.
    int Held() const { return held_; }
    void Hold(int i) { held_ = i; }
    void Reserve(int n)
    {
        if (n > Capacity())
            touched_ += Count();
        items_.reserve(static_cast<std::size_t>(n));
    }
    // Takes buffer's records in place of the list's, when they are the list's own as at change
    // count `at` and buffer has more room: the list then has that room, and buffer the list's old
    // storage (to be freed where it does not matter how long that takes). The changes made since
    // `at` (recording goes on while the caller fills buffer) are made in buffer first, from the
    // log, so that a list that keeps changing still takes it. Not a change of the records: the
    // count, the log, the held record and the order stay as they are. False, and nothing done,
    // when buffer cannot be brought up to date (no log, or it has gone round past `at`). The
    // caller fills buffer (outside the graph lock, from a copy of the list at `at`), so that
    // swapping it in costs nothing per record that has not changed.
    bool Adopt(std::vector<R>& buffer, unsigned long long at)
    {
        if (at > changes_ || buffer.capacity() <= items_.capacity())
            return false;
        if (at != changes_) {
            if (!log_ || at < log_->since || changes_ - at > static_cast<unsigned long long>(PFAutomationLog<R>::kSize))
                return false;
            PFAutomationList<R> fresh;
            fresh.items_.swap(buffer);
            bool made = true;
            int count = fresh.Count();
            for (unsigned long long serial = at + 1; made && serial <= changes_; ++serial) {
                const PFAutomationChange<R>& c = log_->changes[serial % PFAutomationLog<R>::kSize];
                made = c.serial == serial && c.kind != PFAutomationChange<R>::Reset;
                if (made)
                    c.Replay(&fresh, count, true);
            }
            touched_ += fresh.Touched();
            fresh.items_.swap(buffer);
            if (!made)
                return false;
        }
        if (buffer.size() != items_.size())
            return false;
        items_.swap(buffer);
        return true;
    }
    // Records the list holds room for.
    int Capacity() const { return static_cast<int>(items_.capacity()); }
    // Records that fit without the list growing.
    int Room() const { return static_cast<int>(items_.capacity() - items_.size()); }
    // As Insert, but only into the room the list has (never allocates): -1, and nothing added,
    // when there is none.
    int InsertWithinRoom(const R& r) { return items_.size() < items_.capacity() ? Insert(r) : -1; }

    // Index of the segment [i, i + 1] that holds t, for first time < t < last time: the first i in
    // 0..Count() - 2 with t <= time of record i + 1.
    int SegmentOf(double t) const
    {
        const int n = Count();
        if (Ordered()) {
            auto it = std::lower_bound(items_.begin() + 1, items_.end() - 1, t,
                                       [](const R& x, double v) { return x.time < v; });
            return static_cast<int>(it - items_.begin()) - 1;
        }
        for (int i = 0; i < n - 2; ++i) {
            if (t <= items_[static_cast<std::size_t>(i) + 1].time)
                return i;
        }
        return n - 2;
    }

    // As SegmentOf, starting from the segment found last time (a cursor kept by one caller, on one
    // thread): while playback moves forward this costs one or two comparisons and touches the same
    // records as the block before.
    int SegmentOf(double t, int& cursor) const
    {
        const int n = Count();
        if (Ordered()) {
            for (int i = cursor; i >= 0 && i <= cursor + 1 && i <= n - 2; ++i) {
                if ((i == 0 || t > items_[static_cast<std::size_t>(i)].time) &&
                    t <= items_[static_cast<std::size_t>(i) + 1].time)
                    return cursor = i;
            }
        }
        return cursor = SegmentOf(t);
    }

    // Whether the list logs its changes.
    bool Logs() const { return log_ != nullptr; }
    // Starts the log of changes with the ring given (made beforehand, so that no hold of the graph
    // lock waits for memory); a list that logs already keeps its own and leaves `log` as it is.
    // Its records stay as they are (a reader of a const list may start the log).
    void KeepLog(std::unique_ptr<PFAutomationLog<R>>& log) const
    {
        if (log_ || !log)
            return;
        log_ = std::move(log);
        log_->since = changes_;
    }
    // The changes after change count `from` up to Changes(), oldest first, into out (room for
    // `room`): how many; -1 when they are not all in the log (none is kept, the ring has gone round
    // past them, or the list was given another's records), so that a copy taken at `from` must be
    // taken again.
    int ChangesSince(unsigned long long from, PFAutomationChange<R>* out, int room) const
    {
        if (from > changes_ || !log_ || from < log_->since || changes_ - from > static_cast<unsigned long long>(room) ||
            changes_ - from > static_cast<unsigned long long>(PFAutomationLog<R>::kSize))
            return -1;
        const int n = static_cast<int>(changes_ - from);
        for (int k = 0; k < n; ++k) {
            const unsigned long long serial = from + 1 + static_cast<unsigned long long>(k);
            const PFAutomationChange<R>& c = log_->changes[serial % PFAutomationLog<R>::kSize];
            if (c.serial != serial || c.kind == PFAutomationChange<R>::Reset)
                return -1;
            out[k] = c;
        }
        return n;
    }

private:
    void Take(std::vector<R>&& items, const PFAutomationList& other)
    {
        items_ = std::move(items);
        touched_ += Count();
        descents_ = other.descents_;
        held_ = other.held_;
        changes_ = std::max(changes_, other.changes_);
        Log(PFAutomationChange<R>::Reset, 0, 0, R{});
    }
    // Counts a change and logs it (when the list keeps a log): written in place, never allocating.
    void Log(typename PFAutomationChange<R>::Kind kind, int index, int to, const R& record)
    {
        ++changes_;
        if (!log_)
            return;
        PFAutomationChange<R>& c = log_->changes[changes_ % PFAutomationLog<R>::kSize];
        c.serial = changes_;
        c.kind = kind;
        c.index = index;
        c.to = to;
        c.record = record;
    }
    // Records copied when one more record does not fit.
    int Regrowth() const { return items_.size() < items_.capacity() ? 0 : Count(); }
    // 1 when records a and b (a < b) both exist and b is earlier than a, else 0.
    int Descends(int a, int b) const
    {
        if (a < 0 || b >= Count())
            return 0;
        return items_[static_cast<std::size_t>(b)].time < items_[static_cast<std::size_t>(a)].time ? 1 : 0;
    }

    std::vector<R> items_;
    int descents_ = 0; // neighbours out of time order
    int held_ = -1;
    unsigned long long changes_ = 0;
    long long touched_ = 0;
    mutable std::unique_ptr<PFAutomationLog<R>> log_; // not a part of the records
};

using PFPresetTimepointList = PFAutomationList<PFPresetTimepoint>;
using PFBoolTimepointList = PFAutomationList<PFBoolTimepoint>;
using PFIntegerBreakpointList = PFAutomationList<PFIntegerBreakpoint>;
using PFDoubleBreakpointList = PFAutomationList<PFDoubleBreakpoint>;
using PFRangeBreakpointList = PFAutomationList<PFRangeBreakpoint>;

template <class R>
int InsertBreakpoint(PFAutomationList<R>& list, const R& r)
{
    return list.Insert(r);
}

// Step: the first record rules at and before its time, the last at and after its time, and any
// other record just after its time up to and including the next record's time. Empty: false.
bool EvaluateBoolTimepoints(const PFBoolTimepointList& list, double t);
// Linear between records, held before the first and after the last. Empty: 0 (callers test for
// an empty list first and then leave the property alone).
double EvaluateDoubleBreakpoints(const PFDoubleBreakpointList& list, double t);
// As the double kind, low and high separately, in float. Empty: low and high untouched.
void EvaluateRangeBreakpoints(const PFRangeBreakpointList& list, double t, float& low, float& high);

// The same with a cursor (see PFAutomationList::SegmentOf); the controllers keep one per list.
bool EvaluateBoolTimepoints(const PFBoolTimepointList& list, double t, int& cursor);
double EvaluateDoubleBreakpoints(const PFDoubleBreakpointList& list, double t, int& cursor);
void EvaluateRangeBreakpoints(const PFRangeBreakpointList& list, double t, float& low, float& high, int& cursor);

// Text of one record (each followed by nothing; the list puts ", " between them):
// preset, bool, integer, double "{" time ", " value "}"; range "{" time ", {" low ", " high "}}".
pf::TextWriter& operator<<(pf::TextWriter& out, const PFPresetTimepoint& r);
pf::TextWriter& operator<<(pf::TextWriter& out, const PFBoolTimepoint& r);
pf::TextWriter& operator<<(pf::TextWriter& out, const PFIntegerBreakpoint& r);
pf::TextWriter& operator<<(pf::TextWriter& out, const PFRangeBreakpoint& r);
pf::TextReader& operator>>(pf::TextReader& in, PFPresetTimepoint& r);
pf::TextReader& operator>>(pf::TextReader& in, PFBoolTimepoint& r);
pf::TextReader& operator>>(pf::TextReader& in, PFIntegerBreakpoint& r);
pf::TextReader& operator>>(pf::TextReader& in, PFRangeBreakpoint& r);

// Lists: "{ " items joined by ", " " } " (an empty list is "{  } "). The reader empties the list
// and then reads items in file order; blanks alone may separate items and a "," before "}" is
// accepted; a list that does not start with "{" reads as empty.
void WriteBreakpointList(pf::TextWriter& out, const PFPresetTimepointList& list);
void WriteBreakpointList(pf::TextWriter& out, const PFBoolTimepointList& list);
void WriteBreakpointList(pf::TextWriter& out, const PFIntegerBreakpointList& list);
void WriteBreakpointList(pf::TextWriter& out, const PFDoubleBreakpointList& list);
void WriteBreakpointList(pf::TextWriter& out, const PFRangeBreakpointList& list);
void ReadBreakpointList(pf::TextReader& in, PFPresetTimepointList& list);
void ReadBreakpointList(pf::TextReader& in, PFBoolTimepointList& list);
void ReadBreakpointList(pf::TextReader& in, PFIntegerBreakpointList& list);
void ReadBreakpointList(pf::TextReader& in, PFDoubleBreakpointList& list);
void ReadBreakpointList(pf::TextReader& in, PFRangeBreakpointList& list);
