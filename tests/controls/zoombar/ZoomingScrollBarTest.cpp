// The zooming scroll bar driven by real mouse events at the automation window's size (717 x 13):
// its parts, the thumb from the values and the values from a dragged thumb, the steps with their
// auto-repeat (run tick by tick), the zoom requests, the cursor and the painting.

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "controls/KSZoomingScrollBar.h"
#include "tests/controls/ControlTestSupport.h"

namespace {

using pf::test::Move;
using pf::test::Press;
using pf::test::Release;

// A scroll notification as the owner receives it, kept so that a test can compare a whole
// sequence, order and count included. The defaulted comparison is what lets EXPECT_EQ work on
// vectors of these.
struct ScrollEvent {
    TScrollCode code;
    bool atEnd;
    bool operator==(const ScrollEvent&) const = default;
};

// Puts one bar in a shown window and records what it reports: scroll events go in order into
// events_, zoom requests are only counted. The tests drive the bar with mouse events and then
// compare both the bar's values and these records, so an event too many fails a test just as a
// missing one does.
class ZoomingScrollBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window_.resize(760, 40);
        // The window is the bar's Qt parent and deletes it, so the fixture keeps a plain pointer
        // and must not delete the bar itself.
        bar_ = new KSZoomingScrollBar(&window_);
        // Every pixel number in the fixture's tests rests on this size: 13 arrow + 655 track + 13
        // arrow + 15 zoom in + 6 gap + 15 zoom out = 717. The offset of 10 does not matter to
        // them, because mouse points and pixels are given in the bar's own coordinates.
        bar_->setGeometry(10, 10, 717, 13);
        bar_->OnScroll = [this](QWidget* sender, TScrollCode code, bool atEnd) {
            EXPECT_EQ(sender, bar_);
            events_.push_back({code, atEnd});
        };
        bar_->OnZoomIn = [this](QWidget*) { ++zoomIns_; };
        bar_->OnZoomOut = [this](QWidget*) { ++zoomOuts_; };
        window_.show();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    }

    // Colour of one pixel of the bar's own drawing, in the bar's coordinates.
    QColor At(int x, int y) { return bar_->Surface().pixelColor(x, y); }
    static QColor C(pf::SysColor c) { return pf::ColorOf(c); }

    QWidget window_;
    KSZoomingScrollBar* bar_ = nullptr;
    std::vector<ScrollEvent> events_;
    int zoomIns_ = 0;
    int zoomOuts_ = 0;
};

// Pins the defaults on which the other fixture tests build without setting them again. The thumb
// length follows from them: 20 pixels for the smallest amount plus (500 - 1) / (1000 - 1) of the
// remaining 635, about 317, gives 337.
TEST_F(ZoomingScrollBarTest, StartsWithTheAutomationWindowsValuesAndLayout)
{
    EXPECT_EQ(bar_->Min(), 0);
    EXPECT_EQ(bar_->Max(), 1000);
    EXPECT_EQ(bar_->MinVisibleRange(), 1);
    EXPECT_EQ(bar_->VisibleRange(), 500);
    EXPECT_EQ(bar_->Position(), 0);
    EXPECT_EQ(bar_->LargeChange(), 1);
    EXPECT_EQ(bar_->SmallChange(), 0.1);
    const auto& l = bar_->GetLayout();
    EXPECT_EQ(l.buttonWidth, 15);
    EXPECT_EQ(l.trackStart, 13);
    EXPECT_EQ(l.trackEnd, 668);
    EXPECT_EQ(l.trackLength, 655);
    EXPECT_EQ(l.zoomInLeft, 681);
    EXPECT_EQ(l.zoomGapLeft, 696);
    EXPECT_EQ(l.zoomOutLeft, 702);
    EXPECT_EQ(bar_->GetThumb().length, 337);
    EXPECT_EQ(bar_->GetThumb().left, 13);
}

