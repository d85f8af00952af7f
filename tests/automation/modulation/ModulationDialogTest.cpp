// The parameter modulation dialog over a real document: the tree of contraptions and parameters
// with their state pictures, what each kind of parameter shows, the source rows with learning
// through the MIDI control server, the mapping page's edits, and the Automate box.

#include <gtest/gtest.h>

#include <thread>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include "automation/MappingCurveEditor.h"
#include "automation/MappingEdits.h"
#include "automation/MidiSourceRow.h"
#include "automation/TConfigAutomationForm.h"
#include "controls/KSNumberEdit.h"
#include "tests/automation/modulation/ModulationTestSupport.h"
#include "toolbars/ToolbarButton.h"

namespace {

// A contraption type without properties: never listed.
class SilentProcessor : public SGSignalProcessor {
public:
    SilentProcessor() : SGSignalProcessor(nullptr, 0, 1) {}
    SGPropertyTable& GetPropertyTable() override
    {
        // The class info is static, so all instances share it, while table_ belongs to the
        // instance. Binding an empty list leaves the type with no property to modulate, which is
        // why its contraption gets no row in the tree.
        static SGStaticPropertyTable::ClassInfo classInfo;
        return table_.Bind(classInfo, {});
    }
    void Process() override {}

private:
    SGStaticPropertyTable table_;
};

// The fixture puts three contraptions in the document, the one without properties between the
// other two, and builds the dialog over them. A test calls Prepare to fill the tree and choose a
// parameter, then works through the dialog's own widgets and checks the controllers, the
// document's modified flag and the tree pictures.
class ModulationDialog : public pf::test::ModulationFixture {
protected:
    void SetUp() override
    {
        ModulationFixture::SetUp();
        // Registration has to come before CreateContraptionByType("Silent"), which names the type
        // this maker supplies.
        ASSERT_EQ(PFContraptionFactory::Instance().RegisterMakers({&silentMaker}), 0);
        first = NewContraption();
        silent = doc->CreateContraptionByType("Silent");
        second = NewContraption();
        ASSERT_TRUE(first && silent && second);
        // The dialog gets a function that reads midiOn when called, not its value now, so a test
        // can switch the controllers input off later and prepare the dialog again.
        dialog = std::make_unique<TConfigAutomationForm>([this] { return midiOn; }, &box);
    }
    void TearDown() override
    {
        // The probe set by a test captures that test's locals by reference, so it must not outlive
        // the test body.
        pf::SetMappingEditProbe({});
        // The order matters from here on: the dialog goes first, while the contraptions its tree
        // lists still exist, then the silent contraption, and its maker only after that.
        dialog.reset();
        doc->DeleteContraption(silent);
        PFContraptionFactory::Instance().UnregisterMaker(silentMaker);
        ModulationFixture::TearDown();
    }

    // Without a name the index is -1, which ItemOf takes as the contraption's "Preset Number" row.
    // In Prepare the same -1 means that no parameter is chosen.
    QTreeWidgetItem* Item(PFContraption* c, const char* name)
    {
        return dialog->ItemOf(*c, name ? Index(c, name) : -1);
    }
    // A click on a tree item, as the user selects it.
    void Select(QTreeWidgetItem* item)
    {
        // A failed assertion leaves only this helper; the calling test goes on to its next line.
        ASSERT_NE(item, nullptr);
        QTreeWidget* tree = dialog->Tree();
        // The click is aimed at viewport coordinates, so the item has to be scrolled into view
        // before its rectangle is taken. An item outside the visible area, or under a closed
        // parent, would have no usable rectangle.
        tree->scrollToItem(item);
        const QRect r = tree->visualItemRect(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, r.center());
    }
    // The picture number adds up state: a parameter starts at 4, a contraption at 0, and mapped
    // adds 1, automated 2. Gain both mapped and automated shows 4 + 1 + 2 = 7, and its contraption
    // shows 3.
    static int Image(QTreeWidgetItem* item) { return item->data(0, TConfigAutomationForm::kImageRole).toInt(); }
    static void Pick(QComboBox* combo, int item)
    {
        // Setting the index from code does not emit activated, which Qt keeps for a choice by the
        // user, so the signal is emitted by hand afterwards. By then the combo already holds the
        // new item.
        combo->setCurrentIndex(item);
        emit combo->activated(item);
    }
    static std::vector<std::string> Children(QTreeWidgetItem* root)
    {
        std::vector<std::string> names;
        for (int k = 0; k < root->childCount(); ++k)
            names.push_back(root->child(k)->text(0).toStdString());
        return names;
    }

