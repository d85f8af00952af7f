#include "patch/PFAutomation.h"

#include "signal/SGTextStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

TEST(AutomationList, BoolTimepointsAreSteps)
{
    PFBoolTimepointList list;
    EXPECT_FALSE(EvaluateBoolTimepoints(list, 10.0));
    list.Insert({0, true});
    list.Insert({96, false});
    list.Insert({192, true});
    const struct {
        double t;
        bool v;
    } cases[] = {{-5, true}, {0, true}, {50, true}, {96, true}, {96.001, false}, {150, false},
                 {192, true}, {500, true}};
    for (const auto& c : cases)
        EXPECT_EQ(EvaluateBoolTimepoints(list, c.t), c.v) << c.t;
}

TEST(AutomationList, DoubleAndRangeBreakpointsAreLinear)
{
    PFDoubleBreakpointList list;
    list.Insert({0, 0.0});
    list.Insert({96, 1.0});
    const struct {
        double t, v;
    } cases[] = {{48, 0.5}, {-10, 0.0}, {200, 1.0}, {24, 0.25}, {96, 1.0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(EvaluateDoubleBreakpoints(list, c.t), c.v) << c.t;

    PFDoubleBreakpointList single;
    single.Insert({50, 0.7});
    for (double t : {-1.0, 50.0, 1e6})
        EXPECT_DOUBLE_EQ(EvaluateDoubleBreakpoints(single, t), 0.7);

    PFRangeBreakpointList range;
    range.Insert({0, 0.0f, 1.0f});
    range.Insert({100, 0.5f, 0.5f});
    float lo = -1, hi = -1;
    EvaluateRangeBreakpoints(range, 50, lo, hi);
    EXPECT_FLOAT_EQ(lo, 0.25f);
    EXPECT_FLOAT_EQ(hi, 0.75f);
    EvaluateRangeBreakpoints(range, 1000, lo, hi);
    EXPECT_FLOAT_EQ(lo, 0.5f);
    PFRangeBreakpointList empty;
    lo = 3;
    hi = 4;
    EvaluateRangeBreakpoints(empty, 0, lo, hi);
    EXPECT_EQ(lo, 3);
    EXPECT_EQ(hi, 4) << "an empty list leaves the values alone";
}

TEST(AutomationList, InsertGoesAfterEqualTimes)
{
    PFDoubleBreakpointList list;
    EXPECT_EQ(list.Insert({10, 1}), 0);
    EXPECT_EQ(list.Insert({30, 3}), 1);
    EXPECT_EQ(list.Insert({10, 2}), 1);
    EXPECT_EQ(list.Insert({0, 0}), 0);
    EXPECT_EQ(list.Insert({30, 4}), 4);
    std::vector<double> values;
    for (const auto& r : list)
        values.push_back(r.value);
    EXPECT_EQ(values, (std::vector<double>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(list.Ordered());
}

// Where a record goes in, on lists in and out of time order (equal times included): after the
// last record when it is not later, else before the first record from the start that is later;
// InsertPlace answers that without changing the list, and InsertAt there leaves the list, its
// order count and its held record as Insert does.
TEST(AutomationList, TheInsertPlaceIsAfterEveryEarlierOrEqualRecordFromTheStart)
{
    std::mt19937 random(54);
    std::uniform_int_distribution<int> time(0, 30);
    for (int round = 0; round < 400; ++round) {
        PFDoubleBreakpointList list;
        const int n = round % 15;
        for (int i = 0; i < n; ++i)
            list.Append({static_cast<double>(time(random)), static_cast<double>(i)});
        if (n > 0)
            list.Hold(static_cast<int>(random() % static_cast<unsigned>(n)));
        for (double t = -1.0; t <= 31.0; t += 0.5) {
            int want = n;
            if (n > 0 && list.Back().time > t) {
                want = 0;
                while (!(list[want].time > t))
                    ++want;
            }
            const unsigned long long changes = list.Changes();
            ASSERT_EQ(list.InsertPlace(t), want) << "round " << round << ", time " << t;
            ASSERT_EQ(list.Changes(), changes);
            PFDoubleBreakpointList inserted = list, placed = list;
            ASSERT_EQ(inserted.Insert({t, -1.0}), want);
            ASSERT_EQ(placed.InsertAt(placed.InsertPlace(t), {t, -1.0}), want);
            ASSERT_EQ(placed.Items(), inserted.Items());
            ASSERT_EQ(placed.Ordered(), inserted.Ordered());
            ASSERT_EQ(placed.Held(), inserted.Held());
            ASSERT_GT(placed.Changes(), list.Changes());
        }
    }
}

// The search of an ordered list must give exactly what a search from the start gives, equal
// times included.
TEST(AutomationList, OrderedSearchMatchesSearchFromTheStart)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> time(0, 50);
    for (int round = 0; round < 200; ++round) {
        PFDoubleBreakpointList list;
        const int n = 2 + round % 12;
        for (int i = 0; i < n; ++i)
            list.Insert({static_cast<double>(time(random)), static_cast<double>(i)});
        int forward = 0;
        for (double t = -1.0; t <= 51.0; t += 0.5) {
            double expected;
            if (t <= list.Front().time)
                expected = list.Front().value;
            else if (t >= list.Back().time)
                expected = list.Back().value;
            else {
                int i = 0;
                while (i < n - 2 && !(t <= list[i + 1].time))
                    ++i;
                const double f = (t - list[i].time) / (list[i + 1].time - list[i].time);
                expected = list[i].value + (list[i + 1].value - list[i].value) * f;
            }
            ASSERT_DOUBLE_EQ(EvaluateDoubleBreakpoints(list, t), expected) << round << " " << t;
            ASSERT_DOUBLE_EQ(EvaluateDoubleBreakpoints(list, t, forward), expected) << round << " " << t;
            // A cursor left anywhere (a jump, a loop wrap, a shortened list) still finds it.
            int stale = static_cast<int>(random() % 20) - 2;
            ASSERT_DOUBLE_EQ(EvaluateDoubleBreakpoints(list, t, stale), expected) << round << " " << t;
        }
    }
}

TEST(AutomationList, RecordsReadOutOfOrderStayInFileOrder)
{
    PFDoubleBreakpointList list;
    pf::TextReader in("{ {0, 0}, {100, 1}, {50, 5}, {200, 2} } ");
    ReadBreakpointList(in, list);
    ASSERT_EQ(list.Count(), 4);
    EXPECT_FALSE(list.Ordered());
    EXPECT_DOUBLE_EQ(list[2].time, 50);
    // The first segment whose end is at or after t: [0, 100] for t = 50, [50, 200] for t = 150.
    EXPECT_DOUBLE_EQ(EvaluateDoubleBreakpoints(list, 50), 0.5);
    EXPECT_DOUBLE_EQ(EvaluateDoubleBreakpoints(list, 150), 3.0);
    list.Set(2, {150, 5});
    EXPECT_TRUE(list.Ordered()) << "moving the record into place restores the order";
}

TEST(AutomationList, TextOfEveryRecordKind)
{
    pf::TextWriter out;
    PFPresetTimepointList presets;
    presets.Insert({0, 1});
    presets.Insert({96, 2});
    WriteBreakpointList(out, presets);
    PFBoolTimepointList bools;
    bools.Insert({1234.567, true});
    WriteBreakpointList(out, bools);
    PFIntegerBreakpointList ints;
    ints.Insert({-3, -7});
    WriteBreakpointList(out, ints);
    PFDoubleBreakpointList doubles;
    WriteBreakpointList(out, doubles);
    PFRangeBreakpointList ranges;
    ranges.Insert({24, 0.25f, 0.5f});
    ranges.Insert({48, 0.1f, 1.0f});
    WriteBreakpointList(out, ranges);
    EXPECT_EQ(out.Text(), "{ {0, 1}, {96, 2} } { {1234.57, 1} } { {-3, -7} } {  } "
                          "{ {24, {0.25, 0.5}}, {48, {0.1, 1}} } ");

    pf::TextReader in(out.Text());
    PFPresetTimepointList presets2;
    PFBoolTimepointList bools2;
    PFIntegerBreakpointList ints2;
    PFDoubleBreakpointList doubles2;
    PFRangeBreakpointList ranges2;
    ReadBreakpointList(in, presets2);
    ReadBreakpointList(in, bools2);
    ReadBreakpointList(in, ints2);
    ReadBreakpointList(in, doubles2);
    ReadBreakpointList(in, ranges2);
    ASSERT_TRUE(in.Good());
    EXPECT_EQ(presets2.Items(), presets.Items());
    ASSERT_EQ(bools2.Count(), 1);
    EXPECT_DOUBLE_EQ(bools2[0].time, 1234.57);
    EXPECT_EQ(ints2.Items(), ints.Items());
    EXPECT_TRUE(doubles2.Empty());
    EXPECT_EQ(ranges2.Items(), ranges.Items());
}

TEST(AutomationList, ReaderTolerance)
{
    const struct {
        const char* text;
        int count;
        bool good;
    } cases[] = {
        {"{ {0, 1} {5, 2} } ", 2, true},       // blank instead of ", "
        {"{ {0, 1}, {5, 2}, } ", 2, true},      // comma before the brace
        {"{} ", 0, true},
        {"{  } ", 0, true},
        {"[ {0, 1} ] ", 0, true},               // not a list: reads none
        {"{ {0, 1}, {5, ", 1, false},           // cut short
        {"{ {0, 1}, {5, 2} ", 2, false},        // no closing brace
    };
    for (const auto& c : cases) {
        PFIntegerBreakpointList list;
        list.Insert({9, 9});
        pf::TextReader in(c.text);
        ReadBreakpointList(in, list);
        EXPECT_EQ(list.Count(), c.count) << c.text;
        EXPECT_EQ(in.Good(), c.good) << c.text;
    }
    // A bool other than 0 or 1 fails the stream and stops the list.
    PFBoolTimepointList bools;
    pf::TextReader in("{ {0, 1}, {5, 2}, {6, 0} } ");
    ReadBreakpointList(in, bools);
    EXPECT_FALSE(in.Good());
    EXPECT_EQ(bools.Count(), 1);
}

// Fills `list` with `n` records at random times, their values naming them (0, 1, ...); every fourth
// round appends them out of order. Then picks a record to move and a time to move it to (on a
// record's time or between two, by turns), and holds a record picked at random.
namespace {

struct RandomMove {
    int index;
    double t;
    double heldName;  // the held record's value
};

RandomMove FillAndPickMove(PFDoubleBreakpointList& list, int n, int round, std::mt19937& random,
                           std::uniform_int_distribution<int>& time)
{
    for (int i = 0; i < n; ++i) {
        const PFDoubleBreakpoint r{static_cast<double>(time(random)), static_cast<double>(i)};
        if (round % 4 == 3)
            list.Append(r);
        else
            list.Insert(r);
    }
    const int index = static_cast<int>(random() % static_cast<unsigned>(n));
    const double t = time(random) + (round % 2 ? 0.5 : 0.0);
    const int held = static_cast<int>(random() % static_cast<unsigned>(n));
    const double heldName = list[held].value;
    list.Hold(held);
    return {index, t, heldName};
}

} // namespace

// A record moved to a new time ends where passing its neighbours one at a time would put it
// (never past an equal time), on ordered lists and on lists read out of order; the order flag
// stays true to the list, and the record the list holds is still the same record afterwards.
TEST(AutomationList, MoveEndsWhereSwappingPastNeighboursWould)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int> time(0, 20);
    for (int round = 0; round < 400; ++round) {
        PFDoubleBreakpointList list;
        const int n = 1 + round % 9;
        const auto [index, t, heldName] = FillAndPickMove(list, n, round, random, time);

        std::vector<PFDoubleBreakpoint> want = list.Items();
        int k = index;
        want[static_cast<std::size_t>(k)].time = t;
        while (k > 0 && want[static_cast<std::size_t>(k) - 1].time > t) {
            std::swap(want[static_cast<std::size_t>(k) - 1], want[static_cast<std::size_t>(k)]);
            --k;
        }
        while (k + 1 < n && want[static_cast<std::size_t>(k) + 1].time < t) {
            std::swap(want[static_cast<std::size_t>(k) + 1], want[static_cast<std::size_t>(k)]);
            ++k;
        }

        ASSERT_EQ(list.Move(index, t), k) << round;
        ASSERT_EQ(list.Items(), want) << round;
        ASSERT_EQ(list.Ordered(), std::is_sorted(want.begin(), want.end(), [](const auto& a, const auto& b) {
                      return a.time < b.time;
                  })) << round;
        ASSERT_EQ(list[list.Held()].value, heldName) << round << ": the held record changed";
    }
}

// The held record is followed through inserts before, at and after it, erasures of others and
// the erasure of itself; a change of one record re-judges the order.
TEST(AutomationList, TheHeldRecordIsFollowed)
{
    PFBoolTimepointList list;
    for (double t : {0.0, 10.0, 20.0, 30.0})
        list.Insert({t, false});
    list.Hold(2); // the record at 20
    const struct {
        const char* what;
        double insert; // < 0: erase record `erase` instead
        int erase;
        int held;
    } steps[] = {
        {"insert before", 5, -1, 3},   {"insert at an equal time", 20, -1, 3}, {"insert after", 25, -1, 3},
        {"erase before", -1, 0, 2},    {"erase after", -1, 4, 2},             {"erase the held", -1, 2, -1},
        {"insert once let go", 1, -1, -1},
    };
    for (const auto& s : steps) {
        if (s.insert >= 0)
            list.Insert({s.insert, true});
        else
            list.Erase(s.erase);
        EXPECT_EQ(list.Held(), s.held) << s.what;
    }
    list.Hold(1);
    list.Clear();
    EXPECT_EQ(list.Held(), -1) << "an emptied list holds nothing";

    PFDoubleBreakpointList ordered;
    for (double t : {0.0, 10.0, 20.0})
        ordered.Insert({t, 0});
    ordered.Set(1, {25, 0});
    EXPECT_FALSE(ordered.Ordered()) << "a record set past its neighbour";
    ordered.Set(1, {15, 0});
    EXPECT_TRUE(ordered.Ordered()) << "and set back";
    ordered.Set(0, {10, 0});
    ordered.Set(2, {15, 0});
    EXPECT_TRUE(ordered.Ordered()) << "equal times are in order";
}

// A move made in parts (each passing at most `most` records) ends where one move ends, on lists in
// time order and out of it; between the parts a list in order stays in order, the held record is
// the same record, and each part writes and shifts only the records it passes and itself.
TEST(AutomationList, AMoveMadeInPartsEndsWhereOneMoveEnds)
{
    std::mt19937 random(29);
    std::uniform_int_distribution<int> time(0, 40);
    for (int round = 0; round < 600; ++round) {
        PFDoubleBreakpointList list;
        const int n = 1 + round % 37;
        const auto [index, t, heldName] = FillAndPickMove(list, n, round, random, time);
        const int most = 1 + round % 4;
        PFDoubleBreakpointList whole = list;
        const int want = whole.Move(index, t);

        const bool ordered = list.Ordered();
        int at = index, parts = 0;
        for (bool arrived = false; !arrived; ++parts) {
            ASSERT_LT(parts, n + 1) << round << ": the move does not arrive";
            const long long touched = list.Touched();
            const int from = at;
            at = list.Move(at, t, most, arrived);
            EXPECT_LE(std::abs(at - from), most) << round;
            EXPECT_EQ(list.Touched() - touched, std::abs(at - from) + 1) << round << ": records a part touched";
            if (ordered) {
                ASSERT_TRUE(list.Ordered()) << round << ": a part left the list out of order";
            }
            ASSERT_EQ(list[list.Held()].value, heldName) << round << ": the held record changed";
        }
        EXPECT_EQ(at, want) << round;
        EXPECT_EQ(list.Items(), whole.Items()) << round;
        EXPECT_EQ(list.Ordered(), whole.Ordered()) << round;
    }
}

// What a change costs whoever holds the graph lock: every record it writes, shifts or copies
// (reading costs nothing), also when the list grows or another's records are given to it; and a
// buffer filled beforehand takes the records' place without a change.
TEST(AutomationList, TouchedCountsEveryRecordAChangeWritesShiftsOrCopies)
{
    using L = PFDoubleBreakpointList;
    const auto make = [](int count, int room) {
        L list;
        list.Reserve(count + room);
        for (int i = 0; i < count; ++i)
            list.Append({static_cast<double>(i), 0.0});
        return list;
    };
    const struct {
        const char* what;
        int count, room;
        void (*change)(L&);
        long long touched;
    } cases[] = {
        {"an insert at the start", 100, 5, [](L& l) { l.InsertAt(0, {-1.0, 0.0}); }, 101},
        {"an insert in the middle", 100, 5, [](L& l) { l.Insert({49.5, 0.0}); }, 51},
        {"an insert at the end", 100, 5, [](L& l) { l.Insert({200.0, 0.0}); }, 1},
        {"an insert into a full list", 128, 0, [](L& l) { l.Insert({200.0, 0.0}); }, 129},
        {"an insert at the start of a full list", 128, 0, [](L& l) { l.InsertAt(0, {-1.0, 0.0}); }, 257},
        {"an append to a full list", 64, 0, [](L& l) { l.Append({200.0, 0.0}); }, 65},
        {"an append with room", 64, 1, [](L& l) { l.Append({200.0, 0.0}); }, 1},
        {"a set", 100, 0, [](L& l) { l.Set(40, {40.5, 1.0}); }, 1},
        {"a move past 30 records", 100, 0, [](L& l) { l.Move(10, 40.5); }, 31},
        {"a move back past 30 records", 100, 0, [](L& l) { l.Move(40, 9.5); }, 31},
        {"a move in parts of 8", 100, 0, [](L& l) { bool arrived = false; l.Move(10, 40.5, 8, arrived); }, 9},
        {"a move to an index", 100, 0, [](L& l) { l.MoveTo(90, 20, {20.0, 2.0}); }, 71},
        {"an erasure", 100, 0, [](L& l) { l.Erase(30); }, 69},
        {"a clear", 100, 0, [](L& l) { l.Clear(); }, 0},
        {"room for more", 100, 0, [](L& l) { l.Reserve(300); }, 100},
        {"room there is already", 100, 50, [](L& l) { l.Reserve(120); }, 0},
        {"another's records", 10, 0, [](L& l) { l = L(l); }, 10},
        {"a search and a read", 100, 0, [](L& l) { (void)l.InsertPlace(50.5); (void)l.SegmentOf(33.3); (void)l[7]; }, 0},
    };
    for (const auto& c : cases) {
        L list = make(c.count, c.room);
        const long long before = list.Touched();
        c.change(list);
        EXPECT_EQ(list.Touched() - before, c.touched) << c.what;
    }

    // A larger buffer filled from a copy takes the place of the records' storage: the change
    // count, the log and the held record stay; what changed since the copy (recording goes on while
    // the buffer is filled) is made in the buffer from the log. A buffer with no more room, or a
    // list whose log cannot tell what changed, is refused.
    L list = make(128, 0);
    auto ring = std::make_unique<PFAutomationLog<PFDoubleBreakpoint>>();
    list.KeepLog(ring);
    list.Hold(5);
    const L copy = list;
    const unsigned long long at = list.Changes();
    std::vector<PFDoubleBreakpoint> small(copy.begin(), copy.end());
    EXPECT_FALSE(list.Adopt(small, at)) << "a buffer no larger";
    std::vector<PFDoubleBreakpoint> buffer;
    buffer.reserve(512);
    buffer.assign(copy.begin(), copy.end());
    list.Set(3, {3.0, 7.0});
    list.Insert({64.5, 1.0});  // the full list grows (no editor's insert: recording's, say)
    L expected = copy;
    expected.Set(3, {3.0, 7.0});
    expected.Insert({64.5, 1.0});
    const PFDoubleBreakpoint* const old = list.Items().data();
    EXPECT_TRUE(list.Adopt(buffer, at)) << "the changes since the copy are made in the buffer";
    EXPECT_EQ(buffer.data(), old) << "the old storage goes to the buffer";
    EXPECT_EQ(list.Capacity(), 512);
    EXPECT_EQ(list.Items(), expected.Items());
    EXPECT_EQ(list.Held(), 5);
    {
        L unlogged = make(128, 0);
        const unsigned long long from = unlogged.Changes();
        std::vector<PFDoubleBreakpoint> larger;
        larger.reserve(256);
        larger.assign(unlogged.begin(), unlogged.end());
        unlogged.Set(3, {3.0, 7.0});
        EXPECT_FALSE(unlogged.Adopt(larger, from)) << "no log tells what changed since";
        EXPECT_EQ(unlogged.Capacity(), 128);
    }
    const long long touched = list.Touched();
    list.Insert({500.0, 0.0});
    EXPECT_EQ(list.Touched() - touched, 1) << "the insert finds room";
    PFAutomationChange<PFDoubleBreakpoint> read[4];
    ASSERT_EQ(list.ChangesSince(at, read, 4), 3) << "the log runs on across the swap";
    EXPECT_EQ(read[2].kind, PFAutomationChange<PFDoubleBreakpoint>::Insert);
    EXPECT_EQ(read[2].record.time, 500.0);
}

// A reader that keeps a copy of a list from its log of changes, as an editor does: it copies
// `chunk` records at a time, reading before each chunk the changes since the last one (so the
// list may change between chunks), then keeps the whole copy current. Where the log cannot tell
// what changed, it copies again. held follows a record by the changes read.
struct LogReader {
    int chunk = 2;
    PFDoubleBreakpointList copy;
    unsigned long long at = 0;
    int copied = 0;
    bool whole = false;
    bool started = false;
    int held = -1;
    int copiesTaken = 0;
    std::unique_ptr<PFAutomationLog<PFDoubleBreakpoint>> ring = std::make_unique<PFAutomationLog<PFDoubleBreakpoint>>();
    std::vector<PFAutomationChange<PFDoubleBreakpoint>> read = std::vector<PFAutomationChange<PFDoubleBreakpoint>>(8);

    // One read of the list (what one hold of the graph lock does).
    void Step(const PFDoubleBreakpointList& list)
    {
        if (!started) {
            list.KeepLog(ring);
            copy.Clear();
            at = list.Changes();
            copied = 0;
            whole = false;
            started = true;
            ++copiesTaken;
        } else {
            const int n = list.ChangesSince(at, read.data(), static_cast<int>(read.size()));
            if (n < 0) {
                started = false;
                held = -1;
                return Step(list);
            }
            for (int k = 0; k < n; ++k) {
                read[static_cast<std::size_t>(k)].Replay(&copy, copied, whole);
                held = read[static_cast<std::size_t>(k)].RecordAfter(held);
            }
            at += static_cast<unsigned long long>(n);
        }
        if (!whole) {
            const int end = std::min(list.Count(), copied + chunk);
            for (int i = copied; i < end; ++i)
                copy.Append(list[i]);
            copied = end;
            whole = copied == list.Count();
        }
    }
};

// Random runs of every kind of change, on lists begun in time order and out of it: after each
// step the list's own answer to "in time order" is the one a look over all its records gives;
// and readers that keep a copy from the list's log (see LogReader), whether they read after each
// change or after several, and whether they are still copying or not, have the list's records,
// the same answer to "in time order", and the record they follow where the list's hold is.
TEST(AutomationList, OrderAnswerFollowsEveryChange)
{
    enum Step { Insert, Append, Set, Move, Erase, Clear, CopyIn, MoveIn, InsertAnywhere, MovePart, MoveAnywhere, Grow };
    const struct {
        const char* what;
        std::vector<double> start; // appended in this order
        std::vector<Step> steps;   // drawn from at random
    } cases[] = {
        {"in order, inserts and moves", {0, 10, 20, 30}, {Insert, Move, Move, Set, Erase}},
        {"out of order, sets", {30, 10, 20, 0, 5}, {Set, Set, Set, Erase, Append}},
        {"out of order, moves", {30, 10, 20, 0, 5}, {Move, Move, Move, Insert, Erase}},
        {"out of order, appends and erasures", {5, 0}, {Append, Append, Erase, Erase, Insert}},
        {"every change", {20, 0, 10}, {Insert, Append, Set, Move, Erase, Clear, CopyIn, MoveIn, InsertAnywhere}},
        {"in order, moves in parts, moves anywhere, growth", {0, 2, 4, 6, 8, 10, 12}, {MovePart, MoveAnywhere, Grow, Insert, Erase}},
        {"out of order, moves in parts", {12, 3, 7, 0, 9, 1, 5}, {MovePart, MovePart, MoveAnywhere, Grow, Append}},
        {"empty, every change but clear", {}, {Insert, Append, Set, Move, Erase, CopyIn, MoveIn}},
        {"long, in order, inserts anywhere", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {Insert, InsertAnywhere, Erase, Move}},
    };
    const auto sorted = [](const PFDoubleBreakpointList& list) {
        return std::is_sorted(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
    };
    std::mt19937 random(54);
    std::uniform_int_distribution<int> time(0, 12);
    for (const auto& c : cases) {
        for (int run = 0; run < 40; ++run) {
            PFDoubleBreakpointList list;
            for (double t : c.start)
                list.Append({t, 0});
            ASSERT_EQ(list.Ordered(), sorted(list)) << c.what << ": as read";
            // Reads after each change, or every third; a chunk of 1 record or of 5.
            LogReader each, often;
            often.chunk = 5;
            // `each` follows a record as an editor's press does.
            const auto check = [&](LogReader& reader, int k) {
                reader.Step(list);
                if (!reader.whole)
                    return;
                ASSERT_EQ(reader.copy.Items(), list.Items()) << c.what << ", run " << run << ", step " << k;
                ASSERT_EQ(reader.copy.Ordered(), list.Ordered()) << c.what << ", run " << run << ", step " << k;
                if (&reader != &each)
                    return;
                if (reader.held == -1 && list.Count() > 0) {
                    reader.held = static_cast<int>(random() % static_cast<unsigned>(list.Count()));
                    list.Hold(reader.held);
                }
                ASSERT_EQ(reader.held, list.Held()) << c.what << ", run " << run << ", step " << k;
            };
            each.chunk = 1;
            for (int k = 0; k < 60; ++k) {
                const Step step = c.steps[random() % c.steps.size()];
                const double t = time(random) + (random() % 3 == 0 ? 0.5 : 0.0);
                const int n = list.Count();
                const int i = n > 0 ? static_cast<int>(random() % static_cast<unsigned>(n)) : -1;
                switch (step) {
                case Insert: list.Insert({t, 1}); break;
                case Append: list.Append({t, 2}); break;
                case Set: if (i >= 0) list.Set(i, {t, 3}); break;
                case Move: if (i >= 0) list.Move(i, t); break;
                case Erase: if (i >= 0) list.Erase(i); break;
                case Clear: if (random() % 8 == 0) list.Clear(); break;
                case CopyIn: {
                    PFDoubleBreakpointList other;
                    for (int m = 0; m < 3; ++m)
                        other.Append({static_cast<double>(time(random)), 4});
                    if (random() % 2)
                        list = other; // the list takes the other's records and their order
                    else
                        other = list; // a copy keeps its source's answer
                    ASSERT_EQ(other.Ordered(), sorted(other)) << c.what << ": a copy";
                    break;
                }
                case MoveIn: {
                    PFDoubleBreakpointList other = list;
                    other.Append({t, 5});
                    list = std::move(other);
                    break;
                }
                case InsertAnywhere: list.InsertAt(static_cast<int>(random() % static_cast<unsigned>(n + 1)), {t, 6}); break;
                case MovePart: {
                    bool arrived = false;
                    if (i >= 0)
                        list.Move(i, t, 1 + static_cast<int>(random() % 3), arrived);
                    break;
                }
                case MoveAnywhere: if (i >= 0) list.MoveTo(i, static_cast<int>(random() % static_cast<unsigned>(n)), {t, 7}); break;
                case Grow: {
                    std::vector<PFDoubleBreakpoint> buffer;
                    buffer.reserve(static_cast<std::size_t>(list.Capacity()) + 4);
                    buffer.assign(list.begin(), list.end());
                    ASSERT_TRUE(list.Adopt(buffer, list.Changes()));
                    break;
                }
                }
                ASSERT_EQ(list.Ordered(), sorted(list)) << c.what << ", run " << run << ", step " << k << " (" << step << ")";
                check(each, k);
                if (k % 3 == 2)
                    check(often, k);
            }
        }
    }
}