// Tests the first and last pixel of each part along the bar, since a part includes its left edge
// and excludes its right one: 349 is still the right grip, 350 already the track. With the thumb
// at the start there is no track before it, so that part needs the second position below.
TEST_F(ZoomingScrollBarTest, EachPointBelongsToThePartTheLayoutGivesIt)
{
    // Thumb 13..350: grips 13..18 and 345..350.
    const std::vector<std::pair<QPoint, int>> table = {
        {{0, 5}, KSZoomingScrollBar::kLeftArrow},    {{12, 5}, KSZoomingScrollBar::kLeftArrow},
        {{13, 5}, KSZoomingScrollBar::kLeftGrip},    {{17, 5}, KSZoomingScrollBar::kLeftGrip},
        {{18, 5}, KSZoomingScrollBar::kThumbBody},   {{344, 5}, KSZoomingScrollBar::kThumbBody},
        {{345, 5}, KSZoomingScrollBar::kRightGrip},  {{349, 5}, KSZoomingScrollBar::kRightGrip},
        {{350, 5}, KSZoomingScrollBar::kTrackAfter}, {{667, 5}, KSZoomingScrollBar::kTrackAfter},
        {{668, 5}, KSZoomingScrollBar::kRightArrow}, {{680, 5}, KSZoomingScrollBar::kRightArrow},
        {{681, 5}, KSZoomingScrollBar::kZoomIn},     {{695, 5}, KSZoomingScrollBar::kZoomIn},
        {{696, 5}, KSZoomingScrollBar::kZoomGap},    {{701, 5}, KSZoomingScrollBar::kZoomGap},
        {{702, 5}, KSZoomingScrollBar::kZoomOut},    {{716, 5}, KSZoomingScrollBar::kZoomOut},
        {{-1, 5}, KSZoomingScrollBar::kNone},        {{5, -1}, KSZoomingScrollBar::kNone},
        {{5, 14}, KSZoomingScrollBar::kNone},        {{718, 5}, KSZoomingScrollBar::kNone},
    };
    for (const auto& [p, part] : table)
        EXPECT_EQ(bar_->PartAt(p.x(), p.y()), part) << p.x() << "," << p.y();
    bar_->SetPosition(500); // thumb at 331..668: the track before it is part 2
    EXPECT_EQ(bar_->PartAt(200, 5), KSZoomingScrollBar::kTrackBefore);
    EXPECT_EQ(bar_->PartAt(331, 5), KSZoomingScrollBar::kLeftGrip);
}

// One row of input values and the thumb expected from them; `what` is printed on failure to tell
// which row it was.
struct ThumbCase {
    const char* what;
    int width;
    double min, max, minVisible, visible, position;
    int length, left;
};

