/*
 * Drags a single-thumb KSDWSlider with simulated mouse events and reads pixels of its picture to
 * check values, reports and drawing. The fixture starts without a slider, so each test calls Make
 * first, which also connects OnChange to the changes list. A drag adds the mouse's movement to the
 * value wherever the press fell, over a travel of the slider's length less 11 pixels. The drawing
 * tests look for thumb and ticks at the rows or columns that the same travel gives them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "controls/KSDWSlider.h"
#include "tests/controls/ControlTestSupport.h"

using namespace pf::test;
using pf::SysColor;

namespace {

class SliderTest : public ::testing::Test {
protected:
    // Destroys the slider made before but leaves its reports in changes, so a test that counts
    // reports for a second slider has to clear the list itself.
    KSDWSlider* Make(KSDWSliderOrientation o, int w, int h)
    {
        slider = std::make_unique<KSDWSlider>();
        slider->SetOrientation(o);
        slider->resize(w, h);
        slider->show();
        slider->OnChange = [this](KSDWSlider* sender, double v) {
            EXPECT_EQ(sender, slider.get());
            changes.push_back(v);
        };
        return slider.get();
    }

    std::unique_ptr<KSDWSlider> slider;
    std::vector<double> changes;
};

TEST_F(SliderTest, HorizontalTravelIsWidthLessEleven)
{
    Make(soHorizontal, 140, 20);
    // The travel is 140 less the 9-pixel thumb and one groove line at either end, 129 pixels. A
    // move of 128 therefore stays just below 1 and one of 129 reaches it.
    Press(slider.get(), {20, 10});
    Move(slider.get(), {20 + 64, 10});
    Move(slider.get(), {20 + 128, 10});
    Move(slider.get(), {20 + 129, 10});
    Move(slider.get(), {20 + 200, 10});
    Release(slider.get(), {20 + 200, 10});
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_NEAR(changes[0], 64.0 / 129, 1e-12);
    EXPECT_LT(changes[1], 1.0);
    EXPECT_DOUBLE_EQ(changes[2], 1.0);
    EXPECT_DOUBLE_EQ(changes[3], 1.0) << "pinned at the end, still reported";
}

TEST_F(SliderTest, ControlMovesATenthAsFast)
{
    Make(soHorizontal, 140, 20);
    Press(slider.get(), {10, 10});
    Move(slider.get(), {139, 10}, Qt::ControlModifier);
    Release(slider.get(), {139, 10});
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_NEAR(changes[0], 0.1, 1e-12) << "129 pixels with Control: a tenth of the range";
}

TEST_F(SliderTest, VerticalDragUpRaisesAndNeverJumps)
{
    Make(soVertical, 20, 120);
    slider->SetValue(0.5);
    Press(slider.get(), {10, 5}); // far from the thumb: nothing jumps
    EXPECT_DOUBLE_EQ(slider->Value(), 0.5);
    // The travel is 120 - 11 = 109, so ten pixels add 10/109, about 0.092. The drag has to go on
    // although y is negative and outside the slider.
    Move(slider.get(), {10, -5}); // ten pixels up, past the top edge
    Release(slider.get(), {10, -5});
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_NEAR(changes[0], 0.5 + 10.0 / 109, 1e-12);
}

TEST_F(SliderTest, RightButtonDoesNotDrag)
{
    Make(soVertical, 20, 120);
    Press(slider.get(), {10, 60}, {}, Qt::RightButton);
    Move(slider.get(), {10, 10});
    Release(slider.get(), {10, 10}, {}, Qt::RightButton);
    EXPECT_TRUE(changes.empty());
}

TEST_F(SliderTest, ThumbOffsets)
{
    struct Case {
        KSDWSliderOrientation o;
        int w, h;
        double p;
        int offset;
    };
    // Offsets count from the bottom or the right edge, so they grow with the position on a
    // vertical slider and shrink on a horizontal one. Halves are cut: 1 + 0.5 * 109 = 55.5 gives
    // 55, and 1 + 0.5 * 129 = 65.5 gives 65.
    for (Case c : {Case{soVertical, 20, 120, 0.0, 1}, Case{soVertical, 20, 120, 0.5, 55},
                   Case{soVertical, 20, 120, 1.0, 110}, Case{soHorizontal, 140, 20, 0.0, 130},
                   Case{soHorizontal, 140, 20, 0.5, 65}, Case{soHorizontal, 140, 20, 1.0, 1}}) {
        EXPECT_EQ(KSDWSlider::OffsetFor(c.o, c.w, c.h, c.p), c.offset);
        Make(c.o, c.w, c.h);
        (void)Grab(slider.get());
        // The value is set after the paint and no further Grab follows, so ThumbOffset must be
        // right without one.
        slider->SetValue(c.p);
        EXPECT_EQ(slider->ThumbOffset(), c.offset);
    }
}

TEST_F(SliderTest, ThumbIsDrawnWhereItsOffsetPutsIt)
{
    Make(soVertical, 20, 120);
    // Position 0: the 9-pixel thumb covers rows 110..118 (bevel: highlight on top, dark below).
    QImage image = Grab(slider.get());
    // Offset 1 from the bottom puts the top of the thumb at row 120 - 1 - 9 = 110. At position 1
    // the offset is 110 and the top row is 1.
    EXPECT_EQ(PixelName(image, 5, 110), Name(SysColor::BtnHighlight));
    EXPECT_EQ(PixelName(image, 5, 118), Name(SysColor::DkShadow3D));
    EXPECT_EQ(PixelName(image, 5, 109), Name(SysColor::BtnFace)) << "groove above the thumb";
    EXPECT_EQ(PixelName(image, 5, 119), Name(SysColor::BtnHighlight)) << "the groove's bottom line";
    EXPECT_EQ(PixelName(image, 5, 0), Name(SysColor::BtnShadow)) << "the groove's top line";
    EXPECT_EQ(PixelName(image, 0, 60), Name(SysColor::BtnShadow)) << "the groove's left side";
    EXPECT_EQ(PixelName(image, 1, 60), Name(SysColor::DkShadow3D));
    EXPECT_EQ(PixelName(image, 19, 60), Name(SysColor::BtnHighlight)) << "the groove's right side";

    slider->SetValue(1.0); // rows 1..9
    image = Grab(slider.get());
    EXPECT_EQ(PixelName(image, 5, 1), Name(SysColor::BtnHighlight));
    EXPECT_EQ(PixelName(image, 5, 9), Name(SysColor::DkShadow3D));
    EXPECT_EQ(PixelName(image, 5, 114), Name(SysColor::BtnFace)) << "the old thumb is gone";
}

TEST_F(SliderTest, PressedLookWhileDragging)
{
    Make(soHorizontal, 140, 20);
    // Position 0: thumb columns 1..9; its middle (R shrunk by 2) turns white while pressed.
    QImage image = Grab(slider.get());
    EXPECT_EQ(PixelName(image, 5, 10), Name(SysColor::BtnFace));
    // Column 70 is far from the thumb at columns 1..9, yet the thumb takes the pressed look, since
    // a press on the groove starts a drag too.
    Press(slider.get(), {70, 10});
    image = Grab(slider.get());
    EXPECT_EQ(PixelName(image, 5, 10), Name(SysColor::BtnHighlight));
    Release(slider.get(), {70, 10});
    image = Grab(slider.get());
    EXPECT_EQ(PixelName(image, 5, 10), Name(SysColor::BtnFace));
}

TEST_F(SliderTest, OneAutomaticTickInTheMiddle)
{
    Make(soHorizontal, 140, 20);
    slider->SetMin(-3);
    slider->SetMax(3);
    // Ticks fall on -3, 0 and 3, and turning the end ticks off leaves the one at 0. It lies
    // halfway along the travel, 64.5 cut to 64, and is drawn 5 columns further on, at 69.
    slider->SetFrequency(3);
    slider->SetEndTicks(false);
    slider->SetTickStyle(tsAuto);
    const QImage image = Grab(slider.get());
    // Shadow then highlight, three pixels long from one pixel in, on both long sides.
    for (int y : {1, 2, 3, 16, 17, 18}) {
        EXPECT_EQ(PixelName(image, 69, y), Name(SysColor::BtnShadow)) << y;
        EXPECT_EQ(PixelName(image, 70, y), Name(SysColor::BtnHighlight)) << y;
    }
    for (int y : {0, 4, 15, 19})
        EXPECT_EQ(PixelName(image, 69, y), Name(SysColor::BtnFace)) << y;
    // Counts the shadow pixels along one row that crosses the tick, which would also show end
    // ticks that were drawn in spite of SetEndTicks(false).
    int shadowColumns = 0;
    for (int x = 0; x < 140; ++x)
        shadowColumns += image.pixelColor(x, 2) == pf::ColorOf(SysColor::BtnShadow);
    EXPECT_EQ(shadowColumns, 1) << "exactly one tick";
}

TEST_F(SliderTest, EndTicksAreLongerAndStartAtTheEdge)
{
    Make(soVertical, 30, 120);
    // No tick is added by hand, so the two that appear are the end ticks, which are on unless
    // switched off.
    slider->SetTickStyle(tsManual);
    const QImage image = Grab(slider.get());
    // Offsets 0 and S = 109 on rows H - 7 - o = 113 and 4, four pixels from each edge.
    for (int row : {113, 4}) {
        for (int x : {0, 1, 2, 3, 29, 28, 27, 26})
            EXPECT_EQ(PixelName(image, x, row), Name(SysColor::BtnShadow)) << x << "," << row;
        EXPECT_EQ(PixelName(image, 4, row), Name(SysColor::BtnFace));
        EXPECT_EQ(PixelName(image, 1, row + 1), Name(SysColor::BtnHighlight));
    }
}

TEST_F(SliderTest, ManualTicksSkipOneTwoPixelsAfterTheLastDrawn)
{
    Make(soHorizontal, 140, 20);
    // With the range 0..129 equal to the travel, a tick's value is also its pixel offset.
    slider->SetMax(129);
    slider->SetEndTicks(false);
    // List order is newest first: 50, 52 (two after: skipped), 53, 60.
    for (double t : {60.0, 53.0, 52.0, 50.0})
        slider->AddTick(t);
    slider->SetTickStyle(tsManual);
    const QImage image = Grab(slider.get());
    auto tickAt = [&](int o) { return image.pixelColor(o + 5, 2) == pf::ColorOf(SysColor::BtnShadow); };
    EXPECT_TRUE(tickAt(50));
    EXPECT_FALSE(tickAt(52));
    // 53 is one pixel after 52 but three after 50. As 52 was skipped, the distance counts from 50
    // and the tick is drawn.
    EXPECT_TRUE(tickAt(53));
    EXPECT_TRUE(tickAt(60));
}

TEST_F(SliderTest, OctaveAndLogarithmicPutTheThumbAlike)
{
    // 632.456 is about the square root of 20 * 20000 and so the middle of a logarithmic travel.
    // The base of the logarithm cancels out in log(v / 20) / log(1000), so both scales must agree.
    for (double v : {20.0, 100.0, 632.456, 5000.0, 20000.0}) {
        int offsets[2];
        int i = 0;
        for (KSDWSliderScale scale : {scLogarithmic, scOctave}) {
            Make(soVertical, 20, 137);
            slider->SetScale(scale);
            slider->SetMin(20);
            slider->SetMax(20000);
            (void)Grab(slider.get());
            slider->SetValue(v);
            offsets[i++] = slider->ThumbOffset();
        }
        EXPECT_EQ(offsets[0], offsets[1]) << v;
    }
}

TEST_F(SliderTest, BodyPicturesFollowSizeAndTicks)
{
    Make(soVertical, 20, 120);
    (void)Grab(slider.get());
    // The picture is longer than the slider: twice the length less the thumb, 2 * 120 - 9 = 231.
    // Ticks take 10 pixels off the width, so 20 becomes 10 further down.
    EXPECT_EQ(slider->BodyBitmap().size(), QSize(20, 231));
    EXPECT_EQ(slider->PressedBodyBitmap().size(), QSize(20, 231));
    slider->SetTickStyle(tsAuto);
    (void)Grab(slider.get());
    EXPECT_EQ(slider->BodyBitmap().size(), QSize(10, 231));
    slider->resize(30, 100);
    (void)Grab(slider.get());
    EXPECT_EQ(slider->BodyBitmap().size(), QSize(20, 191)) << "rebuilt at the next paint";
    slider->SetOrientation(soHorizontal);
    EXPECT_TRUE(slider->BodyBitmap().isNull()) << "dropped with the orientation";
    (void)Grab(slider.get());
    // The slider is still 30 by 100 and has ticks, but its travel now runs along the width: 2 * 30
    // - 9 = 51 long and 100 - 10 = 90 high.
    EXPECT_EQ(slider->BodyBitmap().size(), QSize(51, 90));
}

TEST_F(SliderTest, SettingValuesNeverFiresOnChange)
{
    Make(soVertical, 20, 120);
    slider->SetValue(0.3);
    slider->SetMax(2);
    slider->SetMin(-1);
    slider->SetScale(scOctave);
    slider->SetValue(std::numeric_limits<double>::quiet_NaN());
    // After NaN the position has to be a plain 0, as a NaN position would give the thumb no pixel
    // to stand on.
    EXPECT_DOUBLE_EQ(slider->Position(), 0.0);
    EXPECT_TRUE(changes.empty());
}

TEST_F(SliderTest, DegenerateRangesAndTinySizesStaySane)
{
    Make(soHorizontal, 140, 20);
    slider->SetMax(4);
    slider->SetMin(4);
    slider->SetTickStyle(tsAuto);
    // A frequency of 0 would never advance from one automatic tick to the next, so the paint below
    // must end without relying on it.
    slider->SetFrequency(0);
    (void)Grab(slider.get());
    Press(slider.get(), {20, 10});
    Move(slider.get(), {60, 10});
    Release(slider.get(), {60, 10});
    ASSERT_EQ(changes.size(), 1u);
    // The range holds a single value, so the drag reports 4 however far the mouse goes.
    EXPECT_DOUBLE_EQ(changes[0], 4.0);

    changes.clear();
    // The travel would be 8 - 11 = -3 pixels. The drag still reports once, and dividing by such a
    // travel must not produce infinity or NaN.
    Make(soVertical, 8, 8); // shorter than a thumb
    EXPECT_FALSE(Grab(slider.get()).isNull());
    Press(slider.get(), {3, 3});
    Move(slider.get(), {3, 1});
    Release(slider.get(), {3, 1});
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(std::isfinite(changes[0]));
}

} // namespace