    PFFormlessContraptionMakerTemplate<SilentProcessor> silentMaker{"Silent", "Effects", 1008};
    // The box is declared before the sink and the dialog because both are given its address.
    // Members are destroyed in reverse order, so the box outlives them.
    pf::test::PostBox box;
    pf::ScopedUiPostSink sink{&box};
    bool midiOn = true;
    PFContraption* first = nullptr;
    PFContraption* silent = nullptr;
    PFContraption* second = nullptr;
    std::unique_ptr<TConfigAutomationForm> dialog;
};

TEST_F(ModulationDialog, TheTreeListsEveryModulatableParameterAndMakesTheirControllers)
{
    // The second contraption is chosen so that opening the right root can be told apart from
    // opening the first one.
    dialog->Prepare(second, Index(second, "Band"));
    dialog->show();
    QTreeWidget* tree = dialog->Tree();
    ASSERT_EQ(tree->topLevelItemCount(), 2) << "a contraption without properties is not listed";
    EXPECT_EQ(tree->topLevelItem(0)->text(0).toStdString(), first->Name());
    EXPECT_EQ(tree->topLevelItem(1)->text(0).toStdString(), second->Name());
    const std::vector<std::string> listed{"Preset Number", "Gain", "Pan",  "Band", "Transpose",
                                          "Delay",         "On",   "Mute", "Mode", "Shape"};
    EXPECT_EQ(Children(tree->topLevelItem(0)), listed);
    for (PFContraption* c : {first, second}) {
        EXPECT_NE(c->Controllers().PresetController(), nullptr);
        for (const std::string& name : listed) {
            // The preset number is not a property with an index; its controller was checked
            // through PresetController() above.
            if (name != "Preset Number")
                EXPECT_NE(c->Controllers().ExistingController(Index(c, name.c_str())), nullptr) << name;
        }
        // "Path" and "Fixed" are properties without a row, and filling the tree must not make
        // controllers for them either.
        EXPECT_EQ(c->Controllers().ExistingController(Index(c, "Path")), nullptr);
        EXPECT_EQ(c->Controllers().ExistingController(Index(c, "Fixed")), nullptr);
    }
    // The preselected parameter is selected, its contraption open.
    EXPECT_EQ(tree->currentItem(), Item(second, "Band"));
    EXPECT_TRUE(tree->topLevelItem(1)->isExpanded());
    EXPECT_FALSE(tree->topLevelItem(0)->isExpanded());
    EXPECT_EQ(dialog->ParameterNameLabel()->text().toStdString(), second->Name() + ".Band");
    EXPECT_EQ(dialog->Pages()->currentIndex(), 0);

    // A click on a contraption keeps the selection; a click on a parameter takes it.
    Select(tree->topLevelItem(0));
    EXPECT_EQ(tree->currentItem(), Item(second, "Band"));
    Select(Item(second, "Gain"));
    EXPECT_EQ(tree->currentItem(), Item(second, "Gain"));
    EXPECT_EQ(dialog->ParameterNameLabel()->text().toStdString(), second->Name() + ".Gain");
    dialog->hide();
}

TEST_F(ModulationDialog, OpenedWithNothingChosenEveryEditIsDisabled)
{
    // The cast gives both list elements one type; a bare nullptr next to a PFContraption* would
    // not let the list's type be deduced.
    for (PFContraption* c : {static_cast<PFContraption*>(nullptr), first}) {
        SCOPED_TRACE(c ? "a contraption without a parameter" : "from the main menu");
        dialog->Prepare(c, -1);
        EXPECT_EQ(dialog->Tree()->currentItem(), nullptr);
        EXPECT_TRUE(dialog->ParameterNameLabel()->text().isEmpty());
        EXPECT_TRUE(dialog->TotalRangeLabel()->text().isEmpty());
        EXPECT_FALSE(dialog->PrimaryRow()->isEnabled());
        EXPECT_FALSE(dialog->PrimaryRow()->ControllerComboBox()->isEnabled());
        EXPECT_FALSE(dialog->PrimaryRow()->QuickMapButton()->isEnabled());
        // The dialog is never shown in this test, so isVisible() would be false for every child.
        // isHidden() tells whether the row itself was put away.
        EXPECT_TRUE(dialog->SecondaryRow()->isHidden());
        EXPECT_TRUE(dialog->AutomateCheckBox()->isHidden());
        EXPECT_FALSE(dialog->UpperLimitEdit()->isEnabled());
        EXPECT_FALSE(dialog->SmoothingEdit()->isEnabled());
        EXPECT_EQ(dialog->CurveEditor()->Controller(), nullptr);
        // Naming a contraption without a parameter still opens its branch; with no contraption the
        // first root stays closed.
        EXPECT_EQ(dialog->Tree()->topLevelItem(0)->isExpanded(), c == first);
    }
}

TEST_F(ModulationDialog, EachKindOfParameterShowsItsRangeAndItsPages)
{
    struct Case {
        const char* name;  // none: the preset number
        std::string range;
        // True when the limits, the smoothing and the curve editor apply to the parameter.
        bool mapping;
        // Checked only where mapping is true; the limit edits are disabled for the other kinds.
        bool integers;
        bool automate;
        // True when a second source row, for the width, is shown below the centre's.
        bool width;
    };
    const SGPropertyUnits& gain = SGGainUnits::Instance();
    const SGPropertyUnits& cents = SGTranspositionUnits::Instance();
    const Case cases[] = {
        {nullptr, "1 to 20", false, false, true, false},
        {"Mode", "0 to 3", true, true, false, false},
        {"Transpose", cents.Format(-24.0) + " to " + cents.Format(24.0), true, true, false, false},
        {"On", "true or false", false, false, true, false},
        {"Pan", "-100% (left) to 100% (right)", true, false, true, false},
        {"Gain", gain.Format(0.0) + " to " + gain.Format(2.0), true, false, true, false},
        {"Band", "20.00 Hz to 20000.00 Hz", true, false, true, true},
    };
    // The dialog is prepared once and the cases follow by clicks, so state left over from the
    // previous parameter is caught: "On" comes after "Transpose" and has to disable the limits and
    // drop the curve's controller again.
    dialog->Prepare(first, -1);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name ? k.name : "Preset Number");
        Select(Item(first, k.name));
        EXPECT_EQ(dialog->TotalRangeLabel()->text().toStdString(), k.range);
        EXPECT_EQ(dialog->UpperLimitEdit()->isEnabled(), k.mapping);
        EXPECT_EQ(dialog->SmoothingEdit()->isEnabled(), k.mapping);
        EXPECT_EQ(dialog->CurveEditor()->Controller() != nullptr, k.mapping);
        if (k.mapping)
            EXPECT_EQ(dialog->LowerLimitEdit()->IntegersOnly(), k.integers);
        else
            EXPECT_TRUE(dialog->UpperLimitUnitsLabel()->text().isEmpty());
        EXPECT_EQ(!dialog->AutomateCheckBox()->isHidden(), k.automate);
        EXPECT_EQ(!dialog->SecondaryRow()->isHidden(), k.width);
        EXPECT_TRUE(dialog->PrimaryRow()->ControllerComboBox()->isEnabled());
        if (k.width) {
            // The spaces inside the brackets and at the end belong to the title being compared.
            EXPECT_EQ(dialog->PrimaryRow()->title(), "MIDI Control Source ( Center Value ) ");
            EXPECT_EQ(dialog->SecondaryRow()->title(), "MIDI Control Source ( Width ) ");
        } else {
            EXPECT_EQ(dialog->PrimaryRow()->title(), "MIDI Control Source");
        }
    }
}