// Uses only the static calculations, so it needs neither a widget nor the fixture and can try
// other widths. The length is 20 + (visible - minVisible) / (range - minVisible) * (track - 20),
// and the left edge is 13 + (position - min) / (range - visible) * (track - length). Example:
// position 250 of 500 with a length of 337 gives 13 + 0.5 * 318 = 172.
TEST(ZoomingScrollBarThumb, ValuesGiveTheThumbsPixels)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // The rows after the plain ones hold the limits. A range no larger than the smallest amount
    // fills the track, where the formula would divide by zero or less. The fixed parts take 62
    // pixels, so width 82 leaves a track of 20 and no thumb, while 83 leaves 21 and just allows
    // one.
    const ThumbCase table[] = {
        {"half visible at the start", 717, 0, 1000, 1, 500, 0, 337, 13},
        {"half visible in the middle", 717, 0, 1000, 1, 500, 250, 337, 172},
        {"half visible at the end", 717, 0, 1000, 1, 500, 500, 337, 331},
        {"position past the end is held there", 717, 0, 1000, 1, 500, 9999, 337, 331},
        {"position below Min is held at the start", 717, 0, 1000, 1, 500, -50, 337, 13},
        {"NaN position starts at the start", 717, 0, 1000, 1, 500, nan, 337, 13},
        {"all visible fills the track", 717, 0, 1000, 1, 1000, 0, 655, 13},
        {"the smallest amount is the 20-pixel thumb", 717, 0, 1000, 1, 1, 0, 20, 13},
        {"less than the smallest amount is still 20 pixels", 717, 0, 1000, 1, 0.25, 0, 20, 13},
        {"Min moves the start", 717, 100, 1100, 1, 500, 350, 337, 172},
        {"more visible than there is: no thumb", 717, 0, 1000, 1, 1200, 0, 0, 13},
        {"empty range: no thumb", 717, 0, 0, 1, 0, 0, 0, 13},
        {"range not above the smallest amount: full thumb", 717, 0, 1000, 1000, 600, 100, 655, 13},
        {"range below the smallest amount: full thumb", 717, 0, 50, 80, 40, 5, 655, 13},
        {"track of 20 pixels: no thumb", 82, 0, 1000, 1, 500, 0, 0, 13},
        {"narrower than its buttons: no thumb", 40, 0, 1000, 1, 500, 0, 0, 13},
        {"track of 21 pixels", 83, 0, 1000, 1, 1, 0, 20, 13},
    };
    for (const ThumbCase& c : table) {
        const auto layout = KSZoomingScrollBar::LayoutFor(c.width, 13);
        const auto t = KSZoomingScrollBar::ThumbFor(layout, c.min, c.max, c.minVisible, c.visible, c.position);
        EXPECT_EQ(t.length, c.length) << c.what;
        EXPECT_EQ(t.left, c.left) << c.what;
        EXPECT_EQ(t.right, t.left + t.length) << c.what;
        // A thumb has a grip of 5 pixels at each end. Without a thumb all its edges fall together
        // on the start of the track, so neither a grip nor a body has any width.
        if (t.length > 0) {
            EXPECT_EQ(t.leftGripEnd, t.left + 5) << c.what;
            EXPECT_EQ(t.rightGripStart, t.right - 5) << c.what;
        } else {
            EXPECT_EQ(t.leftGripEnd, layout.trackStart) << c.what;
            EXPECT_EQ(t.rightGripStart, layout.trackStart) << c.what;
        }
    }
}

// A single drag from pressX to moveX, with the thumb edges and the values it must leave behind.
// Only the distance counts, not the pointer's place on the thumb: 100 to 259 moves the left edge
// by 159, from 13 to 172.
struct DragCase {
    const char* what;
    double startPosition;
    int pressX;
    int moveX;
    int left, right;
    double visible, position;
};

// A body drag keeps the length and moves both edges; a grip drag moves its own edge and leaves the
// other. The values are then worked back from the pixels. For the left grip from 15 to 176 the
// left edge goes to 174 and the length to 176, so visible is 1 + 999 * 156 / 635 and position is
// the hidden rest times 161 / 479.
TEST_F(ZoomingScrollBarTest, DraggingTheThumbOrAGripSetsPositionAndVisibleRange)
{
    const DragCase table[] = {
        {"body to the middle", 0, 100, 259, 172, 509, 500, 250},
        {"body past the end stops at the end", 0, 100, 900, 331, 668, 500, 500},
        {"body past the start stops at the start", 500, 400, -300, 13, 350, 500, 0},
        {"left grip to the right stops 20 pixels before the right edge", 0, 15, 700, 330, 350, 1,
         999.0 * 317 / 635},
        {"right grip to the left stops 20 pixels after the left edge", 0, 348, 10, 13, 33, 1, 0},
        {"right grip to the track end shows everything", 0, 348, 717, 13, 668, 1000, 0},
        {"left grip half-way", 0, 15, 176, 174, 350, 1 + 999.0 * 156 / 635,
         (1000 - (1 + 999.0 * 156 / 635)) * 161 / 479},
        {"right grip from the end", 500, 666, 500, 331, 502, 1 + 999.0 * 151 / 635,
         (1000 - (1 + 999.0 * 151 / 635)) * 318 / 484},
    };
    for (const DragCase& c : table) {
        // Sets position, visible range, Min and Max together, so that each row starts from a known
        // thumb whatever the row before it left.
        bar_->SetRange(c.startPosition, 500, 0, 1000);
        events_.clear();
        Press(bar_, QPoint(c.pressX, 6));
        Move(bar_, QPoint(c.moveX, 6));
        const auto t = bar_->GetThumb();
        EXPECT_EQ(t.left, c.left) << c.what;
        EXPECT_EQ(t.right, c.right) << c.what;
        EXPECT_NEAR(bar_->VisibleRange(), c.visible, 1e-9) << c.what;
        EXPECT_NEAR(bar_->Position(), c.position, 1e-9) << c.what;
        EXPECT_EQ(events_, (std::vector<ScrollEvent>{{scTrack, false}})) << c.what;
        Move(bar_, QPoint(c.moveX, 6)); // no change of pixels: no event
        Release(bar_, QPoint(c.moveX, 6));
        EXPECT_EQ(events_, (std::vector<ScrollEvent>{{scTrack, false}, {scPosition, false}})) << c.what;
        // The thumb the values give is the one dragged.
        const auto again = KSZoomingScrollBar::ThumbFor(bar_->GetLayout(), 0, 1000, 1, bar_->VisibleRange(),
                                                        bar_->Position());
        // Values and pixels must convert both ways without drifting by a pixel; otherwise the
        // thumb would jump when it is next worked out from the values the drag had set.
        EXPECT_EQ(again.left, c.left) << c.what;
        EXPECT_EQ(again.length, c.right - c.left) << c.what;
    }
}

