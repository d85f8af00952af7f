// The editor windows of the effects: the mixers' runtime rows of knobs, labels and widths, the gain
// knob's range, the reverb's sliders, and the stereo delay's unit switch; each window's controls
// write the processor's properties through their bindings.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include "controls/KSDWKnob.h"
#include "controls/KSDWSlider.h"
#include "controls/KSNumberEdit.h"
#include "controls/PFEditorWindows.h"
#include "controls/ScreenGeometry.h"
#include "controls/TPatternedScrollBox.h"
#include "modules/effects/EffectMakers.h"
#include "modules/effects/EffectWindows.h"
#include "modules/effects/GainsFrm.h"
#include "modules/effects/MonoMixerFrm.h"
#include "modules/effects/NastyReverbFrm.h"
#include "modules/effects/PFGain.h"
#include "modules/effects/PFMonoMixer.h"
#include "modules/effects/PFPanPotMixer.h"
#include "modules/effects/PFSDelay.h"
#include "modules/effects/PanPotMixerFrm.h"
#include "modules/effects/SDelayFrm.h"
#include "modules/effects/StereoMixerFrm.h"
#include "patch/PFContraptionFactory.h"
#include "patch/PFDocument.h"
#include "patch/testing/PFFakes.h"
#include "tests/modules/effects/EffectWindowsFixture.h"

namespace {

using EffectWindows = pf::test::EffectWindowsFixture;

TEST_F(EffectWindows, EveryTypeButTheBussesAndInvertHasAWindow)
{
    for (PFContraptionMaker* maker : pf::EffectMakers()) {
        const std::string& type = maker->TypeName();
        const bool none = type.find("Buss") != std::string::npos || type == "Invert";
        EXPECT_EQ(maker->HasForm(), !none) << type;
    }
}

TEST_F(EffectWindows, MonoMixerRowsOfKnobs45PixelsApartNumberedFromOne)
{
    struct Case {
        const char* type;
        int knobs;
    } const cases[] = {{"M2Mixer", 2}, {"M6Mixer", 6}, {"M12Mixer", 12}};
    for (const Case& c : cases) {
        auto* form = Open<TMonoMixerForm>(c.type);
        ASSERT_NE(form, nullptr);
        ASSERT_EQ(static_cast<int>(form->GainKnobs().size()), c.knobs);
        for (int k = 0; k < c.knobs; ++k) {
            EXPECT_EQ(form->GainKnobs()[k]->geometry(), QRect(60 + 45 * k, 25, 35, 35)) << c.type << " " << k;
            EXPECT_EQ(form->NumberLabels()[k]->text(), QString::number(k + 1));
            EXPECT_EQ(form->NumberLabels()[k]->geometry().right(), 45 + 13 + 45 * k) << "right-aligned";
        }
        EXPECT_EQ(form->width(), TContraptionForm::SnapSize(60 + 45 * (c.knobs - 1) + 45)) << c.type;
    }
    auto* twelve = Open<TMonoMixerForm>("M12Mixer");
    EXPECT_EQ(twelve->width(), 600);

    // The last knob writes the last gain, the master its own.
    TurnUp(twelve->GainKnobs()[11], 25);
    EXPECT_NEAR(Gain(twelve, "Gain_11"), 0.25, 1e-9);
    TurnUp(twelve->MasterKnob(), 50);
    EXPECT_NEAR(Gain(twelve, "MasterGain"), 0.5, 1e-9);
    EXPECT_EQ(Gain(twelve, "Gain_10"), 0.0);
}

TEST_F(EffectWindows, StereoMixerLabelsNameTheInletPairs)
{
    auto* form = Open<TStereoMixerForm>("S12Mixer");
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->GainKnobs().size(), 12u);
    EXPECT_EQ(form->PairLabels()[0]->text(), "1 & 2");
    EXPECT_EQ(form->PairLabels()[1]->text(), "3 & 4");
    EXPECT_EQ(form->PairLabels()[11]->text(), "23 & 24");
    EXPECT_EQ(form->GainKnobs()[11]->geometry(), QRect(55 + 45 * 11, 35, 35, 35));
    // 595 pixels of knobs, on the windows' 10-pixel grid.
    EXPECT_EQ(form->width(), TContraptionForm::SnapSize(595));
    TurnUp(form->GainKnobs()[5], 100);
    EXPECT_NEAR(Gain(form, "Gain_5"), 1.0, 1e-9);
}

