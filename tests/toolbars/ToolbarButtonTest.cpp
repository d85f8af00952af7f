// The toolbar button: looks, groups and toggles, clicks, repeat, drop-down menus, hot tracking,
// keys, and what it paints.

#include <QDialog>
#include <QMenu>
#include <QTest>

#include "ToolbarTestSupport.h"
#include "controls/SysColor.h"

using namespace pf;
using pf::test::ToolbarTest;

namespace {

struct Host {
    QWidget window;
    Host()
    {
        window.resize(300, 100);
        window.show();
    }
    // The handler keeps the clicks pointer, so the counter must be valid whenever the button can
    // click. The button belongs to its parent widget, and tests need not delete it.
    TToolbarButtonKS* Button(int* clicks = nullptr, QWidget* parent = nullptr)
    {
        auto* b = new TToolbarButtonKS(parent ? parent : &window);
        // Default buttons are 23 wide, so steps of 30 keep them apart. The count also runs on for
        // buttons with another parent.
        b->move(10 + 30 * count++, 10);
        b->show();
        if (clicks)
            b->OnClick = [clicks](TToolbarButtonKS*) { ++*clicks; };
        return b;
    }
    int count = 0;
};

// The default point lies inside any default-sized button and, for a combo, in its main part.
void ClickOn(TToolbarButtonKS* b, QPoint p = QPoint(5, 5))
{
    QTest::mousePress(b, Qt::LeftButton, {}, p);
    QTest::mouseRelease(b, Qt::LeftButton, {}, p);
}

class ButtonTest : public ToolbarTest {};

} // namespace

TEST_F(ButtonTest, DownWithoutAGroupStaysUp)
{
    Host h;
    TToolbarButtonKS* b = h.Button();
    // No group index has been set, so the request is ignored without an error.
    b->SetDown(true);
    EXPECT_FALSE(b->Down());
    EXPECT_EQ(b->Look(), lkUp);
}

TEST_F(ButtonTest, GroupsReleaseOthersWithoutTheirClick)
{
    Host h;
    int c1 = 0, c2 = 0, cOther = 0;
    TToolbarButtonKS* a = h.Button(&c1);
    TToolbarButtonKS* b = h.Button(&c2);
    // Declared after the host, so it is destroyed first and takes its button along before the
    // window goes.
    QWidget otherParent(&h.window);
    otherParent.setGeometry(0, 50, 300, 40);
    otherParent.show();
    TToolbarButtonKS* other = h.Button(&cOther, &otherParent);
    for (TToolbarButtonKS* x : {a, b, other})
        x->SetGroupIndex(3);
    ClickOn(a);
    // Pressed with the same group index under another parent; a must stay down for groups to be
    // separate per parent.
    other->SetDown(true);
    EXPECT_TRUE(a->Down());
    ClickOn(b);
    EXPECT_TRUE(b->Down());
    EXPECT_FALSE(a->Down());
    EXPECT_EQ(a->Look(), lkUp);
    EXPECT_EQ(c1, 1); // only its own click
    EXPECT_EQ(c2, 1);
    EXPECT_TRUE(other->Down()); // another parent is another group
    // Without AllowAllUp the down button stays down and still clicks.
    ClickOn(b);
    EXPECT_TRUE(b->Down());
    EXPECT_EQ(c2, 2);
    // AllowAllUp is shared by the group: now the down button can be released.
    a->SetAllowAllUp(true);
    EXPECT_TRUE(b->AllowAllUp());
    ClickOn(b);
    EXPECT_FALSE(b->Down());
    EXPECT_FALSE(a->Down());
}

TEST_F(ButtonTest, SettingDownFromCodeNeverClicks)
{
    Host h;
    int clicks = 0;
    TToolbarButtonKS* b = h.Button(&clicks);
    // Without a group index SetDown(true) would have no effect, and the test would prove nothing
    // about clicks.
    b->SetGroupIndex(1);
    b->SetAllowAllUp(true);
    b->SetDown(true);
    EXPECT_EQ(b->Look(), lkDown);
    b->SetDown(false);
    EXPECT_EQ(b->Look(), lkUp);
    EXPECT_EQ(clicks, 0);
}

