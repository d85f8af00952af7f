// The editor windows of the bit reducer, the equalisers and the Risset filter bank: each control
// bound to its property both ways, with the property's range, and the texts that fit.

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "controls/KSDWKnob.h"
#include "controls/KSDWSlider.h"
#include "controls/KSFlatButton.h"
#include "controls/KSNumberEdit.h"
#include "controls/KSRangeSlider.h"
#include "modules/effects/DigiGrungeFrm.h"
#include "modules/effects/PFDigiGrunge.h"
#include "modules/effects/PFMonoParametric.h"
#include "modules/effects/ParaEQFrm.h"
#include "modules/effects/PFRissetFilters.h"
#include "modules/effects/RissetFiltersFrm.h"
#include "tests/modules/effects/EffectWindowsFixture.h"

namespace {

using FilterWindows = pf::test::EffectWindowsFixture;
using pf::test::ExpectLabelsFit;

// Looks the property up by name in the form's own processor, so reads and writes through the
// returned reference act on the very property the window's controls are bound to. The cast is
// unchecked: the name must belong to a property that really is an SGDoubleProperty, or the
// behaviour is undefined.
SGDoubleProperty& DoubleProperty(TContraptionForm* form, const char* name)
{
    return static_cast<SGDoubleProperty&>(form->Processor().GetPropertyTable().FindProperty(name));
}

// Calling OnChange by hand stands in for the user moving the slider, and the property is read
// straight after. The other direction writes the properties first and lets a single
// RefreshControls carry all three values back to the sliders.
TEST_F(FilterWindows, DigiGrungeSlidersAreBoundBothWays)
{
    auto* form = Open<TDigiGrunge>("DigiGrunge");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->width(), TContraptionForm::SnapSize(213));
    ExpectLabelsFit(*form);
    struct Row {
        KSDWSlider* slider;
        const char* property;
        KSDWSliderScale scale;
        // "value" is what the slider shows when the window opens, before anything is touched;
        // "typed" lies inside the range and differs from it, so a handler that does nothing is
        // caught.
        double min, max, value, typed;
    } const rows[] = {
        {form->InputGainSlider(), "InputGain", scLinear, 0.0, 2.0, 1.0, 1.5},
        {form->BitDepthSlider(), "BitDepth", scLinear, 1.0, 24.0, 24.0, 7.5},
        {form->DecimationSlider(), "Decimation", scLogarithmic, 1.0, 100.0, 1.0, 12.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.property);
        EXPECT_EQ(r.slider->Orientation(), soHorizontal);
        EXPECT_EQ(r.slider->Scale(), r.scale);
        EXPECT_EQ(r.slider->Min(), r.min);
        EXPECT_EQ(r.slider->Max(), r.max);
        EXPECT_EQ(r.slider->Value(), r.value);
        r.slider->OnChange(r.slider, r.typed);
        EXPECT_EQ(DoubleProperty(form, r.property).Get(), r.typed);
        // Leaves the property at a value other than the one just typed, for the check after the
        // refresh: InputGain goes from 1.0 to 1.5 and then to 0.0.
        DoubleProperty(form, r.property).SetValue(r.min);
    }
    EXPECT_TRUE(doc->IsModified());
    form->RefreshControls(true);
    for (const Row& r : rows)
        EXPECT_EQ(r.slider->Value(), r.min) << r.property;

    // Emptied first so that the list compared below holds this click alone: exactly one page,
    // shown once.
    help.shown.clear();
    QTest::mouseClick(form->HelpButton(), Qt::LeftButton, {}, QPoint(7, 6));
    EXPECT_EQ(help.shown, std::vector<int>{1026});
}

