// The pane's gestures, driven by real mouse and key events (with their modifier keys).

#include "PatcherFixture.h"

#include <QMouseEvent>

using pf::Rect;
using pf::SysColor;
using namespace pf::test;

using PatcherGestures = PatcherFixture;

namespace {

bool Selected(KSPatcherPanel* p, std::initializer_list<KSPatcherNode*> nodes)
{
    if (p->SelectedNodeCount() != static_cast<int>(nodes.size()))
        return false;
    int i = 0;
    for (KSPatcherNode* n : nodes)
        if (p->SelectedNodes(i++) != n || !n->Selected())
            return false;
    return true;
}

} // namespace

TEST_F(PatcherGestures, APressPicksTheTopMostBoxAndRaisesIt)
{
    KSPatcherNode* under = panel->AddNode(100, 100, "under", 1, 1);
    KSPatcherNode* over = panel->AddNode(130, 105, "over", 1, 1);
    const QPoint both(140, 115);
    ASSERT_EQ(panel->NodeIndexAt(both.x(), both.y()), 0); // the bottom-most holds it too
    Press(panel, both);
    Release(panel, both);
    EXPECT_TRUE(Selected(panel, {over}));
    const QPoint underOnly(105, 115);
    Press(panel, underOnly);
    Release(panel, underOnly);
    EXPECT_TRUE(Selected(panel, {under}));
    EXPECT_EQ(panel->GetNodes(1), under);
    // Now on top, it wins the shared point.
    Press(panel, both);
    Release(panel, both);
    EXPECT_TRUE(Selected(panel, {under}));
}

TEST_F(PatcherGestures, ClickSelectsOneBoxOfManyAndADragMovesThemAll)
{
    Listen();
    KSPatcherNode* a = panel->AddNode(20, 20, "a", 1, 1);
    KSPatcherNode* b = panel->AddNode(120, 20, "b", 1, 1);
    KSPatcherNode* c = panel->AddNode(220, 20, "c", 1, 1);
    panel->SelectAll();
    Press(panel, Body(b));
    Release(panel, Body(b));
    EXPECT_TRUE(Selected(panel, {b}));
    EXPECT_TRUE(log.empty());

    panel->SelectAll();
    int mouseMoves = 0;
    panel->OnMouseMove = [&](QWidget*, pf::ShiftState, int, int) { ++mouseMoves; };
    panel->SetModified(false);
    const QPoint start = Body(b);
    Press(panel, start);
    EXPECT_TRUE(panel->DraggingNodes());
    Move(panel, start + QPoint(10, 5));
    Move(panel, start + QPoint(30, 20));
    EXPECT_TRUE(panel->ShowingWorkBitmap());
    EXPECT_EQ(mouseMoves, 0); // none while boxes are dragged
    EXPECT_TRUE(panel->Modified());
    Release(panel, start + QPoint(30, 20));
    EXPECT_FALSE(panel->DraggingNodes());
    EXPECT_FALSE(panel->ShowingWorkBitmap());
    // The click on b raised it: the selection follows the list.
    EXPECT_TRUE(Selected(panel, {a, c, b}));
    EXPECT_EQ(log, (std::vector<std::string>{"move a 50,40", "move c 250,40", "move b 150,40"}));
}

TEST_F(PatcherGestures, DraggedLinesFollowTheBoxes)
{
    KSPatcherNode* a = panel->AddNode(20, 20, "a", 1, 1);
    KSPatcherNode* b = panel->AddNode(20, 150, "b", 1, 1);
    KSPatcherConnection* ab = panel->AddConnection(a, 0, b, 0);
    const QPoint start = Body(b);
    Press(panel, start);
    Move(panel, start + QPoint(100, 0));
    EXPECT_EQ(ab->EndPoint(), b->InletPoint(0));
    const QImage shown = panel->ScreenPicture();
    const QImage still = panel->BackBitmap();
    // The moving box is drawn on the work bitmap only; the back bitmap holds the still picture.
    const QPoint face(b->GetLeft() + 2, b->GetTop() + 6);
    EXPECT_EQ(shown.pixelColor(face), pf::ColorOf(SysColor::ActiveCaption));
    EXPECT_EQ(still.pixelColor(face), pf::ColorOf(SysColor::Window));
    Release(panel, start + QPoint(100, 0));
    EXPECT_EQ(panel->BackBitmap().pixelColor(face), pf::ColorOf(SysColor::ActiveCaption));
}

