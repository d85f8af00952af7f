// The editor windows of the effects: the mixers' runtime rows of knobs, labels and widths, the gain
// knob's range, the reverb's sliders, and the stereo delay's unit switch; each window's controls
// write the processor's properties through their bindings.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "controls/KSDWKnob.h"
#include "controls/KSDWSlider.h"
#include "controls/KSFlatButton.h"
#include "controls/KSNumberEdit.h"
#include "controls/KSPianoKeyboard.h"
#include "controls/KSRangeSlider.h"
#include "controls/PFEditorWindows.h"
#include "controls/ScreenGeometry.h"
#include "controls/TPianoNotes.h"
#include "controls/TPatternedScrollBox.h"
#include "modules/effects/EffectMakers.h"
#include "modules/effects/Combs5Frm.h"
#include "modules/effects/EffectWindows.h"
#include "modules/effects/FlangerFrm.h"
#include "modules/effects/GainsFrm.h"
#include "modules/effects/MonoMixerFrm.h"
#include "modules/effects/NastyReverbFrm.h"
#include "modules/effects/PFGain.h"
#include "modules/effects/PFMonoMixer.h"
#include "modules/effects/PF5Combs.h"
#include "modules/effects/PFFlanger.h"
#include "modules/effects/PFPanPotMixer.h"
#include "modules/effects/PFPhaser.h"
#include "modules/effects/PFSDelay.h"
#include "modules/effects/PanPotMixerFrm.h"
#include "modules/effects/PhaserFrm.h"
#include "modules/effects/SDelayFrm.h"
#include "modules/effects/StereoMixerFrm.h"
#include "patch/PFContraptionFactory.h"
#include "patch/PFDocument.h"
#include "patch/testing/PFFakes.h"
#include "platform/NoteText.h"
#include "tests/modules/effects/EffectWindowsFixture.h"

namespace {

using EffectWindows = pf::test::EffectWindowsFixture;
using pf::test::ExpectLabelsFit;

// Opens effect windows on contraptions of a real document and checks that controls and properties
// follow each other. Open() creates the contraption and shows its window. The tests then act on
// the controls, by mouse or by calling their handlers, and read the processor, or they set the
// processor and refresh the window. The comb and delay fixtures keep pointers to one open window
// and its processor, both of which live as long as the contraption does.
TEST_F(EffectWindows, EveryTypeButTheBussesAndInvertHasAWindow)
{
    for (PFContraptionMaker* maker : pf::EffectMakers()) {
        const std::string& type = maker->TypeName();
        // The makers have no window of their own until the fixture's SetUp() installs them. The
        // name search takes in both families of busses, such as M2Buss and S12Buss.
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
            // QRect::right() is the last pixel inside the label, so label k ends at 58 + 45k, just
            // left of its knob at 60 + 45k. Checking the right edge leaves the label's width open.
            EXPECT_EQ(form->NumberLabels()[k]->geometry().right(), 45 + 13 + 45 * k) << "right-aligned";
        }
        // The width is 60 + 45 for each knob before snapping: 150 for two, 330 for six and 600 for
        // twelve.
        EXPECT_EQ(form->width(), TContraptionForm::SnapSize(60 + 45 * (c.knobs - 1) + 45)) << c.type;
    }
    // This makes another contraption with its own processor, whose gains start at 0. A drag of 25
    // pixels, a quarter of the range from 0 to 1, therefore ends at 0.25.
    auto* twelve = Open<TMonoMixerForm>("M12Mixer");
    EXPECT_EQ(twelve->width(), 600);

    // The last knob writes the last gain, the master its own.
    TurnUp(twelve->GainKnobs()[11], 25);
    EXPECT_NEAR(Gain(twelve, "Gain_11"), 0.25, 1e-9);
    TurnUp(twelve->MasterKnob(), 50);
    EXPECT_NEAR(Gain(twelve, "MasterGain"), 0.5, 1e-9);
    // The neighbouring gain stays at 0, which shows that the last knob is not bound one place off.
    EXPECT_EQ(Gain(twelve, "Gain_10"), 0.0);
}

