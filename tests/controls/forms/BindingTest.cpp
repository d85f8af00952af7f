// Bindings both ways (a knob turn to the property and back, changes from another thread through
// the dirty marks), update groups, every binding kind, and the parameter menu's item states and
// commands.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QPointer>

#include "controls/KSFlatButton.h"
#include "controls/PFValueHint.h"
#include "patch/PFPropertyControllerTable.h"
#include "platform/SGMutex.h"
#include "tests/controls/ControlTestSupport.h"
#include "tests/controls/forms/FormTestTypes.h"

namespace {

using pf::test::ActiveMenu;
using pf::test::FakeMenuServices;
using pf::test::FormFixture;
using pf::test::WhenNested;

class BindingTest : public FormFixture {
protected:
    // The base has to be set up first, as the contraption is made with what it provides. A fatal
    // failure in SetUp keeps the test body from running, so the tests use form without a null
    // check.
    void SetUp() override
    {
        FormFixture::SetUp();
        c = NewContraption();
        form = Open(c);
        ASSERT_NE(form, nullptr);
    }
    pf::test::FormTestProcessor& P() { return Proc(c); }

    // Tests that delete a contraption make one of their own, so c and form stay valid to the end
    // of each test.
    PFContraption* c = nullptr;
    pf::test::TTestContraptionForm* form = nullptr;
};

TEST_F(BindingTest, WindowShowsThePropertiesWhenOpened)
{
    EXPECT_EQ(form->gain->Value(), 1.0);
    EXPECT_EQ(form->pan->Value(), 0.0);
    EXPECT_EQ(form->band->Value0(), 100.0);
    EXPECT_EQ(form->band->Value1(), 2000.0);
    EXPECT_EQ(form->transpose->Value(), 0.0);
    EXPECT_EQ(form->delay->Value(), 250.0);
    EXPECT_TRUE(form->on->isChecked());
    EXPECT_TRUE(form->mute->isChecked()); // Mute is false and a ticked box means false
    EXPECT_EQ(form->mode->currentIndex(), 1);
    // Opening the window runs the notify binding's handler once, with property index 8. Tests that
    // count notifications clear this entry first.
    EXPECT_EQ(form->notified, std::vector<int>{8});
    EXPECT_EQ(form->gain->Max(), 2.0);
    EXPECT_EQ(form->band->Min(), 20.0);
    EXPECT_EQ(form->transpose->Min(), -24.0);
}

TEST_F(BindingTest, KnobTurnWritesThePropertyShowsTheHintRunsTheGroupAndClearsThePreset)
{
    // Storing also makes the slot the current preset. Slots count from 0 and captions from 1, so
    // slot 0 shows as "1".
    c->StorePreset(0);
    form->RefreshControls(true);
    EXPECT_EQ(form->PresetButton()->Caption(), "1");
    // Starts from an unmodified document and, on the next line, an unmarked property, so that both
    // flags checked below can only come from the turn.
    Saved();
    P().gain.TestAndClearChanged();
    const int groupBefore = form->group1;

    const QPoint centre(17, 17);
    QTest::mousePress(form->gain, Qt::LeftButton, {}, centre);
    EXPECT_TRUE(form->ValueHint().isVisible());
    QTest::mouseMove(form->gain, centre - QPoint(0, 10)); // up 10 pixels: a tenth of 0..2
    EXPECT_NEAR(P().gain.Get(), 1.2, 1e-9);
    EXPECT_TRUE(P().gain.IsChanged());
    const QString text = QString::fromStdString(SGGainUnits::Instance().Format(P().gain.Get()));
    EXPECT_EQ(form->ValueHint().Lines(), QStringList{text});
    EXPECT_EQ(form->group1, groupBefore + 1);
    // An edit by the user leaves the stored preset behind: the current one becomes -1 and the
    // caption "--".
    EXPECT_EQ(form->PresetButton()->Caption(), "--");
    EXPECT_EQ(c->GetCurrentPreset(), -1);
    EXPECT_TRUE(doc->IsModified());
    QTest::mouseRelease(form->gain, Qt::LeftButton, {}, centre - QPoint(0, 10));
    EXPECT_FALSE(form->ValueHint().isVisible());
}

TEST_F(BindingTest, ChangesFromAnotherThreadReachTheControlsOnTheNextTickAndAreNoEdits)
{
    c->StorePreset(0);
    form->RefreshControls(true);
    Saved();
    const int groupBefore = form->group1;
    // The thread touches the properties and their marks only. The controls are left to
    // RefreshContraptionForms, which the test calls on its own thread in place of the timer tick.
    std::thread audio([&] {
        P().gain.SetValue(0.5);
        c->PropertyChanged(P().gain);
        P().pan.SetValue(-0.5);
        c->PropertyChanged(P().pan);
    });
    audio.join();
    EXPECT_EQ(form->gain->Value(), 1.0) << "nothing shown before the tick";
    RefreshContraptionForms();
    EXPECT_EQ(form->gain->Value(), 0.5);
    EXPECT_EQ(form->pan->Value(), -0.5);
    EXPECT_EQ(form->group1, groupBefore + 1) << "two pending bindings of one group: its handler once";
    // Unlike a knob turn, a change that arrives through the marks keeps the current preset and
    // leaves the document unmodified.
    EXPECT_EQ(c->GetCurrentPreset(), 0);
    EXPECT_EQ(form->PresetButton()->Caption(), "1");
    EXPECT_FALSE(doc->IsModified());
}

TEST_F(BindingTest, NoChangeIsLostWhileTheUserInterfaceRefreshesMeanwhile)
{
    std::atomic<bool> done{false};
    std::thread audio([&] {
        // Refreshes run between and during these writes. If a refresh cleared the mark after
        // reading the value, a write falling between the two would never be shown.
        for (int i = 1; i <= 2000; ++i) {
            P().delay.SetValue(i);
            c->PropertyChanged(P().delay);
        }
        done = true;
    });
    while (!done)
        RefreshContraptionForms();
    audio.join();
    // The loop above can end right after the last write without having refreshed for it, so one
    // more pass is needed. The last value is 2000, which the edit shows as 1000.
    RefreshContraptionForms();
    EXPECT_EQ(form->delay->Value(), 1000.0); // the last value, clamped to the edit's range
    // A value inside the range shows that the binding still reacts after the race; a mark left
    // stuck would keep 1000 on display.
    P().delay.SetValue(500.0);
    c->PropertyChanged(P().delay);
    RefreshContraptionForms();
    EXPECT_EQ(form->delay->Value(), 500.0);
}

TEST_F(BindingTest, PresetRecallRefreshesEverythingOnce)
{
    c->StorePreset(4);
    // Changed after the store and without PropertyChanged, so the recall has something to undo: it
    // must bring back gain 1.0 and transpose 0.
    P().gain.SetValue(0.1);
    P().transpose.SetValue(7);
    c->ClearCurrentPreset();
    const int unboundBefore = form->unboundUpdates;
    const int group2Before = form->group2;
    form->notified.clear();
    c->RecallPreset(4);
    RefreshContraptionForms();
    EXPECT_EQ(form->gain->Value(), 1.0);
    EXPECT_EQ(form->transpose->Value(), 0.0);
    EXPECT_EQ(form->PresetButton()->Caption(), "5");
    // The recall restores several properties at once, yet the general update, the group and the
    // notification each run a single time.
    EXPECT_EQ(form->unboundUpdates, unboundBefore + 1);
    EXPECT_EQ(form->group2, group2Before + 1);
    EXPECT_EQ(form->notified, std::vector<int>{8});
}

TEST_F(BindingTest, NullBindingRunsItsGroupAndNotifyBindingItsHandler)
{
    const int before = form->group2;
    P().shape.SetValue(0.75);
    c->PropertyChanged(P().shape);
    P().path.SetValue("a.wav");
    c->PropertyChanged(P().path);
    // Drops the entry made when the window opened. The handlers wait for the refresh, so the two
    // changes above have added nothing yet.
    form->notified.clear();
    RefreshContraptionForms();
    EXPECT_EQ(form->group2, before + 1);
    EXPECT_EQ(form->notified, std::vector<int>{8});
}

TEST_F(BindingTest, RangeSliderWritesBothEndsAndTheHintShowsHighOverLow)
{
    QTest::mousePress(form->band, Qt::LeftButton, {}, QPoint(17, 50));
    // Calls the slider's callback directly with the new ends, 100 and 1000, while the press is
    // held, so the hint is still up when it is read below.
    form->band->OnChange(form->band, 100.0, 2000.0 * 0.5);
    EXPECT_EQ(P().band.Low(), 100.0f);
    EXPECT_EQ(P().band.High(), 1000.0f);
    EXPECT_TRUE(P().band.IsChanged());
    const SGPropertyUnits& units = SGFrequencyUnits::Instance();
    EXPECT_EQ(form->ValueHint().Lines(),
              (QStringList{QString::fromStdString(units.Format(1000.0)), QString::fromStdString(units.Format(100.0))}));
    QTest::mouseRelease(form->band, Qt::LeftButton, {}, QPoint(17, 50));
}

TEST_F(BindingTest, IntNumberEditTakesTheTypedValueTruncatedTowardZero)
{
    form->transpose->Edit()->setFocus();
    form->transpose->Edit()->selectAll();
    QTest::keyClicks(form->transpose->Edit(), "-2.7");
    // Both rounding and flooring would give -3. The value is already written while typing, without
    // Enter or a change of focus.
    EXPECT_EQ(P().transpose.Get(), -2);
    EXPECT_EQ(form->PresetButton()->Caption(), "--");
}

TEST_F(BindingTest, CheckBoxWithCheckedMeaningFalseBothWays)
{
    // Mute starts as false, shown as ticked, so the click clears the tick and makes the property
    // true.
    QTest::mouseClick(form->mute, Qt::LeftButton, {}, QPoint(5, 8));
    EXPECT_FALSE(form->mute->isChecked());
    EXPECT_TRUE(P().mute.Get());
    P().mute.SetValue(false);
    // Removes any mark left by the click and by SetValue; a mark found after the refresh would
    // then mean that the refresh had written back.
    P().mute.TestAndClearChanged();
    c->PropertyChanged(P().mute);
    RefreshContraptionForms();
    EXPECT_TRUE(form->mute->isChecked());
    EXPECT_FALSE(P().mute.IsChanged()) << "a refresh writes nothing back";
}

TEST_F(BindingTest, ComboBoxItemsCountFromThePropertysMinimum)
{
    // Qt emits activated when the user picks an item, not when code sets the index, so this stands
    // for a user's choice. Item 3 gives value 3 because the values start at 0.
    emit form->mode->activated(3);
    EXPECT_EQ(P().mode.Get(), 3);
    P().mode.SetValue(0);
    c->PropertyChanged(P().mode);
    RefreshContraptionForms();
    EXPECT_EQ(form->mode->currentIndex(), 0);
}

TEST_F(BindingTest, ProcessorAsGivesTheWindowsOwnProcessorClassOnly)
{
    struct Other : SGSignalProcessor {
        Other() : SGSignalProcessor(nullptr, 0, 0) {}
        void Process() override {}
    };
    EXPECT_EQ(&form->ProcessorAs<pf::test::FormTestProcessor>(), &P());
    // The class is checked at run time: a wrong one throws instead of giving a reference to an
    // object of another type.
    EXPECT_THROW(form->ProcessorAs<Other>(), std::logic_error);
}

TEST_F(BindingTest, BindingAnUnknownNameThrowsNamingIt)
{
    // Binds in its constructor, so the exception leaves a half-built window. Its base part is
    // destroyed again, and the contraption must remain usable for the second case.
    struct Bad : TContraptionForm {
        explicit Bad(PFContraption& c) : TContraptionForm(c) { BindKnob(Add<KSDWKnob>(10, 25, 35, 35), "Nope"); }
    };
    try {
        Bad bad(*c);
        FAIL() << "no exception";
    } catch (const std::logic_error& e) {
        // Looks for the name with its quotes, so a message that merely contains the letters does
        // not pass.
        EXPECT_NE(std::string(e.what()).find("\"Nope\""), std::string::npos) << e.what();
    }
    struct WrongKind : TContraptionForm {
        // "On" exists but is a bool, which a knob cannot show. That must fail as an unknown name
        // does.
        explicit WrongKind(PFContraption& c) : TContraptionForm(c) { BindKnob(Add<KSDWKnob>(10, 25, 35, 35), "On"); }
    };
    EXPECT_THROW(WrongKind wrong(*c), std::logic_error);
}

// ---- Parameter menu

struct Items {
    // The brace lists in the tests and the return value of Read rely on this order.
    bool setValue, modulation, quickMap, automate;
    bool operator==(const Items&) const = default;
};

// Lets a failed comparison print the four states as digits, such as {0110} for a number edit on an
// int.
std::ostream& operator<<(std::ostream& os, const Items& i)
{
    return os << "{" << i.setValue << i.modulation << i.quickMap << i.automate << "}";
}

class MenuTest : public BindingTest {
protected:
    void SetUp() override
    {
        BindingTest::SetUp();
        pf::SetParameterMenuServices(fake.Services());
    }
    // Asks the window's actions, not a visible menu, so it also works after PrepareParameterMenu,
    // which shows none.
    Items Read() const
    {
        using M = TContraptionForm::MenuItem;
        return {form->MenuAction(M::SetValue)->isEnabled(), form->MenuAction(M::SetupModulation)->isEnabled(),
                form->MenuAction(M::QuickMap)->isEnabled(), form->MenuAction(M::Automate)->isEnabled()};
    }
    // Right-presses a control; reads the menu as shown and picks an item (or dismisses it).
    Items RightPress(QWidget* control, QPoint at, const char* pick = nullptr)
    {
        Items seen{};
        bool shown = false;
        // Has to be set up before the press, because the menu runs its own event loop and the
        // press returns only when that loop ends.
        WhenNested([&] {
            QMenu* menu = ActiveMenu();
            shown = menu == &form->ParameterMenu();
            seen = Read();
            if (pick && menu) {
                for (QAction* a : menu->actions()) {
                    if (a->text() == pick)
                        a->trigger();
                }
            }
            // Triggering an action from code does not close the menu. Without this the loop would
            // go on and the press below would not return.
            if (menu)
                menu->close();
        });
        QTest::mousePress(control, Qt::RightButton, {}, at);
        QTest::mouseRelease(control, Qt::RightButton, {}, at);
        // Stays false if no menu came up or if the active one was not this window's parameter
        // menu.
        EXPECT_TRUE(shown);
        return seen;
    }
    Items Background(const char* pick = nullptr)
    {
        Items seen{};
        WhenNested([&] {
            seen = Read();
            if (QMenu* menu = ActiveMenu()) {
                for (QAction* a : menu->actions()) {
                    if (pick && a->text() == pick)
                        a->trigger();
                }
                menu->close();
            }
        });
        // Sent to the window itself instead of a control, so the menu opens without a property.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(250, 130), form->mapToGlobal(QPoint(250, 130)));
        QApplication::sendEvent(form, &event);
        return seen;
    }

