// The pane's data, geometry, drawing, selection and deletion, driven through its operations.

#include "PatcherFixture.h"

#include <QFontMetrics>

using pf::Rect;
using pf::SysColor;
using namespace pf::test;

using PatcherPanel = PatcherFixture;

// The expected width is the larger of the caption plus 14 and 20 per port plus 4, counting the
// side with more ports. Caption widths come from the pane's own font metrics, so the test holds
// for whatever font the platform supplies.
TEST_F(PatcherPanel, NodeSizeAndPortPoints)
{
    const QFontMetrics m(panel->font());
    struct Case {
        QString caption;
        int inlets, outlets;
        int width;
    };
    // Five outlets need 5 * 20 + 4 = 104 and three inlets 3 * 20 + 4 = 64, both wider than "x". In
    // the last case two ports would need just 44, so the caption decides.
    const Case cases[] = {
        {"Reverberation", 0, 0, m.horizontalAdvance("Reverberation") + 14},
        {"x", 0, 5, 104},
        {"x", 3, 1, 64},
        {"A much longer caption than its ports", 2, 2, m.horizontalAdvance("A much longer caption than its ports") + 14},
    };
    for (const Case& c : cases) {
        KSPatcherNode* n = panel->AddNode(30, 40, c.caption, c.inlets, c.outlets);
        const Rect r = n->Rectangle();
        EXPECT_EQ(r.left, 30);
        EXPECT_EQ(r.top, 40);
        EXPECT_EQ(r.Width(), c.width) << c.caption.toStdString();
        EXPECT_EQ(r.Height(), m.height() + 14);
    }
    // The second case's box, with five outlets and no inlets. Outlet 4 lies 12 + 4 * 20 = 92 from
    // the left edge, on the bottom row itself.
    KSPatcherNode* five = panel->GetNodes(1);
    EXPECT_EQ(five->OutletPoint(4), QPoint(30 + 92, five->Rectangle().bottom));
    // An inlet point lies one row above the box, hence 39 for a top of 40. It is worked out from
    // the index alone: this box has no inlet 2, yet the point is 12 + 2 * 20 = 52 from the left
    // edge.
    EXPECT_EQ(five->InletPoint(2), QPoint(30 + 52, 39));
    // Moving keeps the size.
    five->SetLeft(200);
    five->SetTop(7);
    EXPECT_EQ(five->Rectangle(), (Rect{200, 7, 304, 7 + m.height() + 14}));
}