TEST_F(EffectWindows, StereoMixerLabelsNameTheInletPairs)
{
    auto* form = Open<TStereoMixerForm>("S12Mixer");
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->GainKnobs().size(), 12u);
    EXPECT_EQ(form->PairLabels()[0]->text(), "1 & 2");
    EXPECT_EQ(form->PairLabels()[1]->text(), "3 & 4");
    // Pair k is labelled 2k + 1 and 2k + 2, counted from one, so k = 11 gives 23 and 24.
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
    // Twelve columns of 45 pixels after a margin of 75 make 615.
    EXPECT_EQ(form->width(), TContraptionForm::SnapSize(615));
    EXPECT_EQ(form->PanKnobs()[3]->Value(), 0.5) << "pans open centred";
    TurnUp(form->PanKnobs()[3], 25); // a quarter to the right
    // The pan starts at 0.5 and the drag adds a quarter of its range, so it ends at 0.75. The gain
    // below starts at 0 and ends at 0.1 after 10 pixels.
    EXPECT_NEAR(Gain(form, "Pan_3"), 0.75, 1e-9);
    TurnUp(form->GainKnobs()[3], 10);
    EXPECT_NEAR(Gain(form, "Gain_3"), 0.1, 1e-9);
}

TEST_F(EffectWindows, TheGainKnobReachesPlusTwelveDecibels)
{
    auto* form = Open<TGainForm>("QGain");
    ASSERT_NE(form, nullptr);
    // A gain of 4 is 20 * log10(4), about 12.04 dB. It equals the upper limit of the property, so
    // the knob covers the range to its end.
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

// ---- The swept effects and the tuned combs

TEST_F(EffectWindows, FlangerAndPhaserSlidersAreBoundBothWays)
{
    // Both windows are opened through their shared base type. They differ in width, help page and
    // the property behind the fourth slider, which is WetDryMix with a default of 0.7 or Depth
    // with a default of 1.
    struct Case {
        const char* type;
        int width;
        const char* fourth;
        double fourthDefault;
        int help;
    } const cases[] = {{"Flanger", 212, "WetDryMix", 0.7, 1010}, {"Phaser", 214, "Depth", 1.0, 1022}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        auto* form = Open<TSweepForm>(c.type);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->width(), TContraptionForm::SnapSize(c.width));
        EXPECT_EQ(form->height() - TContraptionForm::kStripHeight, TContraptionForm::SnapSize(123) -
                                                                     TContraptionForm::kStripHeight);
        ExpectLabelsFit(*form);
        KSRangeSlider* range = form->FrequencyRangeSlider();
        EXPECT_EQ(range->Scale(), rscLogarithmic);
        EXPECT_EQ(range->Min(), 20.0);
        EXPECT_EQ(range->Max(), 4000.0);
        EXPECT_NEAR(range->Value0(), 440.0, 1e-9);
        EXPECT_NEAR(range->Value1(), 1600.0, 1e-9);
        EXPECT_EQ(form->RateSlider()->Scale(), scLogarithmic);
        EXPECT_EQ(form->RateSlider()->Min(), 0.001);
        EXPECT_EQ(form->RateSlider()->Max(), 100.0);
        EXPECT_EQ(form->FeedbackSlider()->Max(), 0.95);
        EXPECT_EQ(form->FourthSlider()->Value(), c.fourthDefault);

        // From the controls to the properties.
        range->OnChange(range, 100.0, 2500.0);
        // The handlers are called directly with a value, so the check concerns the binding and
        // does not depend on how a slider turns pixels into numbers.
        form->RateSlider()->OnChange(form->RateSlider(), 3.5);
        form->FeedbackSlider()->OnChange(form->FeedbackSlider(), 0.25);
        form->FourthSlider()->OnChange(form->FourthSlider(), 0.4);
        SGPropertyTable& table = form->Processor().GetPropertyTable();
        auto& frequencies = static_cast<SGRangeProperty&>(table.FindProperty("FrequencyRange"));
        EXPECT_EQ(frequencies.Get(), (SGRange{100.0f, 2500.0f}));
        EXPECT_EQ(Gain(form, "Rate"), 3.5);
        EXPECT_EQ(Gain(form, "Feedback"), 0.25);
        EXPECT_EQ(Gain(form, c.fourth), 0.4);
        EXPECT_TRUE(doc->IsModified());

        // From the properties (a preset, automation) to the controls.
        frequencies.SetValue(30.0f, 3000.0f);
        static_cast<SGDoubleProperty&>(table.FindProperty("Rate")).SetValue(0.01);
        static_cast<SGDoubleProperty&>(table.FindProperty(c.fourth)).SetValue(0.9);
        // The properties were set on the processor without going through the window, so the
        // controls have to be told to read them again.
        form->RefreshControls(true);
        EXPECT_NEAR(range->Value0(), 30.0, 1e-4);
        EXPECT_NEAR(range->Value1(), 3000.0, 1e-3);
        EXPECT_EQ(form->RateSlider()->Value(), 0.01);
        EXPECT_EQ(form->FourthSlider()->Value(), 0.9);

        // The fake help keeps each page it was asked for. Without clearing it, the second case
        // would also find the page of the first.
        help.shown.clear();
        QTest::mouseClick(form->HelpButton(), Qt::LeftButton, {}, QPoint(7, 6));
        EXPECT_EQ(help.shown, std::vector<int>{c.help}) << "the window's ? opens the type's page";
    }
    // The shared base was enough for the checks above. These two make sure that each type opens
    // its own window class.
    EXPECT_NE(Open<TFlangerForm>("Flanger"), nullptr);
    EXPECT_NE(Open<TPhaserForm>("Phaser"), nullptr);
}

