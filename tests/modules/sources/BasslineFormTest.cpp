// The bass line's editor window, opened through its maker in a properties pane: its controls bound
// to the properties, the step grid (cells toggled by the mouse and the space bar, notes chosen on
// the note chooser), the Rand, reframe and transpose commands, and the waveform buttons.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "controls/KSDWKnob.h"
#include "controls/KSFlatButton.h"
#include "controls/KSPianoKeyboard.h"
#include "controls/TPianoNotes.h"
#include "modules/sources/PFBassline.h"
#include "modules/sources/SourceWindows.h"
#include "modules/sources/TBasslineForm.h"
#include "signal/SGNoise.h"
#include "tests/modules/sources/SourceFormFixture.h"

namespace {

using pf::test::ActiveMenu;
using pf::test::FakeMenuServices;
using pf::test::WhenNested;

// Each test drives the form's own widgets with mouse and keys, then reads the result from the
// processor's properties through Bass(), so the whole path from widget to property is exercised.
// In the other direction a test writes a property, notifies the contraption and refreshes the
// forms before it looks at a widget.
class BasslineFormTest : public pf::test::SourceFormFixture<TBasslineForm> {
protected:
    BasslineFormTest() : SourceFormFixture(pf::BasslineMaker(), "Bassline") {}

    void SetUp() override
    {
        // The base SetUp has to come first, because form is read straight after it. If form is
        // null, grid stays null too.
        SourceFormFixture::SetUp();
        if (form)
            grid = form->SequenceGrid();
    }
    void TearDown() override
    {
        // The runners that tests install capture their local variables by reference, so an empty
        // runner replaces them here rather than letting one outlive its test.
        pf::SetNoteChooserRunner({});
        SourceFormFixture::TearDown();
    }

    // The cast holds because the constructor hands the base fixture the bass line's own maker.
    PFBassline& Bass() { return static_cast<PFBassline&>(c->Processor()); }
    // Columns are the steps 0 to 15. Rows run from the top: 0 gates, 1 accents, 2 ties, 3 notes.
    QPoint Middle(int column, int row) const { return grid->CellRect(column, row).center(); }
    std::vector<int> Notes()
    {
        std::vector<int> notes;
        for (int n = 0; n < 16; ++n)
            notes.push_back(Bass().Note(n));
        return notes;
    }
    // Clears what earlier edits left behind, so that a later IsChanged() can only come from the
    // action under test. The casts give the braced list a single element type, without which the
    // range-for could not deduce it.
    void ClearChangedFlags()
    {
        for (SGProperty* p : {static_cast<SGProperty*>(&Bass().gates), static_cast<SGProperty*>(&Bass().accents),
                              static_cast<SGProperty*>(&Bass().ties), static_cast<SGProperty*>(&Bass().notes0),
                              static_cast<SGProperty*>(&Bass().notes1)})
            p->TestAndClearChanged();
    }

