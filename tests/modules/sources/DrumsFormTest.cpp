// The drum machine's editor window, opened through its maker in a properties pane: the knobs and
// boxes on their properties (the slot boxes ticked while a slot plays), the file buttons' captions
// for no file, short and long names, a missing file and one found but not loadable, choosing a
// file, the pattern grid (any button or the space bar toggles a step, written straight into the
// processor) and the reframe buttons, each edit clearing the preset and marking the document.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "appwindows/PFSoundfileDialog.h"
#include "controls/KSDWKnob.h"
#include "engine/SoundfileLoader.h"
#include "engine/SoundfileSearchPaths.h"
#include "modules/sources/PFDrums.h"
#include "modules/sources/TDrumsForm.h"
#include "tests/engine/soundfiles/WaveTestFiles.h"
#include "tests/modules/sources/SourceFormFixture.h"

namespace {

// Opens the drum machine's form through the base fixture, with a folder of small wave files as the
// search path, then drives the controls and reads the results back from the processor. A test that
// sets properties in code calls RefreshControls to make the form show them; one that clicks reads
// the property straight after. PresetCurrentAndSaved sets the state against which ExpectUserEdit
// measures the next edit, so it comes before each edit checked that way. The caption test also
// needs LetItLoad, since a caption depends on what the loader found.
class DrumsFormTest : public pf::test::SourceFormFixture<TDrumsForm> {
protected:
    DrumsFormTest() : SourceFormFixture(pf::DrumsMaker(), "Drums") {}

    void SetUp() override
    {
        pf::SoundfileSearchState state;
        state.searchList = {files.Dir() + "/"};
        pf::SetSoundfileSearchState(state);
        wavetest::WaveShape good;
        good.data = wavetest::Samples16({1, 2, 3, 4});
        wavetest::WriteFile(files.Path("kick.wav"), wavetest::BuildWave(good));
        wavetest::WriteFile(files.Path("a_rather_long_snare_name.wav"), wavetest::BuildWave(good));
        // The same data under another header: in a wave file, format tag 3 with 32 bits means IEEE
        // float. The file is found, but its format is refused.
        wavetest::WaveShape floats = good;
        floats.tag = 3;
        floats.bits = 32;
        wavetest::WriteFile(files.Path("float.wav"), wavetest::BuildWave(floats));
        SourceFormFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function only, so this line can be
        // reached without a form.
        if (form)
            grid = form->SequenceDrawGrid();
    }
    void TearDown() override
    {
        // The hooks refer to locals of the test that set them, which are gone by now; one left in
        // place could be called by a later dialog.
        PFSoundfileDialog::SetExecuteHook({});
        SourceFormFixture::TearDown();
        // Waits before the search state is cleared and the folder goes with the fixture, so that
        // no load is still at work on them.
        pf::WaitForSoundfileLoads();
        pf::SetSoundfileSearchState({});
    }

    PFDrums& Drums() { return static_cast<PFDrums&>(c->Processor()); }
    QPoint Middle(int column, int row) const { return grid->CellRect(column, row).center(); }
    // Copies the words in slot order, with bit n for step n. They are signed, so a pattern with
    // step 31 set reads as a negative number.
    std::vector<int32_t> Patterns()
    {
        std::vector<int32_t> words;
        for (const SGIntProperty& w : Drums().gates)
            words.push_back(w.Get());
        return words;
    }
    // The blocks in which the machine asks for its files and takes the loader's results over.
    void LetItLoad()
    {
        // Held over both calls, as the test runs Process itself and no other holder of the graph
        // lock may come in between.
        SGLock hold(doc->GraphLock());
        Drums().Process();
        pf::WaitForSoundfileLoads();
        Drums().Process();
    }