TEST_F(ModulationDialog, ThePicturesTellMappedAndAutomated)
{
    std::vector<std::string> log;
    // The first callback runs when the Automate box is ticked, the second when it is cleared. Both
    // change the controller under the graph lock, and the pictures are expected to follow what
    // they did to it.
    dialog->SetAutomationChannels({[&](PFPropertyController& c) {
                                       log.push_back("add");
                                       SGLock lock(doc->GraphLock());
                                       c.SetMode(AutomationPlay);
                                   },
                                   [&](PFPropertyController& c) {
                                       log.push_back("remove");
                                       SGLock lock(doc->GraphLock());
                                       c.ClearAutomation();
                                   }});
    dialog->Prepare(first, Index(first, "Gain"));
    QTreeWidgetItem* gainItem = Item(first, "Gain");
    QTreeWidgetItem* root = dialog->Tree()->topLevelItem(0);
    EXPECT_EQ(Image(gainItem), 4);
    EXPECT_EQ(Image(root), 0);
    // Saved() clears the modified flag before each edit, so that a later IsModified() can only
    // come from that edit.
    Saved();
    // Item 1 gives the parameter a source and item 0 takes it away again, as the pictures show: 4
    // becomes 5 here, and 7 becomes 6 below.
    Pick(dialog->PrimaryRow()->ControllerComboBox(), 1);
    EXPECT_EQ(Image(gainItem), 5);
    EXPECT_EQ(Image(root), 1);
    EXPECT_TRUE(doc->IsModified());
    Saved();
    dialog->AutomateCheckBox()->click();
    EXPECT_EQ(log, std::vector<std::string>{"add"});
    EXPECT_EQ(Image(gainItem), 7);
    EXPECT_EQ(Image(root), 3);
    EXPECT_TRUE(doc->IsModified());
    // Another parameter alone automated still marks its contraption; the second stays clear.
    Pick(dialog->PrimaryRow()->ControllerComboBox(), 0);
    EXPECT_EQ(Image(gainItem), 6);
    EXPECT_EQ(Image(root), 2);
    EXPECT_EQ(Image(dialog->Tree()->topLevelItem(1)), 0);
    dialog->AutomateCheckBox()->click();
    EXPECT_EQ(log, (std::vector<std::string>{"add", "remove"}));
    EXPECT_EQ(Image(gainItem), 4);
    EXPECT_EQ(Image(root), 0);
    // A mapping read back at the next opening.
    ControllerOf(second, "Mute")->PrimaryClient()->SetSource(MidiSourceControl7, 0, 64);
    // The source was set on the controller directly, not through the dialog, so the pictures are
    // looked at only after the tree has been prepared again.
    dialog->Prepare(nullptr, -1);
    EXPECT_EQ(Image(Item(second, "Mute")), 5);
    EXPECT_EQ(Image(dialog->Tree()->topLevelItem(1)), 1);

    // Without the automation window the box shows the state and cannot change it.
    dialog->SetAutomationChannels({});
    // The parameter is prepared again after the callbacks were taken away, and the box is then
    // expected visible but disabled.
    dialog->Prepare(first, Index(first, "Gain"));
    EXPECT_FALSE(dialog->AutomateCheckBox()->isHidden());
    EXPECT_FALSE(dialog->AutomateCheckBox()->isEnabled());
}