TEST_F(PatcherGestures, ShiftClickAddsAndRemoves)
{
    KSPatcherNode* a = panel->AddNode(20, 20, "a", 1, 1);
    KSPatcherNode* b = panel->AddNode(120, 20, "b", 1, 1);
    panel->SelectOnly(a);
    struct Step {
        KSPatcherNode* node;
        std::vector<KSPatcherNode*> after;
    };
    // Shift-click on the only selected box keeps it; on one of two deselects it.
    const Step steps[] = {{a, {a}}, {b, {a, b}}, {a, {b}}, {b, {b}}, {a, {b, a}}};
    for (const Step& s : steps) {
        Press(panel, Body(s.node), Qt::ShiftModifier);
        EXPECT_FALSE(panel->DraggingNodes());
        Move(panel, Body(s.node) + QPoint(5, 0), Qt::ShiftModifier);
        Release(panel, Body(s.node) + QPoint(5, 0), Qt::ShiftModifier);
        ASSERT_EQ(panel->SelectedNodeCount(), static_cast<int>(s.after.size())) << s.node->Caption().toStdString();
        for (std::size_t i = 0; i < s.after.size(); ++i)
            EXPECT_EQ(panel->SelectedNodes(static_cast<int>(i)), s.after[i]);
    }
    EXPECT_EQ(a->GetLeft(), 20); // nothing was dragged
}

TEST_F(PatcherGestures, DrawingALineFromAnOutletToAnInlet)
{
    Listen();
    KSPatcherNode* A = panel->AddNode(50, 50, "A", 1, 1);
    KSPatcherNode* B = panel->AddNode(250, 200, "B", 2, 1);
    Press(panel, Out(A, 0));
    EXPECT_TRUE(panel->Connecting());
    EXPECT_EQ(panel->SelectedNodeCount(), 0);
    Move(panel, {150, 120});
    // The line follows the pointer on the screen only.
    const QPoint onLine = (A->OutletPoint(0) + QPoint(150, 120)) / 2;
    auto inkNear = [](const QImage& img, QPoint p) {
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                if (img.pixelColor(p + QPoint(dx, dy)) == pf::ColorOf(SysColor::WindowText))
                    return true;
        return false;
    };
    EXPECT_TRUE(inkNear(panel->ScreenPicture(), onLine));
    EXPECT_FALSE(inkNear(panel->BackBitmap(), onLine));
    Move(panel, In(B, 1));
    EXPECT_EQ(panel->CurrentNode(), B);
    EXPECT_EQ(panel->HighlightedInlet(), 1);
    const QPoint hole(B->GetLeft() + 20 + 10, B->GetTop() + 3);
    EXPECT_EQ(panel->ScreenPicture().pixelColor(hole), pf::ColorOf(SysColor::DkShadow3D));
    EXPECT_EQ(panel->BackBitmap().pixelColor(hole), pf::ColorOf(SysColor::BtnFace));
    Release(panel, In(B, 1));
    EXPECT_FALSE(panel->Connecting());
    EXPECT_EQ(log, (std::vector<std::string>{"create A:0>B:1"}));
    ASSERT_EQ(panel->GetConnectionCount(), 1);
    EXPECT_EQ(Name(panel->GetConnections(0)), "A:0>B:1");
    EXPECT_TRUE(B->IsInletConnected(1));
    EXPECT_FALSE(inkNear(panel->ScreenPicture(), onLine));

    // A refusing handler leaves no line.
    abortCreate = true;
    Press(panel, Out(A, 0));
    Move(panel, In(B, 0));
    Release(panel, In(B, 0));
    EXPECT_EQ(log.back(), "create A:0>B:0");
    EXPECT_EQ(panel->GetConnectionCount(), 1);
}