// Opens one comb window for each test and keeps it with its processor. Both pointers are borrowed:
// the document owns the contraption, and deleting it ends both. TearDown() also clears the two
// static note-choosing hooks, because the tests put lambdas there that refer to their own local
// variables.
class CombsWindow : public EffectWindows {
protected:
    void SetUp() override
    {
        EffectWindows::SetUp();
        form = Open<TCombs5Form>("5Combs");
        ASSERT_NE(form, nullptr);
        combs = &form->ProcessorAs<PF5Combs>();
    }
    void TearDown() override
    {
        TCombs5Form::SetNoteChooser(nullptr);
        pf::SetNoteChooserRunner({});
        EffectWindows::TearDown();
    }
    TCombs5Form* form = nullptr;
    PF5Combs* combs = nullptr;
};

TEST_F(CombsWindow, OpensWithEveryRowShowingItsComb)
{
    EXPECT_EQ(form->width(), TContraptionForm::SnapSize(532));
    ExpectLabelsFit(*form);
    EXPECT_EQ(form->InputGainSlider()->Value(), 0.0);
    // The combs open at 110, 220, 440, 880 and 1760 Hz, an octave apart. The octave number is the
    // key divided by twelve, so key 69, at 440 Hz, is a5.
    const char* notes[] = {"a3", "a4", "a5", "a6", "a7"};
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(form->FrequencySlider(k)->Scale(), scLogarithmic);
        EXPECT_EQ(form->FrequencySlider(k)->Min(), 16.0);
        EXPECT_EQ(form->FrequencySlider(k)->Max(), 2000.0);
        EXPECT_NEAR(form->ReverbSlider(k)->Value(), k + 1.0, 1e-9);
        EXPECT_EQ(form->GainSlider(k)->Max(), 1.5);
        EXPECT_EQ(form->NotePanel(k)->text(), notes[k]);
        EXPECT_FALSE(TCombs5Form::IsGrey(*form->NotePanel(k))) << "in tune";
        QLineEdit* edit = form->FrequencyEdit(k);
        // The longest text the field has to show is the upper limit with two decimals; four pixels
        // are kept free for it.
        EXPECT_LE(QFontMetrics(edit->font()).horizontalAdvance("2000.00"), edit->contentsRect().width() - 4);
    }
    EXPECT_EQ(form->FrequencyEdit(4)->text(), "1760.00");
    QTest::mouseClick(form->HelpButton(), Qt::LeftButton, {}, QPoint(7, 6));
    EXPECT_EQ(help.shown, std::vector<int>{1012});
}

