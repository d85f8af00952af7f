/*
 * Presses, drags and releases at chosen pixels of a KSRangeSlider and checks which part was
 * grabbed, how the two values moved and how the thumbs are drawn. The fixture starts with a
 * vertical slider 111 pixels high and records the value pairs sent to OnChange; Make swaps in
 * another size or orientation. In a drag the press settles the grabbed part, the keys held decide
 * which thumbs follow the mouse, and the moves change the values, so the drag tests go through
 * Set, Press, Move and Release in that order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "controls/KSRangeSlider.h"
#include "tests/controls/ControlTestSupport.h"

using namespace pf::test;
using pf::SysColor;

namespace {

constexpr int kH = 111; // a vertical range slider of the granulator windows: span 95
// The height less two 7-pixel thumbs and one groove line at either end: 111 - 14 - 2 = 95. In the
// starting range 0..1 a pixel of travel is therefore worth 1/95.
constexpr double kSpan = 95.0;

class RangeSliderTest : public ::testing::Test {
protected:
    RangeSliderTest() { Make(rsVertical, 35, kH); }

    void Make(KSRangeSliderOrientation o, int w, int h)
    {
        slider = std::make_unique<KSRangeSlider>();
        slider->SetOrientation(o);
        slider->resize(w, h);
        slider->show();
        slider->OnChange = [this](KSRangeSlider* sender, double v0, double v1) {
            EXPECT_EQ(sender, slider.get());
            changes.emplace_back(v0, v1);
        };
    }

    void Set(double low, double high)
    {
        // Neither setter reports to OnChange, so after Set the list holds nothing but what the
        // drags add.
        slider->SetValue1(high);
        slider->SetValue0(low);
        (void)Grab(slider.get());
    }

    // Vertical: d counts pixels from the bottom (d = H - y).
    void PressAt(int d, Qt::KeyboardModifiers mods = {}) { Press(slider.get(), {17, kH - d}, mods); }

    std::unique_ptr<KSRangeSlider> slider;
    std::vector<std::pair<double, double>> changes;
};

TEST_F(RangeSliderTest, ThumbsSitSevenPixelsApartInTheirTravel)
{
    // The high thumb is shifted by one thumb length so that equal values stand side by side: at 0
    // it would fill rows 96..102, directly above the low thumb's 103..109.
    Set(0.0, 1.0);
    const QImage image = Grab(slider.get());
    // The low thumb covers rows 103..109, the high thumb rows 1..7.
    EXPECT_EQ(PixelName(image, 17, 103), Name(SysColor::BtnHighlight));
    EXPECT_EQ(PixelName(image, 17, 109), Name(SysColor::DkShadow3D));
    EXPECT_EQ(PixelName(image, 17, 102), Name(SysColor::BtnFace));
    EXPECT_EQ(PixelName(image, 17, 1), Name(SysColor::BtnHighlight));
    EXPECT_EQ(PixelName(image, 17, 7), Name(SysColor::DkShadow3D));
    EXPECT_EQ(PixelName(image, 17, 8), Name(SysColor::BtnFace));
    EXPECT_EQ(PixelName(image, 17, 0), Name(SysColor::BtnShadow)) << "groove top line";
    EXPECT_EQ(PixelName(image, 17, 110), Name(SysColor::BtnHighlight)) << "groove bottom line";
}

TEST_F(RangeSliderTest, TheHighThumbZoneIsTestedFirst)
{
    Set(0.0, 0.0);
    struct Case {
        int y, grabbed;
    };
    // With both values at 0 the low zone is d 0..8 and the high zone d 7..15. They share d 7 and
    // 8, and the press at d 8 must take the high thumb. At d 50 the press is above both thumbs and
    // still counts as the band.
    for (Case c : {Case{kH - 3, 2}, Case{kH - 12, 1}, Case{kH - 8, 1}, Case{kH - 50, 0}}) {
        Press(slider.get(), {17, c.y});
        EXPECT_EQ(slider->GrabbedPart(), c.grabbed) << "y " << c.y;
        Release(slider.get(), {17, c.y});
    }
}

struct MoveCase {
    int grabbed; // 0 band, 1 high thumb, 2 low thumb
    bool shift, alt;
    int low, high; // how each thumb moves for one step toward Max
};

class RangeSliderMoveTest : public RangeSliderTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(RangeSliderMoveTest, GrabbedPartAndKeysChooseWhatMoves)
{
    const MoveCase& c = GetParam();
    // 0.3 * 95 = 28.5 starts the low zone, and 0.6 * 95 + 7 = 64 starts the high one. The presses
    // at 32, 68 and 45 fall inside the low zone, inside the high zone and between the two.
    Set(0.3, 0.6); // low zone d 28.5..36.5, high zone d 64..72
    const int d = c.grabbed == 1 ? 68 : c.grabbed == 2 ? 32 : 45;
    Qt::KeyboardModifiers mods;
    if (c.shift)
        mods |= Qt::ShiftModifier;
    if (c.alt)
        mods |= Qt::AltModifier;
    PressAt(d, mods);
    ASSERT_EQ(slider->GrabbedPart(), c.grabbed);
    EXPECT_EQ(slider->LowPressed(), c.low != 0) << "drawn pressed: the thumbs that will move";
    EXPECT_EQ(slider->HighPressed(), c.high != 0);
    Move(slider.get(), {17, kH - d - 2}, mods); // two pixels toward Max
    Release(slider.get(), {17, kH - d - 2}, mods);
    // The release happens where the last move ended and adds no report of its own.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_NEAR(changes[0].first, 0.3 + c.low * 2 / kSpan, 1e-12) << "low value first";
    EXPECT_NEAR(changes[0].second, 0.6 + c.high * 2 / kSpan, 1e-12);
    EXPECT_EQ(std::make_pair(slider->Value0(), slider->Value1()), changes[0]);
    EXPECT_FALSE(slider->LowPressed() || slider->HighPressed()) << "released: normal look";
}

// On a thumb, Shift moves both, Alt moves the other one, and the two keys together send the other
// thumb the opposite way. On the band, which moves both, Shift picks the high thumb, Alt the low
// one, and both keys widen the range.
INSTANTIATE_TEST_SUITE_P(Table, RangeSliderMoveTest,
                         ::testing::Values(MoveCase{1, false, false, 0, 1}, MoveCase{1, true, false, 1, 1},
                                           MoveCase{1, false, true, 1, 0}, MoveCase{1, true, true, -1, 1},
                                           MoveCase{2, false, false, 1, 0}, MoveCase{2, true, false, 1, 1},
                                           MoveCase{2, false, true, 0, 1}, MoveCase{2, true, true, 1, -1},
                                           MoveCase{0, false, false, 1, 1}, MoveCase{0, true, false, 0, 1},
                                           MoveCase{0, false, true, 1, 0}, MoveCase{0, true, true, -1, 1}));

TEST_F(RangeSliderTest, BandStopsAsAWholeAtTheMinEnd)
{
    Set(0.0, 0.5);
    PressAt(30);
    ASSERT_EQ(slider->GrabbedPart(), 0);
    // Ten pixels toward Min, but the low value is already there. The high value has to stay as
    // well or the band would shrink, and the move is still reported with the old pair.
    Move(slider.get(), {17, kH - 20});
    Release(slider.get(), {17, kH - 20});
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], std::make_pair(0.0, 0.5));
}

TEST_F(RangeSliderTest, ShiftAltWidensSymmetricallyUntilTheMaxEnd)
{
    Set(0.4, 0.9);
    PressAt(70);
    ASSERT_EQ(slider->GrabbedPart(), 0);
    const auto mods = Qt::ShiftModifier | Qt::AltModifier;
    Move(slider.get(), {17, kH - 75}, mods);
    EXPECT_NEAR(slider->Value0(), 0.4 - 5 / kSpan, 1e-12);
    EXPECT_NEAR(slider->Value1(), 0.9 + 5 / kSpan, 1e-12);
    // Ten more pixels ask for about 0.105 per thumb, but the high one has 0.1 - 5/95, about 0.047,
    // left before Max. The low thumb gets the same cut, so it ends at 0.3.
    Move(slider.get(), {17, kH - 85}, mods);
    Release(slider.get(), {17, kH - 85});
    EXPECT_DOUBLE_EQ(slider->Value1(), 1.0);
    EXPECT_NEAR(slider->Value0(), 0.4 - 5 / kSpan - (1.0 - 0.9 - 5 / kSpan), 1e-12)
        << "the low thumb's move is cut to the high thumb's";
}

TEST_F(RangeSliderTest, HighThumbStopsAtTheLowOne)
{
    Set(0.5, 0.6);
    PressAt(68); // s1 = 57: zone 64..72
    ASSERT_EQ(slider->GrabbedPart(), 1);
    // 30 pixels are worth about 0.32, while the gap between the thumbs is 0.1.
    Move(slider.get(), {17, kH - 68 + 30}); // 30 pixels down, far past the low thumb
    Release(slider.get(), {17, kH - 68 + 30});
    EXPECT_DOUBLE_EQ(slider->Value1(), 0.5);
    EXPECT_DOUBLE_EQ(slider->Value0(), 0.5);
}

TEST_F(RangeSliderTest, ShiftAltOnTheLowThumbMeetsInTheMiddle)
{
    Set(0.4, 0.6);
    PressAt(42); // s0 = 38: zone 38..46
    ASSERT_EQ(slider->GrabbedPart(), 2);
    // 20 pixels ask for about 0.21 from each thumb. They close a gap of 0.2 from both sides, so
    // they meet after 0.1 each and must not cross.
    Move(slider.get(), {17, kH - 62}, Qt::ShiftModifier | Qt::AltModifier);
    Release(slider.get(), {17, kH - 62});
    EXPECT_NEAR(slider->Value0(), 0.5, 1e-12);
    EXPECT_NEAR(slider->Value1(), 0.5, 1e-12);
}

TEST_F(RangeSliderTest, AltDuringADragSwitchesToTheOtherThumbAtOnce)
{
    // Thumb rows follow from the values: the low thumb at 0.3 covers 75..81 and the high one at
    // 0.6 covers 39..45. The tests look two pixels inside them, where the face turns light while
    // pressed.
    Set(0.3, 0.6);
    // Inner (pressed) pixels: the low thumb's rows 77..79, the high thumb's rows 41..43.
    auto lowLit = [&] { return Grab(slider.get()).pixelColor(17, 78) == pf::ColorOf(SysColor::BtnHighlight); };
    auto highLit = [&] { return Grab(slider.get()).pixelColor(17, 42) == pf::ColorOf(SysColor::BtnHighlight); };
    EXPECT_FALSE(lowLit());
    EXPECT_FALSE(highLit());
    PressAt(68);
    ASSERT_EQ(slider->GrabbedPart(), 1);
    EXPECT_TRUE(highLit());
    EXPECT_FALSE(lowLit());

    // No mouse move follows the key yet, so the pressed look has to change on the key event alone.
    QTest::keyPress(slider.get(), Qt::Key_Alt);
    EXPECT_TRUE(slider->LowPressed());
    EXPECT_FALSE(slider->HighPressed());
    EXPECT_TRUE(lowLit());
    EXPECT_FALSE(highLit());

    Move(slider.get(), {17, kH - 69}, Qt::AltModifier);
    EXPECT_NEAR(slider->Value0(), 0.3 + 1 / kSpan, 1e-12) << "the low thumb moves from the next move";
    EXPECT_DOUBLE_EQ(slider->Value1(), 0.6);
    QTest::keyRelease(slider.get(), Qt::Key_Alt, Qt::AltModifier);
    EXPECT_TRUE(slider->HighPressed());
    Release(slider.get(), {17, kH - 69});
    EXPECT_FALSE(lowLit());
    EXPECT_FALSE(highLit());
}

TEST_F(RangeSliderTest, KeysOutsideADragDoNothing)
{
    Set(0.3, 0.6);
    int keys = 0;
    slider->OnKeyDown = [&](QWidget*, int&, pf::ShiftState) { ++keys; };
    QTest::keyPress(slider.get(), Qt::Key_Alt);
    QTest::keyPress(slider.get(), Qt::Key_Up);
    EXPECT_FALSE(slider->LowPressed() || slider->HighPressed());
    EXPECT_EQ(keys, 0) << "the range slider's keys go to no handler";
}

TEST_F(RangeSliderTest, HorizontalThumbsAndBandDrag)
{
    Make(rsHorizontal, 140, 20); // span 124
    Set(0.0, 1.0);
    QImage image = Grab(slider.get());
    EXPECT_EQ(PixelName(image, 1, 10), Name(SysColor::BtnHighlight)) << "low thumb, columns 1..7";
    EXPECT_EQ(PixelName(image, 7, 10), Name(SysColor::DkShadow3D));
    EXPECT_EQ(PixelName(image, 132, 10), Name(SysColor::BtnHighlight)) << "high thumb, columns 132..138";
    EXPECT_EQ(PixelName(image, 138, 10), Name(SysColor::DkShadow3D));

    // The low thumb sits 0.25 * 124 = 31 pixels along, and the high zone starts at 62 + 7 = 69, so
    // column 50 is free. The drag of 31 pixels adds another 0.25 to both values.
    Set(0.25, 0.5);
    Press(slider.get(), {50, 10}); // between the thumbs: the band
    ASSERT_EQ(slider->GrabbedPart(), 0);
    Move(slider.get(), {81, 10});
    Release(slider.get(), {81, 10});
    EXPECT_NEAR(slider->Value0(), 0.25 + 31 / 124.0, 1e-12);
    EXPECT_NEAR(slider->Value1(), 0.5 + 31 / 124.0, 1e-12);
}

TEST_F(RangeSliderTest, ControlMovesATenthAsFast)
{
    Set(0.3, 0.6);
    PressAt(45);
    // Ten pixels with Control count as one, hence 1/95.
    Move(slider.get(), {17, kH - 55}, Qt::ControlModifier);
    Release(slider.get(), {17, kH - 55});
    EXPECT_NEAR(slider->Value0(), 0.3 + 1 / kSpan, 1e-12);
    EXPECT_NEAR(slider->Value1(), 0.6 + 1 / kSpan, 1e-12);
}

TEST_F(RangeSliderTest, SettingValuesNeverFiresOnChangeAndRangeChangesKeepThem)
{
    slider->SetMax(10);
    Set(2, 8);
    // The high value 8 no longer fits and is cut to 5, while the low value 2 is left as it was.
    slider->SetMax(5);
    EXPECT_DOUBLE_EQ(slider->Value0(), 2);
    EXPECT_DOUBLE_EQ(slider->Value1(), 5);
    slider->SetScale(rscLogarithmic);
    slider->SetMin(1);
    EXPECT_TRUE(changes.empty());
}

TEST_F(RangeSliderTest, DegenerateRangesAndOutOfOrderValuesStaySane)
{
    // With Min equal to Max, turning a value into a position would divide by zero. The drag must
    // still report the pair (3, 3) and not NaN.
    slider->SetMax(3);
    slider->SetMin(3);
    slider->SetTickStyle(tsAuto);
    // A tick distance below zero would step away from Max, so painting automatic ticks must not
    // loop on it.
    slider->SetFrequency(-1);
    Set(3, 3);
    PressAt(5);
    Move(slider.get(), {17, kH - 40});
    Release(slider.get(), {17, kH - 40});
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], std::make_pair(3.0, 3.0));

    Make(rsHorizontal, 140, 20);
    slider->SetValue1(0.2);
    slider->SetValue0(0.8); // out of order from code: drawn without harm
    EXPECT_FALSE(Grab(slider.get()).isNull());
    // 12 - 16 makes the travel negative. Painting and dragging must cope with that and keep both
    // values finite.
    Make(rsVertical, 10, 12); // shorter than two thumbs
    EXPECT_FALSE(Grab(slider.get()).isNull());
    Press(slider.get(), {5, 5});
    Move(slider.get(), {5, 2});
    Release(slider.get(), {5, 2});
    EXPECT_TRUE(std::isfinite(slider->Value0()) && std::isfinite(slider->Value1()));
}

} // namespace