TEST_F(PatcherGestures, OnlyAPortOfTheOtherKindOnAnotherBoxIsOffered)
{
    Listen();
    KSPatcherNode* A = panel->AddNode(50, 50, "A", 1, 1);
    KSPatcherNode* B = panel->AddNode(250, 200, "B", 1, 1);
    Press(panel, Out(A, 0));
    Move(panel, Out(B, 0)); // another outlet
    EXPECT_EQ(panel->HighlightedOutlet(), -1);
    EXPECT_EQ(panel->HighlightedInlet(), -1);
    Move(panel, In(A, 0)); // its own box's inlet
    EXPECT_EQ(panel->HighlightedInlet(), -1);
    EXPECT_EQ(panel->CurrentNode(), A);
    Release(panel, In(A, 0));
    EXPECT_EQ(panel->GetConnectionCount(), 0);

    // Straight from a highlighted inlet of B onto an inlet of the start box: the highlight goes.
    Press(panel, Out(A, 0));
    Move(panel, In(B, 0));
    EXPECT_EQ(panel->HighlightedInlet(), 0);
    Move(panel, In(A, 0));
    EXPECT_EQ(panel->HighlightedInlet(), -1);
    Release(panel, In(A, 0));
    EXPECT_EQ(panel->GetConnectionCount(), 0);

    // Released over nothing: no line, no event.
    Press(panel, Out(A, 0));
    Move(panel, {500, 350});
    Release(panel, {500, 350});
    EXPECT_EQ(panel->GetConnectionCount(), 0);
    EXPECT_TRUE(log.empty());
}

TEST_F(PatcherGestures, FromAnInletTheBoxUnderThePointerIsTheSource)
{
    Listen();
    KSPatcherNode* A = panel->AddNode(50, 50, "A", 1, 2);
    KSPatcherNode* B = panel->AddNode(250, 200, "B", 1, 1);
    Press(panel, In(B, 0));
    Move(panel, Out(A, 1));
    EXPECT_EQ(panel->HighlightedOutlet(), 1);
    Release(panel, Out(A, 1));
    EXPECT_EQ(log, (std::vector<std::string>{"create A:1>B:0"}));
    ASSERT_EQ(panel->GetConnectionCount(), 1);
    EXPECT_EQ(panel->GetConnections(0)->Source(), A);
}

TEST_F(PatcherGestures, HoverHighlightsThePortUnderThePointer)
{
    KSPatcherNode* A = panel->AddNode(50, 50, "A", 2, 1);
    Move(panel, In(A, 1));
    EXPECT_EQ(panel->CurrentNode(), A);
    EXPECT_EQ(panel->HighlightedInlet(), 1);
    Move(panel, Out(A, 0));
    EXPECT_EQ(panel->HighlightedInlet(), -1);
    EXPECT_EQ(panel->HighlightedOutlet(), 0);
    Move(panel, Body(A));
    EXPECT_EQ(panel->HighlightedOutlet(), -1);
    EXPECT_EQ(panel->CurrentNode(), nullptr);
}

TEST_F(PatcherGestures, RubberBandSelectsTheBoxesItTouchesInEitherDirection)
{
    KSPatcherNode* a = panel->AddNode(30, 5, "a", 1, 1);   // overlaps the band's top edge
    KSPatcherNode* b = panel->AddNode(5, 45, "b", 1, 1);   // overlaps its bottom-left corner
    KSPatcherNode* c = panel->AddNode(52, 60, "c", 1, 1);  // outside
    KSPatcherNode* d = panel->AddNode(300, 300, "d", 1, 1);
    panel->AddConnection(a, 0, d, 0);
    ASSERT_EQ(panel->NodeIndexAt(10, 10), -1);
    ASSERT_EQ(panel->NodeIndexAt(50, 50), -1);
    const std::pair<QPoint, QPoint> drags[] = {{{10, 10}, {50, 50}}, {{50, 50}, {10, 10}}};
    for (const auto& [from, to] : drags) {
        FocusPanel();
        Press(panel, from);
        EXPECT_TRUE(panel->RubberBanding());
        EXPECT_EQ(panel->SelectedNodeCount(), 0);
        Move(panel, (from + to) / 2);
        Move(panel, to);
        EXPECT_TRUE(Selected(panel, {a, b}));
        EXPECT_EQ(panel->SelectedConnectionCount(), 0);
        // The band is on the screen, not in the picture.
        const QPoint edge(std::min(from.x(), to.x()), 30);
        EXPECT_EQ(panel->ScreenPicture().pixelColor(edge), QColor(128, 128, 128));
        EXPECT_EQ(panel->BackBitmap().pixelColor(edge), pf::ColorOf(SysColor::Window));
        Release(panel, to);
        EXPECT_FALSE(panel->RubberBanding());
        EXPECT_EQ(panel->ScreenPicture().pixelColor(edge), pf::ColorOf(SysColor::Window));
        EXPECT_TRUE(Selected(panel, {a, b}));
    }
    (void)c;
}