// Probes both sides of each border between zones. The hit area reaches one pixel beyond the box at
// the left, top and bottom; inlets answer down to row T + 6 and outlets from row B1 - 6.
TEST_F(PatcherPanel, HitZones)
{
    KSPatcherNode* one = panel->AddNode(100, 50, "one", 1, 1);
    KSPatcherNode* two = panel->AddNode(300, 50, "two two two two", 2, 3);
    const int T = 50;
    const int B1 = one->Rectangle().bottom;
    const int R1 = one->Rectangle().right;
    struct Case {
        KSPatcherNode* node;
        int x, y;
        KSPatcherZone zone;
        int index;
    };
    // The port index is the 20-pixel column counted from 2 pixels inside the left edge: x = 322 in
    // the box at 300 gives (322 - 302) / 20 = 1. A column with no port behind it counts as body,
    // so x = 123 in the first box, 21 pixels along, is not an inlet.
    const Case cases[] = {
        {one, 102, T + 6, KSPatcherZone::Inlet, 0},
        {one, 102, T + 7, KSPatcherZone::Body, -1},
        {one, 99, T - 1, KSPatcherZone::Inlet, 0}, // one above and one left of the box
        {one, 98, T, KSPatcherZone::None, -1},
        {one, R1, T + 10, KSPatcherZone::Body, -1}, // the hit rectangle's right column
        {one, R1 + 1, T + 10, KSPatcherZone::None, -1},
        {one, 112, B1 - 6, KSPatcherZone::Outlet, 0},
        {one, 112, B1 - 7, KSPatcherZone::Body, -1},
        {one, 112, B1 + 1, KSPatcherZone::Outlet, 0},
        {one, 112, B1 + 2, KSPatcherZone::None, -1},
        {one, 123, T + 2, KSPatcherZone::Body, -1}, // the second column; one inlet only
        {two, 300 + 2 + 40 + 5, T + 3, KSPatcherZone::Body, -1}, // the third column of two inlets
        {two, 300 + 2 + 20, T + 3, KSPatcherZone::Inlet, 1},
        {two, 300 + 2 + 40, two->Rectangle().bottom, KSPatcherZone::Outlet, 2},
    };
    for (const Case& c : cases) {
        // Left unset on purpose of the checks below: HitTest has to fill in both on a miss too,
        // with None and -1.
        KSPatcherZone zone;
        int index;
        const bool hit = c.node->HitTest(c.x, c.y, zone, index);
        EXPECT_EQ(hit, c.zone != KSPatcherZone::None) << c.x << "," << c.y;
        EXPECT_EQ(zone, c.zone) << c.x << "," << c.y;
        EXPECT_EQ(index, c.index) << c.x << "," << c.y;
    }
    // A point on a port finds its box just as the body does. The result is the position in the
    // pane's node list, or -1 where no box lies.
    EXPECT_EQ(panel->NodeIndexAt(102, T + 6), 0);
    EXPECT_EQ(panel->NodeIndexAt(310, 60), 1);
    EXPECT_EQ(panel->NodeIndexAt(5, 5), -1);

    // Unlike the hit test, the overlap test leaves out the right and bottom edges, so a rectangle
    // that merely touches a side does not count. A one-pixel overlap at the corner does.
    EXPECT_TRUE(one->IntersectsRect({R1 - 1, B1 - 1, R1 + 10, B1 + 10}));
    EXPECT_FALSE(one->IntersectsRect({R1, 0, R1 + 10, 500}));   // touching the right edge
    EXPECT_FALSE(one->IntersectsRect({0, B1, 500, B1 + 10}));   // touching the bottom edge
    EXPECT_FALSE(one->IntersectsRect({0, 0, 100, 500}));        // ends at the left edge
}

// A line can be hit slightly off its exact course, within limits that differ by direction: two
// pixels sideways still hit, while one row is the most that is accepted above or below a level
// line.
TEST_F(PatcherPanel, ConnectionHitTestFollowsTheLineAndCopesWithLevelLines)
{
    KSPatcherNode* a = panel->AddNode(100, 40, "a", 1, 1);
    KSPatcherNode* b = panel->AddNode(100, 140, "b", 1, 1);
    KSPatcherNode* c = panel->AddNode(300, 240, "c", 1, 1);
    KSPatcherConnection* down = panel->AddConnection(a, 0, b, 0); // vertical
    KSPatcherConnection* slant = panel->AddConnection(b, 0, c, 0);
    EXPECT_EQ(down->StartPoint(), a->OutletPoint(0));
    EXPECT_EQ(down->EndPoint(), b->InletPoint(0));
    // Both boxes have their left edge at 100, so outlet and inlet share x = 112 and the line is
    // exactly vertical.
    const int x = a->OutletPoint(0).x();
    const int ym = (down->StartPoint().y() + down->EndPoint().y()) / 2;
    EXPECT_TRUE(down->HitTest(x, ym));
    EXPECT_TRUE(down->HitTest(x + 2, ym));
    EXPECT_FALSE(down->HitTest(x + 3, ym));
    // Two rows past the end is a miss, so the line does not go on beyond its end points.
    EXPECT_FALSE(down->HitTest(x, down->EndPoint().y() + 2));
    const QPoint s = slant->StartPoint();
    const QPoint e = slant->EndPoint();
    // This line runs 200 pixels to the right, from x = 112 to x = 312. At its middle, a step of 12
    // to the side is still well inside its bounding box, so the miss below shows that the distance
    // to the line itself counts.
    const QPoint mid((s.x() + e.x()) / 2, (s.y() + e.y()) / 2);
    EXPECT_TRUE(slant->HitTest(mid.x(), mid.y()));
    EXPECT_FALSE(slant->HitTest(mid.x() + 12, mid.y()));

    // A box whose top lies one pixel below another's bottom: the line between them is level.
    KSPatcherNode* d = panel->AddNode(400, 20, "d", 0, 1);
    KSPatcherNode* f = panel->AddNode(480, 0, "f", 1, 0);
    // An inlet point lies one row above its box, so a top of bottom + 1 puts it on the same row as
    // the outlet point of d. With no height between the ends, a slope that divides by it would
    // divide by zero.
    f->SetTop(d->Rectangle().bottom + 1);
    KSPatcherConnection* level = panel->AddConnection(d, 0, f, 0);
    level->UpdateEndPoints();
    ASSERT_EQ(level->StartPoint().y(), level->EndPoint().y());
    const int ly = level->StartPoint().y();
    EXPECT_TRUE(level->HitTest(450, ly));
    EXPECT_TRUE(level->HitTest(450, ly + 1));
    EXPECT_FALSE(level->HitTest(450, ly + 2));
    // The line runs from x = 412 to x = 492, so 494 still hits, while 495 and 409 miss.
    EXPECT_TRUE(level->HitTest(level->EndPoint().x() + 2, ly));
    EXPECT_FALSE(level->HitTest(level->EndPoint().x() + 3, ly));
    EXPECT_FALSE(level->HitTest(level->StartPoint().x() - 3, ly));
}