// With a range of 1000 and a smallest amount of 1500 the thumb fills the track, so both the hidden
// range and the free track are zero. Working out a position from them would be 0 / 0, hence the
// check that it stays finite.
TEST_F(ZoomingScrollBarTest, GripsAreNotDraggedWhenTheRangeCannotZoom)
{
    // The range is below the smallest amount: a grip drag keeps everything visible.
    bar_->SetMinVisibleRange(1500);
    bar_->SetRange(0, 600, 0, 1000);
    ASSERT_EQ(bar_->GetThumb().length, 655);
    Press(bar_, QPoint(665, 6));
    Move(bar_, QPoint(300, 6));
    EXPECT_EQ(bar_->VisibleRange(), 1000);
    EXPECT_TRUE(std::isfinite(bar_->Position()));
    Release(bar_, QPoint(300, 6));
}

// The step happens at the press itself, and the timer only repeats it: a first interval, then the
// regular one from the first tick on. The atEnd flag tells that a step found nothing left to move,
// so the step that arrives at 0 still reports false and the ones after it report true. RepeatTick
// is called directly, which keeps the test free of real waiting.
TEST_F(ZoomingScrollBarTest, HoldingTheLeftArrowStepsThenRepeatsAndReportsTheEnd)
{
    bar_->SetPosition(1);
    bar_->SetSmallChange(0.5);
    Press(bar_, QPoint(5, 6));
    EXPECT_EQ(bar_->Position(), 0.5);
    EXPECT_EQ(events_, (std::vector<ScrollEvent>{{scLineUp, false}}));
    EXPECT_TRUE(bar_->RepeatActive());
    EXPECT_EQ(bar_->RepeatInterval(), KSZoomingScrollBar::kFirstRepeatMs);
    bar_->RepeatTick();
    EXPECT_EQ(bar_->Position(), 0);
    EXPECT_EQ(bar_->RepeatInterval(), KSZoomingScrollBar::kRepeatMs);
    bar_->RepeatTick();
    bar_->RepeatTick();
    EXPECT_EQ(bar_->Position(), 0);
    EXPECT_EQ(events_,
              (std::vector<ScrollEvent>{{scLineUp, false}, {scLineUp, false}, {scLineUp, true}, {scLineUp, true}}));
    // Off the arrow the repeat stops; back on it, one step and the repeat again.
    Move(bar_, QPoint(100, 6));
    EXPECT_FALSE(bar_->RepeatActive());
    Move(bar_, QPoint(5, 6));
    EXPECT_TRUE(bar_->RepeatActive());
    EXPECT_EQ(events_.size(), 5u);
    Release(bar_, QPoint(5, 6));
    EXPECT_FALSE(bar_->RepeatActive());
    EXPECT_FALSE(bar_->RepeatHasStep());
}