TEST_F(PatcherGestures, TheFirstPressIntoAnUnfocusedPaneKeepsTheSelection)
{
    KSPatcherNode* a = panel->AddNode(30, 30, "a", 1, 1);
    FocusOther();
    Press(panel, {400, 300});
    EXPECT_TRUE(panel->hasFocus());
    Release(panel, {400, 300});
    EXPECT_TRUE(Selected(panel, {a}));
    Press(panel, {400, 300});
    Release(panel, {400, 300});
    EXPECT_EQ(panel->SelectedNodeCount(), 0);
}

TEST_F(PatcherGestures, RightClicks)
{
    KSPatcherNode* a = panel->AddNode(50, 30, "a", 1, 1);
    KSPatcherNode* b = panel->AddNode(50, 200, "b", 1, 1);
    KSPatcherConnection* ab = panel->AddConnection(a, 0, b, 0);
    int seen = -1;
    panel->OnMouseDown = [&](QWidget*, pf::MouseButton, pf::ShiftState, int, int) {
        seen = panel->SelectedNodeCount();
    };
    // On a box that is not selected: it alone, before OnMouseDown.
    Press(panel, Body(a), {}, Qt::RightButton);
    Release(panel, Body(a), {}, Qt::RightButton);
    EXPECT_TRUE(Selected(panel, {a}));
    EXPECT_EQ(seen, 1);
    // On a selected box of several: the selection stays.
    panel->SelectAll();
    Press(panel, Body(b), {}, Qt::RightButton);
    Release(panel, Body(b), {}, Qt::RightButton);
    EXPECT_EQ(panel->SelectedNodeCount(), 2);
    // On a line: the line alone.
    const QPoint onLine(a->OutletPoint(0).x(), 120);
    Press(panel, onLine);
    Release(panel, onLine);
    EXPECT_EQ(panel->SelectedNodeCount(), 0);
    ASSERT_EQ(panel->SelectedConnectionCount(), 1);
    EXPECT_EQ(panel->ScreenPicture().pixelColor(onLine + QPoint(1, 0)), pf::ColorOf(SysColor::WindowText));
    // On empty space: nothing selected, and the line is drawn thin at once.
    Press(panel, {400, 300}, {}, Qt::RightButton);
    Release(panel, {400, 300}, {}, Qt::RightButton);
    EXPECT_EQ(panel->SelectedConnectionCount(), 0);
    EXPECT_FALSE(ab->Selected());
    EXPECT_EQ(panel->ScreenPicture().pixelColor(onLine + QPoint(1, 0)), pf::ColorOf(SysColor::Window));
}

TEST_F(PatcherGestures, ShiftClickTogglesLines)
{
    KSPatcherNode* a = panel->AddNode(50, 30, "a", 1, 1);
    KSPatcherNode* b = panel->AddNode(50, 200, "b", 1, 1);
    KSPatcherNode* c = panel->AddNode(300, 200, "c", 1, 1);
    KSPatcherConnection* ab = panel->AddConnection(a, 0, b, 0);
    KSPatcherConnection* ac = panel->AddConnection(a, 0, c, 0);
    const QPoint onAB(a->OutletPoint(0).x(), 120);
    const QPoint onAC = (ac->StartPoint() + ac->EndPoint()) / 2;
    Press(panel, onAB);
    Release(panel, onAB);
    Press(panel, onAC, Qt::ShiftModifier);
    Release(panel, onAC, Qt::ShiftModifier);
    EXPECT_EQ(panel->SelectedConnectionCount(), 2);
    Press(panel, onAB, Qt::ShiftModifier);
    Release(panel, onAB, Qt::ShiftModifier);
    ASSERT_EQ(panel->SelectedConnectionCount(), 1);
    EXPECT_EQ(panel->SelectedConnections(0), ac);
    EXPECT_FALSE(ab->Selected());
}

