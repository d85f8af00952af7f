// The waveshaper's editor window: its gain sliders bound both ways; the bar geometry and the pixel
// to bar rule of each mode; drawing single bars, odd or even bars with the fill between (half way
// only), and every bar; the marks following the keys on the timer; the plot of the function; a
// weight changed from outside redrawing both views; and the edits made under the graph lock.

#include <QMouseEvent>
#include <QTimer>

#include "controls/KSDWSlider.h"
#include "controls/KSFlatButton.h"
#include "modules/effects/PFShaper.h"
#include "modules/effects/PaintBox.h"
#include "modules/effects/ShaperFrm.h"
#include "patch/PFContraption.h"
#include "tests/controls/ControlTestSupport.h"
#include "tests/modules/effects/EffectWindowsFixture.h"
#include "tests/modules/effects/WindowLockSpy.h"

namespace {

using pf::test::Move;
using pf::test::Press;
using pf::test::Release;

class ShaperWindow : public pf::test::EffectWindowsFixture {
protected:
    void SetUp() override
    {
        EffectWindowsFixture::SetUp();
        form = Open<TShaperForm>("Shaper");
        ASSERT_NE(form, nullptr);
        shaper = &form->ProcessorAs<PFShaper>();
        bars = form->HarmonicsPaintBox();
    }
    void TearDown() override
    {
        TShaperForm::SetInputProbe(nullptr);
        EffectWindowsFixture::TearDown();
    }
    double W(int i) const { return shaper->weight[static_cast<std::size_t>(i)].Get(); }
    // The pixel of bar i at a height, and the value the window reads there.
    QPoint At(int i, double v) const { return {form->BarX(i), form->ValueY(v)}; }
    double ValueAt(QPoint p) const { return form->PixelToBar(p.x(), p.y(), 1).value; }

