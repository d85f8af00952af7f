// While a handle is dragged, every breakpoint editor draws again only a strip of its picture and
// shows only that strip. Each step of a scripted drag must leave the bitmap and the control's
// surface exactly as a whole render of the same state would be, and repaint exactly the strip
// the editor's rule gives (the whole control where the rule renders everything again).
// Geometry: 410 pixels wide, time window 0..400 unless a case zooms, so time t is column t + 5;
// the value and range editors are 110 high with values 0..100 (value v at row 105 - v); the flag
// editors are 50 high with the baseline on row 35.

#include <algorithm>
#include <climits>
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
#include "tests/controls/timeline/TimelineTestSupport.h"

namespace {

using pf::test::EditorHost;
using pf::test::EditorWatch;
using pf::test::ListOf;

constexpr int kWidth = 410;

// An editor that keeps the region of every paint it gets and can render its whole picture aside.
template <class E>
class Watched : public E {
public:
    using E::E;

    QRegion painted;

    // The client area of a whole render of the present state; the editor's bitmap is left as it was.
    QImage WholePicture()
    {
        const QImage kept = this->Bitmap().copy();
        this->RenderBitmap();
        const QImage whole = this->Bitmap().copy(0, 0, this->ClientWidth(), this->ClientHeight());
        this->MutableBitmap() = kept;
        return whole;
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        painted += event->region();
        E::paintEvent(event);
    }
};

std::string Describe(const QRect& r)
{
    if (r.isEmpty())
        return "nothing";
    return "columns " + std::to_string(r.left()) + ".." + std::to_string(r.right()) + ", rows " +
           std::to_string(r.top()) + ".." + std::to_string(r.bottom());
}

// "" when the two pictures are equal, else the first pixel that differs.
std::string Difference(const QImage& got, const QImage& want)
{
    if (got.size() != want.size())
        return "size differs";
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            if ((got.pixel(x, y) & 0xffffffu) != (want.pixel(x, y) & 0xffffffu))
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                       pf::test::PixelName(got, x, y) + ", a whole render has " + pf::test::PixelName(want, x, y);
    return "";
}

QRect Columns(int left, int right, int height)
{
    left = std::max(left, 0);
    right = std::min(right, kWidth);
    return left < right ? QRect(left, 0, right - left, height) : QRect();
}

// A step of a drag: the pointer moves to a point, or (shift > 0) the time window moves on by that
// many ticks, as the automation window's scrolling does while a drag lasts.
struct Step {
    QPoint to;
    double shift = 0.0;
};

// What a drag step changed, for the editor's strip rule.
struct StepState {
    int index = -1;       // the dragged record after the step
    int indexBefore = -1; // before it
    int oldColumn = INT_MAX; // the dragged record's column before the step; INT_MAX while it was off
    int column = INT_MAX;    // after it
};

template <class R>
struct DragCase {
    const char* what;
    std::vector<R> records;
    double start, end; // time window
    QPoint press;
    std::vector<Step> steps;
};

// The value editor: the strip runs between the dragged breakpoint's neighbours' handles.
struct ValueTraits {
    using Editor = KSBreakpointEdit;
    using Record = PFDoubleBreakpoint;
    static constexpr int kHeight = 110;
    static void Bind(Editor& e, PFAutomationList<Record>& list) { e.SetBreakpoints(&list); }
    static int Column(const Editor& e, const std::vector<Record>& items, int i) { return e.BreakpointToPixel(items, i).x(); }
    static bool Off(const Editor&, QPoint) { return false; } // the strip does not depend on it
    static QRect Strip(const Editor& e, const std::vector<Record>& items, const StepState& s)
    {
        const int n = static_cast<int>(items.size());
        const int xp = s.index == 0 ? 0 : Column(e, items, s.index - 1);
        const int xn = s.index == n - 1 ? kWidth : Column(e, items, s.index + 1);
        return Columns(xp - 3, xn + 4, kHeight);
    }
};

// The range editor: renders whole, shows the strip between the neighbours' low points.
struct RangeTraits {
    using Editor = KSRangeBreakpointEdit;
    using Record = PFRangeBreakpoint;
    static constexpr int kHeight = 110;
    static void Bind(Editor& e, PFAutomationList<Record>& list)
    {
        e.SetBreakpoints(&list);
        e.KeyState = [] { return pf::ShiftState{0}; };
    }
    static int Column(const Editor& e, const std::vector<Record>& items, int i) { return e.LowToPixel(items, i).x(); }
    static bool Off(const Editor&, QPoint) { return false; }
    static QRect Strip(const Editor& e, const std::vector<Record>& items, const StepState& s)
    {
        const int n = static_cast<int>(items.size());
        const int xp = s.index == 0 ? 0 : Column(e, items, s.index - 1);
        const int xn = s.index == n - 1 ? kWidth : Column(e, items, s.index + 1);
        return Columns(xp - 4, xn + 5, kHeight);
    }
};

// The flag editors: the strip is the flag's old place joined with its new one (and what lies
// between them).
QRect FlagStrips(const StepState& s, int height, int left = INT_MAX, int right = INT_MIN)
{
    for (const int x : {s.oldColumn, s.column}) {
        if (x != INT_MAX) {
            left = std::min(left, x - 5);
            right = std::max(right, x + 30);
        }
    }
    return left < right ? Columns(left, right, height) : QRect();
}

struct PresetTraits {
    using Editor = KSPresetBreakpointEdit;
    using Record = PFPresetTimepoint;
    static constexpr int kHeight = 50;
    static void Bind(Editor& e, PFAutomationList<Record>& list) { e.SetTimepoints(&list); }
    static int Column(const Editor& e, const std::vector<Record>& items, int i)
    {
        return e.TimepointToPixel(items[static_cast<std::size_t>(i)].time).x();
    }
    static bool Off(const Editor& e, QPoint p) { return p.y() < 0 || p.y() > e.height(); }
    static QRect Strip(const Editor&, const std::vector<Record>&, const StepState& s) { return FlagStrips(s, kHeight); }
};

// The bool editor: the strip also reaches from the previous flag to the next one (the right edge
// after the last), where the bars that end at the flag or run past it lie; passing a neighbour
// draws everything again.
struct BoolTraits {
    using Editor = KSBoolBreakpointEdit;
    using Record = PFBoolTimepoint;
    static constexpr int kHeight = 50;
    static void Bind(Editor& e, PFAutomationList<Record>& list) { e.SetTimepoints(&list); }
    static int Column(const Editor& e, const std::vector<Record>& items, int i)
    {
        return e.TimepointToPixel(items[static_cast<std::size_t>(i)].time).x();
    }
    static bool Off(const Editor& e, QPoint p) { return p.y() < 0 || p.y() > e.height(); }
    static QRect Strip(const Editor& e, const std::vector<Record>& items, const StepState& s)
    {
        if (s.index != s.indexBefore)
            return QRect(0, 0, kWidth, kHeight);
        if (s.oldColumn == INT_MAX && s.column == INT_MAX)
            return QRect();
        const int n = static_cast<int>(items.size());
        const int xp = s.index > 0 ? Column(e, items, s.index - 1) : INT_MAX;
        const int xn = s.index + 1 < n ? Column(e, items, s.index + 1) : kWidth;
        return FlagStrips(s, kHeight, xp, xn);
    }
};

template <class T>
class DragStrip : public ::testing::Test {
protected:
    using Editor = Watched<typename T::Editor>;
    using Record = typename T::Record;

