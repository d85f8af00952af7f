// The Risset tones' window: its controls showing the properties on their scales, the rate's tick
// at 0, and the count of tones the range needs, shown again after a change of the spacing or the
// range from the window or from elsewhere.

#include <gtest/gtest.h>

#include <QLabel>

#include "controls/KSDWSlider.h"
#include "controls/KSNumberEdit.h"
#include "controls/KSRangeSlider.h"
#include "modules/sources/PFRissetTones.h"
#include "modules/sources/TRissetTonesForm.h"
#include "tests/modules/sources/SourceFormFixture.h"

namespace {

class RissetTonesFormTest : public pf::test::SourceFormFixture<TRissetTonesForm> {
protected:
    RissetTonesFormTest() : SourceFormFixture(pf::RissetTonesMaker(), "RissetTones") {}
    PFRissetTones& Tones() { return static_cast<PFRissetTones&>(c->Processor()); }
};

TEST_F(RissetTonesFormTest, OpensWithItsControlsShowingTheProperties)
{
    EXPECT_EQ(form->size(), QSize(200, 130)) << "200 x 123 on the 10-pixel grid";
    EXPECT_NEAR(form->RateSlider()->Value(), 0.1, 1e-9);
    EXPECT_EQ(form->RateSlider()->TickStyle(), tsManual);
    EXPECT_FALSE(form->RateSlider()->EndTicks());
    EXPECT_EQ(form->RateSlider()->Ticks(), std::vector<double>{0.0}) << "where the tones stand still";
    EXPECT_EQ(form->SpacingSlider()->Scale(), scOctave);
    EXPECT_NEAR(form->SpacingSlider()->Value(), 1.5, 1e-9);
    EXPECT_EQ(form->RangeRangeSlider()->Scale(), rscLogarithmic);
    EXPECT_NEAR(form->RangeRangeSlider()->Value0(), 80.0, 1e-4);
    EXPECT_NEAR(form->RangeRangeSlider()->Value1(), 4000.0, 1e-3);
    EXPECT_EQ(form->MaxOscsNumberEdit()->Value(), 10.0);
    EXPECT_TRUE(form->MaxOscsNumberEdit()->IntegersOnly());
    EXPECT_EQ(form->RequiredOscsLabel()->text(), "( 10 required )");
    QStringList captions;
    for (QLabel* label : form->findChildren<QLabel*>())
        captions << label->text();
    for (const char* text : {"Rate:", "Spacing:", "Range:", "Max Oscs:"})
        EXPECT_TRUE(captions.contains(text)) << text;
}

TEST_F(RissetTonesFormTest, TheRequiredCountFollowsTheSpacingAndTheRange)
{
    struct Case {
        double spacing;
        float low, high;
        const char* text;
    };
    const Case cases[] = {
        {2.0, 100, 3200, "( 5 required )"},
        {2.0, 100, 3201, "( 6 required )"},
        {4.0, 20, 10000, "( 5 required )"},
        {PFRissetTones::kMinSpacing, 20, 10000, "( 10759 required )"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        Tones().spacing.SetValue(k.spacing);
        Tones().range.SetValue(k.low, k.high);
        c->PropertyChanged(Tones().range);
        RefreshContraptionForms();
        EXPECT_EQ(form->RequiredOscsLabel()->text(), k.text);
    }
    // A drag of the spacing slider shows it at once.
    PresetCurrentAndSaved();
    KSDWSlider* slider = form->SpacingSlider();
    const QPoint at(slider->ThumbOffset() + 4, 10);
    QTest::mousePress(slider, Qt::LeftButton, {}, at);
    QTest::mouseMove(slider, at + QPoint(40, 0));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, at + QPoint(40, 0));
    const int expected = PFRissetTones::RequiredTones(20, 10000, Tones().spacing.Get());
    EXPECT_LT(expected, 10759);
    EXPECT_EQ(form->RequiredOscsLabel()->text(), QStringLiteral("( %1 required )").arg(expected));
    ExpectUserEdit("spacing slider");
}

// The processor raises a high end set below low x Spacing; the window shows the raised end on its
// next refresh.
TEST_F(RissetTonesFormTest, TheRangeRaisedByTheProcessorIsShown)
{
    Tones().range.SetValue(300.0f, 310.0f);
    Tones().Process();
    EXPECT_EQ(Tones().range.High(), 450.0f);
    RefreshContraptionForms();
    EXPECT_NEAR(form->RangeRangeSlider()->Value1(), 450.0, 1e-3);
    EXPECT_EQ(form->RequiredOscsLabel()->text(), "( 1 required )");
}

} // namespace