TEST_F(CombsWindow, TypedFrequenciesApplyOnlyWhenTheyAreNumbersInRange)
{
    // The note is the nearest key, and the last column tells whether the frequency hits it. 441 Hz
    // is about 4 cents above a5, so the name stays but turns grey. 1000.5 Hz is nearest to b6 at
    // 987.77 Hz, and 16 Hz to c1 at 16.35 Hz.
    struct Case {
        const char* text;
        bool applied;
        double hz;
        const char* note;
        bool noteInTune;
    } const cases[] = {
        {"440", true, 440.0, "a5", true},
        {"441", true, 441.0, "a5", false},
        {" 1000.5 ", true, 1000.5, "b6", false},
        {"16", true, 16.0, "c1", false},
        {"1e3", true, 1000.0, "b6", false},
        {"440 Hz", false, 0, nullptr, false}, // a number must be the whole text
        {"1e", false, 0, nullptr, false},   // on the way to "1e3": no error box, nothing applied
        {"-", false, 0, nullptr, false},
        {".", false, 0, nullptr, false},
        {"3000", false, 0, nullptr, false}, // out of range
        {"15.9", false, 0, nullptr, false},
        {"12,5", false, 0, nullptr, false}, // never the locale's decimal comma
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case starts from 880 Hz with slot 3 as the current preset. A refused text must
        // leave both alone; an applied one changes the frequency and drops the current preset to
        // -1.
        combs->frequency[2].SetValue(880.0);
        form->RefreshControls(true);
        form->Contraption()->StorePreset(3);
        QLineEdit* edit = form->FrequencyEdit(2);
        edit->setText(c.text); // a user's edit as the field reports it
        // A grey field marks text that was not applied, so the user can see that the comb still
        // has its old frequency.
        EXPECT_EQ(TCombs5Form::IsGrey(*edit), !c.applied);
        if (c.applied) {
            EXPECT_EQ(combs->frequency[2].Get(), c.hz);
            EXPECT_NEAR(form->FrequencySlider(2)->Value(), c.hz, 1e-9);
            EXPECT_EQ(form->NotePanel(2)->text(), c.note);
            EXPECT_EQ(TCombs5Form::IsGrey(*form->NotePanel(2)), !c.noteInTune);
            EXPECT_EQ(form->Contraption()->GetCurrentPreset(), -1);
        } else {
            EXPECT_EQ(combs->frequency[2].Get(), 880.0);
            EXPECT_EQ(form->NotePanel(2)->text(), "a6");
            EXPECT_EQ(form->Contraption()->GetCurrentPreset(), 3);
        }
    }
}

TEST_F(CombsWindow, ChoosingANoteTunesTheComb)
{
    int offered = -1, bottom = -1, keys = -1;
    // Replaces the keyboard window by a function that notes what it was offered and answers with
    // key 69. The locals start at -1, so an unchanged value proves that the chooser was not
    // called.
    TCombs5Form::SetNoteChooser([&](QPoint, int current, int bottomKey, int keyCount) {
        offered = current;
        bottom = bottomKey;
        keys = keyCount;
        return 69;
    });
    form->NotePanelMouseUp(1, Qt::RightButton, {5, 5});
    EXPECT_EQ(offered, -1) << "the left button only";
    form->NotePanelMouseUp(1, Qt::LeftButton, {5, 5});
    EXPECT_EQ(offered, 57) << "220 Hz is a4";
    EXPECT_EQ(bottom, 12);
    // 84 keys from key 12 are seven octaves, up to key 95.
    EXPECT_EQ(keys, 84);
    // The frequency is computed from the key, so it is compared with a small tolerance. Key 69
    // gives 440 Hz.
    EXPECT_NEAR(combs->frequency[1].Get(), 440.0, 1e-3);
    EXPECT_EQ(form->FrequencyEdit(1)->text(), "440.00");
    EXPECT_NEAR(form->FrequencySlider(1)->Value(), combs->frequency[1].Get(), 1e-12);
    EXPECT_EQ(form->NotePanel(1)->text(), "a5");
    EXPECT_FALSE(TCombs5Form::IsGrey(*form->NotePanel(1)));
    EXPECT_TRUE(doc->IsModified());

    // A negative key stands for a cancelled choice, so the first comb has to keep its default of
    // 110 Hz.
    TCombs5Form::SetNoteChooser([](QPoint, int, int, int) { return -1; });
    form->NotePanelMouseUp(0, Qt::LeftButton, {5, 5});
    EXPECT_EQ(combs->frequency[0].Get(), 110.0) << "a cancelled choice changes nothing";
}