    TShaperForm* form = nullptr;
    PFShaper* shaper = nullptr;
    pf::PaintBox* bars = nullptr;
};

TEST_F(ShaperWindow, GainSlidersBoundBothWaysAndTheViewsInPlace)
{
    EXPECT_EQ(form->width(), TContraptionForm::SnapSize(280));
    EXPECT_EQ(bars->size(), QSize(127, 127));
    EXPECT_EQ(form->FunctionPaintBox()->size(), QSize(127, 127));
    EXPECT_EQ(form->BarWidth(), 4);
    EXPECT_EQ(form->LeftMargin(), 7);
    EXPECT_LT(form->Baseline(), 127 - 10);
    EXPECT_FALSE(form->EditModeTimer()->isActive());
    EXPECT_EQ(form->EditModeTimer()->interval(), 50);
    for (KSDWSlider* s : {form->InGainSlider(), form->OutGainSlider()}) {
        EXPECT_EQ(s->Min(), 0.0);
        EXPECT_EQ(s->Max(), 1.0);
        EXPECT_EQ(s->Value(), 0.0);
    }
    form->InGainSlider()->OnChange(form->InGainSlider(), 0.625);
    form->OutGainSlider()->OnChange(form->OutGainSlider(), 0.375);
    EXPECT_EQ(shaper->inputGain.Get(), 0.625);
    EXPECT_EQ(shaper->outputGain.Get(), 0.375);
    shaper->inputGain.SetValue(0.25);
    form->RefreshControls(true);
    EXPECT_EQ(form->InGainSlider()->Value(), 0.25);
    help.shown.clear();
    QTest::mouseClick(form->HelpButton(), Qt::LeftButton, {}, QPoint(7, 6));
    EXPECT_EQ(help.shown, std::vector<int>{1027});
}

TEST_F(ShaperWindow, PixelToBarLimitsTheBarByModeAndTheValueToZeroToOne)
{
    const int base = form->Baseline();
    struct Case {
        int x, y, mode;
        int index;
        double value;
    } const cases[] = {
        {-50, base, 1, 0, 0.0},            // left of the bars: bar 0
        {7, 7, 1, 0, 1.0},                 // the top margin: 1
        {10, -40, 1, 0, 1.0},              // above: held at 1
        {10, base + 9, 1, 0, 0.0},         // below the baseline: 0
        {7 + 4 * 13 + 3, base, 1, 13, 0.0},
        {500, base, 1, 27, 0.0},           // right of the bars: bar 27
        {-50, base, 2, 1, 0.0},            // odd bars start at 1
        {500, base, 3, 26, 0.0},           // even bars end at 26
        {500, base, 4, 27, 0.0},
    };
    for (const Case& c : cases) {
        const TShaperForm::BarPoint p = form->PixelToBar(c.x, c.y, c.mode);
        EXPECT_EQ(p.index, c.index) << c.x << "," << c.y << " mode " << c.mode;
        EXPECT_NEAR(p.value, c.value, 1e-12) << c.x << "," << c.y << " mode " << c.mode;
    }
    EXPECT_NEAR(form->PixelToBar(10, (base + 7) / 2, 1).value, (base - (base + 7) / 2) / double(base - 7), 1e-12);
    EXPECT_EQ(TShaperForm::EditModeFromKeys(false, false, false, false), 0);
    EXPECT_EQ(TShaperForm::EditModeFromKeys(true, true, false, false), 0);
    EXPECT_EQ(TShaperForm::EditModeFromKeys(false, false, true, false), 1);
    EXPECT_EQ(TShaperForm::EditModeFromKeys(false, true, false, true), 2);
    EXPECT_EQ(TShaperForm::EditModeFromKeys(true, false, false, true), 3);
    EXPECT_EQ(TShaperForm::EditModeFromKeys(true, true, true, true), 4);
}

TEST_F(ShaperWindow, APressedBarAloneFollowsThePointerUpAndDownWhateverItsSidewaysMove)
{
    const QPoint p = At(5, 0.5);
    Press(bars, p);
    EXPECT_NEAR(W(5), ValueAt(p), 1e-12);
    Move(bars, At(9, 0.9));
    Move(bars, At(20, 0.3));
    Release(bars, At(20, 0.3));
    EXPECT_NEAR(W(5), ValueAt(At(20, 0.3)), 1e-12);
    for (int i = 0; i < 28; ++i) {
        if (i != 5) {
            EXPECT_EQ(W(i), i == 0 ? 1.0 : 0.0) << i;
        }
    }
    EXPECT_EQ(form->Contraption()->GetCurrentPreset(), -1);
    EXPECT_FALSE(form->Dragging());
}

TEST_F(ShaperWindow, ShiftDrawsEvenBarsAndFillsTheJumpHalfWayTowardsTheAnchor)
{
    const QPoint down = At(2, 0.8);
    const QPoint to = At(10, 0.2);
    const double a = ValueAt(down);
    const double v = ValueAt(to);
    Press(bars, down, Qt::ShiftModifier);
    EXPECT_NEAR(W(2), a, 1e-12);
    Move(bars, to, Qt::ShiftModifier);
    // Bars 10, 8, 6, 4 from the pointer's value by (a - v) / 8 a bar, two bars a step.
    const double step = (a - v) / 8.0;
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(W(10 - 2 * k), v + k * step, 1e-12) << 10 - 2 * k;
    EXPECT_NEAR(W(2), a, 1e-12) << "the anchor keeps its value";
    for (int i = 1; i < 28; i += 2)
        EXPECT_EQ(W(i), 0.0) << i;
    EXPECT_EQ(form->Anchor(), 10);
    // An odd bar under the pointer changes nothing, and the anchor stays.
    Move(bars, At(13, 0.6), Qt::ShiftModifier);
    EXPECT_EQ(W(13), 0.0);
    EXPECT_EQ(form->Anchor(), 10);
    Release(bars, At(13, 0.6), Qt::ShiftModifier);
    // The numbers of the case worked by hand: 0.8 at bar 2, then 0.2 at bar 10.
    EXPECT_NEAR(0.2 + 3 * (0.8 - 0.2) / 8.0, 0.425, 1e-12);
}

TEST_F(ShaperWindow, CtrlDrawsOddBarsAndShiftCtrlEveryBarUnderThePointer)
{
    Press(bars, At(3, 0.5), Qt::ControlModifier);
    Move(bars, At(4, 0.7), Qt::ControlModifier); // an even bar: nothing
    Move(bars, At(5, 0.7), Qt::ControlModifier);
    Release(bars, At(5, 0.7), Qt::ControlModifier);
    EXPECT_NEAR(W(3), ValueAt(At(3, 0.5)), 1e-12);
    EXPECT_NEAR(W(5), ValueAt(At(5, 0.7)), 1e-12);
    EXPECT_EQ(W(4), 0.0);
    // Slowly from bar 10 to 16 with both keys: each bar takes the pointer's height.
    const Qt::KeyboardModifiers both = Qt::ShiftModifier | Qt::ControlModifier;
    Press(bars, At(10, 0.1), both);
    for (int i = 11; i <= 16; ++i)
        Move(bars, At(i, 0.1 * (i - 9)), both);
    Release(bars, At(16, 0.7), both);
    for (int i = 10; i <= 16; ++i)
        EXPECT_NEAR(W(i), ValueAt(At(i, 0.1 * (i - 9))), 1e-12) << i;
}

TEST_F(ShaperWindow, TheMarksFollowTheKeysOnTheTimer)
{
    TShaperForm::InputState state;
    state.pointerOverBars = true;
    TShaperForm::SetInputProbe([&](const QWidget&) { return state; });
    // The pointer arrives with no key and no button: one-bar marks, and the timer follows the keys.
    const QPoint at = At(6, 0.5);
    QMouseEvent arrive(QEvent::MouseMove, QPointF(at), QPointF(bars->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                       Qt::NoModifier);
    QApplication::sendEvent(bars, &arrive);
    EXPECT_EQ(form->EditMode(), 1);
    EXPECT_TRUE(form->EditModeTimer()->isActive());
    const QColor lightBlue(215, 215, 255);
    const QColor lightRed(255, 215, 215);
    const int top = form->LeftMargin() + 2;
    EXPECT_EQ(form->BarBitmap().pixelColor(form->BarX(6), top), lightBlue);
    EXPECT_NE(form->BarBitmap().pixelColor(form->BarX(8), top), lightBlue);
    state.shift = true;
    state.ctrl = true;
    QTRY_COMPARE_WITH_TIMEOUT(form->EditMode(), 4, 10000);
    EXPECT_EQ(form->BarBitmap().pixelColor(form->BarX(8), top), lightBlue);
    EXPECT_EQ(form->BarBitmap().pixelColor(form->BarX(9), top), lightRed);
    state = {};
    QTRY_COMPARE_WITH_TIMEOUT(form->EditMode(), 0, 10000);
    EXPECT_FALSE(form->EditModeTimer()->isActive()) << "the timer stops once the pointer has left";
    EXPECT_NE(form->BarBitmap().pixelColor(form->BarX(8), top), lightBlue);
}

TEST_F(ShaperWindow, ThePlotOfTheFirstPolynomialIsAStraightLineThroughTheCentre)
{
    for (int i = 0; i < TShaperForm::kPlotPoints; ++i)
        EXPECT_NEAR(form->PlotValues()[i], i / 126.0, 1e-6) << i;
    const QImage& plot = form->FunctionBitmap();
    EXPECT_EQ(plot.pixelColor(63, (127 - 8) / 2 + 4), QColor(0, 128, 128)) << "through the centre";
    EXPECT_EQ(plot.pixelColor(10, 120), QColor(Qt::black));
}

TEST_F(ShaperWindow, AWeightChangedFromOutsideRedrawsBothViews)
{
    const QImage barsBefore = form->BarBitmap();
    const std::vector<float> plotBefore(form->PlotValues(), form->PlotValues() + TShaperForm::kPlotPoints);
    shaper->weight[5].SetValue(1.0); // a preset, automation, MIDI
    form->RefreshControls(true);
    EXPECT_NE(form->BarBitmap(), barsBefore);
    EXPECT_EQ(form->BarBitmap().pixelColor(form->BarX(5), form->ValueY(0.5)), QColor(Qt::red)) << "an odd bar";
    EXPECT_NE(std::vector<float>(form->PlotValues(), form->PlotValues() + TShaperForm::kPlotPoints), plotBefore);
}

TEST_F(ShaperWindow, TheWeightsAreChangedUnderTheGraphLock)
{
    pf::test::WindowLockSpy spy(doc->GraphLock());
    spy.ExpectBlocked(
        [&] {
            Press(bars, At(7, 0.6), Qt::ShiftModifier | Qt::ControlModifier);
            Release(bars, At(7, 0.6), Qt::ShiftModifier | Qt::ControlModifier);
        },
        [&] { return W(7) != 0.0; });
}

} // namespace