    wavetest::TempDir files;
    TDrumsGrid* grid = nullptr;
};

TEST_F(DrumsFormTest, OpensWithItsControlsShowingTheProperties)
{
    EXPECT_GE(form->width(), 542);
    EXPECT_GE(form->height(), 164);
    // 32 steps of 12 pixels and 5 slots of 17, with one more pixel each way for the closing line:
    // 385 x 86.
    EXPECT_EQ(TDrumsGrid::GridSize(), QSize(32 * 12 + 1, 5 * 17 + 1));
    // Eighths are exact in binary, so EXPECT_EQ can be used, and as all five differ a knob tied to
    // the wrong slot shows up.
    const double volumes[PFDrums::kSlots] = {0.125, 0.25, 0.375, 0.5, 0.625};
    Drums().volume.SetValue(0.875);
    for (int i = 0; i < PFDrums::kSlots; ++i)
        Drums().volumes[static_cast<std::size_t>(i)].SetValue(volumes[i]);
    Drums().mutes[2].SetValue(true);
    Drums().gate0And1.SetValue(true);
    // The values above were set in code and not through the controls, so the form has to read them
    // again.
    form->RefreshControls(true);
    EXPECT_EQ(form->MasterVolumeKnob()->Value(), 0.875);
    EXPECT_EQ(form->MasterVolumeKnob()->Max(), 1.0);
    for (int i = 0; i < PFDrums::kSlots; ++i) {
        EXPECT_EQ(form->VolumeKnob(i)->Value(), volumes[i]) << i;
        EXPECT_EQ(form->VolumeKnob(i)->Max(), 1.0);
        EXPECT_EQ(form->SlotMuteCheckBox(i)->isChecked(), i != 2) << "ticked: the slot plays";
        EXPECT_EQ(form->FileButton(i)->text(), "[ empty ]");
        EXPECT_EQ(form->FileButton(i)->size(), QSize(116, 17));
    }
    EXPECT_TRUE(form->Gate12Checkbox()->isChecked());
    EXPECT_FALSE(form->MuteCheckBox()->isChecked());
    // Qt takes a single ampersand in a caption as a shortcut mark and draws a double one as one.
    EXPECT_EQ(form->Gate12Checkbox()->text(), "Gate 1 && 2") << "shown with one ampersand";
    EXPECT_EQ(form->MuteCheckBox()->text(), "Mute");
    EXPECT_EQ(form->OpenDialog().Title, "Select a Soundfile...");
    std::vector<std::string> texts;
    for (QLabel* label : form->findChildren<QLabel*>())
        texts.push_back(label->text().toStdString());
    for (const char* text : {"Volume:", "Reframe:", "| 1", "| 4", "1", "5"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "| 1"), 2) << "two bars";
    QTest::mouseClick(form->HelpButton(), Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(help.shown, std::vector<int>{1004}) << "its help page";
}

// The slot boxes and the two boxes on top write their properties; a slot box is ticked while its
// slot plays, so unticking it mutes the slot.
TEST_F(DrumsFormTest, TheBoxesWriteTheirProperties)
{
    PresetCurrentAndSaved();
    QTest::mouseClick(form->SlotMuteCheckBox(3), Qt::LeftButton);
    EXPECT_TRUE(Drums().mutes[3].Get());
    EXPECT_FALSE(Drums().mutes[2].Get());
    ExpectUserEdit("a slot box");
    form->Gate12Checkbox()->click();
    form->MuteCheckBox()->click();
    EXPECT_TRUE(Drums().gate0And1.Get());
    EXPECT_TRUE(Drums().mute.Get());
}

TEST_F(DrumsFormTest, AFileButtonNamesItsSlotsFile)
{
    // A caption drops the extension, and an exclamation mark follows a file that cannot be played.
    // A long name keeps its last 16 characters behind three dots: a_rather_long_snare_name becomes
    // ..._long_snare_name.
    struct Case {
        const char* name;
        const char* caption;
    } const cases[] = {
        {"", "[ empty ]"},
        {"kick.wav", "kick"},
        {"a_rather_long_snare_name.wav", "..._long_snare_name"},
        {"gone.wav", "gone !"},
        {"float.wav", "float !"}, // found, but not a sample format the machine plays
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // One slot takes all the names in turn, so each caption must also lose the name or mark of
        // the case before.
        Drums().files[1].SetValue(k.name);
        LetItLoad();
        form->RefreshControls(true);
        EXPECT_EQ(form->FileButton(1)->text(), k.caption);
        EXPECT_EQ(form->FileButton(0)->text(), "[ empty ]");
    }
}

TEST_F(DrumsFormTest, AChosenFileIsStoredRelativeAndCancelChangesNothing)
{
    PresetCurrentAndSaved();
    QString openedWith;
    // Takes the place of the modal dialog, which would wait for a user. Returning true counts as a
    // choice, false as Cancel.
    PFSoundfileDialog::SetExecuteHook([&](PFSoundfileDialog& dialog, QWidget*) {
        openedWith = dialog.FileName;
        dialog.FileName = QString::fromStdString(files.Path("kick.wav"));
        return true;
    });
    QTest::mouseClick(form->FileButton(4), Qt::LeftButton);
    // An empty slot has no file to open on, so the dialog gets a folder with a *.wav pattern.
    EXPECT_TRUE(openedWith.endsWith("/*.wav")) << openedWith.toStdString();
    // The dialog returned a full path; the folder is on the search list, so only the name is
    // stored.
    EXPECT_EQ(Drums().files[4].Get(), "kick.wav");
    EXPECT_EQ(form->FileButton(4)->text(), "kick");
    ExpectUserEdit("a chosen file");

    // Needed again because the choice above cleared the preset, and the check after Cancel expects
    // preset 0 to be current still.
    PresetCurrentAndSaved();
    PFSoundfileDialog::SetExecuteHook([&](PFSoundfileDialog& dialog, QWidget*) {
        openedWith = dialog.FileName;
        return false;
    });
    QTest::mouseClick(form->FileButton(4), Qt::LeftButton);
    EXPECT_EQ(openedWith.toStdString(), files.Path("kick.wav")) << "opens on the slot's file";
    EXPECT_EQ(Drums().files[4].Get(), "kick.wav");
    EXPECT_EQ(c->GetCurrentPreset(), 0) << "Cancel changes nothing";
}

TEST_F(DrumsFormTest, AnyButtonOrTheSpaceBarTogglesAStep)
{
    // The cases build on each other in one word, so their order matters: step 0 on gives 1, step
    // 31 adds the top bit, and step 0 off again leaves 0x80000000.
    struct Case {
        int column, row;
        Qt::MouseButton button;
        int32_t before, after;
    } const cases[] = {
        {0, 0, Qt::LeftButton, 0, 1},
        {31, 0, Qt::RightButton, 1, static_cast<int32_t>(0x80000001u)},
        {0, 0, Qt::MiddleButton, static_cast<int32_t>(0x80000001u), static_cast<int32_t>(0x80000000u)},
    };
    for (const Case& k : cases) {
        PresetCurrentAndSaved();
        // Clears the flag first, so that the check after the press can only see a change made by
        // that press.
        Drums().gates[0].TestAndClearChanged();
        ASSERT_EQ(Drums().gates[0].Get(), k.before);
        QTest::mousePress(grid, k.button, {}, Middle(k.column, k.row));
        EXPECT_EQ(Drums().gates[0].Get(), k.after) << k.column;
        EXPECT_TRUE(Drums().gates[0].IsChanged());
        ExpectUserEdit("a grid cell");
    }
    QTest::mousePress(grid, Qt::LeftButton, {}, Middle(9, 4));
    EXPECT_EQ(Drums().gates[4].Get(), 1 << 9);
    EXPECT_EQ(Drums().gates[0].Get(), static_cast<int32_t>(0x80000000u)) << "other slots untouched";
    // The press left the cursor on column 9, row 4. Right and up take it to column 10, row 3, so
    // the space bar sets bit 10 of slot 3.
    QTest::keyClick(grid, Qt::Key_Right);
    QTest::keyClick(grid, Qt::Key_Up);
    PresetCurrentAndSaved();
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_EQ(Drums().gates[3].Get(), 1 << 10);
    ExpectUserEdit("the space bar");
    // A press on the line between two cells toggles nothing.
    const std::vector<int32_t> before = Patterns();
    // Cells are 12 pixels wide, so x = 12 is the line between columns 0 and 1, while y = 4 lies
    // within row 0.
    QTest::mousePress(grid, Qt::LeftButton, {}, QPoint(12, 4));
    EXPECT_EQ(Patterns(), before);
}

TEST_F(DrumsFormTest, ReframeMovesEveryPatternAndThirtyTwoTurnsRestoreIt)
{
    const int32_t words[PFDrums::kSlots] = {1, static_cast<int32_t>(0x80000000u), 0x00F0000F, 0, -1};
    for (int i = 0; i < PFDrums::kSlots; ++i)
        Drums().gates[static_cast<std::size_t>(i)].SetValue(words[i]);
    PresetCurrentAndSaved();
    form->ReframeLeftButton()->click();
    // Left moves step n to n - 1 and wraps step 0 to step 31, so 1 becomes 0x80000000. The second
    // word must become 0x40000000; an arithmetic shift of the signed value would copy the sign bit
    // and give 0xC0000000.
    EXPECT_EQ(Patterns(), (std::vector<int32_t>{static_cast<int32_t>(0x80000000u), 0x40000000,
                                                static_cast<int32_t>(0x80780007u), 0, -1}));
    ExpectUserEdit("reframe");
    form->ReframeRightButton()->click();
    form->ReframeRightButton()->click();
    // One turn left and two right make one right: 0x00F0000F becomes 0x01E0001E, and step 31 of
    // the second word wraps round to step 0.
    EXPECT_EQ(Patterns(), (std::vector<int32_t>{2, 1, 0x01E0001E, 0, -1}));
    // The patterns already stand one turn to the right, so 31 more make the full 32.
    for (int turn = 0; turn < 31; ++turn)
        form->ReframeRightButton()->click();
    EXPECT_EQ(Patterns(), std::vector<int32_t>(words, words + PFDrums::kSlots)) << "32 turns one way";
    for (int turn = 0; turn < 32; ++turn)
        form->ReframeLeftButton()->click();
    EXPECT_EQ(Patterns(), std::vector<int32_t>(words, words + PFDrums::kSlots));
}

} // namespace