TEST_F(ButtonTest, PressDragOutAndReleaseDoesNotClick)
{
    Host h;
    int clicks = 0;
    TToolbarButtonKS* b = h.Button(&clicks);
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(b->Look(), lkPressed);
    EXPECT_TRUE(b->Held());
    // x = 40 is outside the 23-pixel width. The look goes up while the press is still held, so
    // coming back can press it again.
    pf::test::MoveTo(b, QPoint(40, 5));
    EXPECT_EQ(b->Look(), lkUp);
    pf::test::MoveTo(b, QPoint(6, 6));
    EXPECT_EQ(b->Look(), lkPressed);
    pf::test::MoveTo(b, QPoint(-3, 6));
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(-3, 6));
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(b->Held());
    // A full click afterwards shows that the abandoned press left no state behind.
    ClickOn(b);
    EXPECT_EQ(clicks, 1);
}

TEST_F(ButtonTest, RepeatingClicksOnPressThenByTheTimerWhileOver)
{
    Host h;
    int clicks = 0;
    TToolbarButtonKS* b = h.Button(&clicks);
    b->SetRepeating(true);
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(b->RepeatTimerActive());
    // The first wait is longer than those that follow, 400 against 100, so a short press gives a
    // single click.
    EXPECT_EQ(b->RepeatTimerInterval(), 400);
    // Ticks are called directly, so the test does not wait for the timer or depend on its
    // accuracy.
    b->RepeatTick();
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(b->RepeatTimerInterval(), 100);
    b->RepeatTick();
    EXPECT_EQ(clicks, 3);
    pf::test::MoveTo(b, QPoint(50, 5)); // out: the repeats pause
    // The tick that finds the pointer outside does not click and stops the timer; the move back in
    // has to start it again.
    b->RepeatTick();
    EXPECT_EQ(clicks, 3);
    EXPECT_FALSE(b->RepeatTimerActive());
    pf::test::MoveTo(b, QPoint(5, 5)); // back: they resume
    EXPECT_TRUE(b->RepeatTimerActive());
    b->RepeatTick();
    EXPECT_EQ(clicks, 4);
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks, 4); // no click on release
    EXPECT_FALSE(b->RepeatTimerActive());
}

TEST_F(ButtonTest, PlainDropdownClicksThenShowsItsMenuOnPress)
{
    Host h;
    QMenu menu;
    menu.addAction("x");
    std::vector<std::string> events;
    // The replacement records the call and no real menu opens, so the test keeps control.
    TToolbarButtonKS::SetMenuPopupSeam([&](TToolbarButtonKS*, QMenu* m, QPoint, bool) {
        EXPECT_EQ(m, &menu);
        events.push_back("menu");
    });
    TToolbarButtonKS* b = h.Button();
    b->OnClick = [&](TToolbarButtonKS*) { events.push_back("click"); };
    b->SetDropdownMenu(&menu);
    EXPECT_TRUE(b->HasDropdown());
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(5, 5));
    // Both events come from the press, click first, so an OnClick handler can still prepare the
    // menu before it is shown.
    EXPECT_EQ(events, (std::vector<std::string>{"click", "menu"}));
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(events.size(), 2u);
    // OnDropdown can keep the menu closed.
    b->OnDropdown = [](TToolbarButtonKS*, bool& show, bool&) { show = false; };
    ClickOn(b);
    // The third event is the click: refusing the menu does not take back the click before it.
    EXPECT_EQ(events.size(), 3u);
}

