// Tool windows: parent changes and their events, floating visibility, keeping windows on the work
// area, the floating frame's hit tests and caption, and the drag, size and close loops.

#include <QTest>

#include "ToolbarTestSupport.h"

using namespace pf;
using namespace pf::test;

namespace {
// Gives these tests their own suite name; active_, which some of them set, comes from the base
// fixture.
class ToolWindowTest : public ToolbarTest {};

} // namespace

TEST_F(ToolWindowTest, ParentChangesFireTheirEventsInOrder)
{
    Form form;
    TToolbarKS* bar = MakeToolbar(form.window.get(), "Bar", 2);
    std::vector<std::string> events;
    // Each handler appends to one list, so the comparison below checks the order as well as the
    // presence of the events.
    bar->OnDockChanging = [&](TCustomToolWindowKS*) { events.push_back("changing"); };
    bar->OnDockChangingEx = [&](TCustomToolWindowKS*, TDockKS* d) {
        events.push_back("changingEx " + (d ? d->objectName().toStdString() : std::string("none")));
    };
    bar->OnRecreating = [&](TCustomToolWindowKS*) { events.push_back("recreating"); };
    bar->OnDockChangingHidden = [&](TCustomToolWindowKS* s, TDockKS*) {
        // Visibility is read at the moment of the event: the bar must already be hidden when this
        // handler runs, although it is visible again at the end.
        events.push_back(std::string("hidden ") + (s->isVisible() ? "no" : "yes"));
    };
    bar->OnRecreated = [&](TCustomToolWindowKS*) { events.push_back("recreated"); };
    bar->OnDockChanged = [&](TCustomToolWindowKS*) { events.push_back("changed"); };
    bar->SetDockedTo(form.top);
    const std::vector<std::string> toTop = {"changing", "changingEx TopDock", "recreating", "hidden yes",
                                            "recreated", "changed"};
    EXPECT_EQ(events, toTop);
    EXPECT_TRUE(bar->isVisible());
    events.clear();
    bar->SetDockedTo(form.top); // the same parent: nothing fires
    EXPECT_TRUE(events.empty());
    // The position is stored while the bar is still docked and becomes the window position once it
    // floats.
    bar->SetFloatPos(300, 250);
    bar->SetDockedTo(nullptr);
    // Floating is passed to the handler as a null dock, so a handler must test the pointer before
    // using it.
    EXPECT_EQ(events[1], "changingEx none");
    EXPECT_TRUE(bar->Floating());
    EXPECT_TRUE(bar->isWindow());
    EXPECT_EQ(bar->pos(), QPoint(300, 250));
    // A dock without bars shrinks to nothing, which gives the space back to the form.
    EXPECT_EQ(form.top->height(), 0);
    EXPECT_TRUE(bar->isVisible());
}

TEST_F(ToolWindowTest, WrongParentsAreRefused)
{
    Form form;
    TToolbarKS* bar = MakeToolbar(form.window.get(), "Bar", 1);
    try {
        bar->SetParent(form.centre);
        FAIL() << "no error";
    } catch (const EInvalidOperation& e) {
        EXPECT_STREQ(e.what(), "A tool window can only be placed on a TDockKS or directly on the form");
    }
    // The refusal comes before any change of parent, so a caller that catches the error still has
    // the bar as it was.
    EXPECT_EQ(bar->parentWidget(), nullptr);
    // With no form behind it, a bar has nothing to float over, so even a null dock is an error
    // here.
    auto* orphan = new TToolbarKS(nullptr);
    orphan->setObjectName("Orphan");
    try {
        orphan->SetDockedTo(nullptr);
        FAIL() << "no error";
    } catch (const EInvalidOperation& e) {
        EXPECT_STREQ(e.what(), "Control 'Orphan' has no parent window");
    }
    // Neither bar ended up with a parent widget that would delete it, so the test does so itself.
    delete orphan;
    delete bar;
}

