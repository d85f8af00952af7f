// The mapping dialogs at the keyboard, shown and active as the user has them: Tab reaches every
// number field (the limits, the smoothing, a source's control number), Return in a field closes
// only a dialog whose default button is meant for it (the quick-map's OK, not the modulation
// dialog's Close), and a smoothing time stored in single precision reads back as it was typed.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>

#include "automation/MidiSourceRow.h"
#include "automation/TConfigAutomationForm.h"
#include "automation/TQuickMapMIDIForm.h"
#include "controls/KSNumberEdit.h"
#include "tests/automation/modulation/ModulationTestSupport.h"

namespace {

using pf::MidiSourceRow;

// Shows a dialog and makes it the active window, so that keys reach its focus widget.
void ShowActive(QDialog& dialog)
{
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
}

// The widgets Tab visits from the one with the focus, in order, until it comes round again.
std::vector<QWidget*> TabChain(QWidget* start)
{
    start->setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> chain{QApplication::focusWidget()};
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* next = QApplication::focusWidget();
        if (next == chain.front())
            break;
        chain.push_back(next);
    }
    return chain;
}

// Where w stands in the chain, -1 when Tab never reaches it.
int Place(const std::vector<QWidget*>& chain, const QWidget* w)
{
    const auto it = std::find(chain.begin(), chain.end(), w);
    return it == chain.end() ? -1 : static_cast<int>(it - chain.begin());
}

class DialogKeys : public pf::test::ModulationFixture {
protected:
    void SetUp() override
    {
        ModulationFixture::SetUp();
        c = NewContraption();
        ASSERT_NE(c, nullptr);
        modulation = std::make_unique<TConfigAutomationForm>([] { return false; }, &box);
        quickMap = std::make_unique<TQuickMapMIDIForm>([] { return false; }, &box);
    }
    void TearDown() override
    {
        quickMap.reset();
        modulation.reset();
        ModulationFixture::TearDown();
    }

    QPushButton* Button(QDialog& dialog, const char* text)
    {
        for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
            if (b->text() == QString::fromLatin1(text))
                return b;
        }
        ADD_FAILURE() << "no button " << text;
        return nullptr;
    }
    // A 7-bit controller on the parameter's primary source, so that its control number is enabled.
    void MapSevenBit(const char* name)
    {
        PFPropertyController* controller = ControllerOf(c, name);
        ASSERT_NE(controller, nullptr);
        controller->PrimaryClient()->SetSource(MidiSourceControl7, 0, 70);
    }

    pf::test::PostBox box;
    pf::ScopedUiPostSink sink{&box};
    PFContraption* c = nullptr;
    std::unique_ptr<TConfigAutomationForm> modulation;
    std::unique_ptr<TQuickMapMIDIForm> quickMap;
};

TEST_F(DialogKeys, ReturnInAModulationFieldLeavesTheDialogOpen)
{
    MapSevenBit("Gain");
    modulation->Prepare(c, Index(c, "Gain"));
    ShowActive(*modulation);
    EXPECT_FALSE(Button(*modulation, "Close")->isDefault()) << "the dialog has no default button";
    EXPECT_FALSE(Button(*modulation, "&Help")->isDefault());
    struct Field {
        const char* name;
        int page;
        KSNumberEdit* edit;
    };
    for (const Field& f : {Field{"Upper Limit", 1, modulation->UpperLimitEdit()},
                           Field{"Lower Limit", 1, modulation->LowerLimitEdit()},
                           Field{"Smoothing", 1, modulation->SmoothingEdit()},
                           Field{"Control Number", 0, modulation->PrimaryRow()->ControlNumberEdit()}}) {
        modulation->Pages()->setCurrentIndex(f.page);
        ASSERT_TRUE(f.edit->isEnabled()) << f.name;
        f.edit->Edit()->setFocus(Qt::MouseFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), f.edit->Edit()) << f.name;
        QTest::keyClick(f.edit->Edit(), Qt::Key_Return);
        QTest::keyClick(f.edit->Edit(), Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_TRUE(modulation->isVisible()) << "Return in \"" << f.name << "\" closed the dialog";
        EXPECT_EQ(modulation->result(), QDialog::Rejected) << f.name;
    }
}

