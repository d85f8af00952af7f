// A channel that records while one of its records is dragged: between two mouse steps the audio
// thread inserts into the list (the recording path, PFAutomationList::InsertWithinRoom, under the
// graph lock), which shifts the records after the insert by one place. Each editor must keep on
// the record it took: the drag moves that record and no other, the list stays in time order, and
// a release off the panel erases the dragged record, not a neighbour.
// Geometry as in the other timeline tests: 410 pixels wide, time window 0..400, so time t is
// column t + 5; the value and range editors are 110 high with values 0..100, the flag editors 50
// high with the baseline on row 35.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>

#include "controls/KSBoolBreakpointEdit.h"
#include "controls/KSBreakpointEdit.h"
#include "controls/KSPresetBreakpointEdit.h"
#include "controls/KSRangeBreakpointEdit.h"
#include "tests/controls/timeline/TimelineTestSupport.h"

namespace {

using pf::test::At;
using pf::test::EditorHost;

// One scripted drag: the press, a step, the audio thread's inserts, a second step and the list
// it must leave; then the pointer goes off the panel, more is recorded, and the release there
// must leave the last list.
template <class R>
struct RecordingCase {
    const char* what;
    std::vector<R> records;
    QPoint press;
    QPoint step;
    std::vector<R> recorded; // inserted after the first step
    QPoint secondStep;
    std::vector<R> afterSecondStep;
    QPoint off;
    std::vector<R> recordedWhileOff;
    std::vector<R> afterRelease;
};

template <class E, class R>
void RunRecordingCase(const RecordingCase<R>& c, int height, void (*bind)(E&, PFAutomationList<R>&))
{
    SCOPED_TRACE(c.what);
    EditorHost<E> host{410, height, 400.0, 0.0, 100.0};
    E& editor = *host.editor;
    PFAutomationList<R> list;
    for (const R& r : c.records)
        list.Append(r);
    list.Reserve(64); // the room recording keeps
    std::mutex graph;
    editor.OnLockBreakpoints = [&] { graph.lock(); };
    editor.OnUnlockBreakpoints = [&] { graph.unlock(); };
    bind(editor, list);
    editor.Surface();
    // The audio thread's block: records inserted under the graph lock.
    const auto record = [&](const std::vector<R>& records) {
        std::lock_guard<std::mutex> lock(graph);
        for (const R& r : records)
            ASSERT_GE(list.InsertWithinRoom(r), 0);
    };

    pf::test::Press(&editor, c.press);
    ASSERT_NE(editor.DragIndex(), -1) << "the press takes a record";
    pf::test::Move(&editor, c.step);
    record(c.recorded);
    pf::test::Move(&editor, c.secondStep);
    QApplication::processEvents();
    EXPECT_EQ(list.Items(), c.afterSecondStep) << "the drag moved another record than the one taken";
    EXPECT_TRUE(list.Ordered());

    pf::test::Move(&editor, c.off);
    record(c.recordedWhileOff);
    pf::test::Release(&editor, c.off);
    QApplication::processEvents();
    EXPECT_EQ(list.Items(), c.afterRelease) << "the release off the panel erased another record";
    EXPECT_TRUE(list.Ordered());
    EXPECT_EQ(list.Held(), -1) << "the editor lets go of the list at the release";
}

TEST(RecordingDrag, TheValueEditorKeepsTheBreakpointItTook)
{
    using B = PFDoubleBreakpoint;
    // Recording puts a breakpoint before the dragged one (it moves one place on) and one between
    // it and its next neighbour (the drag now stops there).
    const RecordingCase<B> c{"value", {{0, 50}, {100, 20}, {200, 80}, {300, 40}}, At(200, 80), At(210, 70),
                             {{50, 10}, {260, 90}}, At(290, 60),
                             {{0, 50}, {50, 10}, {100, 20}, {260, 60}, {260, 90}, {300, 40}}, QPoint(295, -5),
                             {{150, 5}},
                             {{0, 50}, {50, 10}, {100, 20}, {150, 5}, {260, 90}, {300, 40}}};
    RunRecordingCase<KSBreakpointEdit, B>(c, 110, [](KSBreakpointEdit& e, PFDoubleBreakpointList& l) {
        e.SetBreakpoints(&l);
    });
}

TEST(RecordingDrag, TheRangeEditorKeepsTheBreakpointItTook)
{
    using B = PFRangeBreakpoint;
    // The low point of the record at 200 is pressed two rows under it; each step moves it by the
    // rows the pointer moved (from row 67: to row 75 is 6 down after the first step's 2-row
    // offset, then 5 more).
    const RecordingCase<B> c{"range", {{0, 20, 60}, {100, 30, 70}, {200, 40, 90}, {300, 10, 50}}, At(200, 38),
                             At(210, 30), {{50, 1, 2}, {260, 3, 4}}, At(290, 25),
                             {{0, 20, 60}, {50, 1, 2}, {100, 30, 70}, {260, 29, 90}, {260, 3, 4}, {300, 10, 50}},
                             QPoint(295, 120), {{150, 5, 6}},
                             {{0, 20, 60}, {50, 1, 2}, {100, 30, 70}, {150, 5, 6}, {260, 3, 4}, {300, 10, 50}}};
    RunRecordingCase<KSRangeBreakpointEdit, B>(c, 110, [](KSRangeBreakpointEdit& e, PFRangeBreakpointList& l) {
        e.SetBreakpoints(&l);
        e.KeyState = [] { return pf::ShiftState{0}; };
    });
}

TEST(RecordingDrag, TheFlagEditorsKeepTheFlagTheyTook)
{
    // The flag at 100 is pressed on its pole and passes the one at 108 / 110 at the first step;
    // recording then puts flags before it, and the second step takes it past another.
    const RecordingCase<PFPresetTimepoint> preset{
        "preset", {{50, 0}, {100, 3}, {110, 5}, {300, 7}}, QPoint(105, 25), QPoint(125, 25),
        {{30, 9}, {40, 8}}, QPoint(205, 25), {{30, 9}, {40, 8}, {50, 0}, {110, 5}, {200, 3}, {300, 7}},
        QPoint(205, -5), {{20, 1}},
        {{20, 1}, {30, 9}, {40, 8}, {50, 0}, {110, 5}, {300, 7}}};
    RunRecordingCase<KSPresetBreakpointEdit, PFPresetTimepoint>(
        preset, 50, [](KSPresetBreakpointEdit& e, PFPresetTimepointList& l) { e.SetTimepoints(&l); });

    const RecordingCase<PFBoolTimepoint> flags{
        "bool", {{50, true}, {100, true}, {108, false}, {200, true}, {300, false}}, QPoint(105, 25), QPoint(125, 25),
        {{30, false}, {40, true}}, QPoint(255, 25),
        {{30, false}, {40, true}, {50, true}, {108, false}, {200, true}, {250, true}, {300, false}}, QPoint(255, 60),
        {{20, true}}, {{20, true}, {30, false}, {40, true}, {50, true}, {108, false}, {200, true}, {300, false}}};
    RunRecordingCase<KSBoolBreakpointEdit, PFBoolTimepoint>(
        flags, 50, [](KSBoolBreakpointEdit& e, PFBoolTimepointList& l) { e.SetTimepoints(&l); });
}

// The presses that change a flag without dragging it: the preset chosen for a flag while
// recording inserts (the choice is a window of its own, open for as long as the user likes), and
// a bool flag's box toggled with an insert between press and release.
TEST(RecordingDrag, AFlagChangedInPlaceIsTheOnePressed)
{
    {
        SCOPED_TRACE("preset chosen");
        EditorHost<KSPresetBreakpointEdit> host{410, 50, 400.0, 0.0, 100.0};
        KSPresetBreakpointEdit& editor = *host.editor;
        PFPresetTimepointList list = pf::test::ListOf<PFPresetTimepoint>({{50, 0}, {100, 3}, {300, 7}});
        list.Reserve(16);
        std::mutex graph;
        editor.OnLockBreakpoints = [&] { graph.lock(); };
        editor.OnUnlockBreakpoints = [&] { graph.unlock(); };
        editor.ChoosePreset = [&](QPoint, unsigned) {
            std::lock_guard<std::mutex> lock(graph);
            EXPECT_GE(list.InsertWithinRoom({10, 4}), 0);
            return 12;
        };
        editor.SetTimepoints(&list);
        editor.Surface();
        pf::test::Press(&editor, QPoint(105 + 15, 35 - 13)); // the number box of the flag at 100
        pf::test::Release(&editor, QPoint(105 + 15, 35 - 13));
        EXPECT_EQ(list.Items(), (std::vector<PFPresetTimepoint>{{10, 4}, {50, 0}, {100, 12}, {300, 7}}));
        EXPECT_EQ(list.Held(), -1);
    }
    {
        SCOPED_TRACE("bool box toggled");
        EditorHost<KSBoolBreakpointEdit> host{410, 50, 400.0, 0.0, 100.0};
        KSBoolBreakpointEdit& editor = *host.editor;
        PFBoolTimepointList list = pf::test::ListOf<PFBoolTimepoint>({{50, true}, {100, true}, {300, false}});
        list.Reserve(16);
        std::mutex graph;
        editor.OnLockBreakpoints = [&] { graph.lock(); };
        editor.OnUnlockBreakpoints = [&] { graph.unlock(); };
        editor.SetTimepoints(&list);
        editor.Surface();
        const QPoint box(105 + 12, 35 - 13); // the check box of the flag at 100
        pf::test::Press(&editor, box);
        {
            std::lock_guard<std::mutex> lock(graph);
            ASSERT_GE(list.InsertWithinRoom({10, false}), 0);
        }
        pf::test::Release(&editor, box);
        EXPECT_EQ(list.Items(), (std::vector<PFBoolTimepoint>{{10, false}, {50, true}, {100, false}, {300, false}}));
        EXPECT_EQ(list.Held(), -1);
    }
}

// A press while recording goes on: the audio thread may insert between any two of the editor's
// holds of the graph lock, before the pressed record, so that the record moves one place on at
// every insert. The press must take the record under the pointer (or the one it plants) however
// much is inserted, and take the lock a few times, not once more for every insert.
template <class R>
struct PressCase {
    const char* what;
    QPoint press;
    R held; // the record the press takes
};

template <class E, class R>
struct PressRun {
    int height;
    std::vector<R> records;
    R recorded; // what recording inserts, at times from 10 on (left of every press)
    void (*bind)(E&, PFAutomationList<R>&);
};

// The stand-in audio thread: one block inserts one record, under the graph lock, in every gap
// between two of the editor's holds of it, until the room recording keeps runs out.
template <class E, class R>
void RunPressWithAnInsertInEveryGap(const PressRun<E, R>& run, const PressCase<R>& c)
{
    SCOPED_TRACE(c.what);
    constexpr int kRoom = 400;
    EditorHost<E> host{410, run.height, 400.0, 0.0, 100.0};
    E& editor = *host.editor;
    PFAutomationList<R> list;
    for (const R& r : run.records)
        list.Append(r);
    list.Reserve(static_cast<int>(run.records.size()) + kRoom);
    std::mutex graph;
    bool recording = false;
    int locks = 0, inserts = 0;
    editor.OnLockBreakpoints = [&] {
        graph.lock();
        if (recording)
            ++locks;
    };
    editor.OnUnlockBreakpoints = [&] {
        graph.unlock();
        if (!recording)
            return;
        std::lock_guard<std::mutex> lock(graph);
        R r = run.recorded;
        r.time = 10.0 + inserts * 1e-3;
        if (list.InsertWithinRoom(r) >= 0)
            ++inserts;
    };
    run.bind(editor, list);
    editor.Surface();

    recording = true;
    pf::test::Press(&editor, c.press);
    recording = false;
    EXPECT_LE(locks, 6) << "the press took the lock again for every insert (" << inserts << " inserted)";
    ASSERT_GT(inserts, 0) << "recording inserted nothing during the press";
    ASSERT_NE(list.Held(), -1) << "the press took no record";
    EXPECT_EQ(list[list.Held()], c.held) << "the press took another record than the one at the pointer";
    const bool planted = std::find(run.records.begin(), run.records.end(), c.held) == run.records.end();
    EXPECT_EQ(list.Count(), static_cast<int>(run.records.size()) + inserts + (planted ? 1 : 0));
    pf::test::Release(&editor, c.press);
}

// The same with a real thread inserting (every millisecond) while the user presses and lets go again and
// again: each press takes the record at the pointer, whatever has been inserted before it.
template <class E, class R>
void RunPressesWhileAThreadInserts(const PressRun<E, R>& run, const PressCase<R>& c)
{
    SCOPED_TRACE(c.what);
    EditorHost<E> host{410, run.height, 400.0, 0.0, 100.0};
    E& editor = *host.editor;
    PFAutomationList<R> list;
    for (const R& r : run.records)
        list.Append(r);
    list.Reserve(static_cast<int>(run.records.size()) + 20000);
    std::mutex graph;
    editor.OnLockBreakpoints = [&] { graph.lock(); };
    editor.OnUnlockBreakpoints = [&] { graph.unlock(); };
    run.bind(editor, list);
    editor.Surface();
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        for (int k = 0; !stop.load(); ++k) {
            {
                std::lock_guard<std::mutex> lock(graph);
                R r = run.recorded;
                r.time = 10.0 + k * 1e-4;
                list.InsertWithinRoom(r);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int press = 0; press < 10; ++press) {
        pf::test::Press(&editor, c.press);
        R held{};
        int index = -1;
        {
            std::lock_guard<std::mutex> lock(graph);
            index = list.Held();
            if (index != -1)
                held = list[index];
        }
        EXPECT_NE(index, -1) << "press " << press;
        EXPECT_EQ(held, c.held) << "press " << press;
        pf::test::Release(&editor, c.press);
    }
    stop = true;
    audio.join();
}

template <class E, class R>
void RunPressCases(const PressRun<E, R>& run, std::initializer_list<PressCase<R>> cases)
{
    for (const PressCase<R>& c : cases)
        RunPressWithAnInsertInEveryGap(run, c);
    RunPressesWhileAThreadInserts(run, *cases.begin());
}

TEST(RecordingPress, APressTakesTheRecordAtThePointerWhateverIsInserted)
{
    {
        using B = PFDoubleBreakpoint;
        const PressRun<KSBreakpointEdit, B> run{110, {{0, 50}, {100, 20}, {200, 80}, {300, 40}}, {0, 50},
                                                [](KSBreakpointEdit& e, PFDoubleBreakpointList& l) {
                                                    e.SetBreakpoints(&l);
                                                }};
        RunPressCases(run, {PressCase<B>{"value: a handle", At(200, 80), {200, 80}},
                            PressCase<B>{"value: the line", At(150, 50), {150, 50}}});
    }
    {
        using B = PFRangeBreakpoint;
        const PressRun<KSRangeBreakpointEdit, B> run{
            110, {{0, 20, 60}, {100, 30, 70}, {200, 40, 90}, {300, 10, 50}}, {0, 1, 2},
            [](KSRangeBreakpointEdit& e, PFRangeBreakpointList& l) {
                e.SetBreakpoints(&l);
                e.KeyState = [] { return pf::ShiftState{0}; };
            }};
        RunPressCases(run, {PressCase<B>{"range: a low handle", At(200, 38), {200, 40, 90}},
                            PressCase<B>{"range: a high handle", At(100, 72), {100, 30, 70}},
                            PressCase<B>{"range: the low line", At(150, 35), {150, 35, 80}}});
    }
    {
        using B = PFBoolTimepoint;
        const PressRun<KSBoolBreakpointEdit, B> run{
            50, {{50, true}, {100, true}, {108, false}, {200, true}, {300, false}}, {0, false},
            [](KSBoolBreakpointEdit& e, PFBoolTimepointList& l) { e.SetTimepoints(&l); }};
        RunPressCases(run, {PressCase<B>{"bool: a pole", QPoint(205, 25), {200, true}},
                            PressCase<B>{"bool: a check box", QPoint(305 + 12, 35 - 13), {300, false}},
                            PressCase<B>{"bool: the baseline", QPoint(155, 35), {150, true}}});
    }
    {
        using B = PFPresetTimepoint;
        const PressRun<KSPresetBreakpointEdit, B> run{
            50, {{50, 0}, {100, 3}, {110, 5}, {300, 7}}, {0, 1},
            [](KSPresetBreakpointEdit& e, PFPresetTimepointList& l) { e.SetTimepoints(&l); }};
        RunPressCases(run, {PressCase<B>{"preset: a pole", QPoint(305, 25), {300, 7}},
                            PressCase<B>{"preset: the baseline", QPoint(155, 35), {150, 5}}});
    }
}

// A click on a bool flag's check box while recording inserts before the flag in every gap
// between two of the editor's holds of the graph lock (the press, each move, the release): the
// box shows pushed while the pointer stays on it, and the release over it toggles the flag
// pressed; off the box it toggles nothing.
TEST(RecordingPress, ACheckBoxClickTogglesTheFlagPressedWhateverIsInserted)
{
    using B = PFBoolTimepoint;
    const QPoint box(205 + 12, 35 - 13); // the check box of the flag at 200
    const struct {
        const char* what;
        std::vector<QPoint> moves;
        QPoint release;
        bool pushed; // after the moves
        bool toggled;
    } cases[] = {
        {"released at once", {}, box, true, true},
        {"moved on the box", {box + QPoint(2, 1), box + QPoint(-1, 2)}, box + QPoint(-1, 2), true, true},
        {"moved off and back", {box + QPoint(0, 40), box}, box, true, true},
        {"released off the box", {box + QPoint(0, 40)}, box + QPoint(0, 40), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EditorHost<KSBoolBreakpointEdit> host{410, 50, 400.0, 0.0, 100.0};
        KSBoolBreakpointEdit& editor = *host.editor;
        PFBoolTimepointList list = pf::test::ListOf<B>({{50, true}, {100, true}, {200, false}, {300, true}});
        list.Reserve(64);
        std::mutex graph;
        bool recording = false;
        int inserts = 0;
        editor.OnLockBreakpoints = [&] { graph.lock(); };
        editor.OnUnlockBreakpoints = [&] {
            graph.unlock();
            if (!recording)
                return;
            std::lock_guard<std::mutex> lock(graph);
            if (list.InsertWithinRoom({10.0 + inserts * 1e-3, false}) >= 0)
                ++inserts;
        };
        editor.SetTimepoints(&list);
        editor.Surface();
        recording = true;
        pf::test::Press(&editor, box);
        for (const QPoint& m : c.moves)
            pf::test::Move(&editor, m);
        EXPECT_EQ(editor.BoxPressed(), c.pushed);
        pf::test::Release(&editor, c.release);
        recording = false;
        ASSERT_GT(inserts, 1);
        std::lock_guard<std::mutex> lock(graph);
        ASSERT_EQ(list.Count(), 4 + inserts);
        const std::vector<B> flags(list.begin() + inserts, list.end());
        EXPECT_EQ(flags, (std::vector<B>{{50, true}, {100, true}, {200, c.toggled}, {300, true}}))
            << "the flag pressed, and only it, toggled";
        EXPECT_EQ(list.Held(), -1);
    }
}

} // namespace