TEST_F(CombsWindow, TheNoteIsChosenOnAPianoKeyboardOfEightyFourKeysFromKey12)
{
    int bottom = -1, range = -1, selected = -1;
    // With no chooser set, the window builds the real keyboard. The runner takes the place of
    // waiting for the user and presses the mouse itself while the keyboard exists. Key 69 is found
    // at 40 * 10 - 70 + 5 = 335 pixels, the middle of its white key.
    pf::SetNoteChooserRunner([&](TPianoNotes& w) {
        bottom = w.Keyboard()->BottomKey();
        range = w.Keyboard()->KeyRange();
        selected = w.Keyboard()->SelectedKey();
        // Key 69 (a5): white key 40 from key 0, ten pixels each, the view 70 pixels in.
        QTest::mousePress(w.Keyboard(), Qt::LeftButton, {}, QPoint(335, 50));
        QTest::mouseRelease(w.Keyboard(), Qt::LeftButton, {}, QPoint(335, 50));
    });
    form->NotePanelMouseUp(1, Qt::LeftButton, {5, 5});
    EXPECT_EQ(bottom, 12);
    EXPECT_EQ(range, 84);
    EXPECT_EQ(selected, 57) << "220 Hz is a4";
    EXPECT_NEAR(combs->frequency[1].Get(), 440.0, 1e-3);
    EXPECT_EQ(form->NotePanel(1)->text(), "a5");

    pf::SetNoteChooserRunner([](TPianoNotes& w) { QTest::mouseClick(w.CancelButton(), Qt::LeftButton); });
    form->NotePanelMouseUp(0, Qt::LeftButton, {5, 5});
    EXPECT_EQ(combs->frequency[0].Get(), 110.0) << "Cancel changes nothing";
}

TEST_F(CombsWindow, AContraptionDeletedWhileTheNoteIsChosenLeavesTheWindowAlone)
{
    // A QPointer becomes null when its object is destroyed, so it can be asked after the window
    // has gone. The plain form pointer of the fixture cannot.
    QPointer<TCombs5Form> window(form);
    PFContraption* contraption = form->Contraption();
    // The contraption disappears while the mouse handler is still waiting for the answer. The key
    // returned afterwards must not be written to a processor that no longer exists.
    TCombs5Form::SetNoteChooser([&](QPoint, int, int, int) {
        doc->DeleteContraption(contraption); // the user deleted it from the patcher meanwhile
        return 69;
    });
    form->NotePanelMouseUp(2, Qt::LeftButton, {5, 5});
    // Qt carries out a deferred deletion when its event is delivered. The test runs no event loop,
    // so it delivers the event itself before looking at the pointer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull()) << "the window went with its contraption";
}

TEST_F(CombsWindow, AFrequencyChangedFromOutsideOrBySliderIsShownInTheFieldAndPanel)
{
    combs->frequency[3].SetValue(262.5);
    // Setting the property is not enough here: PropertyChanged() announces it to the window, and
    // RunPendingRefresh() does the waiting update at once.
    form->Contraption()->PropertyChanged(combs->frequency[3]);
    form->RunPendingRefresh();
    EXPECT_EQ(form->FrequencyEdit(3)->text(), "262.5") << "the number cut after two decimals";
    EXPECT_EQ(form->NotePanel(3)->text(), "c5");
    // c5 is key 60, about 261.63 Hz, and 262.5 Hz lies some 6 cents above it. The note is grey,
    // but the field is not, because its number is the one in use.
    EXPECT_TRUE(TCombs5Form::IsGrey(*form->NotePanel(3))) << "262.5 Hz is a little off c5";
    EXPECT_FALSE(TCombs5Form::IsGrey(*form->FrequencyEdit(3)));
    form->FrequencySlider(0)->OnChange(form->FrequencySlider(0), 55.0);
    EXPECT_EQ(combs->frequency[0].Get(), 55.0);
    EXPECT_EQ(form->FrequencyEdit(0)->text(), "55.00");
    // 55 Hz is key 33, which is 2 * 12 + 9, hence a2.
    EXPECT_EQ(form->NotePanel(0)->text(), "a2");
    form->GainSlider(4)->OnChange(form->GainSlider(4), 1.25);
    form->ReverbSlider(2)->OnChange(form->ReverbSlider(2), 7.5);
    form->InputGainSlider()->OnChange(form->InputGainSlider(), 0.5);
    EXPECT_EQ(combs->gain[4].Get(), 1.25);
    EXPECT_EQ(combs->reverbTime[2].Get(), 7.5);
    EXPECT_EQ(combs->inputGain.Get(), 0.5);
}

// Opens one stereo delay window for each test and keeps it with its processor. The two pointers
// are borrowed from the document's contraption and must not be used once it is destroyed.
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
    // The edit starts at 20 although the property itself goes down to 1, so a document can hold a
    // shorter delay than the window lets a user enter in milliseconds.
    EXPECT_EQ(form->LeftDelayNumberEdit()->Min(), 20.0);
    EXPECT_EQ(form->LeftDelayNumberEdit()->Max(), 2000.0);
    EXPECT_EQ(form->RightDelayNumberEdit()->Value(), 200.0);
    EXPECT_EQ(form->FeedbackKnob()->Value(), 0.3);
}

