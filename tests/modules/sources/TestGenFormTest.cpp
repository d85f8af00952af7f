// The test signal generator's editor window, opened through its maker in a properties pane: what
// it shows, what its controls write, how it follows changes made elsewhere, and its radio
// buttons' parameter menu.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "controls/KSFlatButton.h"
#include "modules/sources/PFTestSignalGenerator.h"
#include "modules/sources/SourceWindows.h"
#include "modules/sources/TTestGenForm.h"
#include "tests/modules/sources/SourceFormFixture.h"

namespace {

using pf::test::ActiveMenu;
using pf::test::FakeMenuServices;
using pf::test::WhenNested;

// Drives the test generator's window with simulated mouse and keyboard input and compares its
// controls with the processor's properties. Input on a control must arrive in the property; a
// value set in code shows only after the contraption is told and RefreshContraptionForms has run.
// The last test opens the parameter menu from a radio button and reads the recorded menu requests
// from the fixture's log.
class TestGenFormTest : public pf::test::SourceFormFixture<TTestGenForm> {
protected:
    TestGenFormTest() : SourceFormFixture(pf::TestGenMaker(), "TestGen") {}

    PFTestSignalGenerator& Gen() { return static_cast<PFTestSignalGenerator&>(c->Processor()); }
    // Clicks a radio button on its circle.
    static void Click(QRadioButton* button) { QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(7, 8)); }
};

TEST_F(TestGenFormTest, OpensSmallWithItsControlsShowingTheProperties)
{
    EXPECT_EQ(form->size(), QSize(190, 80)) << "182 x 73 on the 10-pixel grid";
    EXPECT_EQ(form->SineRadioButton()->text(), "Sine");
    EXPECT_EQ(form->NoiseRadioButton()->text(), "Noise");
    EXPECT_TRUE(form->SineRadioButton()->isChecked());
    EXPECT_FALSE(form->NoiseRadioButton()->isChecked());
    EXPECT_EQ(form->VolumeKnob()->Value(), 0.0);
    EXPECT_EQ(form->VolumeKnob()->Max(), 1.0);
    EXPECT_EQ(form->FrequencyEdit()->Value(), 440.0);
    EXPECT_EQ(form->FrequencyEdit()->Min(), 10.0);
    EXPECT_EQ(form->FrequencyEdit()->Max(), 20000.0);
    EXPECT_EQ(form->FrequencyEdit()->Increment(), 1.0);
    QStringList captions;
    for (QLabel* label : form->findChildren<QLabel*>())
        captions << label->text();
    EXPECT_TRUE(captions.contains("Volume"));
    EXPECT_TRUE(captions.contains("(Hz)"));
    // Below the title strip, inside the window, none over another.
    const QRect inside(QPoint(0, TContraptionForm::kStripHeight + 2), form->rect().bottomRight());
    // The list takes in the controls a user operates; the captions are left out of the overlap
    // check.
    const std::vector<QWidget*> controls = {form->SineRadioButton(), form->NoiseRadioButton(), form->VolumeKnob(),
                                            form->FrequencyEdit()};
    for (QWidget* w : controls) {
        EXPECT_TRUE(inside.contains(w->geometry())) << w->metaObject()->className();
        for (QWidget* other : controls)
            EXPECT_TRUE(w == other || !w->geometry().intersects(other->geometry())) << w->metaObject()->className();
    }
}

TEST_F(TestGenFormTest, RadioButtonsWriteTheWaveformAsUserEdits)
{
    PresetCurrentAndSaved();
    // Clears any flag set before the click, so that IsChanged below can be put down to the click
    // itself.
    Gen().waveform.TestAndClearChanged();
    // The window opens on sine, so this click has to change the value; clicking the sine button
    // first would prove nothing.
    Click(form->NoiseRadioButton());
    EXPECT_EQ(Gen().waveform.Get(), PFTestSignalGenerator::kNoise);
    EXPECT_TRUE(Gen().waveform.IsChanged());
    EXPECT_TRUE(form->NoiseRadioButton()->isChecked());
    EXPECT_FALSE(form->SineRadioButton()->isChecked());
    ExpectUserEdit("noise");

    Click(form->SineRadioButton());
    EXPECT_EQ(Gen().waveform.Get(), PFTestSignalGenerator::kSine);
    EXPECT_TRUE(form->SineRadioButton()->isChecked());
}

TEST_F(TestGenFormTest, KnobAndNumberFieldWriteTheirProperties)
{
    PresetCurrentAndSaved();
    const QPoint centre(17, 17);
    QTest::mousePress(form->VolumeKnob(), Qt::LeftButton, {}, centre);
    // The property starts at 0 and 25 pixels upwards must give 0.25, so 100 pixels cover the whole
    // range. The value follows the distance dragged, not the point pressed.
    QTest::mouseMove(form->VolumeKnob(), centre - QPoint(0, 25)); // a quarter of 0..1
    QTest::mouseRelease(form->VolumeKnob(), Qt::LeftButton, {}, centre - QPoint(0, 25));
    EXPECT_NEAR(Gen().amplitude.Get(), 0.25, 1e-9);
    ExpectUserEdit("knob");

    QLineEdit* edit = form->FrequencyEdit()->Edit();
    edit->setFocus();
    // Selects the old text so that the typed digits replace it instead of being inserted into it.
    edit->selectAll();
    // 1000.5 is no multiple of the field's increment of 1, so this also shows that typed values
    // are not rounded to the step. It is exact in binary, which allows the comparison with
    // EXPECT_EQ.
    QTest::keyClicks(edit, "1000.5");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(Gen().frequency.Get(), 1000.5);
    EXPECT_TRUE(Gen().frequency.IsChanged());
}