// Runs the same knob table against both equaliser types, which therefore have to share the form
// class, the property names, the ranges and the starting values.
TEST_F(FilterWindows, ParaEQKnobsAreBoundBothWaysInBothTypes)
{
    // The order matters: row i is compared with Knob(i), so a knob moved in the form needs its row
    // moved here. A missing row would still compile and leave a null property name.
    struct Knob {
        const char* property;
        KSDWKnobScale scale;
        double min, max, value, turned;
    } const knobs[TParaEQForm::kKnobs] = {
        {"HSCutoffFrequency", ksLogarithmic, 500, 18000, 10000, 8000},
        {"HSGain", ksLinear, -30, 30, 0, 3.5},
        {"BP1CenterFrequency", ksLogarithmic, 20, 18000, 1000, 1200},
        {"BP1Bandwidth", ksLogarithmic, 85, 2000, 85, 150}, // the 20 Hz start shows at the bottom
        {"BP1Gain", ksLinear, -30, 30, 0, -6},
        {"BP2CenterFrequency", ksLogarithmic, 20, 18000, 500, 700},
        {"BP2Bandwidth", ksLogarithmic, 85, 2000, 85, 300},
        {"BP2Gain", ksLinear, -30, 30, 0, 9},
        {"LSCutoffFrequency", ksLogarithmic, 20, 10000, 100, 90},
        {"LSGain", ksLinear, -30, 30, 0, -12},
    };
    for (const char* type : {"MParaEQ", "SParaEQ"}) {
        SCOPED_TRACE(type);
        auto* form = Open<TParaEQForm>(type);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->width(), TContraptionForm::SnapSize(182));
        ExpectLabelsFit(*form);
        // Looks for at least one label with each text among all the labels of the form; how often
        // a text such as "Gain" occurs isn't checked.
        for (const char* text : {"Hi:", "Mid1:", "Mid2:", "Low:", "Cf", "Bw", "Gain"}) {
            bool found = false;
            for (const QLabel* label : form->findChildren<QLabel*>())
                found = found || label->text() == QString::fromLatin1(text);
            EXPECT_TRUE(found) << text;
        }
        for (int i = 0; i < TParaEQForm::kKnobs; ++i) {
            const Knob& k = knobs[i];
            KSDWKnob* knob = form->Knob(i);
            SCOPED_TRACE(k.property);
            EXPECT_EQ(knob->Scale(), k.scale);
            EXPECT_EQ(knob->Min(), k.min);
            EXPECT_EQ(knob->Max(), k.max);
            EXPECT_NEAR(knob->Value(), k.value, 1e-9);
            knob->OnChange(knob, k.turned);
            EXPECT_EQ(DoubleProperty(form, k.property).Get(), k.turned);
            // Moves every property to the top of its knob's range, away from the value just
            // turned, so the loop after the refresh has a new position to find on each knob.
            DoubleProperty(form, k.property).SetValue(k.max);
        }
        // Checks that the property itself took the knob's maximum unchanged, so the comparison
        // after the refresh starts from a known value.
        EXPECT_EQ(DoubleProperty(form, "BP2Bandwidth").Get(), 2000.0);
        form->RefreshControls(true);
        // The tolerance grows with the value, since a logarithmic knob may round: 1.8e-5 for 18000
        // Hz, but 3e-8 for a gain of 30.
        for (int i = 0; i < TParaEQForm::kKnobs; ++i)
            EXPECT_NEAR(form->Knob(i)->Value(), knobs[i].max, 1e-9 * knobs[i].max) << knobs[i].property;
        help.shown.clear();
        QTest::mouseClick(form->HelpButton(), Qt::LeftButton, {}, QPoint(7, 6));
        EXPECT_EQ(help.shown, std::vector<int>{1013});
    }
}