TEST_F(ButtonTest, ComboMainPartClicksOnReleaseAndArrowPartShowsTheMenu)
{
    Host h;
    QMenu menu;
    int menus = 0, clicks = 0;
    TToolbarButtonKS::SetMenuPopupSeam([&](TToolbarButtonKS*, QMenu*, QPoint, bool) { ++menus; });
    TToolbarButtonKS* b = h.Button(&clicks);
    b->SetDropdownMenu(&menu);
    b->SetDropdownCombo(true);
    // The arrow part adds 11 pixels to the default width of 23.
    EXPECT_EQ(b->width(), 34);
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks, 0);
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(menus, 0);
    // x = 28 is past the main part, so the press opens the menu and the click count stays as it
    // was.
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(28, 5));
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(28, 5));
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(clicks, 1);
    // Columns 0 to 22 are the main part, and 23 is the first column of the arrow.
    EXPECT_FALSE(b->PointInButton(23, 5));
    EXPECT_TRUE(b->PointInButton(22, 5));
}

TEST_F(ButtonTest, AMenuThatGoesAwayIsForgottenBeforeOrWithItsButton)
{
    Host h;
    TDropdownList* list = TDropdownList::Instance(true);
    // The list is shared and may already hold entries, so the checks compare with this count and
    // not with zero.
    const int before = list->Count();
    // Deleted while the button lives: the button has no drop-down any more.
    TToolbarButtonKS* b = h.Button();
    auto* menu = new QMenu;
    b->SetDropdownMenu(menu);
    EXPECT_EQ(list->Count(), before + 1);
    // Deleting the menu must clear the button's pointer to it; otherwise the next press would use
    // a dead menu.
    delete menu;
    EXPECT_EQ(b->DropdownMenu(), nullptr);
    EXPECT_FALSE(b->HasDropdown());
    EXPECT_EQ(list->Count(), before);
    // A child of its button goes with it.
    TToolbarButtonKS* c = h.Button();
    // The menu is destroyed as part of its button's destruction, so its entry must go even when
    // the button is half gone.
    c->SetDropdownMenu(new QMenu(c));
    EXPECT_EQ(list->Count(), before + 1);
    delete c;
    EXPECT_EQ(list->Count(), before);
    // One menu on two buttons: the list holds it once, and it outlives either button.
    auto* shared = new QMenu(&h.window);
    TToolbarButtonKS* d = h.Button();
    TToolbarButtonKS* e = h.Button();
    d->SetDropdownMenu(shared);
    e->SetDropdownMenu(shared);
    EXPECT_EQ(list->Count(), before + 1);
    // One deletion has to reach both buttons, though the list has a single entry for the menu.
    delete shared;
    EXPECT_FALSE(d->HasDropdown());
    EXPECT_FALSE(e->HasDropdown());
    EXPECT_EQ(list->Count(), before);
}

TEST_F(ButtonTest, ComboSwitchGivesBackTheWidth)
{
    Host h;
    // Widths below, at and above the default show that the switch adds and removes exactly 11 and
    // does not return to a fixed size.
    for (int w : {12, 23, 40}) {
        TToolbarButtonKS* b = h.Button();
        b->resize(w, 22);
        b->SetDropdownCombo(true);
        EXPECT_EQ(b->width(), w + 11);
        b->SetDropdownCombo(false);
        EXPECT_EQ(b->width(), w);
    }
}

TEST_F(ButtonTest, MenuOpensBesideTheButtonInSideDocks)
{
    pf::test::Form form;
    struct Case {
        TDockKS* dock;
        QPoint local;
        bool right;
    };
    // The expected points are relative to the button: below it in the top dock, at its right edge
    // in the left dock, and at its left edge with right alignment in the right dock.
    for (const Case& c : {Case{form.top, {0, 22}, false}, Case{form.left, {23, 0}, false},
                          Case{form.right, {0, 0}, true}}) {
        TToolbarKS* bar = pf::test::MakeToolbar(form.window.get(), "Bar", 1);
        bar->SetDockedTo(c.dock);
        pf::test::Arrange(bar);
        auto* b = static_cast<TToolbarButtonKS*>(bar->OrderList()[0]);
        // Starts with the opposite of the expected value, so the check passes only if MenuPoint
        // really writes the flag.
        bool right = !c.right;
        const QPoint at = b->MenuPoint(&right);
        EXPECT_EQ(at, b->mapToGlobal(c.local)) << c.dock->objectName().toStdString();
        EXPECT_EQ(right, c.right);
        delete bar;
    }
}

