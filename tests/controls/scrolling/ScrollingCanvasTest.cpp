#include <gtest/gtest.h>

#include <QScrollBar>
#include <QStyle>
#include <QTest>

#include <utility>
#include <vector>

#include "controls/KSScrollingCanvas.h"
#include "tests/controls/ControlTestSupport.h"

using pf::Rect;

namespace {

// Moves its (imaginary) contents as a derived pane must: the extent shifts with them.
class Probe : public KSScrollingCanvas {
public:
    // A client area of w x h once the bars are shown.
    Probe(int w, int h)
    {
        thickness = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, VerticalBar());
        resize(w + thickness, h + thickness);
        show();
        finished = 0; // the first size of a shown window counts as a size change
    }

    std::vector<std::pair<int, int>> scrolls;
    int finished = 0;
    int thickness = 0;

protected:
    void ScrollContents(int dx, int dy) override
    {
        scrolls.emplace_back(dx, dy);
        const Rect e = Extent();
        SetExtent(e.left + dx, e.top + dy, e.right + dx, e.bottom + dy);
    }
    void ScrollFinished() override { ++finished; }
};

using Moves = std::vector<std::pair<int, int>>;

} // namespace

TEST(ScrollingCanvas, ConstructionDefaults)
{
    Probe c(200, 100);
    EXPECT_EQ(c.Color(), QColor(Qt::white));
    EXPECT_EQ(c.BorderStyle(), bsNone);
    for (KSScrollingCanvasScrollBar* s : {&c.HorzScrollBar(), &c.VertScrollBar()}) {
        EXPECT_EQ(s->Increment, 8);
        EXPECT_EQ(s->Margin, 0);
        EXPECT_FALSE(s->Tracking);
    }
    EXPECT_EQ(c.HorzScrollBar().Kind(), 0);
    EXPECT_EQ(c.VertScrollBar().Kind(), 1);
    // No extent yet: no bars, the whole widget is client area, and requests do nothing.
    EXPECT_EQ(c.Extent(), (Rect{0, 0, 0, 0}));
    EXPECT_FALSE(c.ScrollBarsShown());
    EXPECT_FALSE(c.HorizontalBar()->isVisible());
    EXPECT_EQ(c.ClientWidth(), 200 + c.thickness);
    c.HScroll(KSScrollCode::Bottom);
    EXPECT_TRUE(c.scrolls.empty());

    c.HorzScrollBar().Increment = 3;
    c.VertScrollBar().Assign(c.HorzScrollBar());
    EXPECT_EQ(c.VertScrollBar().Increment, 3);
}

TEST(ScrollingCanvas, ExtentIsWidenedToTheClientAreaAndDrivesTheBars)
{
    {
        Probe c(200, 100);
        c.SetExtent(0, 0, 0, 0);
        EXPECT_TRUE(c.ScrollBarsShown());
        EXPECT_EQ(c.ClientWidth(), 200);
        EXPECT_EQ(c.ClientHeight(), 100);
        EXPECT_EQ(c.Extent(), (Rect{0, 0, 200, 100}));
        // Shown, with nothing to scroll.
        for (QScrollBar* bar : {c.HorizontalBar(), c.VerticalBar()}) {
            EXPECT_TRUE(bar->isVisible());
            EXPECT_FALSE(bar->isEnabled());
            EXPECT_EQ(bar->maximum(), 0);
        }
    }
    {
        Probe c(200, 100);
        c.SetExtent(-50, 0, 300, 80);
        EXPECT_EQ(c.Extent(), (Rect{-50, 0, 300, 100}));
        EXPECT_EQ(c.ExtentWidth(), 350);
        QScrollBar* h = c.HorizontalBar();
        EXPECT_TRUE(h->isEnabled());
        EXPECT_EQ(h->minimum(), 0);
        EXPECT_EQ(h->maximum(), 150); // 350 wide, 200 shown
        EXPECT_EQ(h->pageStep(), 200);
        EXPECT_EQ(h->singleStep(), 8);
        EXPECT_EQ(h->value(), 50);
        EXPECT_FALSE(c.VerticalBar()->isEnabled());
        // The bars sit beside the client area.
        EXPECT_EQ(h->geometry(), QRect(0, 100, 200, c.thickness));
        EXPECT_EQ(c.VerticalBar()->geometry(), QRect(200, 0, c.thickness, 100));
    }
    {
        Probe c(200, 100);
        c.SetExtent(10, -40, 150, 90); // a positive left and a short right widen to the client
        EXPECT_EQ(c.Extent(), (Rect{0, -40, 200, 100}));
        EXPECT_EQ(c.VerticalBar()->maximum(), 40);
        EXPECT_EQ(c.VerticalBar()->value(), 40);
        EXPECT_FALSE(c.HorizontalBar()->isEnabled());
    }
}

