// The breakpoint editors over long lists: a whole render draws only the records that reach the
// client area, and must leave exactly the picture that drawing every record leaves; a step of the
// play cursor repaints its old and new columns and nothing else; a drag step over a whole long
// list in view allocates little once the editor has drawn it.
// Geometry: 410 x 110 (the flag editors 410 x 50), values 0..100 (value v on row 105 - v); the
// time window varies.

#include <algorithm>
#include <climits>
#include <cmath>
#include <type_traits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QPaintEvent>
#include <QRegion>

#include "controls/KSBoolBreakpointEdit.h"
#include "controls/KSBreakpointEdit.h"
#include "controls/KSPresetBreakpointEdit.h"
#include "controls/KSRangeBreakpointEdit.h"
#include "tests/support/AllocationCounter.h"
#include "tests/controls/timeline/TimelineTestSupport.h"

namespace long_list {

using pf::test::EditorHost;

constexpr int kWidth = 410, kHeight = 110;

class LongEdit : public KSBreakpointEdit {
public:
    using KSBreakpointEdit::KSBreakpointEdit;
    using KSBreakpointEdit::kCopyChunk;

    QRegion painted;

    // The client area as the editor's own whole render leaves it.
    QImage Rendered()
    {
        RenderBitmap();
        return Bitmap().copy(0, 0, kWidth, kHeight);
    }
    // The client area with every breakpoint drawn: the line from the first through all others
    // (the dragged one left out while it is off), the level tail to the right edge, then every
    // handle. The editor's bitmap is left as it was.
    QImage EveryBreakpointDrawn()
    {
        const QImage kept = Bitmap().copy();
        PrepareBitmap();
        const std::vector<PFDoubleBreakpoint> items = Breakpoints()->Items();
        const int n = static_cast<int>(items.size());
        const auto skipped = [&](int i) { return i == DragIndex() && DraggedOff(); };
        pf::Canvas c(&MutableBitmap());
        c.SetPenColor(pf::SysColor::WindowText);
        c.SetPenWidth(1);
        QPoint at = BreakpointToPixel(items, 0);
        c.MoveTo(at.x(), at.y());
        for (int i = 1; i < n; ++i) {
            if (!skipped(i)) {
                at = BreakpointToPixel(items, i);
                c.LineTo(at.x(), at.y());
            }
        }
        c.LineTo(ClientWidth(), at.y());
        for (int i = 0; i < n; ++i) {
            if (!skipped(i)) {
                const QPoint p = BreakpointToPixel(items, i);
                pf::DrawBreakpointHandle(c, p.x(), p.y());
            }
        }
        const QImage all = Bitmap().copy(0, 0, kWidth, kHeight);
        MutableBitmap() = kept;
        return all;
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        painted += event->region();
        KSBreakpointEdit::paintEvent(event);
    }
};

// "" when equal, else the first pixel that differs.
std::string Difference(const QImage& got, const QImage& want)
{
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            if ((got.pixel(x, y) & 0xffffffu) != (want.pixel(x, y) & 0xffffffu))
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                       pf::test::PixelName(got, x, y) + ", with every breakpoint drawn " +
                       pf::test::PixelName(want, x, y);
    return "";
}

// A saw of breakpoints every `step` ticks from 0 to `end`, between values 10 and 90.
PFDoubleBreakpointList Saw(double step, double end)
{
    PFDoubleBreakpointList list;
    int i = 0;
    for (double t = 0.0; t <= end; t += step, ++i)
        list.Append({t, i % 2 ? 90.0 : 10.0});
    return list;
}

// perTick breakpoints a tick from time 0, count of them, their values scattered over 11 levels
// between 10 and 90.
PFDoubleBreakpointList Scatter(int perTick, int count)
{
    PFDoubleBreakpointList list;
    for (int i = 0; i < count; ++i)
        list.Append({static_cast<double>(i) / perTick, 50.0 + 40.0 * ((i * 7) % 11 - 5) / 5.0});
    return list;
}

// count records whose times run over ticks 0 .. 400 again and again, about 7 a column on a panel
// of those 400 ticks (a list out of time order, as a document edited by hand may hold it); record
// i is make(i, its time).
template <class R, class Make>
PFAutomationList<R> Unordered(int count, Make make)
{
    PFAutomationList<R> list;
    for (int i = 0; i < count; ++i)
        list.Append(make(i, static_cast<double>((i * 37) % 401) + 0.25 * (i % 3)));
    return list;
}

PFDoubleBreakpointList UnorderedValues()
{
    return Unordered<PFDoubleBreakpoint>(3000, [](int i, double t) {
        return PFDoubleBreakpoint{t, 50.0 + 40.0 * ((i * 7) % 11 - 5) / 5.0};
    });
}

TEST(LongList, AWholeRenderLeavesThePictureOfEveryBreakpointDrawn)
{
    struct Case {
        const char* what;
        PFDoubleBreakpointList list;
        double start, end;
        // A drag compared while it lasts: the press, then the moves (none: no drag).
        std::vector<QPoint> drag = {};
    };
    Case cases[] = {
        {"a window inside a long saw", Saw(1.0, 5000.0), 2000.0, 2400.0},
        // At 4 columns a tick, breakpoints lie on columns 3, 7, ... and 407, 411: the handles of
        // the ones just outside reach in, and the ones after them only run the line in and out.
        {"handles just outside either edge", Saw(1.0, 500.0), 100.5, 200.5},
        // A breakpoint on every column: the handles of the three just outside either edge reach in.
        {"a breakpoint a column", Saw(0.25, 500.0), 100.3, 200.3},
        // 200 columns a tick: the neighbours lie thousands of columns out, drawn at the clamp
        // columns on their true segments, which cross the whole picture.
        {"zoomed far in", Saw(1.0, 500.0), 250.3, 252.3},
        // 25 breakpoints a column: bunched handles and lines.
        {"zoomed far out", Saw(0.1, 10000.0), 0.0, 1000.0},
        // 20 breakpoints a column on rows all over: lines up and down each column, handles on
        // many rows of it.
        {"dense, values all over", Scatter(20, 20000), 200.0, 600.0},
        // All 20,000 of them on the panel, 50 a column.
        {"zoomed out over the whole list", Scatter(20, 20000), 0.0, 1000.0},
        // A dense list dragged: the strip drawing thins what it draws too.
        {"dense, a breakpoint dragged", Scatter(20, 20000), 200.0, 600.0, {QPoint(305, 105 - 58), QPoint(305, 30)}},
        {"past the last breakpoint: the tail", Saw(3.0, 300.0), 299.0, 700.0},
        {"before the first breakpoint", Saw(3.0, 300.0), -300.0, 100.0},
        // The breakpoint at 350, dragged past the right edge and then off the panel, is the first
        // right of it: the line from 300 runs on to 900 across the right part of the picture.
        {"dragged off just past the right edge", pf::test::ListOf<PFDoubleBreakpoint>({{0, 50}, {300, 20}, {350, 50}, {900, 90}}),
         0.0, 400.0, {pf::test::At(350, 50), QPoint(430, 55), QPoint(430, -5)}},
        // Out of time order: the line runs back and forth over the whole panel; the breakpoint
        // at 37.25 (value 66) dragged up and down, the picture drawn again at each step.
        {"out of time order", UnorderedValues(), 0.0, 400.0},
        {"out of time order, a breakpoint dragged", UnorderedValues(), 0.0, 400.0,
         {QPoint(42, 105 - 66), QPoint(42, 20), QPoint(43, 90), QPoint(42, 50)}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        EditorHost<LongEdit> host{kWidth, kHeight, 400.0, 0.0, 100.0};
        LongEdit& editor = *host.editor;
        editor.SetCaption("Flanger.Gain");
        editor.SetBreakpoints(&c.list);
        editor.SetWindows(c.start, c.end, 0.0, 100.0, -1.0);
        if (!c.drag.empty()) {
            pf::test::Press(&editor, c.drag.front());
            ASSERT_NE(editor.DragIndex(), -1);
            for (std::size_t k = 1; k < c.drag.size(); ++k)
                pf::test::Move(&editor, c.drag[k]);
        }
        EXPECT_EQ(Difference(editor.Rendered(), editor.EveryBreakpointDrawn()), "");
        if (!c.drag.empty())
            pf::test::Release(&editor, c.drag.back());
    }
}

// A breakpoint dragged off the panel is left out of the line; the window then moves so that it
// is the last breakpoint before the left edge, where the render's copy would begin.
TEST(LongList, ABreakpointDraggedOffAtTheLeftEdgeStaysOutOfTheLine)
{
    EditorHost<LongEdit> host{kWidth, kHeight, 400.0, 0.0, 100.0};
    LongEdit& editor = *host.editor;
    // Breakpoint 10 is at 300 (value 10), between two at value 90: left out, the line through
    // its neighbours is level; from it, the line would climb into the picture.
    PFDoubleBreakpointList list = Saw(30.0, 3000.0);
    editor.SetBreakpoints(&list);
    pf::test::Press(&editor, pf::test::At(300, 12));
    ASSERT_EQ(editor.DragIndex(), 10);
    pf::test::Move(&editor, QPoint(305, -5));
    ASSERT_TRUE(editor.DraggedOff());
    for (const double start : {303.0, 310.0, 320.0, 330.0, 340.0}) {
        SCOPED_TRACE("window from " + std::to_string(start));
        editor.SetWindows(start, start + 400.0, 0.0, 100.0, -1.0);
        EXPECT_EQ(Difference(editor.Rendered(), editor.EveryBreakpointDrawn()), "");
    }
    pf::test::Release(&editor, QPoint(305, -5));
}

// The play cursor's step over a long list repaints its old and new columns only, and the panel
// then shows a whole render with the line XOR-ed over it.
TEST(LongList, ACursorStepRepaintsItsOldAndNewColumnsOnly)
{
    EditorHost<LongEdit> host{kWidth, kHeight, 400.0, 0.0, 100.0};
    LongEdit& editor = *host.editor;
    PFDoubleBreakpointList list = Saw(0.01, 1000.0);
    editor.SetBreakpoints(&list);
    editor.SetWindows(200.0, 600.0, 0.0, 100.0, 300.0);
    editor.SetCursorTime(300.0);
    QApplication::processEvents();
    const struct {
        double time;
        int column;
    } steps[] = {{300.5, 105}, {301.0, 106}, {350.0, 155}, {349.0, 154}};
    int old = editor.CursorColumn();
    for (const auto& s : steps) {
        SCOPED_TRACE("to " + std::to_string(s.time));
        editor.painted = QRegion();
        editor.SetCursorTime(s.time);
        QApplication::processEvents();
        ASSERT_EQ(editor.CursorColumn(), s.column);
        const QRegion columns = old == s.column ? QRegion() : QRegion(old, 0, 1, kHeight) + QRegion(s.column, 0, 1, kHeight);
        EXPECT_TRUE(editor.painted == columns) << "repainted " << editor.painted.boundingRect().x() << "+"
                                               << editor.painted.boundingRect().width() << " in "
                                               << editor.painted.rectCount() << " rectangles";
        QImage want = editor.EveryBreakpointDrawn();
        for (int y = 0; y < kHeight; ++y)
            want.setPixel(s.column, y, want.pixel(s.column, y) ^ 0x808080u);
        const QImage shown = editor.grab().toImage().convertToFormat(QImage::Format_RGB32).copy(0, 0, kWidth, kHeight);
        EXPECT_EQ(Difference(shown, want), "");
        old = s.column;
    }
}

// The range and flag editors with the picture of every record drawn by their own drawing of a
// copy of the list, given the whole list.
template <class E, class R>
class WholeDrawn : public E {
public:
    using E::E;

    QImage Rendered()
    {
        this->RenderBitmap();
        return this->Bitmap().copy(0, 0, this->ClientWidth(), this->ClientHeight());
    }
    // The editor's bitmap is left as it was.
    QImage EveryRecordDrawn(const PFAutomationList<R>& list)
    {
        const QImage kept = this->Bitmap().copy();
        this->PrepareBitmap();
        this->SetDrawEvery(true);
        typename KSTimelinePanel::template DrawnRecords<R> d;
        d.items = list.Items();
        d.count = list.Count();
        d.drag = this->DragIndex();
        if (d.drag >= 0 && d.drag < d.count)
            d.dragged = list[d.drag];
        if constexpr (std::is_same_v<E, KSRangeBreakpointEdit>) {
            this->DrawRecords(d);
        } else {
            pf::Canvas c(&this->MutableBitmap());
            this->DrawRecords(c, d, 0, this->ClientWidth());
        }
        this->SetDrawEvery(false);
        const QImage all = this->Bitmap().copy(0, 0, this->ClientWidth(), this->ClientHeight());
        this->MutableBitmap() = kept;
        return all;
    }
};

// A window and what the user does before the picture is compared: a press and moves (a drag
// that is still held, or the pointer resting over the panel), and then the window moved on.
template <class R>
struct WindowCase {
    const char* what;
    PFAutomationList<R> list;
    double start, end;
    std::vector<QPoint> pointer = {};
    bool press = true;
    double startAfter = NAN;
};

template <class E, class R>
void RunWindowCases(int height, std::vector<WindowCase<R>>& cases, void (*bind)(E&, PFAutomationList<R>&))
{
    for (WindowCase<R>& c : cases) {
        SCOPED_TRACE(c.what);
        EditorHost<WholeDrawn<E, R>> host{kWidth, height, 400.0, 0.0, 100.0};
        auto& editor = *host.editor;
        editor.SetCaption("Flanger.Gain");
        bind(editor, c.list);
        editor.SetWindows(c.start, c.end, 0.0, 100.0, -1.0);
        if (!c.pointer.empty()) {
            if (c.press) {
                pf::test::Press(&editor, c.pointer.front());
                ASSERT_NE(editor.DragIndex(), -1);
            } else {
                pf::test::Move(&editor, c.pointer.front());
            }
            for (std::size_t k = 1; k < c.pointer.size(); ++k)
                pf::test::Move(&editor, c.pointer[k]);
        }
        if (!std::isnan(c.startAfter))
            editor.SetWindows(c.startAfter, c.startAfter + (c.end - c.start), 0.0, 100.0, -1.0);
        const QImage rendered = editor.Rendered();
        EXPECT_EQ(Difference(rendered, editor.EveryRecordDrawn(c.list)), "");
        if (c.press && !c.pointer.empty())
            pf::test::Release(&editor, c.pointer.back());
    }
}

// A band every `step` ticks from 0 to `end`, its edges zigzagging between 10 and 90.
PFRangeBreakpointList Band(double step, double end)
{
    PFRangeBreakpointList list;
    int i = 0;
    for (double t = 0.0; t <= end; t += step, ++i)
        list.Append({t, i % 2 ? 40.0f : 10.0f, i % 2 ? 90.0f : 60.0f});
    return list;
}

// perTick records a tick from time 0, count of them, their edges varying from record to record.
PFRangeBreakpointList Jagged(int perTick, int count)
{
    PFRangeBreakpointList list;
    for (int i = 0; i < count; ++i) {
        const float mid = 50.0f + 20.0f * static_cast<float>((i * 7) % 11 - 5) / 5.0f;
        list.Append({static_cast<double>(i) / perTick, mid - 10.0f - static_cast<float>(i % 3),
                     mid + 10.0f + static_cast<float>(i % 5)});
    }
    return list;
}

TEST(LongList, AWholeRangeRenderLeavesThePictureOfEveryRecordDrawn)
{
    std::vector<WindowCase<PFRangeBreakpoint>> cases;
    cases.push_back({"a window inside a long band", Band(1.0, 3000.0), 1300.0, 1700.0});
    // At 4 columns a tick, points lie on columns 3, 7, ... and 407, 411: the handles of the ones
    // just outside reach in (4 columns either side).
    cases.push_back({"handles just outside either edge", Band(1.0, 500.0), 100.5, 200.5});
    cases.push_back({"a record a column", Band(0.25, 500.0), 100.3, 200.3});
    cases.push_back({"zoomed far in", Band(1.0, 500.0), 250.3, 252.3});
    cases.push_back({"zoomed far out", Band(0.5, 1500.0), 250.0, 1250.0});
    // 20 records a column whose edges vary from record to record, and all 20,000 on the panel.
    cases.push_back({"dense, edges varying", Jagged(20, 20000), 200.0, 600.0});
    cases.push_back({"zoomed out over the whole list", Jagged(20, 20000), 0.0, 1000.0});
    cases.push_back({"past the last record: the tail", Band(3.0, 300.0), 299.0, 700.0});
    cases.push_back({"before the first record", Band(3.0, 300.0), -300.0, 100.0});
    // The high point at 350 dragged past the right edge and off above the panel: the band runs on
    // from 300 to 900.
    cases.push_back({"dragged off just past the right edge",
                     pf::test::ListOf<PFRangeBreakpoint>({{0, 20, 60}, {300, 10, 30}, {350, 40, 80}, {900, 50, 95}}), 0.0,
                     400.0, {pf::test::At(350, 82), QPoint(430, 25), QPoint(430, -5)}});
    // The high point at 50 dragged off, then the window moved on so that it is the last record
    // left of the picture: the band runs in from the record at 0.
    cases.push_back({"dragged off, then left of the picture",
                     pf::test::ListOf<PFRangeBreakpoint>({{0, 20, 95}, {50, 10, 30}, {100, 40, 60}, {900, 50, 70}}), 0.0,
                     400.0, {pf::test::At(50, 32), QPoint(60, -5)}, true, 95.0});
    const auto unordered = Unordered<PFRangeBreakpoint>(3000, [](int i, double t) {
        const float mid = 50.0f + 20.0f * static_cast<float>((i * 7) % 11 - 5) / 5.0f;
        return PFRangeBreakpoint{t, mid - 10.0f - static_cast<float>(i % 3), mid + 10.0f + static_cast<float>(i % 5)};
    });
    // Out of time order the band's outline runs back and forth over the whole panel; the low
    // point of the record at 37.25 (low 53) dragged, the band rendered again at each step.
    cases.push_back({"out of time order", unordered, 0.0, 400.0});
    cases.push_back({"out of time order, a record dragged", unordered, 0.0, 400.0,
                     {QPoint(42, 105 - 53 + 2), QPoint(42, 70), QPoint(43, 30), QPoint(42, 60)}});
    RunWindowCases<KSRangeBreakpointEdit, PFRangeBreakpoint>(110, cases, [](KSRangeBreakpointEdit& e, PFRangeBreakpointList& l) {
        e.KeyState = [] { return pf::ShiftState{0}; };
        e.SetBreakpoints(&l);
    });
}

// A drag step over a long list copies out of the list, inside the lock hooks, only what it draws
// or moves: the dragged record with its neighbours (5 records at most) and the records that reach
// the part of the picture drawn again (the range editor renders the window again), never the
// whole list. The picture the steps leave is the one every record drawn leaves.
// The list holds 100,001 records 10 ticks apart; the window shows 40 of them, and the record at
// 500200 (pressed at `press`) lies on column 205. Returns the picture the steps leave.
template <class E, class R>
QImage DragOverALongList(E& editor, PFAutomationList<R>& list, QPoint press)
{
    constexpr double kStart = 500000.0;
    const std::vector<QPoint> steps = {{205, 60}, {207, 40}, {203, 70}, {206, 75}, {204, 30}};
    editor.SetWindows(kStart, kStart + 400.0, 0.0, 100.0, -1.0);
    long long copied = editor.RecordsCopied();
    editor.Refresh();
    const long long window = editor.RecordsCopied() - copied;
    EXPECT_LT(window, 50) << "a render copies what the window shows";
    pf::test::Press(&editor, press);
    EXPECT_EQ(editor.DragIndex(), 50020);
    for (const QPoint& p : steps) {
        copied = editor.RecordsCopied();
        pf::test::Move(&editor, p);
        EXPECT_LE(editor.RecordsCopied() - copied, window + 5) << "a step to " << p.x() << ", " << p.y();
    }
    EXPECT_EQ(list.Held(), 50020);
    const QImage picture = editor.Bitmap().copy(0, 0, kWidth, kHeight);
    pf::test::Release(&editor, steps.back());
    return picture;
}

TEST(LongList, ADragStepCopiesOnlyWhatItDrawsOrMoves)
{
    {
        SCOPED_TRACE("value");
        EditorHost<LongEdit> host{kWidth, kHeight, 400.0, 0.0, 100.0};
        LongEdit& editor = *host.editor;
        PFDoubleBreakpointList list = Saw(10.0, 1e6);
        editor.SetBreakpoints(&list);
        const QImage picture = DragOverALongList(editor, list, QPoint(205, 105 - 10));
        EXPECT_EQ(Difference(picture, editor.EveryBreakpointDrawn()), "");
        EXPECT_EQ(list[50020].value, 105 - 30);
    }
    {
        SCOPED_TRACE("range");
        using Range = WholeDrawn<KSRangeBreakpointEdit, PFRangeBreakpoint>;
        EditorHost<Range> host{kWidth, kHeight, 400.0, 0.0, 100.0};
        Range& editor = *host.editor;
        editor.KeyState = [] { return pf::ShiftState{0}; };
        PFRangeBreakpointList list = Band(10.0, 1e6);
        editor.SetBreakpoints(&list);
        const QImage picture = DragOverALongList(editor, list, QPoint(205, 105 - 10 + 2)); // under the low point
        EXPECT_EQ(Difference(picture, editor.EveryRecordDrawn(list)), "");
    }
}

// Flags every `step` ticks from `from` to `end`, on and off by turns (a pair on, one off).
PFBoolTimepointList Flags(double step, double end, double from = 0.0)
{
    PFBoolTimepointList list;
    int i = 0;
    for (double t = from; t <= end; t += step, ++i)
        list.Append({t, i % 3 != 2});
    return list;
}

TEST(LongList, AWholeBoolRenderLeavesThePictureOfEveryFlagDrawn)
{
    using pf::test::ListOf;
    using B = PFBoolTimepoint;
    std::vector<WindowCase<B>> cases;
    cases.push_back({"a window inside a long list", Flags(7.0, 70000.0), 30000.0, 30400.0});
    // Flags 7 columns apart: the banners of those just left of the picture reach in, and the bars
    // of the ones further out run in.
    cases.push_back({"banners and bars just outside either edge", Flags(7.0, 1000.0), 103.3, 503.3});
    cases.push_back({"a bar across the whole picture", ListOf<B>({{0, true}, {10000, false}}), 5000.0, 5400.0});
    cases.push_back({"a bar ending inside", ListOf<B>({{0, true}, {5010, false}, {9000, true}}), 5000.0, 5400.0});
    cases.push_back({"the last flag far left: its bar to the right edge", ListOf<B>({{0, false}, {100, true}}), 5000.0,
                     5400.0});
    cases.push_back({"zoomed far in", Flags(1.0, 500.0), 250.3, 252.3});
    cases.push_back({"zoomed far out", Flags(0.1, 10000.0), 0.0, 1000.0});
    // 20 flags a tick, on and off by turns, and all 20,000 of them on the panel.
    cases.push_back({"dense", Flags(0.05, 1000.0), 200.0, 600.0});
    // Flags on one column: the last one shows on top.
    cases.push_back({"flags on one column", ListOf<B>({{100.0, true}, {100.2, true}, {100.4, false}}), 0.0, 400.0});
    cases.push_back({"zoomed out over the whole list", Flags(0.05, 1000.0), 0.0, 1000.0});
    cases.push_back({"dense, a flag dragged", Flags(0.05, 1000.0), 200.0, 600.0,
                     {QPoint(305, 25), QPoint(250, 25), QPoint(252, 25)}});
    cases.push_back({"before the first flag", Flags(3.0, 300.0, 100.0), -300.0, 100.0});
    // The flag at 350 ends the bar of the one at 300; dragged past the right edge (beyond the
    // reach of its banner) and off the panel, the bar runs on to the flag at 900.
    cases.push_back({"dragged off past the right edge",
                     ListOf<B>({{0, false}, {300, true}, {350, false}, {900, false}}), 0.0, 400.0,
                     {QPoint(355, 25), QPoint(460, 25), QPoint(460, -5)}});
    // The flag at 50 dragged off, then the window moved on so that it is the last flag left of the
    // picture: the bar of the flag at 0 runs in to the flag at 100.
    cases.push_back({"dragged off, then left of the picture", ListOf<B>({{0, true}, {50, false}, {100, true}, {300, false}}),
                     0.0, 400.0, {QPoint(55, 25), QPoint(60, -5)}, true, 90.0});
    cases.push_back({"a flag dragged far along a long list", Flags(7.0, 70000.0), 30000.0, 30400.0,
                     {QPoint(5 + 7 * 4 + 2, 25), QPoint(300, 25), QPoint(3000, 25)}});
    const auto unordered = Unordered<B>(3000, [](int i, double t) { return B{t, i % 3 != 2}; });
    // Out of time order: bars run back and forth under the flags; the flag at 37.25 dragged along
    // (past its neighbours in list order, which draws the whole picture again).
    cases.push_back({"out of time order", unordered, 0.0, 400.0});
    cases.push_back({"out of time order, a flag dragged", unordered, 0.0, 400.0,
                     {QPoint(42, 33), QPoint(120, 25), QPoint(250, 25), QPoint(251, 25)}});
    RunWindowCases<KSBoolBreakpointEdit, B>(50, cases, [](KSBoolBreakpointEdit& e, PFBoolTimepointList& l) {
        e.SetTimepoints(&l);
    });
}

// Flags every `step` ticks from 0 to `end`, their presets counting through the slots.
PFPresetTimepointList Presets(double step, double end)
{
    PFPresetTimepointList list;
    int i = 0;
    for (double t = 0.0; t <= end; t += step, ++i)
        list.Append({t, i % 20});
    return list;
}

TEST(LongList, AWholePresetRenderLeavesThePictureOfEveryFlagDrawn)
{
    std::vector<WindowCase<PFPresetTimepoint>> cases;
    cases.push_back({"a window inside a long list", Presets(9.0, 90000.0), 45000.0, 45400.0});
    cases.push_back({"banners just outside either edge", Presets(9.0, 1000.0), 103.3, 503.3});
    cases.push_back({"zoomed far in", Presets(1.0, 500.0), 250.3, 252.3});
    cases.push_back({"zoomed far out", Presets(0.1, 10000.0), 0.0, 1000.0});
    // 20 flags a tick, and all 20,000 of them on the panel; a number box raised in a dense list.
    cases.push_back({"dense", Presets(0.05, 1000.0), 200.0, 600.0});
    // Flags on one column: the last one shows on top.
    cases.push_back({"flags on one column", pf::test::ListOf<PFPresetTimepoint>({{100.0, 0}, {100.2, 7}, {100.4, 12}}),
                     0.0, 400.0});
    cases.push_back({"zoomed out over the whole list", Presets(0.05, 1000.0), 0.0, 1000.0});
    cases.push_back({"dense, a number box raised", Presets(0.05, 1000.0), 200.0, 600.0,
                     {QPoint(305 + 15, 35 - 13)}, false});
    // The pointer over the number box of a flag thousands of places into the list raises it.
    cases.push_back({"a number box raised far along the list", Presets(30.0, 300000.0), 150000.0, 150400.0,
                     {QPoint(95 + 15, 35 - 13)}, false});
    cases.push_back({"a flag dragged far along a long list", Presets(9.0, 90000.0), 45000.0, 45400.0,
                     {QPoint(5 + 9 * 4, 25), QPoint(300, 25), QPoint(3000, 25)}});
    cases.push_back({"a flag dragged off", Presets(9.0, 90000.0), 45000.0, 45400.0,
                     {QPoint(5 + 9 * 4, 25), QPoint(300, 25), QPoint(300, -5)}});
    const auto unordered = Unordered<PFPresetTimepoint>(3000, [](int i, double t) { return PFPresetTimepoint{t, i % 20}; });
    // Out of time order the flags in view are found by time, the last in list order on each
    // column drawn, in list order.
    cases.push_back({"out of time order", unordered, 0.0, 400.0});
    cases.push_back({"out of time order, a number box raised", unordered, 0.0, 400.0, {QPoint(42 + 15, 35 - 13)}, false});
    cases.push_back({"out of time order, a flag dragged", unordered, 0.0, 400.0,
                     {QPoint(42, 33), QPoint(120, 25), QPoint(250, 25), QPoint(251, 25)}});
    cases.push_back({"out of time order, a flag dragged off", unordered, 0.0, 400.0,
                     {QPoint(42, 33), QPoint(120, 25), QPoint(120, -5)}});
    RunWindowCases<KSPresetBreakpointEdit, PFPresetTimepoint>(50, cases, [](KSPresetBreakpointEdit& e, PFPresetTimepointList& l) {
        e.SetTimepoints(&l);
    });
}

} // namespace long_list

namespace long_list {

// A list out of time order (as a document edited by hand holds it): 300,000 breakpoints whose
// times run over the window's 400 ticks again and again, so that every handle place holds many
// of them and only the first in list order is the one a hit test answers.
PFDoubleBreakpointList Shuffled()
{
    PFDoubleBreakpointList list;
    for (int i = 0; i < 300000; ++i)
        list.Append({static_cast<double>((i * 37) % 401) + 0.25 * (i % 3), static_cast<double>((i * 13) % 91) + 5.0});
    return list;
}

// The handle under the pointer as a walk of the whole list answers it: the first in list order.
int FirstHandleAt(const LongEdit& editor, const PFDoubleBreakpointList& list, QPoint p)
{
    for (int i = 0; i < list.Count(); ++i) {
        const QPoint h = editor.BreakpointToPixel(list.Items(), i);
        if (h.x() - 4 < p.x() && p.x() < h.x() + 4 && h.y() - 4 < p.y() && p.y() < h.y() + 4)
            return i;
    }
    return -1;
}

// On a list out of time order a hover or a press reads, inside a hold of the lock hooks, at most
// what one hold of copying the list copies (the first search copies the list, a hold at a time),
// and after that nothing but what changed since; the press still takes hold of the first
// breakpoint under the pointer, also when recording inserts (here: before every record) while
// the editor searches.
TEST(LongList, AHitTestOfAListOutOfTimeOrderHoldsTheLockForAFewRecords)
{
    EditorHost<LongEdit> host{kWidth, kHeight, 400.0, 0.0, 100.0};
    LongEdit& editor = *host.editor;
    PFDoubleBreakpointList list = Shuffled();
    ASSERT_FALSE(list.Ordered());
    // The render copies the list, a hold at a time.
    editor.ResetLongestHold();
    editor.SetBreakpoints(&list);
    EXPECT_EQ(editor.RecordsCopied(), list.Count());
    EXPECT_LE(editor.LongestHold(), LongEdit::kCopyChunk);
    // About the handles of records here and there in the list (some well after the first record
    // under the same place).
    std::vector<QPoint> pointers;
    int k = 0;
    for (const int i : {0, 2, 401, 12345, 150000, 299999}) {
        pointers.push_back(editor.BreakpointToPixel(list.Items(), i) + QPoint(k % 5 - 2, (k * 3) % 5 - 2));
        ++k;
    }
    long long copied = 0;
    for (const QPoint& p : pointers) {
        SCOPED_TRACE("pointer at " + std::to_string(p.x()) + ", " + std::to_string(p.y()));
        const int want = FirstHandleAt(editor, list, p);
        editor.ResetLongestHold();
        copied = editor.RecordsCopied();
        pf::test::Move(&editor, p);
        EXPECT_EQ(editor.ActiveHandle(), want);
        EXPECT_EQ(editor.RecordsCopied(), copied) << "a hover of an unchanged list copies nothing";
        EXPECT_LE(editor.LongestHold(), 0) << "a hover";
        pf::test::Press(&editor, p);
        EXPECT_EQ(list.Held(), want);
        EXPECT_EQ(editor.DragIndex(), want);
        EXPECT_LE(editor.LongestHold(), 0) << "a press";
        ASSERT_NE(want, -1) << "every pointer lies on a handle";
        // Let go where it was pressed without a step: the list is as it was.
        pf::test::Release(&editor, p);
    }
    // Recording inserts a breakpoint at time 0 (before every other one, so every index moves on by
    // one) at the lock hold given, while a press searches: with the list changed since the editor
    // brought its copy up to date or not, in the first hold, which brings the copy up to date
    // before the search, and in the second, which takes hold of what the search of the copy found
    // (the index it found moves on with the insert).
    struct Race {
        int at;
        bool changed;
    };
    for (const Race race : {Race{1, true}, Race{2, true}, Race{1, false}, Race{2, false}}) {
        const QPoint p = pointers[static_cast<std::size_t>(race.at) % pointers.size()];
        SCOPED_TRACE("an insert at hold " + std::to_string(race.at) + (race.changed ? " of a changed list" : "") +
                     ", pointer at " + std::to_string(p.x()) + ", " + std::to_string(p.y()));
        if (race.changed)
            list.Insert({0.0, 1.0});
        int holds = 0;
        editor.OnLockBreakpoints = [&] {
            if (++holds == race.at)
                list.Insert({0.0, 1.0});
        };
        editor.ResetLongestHold();
        pf::test::Press(&editor, p);
        editor.OnLockBreakpoints = nullptr;
        EXPECT_GE(holds, race.at);
        EXPECT_EQ(list.Held(), FirstHandleAt(editor, list, p));
        EXPECT_LE(editor.LongestHold(), LongEdit::kCopyChunk);
        pf::test::Release(&editor, p);
    }
}

} // namespace long_list

namespace long_list {

// A list out of time order whose last record lies before the one before it, so that a record put
// in goes before the first later one from the start: every 40 ticks over the window, then 20,000
// past it.
template <class R>
PFAutomationList<R> EndsOutOfOrder(R (*make)(double t, int i))
{
    PFAutomationList<R> list;
    for (int i = 0; i <= 10; ++i)
        list.Append(make(40.0 * i, i));
    for (int i = 0; i < 20000; ++i)
        list.Append(make(1000.0 + i, i));
    list.Append(make(30000.0, 0));
    list.Append(make(29999.0, 1));
    return list;
}

// A press on empty space over a list out of time order puts the record in where Insert puts it in
// the list as it then is, made from that list (the value in force there), and holds it; it reads
// the list inside the lock hooks at most a hold of copying at a time, also when recording inserts
// (here: a record at time 0, which leaves the value in force after it as it was) in the hold
// given while the press searches. made(editor, rest, r) tells whether r is what the press makes
// from the list without it.
template <class E, class R, class Made>
void PressesPutRecordsInOutOfOrder(E& editor, void (*bind)(E&, PFAutomationList<R>*), R (*make)(double, int),
                                   R recorded, const std::vector<QPoint>& presses, Made&& made)
{
    for (int race = 0; race <= 12; ++race) {
        PFAutomationList<R> list = EndsOutOfOrder(make);
        ASSERT_FALSE(list.Ordered());
        bind(editor, &list);
        for (const QPoint& p : presses) {
            SCOPED_TRACE("an insert at hold " + std::to_string(race) + ", press at " + std::to_string(p.x()) + ", " +
                         std::to_string(p.y()));
            const int count = list.Count();
            int holds = 0;
            editor.OnLockBreakpoints = [&] {
                if (++holds == race)
                    list.Insert(recorded);
            };
            editor.ResetLongestHold();
            pf::test::Press(&editor, p);
            editor.OnLockBreakpoints = nullptr;
            EXPECT_LE(editor.LongestHold(), LongEdit::kCopyChunk);
            const int held = list.Held();
            ASSERT_NE(held, -1);
            EXPECT_EQ(editor.DragIndex(), held);
            EXPECT_EQ(list.Count(), count + 1 + (race > 0 && holds >= race));
            const R r = list[held];
            EXPECT_EQ(r.time, std::max(0.0, editor.ColumnToTime(p.x())));
            PFAutomationList<R> rest = list;
            rest.Erase(held);
            EXPECT_EQ(rest.InsertPlace(r.time), held);
            EXPECT_TRUE(made(editor, rest, r));
            pf::test::Release(&editor, p);
        }
    }
}

// A hover over a list out of time order searches what lies under the pointer by the time of the
// records; whatever changes the list (a record put in, set to another time, moved past others,
// erased, many changes at once, the list emptied), the hover still answers the first handle in
// list order under the pointer, as a walk of the whole list does.
TEST(LongList, AHoverOfAListOutOfTimeOrderFollowsEveryChange)
{
    EditorHost<LongEdit> host{kWidth, kHeight, 400.0, 0.0, 100.0};
    LongEdit& editor = *host.editor;
    PFDoubleBreakpointList list = UnorderedValues();
    ASSERT_FALSE(list.Ordered());
    editor.SetBreakpoints(&list);
    struct Change {
        const char* what;
        void (*make)(PFDoubleBreakpointList&);
    };
    const Change changes[] = {
        {"nothing", [](PFDoubleBreakpointList&) {}},
        {"a record put in at the front", [](PFDoubleBreakpointList& l) { l.InsertAt(0, {200.0, 40.0}); }},
        {"a record put in in the middle", [](PFDoubleBreakpointList& l) { l.InsertAt(1500, {37.25, 66.0}); }},
        {"a record set to another time", [](PFDoubleBreakpointList& l) { l.Set(7, {300.0, 66.0}); }},
        {"a record set to an earlier time", [](PFDoubleBreakpointList& l) { l.Set(2000, {10.0, 42.0}); }},
        {"a record moved past others", [](PFDoubleBreakpointList& l) { l.Move(1, 250.0); }},
        {"a record moved back past others", [](PFDoubleBreakpointList& l) { l.Move(30, 5.0); }},
        {"a record erased", [](PFDoubleBreakpointList& l) { l.Erase(0); }},
        {"many changes at once", [](PFDoubleBreakpointList& l) {
             for (int k = 0; k < 40; ++k)
                 l.Set(100 + k * 13, {static_cast<double>((k * 53) % 400), 20.0 + k});
         }},
        {"the list emptied and filled again", [](PFDoubleBreakpointList& l) {
             l.Clear();
             for (int i = 0; i < 9; ++i)
                 l.Append({static_cast<double>((i * 151) % 400), 30.0 + 5 * i});
         }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.make(list);
        ASSERT_FALSE(list.Ordered());
        // About the handles of records here and there in the list, and between them.
        for (const int i : {0, 1, 5, 6, 7, 8, 29, 30, 100, 1500, 1501, 2000, 2999}) {
            if (i >= list.Count())
                continue;
            for (const QPoint d : {QPoint(0, 0), QPoint(2, -3), QPoint(-3, 3)}) {
                const QPoint p = editor.BreakpointToPixel(list.Items(), i) + d;
                SCOPED_TRACE("pointer at " + std::to_string(p.x()) + ", " + std::to_string(p.y()));
                pf::test::Move(&editor, QPoint(p.x(), -40)); // off every handle first
                pf::test::Move(&editor, p);
                EXPECT_EQ(editor.ActiveHandle(), FirstHandleAt(editor, list, p));
            }
        }
    }
}

TEST(LongList, APressOnEmptySpaceOfAListOutOfTimeOrderPutsTheRecordWhereInsertPutsIt)
{
    const std::vector<QPoint> presses = {{25, 0}, {225, 0}, {385, 0}};
    {
        SCOPED_TRACE("value");
        EditorHost<LongEdit> host{kWidth, kHeight, 400.0, 0.0, 100.0};
        std::vector<QPoint> onLine;
        for (const QPoint& p : presses)
            onLine.push_back({p.x(), 105 - 50});
        PressesPutRecordsInOutOfOrder<LongEdit, PFDoubleBreakpoint>(
            *host.editor, [](LongEdit& e, PFDoubleBreakpointList* l) { e.SetBreakpoints(l); },
            [](double t, int) { return PFDoubleBreakpoint{t, 50.0}; }, PFDoubleBreakpoint{0.0, 50.0}, onLine,
            [](LongEdit&, const PFDoubleBreakpointList&, const PFDoubleBreakpoint& r) { return r.value == 50.0; });
    }
    {
        SCOPED_TRACE("bool");
        EditorHost<KSBoolBreakpointEdit> host{kWidth, 50, 400.0, 0.0, 1.0};
        std::vector<QPoint> onBaseline;
        for (const QPoint& p : presses)
            onBaseline.push_back({p.x(), KSBoolBreakpointEdit::kBaseline});
        PressesPutRecordsInOutOfOrder<KSBoolBreakpointEdit, PFBoolTimepoint>(
            *host.editor, [](KSBoolBreakpointEdit& e, PFBoolTimepointList* l) { e.SetTimepoints(l); },
            [](double t, int i) { return PFBoolTimepoint{t, i % 3 != 1}; }, PFBoolTimepoint{0.0, true}, onBaseline,
            [](KSBoolBreakpointEdit&, const PFBoolTimepointList& rest, const PFBoolTimepoint& r) {
                return r.value == !EvaluateBoolTimepoints(rest, r.time);
            });
    }
}

} // namespace long_list

namespace long_list {

// A drag step with 200,000 records in view (about 500 a column) draws them all again (the range
// editor renders its band anew; a flag passing its neighbours redraws the picture; out of time
// order the value editor's strip needs the whole list). What the drawing needs is kept from one
// picture to the next: after an editor's first step, a step allocates less than 1 MB, in time
// order and out of it (each record moved by up to 600 ticks, so that most neighbours lie on
// different columns).
template <class E, class R>
void RunDragStepsAllocating(int height, R (*make)(int, double), void (*bind)(E&, PFAutomationList<R>&),
                            QPoint (*pointOf)(E&, const PFAutomationList<R>&, int))
{
    constexpr int kRecords = 200000;
    for (const bool ordered : {true, false}) {
        SCOPED_TRACE(ordered ? "in time order" : "out of time order");
        PFAutomationList<R> list;
        list.Reserve(kRecords);
        for (int i = 0; i < kRecords; ++i) {
            const double t = ordered ? i : std::max(0.0, i + static_cast<double>((i * 7919LL) % 1201 - 600));
            list.Append(make(i, t));
        }
        EditorHost<E> host{kWidth, height, kRecords * 1.02, 0.0, 100.0};
        E& editor = *host.editor;
        editor.SetCaption("Flanger.Gain");
        bind(editor, list);
        const QPoint press = pointOf(editor, list, kRecords / 2);
        pf::test::Press(&editor, press);
        ASSERT_NE(list.Held(), -1);
        pf::test::CountAllocationsOnThisThread(true);
        for (int step = 0; step < 3; ++step) {
            pf::test::StartCountingAllocations();
            pf::test::Move(&editor, press + QPoint(step % 2 ? 3 : -3, 1 + step % 3));
            pf::test::StopCountingAllocations();
            if (step > 0) {
                EXPECT_LT(pf::test::CountedBytes(), 1000000) << "step " << step;
            }
        }
        pf::test::CountAllocationsOnThisThread(false);
        pf::test::Release(&editor, press);
    }
}

TEST(LongList, ADragStepOverAWholeLongListInViewAllocatesLittleAfterTheFirst)
{
    {
        SCOPED_TRACE("value");
        RunDragStepsAllocating<KSBreakpointEdit, PFDoubleBreakpoint>(
            kHeight, [](int i, double t) { return PFDoubleBreakpoint{t, 50.0 + 40.0 * ((i * 7) % 11 - 5) / 5.0}; },
            [](KSBreakpointEdit& e, PFDoubleBreakpointList& l) { e.SetBreakpoints(&l); },
            [](KSBreakpointEdit& e, const PFDoubleBreakpointList& l, int i) { return e.BreakpointToPixel(l.Items(), i); });
    }
    {
        SCOPED_TRACE("range");
        RunDragStepsAllocating<KSRangeBreakpointEdit, PFRangeBreakpoint>(
            kHeight,
            [](int i, double t) {
                const float mid = 50.0f + 20.0f * static_cast<float>((i * 7) % 11 - 5) / 5.0f;
                return PFRangeBreakpoint{t, mid - 10.0f - static_cast<float>(i % 3), mid + 10.0f + static_cast<float>(i % 5)};
            },
            [](KSRangeBreakpointEdit& e, PFRangeBreakpointList& l) {
                e.KeyState = [] { return pf::ShiftState{0}; };
                e.SetBreakpoints(&l);
            },
            [](KSRangeBreakpointEdit& e, const PFRangeBreakpointList& l, int i) { return e.LowToPixel(l.Items(), i) + QPoint(0, 2); });
    }
    {
        SCOPED_TRACE("bool");
        RunDragStepsAllocating<KSBoolBreakpointEdit, PFBoolTimepoint>(
            50, [](int i, double t) { return PFBoolTimepoint{t, i % 3 != 2}; },
            [](KSBoolBreakpointEdit& e, PFBoolTimepointList& l) { e.SetTimepoints(&l); },
            [](KSBoolBreakpointEdit& e, const PFBoolTimepointList& l, int i) { return e.TimepointToPixel(l[i].time) - QPoint(0, 2); });
    }
    {
        SCOPED_TRACE("preset");
        RunDragStepsAllocating<KSPresetBreakpointEdit, PFPresetTimepoint>(
            50, [](int i, double t) { return PFPresetTimepoint{t, i % 20}; },
            [](KSPresetBreakpointEdit& e, PFPresetTimepointList& l) { e.SetTimepoints(&l); },
            [](KSPresetBreakpointEdit& e, const PFPresetTimepointList& l, int i) { return e.TimepointToPixel(l[i].time) - QPoint(0, 2); });
    }
}

} // namespace long_list