TEST_F(ToolWindowTest, FloatingWindowsFollowTheFormAndTheApplication)
{
    Form form;
    TToolbarKS* bar = MakeToolbar(form.window.get(), "Bar", 2);
    bar->SetDockedTo(nullptr);
    ASSERT_TRUE(bar->isVisible());
    // The state change reaches the bar through events, so they must be processed before its
    // visibility is checked.
    form.window->setWindowState(Qt::WindowMinimized);
    QApplication::processEvents();
    EXPECT_FALSE(bar->isVisible());
    form.window->setWindowState(Qt::WindowNoState);
    QApplication::processEvents();
    EXPECT_TRUE(bar->isVisible());
    // Another application becomes active: hidden with HideWhenInactive, else an inactive caption.
    active_ = false;
    CallHooks(hkAppActivate, qApp, 0);
    EXPECT_FALSE(bar->isVisible());
    // The setting acts at once: the bar comes back without another activation event.
    bar->SetHideWhenInactive(false);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->InactiveCaption());
    active_ = true;
    CallHooks(hkAppActivate, qApp, 1);
    EXPECT_FALSE(bar->InactiveCaption());
    // Hidden by the program: stays hidden whatever the form does.
    bar->SetVisible(false);
    // Showing the form brings back bars that the form's state had hidden; this one was hidden by
    // SetVisible, and that choice must win.
    form.window->hide();
    form.window->show();
    QApplication::processEvents();
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(ToolWindowTest, AFloatingToolbarShowsWhenTheProgramItselfBecomesActive)
{
    // The real answer, not the seam; the program has no active window yet.
    SetApplicationIsActiveSeam({});
    // The test needs to start inactive; if the program is active already, the transition it checks
    // cannot happen.
    if (ApplicationIsActive())
        GTEST_SKIP() << "an earlier window made the program active";
    // A plain widget takes the place of Form here because the window must stay unshown until the
    // bar has been set to float.
    QWidget form;
    form.setGeometry(100, 100, 400, 300);
    TToolbarKS* bar = MakeToolbar(&form, "Bar", 2);
    bar->SetDockedTo(nullptr);
    EXPECT_FALSE(bar->isVisible());
    // The window system activates the form as it appears; the activation reaches the toolbar
    // before the form counts as the active window, and the toolbar must show all the same.
    form.show();
    form.activateWindow();
    // Runs the event loop until the window is active or the wait times out, so activation that
    // arrives late is still seen.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_TRUE(ApplicationIsActive());
    EXPECT_TRUE(bar->isVisible());
    delete bar;
}

TEST_F(ToolWindowTest, MoveOnScreenKeepsTheTopLeftCornerOnTheWorkArea)
{
    Form form;
    TToolbarKS* bar = MakeToolbar(form.window.get(), "Bar", 2);
    bar->SetDockedTo(nullptr);
    const QSize s = bar->size();
    struct Case {
        QPoint at;
        bool onlyIfHidden;
        QPoint expect;
    } cases[] = {
        {{1590, 100}, false, {1600 - s.width(), 100}},               // off the right
        {{100, 990}, false, {100, 1000 - s.height()}},               // off the bottom
        {{-30, -20}, false, {0, 0}},                                 // off the top-left
        {{5000, 5000}, true, {1600 - s.width(), 1000 - s.height()}}, // entirely off
        {{1590, 100}, true, {1590, 100}},                            // partly on: left alone
    };
    for (const Case& c : cases) {
        bar->SetFloatPos(c.at.x(), c.at.y());
        bar->MoveOnScreen(c.onlyIfHidden);
        EXPECT_EQ(bar->pos(), c.expect) << c.at.x() << "," << c.at.y();
    }
    // A window wider than the work area: the left edge wins.
    bar->SetFloatPos(-100, 10);
    bar->resize(2000, bar->height());
    // Fitting the right edge alone would give 1600 - 2000 = -400. The result 0 shows that the left
    // limit has the last word, which keeps the start of the caption reachable.
    bar->MoveOnScreen(false);
    EXPECT_EQ(bar->x(), 0);
}