TEST_F(ModulationDialog, TheMappingPageEditsLimitsAndSmoothingInPropertyUnitsUnderTheServerLock)
{
    PFContinuousPropertyController* gain = ContinuousOf(first, "Gain");
    int probed = 0;
    // The probe runs once for each mapping edit. It requires the server's mutex to be held and the
    // graph lock not to be, so an edit that takes the wrong lock fails here.
    pf::SetMappingEditProbe([&](PFContinuousPropertyController& c) {
        EXPECT_EQ(&c, gain);
        EXPECT_TRUE(c.PrimaryClient()->Server().Mutex().HeldByCurrentThread());
        EXPECT_FALSE(doc->GraphLock().HeldByCurrentThread());
        ++probed;
    });
    dialog->Prepare(first, Index(first, "Gain"));
    const SGPropertyUnits& units = SGGainUnits::Instance();
    EXPECT_EQ(dialog->UpperLimitEdit()->Value(), units.ToDisplay(2.0));
    EXPECT_EQ(dialog->UpperLimitUnitsLabel()->text().toStdString(), units.UnitName());
    Saved();
    KSNumberEdit* upper = dialog->UpperLimitEdit();
    // The handler is called directly with a value in display units. The controller stores property
    // units, hence FromDisplay in the expected limit.
    upper->OnChange(upper, -6.0);
    EXPECT_DOUBLE_EQ(gain->UpperLimit(), units.FromDisplay(-6.0));
    EXPECT_DOUBLE_EQ(gain->LowerLimit(), 0.0);
    EXPECT_TRUE(doc->IsModified());
    Saved();
    KSNumberEdit* lower = dialog->LowerLimitEdit();
    // 3.0 lies above the upper limit of -6.0, and both are kept as entered, neither swapped nor
    // clamped.
    lower->OnChange(lower, 3.0);
    EXPECT_DOUBLE_EQ(gain->LowerLimit(), units.FromDisplay(3.0));
    EXPECT_DOUBLE_EQ(gain->UpperLimit(), units.FromDisplay(-6.0)) << "limits may be inverted";
    EXPECT_TRUE(doc->IsModified());
    Saved();
    dialog->SmoothingEdit()->OnChange(dialog->SmoothingEdit(), 2.5);
    EXPECT_EQ(gain->SmoothingTime(), 2.5f);
    EXPECT_TRUE(doc->IsModified());
    // One call each for the upper limit, the lower limit and the smoothing. Preparing the dialog
    // after the probe was set added none.
    EXPECT_EQ(probed, 3);

    // Shown again, the page reads them back.
    dialog->Prepare(first, Index(first, "Gain"));
    // The limits went from display to property units and back, so rounding is allowed for. 2.5 is
    // exact in both float and double, so the smoothing below is compared exactly.
    EXPECT_DOUBLE_EQ(dialog->UpperLimitEdit()->Value(), -6.0);
    EXPECT_DOUBLE_EQ(dialog->LowerLimitEdit()->Value(), 3.0);
    EXPECT_EQ(dialog->SmoothingEdit()->Value(), 2.5);
    EXPECT_EQ(dialog->CurveEditor()->Controller(), gain);
}