// The highest position is Max minus the visible range, here 1000 - 500. The step from 499.75 is
// cut to 500 instead of reaching 500.25, and still counts as a move; the next one cannot move and
// reports the end.
TEST_F(ZoomingScrollBarTest, TheRightArrowStopsWhereTheVisiblePartEndsAtMax)
{
    bar_->SetPosition(499.75);
    bar_->SetSmallChange(0.5);
    Press(bar_, QPoint(674, 6));
    EXPECT_EQ(bar_->Position(), 500);
    bar_->RepeatTick();
    EXPECT_EQ(bar_->Position(), 500);
    EXPECT_EQ(events_, (std::vector<ScrollEvent>{{scLineDown, false}, {scLineDown, true}}));
    Release(bar_, QPoint(674, 6));
}

// The pointer is checked against the thumb before each repeated step, so paging stops at the
// pointer rather than running past it. After the press the thumb starts at about 76 and ends well
// before 520, so the repeat goes on.
TEST_F(ZoomingScrollBarTest, APagePressRepeatsUntilTheThumbComesUnderThePointer)
{
    bar_->SetLargeChange(100);
    Press(bar_, QPoint(520, 6)); // thumb 13..350, page right
    EXPECT_EQ(bar_->Position(), 100);
    EXPECT_TRUE(bar_->RepeatActive());
    bar_->RepeatTick(); // 200: thumb 140..477
    bar_->RepeatTick(); // 300: thumb 203..540, now under the pointer
    EXPECT_EQ(bar_->Position(), 300);
    bar_->RepeatTick(); // the pointer is on the thumb: the repeat stops, nothing moves
    EXPECT_EQ(bar_->Position(), 300);
    EXPECT_FALSE(bar_->RepeatActive());
    EXPECT_EQ(events_, (std::vector<ScrollEvent>{{scPageDown, false}, {scPageDown, false}, {scPageDown, false}}));
    Release(bar_, QPoint(520, 6));
}

TEST_F(ZoomingScrollBarTest, APagePressThatBringsTheThumbUnderThePointerDoesNotRepeat)
{
    bar_->SetLargeChange(200);
    Press(bar_, QPoint(400, 6)); // 200: thumb 140..477 covers the pointer
    EXPECT_EQ(bar_->Position(), 200);
    EXPECT_FALSE(bar_->RepeatActive());
    // The step is still held until the release although no repeat is running; the two states are
    // separate.
    EXPECT_TRUE(bar_->RepeatHasStep());
    Release(bar_, QPoint(400, 6));
    EXPECT_EQ(events_, (std::vector<ScrollEvent>{{scPageDown, false}}));

    bar_->SetPosition(500);
    events_.clear();
    // Here the page leaves the thumb's left edge at 203, still to the right of the pointer at 100,
    // so this time the repeat does start.
    Press(bar_, QPoint(100, 6)); // page left to 300: thumb 203..540
    EXPECT_EQ(bar_->Position(), 300);
    EXPECT_TRUE(bar_->RepeatActive());
    Release(bar_, QPoint(100, 6));
    EXPECT_EQ(events_, (std::vector<ScrollEvent>{{scPageUp, false}}));
}