// With no default button, a focused button still takes Return and keypad Enter as it takes Space:
// Close closes, Help opens the help.
TEST_F(DialogKeys, AFocusedButtonTakesReturnAndEnterAsItTakesSpace)
{
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{"Space", Qt::Key_Space, Qt::NoModifier},
                {"Return", Qt::Key_Return, Qt::NoModifier},
                {"Enter", Qt::Key_Enter, Qt::KeypadModifier}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.name);
        modulation->Prepare(c, Index(c, "Gain"));
        ShowActive(*modulation);
        help.shown.clear();
        QPushButton* helpButton = Button(*modulation, "&Help");
        helpButton->setFocus(Qt::TabFocusReason);
        QTest::keyClick(helpButton, k.key, k.modifiers);
        EXPECT_EQ(help.shown, std::vector<int>{TConfigAutomationForm::kHelpTopic}) << "Help";
        EXPECT_TRUE(modulation->isVisible());
        QPushButton* close = Button(*modulation, "Close");
        close->setFocus(Qt::TabFocusReason);
        QTest::keyClick(close, k.key, k.modifiers);
        EXPECT_FALSE(modulation->isVisible()) << "Close";
        modulation->hide();
    }
}

// Opened with nothing selected (as F3 opens it), the parameter tree's arrow keys go through every
// parameter of every contraption in order, down and back up, passing over the contraptions' own
// rows and opening them; each parameter reached is the selected one, and the dialog shows it.
TEST_F(DialogKeys, TheTreeArrowsReachEveryParameterOfEveryContraption)
{
    ASSERT_NE(NewContraption(), nullptr);
    ASSERT_NE(NewContraption(), nullptr);
    for (const Qt::Key first : {Qt::Key_Down, Qt::Key_Right}) {
        SCOPED_TRACE(first == Qt::Key_Down ? "Down first" : "Right first");
        modulation->Prepare(nullptr, -1);
        ShowActive(*modulation);
        QTreeWidget* tree = modulation->Tree();
        ASSERT_EQ(tree->currentItem(), nullptr);
        ASSERT_EQ(tree->topLevelItemCount(), 3);
        std::vector<QTreeWidgetItem*> parameters;
        for (int r = 0; r < tree->topLevelItemCount(); ++r) {
            ASSERT_GT(tree->topLevelItem(r)->childCount(), 1);
            for (int k = 0; k < tree->topLevelItem(r)->childCount(); ++k)
                parameters.push_back(tree->topLevelItem(r)->child(k));
        }
        auto expectAt = [&](std::size_t i, const char* after) {
            QTreeWidgetItem* item = tree->currentItem();
            ASSERT_EQ(item, parameters[i]) << after << ": parameter " << i << " of " << parameters.size();
            EXPECT_TRUE(item->isSelected()) << after << ": the current row is shown selected";
            EXPECT_EQ(tree->selectedItems().size(), 1) << after;
            EXPECT_TRUE(item->parent()->isExpanded()) << after;
            EXPECT_EQ(modulation->ParameterNameLabel()->text().toStdString(),
                      (item->parent()->text(0) + "." + item->text(0)).toStdString())
                << after;
        };
        QTest::keyClick(tree, first);
        expectAt(0, "the first key");
        for (std::size_t i = 1; i < parameters.size(); ++i) {
            QTest::keyClick(tree, Qt::Key_Down);
            expectAt(i, "Down");
        }
        QTest::keyClick(tree, Qt::Key_Down);
        expectAt(parameters.size() - 1, "Down at the last");
        for (std::size_t i = parameters.size() - 1; i-- > 0;) {
            QTest::keyClick(tree, Qt::Key_Up);
            expectAt(i, "Up");
        }
        QTest::keyClick(tree, Qt::Key_Up);
        expectAt(0, "Up at the first");
        modulation->hide();
    }
}