TEST_F(SDelayWindow, SwitchingUnitsConvertsAtTheTempoAndBack)
{
    // A beat at 120 beats a minute lasts 500 ms, and a semiquaver is a quarter of it. 250 and 1000
    // ms are whole multiples, 2 and 8, so switching back restores them exactly.
    doc->SetTempo(120.0); // 125 ms a semiquaver
    delay->leftDelay.SetValue(250);
    delay->rightDelay.SetValue(1000);
    form->RefreshControls(true);
    form->UnitsComboBoxChange(1);
    EXPECT_EQ(delay->delayUnits.Get(), PFSDelay::kSemiquavers);
    EXPECT_EQ(delay->leftDelay.Get(), 2) << "trunc(251 / 125)";
    EXPECT_EQ(delay->rightDelay.Get(), 8);
    // The limits of the edit follow the unit, while those of the property do not. The edit
    // therefore has to be given its new range along with the converted value.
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
        // What the semiquavers give when turned back. The result is cut to whole milliseconds: 133
        // of about 15.015 ms are 1996.997, which becomes 1996.
        int32_t back;
    } const cases[] = {
        {5, 120, 1, 125},      // never below one semiquaver
        {499, 90, 3, 500},     // 166.67 ms a semiquaver: three are 500 ms, not 499
        {2000, 60, 8, 2000},   // 250 ms a semiquaver
        {2000, 999, 133, 1996}, // fast tempi give more than the edit's 32; the processor reads 2000 at most
    };
    for (const Case& c : cases) {
        // The argument is the length in samples of a 24th of a beat, and a semiquaver is six of
        // these. At 120 beats a minute that is 6 * 20.83 ms, or 125 ms.
        const double m = PFSDelay::MillisecondsPerSemiquaver(SGSampleRate * 60.0 / (c.bpm * 24.0));
        EXPECT_EQ(TSDelayForm::ToSemiquavers(c.ms, m), c.semiquavers) << c.ms << " at " << c.bpm;
        EXPECT_EQ(TSDelayForm::ToMilliseconds(c.semiquavers, m), c.back) << c.ms << " at " << c.bpm;
    }
    // The product is far beyond 32 bits and is held at the largest integer instead of wrapping
    // round.
    EXPECT_EQ(TSDelayForm::ToMilliseconds(INT32_MAX, 15000.0), INT32_MAX) << "held to the int range";
    // A tempo that is not a number gives a quotient that cannot be converted to an integer, so the
    // result falls back to the least value, one semiquaver.
    EXPECT_EQ(TSDelayForm::ToSemiquavers(100, std::nan("")), 1);
}

TEST_F(SDelayWindow, ChoosingTheUnitAlreadyShownChangesNothing)
{
    delay->leftDelay.SetValue(333);
    // Clears the mark left by earlier writes, so that IsChanged() below speaks only for the call
    // in between. Milliseconds are already in force, and a repeated choice must neither convert
    // 333 nor write the unit.
    delay->delayUnits.TestAndClearChanged();
    form->UnitsComboBoxChange(0);
    EXPECT_EQ(delay->leftDelay.Get(), 333);
    EXPECT_FALSE(delay->delayUnits.IsChanged());
}

TEST_F(SDelayWindow, AUnitChangedFromOutsideIsShown)
{
    delay->delayUnits.SetValue(PFSDelay::kSemiquavers);
    delay->leftDelay.SetValue(4);
    // Both properties are announced before the one refresh, which has to bring unit, limits and
    // value into line: the edit shows 4 with a maximum of 32.
    form->Contraption()->PropertyChanged(delay->delayUnits);
    form->Contraption()->PropertyChanged(delay->leftDelay);
    form->RunPendingRefresh();
    EXPECT_EQ(form->UnitsComboBox()->currentIndex(), 1);
    EXPECT_EQ(form->LeftDelayNumberEdit()->Max(), 32.0);
    EXPECT_EQ(form->LeftDelayNumberEdit()->Value(), 4.0);
    // A unit no window offers (from a document) is shown, and read, as milliseconds.
    delay->delayUnits.SetValue(7);
    // The unit is not clamped on reading, so the window has to cope with a number it has no entry
    // for. It shows the first entry.
    form->RefreshControls(true);
    EXPECT_EQ(form->UnitsComboBox()->currentIndex(), 0);
}

} // namespace