    FakeMenuServices fake;
};

TEST_F(MenuTest, ItemStatesFollowTheControlAndTheProperty)
{
    struct Case {
        const char* what;
        QWidget* control;
        QPoint at;
        Items expected;
    };
    // Set Value goes with knobs and sliders only, and Automate is missing for the int properties.
    // One window serves all rows in turn, so states left over from the row before would show up as
    // a mismatch in the next.
    const Case cases[] = {
        {"knob on a double", form->gain, {17, 17}, {true, true, true, true}},
        {"slider on a double", form->pan, {10, 50}, {true, true, true, true}},
        {"range slider", form->band, {17, 50}, {true, true, true, true}},
        {"number edit on an int: no Set Value, no Automate", form->transpose->Edit(), {5, 5}, {false, true, true, false}},
        {"number edit on a double: no Set Value", form->delay->Edit(), {5, 5}, {false, true, true, true}},
        {"check box on a bool", form->on, {5, 8}, {false, true, true, true}},
        {"combo box on an int", form->mode, {5, 5}, {false, true, true, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RightPress(c.control, c.at), c.expected) << c.what;
    EXPECT_EQ(Background(), (Items{false, true, false, false})) << "background after the control menus";
}

TEST_F(MenuTest, AutomatedPropertiesAndPropertiesWithoutControllerOfferNoAutomate)
{
    {
        // The inner block releases the graph lock before the menu opens, so it is not held while
        // the menu's event loop runs.
        SGLock lock(doc->GraphLock());
        c->Controllers().GetController(0)->SetMode(AutomationPlay);
    }
    EXPECT_EQ(RightPress(form->gain, {17, 17}), (Items{true, true, true, false}));
    // Sets the item states without opening a menu. The second argument says whether Set Value may
    // be offered.
    form->PrepareParameterMenu(10, true); // "Fixed": minimum equals maximum, no controller
    EXPECT_EQ(Read(), (Items{true, true, true, false}));
    form->PrepareParameterMenu(0, false); // a window that disables Set Value for its own reasons
    EXPECT_FALSE(Read().setValue);
}

TEST_F(MenuTest, WithoutTheApplicationsDialogsOnlySetValueIsOffered)
{
    // With no services given, the items that depend on the application's dialogs are disabled,
    // which leaves the background menu with nothing to offer.
    pf::SetParameterMenuServices({});
    EXPECT_EQ(RightPress(form->gain, {17, 17}), (Items{true, false, false, false}));
    EXPECT_EQ(Background(), (Items{false, false, false, false}));
}

TEST_F(MenuTest, SetValueShowsTheValueAtOnceAndIsAUserEdit)
{
    c->StorePreset(0);
    form->RefreshControls(true);
    Saved();
    const int before = form->group1;
    RightPress(form->gain, {17, 17}, "Set Value...");
    EXPECT_EQ(fake.log, std::vector<std::string>{"SetValue Gain"});
    // No refresh is called here: the window updates the knob itself as soon as the dialog returns.
    EXPECT_EQ(form->gain->Value(), 1.5);
    EXPECT_EQ(form->group1, before + 1);
    EXPECT_EQ(c->GetCurrentPreset(), -1);
    EXPECT_EQ(form->PresetButton()->Caption(), "--");
    EXPECT_TRUE(doc->IsModified());
}

TEST_F(MenuTest, SetValueCancelledChangesNothing)
{
    c->StorePreset(0);
    form->RefreshControls(true);
    Saved();
    // Stands for Cancel. The group handler, the current preset and the modified flag must all stay
    // as they were.
    fake.setValueAnswer = false;
    const int before = form->group1;
    RightPress(form->gain, {17, 17}, "Set Value...");
    EXPECT_EQ(form->gain->Value(), 1.0);
    EXPECT_EQ(form->group1, before);
    EXPECT_EQ(c->GetCurrentPreset(), 0);
    EXPECT_FALSE(doc->IsModified());
}

TEST_F(MenuTest, EntriesCallTheApplicationForTheirProperty)
{
    RightPress(form->pan, {10, 50}, "Setup Modulation...");
    RightPress(form->on, {5, 8}, "Quick-map MIDI Controller...");
    Background("Setup Modulation...");
    // The numbers are property indices, 1 for the pan and 5 for the check box; -1 means that the
    // background menu has no property.
    EXPECT_EQ(fake.log, (std::vector<std::string>{"Modulation 1", "QuickMap 5", "Modulation -1"}));
}

TEST_F(MenuTest, WindowMenuByNameAutomatesThatProperty)
{
    Saved();
    WhenNested([&] {
        EXPECT_EQ(Read(), (Items{false, true, true, true}));
        if (QMenu* menu = ActiveMenu()) {
            form->MenuAction(TContraptionForm::MenuItem::Automate)->trigger();
            menu->close();
        }
    });
    // Blocks until the nested code closes the menu. The false argument turns off Set Value, so the
    // first item state read above is false.
    form->PopupParameterMenu(form->mapToGlobal(QPoint(250, 100)), "Mute", false);
    EXPECT_EQ(fake.log, std::vector<std::string>{"AddChannel"});
    // Index 6 is Mute. Choosing Automate must leave it with a controller that is already in play
    // mode.
    ASSERT_NE(c->Controllers().ExistingController(6), nullptr);
    EXPECT_EQ(c->Controllers().ExistingController(6)->Mode(), AutomationPlay);
    EXPECT_TRUE(doc->IsModified());
    // The next background menu shows the background's items again.
    EXPECT_EQ(Background(), (Items{false, true, false, false}));
}

} // namespace

namespace {

// The contraption goes (the user deletes it through a shortcut of the main window) while its
// window's menu, or the dialog that menu opened, runs its own event loop: the menu ends, nothing
// acts on the gone contraption, and the window is deleted once the loop has returned.
TEST_F(MenuTest, TheContraptionDeletedWhileTheMenuOrItsDialogRunsEndsThemCleanly)
{
    struct Case {
        const char* what;
        bool inDialog;
    };
    for (const Case& k : {Case{"menu open", false}, Case{"Set Value dialog open", true}}) {
        PFContraption* victim = NewContraption();
        // Becomes null once the window is really destroyed, which lets the test tell a detached
        // window from a deleted one.
        QPointer<TContraptionForm> window(Open(victim));
        ASSERT_FALSE(window.isNull()) << k.what;
        auto* knob = static_cast<pf::test::TTestContraptionForm*>(window.data())->gain;
        fake.log.clear();
        pf::ParameterMenuServices services = fake.Services();
        if (k.inDialog) {
            // Replaces only this service and logs nothing, so the log must stay empty in both
            // cases. Returning true tempts the window to go on and show the new value, although
            // the contraption is gone.
            services.setValue = [&](PFContraption&, const SGPropertyInfo&, SGProperty&) {
                doc->DeleteContraption(victim);
                return true; // as if OK was pressed after the deletion
            };
        }
        pf::SetParameterMenuServices(services);
        WhenNested([&] {
            QMenu* menu = ActiveMenu();
            if (!menu)
                return;
            if (k.inDialog) {
                // Runs the dialog service inside the menu's loop. The menu can still be closed
                // afterwards because the window that holds it is deleted only later.
                window->MenuAction(TContraptionForm::MenuItem::SetValue)->trigger();
                menu->close();
            } else {
                // The menu is not closed here: the deletion itself has to end its loop, or the
                // press below would not return.
                doc->DeleteContraption(victim);
            }
        });
        QTest::mousePress(knob, Qt::RightButton, {}, QPoint(17, 17));
        EXPECT_EQ(ActiveMenu(), nullptr) << k.what;
        EXPECT_TRUE(fake.log.empty()) << k.what;
        // The window leaves the list of live forms at once, before Flush lets the postponed
        // deletion happen, so a refresh in between cannot reach it.
        EXPECT_EQ(std::find(TContraptionForm::LiveForms().begin(), TContraptionForm::LiveForms().end(), window.data()),
                  TContraptionForm::LiveForms().end())
            << k.what;
        Flush();
        EXPECT_TRUE(window.isNull()) << k.what;
    }
    // The other window goes on as before.
    form->gain->SetValue(0.5);
    // Called by hand, as a user's turn would do; this callback is what writes the property.
    form->gain->OnChange(form->gain, 0.5);
    EXPECT_EQ(P().gain.Get(), 0.5);
}

} // namespace