TEST_F(ButtonTest, DoubleClickFiresOnlyForADownButton)
{
    Host h;
    int dbl = 0, clicks = 0;
    TToolbarButtonKS* b = h.Button(&clicks);
    b->OnDblClick = [&](TToolbarButtonKS*) { ++dbl; };
    pf::test::DoubleClick(b, QPoint(5, 5));
    EXPECT_EQ(dbl, 0);
    EXPECT_EQ(clicks, 2); // the second press clicks again on its release
    // A toggle: the first click puts it down, so the second press of the double click fires.
    b->SetGroupIndex(1);
    b->SetAllowAllUp(true);
    pf::test::DoubleClick(b, QPoint(5, 5));
    // The second press arrives while the button is down and fires OnDblClick; its release then
    // toggles the button up again, hence the check below.
    EXPECT_EQ(dbl, 1);
    EXPECT_FALSE(b->Down());
}

TEST_F(ButtonTest, HotTrackingNeedsAnActiveApplicationUnlessAskedOtherwise)
{
    Host h;
    TToolbarButtonKS* b = h.Button();
    // under_ is the fixture's answer to which widget is under the pointer; hot tracking asks it as
    // well as the mouse event.
    under_ = b;
    active_ = false;
    pf::test::MoveTo(b, QPoint(5, 5));
    EXPECT_FALSE(b->Hot());
    EXPECT_EQ(TToolbarButtonKS::HotButton(), nullptr);
    b->SetShowBorderWhenInactive(true);
    // A further move makes the button decide again under the new setting.
    pf::test::MoveTo(b, QPoint(6, 5));
    EXPECT_TRUE(b->Hot());
    EXPECT_EQ(b->Look(), lkHot);
    EXPECT_EQ(TToolbarButtonKS::HotButton(), b);
    // The pointer moves elsewhere in the program: the watcher drops the hot button.
    under_ = &h.window;
    // The button itself gets no event here. The watcher hears of a move over another window and
    // compares it with the hot button.
    CallHooks(hkMouseMove, h.window.windowHandle(), 0);
    EXPECT_FALSE(b->Hot());
    EXPECT_EQ(b->Look(), lkUp);
    EXPECT_EQ(TToolbarButtonKS::HotButton(), nullptr);
}

TEST_F(ButtonTest, DeactivationDropsTheHotButton)
{
    Host h;
    TToolbarButtonKS* b = h.Button();
    under_ = b;
    pf::test::MoveTo(b, QPoint(5, 5));
    ASSERT_TRUE(b->Hot());
    // The pointer is still over the button, so the deactivation alone must clear it.
    CallHooks(hkAppActivate, qApp, 0);
    EXPECT_FALSE(b->Hot());
}

TEST_F(ButtonTest, DisablingAndEnablingTheLook)
{
    Host h;
    TToolbarButtonKS* b = h.Button();
    b->SetGroupIndex(1);
    b->SetAllowAllUp(true);
    b->SetDown(true);
    // The disabled look covers the down state without clearing it, which is why enabling brings
    // lkDown back.
    b->setEnabled(false);
    EXPECT_EQ(b->Look(), lkDisabled);
    b->setEnabled(true);
    EXPECT_EQ(b->Look(), lkDown);
    b->SetDown(false);
    b->setEnabled(false);
    b->setEnabled(true);
    EXPECT_EQ(b->Look(), lkUp);
}