// Each box lists the lines attached to it in the order of attachment, whichever end it holds.
TEST_F(PatcherPanel, ConnectionListsAndInletState)
{
    KSPatcherNode* a = panel->AddNode(10, 10, "a", 2, 2);
    KSPatcherNode* b = panel->AddNode(10, 100, "b", 2, 2);
    KSPatcherConnection* ab = panel->AddConnection(a, 0, b, 1);
    // A line from a box to itself is attached at both ends, so the box lists it twice. Deleting it
    // must take out both entries, or the list would keep a pointer to a deleted line.
    KSPatcherConnection* self = panel->AddConnection(a, 1, a, 0);
    EXPECT_TRUE(ab->Attached());
    EXPECT_EQ(a->Connections(), (std::vector<KSPatcherConnection*>{ab, self, self}));
    EXPECT_EQ(b->Connections(), (std::vector<KSPatcherConnection*>{ab}));
    EXPECT_TRUE(b->IsInletConnected(1));
    EXPECT_FALSE(b->IsInletConnected(0));
    EXPECT_TRUE(a->IsInletConnected(0));
    EXPECT_EQ(panel->GetConnectionCount(), 2);
    EXPECT_EQ(panel->GetConnections(1), self);
    panel->DeleteConnection(self);
    EXPECT_EQ(a->Connections(), (std::vector<KSPatcherConnection*>{ab}));
}

// Adding through the pane's operations marks it as modified but raises no event;
// OnCreateConnection is asked when a line is drawn with the mouse, not for AddConnection.
TEST_F(PatcherPanel, AddingSelectsTheNewNodeAloneAndFiresNothing)
{
    Listen();
    EXPECT_FALSE(panel->Modified());
    int data = 0;
    // The pointer is handed back exactly as given, so the caller can tie a box to an object of its
    // own.
    KSPatcherNode* a = panel->AddNode(10, 10, "a", 1, 1, &data);
    EXPECT_TRUE(panel->Modified());
    EXPECT_EQ(a->Data(), &data);
    KSPatcherNode* b = panel->AddNode(100, 10, "b", 1, 1);
    EXPECT_FALSE(a->Selected());
    EXPECT_TRUE(b->Selected());
    ASSERT_EQ(panel->SelectedNodeCount(), 1);
    EXPECT_EQ(panel->SelectedNodes(0), b);
    panel->AddConnection(a, 0, b, 0);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(panel->GetNodes(1), b); // the newest lies on top
}

