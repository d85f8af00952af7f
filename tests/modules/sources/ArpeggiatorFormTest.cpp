// The arpeggiator's window: its controls showing the properties, the drop-down lists' item
// mappings, the pitch-set keyboard (keys 12 to 35 for bits 0 to 23), and the pattern grid toggled
// by clicks and the space bar.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include "controls/KSDWKnob.h"
#include "controls/KSNumberEdit.h"
#include "controls/KSPianoKeyboard.h"
#include "modules/sources/PFArpeggiator.h"
#include "modules/sources/TArpeggiatorForm.h"
#include "tests/modules/sources/SourceFormFixture.h"

namespace {

// Adds to the shared form fixture what these tests need to act as a user: finding a key or a grid
// cell, clicking it and reading back its colour.
class ArpeggiatorFormTest : public pf::test::SourceFormFixture<TArpeggiatorForm> {
protected:
    ArpeggiatorFormTest() : SourceFormFixture(pf::ArpeggiatorMaker(), "Arpeggiator") {}
    // The cast holds because the constructor gives the fixture the arpeggiator's maker. Tests use
    // this reference to set properties behind the form's back, as well as to read what the form
    // wrote.
    PFArpeggiator& Arp() { return static_cast<PFArpeggiator&>(c->Processor()); }

    // The centre of a key of the keyboard (white keys low down, black keys high up).
    QPoint KeyCentre(int key)
    {
        KSPianoKeyboard* k = form->NotesKeyboard();
        // The low row is tried first, where white keys are hit clear of the black ones. A black
        // key is not met there, so the search goes on to the row 8 pixels from the top.
        for (int y : {k->height() - 6, 8}) {
            for (int x = 1; x < k->width(); ++x) {
                if (k->HitTest(x, y) == key) {
                    // The first hit is the key's left edge, and the loop then extends to its right
                    // edge in the same row. A key hit from x = 40 to 49 gives 44, well inside it.
                    int right = x;
                    while (right + 1 < k->width() && k->HitTest(right + 1, y) == key)
                        ++right;
                    return {(x + right) / 2, y};
                }
            }
        }
        ADD_FAILURE() << "key " << key << " not found";
        // The failure is already recorded, so this only gives the caller a value. QTest takes a
        // null point as the middle of the widget.
        return {};
    }
    void ClickCell(int row, int step, Qt::MouseButton button = Qt::LeftButton)
    {
        // Row 0 holds the triggers and row 1 the ties, with steps 0 to 31 across. The click goes
        // straight to the grid widget, whose coordinates CellRect uses.
        QTest::mouseClick(form->SequenceDrawGrid(), button, {}, TArpeggiatorForm::CellRect(row, step).center());
    }
    // The colour the grid shows in the middle of a cell.
    QColor CellColour(int row, int step)
    {
        // grab() renders the widget at once, so no paint event has to be waited for. The cell's
        // centre is then used as a pixel position in the image.
        const QImage image = form->SequenceDrawGrid()->grab().toImage();
        return image.pixelColor(TArpeggiatorForm::CellRect(row, step).center());
    }
};

TEST_F(ArpeggiatorFormTest, OpensWithItsControlsShowingTheProperties)
{
    EXPECT_EQ(form->size(), QSize(450, 250)) << "445 x 244 on the 10-pixel grid";
    EXPECT_EQ(form->Osc1WaveformComboBox()->currentText(), "saw");
    EXPECT_EQ(form->Osc2WaveformComboBox()->currentText(), "saw");
    EXPECT_EQ(form->Osc2TransposeComboBox()->currentText(), "0");
    // Semitones 0 to 24 with both ends included make 25 items.
    EXPECT_EQ(form->Osc2TransposeComboBox()->count(), 25);
    EXPECT_EQ(form->DirectionComboBox()->currentText(), "Up");
    EXPECT_EQ(form->BaseComboBox()->currentText(), "4");
    EXPECT_EQ(form->TransComboBox()->currentText(), "12");
    EXPECT_EQ(form->RangeComboBox()->currentText(), "1");
    EXPECT_EQ(form->CycleLengthEdit()->Value(), 0.0);
    EXPECT_TRUE(form->CycleLengthEdit()->IntegersOnly());
    EXPECT_FALSE(form->MuteCheckBox()->isChecked());
    EXPECT_EQ(form->VolumeKnob()->Value(), 0.0);
    EXPECT_NEAR(form->GlideKnob()->Value(), 0.2, 1e-9);
    EXPECT_EQ(form->GlideKnob()->Min(), 0.0001);
    EXPECT_EQ(form->BalanceKnob()->Value(), 0.5);
    EXPECT_EQ(form->DetuneKnob()->Value(), 0.05);
    KSPianoKeyboard* keys = form->NotesKeyboard();
    EXPECT_EQ(keys->InputMode(), kbMultiple);
    // The default pitch set is 145 = 1 + 16 + 128, which is bits 0, 4 and 7; adding 12 gives keys
    // 12, 16 and 19. The count is asserted so that the indexed reads below have three entries.
    ASSERT_EQ(keys->SelectedKeysCount(), 3) << "the triad, and not the new keyboard's key 1";
    EXPECT_EQ(keys->SelectedKeys(0), 12);
    EXPECT_EQ(keys->SelectedKeys(1), 16);
    EXPECT_EQ(keys->SelectedKeys(2), 19);
    QStringList captions;
    for (QLabel* label : form->findChildren<QLabel*>())
        captions << label->text();
    for (const char* text : {"Pitch Set:", "Triggers:", "Ties:", "Osc 1:", "Osc 2 Trans:", "Cy. Trans:", "Cycle Length:",
                             "| 1", "| 4", "Feedback", "Repeat"})
        EXPECT_TRUE(captions.contains(text)) << text;
    // Every step triggers, none is tied.
    EXPECT_EQ(CellColour(0, 0), pf::ColorOf(pf::SysColor::WindowText));
    // Steps 0 and 31 are the two ends of the pattern word, so both its lowest and its highest bit
    // are seen to reach the grid.
    EXPECT_EQ(CellColour(0, 31), pf::ColorOf(pf::SysColor::WindowText));
    EXPECT_EQ(CellColour(1, 5), pf::ColorOf(pf::SysColor::Window));
}

TEST_F(ArpeggiatorFormTest, DropDownListsMapTheirItemsToTheProperties)
{
    struct Case {
        // A pointer to the form's getter, so the table can name a list without having a form; the
        // loop applies it to the form of the running test.
        QComboBox* (TArpeggiatorForm::*combo)() const;
        int item;
        const char* property;
        double value;
    };
    // The first four lists use the item index as the value. The last three start at 1, so item 6
    // of the cycle transpose means 7 and item 7 of the range means 8.
    const Case cases[] = {
        {&TArpeggiatorForm::Osc1WaveformComboBox, 2, "Osc1Waveform", 2},
        {&TArpeggiatorForm::Osc2WaveformComboBox, 0, "Osc2Waveform", 0},
        {&TArpeggiatorForm::Osc2TransposeComboBox, 19, "Osc2Transpose", 19},
        {&TArpeggiatorForm::DirectionComboBox, 3, "Direction", 3},
        {&TArpeggiatorForm::BaseComboBox, 0, "BaseOctave", 1},
        {&TArpeggiatorForm::TransComboBox, 6, "CycleTranspose", 7},
        {&TArpeggiatorForm::RangeComboBox, 7, "Range", 8},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.property);
        // Repeated for each case because the case before it has edited the document; otherwise its
        // traces could pass for those of this edit.
        PresetCurrentAndSaved();
        QComboBox* combo = (form->*k.combo)();
        // Setting the index in code does not emit activated, which Qt keeps for a choice made by
        // the user, hence the explicit signal that follows.
        combo->setCurrentIndex(k.item);
        emit combo->activated(k.item); // as the user's choice does
        SGProperty& p = Arp().GetPropertyTable().FindProperty(k.property);
        // The kind decides the cast. The cases hold int and double properties only, so a property
        // of another kind would need its own branch here.
        const double value = p.Kind() == SGKindInt ? static_cast<SGIntProperty&>(p).Get()
                                                   : static_cast<SGDoubleProperty&>(p).Get();
        EXPECT_EQ(value, k.value);
        EXPECT_TRUE(p.IsChanged());
        ExpectUserEdit(k.property);
        // And back: a value set elsewhere selects its item.
        combo->setCurrentIndex(-1);
        // The property still has its value while the list was just set to no item, so the right
        // index afterwards can only come from the refresh.
        c->PropertyChanged(p);
        RefreshContraptionForms();
        EXPECT_EQ(combo->currentIndex(), k.item);
    }
    // A transposition between semitones shows the item below it.
    Arp().osc2Transpose.SetValue(4.75);
    c->PropertyChanged(Arp().osc2Transpose);
    RefreshContraptionForms();
    // Rounding 4.75 to the nearest semitone would have shown 5.
    EXPECT_EQ(form->Osc2TransposeComboBox()->currentText(), "4");
}