TEST_F(ModulationDialog, TheCurveLabelShowsTheOutputAsAParameterValue)
{
    dialog->Prepare(first, Index(first, "Band"));
    // The curve and its labels are on page 1. A widget counts as visible only when all its parents
    // are, so the page has to be current and the dialog shown before the label is checked.
    dialog->Pages()->setCurrentIndex(1);
    dialog->show();
    // The output is a fraction of the range from 20 to 20000 Hz: 20 + 0.5 * 19980 = 10010.
    EXPECT_EQ(dialog->OutputText(0.5).toStdString(), SGFrequencyUnits::Instance().Format(10010.0));
    pf::MappingCurveEditor* curve = dialog->CurveEditor();
    // The square is 128 pixels wide and high. Column 64 is output 64 / 128 = 0.5, and row 10 from
    // the top is input 128 - 10 = 118.
    curve->BoxMouseMove(curve->OffX() + 64, curve->OffY() + 10);
    EXPECT_TRUE(dialog->MapOutputLabel()->isVisible());
    EXPECT_EQ(dialog->MapOutputLabel()->text().toStdString(), SGFrequencyUnits::Instance().Format(10010.0));
    EXPECT_EQ(dialog->MapInputLabel()->text(), "118");
    // Showing the dialog again puts the labels away.
    dialog->Prepare(first, Index(first, "Band"));
    EXPECT_FALSE(dialog->MapOutputLabel()->isVisible());
    dialog->hide();
}