// The bar keeps a count of zooms for the distance from the press, in units of 6 pixels to the
// nearest whole with halves going left, and asks only for the difference from the count before. So
// 13 left is -2 and gives two zooms in, and coming back to 0 gives two zooms out. Halves: 3 left
// is -1, 3 right is 0, 9 right is 1.
TEST_F(ZoomingScrollBarTest, DraggingInTheZoomGapAsksForOneZoomPerSixPixels)
{
    Press(bar_, QPoint(699, 6));
    EXPECT_EQ(bar_->cursor().shape(), Qt::SizeHorCursor);
    Move(bar_, QPoint(686, 6)); // 13 left
    EXPECT_EQ(zoomIns_, 2);
    EXPECT_EQ(zoomOuts_, 0);
    Move(bar_, QPoint(699, 6)); // back
    EXPECT_EQ(zoomIns_, 2);
    EXPECT_EQ(zoomOuts_, 2);
    Move(bar_, QPoint(696, 6)); // 3 left: the first zoom in
    EXPECT_EQ(zoomIns_, 3);
    Move(bar_, QPoint(702, 6)); // 3 right: back to none
    EXPECT_EQ(zoomOuts_, 3);
    Move(bar_, QPoint(703, 6)); // 4 right rounds down to one zoom out
    EXPECT_EQ(zoomOuts_, 4);
    Move(bar_, QPoint(708, 6)); // 9 right: still one
    EXPECT_EQ(zoomOuts_, 4);
    EXPECT_EQ(zoomIns_, 3);
    Release(bar_, QPoint(708, 6));
    EXPECT_EQ(bar_->VisibleRange(), 500); // the owner zooms, not the bar
    EXPECT_TRUE(events_.empty());
}

// A zoom button repeats like an arrow but reaches the owner through the zoom handlers alone: the
// visible range stays as it was and no scroll event comes. Neither release adds a request.
TEST_F(ZoomingScrollBarTest, ZoomButtonsAskOnceAtThePressAndThenRepeat)
{
    Press(bar_, QPoint(688, 6));
    EXPECT_EQ(zoomIns_, 1);
    EXPECT_TRUE(bar_->RepeatActive());
    bar_->RepeatTick();
    EXPECT_EQ(zoomIns_, 2);
    Release(bar_, QPoint(688, 6));
    Press(bar_, QPoint(709, 6));
    EXPECT_EQ(zoomOuts_, 1);
    Release(bar_, QPoint(709, 6));
    EXPECT_EQ(zoomIns_, 2);
    EXPECT_EQ(bar_->VisibleRange(), 500);
    EXPECT_TRUE(events_.empty());
}

// Events are for the user's actions only. An owner can therefore set values from inside its scroll
// handler without being called again for its own change.
TEST_F(ZoomingScrollBarTest, ValuesSetFromCodeRaiseNoEvent)
{
    bar_->SetPosition(300);
    bar_->SetVisibleRange(100);
    bar_->SetMax(2000);
    bar_->SetMin(10);
    bar_->SetRange(5, 50, 0, 500);
    EXPECT_TRUE(events_.empty());
    EXPECT_EQ(zoomIns_ + zoomOuts_, 0);
}

TEST_F(ZoomingScrollBarTest, GripsAndTheZoomGapShowTheResizeCursorWhileHovered)
{
    Move(bar_, QPoint(15, 6));
    EXPECT_EQ(bar_->cursor().shape(), Qt::SizeHorCursor);
    Move(bar_, QPoint(100, 6));
    EXPECT_EQ(bar_->cursor().shape(), Qt::ArrowCursor);
    Move(bar_, QPoint(698, 6));
    EXPECT_EQ(bar_->cursor().shape(), Qt::SizeHorCursor);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(bar_, &leave);
    EXPECT_EQ(bar_->cursor().shape(), Qt::ArrowCursor);
    // A grip drag ends on the body: the cursor goes back.
    Press(bar_, QPoint(348, 6));
    // Drags the right edge from 350 to 202, so the release at 100 lands on the body of the shorter
    // thumb, where the arrow cursor belongs.
    Move(bar_, QPoint(200, 6));
    Release(bar_, QPoint(100, 6));
    EXPECT_EQ(bar_->cursor().shape(), Qt::ArrowCursor);
}