TEST_F(PatcherGestures, CtrlASelectsEveryBoxAndDeleteRemovesTheSelection)
{
    Listen();
    KSPatcherNode* a = panel->AddNode(50, 30, "a", 1, 1);
    KSPatcherNode* b = panel->AddNode(50, 200, "b", 1, 1);
    KSPatcherNode* c = panel->AddNode(300, 200, "c", 1, 1);
    KSPatcherConnection* ab = panel->AddConnection(a, 0, b, 0);
    panel->AddConnection(b, 0, c, 0);
    FocusPanel();
    QTest::keyClick(panel, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(Selected(panel, {a, b, c}));
    EXPECT_EQ(panel->SelectedConnectionCount(), 0);
    QTest::keyClick(panel, Qt::Key_A); // without Ctrl: nothing
    panel->SelectConnectionOnly(ab);
    panel->AddToSelection(c);
    QTest::keyClick(panel, Qt::Key_Delete);
    EXPECT_EQ(log, (std::vector<std::string>{"line a:0>b:0", "line b:0>c:0", "node c"}));
    EXPECT_EQ(panel->GetNodeCount(), 2);
    EXPECT_EQ(panel->GetConnectionCount(), 0);
}

TEST_F(PatcherGestures, DeleteIsIgnoredDuringAGestureAndDeletionEndsGesturesOnItsNodes)
{
    Listen();
    KSPatcherNode* a = panel->AddNode(50, 30, "a", 1, 1);
    KSPatcherNode* b = panel->AddNode(250, 200, "b", 1, 1);
    // Pressed on a box, Delete, released without moving.
    Press(panel, Body(a));
    QTest::keyClick(panel, Qt::Key_Delete);
    QTest::keyClick(panel, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(panel->GetNodeCount(), 2);
    Release(panel, Body(a));
    EXPECT_TRUE(Selected(panel, {a}));
    EXPECT_TRUE(log.empty());
    // While a line is drawn.
    Press(panel, Out(a, 0));
    QTest::keyClick(panel, Qt::Key_Delete);
    EXPECT_EQ(panel->GetNodeCount(), 2);
    Move(panel, In(b, 0));
    Release(panel, In(b, 0));
    EXPECT_EQ(panel->GetConnectionCount(), 1);

    // The owner deletes the pressed box in mid-drag (a shortcut of its own): the release, where
    // the box was, copes.
    log.clear();
    const QPoint whereBWas = Body(b);
    Press(panel, whereBWas);
    panel->DeleteSelected();
    EXPECT_EQ(panel->CurrentNode(), nullptr);
    Release(panel, whereBWas);
    EXPECT_FALSE(panel->DraggingNodes());
    EXPECT_EQ(log, (std::vector<std::string>{"line a:0>b:0", "node b"}));

    // ... and the start box of a line being drawn: the line is dropped, no event.
    KSPatcherNode* c = panel->AddNode(250, 200, "c", 1, 1);
    log.clear();
    Press(panel, Out(a, 0));
    Move(panel, In(c, 0));
    panel->DeleteNode(a);
    EXPECT_FALSE(panel->Connecting());
    Move(panel, In(c, 0) + QPoint(1, 0));
    Release(panel, In(c, 0) + QPoint(1, 0));
    EXPECT_EQ(log, (std::vector<std::string>{"node a"}));
    EXPECT_EQ(panel->GetConnectionCount(), 0);
}

TEST_F(PatcherGestures, DoubleClickFiresOnDblClick)
{
    KSPatcherNode* a = panel->AddNode(50, 30, "a", 1, 1);
    int doubles = 0;
    panel->OnDblClick = [&](QWidget*) { ++doubles; };
    // As the window system delivers it: the second press comes as a double-click.
    Press(panel, Body(a));
    Release(panel, Body(a));
    QMouseEvent dbl(QEvent::MouseButtonDblClick, Body(a), panel->mapToGlobal(Body(a)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &dbl);
    Release(panel, Body(a));
    EXPECT_EQ(doubles, 1);
    EXPECT_TRUE(Selected(panel, {a}));
    EXPECT_FALSE(panel->DraggingNodes());
}

TEST_F(PatcherGestures, DraggingPastTheEdgeGrowsTheExtentAndScrollingMovesEveryBox)
{
    Listen();
    KSPatcherNode* a = panel->AddNode(50, 30, "a", 1, 1);
    KSPatcherNode* b = panel->AddNode(300, 200, "b", 1, 1);
    Press(panel, {5, 5});
    Release(panel, {5, 5}); // a release computes the extent
    EXPECT_EQ(panel->Extent(), (Rect{0, 0, panel->ClientWidth(), panel->ClientHeight()}));
    EXPECT_FALSE(panel->HorizontalBar()->isEnabled());

    const QPoint start = Body(b);
    Press(panel, start);
    Move(panel, start + QPoint(200, 0));
    Move(panel, start + QPoint(400, 0));
    Release(panel, start + QPoint(400, 0));
    const int right = b->Rectangle().right + 3;
    ASSERT_GT(right, panel->ClientWidth());
    EXPECT_EQ(panel->Extent().right, right);
    EXPECT_TRUE(panel->HorizontalBar()->isEnabled());
    EXPECT_EQ(panel->HorizontalBar()->maximum(), right - panel->ClientWidth());

    log.clear();
    const QPoint contentA = panel->ContentPosition(a);
    const QPoint contentB = panel->ContentPosition(b);
    const int leftB = b->GetLeft();
    panel->HScroll(KSScrollCode::Bottom);
    const int shift = right - panel->ClientWidth();
    EXPECT_EQ(b->GetLeft(), leftB - shift);
    EXPECT_EQ(a->GetLeft(), 50 - shift);
    EXPECT_TRUE(log.empty()); // no OnMoveNode for a scroll
    EXPECT_EQ(panel->ScrollOffset(), QPoint(-shift, 0));
    EXPECT_EQ(panel->ContentPosition(a), contentA);
    EXPECT_EQ(panel->ContentPosition(b), contentB);

    // Hits after scrolling: the box is where it is drawn now.
    Press(panel, Body(b));
    Move(panel, Body(b) + QPoint(-10, 0));
    Release(panel, Body(b) + QPoint(-10, 0));
    EXPECT_EQ(log, (std::vector<std::string>{"move b " + std::to_string(leftB - shift - 10) + ",200"}));
    EXPECT_EQ(panel->ContentPosition(b), contentB - QPoint(10, 0));

    // Cleared, the pane is unscrolled again.
    panel->Clear();
    EXPECT_EQ(panel->ScrollOffset(), QPoint());
    EXPECT_EQ(panel->Extent().left, 0);
}

TEST_F(PatcherGestures, TheWheelScrollsBeneathADragAndTheBoxesStayUnderThePointer)
{
    Listen();
    KSPatcherNode* a = panel->AddNode(50, 30, "a", 1, 1);
    KSPatcherNode* b = panel->AddNode(300, 200, "b", 1, 1);
    panel->AddNode(50, 700, "c", 1, 1); // below the pane: something to scroll to
    panel->UpdateExtent();
    const QPoint contentB = panel->ContentPosition(b);

    const QPoint grab = Body(b);
    Press(panel, grab);
    const QPoint pointer = grab + QPoint(5, 5);
    Move(panel, pointer);
    const QPoint offsetInBox = pointer - QPoint(b->GetLeft(), b->GetTop());
    // One notch toward the user, the button still held: the patch moves up three steps.
    EXPECT_TRUE(Wheel(panel, pointer, {0, -120}, {}, Qt::LeftButton));
    EXPECT_TRUE(panel->DraggingNodes());
    EXPECT_EQ(panel->ScrollOffset(), QPoint(0, -24));
    EXPECT_EQ(a->GetTop(), 30 - 24);
    EXPECT_EQ(pointer - QPoint(b->GetLeft(), b->GetTop()), offsetInBox);
    // The still picture no longer holds the dragged box; the screen shows it under the pointer.
    const QPoint face(b->GetLeft() + 2, b->GetTop() + 6);
    EXPECT_EQ(panel->ScreenPicture().pixelColor(face), pf::ColorOf(SysColor::ActiveCaption));
    EXPECT_EQ(panel->BackBitmap().pixelColor(face), pf::ColorOf(SysColor::Window));
    Release(panel, pointer);
    // Moved by the pointer and by the scroll beneath it.
    EXPECT_EQ(panel->ContentPosition(b), contentB + QPoint(5, 5) + QPoint(0, 24));
    EXPECT_EQ(log, (std::vector<std::string>{"move b " + std::to_string(b->GetLeft()) + "," +
                                             std::to_string(b->GetTop())}));
    EXPECT_EQ(panel->ScreenPicture().pixelColor(Body(a)), pf::ColorOf(SysColor::BtnFace));

    // Without a gesture the wheel scrolls the pane too, and moves no box of its own.
    log.clear();
    EXPECT_TRUE(Wheel(panel, {500, 50}, {0, -120}));
    EXPECT_EQ(panel->ScrollOffset(), QPoint(0, -48));
    EXPECT_EQ(panel->ContentPosition(b), contentB + QPoint(5, 29));
    EXPECT_TRUE(log.empty());
}

TEST_F(PatcherGestures, APointerHeldBeyondAnEdgeScrollsTowardItDuringAGesture)
{
    Listen();
    KSPatcherNode* a = panel->AddNode(50, 30, "a", 1, 1);
    KSPatcherNode* b = panel->AddNode(300, 200, "b", 1, 1);
    KSPatcherNode* c = panel->AddNode(60, 600, "c", 1, 1);
    panel->UpdateExtent();
    const int cw = panel->ClientWidth();
    const int ch = panel->ClientHeight();

    // Dragging b past the right edge: the view follows as far as b goes, b stays under the pointer.
    const QPoint grab = Body(b);
    Press(panel, grab);
    Move(panel, {cw - 20, grab.y()});
    EXPECT_FALSE(panel->AutoScrolling());
    const QPoint beyond(cw + 30, grab.y());
    Move(panel, beyond);
    EXPECT_TRUE(panel->AutoScrolling());
    const QPoint inBox = beyond - QPoint(b->GetLeft(), b->GetTop());
    const QPoint contentB = panel->ContentPosition(b);
    for (int i = 0; i < 10; ++i)
        panel->AutoScrollStep();
    EXPECT_EQ(panel->ScrollOffset(), QPoint(-80, 0)) << "ten arrow steps, the extent growing with the box";
    EXPECT_EQ(beyond - QPoint(b->GetLeft(), b->GetTop()), inBox);
    EXPECT_EQ(panel->ContentPosition(b), contentB + QPoint(80, 0));
    EXPECT_EQ(a->GetLeft(), 50 - 80);
    const QPoint back(cw - 40, grab.y());
    Move(panel, back);
    EXPECT_FALSE(panel->AutoScrolling()) << "back inside the pane";
    Release(panel, back);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_GE(panel->Extent().right, b->Rectangle().right + 3);

    // A rubber band dragged below the bottom edge: the band keeps its anchor on the patch, so d
    // (just below the anchor) stays in it as the view scrolls, and c comes into it.
    panel->HScroll(KSScrollCode::Top);
    FocusPanel();
    const QPoint anchor(20, ch - 150);
    KSPatcherNode* d = panel->AddNode(60, ch - 120, "d", 1, 1);
    Press(panel, anchor);
    const QPoint below(20 + 90, ch + 20);
    Move(panel, below);
    ASSERT_TRUE(panel->RubberBanding());
    EXPECT_TRUE(Selected(panel, {d}));
    int steps = 0;
    while (!c->Selected() && steps < 100) {
        panel->AutoScrollStep();
        ++steps;
    }
    EXPECT_GT(ch - 150 - d->GetTop(), 0) << "d now lies above the band's first corner on the screen";
    EXPECT_TRUE(Selected(panel, {d, c})) << "after " << steps << " steps";
    EXPECT_FALSE(a->Selected());
    Release(panel, below);
    EXPECT_FALSE(panel->AutoScrolling());

    // A line being drawn keeps its start on its port while the view scrolls.
    panel->VScroll(KSScrollCode::Top);
    const QPoint start = Out(a, 0);
    Press(panel, start);
    const QPoint down(a->OutletPoint(0).x(), ch + 10);
    Move(panel, down);
    ASSERT_TRUE(panel->Connecting());
    const int top = a->GetTop();
    for (int i = 0; i < 3; ++i)
        panel->AutoScrollStep();
    EXPECT_EQ(a->GetTop(), top - 24);
    // The line runs down from the outlet where it is now.
    EXPECT_EQ(panel->ScreenPicture().pixelColor(a->OutletPoint(0) + QPoint(0, 4)),
              pf::ColorOf(SysColor::WindowText));
    steps = 0;
    while (c->GetTop() > ch - 60 && steps < 100) {
        panel->AutoScrollStep();
        ++steps;
    }
    Move(panel, In(c, 0));
    EXPECT_EQ(panel->HighlightedInlet(), 0);
    Release(panel, In(c, 0));
    EXPECT_EQ(log.back(), "create a:0>c:0");
}