TEST_F(ToolWindowTest, FloatingHitTestsForToolbars)
{
    Form form;
    TToolbarKS* bar = MakeToolbar(form.window.get(), "Bar", 4);
    bar->SetDockedTo(nullptr);
    Arrange(bar);
    // The points are derived from the arranged size, so they hold for any button size. H / 2 + 4
    // lies below the middle because the caption takes up part of the top.
    const int W = bar->width(), H = bar->height();
    struct Case {
        QPoint p;
        int ht;
    } cases[] = {
        {{W / 2, 1}, HTTOP},
        {{1, 1}, HTTOP}, // no corners for toolbars: the top band is tested first
        {{W / 2, H - 2}, HTBOTTOM},
        {{1, H / 2 + 4}, HTLEFT},
        {{W - 2, H / 2 + 4}, HTRIGHT},
        {{10, 8}, HTCLIENT},        // caption
        {{W - 8, 8}, HTCLOSE},      // close button
        {{10, H / 2 + 4}, HTCLIENT} // client
    };
    for (const Case& c : cases)
        EXPECT_EQ(bar->HitTest(c.p), c.ht) << c.p.x() << "," << c.p.y();
    bar->SetCloseButton(false);
    // Without the button the same point counts as caption again.
    EXPECT_EQ(bar->HitTest(QPoint(W - 8, 8)), HTCLIENT);
    bar->SetDockedTo(form.top);
    // The same point was HTTOP while the bar floated; a docked bar has no sizing edges.
    EXPECT_EQ(bar->HitTest(QPoint(1, 1)), HTCLIENT); // docked frames drag
}

TEST_F(ToolWindowTest, CaptionShortening)
{
    // Five units per character make the limits easy to check: the nine letters of "Transport" need
    // exactly 45.
    const auto width = [](const QString& s) { return 5 * static_cast<int>(s.size()); };
    EXPECT_EQ(ShortenCaption("Transport", 45, width), "Transport");
    // At 44 the full text no longer fits. "Transp..." would also need 45, so one more letter goes,
    // and "Trans..." needs 40.
    EXPECT_EQ(ShortenCaption("Transport", 44, width), "Trans...");
    // "T..." needs 20 and is returned although only 10 are available: shortening stops at one
    // letter, so a caller must still clip what it draws.
    EXPECT_EQ(ShortenCaption("Transport", 10, width), "T...");
    EXPECT_EQ(ShortenCaption("Transport", 0, width), "T...");
}

TEST_F(ToolWindowTest, MulDivRoundsToNearest)
{
    EXPECT_EQ(MulDiv(10, 3, 4), 8);  // 7.5
    EXPECT_EQ(MulDiv(10, 1, 4), 3);  // 2.5
    // Halves round away from zero, so -2.5 gives -3, the mirror image of the line above.
    EXPECT_EQ(MulDiv(-10, 1, 4), -3);
    EXPECT_EQ(MulDiv(7, 2, 3), 5);   // 4.67
    // A zero divisor gives -1 instead of a division error; the caller cannot tell this from a real
    // result of -1.
    EXPECT_EQ(MulDiv(1, 1, 0), -1);
}

// ---- dragging ----