// Checks chosen pixels rather than a whole picture. Raised parts show Light3D on the outer edge
// and BtnHighlight one pixel further in, and sunken ones show BtnShadow on the outer edge, so a
// corner pixel is enough to tell the two states apart.
TEST_F(ZoomingScrollBarTest, PaintsTrackThumbButtonsAndGlasses)
{
    EXPECT_EQ(At(500, 6), C(pf::SysColor::ScrollBar));  // track after the thumb
    EXPECT_EQ(At(13, 0), C(pf::SysColor::Light3D));     // thumb's raised outer edge
    EXPECT_EQ(At(349, 12), C(pf::SysColor::DkShadow3D));
    EXPECT_EQ(At(14, 1), C(pf::SysColor::BtnHighlight)); // left grip's inner edge
    EXPECT_EQ(At(18, 1), C(pf::SysColor::BtnHighlight)); // the body's own edge
    EXPECT_EQ(At(17, 6), C(pf::SysColor::BtnShadow));    // left grip's right side
    EXPECT_EQ(At(100, 6), C(pf::SysColor::BtnFace));
    EXPECT_EQ(At(681, 0), C(pf::SysColor::Light3D));     // zoom-in raised
    EXPECT_EQ(At(682, 1), C(pf::SysColor::BtnHighlight));
    EXPECT_EQ(At(696, 0), C(pf::SysColor::Light3D));     // zoom gap raised
    EXPECT_EQ(At(697, 1), C(pf::SysColor::BtnHighlight));
    EXPECT_EQ(At(684, 6), C(pf::SysColor::BtnText));     // zoom-in glass, radius 4 around (688, 6)
    // The leftmost pixel of a glass is its centre less its radius: 709 - 3 = 706 is drawn, and the
    // next check finds the button's face at 705. This is what tells the smaller glass from the
    // zoom-in one.
    EXPECT_EQ(At(706, 6), C(pf::SysColor::BtnText));     // zoom-out glass, radius 3 around (709, 6)
    EXPECT_EQ(At(705, 6), C(pf::SysColor::BtnFace));
    EXPECT_EQ(At(6, 6), C(pf::SysColor::BtnText));       // left arrow's glyph
    EXPECT_EQ(At(0, 0), C(pf::SysColor::Light3D));

    // Moved from code, the thumb is drawn at its new place.
    bar_->SetPosition(500);
    // The old place must be cleared as well as the new one drawn: (14, 1) was the left grip's edge
    // and is now bare track, while the grip's edge has moved with the thumb to 331 + 1.
    EXPECT_EQ(At(14, 1), C(pf::SysColor::ScrollBar));
    EXPECT_EQ(At(332, 1), C(pf::SysColor::BtnHighlight));

    // A pressed zoom gap is sunken while the pointer is on it, and raised after a release anywhere.
    Press(bar_, QPoint(699, 6));
    ASSERT_EQ(bar_->PressedPart(), KSZoomingScrollBar::kZoomGap);
    EXPECT_EQ(At(696, 0), C(pf::SysColor::BtnShadow));
    // The pointer leaves the gap with the button still down: the part stays pressed but is drawn
    // raised, and sinks again when the pointer returns.
    Move(bar_, QPoint(600, 6));
    EXPECT_EQ(At(697, 1), C(pf::SysColor::BtnHighlight));
    Move(bar_, QPoint(698, 6));
    EXPECT_EQ(At(696, 0), C(pf::SysColor::BtnShadow));
    Release(bar_, QPoint(600, 6));
    EXPECT_EQ(At(697, 1), C(pf::SysColor::BtnHighlight));

    // A held zoom button is sunken, its glass one pixel right and down; raised again off it.
    Press(bar_, QPoint(688, 6));
    EXPECT_EQ(At(681, 0), C(pf::SysColor::BtnShadow));
    // The centre moves from (688, 6) to (689, 7) while the button is down, so the leftmost pixel
    // of the glass goes from 684 to 685.
    EXPECT_EQ(At(685, 7), C(pf::SysColor::BtnText));
    Move(bar_, QPoint(600, 6));
    EXPECT_EQ(At(682, 1), C(pf::SysColor::BtnHighlight));
    Release(bar_, QPoint(600, 6));

    // No thumb: the whole track is the track colour.
    bar_->SetVisibleRange(2000);
    EXPECT_EQ(At(332, 1), C(pf::SysColor::ScrollBar));
    EXPECT_EQ(At(400, 6), C(pf::SysColor::ScrollBar));
}

} // namespace