// The pane's selection lists and the Selected flag of each box and line have to agree after every
// operation, so the test looks at both.
TEST_F(PatcherPanel, SelectionOperations)
{
    KSPatcherNode* a = panel->AddNode(10, 10, "a", 1, 1);
    KSPatcherNode* b = panel->AddNode(100, 10, "b", 1, 1);
    KSPatcherNode* c = panel->AddNode(200, 10, "c", 1, 1);
    KSPatcherConnection* ab = panel->AddConnection(a, 0, b, 0);
    panel->SelectAll();
    EXPECT_EQ(panel->SelectedNodeCount(), 3);
    EXPECT_EQ(panel->SelectedConnectionCount(), 0);
    EXPECT_EQ(panel->SelectedNodes(0), a); // list order
    // Removing a box twice and adding one that is already selected change nothing: from three
    // selected boxes, just b drops out and two remain.
    panel->RemoveFromSelection(b);
    panel->RemoveFromSelection(b);
    panel->AddToSelection(a);
    EXPECT_EQ(panel->SelectedNodeCount(), 2);
    panel->AddConnectionToSelection(ab);
    panel->AddConnectionToSelection(ab);
    EXPECT_EQ(panel->SelectedConnectionCount(), 1);
    EXPECT_TRUE(ab->Selected());
    // Selecting one line alone clears the selected boxes too, so a and c must lose their flags
    // along with their places in the list.
    panel->SelectConnectionOnly(ab);
    EXPECT_EQ(panel->SelectedNodeCount(), 0);
    EXPECT_FALSE(a->Selected());
    EXPECT_FALSE(c->Selected());
    panel->RemoveConnectionFromSelection(ab);
    EXPECT_FALSE(ab->Selected());
    EXPECT_EQ(panel->SelectedConnectionCount(), 0);
    panel->SelectOnly(c);
    panel->AddConnectionToSelection(ab);
    panel->ClearSelection();
    EXPECT_EQ(panel->SelectedNodeCount() + panel->SelectedConnectionCount(), 0);
    EXPECT_FALSE(c->Selected());
    EXPECT_FALSE(ab->Selected());
}

// A box has the active caption colour as its face when it is selected and the pane has the focus;
// with either missing it has the button face. Here b is selected from the start because it was
// added last.
TEST_F(PatcherPanel, FaceColourFollowsSelectionAndFocus)
{
    KSPatcherNode* a = panel->AddNode(20, 20, "alpha", 1, 1);
    KSPatcherNode* b = panel->AddNode(200, 20, "beta", 1, 1);
    // Two columns in and six rows down is the first face pixel inside the highlight, which runs
    // along column 1 and row 5. No caption or frame can disturb the colour there.
    const QPoint faceA(a->GetLeft() + 2, a->GetTop() + 6);
    const QPoint faceB(b->GetLeft() + 2, b->GetTop() + 6);
    auto face = [&](QPoint p) { return panel->ScreenPicture().pixelColor(p); };

    FocusOther();
    EXPECT_EQ(face(faceB), pf::ColorOf(SysColor::BtnFace)) << PixelName(panel->ScreenPicture(), faceB.x(), faceB.y());
    FocusPanel();
    EXPECT_EQ(face(faceB), pf::ColorOf(SysColor::ActiveCaption));
    EXPECT_EQ(face(faceA), pf::ColorOf(SysColor::BtnFace)); // not selected
    // Selecting redraws at once, on the screen and in the back bitmap.
    panel->AddToSelection(a);
    EXPECT_EQ(face(faceA), pf::ColorOf(SysColor::ActiveCaption));
    // The back bitmap is checked as well because the screen picture alone could be right while the
    // stored one still shows the old face.
    EXPECT_EQ(panel->BackBitmap().pixelColor(faceA), pf::ColorOf(SysColor::ActiveCaption));
    panel->RemoveFromSelection(a);
    EXPECT_EQ(face(faceA), pf::ColorOf(SysColor::BtnFace));
    // The caption in its colour on the face.
    const QImage shot = panel->ScreenPicture();
    // The loops stay clear of the frame and the ports, so a pixel that differs from the face can
    // come from nothing but the caption. Any difference counts, since smoothed text need not
    // contain the pure text colour.
    bool captionInk = false;
    for (int y = b->GetTop() + 7; y < b->Rectangle().bottom - 7; ++y)
        for (int x = b->GetLeft() + 5; x < b->Rectangle().right - 9; ++x)
            captionInk = captionInk || shot.pixelColor(x, y) != pf::ColorOf(SysColor::ActiveCaption);
    EXPECT_TRUE(captionInk);
    // The widget shows the same picture.
    EXPECT_EQ(Grab(panel).pixelColor(faceB), pf::ColorOf(SysColor::ActiveCaption));
}