TEST_F(ButtonTest, KeysClickDefaultCancelAndAcceleratorButtons)
{
    Host h;
    int c1 = 0, c2 = 0, c3 = 0;
    TToolbarButtonKS* def = h.Button(&c1);
    def->SetDefault(true);
    TToolbarButtonKS* cancel = h.Button(&c2);
    cancel->SetCancel(true);
    TToolbarButtonKS* acc = h.Button(&c3);
    acc->SetCaption("&Go");
    // The result tells whether the key was used. A button without a matching role or modifier
    // returns false, so the key can go on to others.
    EXPECT_TRUE(def->DialogKey(Qt::Key_Return, {}, "\r"));
    EXPECT_FALSE(def->DialogKey(Qt::Key_Return, Qt::ShiftModifier, "\r"));
    EXPECT_TRUE(cancel->DialogKey(Qt::Key_Escape, {}, ""));
    EXPECT_TRUE(acc->DialogKey(Qt::Key_G, Qt::AltModifier, "g"));
    EXPECT_FALSE(acc->DialogKey(Qt::Key_O, {}, "o"));
    // With the caption not shown, its accelerator letter stops working too.
    acc->SetDisplayMode(dmGlyphOnly);
    EXPECT_FALSE(acc->DialogKey(Qt::Key_G, {}, "g"));
    EXPECT_EQ(c1, 1);
    EXPECT_EQ(c2, 1);
    EXPECT_EQ(c3, 1);
    // Through the window, as typed.
    QTest::keyClick(&h.window, Qt::Key_Escape);
    EXPECT_EQ(c2, 2);
}

TEST_F(ButtonTest, ModalResultEndsItsDialog)
{
    QDialog dialog;
    dialog.show();
    auto* b = new TToolbarButtonKS(&dialog);
    b->show();
    // A nonzero result makes the click close the dialog that holds the button and become the
    // dialog's own result.
    b->SetModalResult(2);
    ClickOn(b);
    EXPECT_EQ(dialog.result(), 2);
}

TEST_F(ButtonTest, LatchedButtonsShowTheDitherUnlessFlatAndHot)
{
    Host h;
    TToolbarButtonKS* b = h.Button();
    b->SetGroupIndex(1);
    b->SetAllowAllUp(true);
    b->SetDown(true);
    QImage img = b->Render();
    // The dither is a checkerboard: 4 + 4 is even and gives the highlight, 5 + 4 is odd and gives
    // the face colour.
    EXPECT_EQ(img.pixelColor(4, 4), ColorOf(SysColor::BtnHighlight)); // equal parity
    EXPECT_EQ(img.pixelColor(5, 4), ColorOf(SysColor::BtnFace));
    // The sunken flat frame: shadow on the top-left, highlight on the bottom-right.
    EXPECT_EQ(img.pixelColor(0, 0), ColorOf(SysColor::BtnShadow));
    // The last pixel of a 23 by 22 button.
    EXPECT_EQ(img.pixelColor(22, 21), ColorOf(SysColor::BtnHighlight));
    under_ = b;
    pf::test::MoveTo(b, QPoint(5, 5));
    ASSERT_TRUE(b->Hot());
    img = b->Render();
    EXPECT_EQ(img.pixelColor(4, 4), ColorOf(SysColor::BtnFace));
    // The button is still hot, so the dither comes back because of the flat setting alone.
    b->SetFlat(false);
    img = b->Render();
    EXPECT_EQ(img.pixelColor(4, 4), ColorOf(SysColor::BtnHighlight));
}

TEST_F(ButtonTest, FlatButtonShowsItsBorderOnlyWhileHot)
{
    Host h;
    TToolbarButtonKS* b = h.Button();
    QImage img = b->Render();
    // The corner has the plain face colour, so a flat button that is not hot blends into the bar.
    EXPECT_EQ(img.pixelColor(0, 0), ColorOf(SysColor::BtnFace));
    under_ = b;
    pf::test::MoveTo(b, QPoint(5, 5));
    img = b->Render();
    // Light at the top-left and dark at the bottom-right makes the raised frame, the reverse of
    // the sunken one of a latched button.
    EXPECT_EQ(img.pixelColor(0, 0), ColorOf(SysColor::BtnHighlight));
    EXPECT_EQ(img.pixelColor(22, 21), ColorOf(SysColor::BtnShadow));
}