// Every key that moves the tree's current row leaves a parameter row current and selected (not
// only framed), its contraption opened, and the dialog showing it: Left stays on the parameter
// (a contraption row is never current), Home and End reach the first and the last parameter
// whether their contraptions are open or not, the page keys go a page of parameters on and stop
// at either end.
TEST_F(DialogKeys, EveryMovingKeyOfTheTreeLeavesAParameterSelected)
{
    ASSERT_NE(NewContraption(), nullptr);
    ASSERT_NE(NewContraption(), nullptr);
    constexpr int kNone = -1, kLast = -2;
    const struct {
        const char* what;
        int from;  // the parameter current before the key (kNone: none)
        bool collapseFirst, collapseLast;
        Qt::Key key;
        int to;  // the parameter current after it (kLast: the last)
        bool pageStep;  // to is a page on from `from` (or back), as far as that goes
    } cases[] = {
        {"Left on a parameter", 5, false, false, Qt::Key_Left, 5, false},
        {"Left on the first parameter of a contraption", 0, false, false, Qt::Key_Left, 0, false},
        {"Left with none current", kNone, false, false, Qt::Key_Left, 0, false},
        {"Home", 7, false, false, Qt::Key_Home, 0, false},
        {"Home, the first contraption closed", kLast, true, false, Qt::Key_Home, 0, false},
        {"End", 3, false, false, Qt::Key_End, kLast, false},
        {"End, the last contraption closed", 3, false, true, Qt::Key_End, kLast, false},
        {"End with none current, the last contraption closed", kNone, false, true, Qt::Key_End, kLast, false},
        {"End at the last", kLast, false, false, Qt::Key_End, kLast, false},
        {"Page Down", 0, false, false, Qt::Key_PageDown, 0, true},
        {"Page Down near the end", kLast, false, false, Qt::Key_PageDown, kLast, false},
        {"Page Down, the last contraption closed", 0, false, true, Qt::Key_PageDown, 0, true},
        {"Page Up", kLast, false, false, Qt::Key_PageUp, 0, true},
        {"Page Up near the start", 1, false, false, Qt::Key_PageUp, 0, false},
        {"Page Up, the first contraption closed", kLast, true, false, Qt::Key_PageUp, 0, true},
        {"Down at the last", kLast, false, false, Qt::Key_Down, kLast, false},
        {"Up at the first", 0, false, false, Qt::Key_Up, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        modulation->Prepare(nullptr, -1);
        ShowActive(*modulation);
        QTreeWidget* tree = modulation->Tree();
        ASSERT_EQ(tree->topLevelItemCount(), 3);
        std::vector<QTreeWidgetItem*> parameters;
        for (int r = 0; r < tree->topLevelItemCount(); ++r)
            for (int k = 0; k < tree->topLevelItem(r)->childCount(); ++k)
                parameters.push_back(tree->topLevelItem(r)->child(k));
        const int n = static_cast<int>(parameters.size());
        ASSERT_GT(n, 20) << "more parameters than a page shows";
        const auto index = [&](int i) { return i == kLast ? n - 1 : i; };
        if (c.from != kNone) {
            QTest::keyClick(tree, Qt::Key_Home);
            for (int i = 0; i < index(c.from); ++i)
                QTest::keyClick(tree, Qt::Key_Down);
            ASSERT_EQ(tree->currentItem(), parameters[static_cast<std::size_t>(index(c.from))]);
        }
        if (c.collapseFirst)
            tree->topLevelItem(0)->setExpanded(false);
        if (c.collapseLast)
            tree->topLevelItem(2)->setExpanded(false);
        QTest::keyClick(tree, c.key);
        QTreeWidgetItem* item = tree->currentItem();
        ASSERT_NE(item, nullptr);
        const auto at = std::find(parameters.begin(), parameters.end(), item);
        ASSERT_NE(at, parameters.end()) << "a contraption row is current";
        const int reached = static_cast<int>(at - parameters.begin());
        if (c.pageStep) {
            // A page is more than one parameter and less than all of them.
            const int moved = c.key == Qt::Key_PageDown ? reached - index(c.from) : index(c.from) - reached;
            EXPECT_GT(moved, 1);
            EXPECT_LT(moved, n - 1);
        } else {
            EXPECT_EQ(reached, index(c.to));
        }
        EXPECT_TRUE(item->isSelected()) << "the current parameter is shown selected";
        EXPECT_EQ(tree->selectedItems().size(), 1);
        EXPECT_TRUE(item->parent()->isExpanded());
        EXPECT_EQ(modulation->ParameterNameLabel()->text().toStdString(),
                  (item->parent()->text(0) + "." + item->text(0)).toStdString());
        modulation->hide();
    }
}

// F1 in the quick-map dialog opens the help on MIDI mapping, as F1 opens help in the main window.
TEST_F(DialogKeys, F1InTheQuickMapOpensItsHelp)
{
    const int i = Index(c, "Gain");
    ASSERT_TRUE(quickMap->Prepare(*c, i, c->Properties().GetPropertyInfo(i)));
    ShowActive(*quickMap);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    EXPECT_EQ(help.shown, std::vector<int>{TQuickMapMIDIForm::kHelpTopic});
    EXPECT_TRUE(quickMap->isVisible());
}

// F1 in the Parameter Modulation dialog opens the page its Help button opens, wherever the focus
// is (the parameter tree, a field of either page, a button), and the dialog stays open.
TEST_F(DialogKeys, F1InTheModulationDialogOpensItsHelp)
{
    MapSevenBit("Gain");
    modulation->Prepare(c, Index(c, "Gain"));
    ShowActive(*modulation);
    const struct {
        const char* name;
        int page;
        QWidget* focus;
    } places[] = {{"the parameter tree", 0, modulation->Tree()},
                  {"Control Number", 0, modulation->PrimaryRow()->ControlNumberEdit()->Edit()},
                  {"Upper Limit", 1, modulation->UpperLimitEdit()->Edit()},
                  {"Smoothing", 1, modulation->SmoothingEdit()->Edit()},
                  {"Close", 1, Button(*modulation, "Close")}};
    for (const auto& p : places) {
        modulation->Pages()->setCurrentIndex(p.page);
        p.focus->setFocus(Qt::MouseFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), p.focus) << p.name;
        help.shown.clear();
        QTest::keyClick(p.focus, Qt::Key_F1);
        EXPECT_EQ(help.shown, std::vector<int>{TConfigAutomationForm::kHelpTopic}) << p.name;
        EXPECT_TRUE(modulation->isVisible()) << p.name;
    }
}