// Offsets are taken from the box's corners, so the checks do not depend on the height of the font.
TEST_F(PatcherPanel, BoxOutlineAndPortsPixels)
{
    // The new box is selected as it is added; without the focus it still gets the plain button
    // face that the checks expect.
    FocusOther();
    KSPatcherNode* n = panel->AddNode(40, 40, "box", 1, 1);
    const QImage img = panel->ScreenPicture();
    const int L = 40, T = 40, R = n->Rectangle().right, B = n->Rectangle().bottom;
    auto at = [&](int x, int y) { return img.pixelColor(x, y); };
    const QColor face = pf::ColorOf(SysColor::BtnFace);
    // Right and bottom outer edges in the dark shadow; the inner frame's shadow and highlight.
    EXPECT_EQ(at(R, T + 10), pf::ColorOf(SysColor::DkShadow3D)) << PixelName(img, R, T + 10);
    EXPECT_EQ(at(R - 10, B - 4), pf::ColorOf(SysColor::DkShadow3D));
    EXPECT_EQ(at(R - 1, T + 10), pf::ColorOf(SysColor::BtnShadow));
    EXPECT_EQ(at(R - 10, B - 5), pf::ColorOf(SysColor::BtnShadow));
    EXPECT_EQ(at(L + 1, T + 10), pf::ColorOf(SysColor::BtnHighlight));
    EXPECT_EQ(at(R - 10, T + 5), pf::ColorOf(SysColor::BtnHighlight));
    // The inlet's hole and the lines around its notch.
    EXPECT_EQ(at(L + 10, T + 3), face);
    EXPECT_EQ(at(L + 24, T + 3), pf::ColorOf(SysColor::DkShadow3D));
    EXPECT_EQ(at(L + 23, T + 3), pf::ColorOf(SysColor::BtnShadow));
    EXPECT_EQ(at(L + 10, T + 5), pf::ColorOf(SysColor::BtnHighlight));
    // The outlet's tab: its dark lower edge on the bottom row, its face above it.
    EXPECT_EQ(at(L + 10, B), pf::ColorOf(SysColor::DkShadow3D));
    EXPECT_EQ(at(L + 10, B - 2), face);
    EXPECT_EQ(at(L + 19, B - 3), pf::ColorOf(SysColor::BtnShadow));
    // Beside the tab, below the body, the window shows through; likewise left of the notch.
    EXPECT_EQ(at(L + 22, B - 1), pf::ColorOf(SysColor::Window));
    EXPECT_EQ(at(L + 30, T + 1), pf::ColorOf(SysColor::Window));
    // Drawing the outlet highlighted, then plain again, on a canvas of its own.
    QImage copy = img.copy();
    // The canvas paints into the copy, so the pane's own picture stays as it was.
    pf::Canvas canvas(&copy);
    // The last argument asks for the highlight: the middle of the tab turns dark, with shadow at
    // its left and highlight at its right, the reverse of the raised look.
    n->DrawOutlet(canvas, 0, false, true);
    EXPECT_EQ(copy.pixelColor(L + 10, B - 3), pf::ColorOf(SysColor::DkShadow3D));
    EXPECT_EQ(copy.pixelColor(L + 6, B - 3), pf::ColorOf(SysColor::BtnShadow));
    EXPECT_EQ(copy.pixelColor(L + 18, B - 3), pf::ColorOf(SysColor::BtnHighlight));
    // Drawing the port plain has to cover every highlighted pixel, because nothing is erased in
    // between.
    n->DrawOutlet(canvas, 0, false, false);
    EXPECT_EQ(copy.pixelColor(L + 10, B - 3), face);
    n->DrawInlet(canvas, 0, true);
    EXPECT_EQ(copy.pixelColor(L + 10, T + 2), pf::ColorOf(SysColor::DkShadow3D));
}