TEST_F(ToolWindowTest, DragFromTheTopDockToFloatingAndBack)
{
    Form form;
    TToolbarKS* bar = MakeToolbar(form.window.get(), "Bar", 4);
    bar->SetDockedTo(form.top);
    Arrange(bar);
    const QPoint grip(5, 10);
    // Taken before the drag begins, so later positions do not depend on where the bar is by then.
    const QPoint start = bar->mapToGlobal(grip);
    bar->BeginMoving(grip, {});
    // Before any movement the target is the dock the bar is in and the outline covers the bar, so
    // a press without a move changes nothing.
    EXPECT_EQ(bar->MoveTarget(), form.top);
    EXPECT_EQ(bar->MoveOutline().topLeft(), bar->mapToGlobal(QPoint(0, 0)));
    // Down into the centre of the window: floating, the grab point keeps its proportion.
    const QPoint drop = start + QPoint(40, 150);
    bar->MoveStep(drop);
    EXPECT_EQ(bar->MoveTarget(), nullptr);
    const QSize floatShape = bar->ShapeFor(nullptr);
    EXPECT_EQ(bar->MoveOutline().size(), floatShape);
    // Pixels run from 0 to width - 1, so the proportion uses sizes less one: a grab on the last
    // column of the docked bar maps to the last column of the floating shape.
    const int cw = bar->width() - 1, ch = bar->height() - 1;
    const QPoint expect(drop.x() - MulDiv(floatShape.width() - 1, grip.x(), cw),
                        drop.y() - MulDiv(floatShape.height() - 1, grip.y(), ch));
    EXPECT_EQ(bar->MoveOutline().topLeft(), expect);
    ASSERT_TRUE(bar->OutlineWindow());
    EXPECT_TRUE(bar->OutlineWindow()->isVisible());
    // The outline lies under the pointer; if it took mouse events, the bar would lose the moves
    // that drive the drag.
    EXPECT_TRUE(bar->OutlineWindow()->testAttribute(Qt::WA_TransparentForMouseEvents));
    bar->EndMoving(true);
    // The outline window is hidden and still exists, so it can be asked after the drag has ended.
    EXPECT_FALSE(bar->OutlineWindow()->isVisible());
    EXPECT_TRUE(bar->Floating());
    EXPECT_EQ(bar->pos(), expect);
    EXPECT_EQ(bar->FloatLeft(), expect.x());
    EXPECT_EQ(form.top->height(), 0);
    // Back up over the (empty) top dock by the caption.
    const QPoint cap(30, 8);
    bar->BeginMoving(cap, {});
    // The dock has no height now, so its top edge is the place to aim at.
    const QPoint topDock = form.top->mapToGlobal(QPoint(100, 0));
    bar->MoveStep(topDock);
    EXPECT_EQ(bar->MoveTarget(), form.top);
    bar->EndMoving(true);
    EXPECT_EQ(bar->DockedTo(), form.top);
    EXPECT_EQ(form.top->height(), 26);
}

TEST_F(ToolWindowTest, ControlKeepsTheOutlineFloatingAndEscapeCancels)
{
    Form form;
    TToolbarKS* bar = MakeToolbar(form.window.get(), "Bar", 4);
    bar->SetDockedTo(form.top);
    Arrange(bar);
    const QRect before = bar->geometry();
    // The pointer is over the dock from the start, so it is the modifier alone that leaves the
    // drag without a target.
    bar->BeginMoving(QPoint(5, 10), Qt::ControlModifier);
    EXPECT_EQ(bar->MoveTarget(), nullptr);
    // The target is worked out again without a mouse move, from the last pointer position.
    bar->SetNoDock(false); // Control released: docks again at once
    EXPECT_EQ(bar->MoveTarget(), form.top);
    bar->SetNoDock(true);
    QTest::keyClick(bar, Qt::Key_Escape);
    EXPECT_FALSE(bar->Moving());
    EXPECT_EQ(bar->DockedTo(), form.top);
    // The drag was set to float when Escape came; an unchanged geometry shows that nothing of that
    // was applied.
    EXPECT_EQ(bar->geometry(), before);
}

TEST_F(ToolWindowTest, DragByMouseEventsAndASecondPressCancels)
{
    Form form;
    TToolbarKS* bar = MakeToolbar(form.window.get(), "Bar", 4);
    bar->SetDockedTo(form.top);
    Arrange(bar);
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(5, 10));
    EXPECT_TRUE(bar->Moving());
    // From the press at 5,10 this is a move by 40,150, the same as in the test that drags to
    // floating.
    pf::test::MoveTo(bar, QPoint(45, 160));
    EXPECT_EQ(bar->MoveTarget(), nullptr);
    // The pointer is at a place where a release would float the bar, yet the second button drops
    // the drag and the bar stays docked.
    QTest::mousePress(bar, Qt::RightButton, {}, QPoint(45, 160));
    EXPECT_FALSE(bar->Moving());
    EXPECT_EQ(bar->DockedTo(), form.top);
    // A press on a button is the button's.
    QTest::mousePress(bar, Qt::LeftButton, {}, bar->OrderList()[0]->geometry().center());
    EXPECT_FALSE(bar->Moving());
    QTest::mouseRelease(bar, Qt::LeftButton, {}, bar->OrderList()[0]->geometry().center());
}