    TBasslineGrid* grid = nullptr;
};

TEST_F(BasslineFormTest, OpensWithItsKnobsBoxButtonsAndGridShowingTheProperties)
{
    EXPECT_GE(form->width(), 542);
    // The order is that of the form's knob indices, with Accent before Decay, since the loops
    // below use one index for the name, the value and Knob(i).
    const char* names[TBasslineForm::kKnobCount] = {"Volume", "CutoffFreq", "Resonance", "EnvMod", "Accent",
                                                    "Decay", "Overdrive", "LFORate", "LFODepth"};
    // All nine values differ, so a knob bound to the wrong property shows up. The LFO rate's 0.3
    // lies above that knob's minimum of 0.1.
    const double values[TBasslineForm::kKnobCount] = {0.25, 0.125, 0.375, 0.5, 0.625, 0.75, 0.875, 0.3, 1.0};
    for (int i = 0; i < TBasslineForm::kKnobCount; ++i) {
        Bass().GetPropertyTable().FindProperty(names[i]).SetValue(&values[i]);
        // Setting the value does not by itself update the form here: the contraption is notified
        // for each property, and the refresh after the loop brings the knobs up to date.
        c->PropertyChanged(Bass().GetPropertyTable().FindProperty(names[i]));
    }
    RefreshContraptionForms();
    for (int i = 0; i < TBasslineForm::kKnobCount; ++i)
        EXPECT_EQ(form->Knob(i)->Value(), values[i]) << names[i];
    EXPECT_EQ(form->Knob(7)->Min(), 0.1) << "the LFO knob starts at 0.1";
    EXPECT_EQ(form->Knob(0)->Min(), 0.0);
    EXPECT_TRUE(form->SawButton()->isChecked());
    EXPECT_FALSE(form->MuteCheckBox()->isChecked());
    // This comes to 369 by 46 pixels. Columns repeat every 23 pixels, which is why another test
    // can hit the line after column 0 at x = 23.
    EXPECT_EQ(TBasslineGrid::GridSize(), QSize(16 * 23 + 1, 8 + 8 + 8 + 17 + 5));
    std::vector<std::string> texts;
    for (QLabel* label : form->findChildren<QLabel*>())
        texts.push_back(label->text().toStdString());
    for (const char* text : {"Volume", "Cutoff", "Resonance", "Env mod", "Accent", "Decay", "Overdrive", "LFO Rate",
                             "LFO Depth", "On/Off", "Ties", "Notes", "| 1", "| 4", "Reframe:"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
    EXPECT_EQ(form->RandomizeButton()->text(), "Rand");
    EXPECT_EQ(form->TransposeButton()->text(), "+/-");
    QTest::mouseClick(form->HelpButton(), Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(help.shown, std::vector<int>{1006}) << "its help page";
}

// The cases share one form and build on each other: the first leaves the gates at 0xFFFE, which
// the second expects as its starting value. A column toggles the bit of the same number, so column
// 5 flips 0x20 and turns 0xFFFE into 0xFFDE. The last two cases switch the same tie on and off
// again.
TEST_F(BasslineFormTest, AnyButtonOnAGateAccentOrTieCellTogglesItsBit)
{
    struct Case {
        int column, row;
        Qt::MouseButton button;
        // A pointer to member lets one table cover the three pattern words.
        SGIntProperty PFBassline::*word;
        int32_t before, after;
    } const cases[] = {
        {0, 0, Qt::LeftButton, &PFBassline::gates, 0xFFFF, 0xFFFE},
        {5, 0, Qt::RightButton, &PFBassline::gates, 0xFFFE, 0xFFDE},
        {15, 1, Qt::LeftButton, &PFBassline::accents, 0, 0x8000},
        {3, 2, Qt::MiddleButton, &PFBassline::ties, 0, 0x0008},
        {3, 2, Qt::LeftButton, &PFBassline::ties, 0x0008, 0},
    };
    for (const Case& k : cases) {
        // Repeated for each case, so that the check for a user edit concerns this click and not
        // the one before.
        PresetCurrentAndSaved();
        ClearChangedFlags();
        SGIntProperty& word = Bass().*k.word;
        ASSERT_EQ(word.Get(), k.before);
        QTest::mousePress(grid, k.button, {}, Middle(k.column, k.row));
        QTest::mouseRelease(grid, k.button, {}, Middle(k.column, k.row));
        EXPECT_EQ(word.Get(), k.after) << k.column << "," << k.row;
        EXPECT_TRUE(word.IsChanged());
        ExpectUserEdit("a grid cell");
    }
    // The note row and the lines between cells toggle nothing.
    const int32_t gates = Bass().gates.Get();
    // Only a press is sent, because a release on the note row would open the note chooser.
    QTest::mousePress(grid, Qt::LeftButton, {}, Middle(2, 3));
    QTest::mousePress(grid, Qt::LeftButton, {}, QPoint(23, 4)); // the line after column 0
    EXPECT_EQ(Bass().gates.Get(), gates);
    EXPECT_EQ(Notes(), std::vector<int>(16, 36));
}

TEST_F(BasslineFormTest, TheSpaceBarTogglesTheCurrentCell)
{
    QTest::mousePress(grid, Qt::LeftButton, {}, Middle(6, 1)); // accent 6 on, and current
    ASSERT_EQ(Bass().accents.Get(), 0x40);
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_EQ(Bass().accents.Get(), 0);
    // From column 6, row 1, Right and Up lead to column 7, row 0. Space then clears bit 7 of the
    // gates: 0xFFFF becomes 0xFF7F.
    QTest::keyClick(grid, Qt::Key_Right);
    QTest::keyClick(grid, Qt::Key_Up);
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_EQ(Bass().gates.Get(), 0xFF7F) << "gate 7 toggled";
    EXPECT_EQ(grid->CurrentColumn(), 7);
    EXPECT_EQ(grid->CurrentRow(), 0);
}

TEST_F(BasslineFormTest, ANoteIsChosenOnReleaseOnSixtyFiveKeysFromKey12)
{
    // The -1 values double as a sign that the runner has not been called yet.
    int bottom = -1, range = -1, selected = -1;
    // The runner stands in for a user at the chooser: it notes how the keyboard was set up, then
    // clicks a key. With 65 keys from key 12, the range ends at key 76.
    pf::SetNoteChooserRunner([&](TPianoNotes& w) {
        bottom = w.Keyboard()->BottomKey();
        range = w.Keyboard()->KeyRange();
        selected = w.Keyboard()->SelectedKey();
        w.Keyboard()->SetSelectedKey(45);
        // Searches for a point that hits key 45, column by column from the left and upwards from
        // near the bottom edge in steps of 10 pixels. If there is none, the point (-1, -1) lies
        // outside the keyboard.
        const QPoint key = [&] {
            for (int x = 0; x < w.Keyboard()->width(); ++x) {
                for (int y = w.Keyboard()->height() - 5; y > 0; y -= 10) {
                    if (w.Keyboard()->HitTest(x, y) == 45)
                        return QPoint(x, y);
                }
            }
            return QPoint(-1, -1);
        }();
        QTest::mousePress(w.Keyboard(), Qt::LeftButton, {}, key);
        QTest::mouseRelease(w.Keyboard(), Qt::LeftButton, {}, key);
    });
    PresetCurrentAndSaved();
    QTest::mousePress(grid, Qt::RightButton, {}, Middle(9, 3));
    EXPECT_EQ(bottom, -1) << "the chooser opens on the release";
    QTest::mouseRelease(grid, Qt::RightButton, {}, Middle(9, 3));
    EXPECT_EQ(bottom, 12);
    EXPECT_EQ(range, 65);
    EXPECT_EQ(selected, 36);
    EXPECT_EQ(Bass().Note(9), 45);
    // Step 9 belongs to the second group of eight notes, which notes1 holds.
    EXPECT_TRUE(Bass().notes1.IsChanged());
    ExpectUserEdit("a chosen note");

    pf::SetNoteChooserRunner([](TPianoNotes& w) { QTest::mouseClick(w.CancelButton(), Qt::LeftButton); });
    // The release alone opens the chooser; no press is needed before it.
    QTest::mouseRelease(grid, Qt::LeftButton, {}, Middle(2, 3));
    EXPECT_EQ(Bass().Note(2), 36) << "Cancel changes nothing";
    // A release on a gate cell opens nothing.
    bottom = -1;
    // Here bottom only records whether the runner was called: 0 would mean that a chooser opened.
    pf::SetNoteChooserRunner([&](TPianoNotes&) { bottom = 0; });
    QTest::mouseRelease(grid, Qt::LeftButton, {}, Middle(2, 0));
    EXPECT_EQ(bottom, -1);
}

// A note whose target would leave the range stays put while the others move, so +12 followed by
// -12 need not restore the pattern: 120 stays at 120 on the way up, then drops to 108.
TEST_F(BasslineFormTest, TransposeMovesEveryNoteThatStaysANote)
{
    Bass().SetNote(0, 0);   // off
    Bass().SetNote(1, 120);
    Bass().SetNote(2, 5);
    PresetCurrentAndSaved();
    // The popup opens at the button's corner on a press; its items move the notes.
    bool shown = false;
    // Set up before the press, since the popup may run its own event loop and hold up the press
    // until something closes it.
    WhenNested([&] {
        shown = ActiveMenu() == form->TransposePopup();
        if (ActiveMenu())
            ActiveMenu()->close();
    });
    QTest::mousePress(form->TransposeButton(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::qWait(50);
    // Either outcome counts: the nested handler saw the popup, or it is still open after the wait.
    EXPECT_TRUE(shown || form->TransposePopup()->isVisible());
    form->TransposePopup()->close();
    std::vector<std::string> items;
    for (QAction* a : form->TransposePopup()->actions()) {
        if (!a->isSeparator())
            items.push_back(a->text().toStdString());
    }
    // Twelve steps down, from -1 to -12, are followed by twelve up, from +12 to +1.
    ASSERT_EQ(items.size(), 24u);
    EXPECT_EQ(items.front(), "-1");
    EXPECT_EQ(items[11], "-12");
    EXPECT_EQ(items[12], "+12");
    EXPECT_EQ(items.back(), "+1");

    for (QAction* a : form->TransposePopup()->actions()) {
        if (a->text() == "+12")
            a->trigger();
    }
    EXPECT_EQ(Bass().Note(0), 12) << "an off step becomes note 12";
    EXPECT_EQ(Bass().Note(1), 120) << "132 is no note: left as it was";
    EXPECT_EQ(Bass().Note(2), 17);
    EXPECT_EQ(Bass().Note(3), 48);
    ExpectUserEdit("transpose");
    form->Transpose(-12);
    EXPECT_EQ(Bass().Note(0), 0);
    EXPECT_EQ(Bass().Note(1), 108);
    EXPECT_EQ(Bass().Note(2), 5);
}

// Reframing left moves step n to step n - 1 and step 0 to step 15, for the three words and the
// notes together. The end bits of 0x8001 and the sixteen different notes make a lost wrap-around
// visible, and reframing right must restore everything exactly.
TEST_F(BasslineFormTest, ReframeRotatesTheWordsAndNotesAndBackAgain)
{
    Bass().gates.SetValue(0x8001);
    Bass().accents.SetValue(0x0002);
    Bass().ties.SetValue(0x4000);
    for (int n = 0; n < 16; ++n)
        Bass().SetNote(n, 30 + n);
    PresetCurrentAndSaved();
    QTest::mouseClick(form->ReframeLeftButton(), Qt::LeftButton);
    EXPECT_EQ(Bass().gates.Get(), 0xC000) << "bit 0 to bit 15, bit 15 to bit 14";
    EXPECT_EQ(Bass().accents.Get(), 0x0001);
    EXPECT_EQ(Bass().ties.Get(), 0x2000);
    EXPECT_EQ(Bass().Note(15), 30) << "step 0's note goes to step 15";
    EXPECT_EQ(Bass().Note(0), 31);
    ExpectUserEdit("reframe");
    QTest::mouseClick(form->ReframeRightButton(), Qt::LeftButton);
    EXPECT_EQ(Bass().gates.Get(), 0x8001);
    EXPECT_EQ(Bass().accents.Get(), 0x0002);
    EXPECT_EQ(Bass().ties.Get(), 0x4000);
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ(Bass().Note(n), 30 + n) << n;
}

// Each step takes three draws: the first decides the gate, the second both the tie and the note,
// the third the accent. A draw under its threshold sets the bit and any other inverts it, so a bit
// that was clear always ends up set. Only bits set beforehand can be cleared, which is why the
// gates are tried from all set and from all clear.
TEST_F(BasslineFormTest, RandSetsOrInvertsEachBitByItsDrawAndGivesNotesFrom20To43)
{
    for (const int32_t gates : {0xFFFF, 0x0000}) {
        Bass().gates.SetValue(gates);
        Bass().ties.SetValue(0x00FF);
        Bass().accents.SetValue(0);
        TBasslineForm::RandomSource().Seed(0x12340000 + gates);
        // The copy must be taken after seeding and before the click; it then yields the same
        // numbers that the button will use.
        SGNoise replay = TBasslineForm::RandomSource();
        PresetCurrentAndSaved();
        ClearChangedFlags();
        QTest::mouseClick(form->RandomizeButton(), Qt::LeftButton);
        int set = 0;
        for (int n = 0; n < 16; ++n) {
            // The initialisers run from left to right, matching the order in which the form draws.
            // All three numbers are taken for each step, or the replay would drift out of line.
            const double u1 = replay.Next(), u2 = replay.Next(), u3 = replay.Next();
            const bool gate = (Bass().gates.Get() >> n) & 1;
            const bool tie = (Bass().ties.Get() >> n) & 1;
            const bool accent = (Bass().accents.Get() >> n) & 1;
            EXPECT_EQ(gate, 15 * u1 < 10 || !((gates >> n) & 1)) << n;
            // The ties start as 0x00FF, so steps 8 to 15 always end up tied, while steps 0 to 7
            // stay tied only when u2 is below 0.2.
            EXPECT_EQ(tie, 15 * u2 < 3 || n >= 8) << n;
            EXPECT_EQ(accent, 15 * u3 < 5 || true) << n; // all clear before: set, or inverted to set
            // A u2 of 0 gives note 20, 0.5 gives 32, and anything just below 1 gives 43.
            EXPECT_EQ(Bass().Note(n), static_cast<int>(24 * u2 + 20)) << n;
            EXPECT_GE(Bass().Note(n), 20);
            EXPECT_LE(Bass().Note(n), 43);
            set += gate;
        }
        if (gates == 0) {
            EXPECT_EQ(Bass().gates.Get(), 0xFFFF) << "every cleared gate ends set";
        }
        EXPECT_TRUE(Bass().gates.IsChanged());
        EXPECT_TRUE(Bass().notes0.IsChanged());
        ExpectUserEdit("Rand");
    }
}

TEST_F(BasslineFormTest, WaveformButtonsWriteAndShowTheWaveformAndOfferItsMenu)
{
    PresetCurrentAndSaved();
    QTest::mouseClick(form->SquareButton(), Qt::LeftButton);
    EXPECT_EQ(Bass().waveform.Get(), PFBassline::kSquare);
    ExpectUserEdit("the square button");
    QTest::mouseClick(form->SawButton(), Qt::LeftButton);
    EXPECT_EQ(Bass().waveform.Get(), PFBassline::kSaw);
    Bass().waveform.SetValue(1);
    c->PropertyChanged(Bass().waveform);
    RefreshContraptionForms();
    EXPECT_TRUE(form->SquareButton()->isChecked());
    EXPECT_FALSE(form->SawButton()->isChecked());

    bool shown = false;
    // Installed before the right press, because the menu may keep that press from returning until
    // it is closed.
    WhenNested([&] {
        QMenu* menu = ActiveMenu();
        shown = menu == &form->ParameterMenu();
        if (menu)
            menu->close();
    });
    QTest::mousePress(form->SawButton(), Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_TRUE(shown);
    // The waveform was left at square, so a right press on the saw button that counted as a click
    // would change it.
    EXPECT_EQ(Bass().waveform.Get(), 1) << "a right press is no click";

    // The mute box and a knob write their properties.
    QTest::mouseClick(form->MuteCheckBox(), Qt::LeftButton, {}, QPoint(6, 8));
    EXPECT_TRUE(Bass().mute.Get());
}

// The live gates are cleared after the preset is stored, so the pattern can only come back through
// the recall, with no edit made on the grid itself.
TEST_F(BasslineFormTest, APatternChangedElsewhereIsShownOnTheNextRefresh)
{
    Bass().gates.SetValue(0x0F0F);
    Bass().SetNote(4, 0);
    c->StorePreset(2);
    Bass().gates.SetValue(0);
    c->ClearCurrentPreset();
    c->RecallPreset(2);
    RefreshContraptionForms();
    ASSERT_EQ(Bass().gates.Get(), 0x0F0F) << "the preset holds the pattern";
    // 0x0F0F sets gates 0 to 3 and 8 to 11. Columns 0 and 8 must therefore match each other, as
    // must 4 and 12; comparing pixels with one another avoids fixing the colours in the test.
    const QImage image = grid->grab().toImage();
    const QColor on = image.pixelColor(Middle(0, 0));
    const QColor off = image.pixelColor(Middle(4, 0));
    EXPECT_NE(on, off) << "gate 0 drawn on, gate 4 off";
    EXPECT_EQ(image.pixelColor(Middle(8, 0)), on);
    EXPECT_EQ(image.pixelColor(Middle(12, 0)), off);
}

} // namespace
