// The value and range breakpoint editors under real mouse drags. Geometry: 410 x 110 pixels,
// time window 0..400 and value window 0..100, so time t is column t + 5 and value v row 105 - v
// (one tick and one value unit per pixel).

#include <cfloat>

#include <gtest/gtest.h>

#include "controls/KSBreakpointEdit.h"
#include "controls/KSRangeBreakpointEdit.h"
#include "tests/controls/timeline/TimelineTestSupport.h"

namespace {

using pf::test::EditorHost;
using pf::test::EditorWatch;
using pf::test::ListOf;
using pf::test::Move;
using pf::test::Press;
using pf::test::Release;

using Doubles = std::vector<PFDoubleBreakpoint>;

using pf::test::At;

// Holds one shown editor for the whole test, while the list under it can be replaced through Use
// as often as a table of cases needs.
class ValueEdit : public ::testing::Test {
protected:
    void Use(PFDoubleBreakpointList l)
    {
        // The list is filled before the watch is installed, because Install copies its items as
        // the state that must hold until the first lock. In the other order the first lock would
        // report the replacement itself as a change outside the hooks. Install also sets the event
        // and change records back to empty.
        list = std::move(l);
        watch.Install(*host.editor, list);
        host.editor->SetBreakpoints(&list);
    }
    void TearDown() override { watch.Check(); }

    EditorHost<KSBreakpointEdit> host{410, 110, 400.0, 0.0, 100.0};
    PFDoubleBreakpointList list;
    EditorWatch<PFDoubleBreakpoint> watch;
};

TEST_F(ValueEdit, DragsAreBoundedByTheNeighboursTimesAndTheValueLimits)
{
    struct Case {
        const char* what;
        int index;
        QPoint to;
        PFDoubleBreakpoint expected;
    };
    // The times come from the column less 5, then the neighbours bound them: column -20 is time
    // -25 and stops at 0, and time 350 stops at 200. Column 600 gives 595, beyond the visible
    // window, since the window does not bound a time. Row 108 is value -3 but still inside the
    // 110-pixel client, so it is clamped rather than taken as dragged off.
    const Case cases[] = {
        {"the first stays at time 0", 0, At(150, 70), {0, 70}},
        {"a middle one stops at the next time", 1, At(350, 40), {200, 40}},
        {"a middle one stops at the previous time", 1, QPoint(-20, 65), {0, 40}},
        {"the last has no right bound", 2, QPoint(600, 95), {595, 10}},
        {"values stop at the limits", 1, QPoint(105, 108), {100, 0}},
    };
    for (const Case& c : cases) {
        Use(ListOf<PFDoubleBreakpoint>({{0, 50}, {100, 50}, {200, 20}}));
        // A copy, since the drag rewrites the record.
        const PFDoubleBreakpoint start = list[c.index];
        Press(host.editor, At(start.time, start.value));
        ASSERT_EQ(host.editor->DragIndex(), c.index) << c.what;
        Move(host.editor, c.to);
        Release(host.editor, c.to);
        EXPECT_EQ(list[c.index], c.expected) << c.what;
        // Checked per case because the next Use takes a new starting state and would hide a late
        // change from TearDown.
        watch.Check();
    }
}

TEST_F(ValueEdit, ValuesAndTimesStopAtTheLimitsEvenFarOutside)
{
    Use(ListOf<PFDoubleBreakpoint>({{0, 50}, {100, 50}}));
    Press(host.editor, At(100, 50));
    Move(host.editor, QPoint(2000, 108)); // below the value window, still inside the editor
    Release(host.editor, QPoint(2000, 108));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[1].value, 0.0) << "the row beyond the window is clamped into the value limits";
    EXPECT_EQ(list[1].time, 1995.0);
}