    void Run(const DragCase<Record>& c)
    {
        SCOPED_TRACE(c.what);
        EditorHost<Editor> host{kWidth, T::kHeight, 400.0, 0.0, 100.0};
        Editor& editor = *host.editor;
        editor.SetCaption("Flanger.Gain");
        PFAutomationList<Record> list;
        for (const Record& r : c.records)
            list.Append(r);
        EditorWatch<Record> watch;
        watch.Install(editor, list);
        T::Bind(editor, list);
        editor.SetWindows(c.start, c.end, 0.0, 100.0, -1.0);
        // A cursor in the picture: the strips must leave the line to the paint.
        editor.SetCursorTime(c.start + (c.end - c.start) * 0.3);
        editor.Surface();
        QApplication::processEvents();

        pf::test::Press(&editor, c.press);
        ASSERT_NE(editor.DragIndex(), -1) << "the press starts a drag";
        editor.Surface();
        QApplication::processEvents();
        bool off = false;
        int stepNumber = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE("step " + std::to_string(++stepNumber));
            StepState s;
            s.indexBefore = editor.DragIndex();
            s.oldColumn = off ? INT_MAX : T::Column(editor, list.Items(), s.indexBefore);
            editor.painted = QRegion();
            bool whole = false;
            if (step.shift > 0.0) {
                const double start = editor.TimeStart() + step.shift, end = editor.TimeEnd() + step.shift;
                editor.SetWindows(start, end, editor.ValueLow(), editor.ValueHigh(), -1.0);
                whole = true;
            } else {
                pf::test::Move(&editor, step.to);
                off = T::Off(editor, step.to);
            }
            QApplication::processEvents();
            s.index = editor.DragIndex();
            s.column = off ? INT_MAX : T::Column(editor, list.Items(), s.index);

            const QImage want = editor.WholePicture();
            EXPECT_EQ(Difference(editor.Bitmap().copy(0, 0, kWidth, T::kHeight), want), "") << "in the bitmap";
            EXPECT_EQ(Difference(editor.Surface().copy(0, 0, kWidth, T::kHeight), want), "") << "on the surface";
            const QRect strip = whole ? QRect(0, 0, kWidth, T::kHeight) : T::Strip(editor, list.Items(), s);
            EXPECT_TRUE(editor.painted == QRegion(strip))
                << "repainted " << Describe(editor.painted.boundingRect()) << " in " << editor.painted.rectCount()
                << " rectangles, the strip is " << Describe(strip);
        }
        const QPoint last = c.steps.empty() || c.steps.back().shift > 0.0 ? c.press : c.steps.back().to;
        pf::test::Release(&editor, last);
        watch.Check();
    }
};