// F1 while a combo box's list is open (a window of its own, which the dialog's F1 did not reach)
// opens the same page, in the Parameter Modulation dialog and in the quick-map dialog; the list
// stays open.
TEST_F(DialogKeys, F1WithAComboBoxsListOpenOpensTheDialogsHelp)
{
    MapSevenBit("Gain");
    modulation->Prepare(c, Index(c, "Gain"));
    const int i = Index(c, "Gain");
    ASSERT_TRUE(quickMap->Prepare(*c, i, c->Properties().GetPropertyInfo(i)));
    const struct {
        const char* name;
        QDialog* dialog;
        QComboBox* combo;
        int topic;
    } places[] = {
        {"modulation, controller kind", modulation.get(), modulation->PrimaryRow()->ControllerComboBox(),
         TConfigAutomationForm::kHelpTopic},
        {"modulation, channel", modulation.get(), modulation->PrimaryRow()->ChannelComboBox(), TConfigAutomationForm::kHelpTopic},
        {"quick-map, controller kind", quickMap.get(), quickMap->PrimaryRow()->ControllerComboBox(), TQuickMapMIDIForm::kHelpTopic},
        {"quick-map, channel", quickMap.get(), quickMap->PrimaryRow()->ChannelComboBox(), TQuickMapMIDIForm::kHelpTopic},
    };
    for (const auto& p : places) {
        SCOPED_TRACE(p.name);
        modulation->Pages()->setCurrentIndex(0);  // the sources
        ShowActive(*p.dialog);
        ASSERT_TRUE(p.combo->isVisible());
        p.combo->showPopup();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() != nullptr; }, 10000));
        QWidget* list = QApplication::focusWidget();
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->window(), QApplication::activePopupWidget()) << "the key goes to the open list";
        help.shown.clear();
        QTest::keyClick(list, Qt::Key_F1);
        EXPECT_EQ(help.shown, std::vector<int>{p.topic});
        EXPECT_TRUE(p.combo->view()->isVisible()) << "the list stays open";
        p.combo->hidePopup();
        p.dialog->hide();
    }
}

TEST_F(DialogKeys, ReturnInTheQuickMapNumberTakesItsDefaultOK)
{
    // The quick-map dialog's OK is its default button: Return in the control number closes it.
    MapSevenBit("Gain");
    const int i = Index(c, "Gain");
    ASSERT_TRUE(quickMap->Prepare(*c, i, c->Properties().GetPropertyInfo(i)));
    ShowActive(*quickMap);
    QLineEdit* number = quickMap->PrimaryRow()->ControlNumberEdit()->Edit();
    number->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(number, Qt::Key_Return);
    EXPECT_FALSE(quickMap->isVisible());
    EXPECT_EQ(quickMap->result(), QDialog::Accepted);
}