TEST_F(EffectWindows, PanPotMixerPanKnobsAboveGainKnobs)
{
    auto* form = Open<TPanPotMixerForm>("P12Mixer");
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->PanKnobs().size(), 12u);
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(form->PanKnobs()[k]->geometry(), QRect(75 + 45 * k, 25, 35, 35)) << k;
        EXPECT_EQ(form->GainKnobs()[k]->geometry(), QRect(75 + 45 * k, 65, 35, 35)) << k;
        EXPECT_EQ(form->NumberLabels()[k]->text(), QString::number(k + 1));
    }
    EXPECT_EQ(form->width(), TContraptionForm::SnapSize(615));
    EXPECT_EQ(form->PanKnobs()[3]->Value(), 0.5) << "pans open centred";
    TurnUp(form->PanKnobs()[3], 25); // a quarter to the right
    EXPECT_NEAR(Gain(form, "Pan_3"), 0.75, 1e-9);
    TurnUp(form->GainKnobs()[3], 10);
    EXPECT_NEAR(Gain(form, "Gain_3"), 0.1, 1e-9);
}

TEST_F(EffectWindows, TheGainKnobReachesPlusTwelveDecibels)
{
    auto* form = Open<TGainForm>("QGain");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->GainKnob()->Max(), 4.0);
    TurnUp(form->GainKnob(), 100);
    EXPECT_NEAR(Gain(form, "Gain"), 4.0, 1e-9);
}

TEST_F(EffectWindows, ReverbSlidersCoverTheReverbTimeAndTheMix)
{
    auto* form = Open<TNastyReverbForm>("NastyReverb");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->ReverbTimeSlider()->Min(), 0.1);
    EXPECT_EQ(form->ReverbTimeSlider()->Max(), 10.0);
    EXPECT_EQ(form->ReverbTimeSlider()->Value(), 1.0);
    EXPECT_EQ(form->WetnessSlider()->Max(), 1.0);
    EXPECT_EQ(form->WetnessSlider()->Value(), 0.5);
    EXPECT_EQ(form->ReverbTimeSlider()->Orientation(), soHorizontal);
}

class SDelayWindow : public EffectWindows {
protected:
    void SetUp() override
    {
        EffectWindows::SetUp();
        form = Open<TSDelayForm>("SDelay");
        ASSERT_NE(form, nullptr);
        delay = &form->ProcessorAs<PFSDelay>();
    }
    TSDelayForm* form = nullptr;
    PFSDelay* delay = nullptr;
};

TEST_F(SDelayWindow, OpensInMillisecondsWithTheTimesBetween20And2000)
{
    EXPECT_EQ(form->UnitsComboBox()->currentIndex(), 0);
    EXPECT_EQ(form->UnitsComboBox()->itemText(1), "Semiquavers");
    EXPECT_EQ(form->LeftDelayNumberEdit()->Min(), 20.0);
    EXPECT_EQ(form->LeftDelayNumberEdit()->Max(), 2000.0);
    EXPECT_EQ(form->RightDelayNumberEdit()->Value(), 200.0);
    EXPECT_EQ(form->FeedbackKnob()->Value(), 0.3);
}