using ValueStrip = DragStrip<ValueTraits>;
using RangeStrip = DragStrip<RangeTraits>;
using PresetStrip = DragStrip<PresetTraits>;
using BoolStrip = DragStrip<BoolTraits>;

using pf::test::At;

TEST_F(ValueStrip, EveryStepLeavesTheWholePictureAndRepaintsTheStripBetweenTheNeighbours)
{
    const std::vector<PFDoubleBreakpoint> four{{0, 50}, {100, 20}, {200, 80}, {300, 40}};
    // Breakpoints bunched either side of the dragged one: handles three and four places away
    // reach into its strip.
    const std::vector<PFDoubleBreakpoint> bunched{{0, 50},   {96, 10},  {97, 90},  {98, 10},  {99, 90},  {100, 10},
                                                  {200, 80}, {300, 10}, {301, 90}, {302, 10}, {303, 90}, {304, 10}};
    // Zoomed to 200 pixels per tick: the neighbours lie thousands of columns away, drawn at the
    // clamp columns on their true segments, which turn as the dragged breakpoint moves.
    const std::vector<PFDoubleBreakpoint> zoomed{{0, 50}, {100, 20}, {151, 60}, {200, 80}, {300, 40}};
    const DragCase<PFDoubleBreakpoint> cases[] = {
        {"an inner breakpoint", four, 0, 400, At(200, 80), {{At(150, 60)}, {At(250, 90)}, {At(120, 10)}, {At(280, 95)}}},
        {"the first breakpoint", four, 0, 400, At(0, 50), {{At(40, 70)}, {At(0, 100)}, {At(10, 0)}}},
        {"the last, past the right edge", four, 0, 400, At(300, 40), {{At(350, 50)}, {QPoint(425, 45)}, {At(390, 70)}}},
        {"off and back", four, 0, 400, At(200, 80),
         {{QPoint(205, -5)}, {At(210, 50)}, {QPoint(215, 120)}, {At(190, 30)}}},
        {"against each neighbour and away", four, 0, 400, At(200, 80),
         {{At(90, 70)}, {At(180, 30)}, {At(310, 50)}, {At(230, 60)}}},
        {"among bunched breakpoints", bunched, 0, 400, At(200, 80),
         {{At(90, 60)}, {At(101, 20)}, {At(310, 50)}, {At(299, 30)}, {At(150, 50)}}},
        {"zoomed far in", zoomed, 150, 152, QPoint(205, 45), {{QPoint(250, 40)}, {QPoint(100, 70)}, {QPoint(380, 20)}}},
        {"the window moves during the drag", four, 0, 400, At(200, 80), {{At(210, 70)}, {{}, 50.0}, {QPoint(200, 60)}}},
    };
    for (const auto& c : cases)
        Run(c);
}

TEST_F(RangeStrip, EveryStepLeavesTheWholePictureAndShowsTheStripBetweenTheNeighbours)
{
    const std::vector<PFRangeBreakpoint> four{{0, 20, 60}, {100, 30, 70}, {200, 40, 90}, {300, 10, 50}};
    const std::vector<PFRangeBreakpoint> zoomed{{0, 20, 60}, {100, 30, 70}, {151, 40, 80}, {200, 40, 90}, {300, 10, 50}};
    // Low points are pressed two rows under them, high points two rows over them.
    const DragCase<PFRangeBreakpoint> cases[] = {
        {"an inner low point", four, 0, 400, At(200, 38), {{At(150, 30)}, {At(250, 10)}, {At(120, 50)}}},
        {"an inner high point", four, 0, 400, At(200, 92), {{At(150, 95)}, {At(260, 60)}, {At(110, 99)}}},
        {"the first breakpoint", four, 0, 400, At(0, 18), {{At(40, 30)}, {At(0, 5)}}},
        {"the last, past the right edge", four, 0, 400, At(300, 8), {{At(350, 20)}, {QPoint(425, 80)}, {At(390, 30)}}},
        {"off and back", four, 0, 400, At(200, 92), {{QPoint(205, -5)}, {At(210, 70)}, {QPoint(215, -1)}, {At(190, 80)}}},
        {"against each neighbour and away", four, 0, 400, At(200, 38), {{At(90, 35)}, {At(310, 30)}, {At(230, 20)}}},
        {"zoomed far in", zoomed, 150, 152, QPoint(205, 67), {{QPoint(250, 60)}, {QPoint(100, 80)}, {QPoint(380, 50)}}},
    };
    for (const auto& c : cases)
        Run(c);
}