TEST_F(ValueEdit, APressOnTheLineInsertsAfterEqualTimesAndDragsTheNewBreakpoint)
{
    Use(ListOf<PFDoubleBreakpoint>({{0, 20}, {100, 80}, {200, 80}}));
    // The line from 20 to 80 passes 50 at time 50, so the press hits the line and not a handle.
    Press(host.editor, At(50, 50));
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list[1], (PFDoubleBreakpoint{50, 50}));
    EXPECT_EQ(host.editor->DragIndex(), 1);
    EXPECT_EQ(watch.events, std::vector<std::string>{"begin"});
    Move(host.editor, At(60, 30));
    Release(host.editor, At(60, 30));
    EXPECT_EQ(list[1], (PFDoubleBreakpoint{60, 30}));
    EXPECT_EQ(watch.events, (std::vector<std::string>{"begin", "move", "end"}));
    // One change for the insertion and one for the move; the release at the point already reached
    // adds none.
    EXPECT_EQ(watch.changes, 2);

    // On a breakpoint's column but not on its handle: tested against the last breakpoint's row.
    const int before = list.Count();
    // The breakpoint at time 60 now has value 30, on row 75, fifty rows below this press. The hit
    // comes from the last breakpoint's value 80, on row 25.
    Press(host.editor, QPoint(65, 105 - 80)); // column 65 = time 60: a breakpoint's column
    EXPECT_EQ(list.Count(), before + 1) << "row of the last breakpoint's value counts as the line";
    EXPECT_EQ(list[2].time, 60.0) << "inserted after the breakpoint of equal time";
    Release(host.editor, QPoint(65, 25));
}

TEST_F(ValueEdit, AClickBesideTheLineInsertsClampedIntoTheLimits)
{
    // With a single breakpoint the line runs on level to its right, so there is a line to hit at
    // time 100.
    Use(ListOf<PFDoubleBreakpoint>({{0, 99}}));
    // Row 3 is value 102: three pixels above the line at 99 and above the limit.
    Press(host.editor, QPoint(105, 3));
    Release(host.editor, QPoint(105, 3));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[1].value, 100.0);
}

TEST_F(ValueEdit, DraggingOffAndBackAlternatesTheEventsAndReleasingOffErases)
{
    Use(ListOf<PFDoubleBreakpoint>({{0, 50}, {100, 50}, {200, 50}}));
    Press(host.editor, At(100, 50));
    // Leaving through the top ends the handle's move, and a later position below the bottom is
    // still off and reports nothing more. Coming back begins a new move without a "move" event of
    // its own, hence the strict alternation checked below.
    Move(host.editor, QPoint(105, -3));
    EXPECT_EQ(list[1], (PFDoubleBreakpoint{100, 50})) << "the record is unchanged while off";
    Move(host.editor, QPoint(105, 120));
    Move(host.editor, At(110, 40));
    Move(host.editor, QPoint(115, -1));
    EXPECT_EQ(watch.events, (std::vector<std::string>{"begin", "end", "begin", "end"}));
    EXPECT_TRUE(host.editor->DraggedOff());
    Release(host.editor, QPoint(115, -1));
    EXPECT_EQ(list.Count(), 2);
    // The former third breakpoint has moved up into the erased one's place.
    EXPECT_EQ(list[1], (PFDoubleBreakpoint{200, 50}));
    EXPECT_EQ(watch.events.back(), "end") << "no event for the erase";
}

TEST_F(ValueEdit, TheFirstBreakpointNeverGoesOff)
{
    Use(ListOf<PFDoubleBreakpoint>({{0, 50}, {100, 50}}));
    Press(host.editor, At(0, 50));
    // Row -20 would be value 125. The first breakpoint stays in the list, so the value is clamped
    // to 100 instead of marking it for erasure.
    Move(host.editor, QPoint(5, -20));
    Release(host.editor, QPoint(5, -20));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0], (PFDoubleBreakpoint{0, 100}));
}

