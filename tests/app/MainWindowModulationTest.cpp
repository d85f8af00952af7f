// The MIDI mapping dialogs in the main window as the program installs them: Control > "Parameter
// Modulation..." and the editor windows' parameter menu open them, preselected as asked, and the
// menu entries go with the command.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QTreeWidget>

#include "app/AutomationService.h"
#include "app/ModulationWindows.h"
#include "app/QtUiPost.h"
#include "automation/MidiSourceRow.h"
#include "automation/TConfigAutomationForm.h"
#include "automation/TQuickMapMIDIForm.h"
#include "controls/KSDWKnob.h"
#include "controls/PFParameterMenuServices.h"
#include "patch/PFPropertyController.h"
#include "patch/PFPropertyControllerTable.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/controls/ControlTestSupport.h"
#include "toolbars/ToolbarButton.h"

namespace {

class MainWindowModulation : public apptest::MainWindowFixture {
protected:
    // Right-presses the window's knob and picks a menu item, as the user does.
    static void Pick(TContraptionForm* form, const char* item)
    {
        KSDWKnob* knob = form->findChild<KSDWKnob*>();
        ASSERT_NE(knob, nullptr);
        EXPECT_TRUE(pf::test::PickFromPopupMenu(knob, item, QPoint(knob->width() / 2, knob->height() / 2))) << item;
    }

    pf::QtUiPost post;
};

TEST_F(MainWindowModulation, TheControlMenuAndTheParameterMenuOpenTheMappingDialogs)
{
    pf::ShellServices services = LoggingServices();
    services.modulation = pf::MakeModulationCommand(*engine, post);
    TMainForm& w = Start({}, std::move(services));
    PFContraption* c = Doc().CreateContraptionByType("Gain");
    ASSERT_NE(c, nullptr);
    c->ShowForm();
    TContraptionForm* form = c->FormState().Form();
    ASSERT_NE(form, nullptr);
    const int gainIndex = c->Properties().IndexOf("Gain");

    // Control > Parameter Modulation...: the patch's parameters, nothing chosen.
    QAction* item = w.Item("ConfigureModulationItem");
    ASSERT_TRUE(item->isEnabled());
    bool seen = false;
    dialogs.actions.push_back([&](QDialog& d) {
        auto* dialog = qobject_cast<TConfigAutomationForm*>(&d);
        ASSERT_NE(dialog, nullptr);
        seen = true;
        EXPECT_EQ(dialog->Tree()->topLevelItemCount(), 1);
        EXPECT_EQ(dialog->Tree()->currentItem(), nullptr);
        EXPECT_EQ(dialog->Controller(), nullptr);
    });
    item->trigger();
    EXPECT_TRUE(seen);

    // "Setup Modulation..." on the knob: its parameter chosen.
    seen = false;
    dialogs.actions.push_back([&](QDialog& d) {
        auto* dialog = qobject_cast<TConfigAutomationForm*>(&d);
        ASSERT_NE(dialog, nullptr);
        seen = true;
        EXPECT_EQ(dialog->ParameterNameLabel()->text().toStdString(), c->Name() + ".Gain");
        EXPECT_EQ(dialog->Controller(), c->Controllers().ExistingController(gainIndex));
    });
    Pick(form, "Setup Modulation...");
    EXPECT_TRUE(seen);

    // "Quick-map MIDI Controller...": the knob's parameter, a source picked by hand.
    seen = false;
    dialogs.actions.push_back([&](QDialog& d) {
        auto* dialog = qobject_cast<TQuickMapMIDIForm*>(&d);
        ASSERT_NE(dialog, nullptr);
        seen = true;
        EXPECT_EQ(dialog->ParameterNameLabel()->text().toStdString(), c->Name() + ".Gain");
        EXPECT_FALSE(dialog->PrimaryRow()->QuickMapButton()->isEnabled()) << "the controllers input is off";
        QComboBox* kind = dialog->PrimaryRow()->ControllerComboBox();
        kind->setCurrentIndex(1);
        emit kind->activated(1);
    });
    Pick(form, "Quick-map MIDI Controller...");
    EXPECT_TRUE(seen);
    PFPropertyController* controller = c->Controllers().ExistingController(gainIndex);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->PrimaryClient()->Kind(), MidiSourceControl7);
    EXPECT_TRUE(Doc().IsModified());

    // The entries go with the command.
    window.reset();
    EXPECT_FALSE(pf::GetParameterMenuServices().setupModulation);
    EXPECT_FALSE(pf::GetParameterMenuServices().quickMap);
}

// The "Automate" box of the program's dialog adds the parameter's channel to the automation window
// and takes it away again.
TEST_F(MainWindowModulation, TheAutomateBoxWorksThroughTheAutomationWindow)
{
    pf::ShellServices services = LoggingServices();
    services.automation = pf::MakeAutomationView();
    pf::AutomationView* automation = services.automation.get();
    services.modulation = pf::MakeModulationCommand(*engine, post, pf::ChannelsOf(automation));
    Start({}, std::move(services));
    PFContraption* c = Doc().CreateContraptionByType("Gain");
    ASSERT_NE(c, nullptr);
    c->ShowForm();
    TContraptionForm* form = c->FormState().Form();
    ASSERT_NE(form, nullptr);

    bool seen = false;
    dialogs.actions.push_back([&](QDialog& d) {
        auto* dialog = qobject_cast<TConfigAutomationForm*>(&d);
        ASSERT_NE(dialog, nullptr);
        seen = true;
        QCheckBox* box = dialog->AutomateCheckBox();
        ASSERT_TRUE(box->isEnabled());
        EXPECT_FALSE(box->isChecked());
        box->click();
        EXPECT_TRUE(automation->HasChannels());
        box->click();
        EXPECT_FALSE(automation->HasChannels());
        box->click();
    });
    Pick(form, "Setup Modulation...");
    EXPECT_TRUE(seen);
    EXPECT_TRUE(automation->HasChannels());
}

TEST_F(MainWindowModulation, WithoutTheCommandTheEntriesStayDisabled)
{
    TMainForm& w = Start({}, LoggingServices());
    EXPECT_FALSE(w.Item("ConfigureModulationItem")->isEnabled());
    EXPECT_FALSE(pf::GetParameterMenuServices().setupModulation);
}

} // namespace