TEST_F(SDelayWindow, SwitchingUnitsConvertsAtTheTempoAndBack)
{
    doc->SetTempo(120.0); // 125 ms a semiquaver
    delay->leftDelay.SetValue(250);
    delay->rightDelay.SetValue(1000);
    form->RefreshControls(true);
    form->UnitsComboBoxChange(1);
    EXPECT_EQ(delay->delayUnits.Get(), PFSDelay::kSemiquavers);
    EXPECT_EQ(delay->leftDelay.Get(), 2) << "trunc(251 / 125)";
    EXPECT_EQ(delay->rightDelay.Get(), 8);
    EXPECT_EQ(form->LeftDelayNumberEdit()->Max(), 32.0);
    EXPECT_EQ(form->LeftDelayNumberEdit()->Value(), 2.0);
    EXPECT_EQ(delay->GetPropertyTable().GetPropertyInfo(1).Maximum(), 2000.0) << "the property keeps its range";
    form->UnitsComboBoxChange(0);
    EXPECT_EQ(delay->delayUnits.Get(), PFSDelay::kMilliseconds);
    EXPECT_EQ(delay->leftDelay.Get(), 250);
    EXPECT_EQ(delay->rightDelay.Get(), 1000);
    EXPECT_EQ(form->RightDelayNumberEdit()->Min(), 20.0);
    EXPECT_EQ(form->RightDelayNumberEdit()->Value(), 1000.0);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(form->Contraption()->GetCurrentPreset(), -1);
}

TEST_F(SDelayWindow, ConversionsAtOtherTempi)
{
    struct Case {
        int32_t ms;
        double bpm;
        int32_t semiquavers;
        int32_t back;
    } const cases[] = {
        {5, 120, 1, 125},      // never below one semiquaver
        {499, 90, 3, 500},     // 166.67 ms a semiquaver: three are 500 ms, not 499
        {2000, 60, 8, 2000},   // 250 ms a semiquaver
        {2000, 999, 133, 1996}, // fast tempi give more than the edit's 32; the processor reads 2000 at most
    };
    for (const Case& c : cases) {
        const double m = PFSDelay::MillisecondsPerSemiquaver(SGSampleRate * 60.0 / (c.bpm * 24.0));
        EXPECT_EQ(TSDelayForm::ToSemiquavers(c.ms, m), c.semiquavers) << c.ms << " at " << c.bpm;
        EXPECT_EQ(TSDelayForm::ToMilliseconds(c.semiquavers, m), c.back) << c.ms << " at " << c.bpm;
    }
    EXPECT_EQ(TSDelayForm::ToMilliseconds(INT32_MAX, 15000.0), INT32_MAX) << "held to the int range";
    EXPECT_EQ(TSDelayForm::ToSemiquavers(100, std::nan("")), 1);
}

TEST_F(SDelayWindow, ChoosingTheUnitAlreadyShownChangesNothing)
{
    delay->leftDelay.SetValue(333);
    delay->delayUnits.TestAndClearChanged();
    form->UnitsComboBoxChange(0);
    EXPECT_EQ(delay->leftDelay.Get(), 333);
    EXPECT_FALSE(delay->delayUnits.IsChanged());
}

TEST_F(SDelayWindow, AUnitChangedFromOutsideIsShown)
{
    delay->delayUnits.SetValue(PFSDelay::kSemiquavers);
    delay->leftDelay.SetValue(4);
    form->Contraption()->PropertyChanged(delay->delayUnits);
    form->Contraption()->PropertyChanged(delay->leftDelay);
    form->RunPendingRefresh();
    EXPECT_EQ(form->UnitsComboBox()->currentIndex(), 1);
    EXPECT_EQ(form->LeftDelayNumberEdit()->Max(), 32.0);
    EXPECT_EQ(form->LeftDelayNumberEdit()->Value(), 4.0);
    // A unit no window offers (from a document) is shown, and read, as milliseconds.
    delay->delayUnits.SetValue(7);
    form->RefreshControls(true);
    EXPECT_EQ(form->UnitsComboBox()->currentIndex(), 0);
}

} // namespace