TEST_F(PatcherPanel, ASelectedLineIsTwoPixelsWideOnlyWithTheFocus)
{
    KSPatcherNode* a = panel->AddNode(100, 30, "a", 1, 1);
    KSPatcherNode* b = panel->AddNode(100, 200, "b", 1, 1);
    KSPatcherConnection* ab = panel->AddConnection(a, 0, b, 0);
    const int x = a->OutletPoint(0).x();
    const int y = 120;
    const QColor ink = pf::ColorOf(SysColor::WindowText);
    const QColor paper = pf::ColorOf(SysColor::Window);
    panel->SelectConnectionOnly(ab); // shows at the next rendering: the focus change's
    // Taking the focus away first makes sure that it really changes; setting it on a pane that
    // already has it would bring no rendering.
    FocusOther();
    FocusPanel();
    QImage img = panel->ScreenPicture();
    EXPECT_EQ(img.pixelColor(x, y), ink);
    EXPECT_EQ(img.pixelColor(x + 1, y), ink);
    FocusOther();
    img = panel->ScreenPicture();
    EXPECT_EQ(img.pixelColor(x, y), ink);
    // The second column is paper again although the line is still selected: its width follows the
    // focus, not the selection alone.
    EXPECT_EQ(img.pixelColor(x + 1, y), paper);
    // The one-pixel line reaches into the inlet point's row.
    EXPECT_EQ(img.pixelColor(x, b->InletPoint(0).y()), ink);

    // The pane's own line drawing gives the pixels of the connection's drawing on a canvas.
    KSPatcherNode* c = panel->AddNode(400, 300, "c", 1, 1);
    KSPatcherConnection* slant = panel->AddConnection(a, 0, c, 0);
    // Draws the slanted line on a separate image with the connection's own Draw and compares that
    // with the pane's bitmap, once thin and once wide. If the two ways of drawing drift apart, the
    // count of differing pixels shows it.
    for (bool focused : {false, true}) {
        panel->SelectConnectionOnly(slant);
        if (focused) {
            FocusPanel();
        } else {
            FocusOther();
        }
        // Selecting a line does not redraw it, and in the first round the other field already has
        // the focus, so without this call the bitmap could be out of date.
        panel->Render(false);
        // The same size as the back bitmap, so that one pair of coordinates fits both. A new
        // QImage holds undefined pixels, hence the fill.
        QImage mine(panel->BackBitmap().size(), QImage::Format_RGB32);
        mine.fill(paper);
        pf::Canvas canvas(&mine);
        canvas.SetPenColor(ink);
        slant->Draw(canvas, false, focused);
        const QImage& pane = panel->BackBitmap();
        int differing = 0, drawn = 0;
        // Right of the boxes a and b and of the line between them, above c.
        for (int y = a->Rectangle().bottom + 2; y < c->GetTop() - 2; ++y)
            for (int xx = b->Rectangle().right + 4; xx < mine.width(); ++xx) {
                drawn += mine.pixelColor(xx, y) == ink;
                // Counts a pixel where one image has ink and the other has not; other colours are
                // treated alike.
                differing += (mine.pixelColor(xx, y) == ink) != (pane.pixelColor(xx, y) == ink);
            }
        // Guards the comparison: two empty areas would also show no difference.
        EXPECT_GT(drawn, 100);
        EXPECT_EQ(differing, 0) << (focused ? "focused" : "unfocused");
        FocusOther();
    }
}