TEST_F(ArpeggiatorFormTest, TheKeyboardChoosesThePitchSet)
{
    PresetCurrentAndSaved();
    QTest::mouseClick(form->NotesKeyboard(), Qt::LeftButton, {}, KeyCentre(35));
    // Key 35 stands for bit 35 - 12 = 23, and the default triad stays in the set.
    EXPECT_EQ(Arp().notes.Get(), 145 | (1 << 23));
    QTest::mouseClick(form->NotesKeyboard(), Qt::LeftButton, {}, KeyCentre(16));
    // Key 16 is bit 4, so 145 loses 16 and becomes 129. Key 13 below is bit 1 and brings it to
    // 131.
    EXPECT_EQ(Arp().notes.Get(), 129 | (1 << 23)) << "a press toggles";
    QTest::mouseClick(form->NotesKeyboard(), Qt::LeftButton, {}, KeyCentre(13));
    EXPECT_EQ(Arp().notes.Get(), 131 | (1 << 23)) << "a black key";
    EXPECT_TRUE(Arp().notes.IsChanged());
    EXPECT_TRUE(doc->IsModified()) << "the edit is the document's";
    EXPECT_EQ(c->GetCurrentPreset(), 0) << "the preset stays current";

    // A set changed elsewhere is shown; bits above key 23 have no key.
    Arp().notes.SetValue(static_cast<int32_t>(0x800001u | (1u << 30)));
    c->PropertyChanged(Arp().notes);
    RefreshContraptionForms();
    KSPianoKeyboard* keys = form->NotesKeyboard();
    // Three bits are set but two keys show: bits 0 and 23 are keys 12 and 35, while bit 30 would
    // be key 42, past the last one.
    ASSERT_EQ(keys->SelectedKeysCount(), 2);
    EXPECT_EQ(keys->SelectedKeys(0), 12);
    EXPECT_EQ(keys->SelectedKeys(1), 35);
}