TEST_F(ToolWindowTest, CatchZonesOfADock)
{
    Form form;
    TToolbarKS* a = MakeToolbar(form.window.get(), "A", 2);
    a->SetDockedTo(form.top);
    TToolbarKS* bar = MakeToolbar(form.window.get(), "Bar", 2);
    bar->SetDockedTo(nullptr);
    Arrange(bar);
    bar->BeginMoving(QPoint(0, 0), {}); // grabbed at the top-left: a = c = 0
    // QRect's right and bottom are the last column and row inside, so dock.right() must still
    // catch and dock.right() + 1 must not.
    const QRect dock(form.top->mapToGlobal(QPoint(0, 0)), form.top->size());
    struct Case {
        QPoint p;
        bool catches;
    } cases[] = {
        {{dock.left() + 50, dock.top() - 20}, true},   // 20 pixels above
        {{dock.left() + 50, dock.top() - 21}, false},
        {{dock.left() + 50, dock.bottom()}, true},      // the last row of the dock
        {{dock.left() - 32, dock.top() + 5}, true},     // 32 pixels before its start
        {{dock.left() - 33, dock.top() + 5}, false},
        {{dock.right(), dock.top() + 5}, true},
        {{dock.right() + 1, dock.top() + 5}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bar->CanDockTo(form.top, c.p), c.catches) << c.p.x() - dock.left() << "," << c.p.y() - dock.top();
    // An empty dock still catches a pointer within a pixel of its edge line.
    EXPECT_EQ(form.bottom->height(), 0);
    const QPoint bottom = form.bottom->mapToGlobal(QPoint(50, 0));
    EXPECT_TRUE(bar->CanDockTo(form.bottom, bottom));
    // Ends the drag without applying it, so no drag is open when the form goes away.
    bar->EndMoving(false);
}

TEST_F(ToolWindowTest, RefusedDocksAreSkipped)
{
    Form form;
    TToolbarKS* bar = MakeToolbar(form.window.get(), "Bar", 2);
    bar->SetDockedTo(form.top);
    Arrange(bar);
    int asked = 0;
    form.top->OnRequestDock = [&](TDockKS*, TCustomToolWindowKS*, bool& accept) {
        ++asked;
        accept = false;
    };
    bar->BeginMoving(QPoint(5, 10), {});
    // Without this count a missing target could also mean that the dock was never a candidate.
    EXPECT_GT(asked, 0);
    // Even the dock the bar already sits in is asked, and a refusal there leaves the outline
    // floating.
    EXPECT_EQ(bar->MoveTarget(), nullptr);
    bar->EndMoving(false);
}

TEST_F(ToolWindowTest, DroppingNearARowBoundaryMakesANewRow)
{
    Form form;
    TToolbarKS* a = MakeToolbar(form.window.get(), "A", 2);
    TToolbarKS* b = MakeToolbar(form.window.get(), "B", 2);
    a->SetDockedTo(form.top);
    // The position is set before docking so that b lands to the right of a in the same row.
    b->SetDockPos(200);
    b->SetDockedTo(form.top);
    Arrange(b);
    // Grab b at its vertical centre and drop it with its centre at the top of row 0.
    const QPoint grab(5, b->height() / 2);
    b->BeginMoving(grab, {});
    // Two pixels into row 0 is close enough to its upper boundary to mean "before this row": b
    // takes row 0 and pushes a down to row 1.
    b->MoveStep(form.top->mapToGlobal(QPoint(300, 2)));
    ASSERT_EQ(b->MoveTarget(), form.top);
    b->EndMoving(true);
    EXPECT_EQ(b->DockRow(), 0);
    EXPECT_EQ(a->DockRow(), 1);
    // Into the middle of the other row: joins it.
    b->BeginMoving(grab, {});
    // Rows are 26 high, so row 1 spans 26 to 52 and 39 is its middle. Once b joins it, b's old row
    // is empty and goes away, which makes a's row number 0 again.
    b->MoveStep(form.top->mapToGlobal(QPoint(300, 26 + 13)));
    b->EndMoving(true);
    EXPECT_EQ(b->DockRow(), 0);
    EXPECT_EQ(a->DockRow(), 0);
    EXPECT_EQ(form.top->height(), 26);
}

TEST_F(ToolWindowTest, NoDragInADockThatDoesNotAllowIt)
{
    Form form;
    form.top->SetAllowDrag(false);
    TToolbarKS* bar = MakeToolbar(form.window.get(), "Bar", 2);
    bar->SetDockedTo(form.top);
    Arrange(bar);
    // This point lies on the bar's frame, clear of the buttons, so the dock's setting is what
    // stops the drag.
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_FALSE(bar->Moving());
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(1, 1));
    // A dock that forbids dragging also drops out as a target, which leaves three candidates.
    const auto docks = bar->CandidateDocks();
    EXPECT_EQ(std::count(docks.begin(), docks.end(), form.top), 0);
    EXPECT_EQ(docks.size(), 3u);
}

