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
#include "tests/modules/effects/EffectWindowsFixture.h"

namespace {

using FilterWindows = pf::test::EffectWindowsFixture;
using pf::test::ExpectLabelsFit;

SGDoubleProperty& DoubleProperty(TContraptionForm* form, const char* name)
{
    return static_cast<SGDoubleProperty&>(form->Processor().GetPropertyTable().FindProperty(name));
}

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
        DoubleProperty(form, r.property).SetValue(r.min);
    }
    EXPECT_TRUE(doc->IsModified());
    form->RefreshControls(true);
    for (const Row& r : rows)
        EXPECT_EQ(r.slider->Value(), r.min) << r.property;

    help.shown.clear();
    QTest::mouseClick(form->HelpButton(), Qt::LeftButton, {}, QPoint(7, 6));
    EXPECT_EQ(help.shown, std::vector<int>{1026});
}

} // namespace