TEST_F(PresetStrip, EveryStepLeavesTheWholePictureAndRepaintsTheOldAndNewPlace)
{
    const std::vector<PFPresetTimepoint> four{{50, 0}, {100, 3}, {110, 5}, {300, 7}};
    const std::vector<PFPresetTimepoint> zoomed{{50, 0}, {100, 3}, {101, 4}, {110, 5}, {300, 7}};
    // Flags are pressed on their poles, row 25.
    const DragCase<PFPresetTimepoint> cases[] = {
        // At column 88 the strip begins on the last column of the flag at 55; at column 82 it
        // ends on the first column of the flag at 115.
        {"an inner flag", four, 0, 400, QPoint(105, 25),
         {{QPoint(108, 25)}, {QPoint(95, 25)}, {QPoint(88, 25)}, {QPoint(60, 25)}, {QPoint(82, 25)}, {QPoint(104, 25)}}},
        {"the first flag", four, 0, 400, QPoint(55, 25), {{QPoint(20, 25)}, {QPoint(-30, 25)}, {QPoint(70, 25)}}},
        {"the last, past the right edge", four, 0, 400, QPoint(305, 25),
         {{QPoint(350, 25)}, {QPoint(420, 25)}, {QPoint(395, 25)}}},
        {"off and back", four, 0, 400, QPoint(105, 25),
         {{QPoint(105, -3)}, {QPoint(104, -8)}, {QPoint(150, 25)}, {QPoint(150, 60)}, {QPoint(100, 20)}}},
        {"past the neighbours", four, 0, 400, QPoint(105, 25),
         {{QPoint(120, 25)}, {QPoint(310, 25)}, {QPoint(60, 25)}, {QPoint(40, 25)}}},
        {"zoomed far in", zoomed, 100, 102, QPoint(205, 25), {{QPoint(300, 25)}, {QPoint(5, 25)}, {QPoint(-50, 25)}}},
        {"the window moves during the drag", four, 0, 400, QPoint(105, 25),
         {{QPoint(108, 25)}, {{}, 20.0}, {QPoint(90, 25)}}},
    };
    for (const auto& c : cases)
        Run(c);
}

TEST_F(BoolStrip, EveryStepLeavesTheWholePictureAndRepaintsFromNeighbourToNeighbour)
{
    // The flag at 100 is on, and its bar runs under the foot of the flag 8 columns on; the bars
    // of the flags at 100 and 200 run on to the flag after next, or to the right edge, while the
    // flag after them is off the panel.
    const std::vector<PFBoolTimepoint> five{{50, true}, {100, true}, {108, false}, {200, true}, {300, false}};
    const std::vector<PFBoolTimepoint> zoomed{{50, true}, {100, false}, {101, true}, {110, false}, {300, true}};
    // Flags are pressed on their poles: row 25, or row 33 below the banner of a flag close before.
    const DragCase<PFBoolTimepoint> cases[] = {
        {"an inner flag beside its neighbour", five, 0, 400, QPoint(105, 25),
         {{QPoint(107, 25)}, {QPoint(110, 25)}, {QPoint(100, 25)}}},
        {"the first flag", five, 0, 400, QPoint(55, 25), {{QPoint(30, 25)}, {QPoint(5, 25)}, {QPoint(80, 25)}}},
        {"the last, past the right edge", five, 0, 400, QPoint(305, 25), {{QPoint(380, 25)}, {QPoint(430, 25)}}},
        {"off and back", five, 0, 400, QPoint(113, 33),
         {{QPoint(113, -3)}, {QPoint(114, -5)}, {QPoint(120, 25)}, {QPoint(120, 60)}, {QPoint(150, 25)}}},
        {"the last off and back", five, 0, 400, QPoint(305, 25), {{QPoint(305, -3)}, {QPoint(350, 25)}}},
        {"past the neighbours", five, 0, 400, QPoint(105, 25),
         {{QPoint(120, 25)}, {QPoint(150, 25)}, {QPoint(210, 25)}, {QPoint(40, 25)}}},
        {"zoomed far in", zoomed, 100, 102, QPoint(205, 25), {{QPoint(300, 25)}, {QPoint(8, 25)}, {QPoint(-50, 25)}}},
        {"the window moves during the drag", five, 0, 400, QPoint(105, 25),
         {{QPoint(107, 25)}, {{}, 20.0}, {QPoint(90, 25)}}},
        {"a check box held, slid off and back", five, 0, 400, QPoint(67, 22), {{QPoint(67, 40)}, {QPoint(66, 21)}}},
    };
    for (const auto& c : cases)
        Run(c);
}

} // namespace
