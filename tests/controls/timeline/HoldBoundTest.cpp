// What one hold of the graph lock may read: no hold of an editor's lock hooks reads more than one
// chunk of the panel's copying, whatever the list's length or order, the window, or what
// recording inserts meanwhile. Every way in which the user and playback drive the four editors
// runs over a list of 200,000 records, in time order and out of it, with and without a stand-in
// for recording that inserts into the list at every other hold (inside the hold, as the audio
// thread does while it holds the lock). Each path checks what it did as well.
// Geometry: 410 x 110 (the flag editors 410 x 50), one record a tick, a window of 10 ticks
// (40 columns a tick) in the middle of the list; zoomed out, the whole list on the panel.

#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "controls/KSBoolBreakpointEdit.h"
#include "controls/KSBreakpointEdit.h"
#include "controls/KSPresetBreakpointEdit.h"
#include "controls/KSRangeBreakpointEdit.h"
#include "tests/controls/timeline/TimelineTestSupport.h"

namespace hold_bound {

using pf::test::EditorHost;

constexpr int kWidth = 410;
constexpr int kRecords = 200000;
constexpr double kStart = kRecords / 2;
constexpr double kSpan = 10.0;

// How each editor is bound to its list, what its records are, and where the pointer takes a
// record (its handle or pole), goes in empty space between records i and i + 1 (on the line, or
// on the baseline), and clicks a flag's box.
template <class E>
struct Kind;
template <>
struct Kind<KSBreakpointEdit> {
    using R = PFDoubleBreakpoint;
    static constexpr int kHeight = 110;
    static constexpr bool kFlags = false;
    static R Make(int i, double t) { return {t, 30.0 + 5.0 * (i % 7)}; }
    static void Bind(KSBreakpointEdit& e, PFAutomationList<R>* l) { e.SetBreakpoints(l); }
    static QPoint On(KSBreakpointEdit& e, const PFAutomationList<R>& l, int i) { return e.BreakpointToPixel(l.Items(), i); }
    static QPoint Between(KSBreakpointEdit& e, const PFAutomationList<R>& l, int i)
    {
        return (On(e, l, i) + On(e, l, i + 1)) / 2;
    }
};
template <>
struct Kind<KSRangeBreakpointEdit> {
    using R = PFRangeBreakpoint;
    static constexpr int kHeight = 110;
    static constexpr bool kFlags = false;
    static R Make(int i, double t) { return {t, 20.0f + static_cast<float>(i % 5), 70.0f + static_cast<float>(i % 3)}; }
    static void Bind(KSRangeBreakpointEdit& e, PFAutomationList<R>* l)
    {
        e.KeyState = [] { return pf::ShiftState{0}; };
        e.SetBreakpoints(l);
    }
    static QPoint On(KSRangeBreakpointEdit& e, const PFAutomationList<R>& l, int i)
    {
        return e.LowToPixel(l.Items(), i) + QPoint(0, 2);
    }
    static QPoint Between(KSRangeBreakpointEdit& e, const PFAutomationList<R>& l, int i)
    {
        return (e.LowToPixel(l.Items(), i) + e.LowToPixel(l.Items(), i + 1)) / 2;
    }
};
template <class E, class Record, int kBoxX>
struct FlagKind {
    using R = Record;
    static constexpr int kHeight = 50;
    static constexpr bool kFlags = true;
    static QPoint On(E& e, const PFAutomationList<R>& l, int i) { return e.TimepointToPixel(l[i].time) - QPoint(0, 2); }
    static QPoint Between(E& e, const PFAutomationList<R>& l, int i)
    {
        return {(e.TimepointToPixel(l[i].time).x() + e.TimepointToPixel(l[i + 1].time).x()) / 2, E::kBaseline};
    }
    static QPoint Box(E& e, const PFAutomationList<R>& l, int i) { return e.TimepointToPixel(l[i].time) + QPoint(kBoxX, -13); }
};
template <>
struct Kind<KSBoolBreakpointEdit> : FlagKind<KSBoolBreakpointEdit, PFBoolTimepoint, 12> {
    static R Make(int i, double t) { return {t, i % 3 != 2}; }
    static void Bind(KSBoolBreakpointEdit& e, PFAutomationList<R>* l) { e.SetTimepoints(l); }
};
template <>
struct Kind<KSPresetBreakpointEdit> : FlagKind<KSPresetBreakpointEdit, PFPresetTimepoint, 14> {
    static constexpr int kChosen = 7;
    static R Make(int i, double t) { return {t, i % 20}; }
    static void Bind(KSPresetBreakpointEdit& e, PFAutomationList<R>* l)
    {
        e.ChoosePreset = [](QPoint, unsigned) { return kChosen; };
        e.SetTimepoints(l);
    }
};

// An editor that lets the test see its copy of the list and the size of its chunks.
template <class E>
class Probe : public E {
public:
    using E::E;
    using E::kCopyChunk;
    using E::kShiftChunk;
    template <class R>
    const PFAutomationList<R>& Copy(const PFAutomationList<R>& list)
    {
        return this->Synced(list);
    }
};

struct Condition {
    const char* what;
    bool ordered;
    bool recording;
};

// The index of the record at time t (the list's records keep their times; recording's go in
// between whole ticks).
template <class R>
int IndexAt(const PFAutomationList<R>& list, double t)
{
    for (int i = 0; i < list.Count(); ++i)
        if (list[i].time == t)
            return i;
    return -1;
}

template <class E>
void EveryPathHoldsForAChunkAtMost(const Condition& condition)
{
    using K = Kind<E>;
    using R = typename K::R;
    SCOPED_TRACE(condition.what);
    EditorHost<Probe<E>> host{kWidth, K::kHeight, 1.0, 0.0, 100.0};
    Probe<E>& editor = *host.editor;
    editor.SetWindows(kStart, kStart + kSpan, 0.0, 100.0, kStart + 1.0);
    PFAutomationList<R> list;
    list.Reserve(kRecords + 10000);
    for (int i = 0; i < kRecords; ++i)
        list.Append(K::Make(i, i));
    if (!condition.ordered)
        list.Append(K::Make(0, 0.25)); // the last record lies before the one before it
    ASSERT_EQ(list.Ordered(), condition.ordered);

    // Recording's stand-in: at every other hold, a record between the first two whole ticks of
    // the window (left of every record the paths take), put where recording puts it.
    int holds = 0, recorded = 0;
    editor.OnLockBreakpoints = [&] {
        ++holds;
        if (condition.recording && holds % 2 == 0) {
            ASSERT_GE(list.InsertWithinRoom(K::Make(recorded, kStart + 0.5 + 1e-6 * recorded)), 0);
            ++recorded;
        }
    };
    const auto path = [&](const std::string& what, auto&& run) {
        SCOPED_TRACE(what);
        editor.ResetLongestHold();
        const int before = holds;
        run();
        EXPECT_GT(holds, before) << "the path reads the list";
        EXPECT_LE(editor.LongestHold(), Probe<E>::kCopyChunk) << "records read in one hold";
    };
    const auto at = [&](double t) { return IndexAt(list, t); };

    path("the first render (the copy taken)", [&] {
        K::Bind(editor, &list);
        EXPECT_GE(editor.RecordsCopied(), kRecords);
    });
    path("a whole render", [&] { editor.Refresh(); });
    // (a move the window system takes as one: the pointer was where the hover goes before)
    pf::test::Move(&editor, {2, 2});
    if constexpr (!K::kFlags) {
        path("a hover on a handle", [&] {
            pf::test::Move(&editor, K::On(editor, list, at(kStart + 3)));
            ASSERT_NE(editor.ActiveHandle(), -1);
            EXPECT_EQ(list[editor.ActiveHandle()].time, kStart + 3);
        });
    } else if constexpr (std::is_same_v<E, KSPresetBreakpointEdit>) {
        // (the bool editor's hover reads nothing: it shows nothing under the pointer)
        path("a hover on a flag", [&] { pf::test::Move(&editor, K::On(editor, list, at(kStart + 3))); });
    }
    const QPoint pressed = K::On(editor, list, at(kStart + 3));
    path("a press on a record", [&] {
        pf::test::Press(&editor, pressed);
        ASSERT_NE(list.Held(), -1);
        EXPECT_EQ(list[list.Held()].time, kStart + 3);
    });
    const QPoint step = pressed + QPoint(15, -10);
    path("a drag step", [&] {
        pf::test::Move(&editor, step, {});
        ASSERT_NE(list.Held(), -1);
        EXPECT_NEAR(list[list.Held()].time, editor.ColumnToTime(step.x()), 0.05);
    });
    path("a release", [&] {
        pf::test::Release(&editor, step);
        EXPECT_EQ(list.Held(), -1);
    });
    const QPoint empty = K::Between(editor, list, at(kStart + 5));
    path("a press that puts a record in", [&] {
        const int count = list.Count(), recordedBefore = recorded;
        pf::test::Press(&editor, empty);
        ASSERT_NE(list.Held(), -1);
        EXPECT_EQ(list.Count(), count + 1 + (recorded - recordedBefore));
        EXPECT_NEAR(list[list.Held()].time, editor.ColumnToTime(empty.x()), 1e-9);
        EXPECT_EQ(list.Ordered(), condition.ordered);
    });
    path("its release", [&] { pf::test::Release(&editor, empty); });
    if constexpr (K::kFlags) {
        const double t = kStart + 7 + (std::is_same_v<E, KSPresetBreakpointEdit> ? 1 : 0);
        const R was = list[at(t)];
        const QPoint box = K::Box(editor, list, at(t));
        path("a flag click", [&] {
            pf::test::Press(&editor, box);
            pf::test::Release(&editor, box);
            const R now = list[at(t)];
            if constexpr (std::is_same_v<E, KSBoolBreakpointEdit>)
                EXPECT_EQ(now.value, !was.value);
            else
                EXPECT_EQ(now.preset, Kind<KSPresetBreakpointEdit>::kChosen);
        });
    }
    path("following, zoomed in", [&] {
        for (int k = 1; k <= 5; ++k)
            editor.SetWindows(kStart + 0.025 * k, kStart + kSpan + 0.025 * k, 0.0, 100.0, kStart + 1.0 + 0.025 * k);
    });
    path("a zoom out to the whole list", [&] {
        editor.SetWindows(0.0, kRecords + 10.0, 0.0, 100.0, kStart);
    });
    path("following, zoomed out", [&] {
        for (int k = 1; k <= 5; ++k)
            editor.SetWindows(300.0 * k, kRecords + 10.0 + 300.0 * k, 0.0, 100.0, kStart + 300.0 * k);
    });
    path("a zoom back in", [&] { editor.SetWindows(kStart, kStart + kSpan, 0.0, 100.0, kStart + 1.0); });
    path("a render after more changes than the log keeps (the copy taken again)", [&] {
        for (int k = 0; k < 1500; ++k)
            ASSERT_GE(list.InsertWithinRoom(K::Make(k, kStart + 0.75 + 1e-6 * k)), 0);
        const long long copied = editor.RecordsCopied();
        editor.Refresh();
        EXPECT_GE(editor.RecordsCopied() - copied, kRecords);
    });
    if (condition.recording) {
        EXPECT_GT(recorded, 0);
    }
    editor.OnLockBreakpoints = nullptr;
    EXPECT_EQ(editor.Copy(list).Items(), list.Items()) << "the panel's copy is the list";
    EXPECT_EQ(editor.Copy(list).Ordered(), list.Ordered());
}

const Condition kConditions[] = {
    {"in time order", true, false},
    {"out of time order", false, false},
    {"in time order, recording", true, true},
    {"out of time order, recording", false, true},
};

TEST(HoldBound, TheValueEditorReadsAChunkAtMostInEveryHold)
{
    for (const Condition& c : kConditions)
        EveryPathHoldsForAChunkAtMost<KSBreakpointEdit>(c);
}

TEST(HoldBound, TheRangeEditorReadsAChunkAtMostInEveryHold)
{
    for (const Condition& c : kConditions)
        EveryPathHoldsForAChunkAtMost<KSRangeBreakpointEdit>(c);
}

TEST(HoldBound, TheBoolEditorReadsAChunkAtMostInEveryHold)
{
    for (const Condition& c : kConditions)
        EveryPathHoldsForAChunkAtMost<KSBoolBreakpointEdit>(c);
}

TEST(HoldBound, ThePresetEditorReadsAChunkAtMostInEveryHold)
{
    for (const Condition& c : kConditions)
        EveryPathHoldsForAChunkAtMost<KSPresetBreakpointEdit>(c);
}

// Edits far from where they end, on a list of exactly 2^17 records and no room (as a document
// read while not armed to record leaves it), while a stand-in for recording inserts near the end
// at every other hold (where the list has room: it never makes the list grow): a record put in
// near the start, a flag dragged from near the start to near the end, a record dragged off and
// erased near the start. No hold touches more than a chunk of records, counting every record
// the list shifts or copies as well as what the panel reads; those holds count the records they
// shift (the longest touches a chunk of shifting); and each edit did what it meant.
template <class E>
void FarEditsTouchAChunkAtMostInEveryHold()
{
    using K = Kind<E>;
    using R = typename K::R;
    constexpr int kFull = 1 << 17;
    EditorHost<Probe<E>> host{kWidth, K::kHeight, 1.0, 0.0, 100.0};
    Probe<E>& editor = *host.editor;
    const auto nearStart = [&] { editor.SetWindows(5.0, 5.0 + kSpan, 0.0, 100.0, 6.0); };
    const auto nearEnd = [&] { editor.SetWindows(kFull - 20.0, kFull - 20.0 + kSpan, 0.0, 100.0, kFull - 19.0); };
    nearStart();
    PFAutomationList<R> list;
    list.Reserve(kFull);
    for (int i = 0; i < kFull; ++i)
        list.Append(K::Make(i, i));
    ASSERT_EQ(list.Room(), 0);
    int holds = 0, recorded = 0;
    editor.OnLockBreakpoints = [&] {
        if (++holds % 2 == 0 && list.InsertWithinRoom(K::Make(recorded, kFull - 30.5 + 1e-6 * recorded)) >= 0)
            ++recorded;
    };
    K::Bind(editor, &list);
    const auto path = [&](const std::string& what, auto&& run) {
        SCOPED_TRACE(what);
        editor.ResetLongestHold();
        run(list.Count());
        EXPECT_LE(editor.LongestHold(), Probe<E>::kCopyChunk) << "records touched in one hold";
        EXPECT_GE(editor.LongestHold(), Probe<E>::kShiftChunk) << "the records a hold shifts count";
        EXPECT_TRUE(list.Ordered());
    };
    const auto countGrown = [&](int count, int recordedBefore, int by) {
        EXPECT_EQ(list.Count(), count + by + (recorded - recordedBefore));
    };

    path("a press that puts a record in near the start of a full list", [&](int count) {
        const int recordedBefore = recorded;
        const QPoint p = K::Between(editor, list, 7);
        const double t = editor.ColumnToTime(p.x());
        pf::test::Press(&editor, p);
        const int held = list.Held();
        ASSERT_EQ(held, 8);
        EXPECT_EQ(list[held].time, t);
        EXPECT_LT(list[held - 1].time, t);
        EXPECT_GT(list[held + 1].time, t);
        countGrown(count, recordedBefore, 1);
        EXPECT_GT(list.Capacity(), kFull) << "the list grew";
        pf::test::Release(&editor, p);
    });
    if constexpr (K::kFlags) {
        path("a flag dragged from near the start to near the end", [&](int count) {
            const int recordedBefore = recorded;
            const int from = IndexAt(list, 10.0);
            const R dragged = list[from];
            const QPoint p = K::On(editor, list, from);
            pf::test::Press(&editor, p);
            ASSERT_EQ(list.Held(), from);
            nearEnd();
            const QPoint to(p.x() + 3, p.y());
            const double t = editor.ColumnToTime(to.x());
            pf::test::Move(&editor, to);
            const int held = list.Held();
            ASSERT_NE(held, -1);
            R want = dragged;
            want.time = t;
            EXPECT_EQ(list[held], want);
            EXPECT_GT(held, kFull - 40);
            EXPECT_EQ(IndexAt(list, 10.0), -1) << "the flag left its place";
            countGrown(count, recordedBefore, 0);
            pf::test::Release(&editor, to);
            EXPECT_EQ(list.Held(), -1);
            nearStart();
        });
    }
    path("a record dragged off the panel near the start and erased", [&](int count) {
        const int recordedBefore = recorded;
        const int from = IndexAt(list, 12.0);
        const QPoint p = K::On(editor, list, from);
        pf::test::Press(&editor, p);
        ASSERT_EQ(list.Held(), from);
        // (a range's low edge goes off below the panel, every other handle above it)
        const QPoint off(p.x(), std::is_same_v<E, KSRangeBreakpointEdit> ? K::kHeight + 30 : -30);
        pf::test::Move(&editor, off);
        pf::test::Release(&editor, off);
        EXPECT_EQ(list.Held(), -1);
        EXPECT_EQ(IndexAt(list, 12.0), -1) << "the record is gone";
        EXPECT_NE(IndexAt(list, 11.0), -1);
        EXPECT_NE(IndexAt(list, 13.0), -1);
        countGrown(count, recordedBefore, -1);
    });
    EXPECT_GT(recorded, 0);
    editor.OnLockBreakpoints = nullptr;
    EXPECT_EQ(editor.Copy(list).Items(), list.Items()) << "the panel's copy is the list";
}

TEST(HoldBound, FarEditsOfAFullListTouchAChunkAtMostInEveryHold)
{
    {
        SCOPED_TRACE("value");
        FarEditsTouchAChunkAtMostInEveryHold<KSBreakpointEdit>();
    }
    {
        SCOPED_TRACE("range");
        FarEditsTouchAChunkAtMostInEveryHold<KSRangeBreakpointEdit>();
    }
    {
        SCOPED_TRACE("bool");
        FarEditsTouchAChunkAtMostInEveryHold<KSBoolBreakpointEdit>();
    }
    {
        SCOPED_TRACE("preset");
        FarEditsTouchAChunkAtMostInEveryHold<KSPresetBreakpointEdit>();
    }
}

} // namespace hold_bound