TEST_F(ModulationDialog, LearnTakesTheNextControllerForTheButtonThatIsDown)
{
    dialog->Prepare(first, Index(first, "Band"));
    dialog->show();
    PFPropertyController* band = ControllerOf(first, "Band");
    // The message enters the server on another thread, as it would from a MIDI driver. Joining
    // first makes sure the server has handled it before Deliver() passes what it posted to the
    // dialog on the test's own thread.
    auto fromDriver = [&](uint8_t status, uint8_t data1) {
        std::thread driver([&] { MidiControlServer().MidiMessage(status, data1, 1); });
        driver.join();
        box.Deliver();
    };
    // Both toggles down: the centre takes the event.
    Saved();
    // The width goes down first, so the modified flag seen after the second click can only come
    // from the centre's button.
    dialog->SecondaryRow()->QuickMapButton()->Click();
    EXPECT_FALSE(doc->IsModified()) << "the width's toggle marks nothing";
    dialog->PrimaryRow()->QuickMapButton()->Click();
    EXPECT_TRUE(doc->IsModified());
    EXPECT_TRUE(dialog->SecondaryRow()->LearnDown());
    EXPECT_EQ(MidiControlServer().LearnWindow(), dialog->WindowId());
    // Status 0xB4 is a control change on channel 4, counted from 0. Controller 12 lies in the
    // range 0 to 31, which MIDI pairs with 32 to 63 for fine values, and it is learned as a 14-bit
    // source.
    fromDriver(0xB4, 12);
    EXPECT_EQ(band->PrimaryClient()->Kind(), MidiSourceControl14);
    EXPECT_EQ(band->PrimaryClient()->Channel(), 4);
    EXPECT_EQ(band->PrimaryClient()->Number(), 12);
    EXPECT_FALSE(dialog->PrimaryRow()->LearnDown());
    EXPECT_EQ(Image(Item(first, "Band")), 5);
    EXPECT_TRUE(dialog->isVisible()) << "the dialog stays open";
    // The width, armed again.
    dialog->SecondaryRow()->QuickMapButton()->Click();
    // Two clicks are needed because the width's button is still down after the centre took the
    // event: the first raises it, the second arms it again.
    dialog->SecondaryRow()->QuickMapButton()->Click();
    fromDriver(0xB0, 90);
    EXPECT_EQ(band->SecondaryClient()->Number(), 90);
    EXPECT_FALSE(dialog->SecondaryRow()->LearnDown());
    // Up disarms.
    dialog->PrimaryRow()->QuickMapButton()->Click();
    // The centre's button came up when it learned, so the first click arms it and this one
    // releases it.
    dialog->PrimaryRow()->QuickMapButton()->Click();
    EXPECT_EQ(MidiControlServer().LearnWindow(), pf::kNoWindow);
    // With the controllers input off there is nothing to learn with.
    midiOn = false;
    // The change to midiOn is looked for only after preparing again, when both learn buttons must
    // be disabled.
    dialog->Prepare(first, Index(first, "Band"));
    EXPECT_FALSE(dialog->PrimaryRow()->QuickMapButton()->isEnabled());
    EXPECT_FALSE(dialog->SecondaryRow()->QuickMapButton()->isEnabled());
    dialog->hide();
}

TEST_F(ModulationDialog, CloseMarksTheDocumentModifiedAndHidingDisarmsLearning)
{
    dialog->Prepare(first, Index(first, "Gain"));
    dialog->show();
    dialog->PrimaryRow()->QuickMapButton()->Click();
    EXPECT_EQ(MidiControlServer().LearnWindow(), dialog->WindowId());
    // Arming the centre already marks the document modified, so the flag is cleared after that
    // click; otherwise the check below would pass without CloseClick() doing anything.
    Saved();
    dialog->CloseClick();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(MidiControlServer().LearnWindow(), pf::kNoWindow);
    // Help opens its topic.
    dialog->HelpButton()->click();
    // Comparing the whole vector also checks that the topic was opened exactly once.
    EXPECT_EQ(help.shown, std::vector<int>{TConfigAutomationForm::kHelpTopic});
}

} // namespace