TEST_F(ValueEdit, AHandleFarLeftOfTheViewLiesOnItsTrueSegment)
{
    Use(ListOf<PFDoubleBreakpoint>({{0, 0}, {20000, 100}}));
    host.editor->SetWindows(10000.0, 10400.0, 0.0, 100.0, -1.0);
    // Breakpoint 0 is at column -9995; its segment reaches column 5 + (20000-10000) = 10005.
    const QPoint p = host.editor->BreakpointToPixel(list.Items(), 0);
    // The column is held at -5000, and the row has to move along the segment with it, or the drawn
    // line would change its slope. Here f = 4995 / 20000 = 0.24975, and 105 - 24.975 is cut to row
    // 80 instead of staying at 105.
    EXPECT_EQ(p.x(), -5000);
    const float f = static_cast<float>(-5000 + 9995) / static_cast<float>(10005 + 9995);
    EXPECT_EQ(p.y(), static_cast<int>(105 + (5 - 105) * f));
    const QImage shown = pf::test::Grab(host.editor);
    // The true line crosses the view: at time 10000 (column 5) the value is 50 (row 55).
    bool dark = false;
    // Three rows either way leave room for the rounding of the end points and of the line itself.
    for (int y = 52; y <= 58; ++y)
        dark = dark || shown.pixelColor(5, y) == pf::ColorOf(pf::SysColor::WindowText);
    EXPECT_TRUE(dark);
}

// ---- range editor

using Ranges = std::vector<PFRangeBreakpoint>;

// The same arrangement as for the value editor, with the modifier keys supplied by the test.
class RangeEdit : public ::testing::Test {
protected:
    void Use(PFRangeBreakpointList l)
    {
        list = std::move(l);
        watch.Install(*host.editor, list);
        host.editor->SetBreakpoints(&list);
        // The hook reads the member when it is called, so a test may set keys after Use and have
        // it apply to the next press or move.
        host.editor->KeyState = [this] { return keys; };
    }
    void TearDown() override { watch.Check(); }

    EditorHost<KSRangeBreakpointEdit> host{410, 110, 400.0, 0.0, 100.0};
    PFRangeBreakpointList list;
    EditorWatch<PFRangeBreakpoint> watch;
    pf::ShiftState keys = 0;
};

TEST(RangeLimits, KeepLowBelowHighAndBothInsideTheLimits)
{
    struct Case {
        const char* what;
        double low0, high0, dLow, dHigh;
        float low, high;
    };
    // The two deltas are cut together when they belong together. Moving 10..50 by -15 has only 10
    // to go, so both edges move by -10 and the width of 40 survives; in 5..50 with -10 and +10 the
    // low edge can move by 5, so the high one gets 5 too. Edges that would cross, such as 55 and
    // 45, meet at 50.
    const Case cases[] = {
        {"free move", 20, 60, 5, 0, 25, 60},
        {"band moved together against the minimum stays together", 10, 50, -15, -15, 0, 40},
        {"symmetric change against the minimum stays symmetric", 5, 50, -10, 10, 0, 55},
        {"low alone against the minimum", 3, 50, -10, 0, 0, 50},
        {"band moved together against the maximum", 40, 90, 20, 20, 50, 100},
        {"symmetric change against the maximum", 40, 95, -10, 10, 35, 100},
        {"high dragged through low stops on it", 40, 60, 0, -30, 40, 40},
        {"low dragged through high stops on it", 40, 60, 30, 0, 60, 60},
        {"symmetric narrowing past each other meets in the middle", 40, 60, 15, -15, 50, 50},
    };
    for (const Case& c : cases) {
        // Both start outside the limits, so an output left unwritten fails the comparison.
        float low = -1, high = -1;
        KSRangeBreakpointEdit::ApplyLimits(c.low0, c.high0, c.dLow, c.dHigh, 0.0, 100.0, low, high);
        EXPECT_FLOAT_EQ(low, c.low) << c.what;
        EXPECT_FLOAT_EQ(high, c.high) << c.what;
    }
}

TEST_F(RangeEdit, TheKeysChooseWhichEdgesMove)
{
    struct Case {
        const char* what;
        pf::ShiftState keys;
        PFRangeBreakpoint expected;
    };
    // The high handle of breakpoint 1 (high 60, row 45; its glyph hangs above the point) is
    // pressed at row 43 and moved to row 33: 10 up, plus the two rows every move reads above.
    const Case cases[] = {
        {"no key: the grabbed edge", 0, {100, 30, 72}},
        {"Shift: both", pf::ssShift, {100, 42, 72}},
        {"Alt: only the other", pf::ssAlt, {100, 42, 60}},
        {"Shift and Alt: against each other", pf::ssShift | pf::ssAlt, {100, 18, 72}},
    };
    for (const Case& c : cases) {
        Use(ListOf<PFRangeBreakpoint>({{0, 30, 60}, {100, 30, 60}}));
        keys = c.keys;
        Press(host.editor, QPoint(105, 43));
        ASSERT_EQ(host.editor->DragIndex(), 1) << c.what;
        ASSERT_EQ(host.editor->Edge(), 1) << c.what;
        Move(host.editor, QPoint(105, 33));
        Release(host.editor, QPoint(105, 33));
        EXPECT_EQ(list[1], c.expected) << c.what;
    }
}