TEST_F(TestGenFormTest, ChangesMadeElsewhereReachTheControlsOnTheNextRefresh)
{
    struct Case {
        int waveform;
        bool sineChecked;
    };
    // Any value other than 1 plays noise, and the window says so.
    for (Case k : {Case{0, false}, Case{1, true}, Case{7, false}, Case{1, true}, Case{-1, false}}) {
        // The values alternate between 1 and something else, starting from a window that shows
        // sine. Each pass must therefore flip both buttons, and a refresh that did nothing would
        // fail on the first.
        Gen().waveform.SetValue(k.waveform);
        c->PropertyChanged(Gen().waveform);
        RefreshContraptionForms();
        EXPECT_EQ(form->SineRadioButton()->isChecked(), k.sineChecked) << k.waveform;
        EXPECT_EQ(form->NoiseRadioButton()->isChecked(), !k.sineChecked) << k.waveform;
    }

    Gen().amplitude.SetValue(0.75);
    Gen().frequency.SetValue(2500.0);
    Gen().waveform.SetValue(PFTestSignalGenerator::kSine);
    // Stores 0.75, 2500 and sine. The three properties then get other values, so that what the
    // window shows after the recall can only come from the preset.
    c->StorePreset(4);
    Gen().amplitude.SetValue(0.1);
    Gen().frequency.SetValue(100.0);
    Gen().waveform.SetValue(PFTestSignalGenerator::kNoise);
    // Drops the current preset before the recall, so the button's caption at the end has to come
    // from RecallPreset.
    c->ClearCurrentPreset();
    // The values above were set without a PropertyChanged for each; this one call covers the whole
    // window.
    c->RefreshForm();
    RefreshContraptionForms();
    // Confirms that the window has really left the stored state; otherwise the sine check after
    // the recall could pass without any update.
    EXPECT_TRUE(form->NoiseRadioButton()->isChecked());
    c->RecallPreset(4);
    RefreshContraptionForms();
    EXPECT_TRUE(form->SineRadioButton()->isChecked());
    EXPECT_EQ(form->VolumeKnob()->Value(), 0.75);
    EXPECT_EQ(form->FrequencyEdit()->Value(), 2500.0);
    // Presets are numbered from 0 in code and from 1 on the button, so preset 4 reads "5".
    EXPECT_EQ(form->PresetButton()->Caption(), "5");
}

TEST_F(TestGenFormTest, RightPressOnARadioButtonOpensTheWaveformMenuWithoutSetValue)
{
    for (QRadioButton* button : {form->SineRadioButton(), form->NoiseRadioButton()}) {
        // The three flags start at the opposite of what is expected below, so the test also fails
        // if the callback never runs.
        bool shown = false;
        bool setValue = true;
        bool modulation = false;
        // Has to be set up before the press: the callback runs while the menu is open, and the
        // press does not return until the menu closes. The results go into locals and are checked
        // afterwards.
        WhenNested([&] {
            QMenu* menu = ActiveMenu();
            shown = menu == &form->ParameterMenu();
            setValue = form->MenuAction(TContraptionForm::MenuItem::SetValue)->isEnabled();
            modulation = form->MenuAction(TContraptionForm::MenuItem::SetupModulation)->isEnabled();
            // With no menu open there is nothing to trigger or close, and the check of shown then
            // reports the failure.
            if (menu) {
                form->MenuAction(TContraptionForm::MenuItem::SetupModulation)->trigger();
                menu->close();
            }
        });
        // Sine is checked and noise is not, so the two passes cover a button in either state.
        const bool checkedBefore = button->isChecked();
        QTest::mousePress(button, Qt::RightButton, {}, QPoint(7, 8));
        QTest::mouseRelease(button, Qt::RightButton, {}, QPoint(7, 8));
        EXPECT_TRUE(shown);
        EXPECT_FALSE(setValue);
        EXPECT_TRUE(modulation);
        EXPECT_EQ(button->isChecked(), checkedBefore) << "a right press is no click";
    }
    // Looks the index up by name; with Amplitude and Frequency ahead of it, Waveform is 2 and the
    // expected entry is "Modulation 2".
    const int waveform = Gen().GetPropertyTable().IndexOf("Waveform");
    const std::string expected = "Modulation " + std::to_string(waveform);
    // One entry for each button, and both the same: the two buttons stand for a single property.
    EXPECT_EQ(menus.log, (std::vector<std::string>{expected, expected}));
}

} // namespace
