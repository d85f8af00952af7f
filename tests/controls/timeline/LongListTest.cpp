// The value editor over long lists: a whole render draws only the breakpoints that reach the
// client area, and must leave exactly the picture that drawing every breakpoint leaves; a step of
// the play cursor repaints its old and new columns and nothing else.
// Geometry: 410 x 110, values 0..100 (value v on row 105 - v); the time window varies.

#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QPaintEvent>
#include <QRegion>

#include "controls/KSBreakpointEdit.h"
#include "tests/controls/timeline/TimelineTestSupport.h"

namespace long_list {

using pf::test::EditorHost;

constexpr int kWidth = 410, kHeight = 110;

class LongEdit : public KSBreakpointEdit {
public:
    using KSBreakpointEdit::KSBreakpointEdit;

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
        {"past the last breakpoint: the tail", Saw(3.0, 300.0), 299.0, 700.0},
        {"before the first breakpoint", Saw(3.0, 300.0), -300.0, 100.0},
        // The breakpoint at 350, dragged past the right edge and then off the panel, is the first
        // right of it: the line from 300 runs on to 900 across the right part of the picture.
        {"dragged off just past the right edge", pf::test::ListOf<PFDoubleBreakpoint>({{0, 50}, {300, 20}, {350, 50}, {900, 90}}),
         0.0, 400.0, {pf::test::At(350, 50), QPoint(430, 55), QPoint(430, -5)}},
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

} // namespace long_list
