// A channel that records while one of its records is dragged: between two mouse steps the audio
// thread inserts into the list (the recording path, PFAutomationList::InsertWithinRoom, under the
// graph lock), which shifts the records after the insert by one place. Each editor must keep on
// the record it took: the drag moves that record and no other, the list stays in time order, and
// a release off the panel erases the dragged record, not a neighbour.
// Geometry as in the other timeline tests: 410 pixels wide, time window 0..400, so time t is
// column t + 5; the value and range editors are 110 high with values 0..100, the flag editors 50
// high with the baseline on row 35.

#include <mutex>
#include <string>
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

} // namespace