TEST_F(ToolWindowTest, DoubleClicksFloatAndDock)
{
    Form form;
    TToolbarKS* a = MakeToolbar(form.window.get(), "A", 2);
    TToolbarKS* bar = MakeToolbar(form.window.get(), "Bar", 2);
    a->SetDockedTo(form.top);
    bar->SetDockPos(100);
    bar->SetDockedTo(form.top);
    // The second double click docks the bar here; the default dock has to be known before the bar
    // floats.
    bar->SetDefaultDock(form.top);
    Arrange(bar);
    bar->SetFloatPos(400, 300);
    // Left of the first button, on the docked frame; the double click at 20,8 further down hits
    // the caption of the floating window.
    pf::test::DoubleClick(bar, QPoint(3, 10));
    EXPECT_TRUE(bar->Floating());
    EXPECT_EQ(bar->pos(), QPoint(400, 300));
    pf::test::DoubleClick(bar, QPoint(20, 8));
    EXPECT_EQ(bar->DockedTo(), form.top);
    EXPECT_EQ(bar->DockRow(), 0);
    // The bar was docked with position 100 and comes back at 0, so the old position is not
    // restored.
    EXPECT_EQ(bar->x(), 0); // ahead of every bar of row 0
    EXPECT_GT(a->x(), 0);
}

