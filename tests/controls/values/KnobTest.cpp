/*
 * Drives a knob widget through its setters and through synthetic mouse drags, and checks both the
 * values it reports and the pixels it draws. The fixture collects what OnChange delivers, so a
 * test can tell values set by code, which must stay silent, from those turned by hand. The range
 * tests rest on a position between 0 and 1 that the linear or logarithmic scale turns into a
 * value. The drawing tests recompute the pointer and tick geometry and compare it with a grabbed
 * image, and the last one compares a much-turned knob with a fresh one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

#include <QLine>
#include <vector>

#include "controls/KSDWKnob.h"
#include "tests/controls/ControlTestSupport.h"

using namespace pf::test;
using pf::SysColor;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Starts from the knob's default range 0 to 1 and value 0, which the drag tests rely on for their
// expected numbers.
class KnobTest : public ::testing::Test {
protected:
    KnobTest()
    {
        knob = std::make_unique<KSDWKnob>();
        // At 35 x 35 the face is the square of 31 pixels at (2, 2) that the geometry tests use.
        knob->resize(35, 35);
        knob->show();
        knob->OnChange = [this](KSDWKnob* sender, double v) {
            EXPECT_EQ(sender, knob.get());
            changes.push_back(v);
        };
    }

    // A drag that starts at (17, 50) (the press point stays on the knob for capture purposes)
    // and moves by the given steps, each with its modifiers.
    void Drag(std::vector<QPoint> points, Qt::KeyboardModifiers mods = {})
    {
        // The press is on row 20, so a move to row y stands for 20 - y pixels upwards in total:
        // row 10 is ten pixels, row -80 a hundred.
        Press(knob.get(), {17, 20});
        for (QPoint p : points)
            Move(knob.get(), p, mods);
        Release(knob.get(), points.empty() ? QPoint(17, 20) : points.back(), mods);
    }

    std::unique_ptr<KSDWKnob> knob;
    // Grows across several drags in one test unless the test clears it.
    std::vector<double> changes;
};

TEST_F(KnobTest, SettingAValueClampsAndNeverFiresOnChange)
{
    knob->SetMin(10);
    knob->SetMax(20);
    struct Case {
        double set, read;
    };
    // NaN compares false with both ends, so a plain pair of comparisons would let it through; it
    // has to read back as 10.
    for (Case c : {Case{15, 15}, Case{25, 20}, Case{5, 10}, Case{kNaN, 10}, Case{20, 20}, Case{10, 10}}) {
        knob->SetValue(c.set);
        EXPECT_DOUBLE_EQ(knob->Value(), c.read) << "set " << c.set;
    }
    EXPECT_TRUE(changes.empty());
}

TEST_F(KnobTest, RangeChangesKeepTheValueWherePossible)
{
    knob->SetMax(10);
    knob->SetValue(4);
    knob->SetMax(8);
    EXPECT_DOUBLE_EQ(knob->Value(), 4);
    knob->SetMax(3);
    EXPECT_DOUBLE_EQ(knob->Value(), 3) << "clamped to the new end";
    // Min is now above the Max of 3 until the next line restores the order. The old value 3 is
    // then below the range and must come out as 5.
    knob->SetMin(5);
    knob->SetMax(10);
    EXPECT_DOUBLE_EQ(knob->Value(), 5);
    EXPECT_TRUE(changes.empty());
}

TEST_F(KnobTest, HundredPixelsUpCoverTheRange)
{
    Drag({{17, 10}, {17, -30}, {17, -80}});
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_NEAR(changes[0], 0.1, 1e-12);
    EXPECT_NEAR(changes[1], 0.5, 1e-12);
    EXPECT_DOUBLE_EQ(changes[2], 1.0);
    Drag({{17, 0}, {17, -40}});
    // The knob is already at its end, yet both moves report: three changes from the first drag and
    // two from this one.
    EXPECT_DOUBLE_EQ(changes.back(), 1.0) << "further up keeps reporting Max";
    EXPECT_EQ(changes.size(), 5u);
}

TEST_F(KnobTest, ControlMakesItTenTimesFiner)
{
    Drag({{17, 0}, {17, -80}}, Qt::ControlModifier);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_NEAR(changes[0], 0.02, 1e-12);
    EXPECT_NEAR(changes[1], 0.1, 1e-12);
    // Control read at each move: the same drag switches speed in the middle.
    changes.clear();
    // The first drag left the knob at 0.1. Setting it back does not fire OnChange, so the cleared
    // list stays empty.
    knob->SetValue(0);
    Press(knob.get(), {17, 20});
    Move(knob.get(), {17, 10}, Qt::ControlModifier);
    Move(knob.get(), {17, 0});
    Release(knob.get(), {17, 0});
    ASSERT_EQ(changes.size(), 2u);
    // Motion is added move by move from the previous point: ten fine pixels give 0.01, then ten
    // normal ones add 0.1. Measuring from the press with the current speed would give 0.2 at the
    // end.
    EXPECT_NEAR(changes[0], 0.01, 1e-12);
    EXPECT_NEAR(changes[1], 0.11, 1e-12);
}

TEST_F(KnobTest, DownLowersAndHorizontalMotionIsIgnored)
{
    knob->SetValue(0.5);
    Drag({{40, 20}, {-5, 20}, {17, 30}});
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_DOUBLE_EQ(changes[0], 0.5) << "a horizontal move still reports";
    EXPECT_DOUBLE_EQ(changes[1], 0.5);
    EXPECT_NEAR(changes[2], 0.4, 1e-12);
}

TEST_F(KnobTest, RightButtonDragDoesNotTurn)
{
    Press(knob.get(), {17, 20}, {}, Qt::RightButton);
    Move(knob.get(), {17, 0});
    Release(knob.get(), {17, 0}, {}, Qt::RightButton);
    EXPECT_TRUE(changes.empty());
    EXPECT_DOUBLE_EQ(knob->Value(), 0.0);
}

TEST_F(KnobTest, LogarithmicKnobReportsTheGeometricMeanHalfway)
{
    knob->SetScale(ksLogarithmic);
    knob->SetMin(20);
    knob->SetMax(20000);
    knob->SetValue(20);
    // Fifty pixels up is half the range, and halfway on the logarithmic scale is the root of 20 *
    // 20000, about 632.456.
    Drag({{17, -30}});
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_NEAR(changes[0], 632.456, 1e-3);
    EXPECT_NEAR(knob->Value(), 632.456, 1e-3);
}

TEST_F(KnobTest, SwitchingScaleKeepsThePointer)
{
    knob->SetMin(20);
    knob->SetMax(20000);
    // 10010 is the midpoint of 20 and 20000, so the linear position is 0.5. The switch keeps that
    // position and reads it anew, and the value changes instead.
    knob->SetValue(10010);
    const double position = knob->Position();
    knob->SetScale(ksLogarithmic);
    EXPECT_DOUBLE_EQ(knob->Position(), position);
    EXPECT_NEAR(knob->Value(), 632.456, 1e-3);
}

TEST_F(KnobTest, DegenerateRangeReportsMinNeverNaN)
{
    knob->SetMax(5);
    // With both ends at 5 the position would be a division by zero.
    knob->SetMin(5);
    knob->SetValue(7);
    EXPECT_DOUBLE_EQ(knob->Value(), 5);
    Drag({{17, 0}, {17, 40}});
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_DOUBLE_EQ(changes[0], 5);
    EXPECT_DOUBLE_EQ(changes[1], 5);
    // A logarithmic scale with no positive Min maps linearly instead of taking logs of zero.
    knob->SetScale(ksLogarithmic);
    knob->SetMin(0);
    knob->SetMax(10);
    knob->SetValue(5);
    EXPECT_DOUBLE_EQ(knob->Value(), 5);
    knob->SetTickStyle(tsAuto);
    knob->SetFrequency(0); // would never end as a plain loop
    EXPECT_FALSE(Grab(knob.get()).isNull());
}

TEST_F(KnobTest, PointerCornersFollowTheSweep)
{
    const QRect face(2, 2, 31, 31);
    const auto up = KSDWKnob::PointerCorners(face, 0.5);
    // Straight up: the bar is symmetric about the face's vertical centre line.
    EXPECT_NEAR(up[0].x() + up[1].x(), 2 * (2 + 31 / 2.0), 1.0);
    EXPECT_EQ(up[0].y(), up[1].y());
    EXPECT_LT(up[0].y(), up[3].y()) << "outer corners above the inner ones";
    EXPECT_EQ(up[2].y(), up[3].y());
    // The whole-number division gives 5, so the outer end is expected on row 7.
    const int m = 31 / 6;
    EXPECT_EQ(up[0].y(), 2 + m) << "the outer end touches the inset ellipse";
    EXPECT_NEAR(up[3].y(), 2 + 31 / 3.0, 1.0) << "the inner end a third of the face down";

    const auto low = KSDWKnob::PointerCorners(face, 0.0);
    const auto high = KSDWKnob::PointerCorners(face, 1.0);
    // Min points down-left, Max down-right: mirror images about the vertical centre line.
    const double centre = 2 + 31 / 2.0;
    // Corners 0 and 1 form the outer end of the bar, 2 and 3 the inner one. Mirroring swaps the
    // two corners of an end, which is why low[0] is compared with high[1] below.
    for (int i = 0; i < 4; ++i) {
        EXPECT_GT(low[i].y(), centre);
        EXPECT_LT(low[i].x(), centre);
        EXPECT_GT(high[i].x(), centre);
    }
    EXPECT_NEAR(low[0].x() + high[1].x(), 2 * centre, 1.0);
    EXPECT_EQ(low[0].y(), high[1].y());
}

TEST_F(KnobTest, TallKnobIsDrawnInTheSquareSevenPixelsDown)
{
    knob->resize(35, 50);
    const QImage image = Grab(knob.get());
    // The square has the side of the shorter dimension, 35, and starts at (50 - 35) / 2 = 7 after
    // cutting the half; the face lies two pixels further in.
    EXPECT_EQ(knob->FaceRect(), QRect(2, 9, 31, 31));
    const QColor face = pf::ColorOf(SysColor::BtnFace);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 35; ++x)
            ASSERT_EQ(image.pixelColor(x, y), face) << x << "," << y;
    EXPECT_EQ(PixelName(image, 17, 7), Name(SysColor::BtnShadow)) << "top of the outer ring";
    EXPECT_EQ(PixelName(image, 17, 41), Name(SysColor::BtnHighlight)) << "bottom of the outer ring";
    for (int y = 43; y < 50; ++y)
        EXPECT_EQ(image.pixelColor(17, y), face);
}

TEST_F(KnobTest, PointerMovesWithoutRepaintingTheRest)
{
    (void)Grab(knob.get());
    const QRect face = knob->FaceRect();
    // The mean of the four corners is a pixel well inside the bar, clear of its edges.
    auto centreOf = [](const std::array<QPoint, 4>& p) {
        return QPoint((p[0].x() + p[1].x() + p[2].x() + p[3].x()) / 4, (p[0].y() + p[1].y() + p[2].y() + p[3].y()) / 4);
    };
    const QPoint atMin = centreOf(KSDWKnob::PointerCorners(face, 0.0));
    const QPoint atMax = centreOf(KSDWKnob::PointerCorners(face, 1.0));
    QImage image = Grab(knob.get());
    EXPECT_EQ(PixelName(image, atMin.x(), atMin.y()), Name(SysColor::DkShadow3D));
    EXPECT_EQ(PixelName(image, atMax.x(), atMax.y()), Name(SysColor::BtnFace));

    knob->SetValue(1.0);
    image = Grab(knob.get());
    EXPECT_EQ(PixelName(image, atMin.x(), atMin.y()), Name(SysColor::BtnFace)) << "the old bar filled over";
    EXPECT_EQ(PixelName(image, atMax.x(), atMax.y()), Name(SysColor::DkShadow3D));
}

TEST_F(KnobTest, AutomaticTicksStandEveryFrequencyWithLongerEnds)
{
    knob->SetTickStyle(tsAuto);
    knob->SetFrequency(0.25);
    const QImage image = Grab(knob.get());
    // The tick at 0.5 points straight up: x 17, 4 pixels long from the top edge (end left out).
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(PixelName(image, 17, y), Name(SysColor::BtnText)) << y;
    EXPECT_NE(PixelName(image, 17, 4), Name(SysColor::BtnText));
    // A tick of length L at q runs from the face's edge toward the centre; the line leaves out
    // its end, so it covers max(|dx|, |dy|) pixels. Ends are 5 long, the others 4.
    const QColor ink = pf::ColorOf(SysColor::BtnText);
    // Repeats the tick geometry for a 35-pixel knob, from the edge point towards the centre. At q
    // = 0.5 ux is 0.5 and uy is 0, which gives the line from (17, 0) to (17, 4).
    auto tick = [](double q, int length) {
        const double theta = KSDWKnob::AngleOf(q);
        const double ux = (1 - std::sin(theta)) / 2;
        const double uy = (1 + std::cos(theta)) / 2;
        return QLine(static_cast<int>(35 * ux), static_cast<int>(35 * uy),
                     static_cast<int>(length + (35 - 2 * length) * ux),
                     static_cast<int>(length + (35 - 2 * length) * uy));
    };
    // Counts tick-coloured pixels in a 15 x 15 square around the outer end, cut at the image's
    // edge. That is large enough for a whole tick of length 5.
    auto inkNear = [&](const QLine& line) {
        int n = 0;
        for (int y = line.y1() - 7; y <= line.y1() + 7; ++y)
            for (int x = line.x1() - 7; x <= line.x1() + 7; ++x)
                if (x >= 0 && y >= 0 && x < 35 && y < 35)
                    n += image.pixelColor(x, y) == ink;
        return n;
    };
    auto pixels = [](const QLine& l) { return std::max(std::abs(l.dx()), std::abs(l.dy())); };
    for (double q : {0.0, 1.0}) {
        // Without different pixel counts for the two lengths, the check below could not tell a
        // long tick from a short one.
        ASSERT_NE(pixels(tick(q, 5)), pixels(tick(q, 4)));
        EXPECT_EQ(inkNear(tick(q, 5)), pixels(tick(q, 5))) << q;
    }
    for (double q : {0.25, 0.75})
        EXPECT_EQ(inkNear(tick(q, 4)), pixels(tick(q, 4))) << q;
}

TEST_F(KnobTest, ManualTicksAreNewestFirstAndPlacedLinearly)
{
    knob->SetScale(ksLogarithmic);
    knob->SetMin(20);
    knob->SetMax(20000);
    knob->AddTick(1000);
    // Its linear position is (10010 - 20) / 19980 = 0.5. On the logarithmic scale it would be
    // about 0.9, so a tick standing straight up shows that the scale in use does not place the
    // ticks.
    knob->AddTick(10010);
    ASSERT_EQ(knob->Ticks().size(), 2u);
    EXPECT_DOUBLE_EQ(knob->Ticks()[0], 10010);
    knob->SetTickStyle(tsManual);
    const QImage image = Grab(knob.get());
    // 10010 is halfway on the linear formula: the tick stands straight up.
    EXPECT_EQ(PixelName(image, 17, 1), Name(SysColor::BtnText));
    knob->ClearTicks();
    EXPECT_TRUE(knob->Ticks().empty());
}

} // namespace

namespace {

TEST(KnobTraceTest, TurningLeavesNoTraceOfEarlierPointers)
{
    // The sizes round the pointer's corners differently, so a bar erased by slightly other pixels
    // than it was drawn with has several chances to show.
    for (int size : {35, 50, 70}) {
        KSDWKnob turned;
        turned.resize(size, size);
        turned.SetTickStyle(tsAuto);
        turned.SetFrequency(0.1);
        turned.show();
        (void)Grab(&turned);
        // The i % 3 term makes the pointer jump back and forth while it advances, so old and new
        // bars overlap in some steps and stand apart in others. The values stay between 0 and
        // about 0.93, inside the default range.
        for (int i = 0; i <= 40; ++i)
            turned.SetValue(i / 40.0 * 0.77 + (i % 3) * 0.1);
        turned.SetValue(0.3);

        KSDWKnob fresh;
        fresh.resize(size, size);
        fresh.SetTickStyle(tsAuto);
        fresh.SetFrequency(0.1);
        fresh.SetValue(0.3);
        fresh.show();
        // The whole images are compared, so a leftover pixel or a damaged tick anywhere fails the
        // test.
        EXPECT_EQ(Grab(&turned), Grab(&fresh)) << "size " << size;
    }
}

} // namespace