TEST_F(DialogKeys, TabReachesEveryNumberFieldOfTheModulationDialog)
{
    MapSevenBit("Gain");
    modulation->Prepare(c, Index(c, "Gain"));
    ShowActive(*modulation);
    QTabBar* tabs = modulation->Pages()->tabBar();
    QWidget* close = Button(*modulation, "Close");
    QWidget* help = Button(*modulation, "&Help");

    // The Mapping page: tab bar, upper, lower, smoothing, then Close and Help.
    modulation->Pages()->setCurrentIndex(1);
    std::vector<QWidget*> chain = TabChain(modulation->Tree());
    const int upper = Place(chain, modulation->UpperLimitEdit()->Edit());
    const int lower = Place(chain, modulation->LowerLimitEdit()->Edit());
    const int smoothing = Place(chain, modulation->SmoothingEdit()->Edit());
    EXPECT_LT(Place(chain, tabs), upper);
    EXPECT_GE(upper, 0) << "Tab reaches the upper limit";
    EXPECT_LT(upper, lower);
    EXPECT_LT(lower, smoothing);
    EXPECT_LT(smoothing, Place(chain, close));
    EXPECT_LT(Place(chain, close), Place(chain, help));

    // The Sources page: controller, channel and control number of the source, then Close.
    modulation->Pages()->setCurrentIndex(0);
    chain = TabChain(modulation->Tree());
    MidiSourceRow* row = modulation->PrimaryRow();
    const int kind = Place(chain, row->ControllerComboBox());
    const int channel = Place(chain, row->ChannelComboBox());
    const int number = Place(chain, row->ControlNumberEdit()->Edit());
    EXPECT_GE(kind, 0);
    EXPECT_LT(kind, channel);
    EXPECT_LT(channel, number) << "Tab reaches the control number";
    EXPECT_LT(number, Place(chain, close));
}

TEST_F(DialogKeys, TabReachesTheQuickMapControlNumberWhenItIsEnabled)
{
    MapSevenBit("Gain");
    const int i = Index(c, "Gain");
    ASSERT_TRUE(quickMap->Prepare(*c, i, c->Properties().GetPropertyInfo(i)));
    ShowActive(*quickMap);
    MidiSourceRow* row = quickMap->PrimaryRow();
    ASSERT_TRUE(row->ControlNumberEdit()->isEnabled());
    const std::vector<QWidget*> chain = TabChain(row->ControllerComboBox());
    EXPECT_LT(Place(chain, row->ChannelComboBox()), Place(chain, row->ControlNumberEdit()->Edit()));
    EXPECT_GE(Place(chain, row->ControlNumberEdit()->Edit()), 0) << "Tab reaches the control number";

    // A kind without numbers disables the field, and Tab passes it by.
    row->ControllerComboBox()->setCurrentIndex(5);
    emit row->ControllerComboBox()->activated(5);
    ASSERT_FALSE(row->ControlNumberEdit()->isEnabled());
    EXPECT_EQ(Place(TabChain(row->ControllerComboBox()), row->ControlNumberEdit()->Edit()), -1);
}

TEST_F(DialogKeys, ASmoothingTimeReadsBackAsItWasTyped)
{
    PFContinuousPropertyController* gain = ContinuousOf(c, "Gain");
    ASSERT_NE(gain, nullptr);
    modulation->Prepare(c, Index(c, "Gain"));
    ShowActive(*modulation);
    modulation->Pages()->setCurrentIndex(1);
    // The field shows two decimals over its range of 0 to 60 seconds, more when the value has them.
    struct Typed {
        const char* text;
        double value;
        const char* shown;
    };
    for (const Typed& typed : {Typed{"0.2", 0.2, "0.20"}, Typed{"0.1", 0.1, "0.10"}, Typed{"1.3", 1.3, "1.30"},
                               Typed{"59.9", 59.9, "59.90"}, Typed{"0.05", 0.05, "0.05"},
                               Typed{"0.125", 0.125, "0.125"}, Typed{"7.001", 7.001, "7.001"}}) {
        QLineEdit* edit = modulation->SmoothingEdit()->Edit();
        edit->setFocus(Qt::MouseFocusReason);
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromLatin1(typed.text));
        EXPECT_EQ(gain->SmoothingTime(), static_cast<float>(typed.value)) << typed.text;
        // Opened again, the field shows the text typed, not the float's long expansion.
        modulation->Prepare(c, Index(c, "Gain"));
        EXPECT_EQ(modulation->SmoothingEdit()->Text().toStdString(), typed.shown);
        EXPECT_EQ(modulation->SmoothingEdit()->Value(), typed.value);
    }
}

} // namespace