TEST_F(FilterWindows, RissetFiltersControlsAreBoundBothWaysAndTheLabelCountsTheFilters)
{
    auto* form = Open<TRissetFiltersForm>("RissetFilters");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->width(), TContraptionForm::SnapSize(202));
    ExpectLabelsFit(*form);
    auto& p = form->ProcessorAs<PFRissetFilters>();
    // Read before any handler is called, so the text must come from opening the window and not
    // from a change.
    EXPECT_EQ(form->RequiredFiltsLabel()->text(), QStringLiteral("( 10 required )")) << "counted as the window opens";

    KSDWSlider* rate = form->RateSlider();
    EXPECT_EQ(rate->Min(), -5.0);
    EXPECT_EQ(rate->Max(), 5.0);
    EXPECT_EQ(rate->TickStyle(), tsManual);
    EXPECT_FALSE(rate->EndTicks());
    EXPECT_NEAR(rate->Value(), 0.1, 1e-12);
    EXPECT_EQ(form->SpacingSlider()->Scale(), scOctave);
    EXPECT_EQ(form->SpacingSlider()->Min(), PFRissetFilters::kMinSpacing);
    EXPECT_EQ(form->SpacingSlider()->Max(), 4.0);
    EXPECT_EQ(form->RangeRangeSlider()->Scale(), rscLogarithmic);
    EXPECT_EQ(form->RangeRangeSlider()->Min(), 20.0);
    EXPECT_EQ(form->RangeRangeSlider()->Max(), 10000.0);
    EXPECT_TRUE(form->MaxFiltsNumberEdit()->IntegersOnly());
    EXPECT_EQ(form->MaxFiltsNumberEdit()->Max(), 50.0);
    EXPECT_EQ(form->MaxFiltsNumberEdit()->Value(), 10.0);
    EXPECT_EQ(form->QSlider()->Value(), 0.2);

    // From the controls to the properties; the spacing and the range count the filters anew.
    rate->OnChange(rate, -2.5);
    EXPECT_EQ(p.rate.Get(), -2.5);
    // The range is still 80 to 4000 Hz, a ratio of 50. ln 50 / ln 1.5 is about 9.65, rounded up to
    // 10.
    form->SpacingSlider()->OnChange(form->SpacingSlider(), 1.5);
    EXPECT_EQ(form->RequiredFiltsLabel()->text(), QStringLiteral("( 10 required )")) << "80 .. 4000 Hz at 1.5";
    // The ratio is now 64 and the spacing still 1.5: ln 64 / ln 1.5 is about 10.26, which gives
    // 11. Both ends are whole numbers that a float holds exactly, so the range can be compared
    // with ==.
    form->RangeRangeSlider()->OnChange(form->RangeRangeSlider(), 100.0, 6400.0);
    EXPECT_EQ(p.range.Get(), (SGRange{100.0f, 6400.0f}));
    EXPECT_EQ(form->RequiredFiltsLabel()->text(), QStringLiteral("( 11 required )"));
    // 64 is exactly 2 to the power 6, so the count is 6 with no further filter for the upper end.
    form->SpacingSlider()->OnChange(form->SpacingSlider(), 2.0);
    EXPECT_EQ(form->RequiredFiltsLabel()->text(), QStringLiteral("( 6 required )"));
    // The edit is given the number before its handler is called with the same one, so the field
    // and the argument agree.
    form->MaxFiltsNumberEdit()->SetValue(33.0);
    form->MaxFiltsNumberEdit()->OnChange(form->MaxFiltsNumberEdit(), 33.0);
    EXPECT_EQ(p.maxFilters.Get(), 33);
    form->QSlider()->OnChange(form->QSlider(), 0.75);
    EXPECT_EQ(p.filterQ.Get(), 0.75);
    EXPECT_TRUE(doc->IsModified());

    // From the properties to the controls.
    p.rate.SetValue(0.0);
    // Set on the processor alone; the slider follows only at RefreshControls. Its ends are
    // compared with a tolerance because they pass through floats and a logarithmic scale.
    p.range.SetValue(50.0f, 5000.0f);
    p.maxFilters.SetValue(7);
    form->RefreshControls(true);
    EXPECT_EQ(rate->Value(), 0.0);
    EXPECT_NEAR(form->RangeRangeSlider()->Value0(), 50.0, 1e-4);
    EXPECT_NEAR(form->RangeRangeSlider()->Value1(), 5000.0, 1e-3);
    EXPECT_EQ(form->MaxFiltsNumberEdit()->Value(), 7.0);

    // The bank has no help page: its "?" shows none.
    help.shown.clear();
    QTest::mouseClick(form->HelpButton(), Qt::LeftButton, {}, QPoint(7, 6));
    EXPECT_TRUE(help.shown.empty());
}

// Calls the static count directly, without a window. The expected numbers follow from the
// logarithm of high / low divided by that of the spacing, rounded up and never less than 1, with
// low and high raised to 20 Hz first.
TEST(RissetFiltersForm, RequiredFiltersGuardsTheSpacingAndTheRange)
{
    struct Case {
        float low, high;
        double spacing;
        // With 0 to 4000 Hz at 1.5 the low end becomes 20, the ratio 200 and the quotient about
        // 13.07, hence 14. The spacing 1.0005777895065548 is the 1200th root of two, so 20 to
        // 10000 Hz, about 8.97 octaves, takes 10759. Equal or reversed ends give 1.
        int required;
    } const cases[] = {
        {80.0f, 4000.0f, 1.5, 10},         {100.0f, 6400.0f, 2.0, 6},
        {20.0f, 10000.0f, 1.0005777895065548, 10759}, {1000.0f, 1000.0f, 1.5, 1},
        {80.0f, 4000.0f, 1.0, 6773},       {80.0f, 4000.0f, -3.0, 6773}, // below the narrowest: as the narrowest
        {0.0f, 4000.0f, 1.5, 14},          {-5.0f, -1.0f, 2.0, 1},       // below 20 Hz: as 20 Hz
        {5000.0f, 100.0f, 2.0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TRissetFiltersForm::RequiredFilters(c.low, c.high, c.spacing), c.required)
            << c.low << " .. " << c.high << " at " << c.spacing;
}

} // namespace