// The hub is the source of one line and the destination of two, so the order in the log comes from
// attachment and not from direction.
TEST_F(PatcherPanel, DeletingANodeDeletesItsLinesLastAttachedFirst)
{
    Listen();
    KSPatcherNode* hub = panel->AddNode(200, 150, "hub", 3, 3);
    KSPatcherNode* p = panel->AddNode(50, 20, "p", 1, 1);
    KSPatcherNode* q = panel->AddNode(300, 300, "q", 1, 1);
    panel->AddConnection(p, 0, hub, 0);
    panel->AddConnection(hub, 1, q, 0);
    panel->AddConnection(q, 0, hub, 2);
    // Building the patch has already set the flag; clearing it proves that the deletion sets it
    // again.
    panel->SetModified(false);
    panel->DeleteNode(hub);
    EXPECT_EQ(log, (std::vector<std::string>{"line q:0>hub:2", "line hub:1>q:0", "line p:0>hub:0", "node hub"}));
    EXPECT_EQ(panel->GetNodeCount(), 2);
    EXPECT_EQ(panel->GetConnectionCount(), 0);
    // The boxes at the far ends must forget the lines too, or they would keep pointers to deleted
    // ones.
    EXPECT_TRUE(p->Connections().empty());
    EXPECT_TRUE(q->Connections().empty());
    EXPECT_TRUE(panel->Modified());
}

// The event comes before the box is taken out, so a handler may still look it up and read its
// state. Both flags start as false, so the test also fails if the handler is not called.
TEST_F(PatcherPanel, OnDeleteNodeSeesTheNodeStillListedAndSelected)
{
    KSPatcherNode* a = panel->AddNode(50, 20, "a", 1, 1);
    bool listed = false, selected = false;
    panel->OnDeleteNode = [&](KSPatcherPanel* sender, KSPatcherNode* n) {
        listed = sender->NodeIndexAt(n->GetLeft() + 5, n->GetTop() + 10) == 0;
        selected = n->Selected() && sender->SelectedNodeCount() == 1;
    };
    panel->DeleteSelected();
    EXPECT_TRUE(listed);
    EXPECT_TRUE(selected);
    EXPECT_EQ(panel->SelectedNodeCount(), 0);
    (void)a;
}

// Each box goes with the lines it still has. The box c, added last, takes a:0>c:0 with it, b takes
// a:0>b:0, and nothing is left attached when a goes.
TEST_F(PatcherPanel, ClearFiresEveryDeletionTopMostFirstOrNothingWithoutHandlers)
{
    Listen();
    KSPatcherNode* a = panel->AddNode(50, 20, "a", 1, 1);
    KSPatcherNode* b = panel->AddNode(50, 120, "b", 1, 1);
    KSPatcherNode* c = panel->AddNode(250, 120, "c", 1, 1);
    panel->AddConnection(a, 0, b, 0);
    panel->AddConnection(a, 0, c, 0);
    panel->Clear();
    EXPECT_EQ(log, (std::vector<std::string>{"line a:0>c:0", "node c", "line a:0>b:0", "node b", "node a"}));
    EXPECT_EQ(panel->GetNodeCount(), 0);

    // Unset handlers are allowed, so the pane has to test for them before it calls.
    panel->OnDeleteNode = nullptr;
    panel->OnDeleteConnection = nullptr;
    log.clear();
    a = panel->AddNode(50, 20, "a", 1, 1);
    b = panel->AddNode(50, 120, "b", 1, 1);
    panel->AddConnection(a, 0, b, 0);
    panel->Clear();
    EXPECT_TRUE(log.empty());
    const QImage img = panel->ScreenPicture();
    const QRgb paper = pf::ColorOf(SysColor::Window).rgb();
    int ink = 0;
    // Goes over the whole picture, so a box or line left behind anywhere would be counted.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            ink += img.pixel(x, y) != paper;
    EXPECT_EQ(ink, 0);
}