TEST(ScrollingCanvas, ScrollRequestsMoveTheContentsWithinTheExtent)
{
    Probe c(200, 100);
    c.SetExtent(0, 0, 500, 100);
    struct Step {
        KSScrollCode code;
        int thumb;
        Moves expected;
        int left; // afterwards
    };
    const Step steps[] = {
        {KSScrollCode::Bottom, 0, {{-300, 0}}, -300},
        {KSScrollCode::LineDown, 0, {}, -300}, // at the far end nothing moves
        {KSScrollCode::PageDown, 0, {}, -300},
        {KSScrollCode::Top, 0, {{300, 0}}, 0},
        {KSScrollCode::LineUp, 0, {}, 0},
        {KSScrollCode::LineDown, 0, {{-8, 0}}, -8},
        {KSScrollCode::PageDown, 0, {{-200, 0}}, -208},
        {KSScrollCode::PageDown, 0, {{-92, 0}}, -300}, // clamped at the far end
        {KSScrollCode::PageUp, 0, {{200, 0}}, -100},
        {KSScrollCode::ThumbPosition, 250, {{-150, 0}}, -250},
        {KSScrollCode::ThumbPosition, 900, {{-50, 0}}, -300},
        {KSScrollCode::ThumbTrack, 10, {}, -300}, // no tracking
    };
    for (const Step& s : steps) {
        c.scrolls.clear();
        c.HScroll(s.code, s.thumb);
        EXPECT_EQ(c.scrolls, s.expected) << static_cast<int>(s.code);
        EXPECT_EQ(c.Extent().left, s.left) << static_cast<int>(s.code);
        EXPECT_EQ(c.HorizontalBar()->value(), -s.left);
    }
    c.HorzScrollBar().Increment = 20;
    c.scrolls.clear();
    c.HScroll(KSScrollCode::LineUp);
    EXPECT_EQ(c.scrolls, (Moves{{20, 0}}));

    c.HorzScrollBar().Tracking = true;
    c.scrolls.clear();
    c.HScroll(KSScrollCode::ThumbTrack, 0);
    EXPECT_EQ(c.scrolls, (Moves{{280, 0}}));

    EXPECT_EQ(c.finished, 0);
    c.HScroll(KSScrollCode::EndScroll);
    EXPECT_EQ(c.finished, 1);

    // The vertical bar alike, with its own settings.
    c.SetExtent(0, -30, 500, 200);
    c.scrolls.clear();
    c.VScroll(KSScrollCode::LineDown);
    c.VScroll(KSScrollCode::Bottom);
    c.VScroll(KSScrollCode::Top);
    EXPECT_EQ(c.scrolls, (Moves{{0, -8}, {0, -92}, {0, 130}})); // from -30 to -38, -130, 0
}

TEST(ScrollingCanvas, TheBarsReportArrowsPagesAndTheThumb)
{
    Probe c(200, 100);
    c.SetExtent(0, 0, 500, 100);
    QScrollBar* h = c.HorizontalBar();

    h->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    h->triggerAction(QAbstractSlider::SliderPageStepAdd);
    h->triggerAction(QAbstractSlider::SliderToMaximum);
    h->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(c.scrolls, (Moves{{-8, 0}, {-200, 0}, {-92, 0}, {300, 0}}));
    EXPECT_EQ(h->value(), 0);

    // Dragging the thumb without tracking moves nothing until it is dropped.
    c.scrolls.clear();
    h->setSliderDown(true);
    h->setSliderPosition(120);
    h->setSliderPosition(150);
    EXPECT_TRUE(c.scrolls.empty());
    h->setSliderDown(false);
    EXPECT_EQ(c.scrolls, (Moves{{-150, 0}}));
    EXPECT_EQ(c.Extent().left, -150);

    // With tracking every step of the drag moves the contents.
    c.HorzScrollBar().Tracking = true;
    c.scrolls.clear();
    h->setSliderDown(true);
    h->setSliderPosition(160);
    h->setSliderPosition(100);
    h->setSliderDown(false);
    EXPECT_EQ(c.scrolls, (Moves{{-10, 0}, {60, 0}}));
    EXPECT_EQ(h->value(), 100);

    // A click on the bar's right arrow: one line, and the end of the scroll on release.
    c.scrolls.clear();
    const int before = c.finished;
    const QPoint arrow(h->width() - 3, h->height() / 2);
    QTest::mousePress(h, Qt::LeftButton, {}, arrow);
    QTest::mouseRelease(h, Qt::LeftButton, {}, arrow);
    EXPECT_EQ(c.scrolls, (Moves{{-8, 0}}));
    EXPECT_EQ(c.finished, before + 1);
}