TEST_F(RangeEdit, TheFirstMoveShiftsByTwoPixelsEvenWithoutVerticalMovement)
{
    Use(ListOf<PFRangeBreakpoint>({{0, 30, 60}, {100, 30, 60}}));
    Press(host.editor, QPoint(105, 77)); // on the low handle (low 30 = row 75)
    ASSERT_EQ(host.editor->Edge(), 0);
    // The distance is taken from the pressed row 77 and not from the handle's row 75: no rows
    // moved plus the fixed two gives 30 + 2 = 32.
    Move(host.editor, QPoint(105, 77));
    Release(host.editor, QPoint(105, 77));
    EXPECT_EQ(list[1].low, 32.0f);
}

TEST_F(RangeEdit, TheHighEdgeGoesOffOnlyAboveAndTheLowOnlyBelow)
{
    Use(ListOf<PFRangeBreakpoint>({{0, 30, 60}, {100, 30, 60}}));
    Press(host.editor, QPoint(105, 43));
    // Row 130 asks for 60 - 87 + 2 = -25, far below the low edge at 30, which is where the high
    // edge stops.
    Move(host.editor, QPoint(105, 130));
    Release(host.editor, QPoint(105, 130));
    ASSERT_EQ(list.Count(), 2) << "a high handle below the editor is clamped, not deleted";
    EXPECT_EQ(list[1].high, 30.0f) << "and stops on the low edge";

    Use(ListOf<PFRangeBreakpoint>({{0, 30, 60}, {100, 30, 60}}));
    Press(host.editor, QPoint(105, 77));
    Move(host.editor, QPoint(105, -5));
    Release(host.editor, QPoint(105, -5));
    ASSERT_EQ(list.Count(), 2) << "a low handle above the editor is not deleted";

    Use(ListOf<PFRangeBreakpoint>({{0, 30, 60}, {100, 30, 60}}));
    Press(host.editor, QPoint(105, 43));
    Move(host.editor, QPoint(105, -5));
    Release(host.editor, QPoint(105, -5));
    // Dragging one edge off removes the whole breakpoint, both its edges included.
    EXPECT_EQ(list.Count(), 1) << "a high handle above the editor is deleted";

    Use(ListOf<PFRangeBreakpoint>({{0, 30, 60}, {100, 30, 60}}));
    Press(host.editor, QPoint(105, 77));
    Move(host.editor, QPoint(105, 140));
    Release(host.editor, QPoint(105, 140));
    EXPECT_EQ(list.Count(), 1) << "a low handle below the editor is deleted";
}

TEST_F(RangeEdit, AClickOnTheHighCurveKeepsTheLowCurve)
{
    Use(ListOf<PFRangeBreakpoint>({{0, 20, 60}, {200, 40, 80}}));
    // At time 100 the low curve is at 30 and the high curve at 70 (row 35).
    Press(host.editor, QPoint(105, 36));
    Release(host.editor, QPoint(105, 36));
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list[1].time, 100.0);
    EXPECT_EQ(list[1].low, 30.0f);
    EXPECT_NEAR(list[1].high, 69.0f, 0.01f);
}

TEST_F(RangeEdit, AClickOnANarrowBandNeverStoresLowAboveHigh)
{
    // The curves lie on rows 55 and 54, one row apart, so one press can be near both. Storing 52
    // as the low edge beside a high of 51 would turn the band upside down.
    Use(ListOf<PFRangeBreakpoint>({{0, 50, 51}}));
    Press(host.editor, QPoint(205, 53)); // row 53 = value 52: the low curve's reach, above high
    Release(host.editor, QPoint(205, 53));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_LE(list[1].low, list[1].high);
}

} // namespace