TEST_F(PatcherPanel, ARefusedLineStaysSelectedWhileTheRestIsDeleted)
{
    Listen();
    KSPatcherNode* a = panel->AddNode(50, 20, "a", 1, 1);
    KSPatcherNode* b = panel->AddNode(50, 150, "b", 1, 1);
    KSPatcherNode* c = panel->AddNode(300, 20, "c", 1, 1);
    KSPatcherNode* d = panel->AddNode(300, 150, "d", 1, 1);
    KSPatcherConnection* ab = panel->AddConnection(a, 0, b, 0);
    KSPatcherConnection* cd = panel->AddConnection(c, 0, d, 0);
    // This call has to come first because it drops the boxes from the selection, including d,
    // which was selected when it was added. The two calls after it add to what is there.
    panel->SelectConnectionOnly(ab);
    panel->AddConnectionToSelection(cd);
    panel->AddToSelection(d);
    // The handler refuses a:0>b:0 only.
    panel->OnDeleteConnection = [&](KSPatcherPanel*, KSPatcherConnection* line, bool& abort) {
        log.push_back("line " + Name(line));
        abort = line == ab;
    };
    // Selected lines go before selected boxes. By the time d is deleted its line is already gone,
    // so c:0>d:0 is logged once.
    panel->DeleteSelected();
    EXPECT_EQ(log, (std::vector<std::string>{"line a:0>b:0", "line c:0>d:0", "node d"}));
    ASSERT_EQ(panel->GetConnectionCount(), 1);
    EXPECT_EQ(panel->GetConnections(0), ab);
    ASSERT_EQ(panel->SelectedConnectionCount(), 1);
    EXPECT_TRUE(ab->Selected());
    EXPECT_EQ(panel->SelectedNodeCount(), 0);
    EXPECT_EQ(panel->GetNodeCount(), 3);
    (void)c;
}

// A refusal counts when the line itself is to be deleted, not when one of its boxes goes. The
// handler is still told in the second case, but its answer is ignored.
TEST_F(PatcherPanel, ANodesLinesGoEvenWhenTheHandlerRefuses)
{
    // A refusing handler must neither keep deleting forever nor leave a line on a freed node.
    Listen();
    abortDelete = true;
    KSPatcherNode* a = panel->AddNode(50, 20, "a", 1, 1);
    KSPatcherNode* b = panel->AddNode(50, 150, "b", 1, 1);
    KSPatcherConnection* ab = panel->AddConnection(a, 0, b, 0);
    // The box b is selected already, having been added last, so line and box are deleted in one
    // call.
    panel->AddConnectionToSelection(ab);
    panel->DeleteSelected(); // the line (refused, kept), then node b with the line regardless
    EXPECT_EQ(log, (std::vector<std::string>{"line a:0>b:0", "line a:0>b:0", "node b"}));
    EXPECT_EQ(panel->GetConnectionCount(), 0);
    // The refused line was still selected when its box took it along, so it has to leave the
    // selection as well.
    EXPECT_EQ(panel->SelectedConnectionCount(), 0);
    EXPECT_TRUE(a->Connections().empty());
    panel->Clear();
    EXPECT_EQ(panel->GetNodeCount(), 0);
}

// Both bitmaps cover at least the client area and keep their largest size, so making the pane
// smaller and larger again needs no new ones.
TEST_F(PatcherPanel, BitmapsGrowWithThePaneAndNeverShrink)
{
    panel->AddNode(50, 20, "a", 1, 1);
    const QSize first = panel->BackBitmap().size();
    EXPECT_GE(first.width(), panel->ClientWidth());
    EXPECT_GE(first.height(), panel->ClientHeight());
    panel->resize(620, 420);
    // Once the pane outgrows them, the bitmaps take exactly the new client size, and the work
    // bitmap keeps step with the back bitmap.
    EXPECT_EQ(panel->BackBitmap().size(), QSize(panel->ClientWidth(), panel->ClientHeight()));
    EXPECT_EQ(panel->WorkBitmap().size(), panel->BackBitmap().size());
    const QSize grown = panel->BackBitmap().size();
    panel->resize(300, 200);
    EXPECT_EQ(panel->BackBitmap().size(), grown);
}