TEST_F(ToolWindowTest, CloseButtonClosesOnlyWhenReleasedOverIt)
{
    Form form;
    TToolbarKS* bar = MakeToolbar(form.window.get(), "Bar", 3);
    bar->SetDockedTo(nullptr);
    Arrange(bar);
    int closed = 0;
    bar->OnClose = [&](TCustomToolWindowKS*) { ++closed; };
    const QPoint close = bar->CloseButtonRect().center();
    QTest::mousePress(bar, Qt::LeftButton, {}, close);
    EXPECT_TRUE(bar->CloseButtonPressed());
    // The press is still held; leaving the button only lifts it, and coming back before the
    // release could still close the bar.
    pf::test::MoveTo(bar, QPoint(10, 30));
    EXPECT_FALSE(bar->CloseButtonPressed());
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(10, 30));
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(bar->Visible());
    QTest::mousePress(bar, Qt::LeftButton, {}, close);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, close);
    EXPECT_EQ(closed, 1);
    // Visible() is the bar's own setting and isVisible() is what Qt shows; closing must clear
    // both, or the bar could reappear with the form.
    EXPECT_FALSE(bar->Visible());
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(ToolWindowTest, SizingAFloatingToolbarStepsBetweenWrappedLayouts)
{
    Form form;
    auto* bar = new TToolbarKS(form.window.get());
    bar->setObjectName("Bar");
    for (int i = 0; i < 4; ++i)
        new TToolbarButtonKS(bar);
    bar->SetDockedTo(nullptr);
    bar->SetFloatPos(200, 200);
    Arrange(bar);
    // Sizes of the whole window minus these two give client sizes, in which the layouts below are
    // counted.
    const int fw = 2 * kFloatFrame, fh = 2 * kFloatFrame + kSmallCaption;
    ASSERT_EQ(bar->size(), QSize(100 + fw, 25 + fh));
    // Kept in global coordinates, so every step can be written as a distance from the press.
    const QPoint right = bar->mapToGlobal(QPoint(bar->width() - 2, bar->height() / 2 + 5));
    ASSERT_EQ(bar->HitTest(bar->mapFromGlobal(right)), HTRIGHT);
    QTest::mousePress(bar, Qt::LeftButton, {}, bar->mapFromGlobal(right));
    ASSERT_TRUE(bar->Sizing());
    // Layouts: one row (100), two per row (54), one per row (31) client widths.
    std::vector<int> widths;
    for (const auto& e : bar->SizingList())
        widths.push_back(e.outer.width() - fw);
    // Of the two layouts two rows high (3 + 1 and 2 + 2 buttons) only the narrower is listed.
    EXPECT_EQ(widths, (std::vector<int>{100, 54, 31}));
    EXPECT_EQ(bar->SnapDistance(), 12);
    // Within the snap distance nothing changes; farther it steps to the next narrower layout.
    bar->SizeStep(right - QPoint(5, 0));
    EXPECT_EQ(bar->SizeOutline().width(), 100 + fw);
    // The pointer asks for 100 - 30 = 70, which is past the snap distance of 12, so the outline
    // drops to the next listed width, 54.
    bar->SizeStep(right - QPoint(30, 0));
    EXPECT_EQ(bar->SizeOutline().width(), 54 + fw);
    // Two rows of 22 and 3 pixels of margin make 47, the client height checked at the end.
    EXPECT_EQ(bar->SizeOutline().height(), 2 + 44 + 1 + fh);
    // Growing again picks the smallest wider layout.
    bar->SizeStep(right - QPoint(28, 0));
    EXPECT_EQ(bar->SizeOutline().width(), 100 + fw);
    bar->SizeStep(right - QPoint(40, 0));
    EXPECT_EQ(bar->SizeOutline().width(), 54 + fw);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, bar->mapFromGlobal(right - QPoint(40, 0)));
    EXPECT_FALSE(bar->Sizing());
    // What is stored is the width of the chosen layout, not the 60 the pointer asked for.
    EXPECT_EQ(bar->FloatRightX(), 54);
    Arrange(bar);
    EXPECT_EQ(bar->ClientSize(), QSize(54, 47));
    // Dragging the right edge must leave the top-left corner where it was.
    EXPECT_EQ(bar->pos(), QPoint(200, 200));
}

TEST_F(ToolWindowTest, EscapeCancelsSizing)
{
    Form form;
    TToolbarKS* bar = MakeToolbar(form.window.get(), "Bar", 4);
    bar->SetDockedTo(nullptr);
    Arrange(bar);
    const QSize before = bar->size();
    const QPoint right(bar->width() - 2, bar->height() / 2 + 5);
    QTest::mousePress(bar, Qt::LeftButton, {}, right);
    // Calls the step directly with a distance well past the snap, so there is a changed outline
    // for Escape to discard.
    bar->SizeStep(bar->mapToGlobal(right) - QPoint(60, 0));
    QTest::keyClick(bar, Qt::Key_Escape);
    EXPECT_FALSE(bar->Sizing());
    // Zero is the value of a bar that has not been sized, so the cancelled drag stored nothing.
    EXPECT_EQ(bar->FloatRightX(), 0);
    EXPECT_EQ(bar->size(), before);
}