TEST(ScrollingCanvas, ResizingKeepsTheFarEdgeOrBringsTheContentsBack)
{
    Probe c(200, 100);
    c.SetExtent(0, 0, 500, 100);
    c.HScroll(KSScrollCode::Bottom);
    ASSERT_EQ(c.Extent().left, -300);
    c.scrolls.clear();
    c.finished = 0;

    // Wider by 50: the contents' right edge stays at the window's right edge.
    c.resize(c.width() + 50, c.height());
    EXPECT_EQ(c.ClientWidth(), 250);
    EXPECT_EQ(c.scrolls, (Moves{{50, 0}}));
    EXPECT_EQ(c.Extent(), (Rect{-250, 0, 250, 100}));
    EXPECT_EQ(c.finished, 1);

    // Wide enough for everything: the left edge comes back to 0.
    c.scrolls.clear();
    c.resize(600 + c.thickness, c.height());
    EXPECT_EQ(c.scrolls, (Moves{{250, 0}}));
    EXPECT_EQ(c.Extent().left, 0);
    EXPECT_EQ(c.finished, 2);

    // Narrower again: nothing moves by itself, the derived pane re-computes its extent.
    c.scrolls.clear();
    c.resize(300 + c.thickness, c.height());
    EXPECT_TRUE(c.scrolls.empty());
    EXPECT_EQ(c.finished, 3);
}

TEST(ScrollingCanvas, TheWheelScrollsByArrowStepsAndWithoutAnExtentGoesOnToTheParent)
{
    Probe c(200, 100);
    // No extent (a timeline, say): the wheel is the parent's.
    EXPECT_FALSE(pf::test::Wheel(&c, {50, 50}, {0, -120}));
    EXPECT_TRUE(c.scrolls.empty());

    c.SetExtent(0, 0, 500, 400);
    const int before = c.finished;
    struct Turn {
        QPoint angle;
        Qt::KeyboardModifiers mods;
        Moves expected;
    };
    const Turn turns[] = {
        {{0, -120}, {}, {{0, -8}, {0, -8}, {0, -8}}},            // a notch toward the user: down three steps
        {{0, 120}, {}, {{0, 8}, {0, 8}, {0, 8}}},                // and back up
        {{0, -120}, Qt::ShiftModifier, {{-8, 0}, {-8, 0}, {-8, 0}}}, // with Shift: sideways
        {{-120, 0}, {}, {{-8, 0}, {-8, 0}, {-8, 0}}},            // a sideways wheel
        {{0, -20}, {}, {}},                                      // part of a step: nothing yet
        {{0, -20}, {}, {{0, -8}}},                               // a whole step now
        {{0, 480}, {}, {{0, 8}}},                                // at the top end: no further than 0
    };
    for (const Turn& t : turns) {
        c.scrolls.clear();
        EXPECT_TRUE(pf::test::Wheel(&c, {50, 50}, t.angle, t.mods));
        EXPECT_EQ(c.scrolls, t.expected) << t.angle.x() << "," << t.angle.y();
    }
    EXPECT_EQ(c.Extent().top, 0);
    EXPECT_EQ(c.Extent().left, -48);
    EXPECT_EQ(c.VerticalBar()->value(), 0);
    EXPECT_EQ(c.HorizontalBar()->value(), 48);
    EXPECT_GT(c.finished, before); // each turn ends as a scroll does
}