TEST_F(ArpeggiatorFormTest, GridCellsToggleTheirStepByClickAndSpaceBar)
{
    PresetCurrentAndSaved();
    // Clears any mark left from setting up, so that the changed flag checked after the click comes
    // from that click.
    Arp().triggers.TestAndClearChanged();
    ClickCell(0, 5);
    // All 32 triggers start set, so the click clears bit 5 and leaves 0xFFFFFFDF. The property is
    // signed, hence the cast before comparing.
    EXPECT_EQ(static_cast<uint32_t>(Arp().triggers.Get()), ~(1u << 5));
    EXPECT_TRUE(Arp().triggers.IsChanged());
    ExpectUserEdit("grid click");
    EXPECT_EQ(CellColour(0, 5), pf::ColorOf(pf::SysColor::Window));
    ClickCell(1, 31, Qt::RightButton);
    EXPECT_EQ(static_cast<uint32_t>(Arp().ties.Get()), 1u << 31) << "any button";
    EXPECT_EQ(CellColour(1, 31), pf::ColorOf(pf::SysColor::WindowText));
    // This relies on the right click before it, which also made row 1, step 31 the current cell.
    // Another click in between would move the toggle elsewhere.
    QTest::keyClick(form->SequenceDrawGrid(), Qt::Key_Space);
    EXPECT_EQ(Arp().ties.Get(), 0) << "the space bar toggles the current cell";
    // Left and Up lead from row 1, step 31 to row 0, step 30, so the next space clears trigger 30.
    // Bit 5 is still clear from the first click, which leaves 0xBFFFFFDF.
    QTest::keyClick(form->SequenceDrawGrid(), Qt::Key_Left);
    QTest::keyClick(form->SequenceDrawGrid(), Qt::Key_Up);
    QTest::keyClick(form->SequenceDrawGrid(), Qt::Key_Space);
    EXPECT_EQ(static_cast<uint32_t>(Arp().triggers.Get()), ~((1u << 5) | (1u << 30)));

    // A pattern changed elsewhere (a preset) is shown on the next refresh.
    Arp().ties.SetValue(1 << 7);
    // Here the contraption is told without naming a property, unlike the PropertyChanged calls in
    // the other tests.
    c->RefreshForm();
    RefreshContraptionForms();
    EXPECT_EQ(CellColour(1, 7), pf::ColorOf(pf::SysColor::WindowText));
}

} // namespace
