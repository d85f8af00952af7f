// Toolbar layouts (docked, floating, wrapped), separators, dock rows and thickness, and the
// frames of docked toolbars.

#include <QPointer>
#include <QTest>

#include "ToolbarTestSupport.h"
#include "controls/SysColor.h"

using namespace pf;
using namespace pf::test;

namespace {
// Adds nothing to ToolbarTest but a suite name of its own. Unless a test sizes them itself, the
// numbers below rest on buttons of 23 x 22 pixels.
class LayoutTest : public ToolbarTest {};
} // namespace

TEST_F(LayoutTest, ClientSizesByPlace)
{
    Form form;
    TToolbarKS* empty = MakeToolbar(form.window.get(), "Empty", 0);
    EXPECT_EQ(empty->OrderControls(false, 0, nullptr), QSize(16, 11));
    TToolbarKS* five = MakeToolbar(form.window.get(), "Five", 5);
    // Floating adds 4 pixels at each end, 2 above and 1 below: 5 * 23 + 8 = 123 by 22 + 3 = 25.
    // Docked, the same five buttons take 5 * 23 = 115 by 22 in a row, or 23 by 5 * 22 = 110 in a
    // column.
    EXPECT_EQ(five->OrderControls(false, 0, nullptr), QSize(123, 25));
    EXPECT_EQ(five->OrderControls(false, 1, form.top), QSize(115, 22));
    EXPECT_EQ(five->OrderControls(false, 2, form.left), QSize(23, 110));
    five->SetDockedTo(form.top);
    Arrange(five);
    EXPECT_EQ(five->ClientSize(), QSize(115, 22));
    // Frame: 2 + 9 on the left (double grip), 2 elsewhere.
    EXPECT_EQ(five->size(), QSize(115 + 13, 26));
    auto* first = five->OrderList()[0];
    auto* last = five->OrderList()[4];
    EXPECT_EQ(first->pos(), QPoint(11, 2));
    EXPECT_EQ(last->pos(), QPoint(11 + 92, 2));
    delete empty;
}

TEST_F(LayoutTest, ADockTakesItsBarsWithIt)
{
    // The count covers the whole process, so the test compares with what it finds at the start.
    // The QPointers below turn null when their bars are deleted.
    const int buttons = TToolbarButtonKS::ButtonCount();
    Form form;
    QPointer<TToolbarKS> top = MakeToolbar(form.window.get(), "Top", 2);
    top->SetDockedTo(form.top);
    Arrange(top);
    QPointer<TToolbarKS> left = MakeToolbar(form.window.get(), "Left", 3);
    left->SetDockedTo(form.left);
    Arrange(left);
    EXPECT_EQ(TToolbarButtonKS::ButtonCount(), buttons + 5);
    delete form.left;
    form.left = nullptr;
    EXPECT_TRUE(left.isNull()) << "a bar left without its dock would be lost";
    EXPECT_FALSE(top.isNull());
    EXPECT_EQ(TToolbarButtonKS::ButtonCount(), buttons + 2);
    form.window.reset();
    EXPECT_TRUE(top.isNull());
    EXPECT_EQ(TToolbarButtonKS::ButtonCount(), buttons);
}

TEST_F(LayoutTest, VerticalDockCentresControlsInTheRow)
{
    Form form;
    TToolbarKS* bar = MakeToolbar(form.window.get(), "Bar", 2, 23, 22);
    // Narrower than its row, so it is set in by (23 - 17) / 2 = 3 pixels.
    static_cast<QWidget*>(bar->OrderList()[1])->resize(17, 22);
    bar->SetDockedTo(form.left);
    Arrange(bar);
    // Row thickness 23 (the widest), frame 2 + 9 at the top.
    EXPECT_EQ(bar->OrderList()[0]->pos(), QPoint(2, 11));
    EXPECT_EQ(bar->OrderList()[1]->pos(), QPoint(2 + 3, 11 + 22));
}

TEST_F(LayoutTest, FloatingWrapAtASeparatorLeavesARule)
{
    Form form;
    auto* bar = new TToolbarKS(form.window.get());
    bar->setObjectName("Bar");
    for (int i = 0; i < 3; ++i)
        new TToolbarButtonKS(bar);
    // Children are laid out in the order they are made: the separator is item 3 of the order list,
    // the button after it item 4.
    auto* sep = new TToolbarSepKS(bar);
    for (int i = 0; i < 2; ++i)
        new TToolbarButtonKS(bar);
    bar->SetDockedTo(nullptr);
    Arrange(bar);
    // One row: 4 + 69 + 6 + 46 + 4.
    EXPECT_EQ(bar->ClientSize(), QSize(129, 25));
    // The whole row needs 129 and does not fit in 80, but the three buttons before the separator
    // do, at 4 + 69 + 4 = 77. The row breaks at the separator, which then takes no width.
    bar->SetFloatRightX(80);
    Arrange(bar);
    EXPECT_EQ(sep->width(), 0);
    ASSERT_EQ(bar->RowLines().size(), 1u);
    // The top of the new row: 2 above the first row, 22 for its buttons and 6 for the separator,
    // which now lies between the rows, so 30.
    const int second = 2 + 22 + 6;
    EXPECT_EQ(bar->RowLines()[0], (TCustomToolbarKS::RowLine{second, false}));
    EXPECT_EQ(bar->OrderList()[4]->pos() - bar->ClientOrigin(), QPoint(4, second));
    // Width back to the first row without the separator: 4 + 69 + 4.
    EXPECT_EQ(bar->ClientSize(), QSize(77, second + 22 + 1));
    // The rule: shadow 4 and highlight 3 pixels above the new row.
    QApplication::processEvents();
    const QImage img = bar->grab().toImage();
    const QPoint o = bar->ClientOrigin();
    EXPECT_EQ(img.pixelColor(o.x() + 10, o.y() + second - 4), ColorOf(SysColor::BtnShadow));
    EXPECT_EQ(img.pixelColor(o.x() + 10, o.y() + second - 3), ColorOf(SysColor::BtnHighlight));
    sep->SetBlank(true);
    Arrange(bar);
    EXPECT_TRUE(bar->RowLines()[0].blank);
}

TEST_F(LayoutTest, WrapInsideAGroupAddsNoGap)
{
    Form form;
    TToolbarKS* bar = MakeToolbar(form.window.get(), "Bar", 4);
    bar->SetDockedTo(nullptr);
    // Three buttons would need 4 + 69 + 4 = 77, more than 60. With no separator at the break, no
    // row line is noted.
    bar->SetFloatRightX(60);
    Arrange(bar);
    // Two buttons per row (4 + 46 + 4 <= 60), rows 22 apart with no gap.
    EXPECT_EQ(bar->OrderList()[2]->pos() - bar->ClientOrigin(), QPoint(4, 2 + 22));
    EXPECT_EQ(bar->OrderList()[3]->pos() - bar->ClientOrigin(), QPoint(27, 2 + 22));
    EXPECT_TRUE(bar->RowLines().empty());
    // A wrap width below the widest child + 8 cannot make the layout overflow.
    bar->SetFloatRightX(5);
    Arrange(bar);
    // The 5 is raised to 23 + 8 = 31, which puts one button in each row.
    EXPECT_EQ(bar->ClientSize().width(), 4 + 23 + 4);
}

TEST_F(LayoutTest, SeparatorOnlyOnAToolbar)
{
    QWidget plain;
    try {
        new TToolbarSepKS(&plain);
        FAIL() << "no error";
    } catch (const EInvalidOperation& e) {
        EXPECT_STREQ(e.what(), "TToolbarSepKS can only be placed on a TToolbarKS");
    }
    EXPECT_TRUE(plain.children().isEmpty());
    EXPECT_THROW(new TToolbarSepKS(nullptr), EInvalidOperation);
}

TEST_F(LayoutTest, DockThicknessByRowsAndBoundLines)
{
    Form form;
    EXPECT_EQ(form.top->height(), 0);
    TToolbarKS* a = MakeToolbar(form.window.get(), "A", 3);
    a->SetDockedTo(form.top);
    Arrange(a);
    EXPECT_EQ(form.top->height(), 26);
    TToolbarKS* b = MakeToolbar(form.window.get(), "B", 3);
    b->SetDockRow(1);
    b->SetDockedTo(form.top);
    Arrange(b);
    EXPECT_EQ(form.top->height(), 52);
    form.top->SetBoundLines(blTop | blBottom);
    // Each bound line adds one pixel of thickness, and the top one moves the bars down: the first
    // row starts at 1, the second at 1 + 26 = 27.
    EXPECT_EQ(form.top->height(), 54);
    EXPECT_EQ(a->geometry(), QRect(0, 1, a->width(), 26));
    EXPECT_EQ(b->geometry(), QRect(0, 27, b->width(), 26));
    // Hiding the last bars shrinks the dock to nothing (one pixel with FixAlign).
    a->SetVisible(false);
    b->SetVisible(false);
    // The bound lines are still set, yet with no bar showing they add nothing.
    EXPECT_EQ(form.top->height(), 0);
    form.top->SetFixAlign(true);
    EXPECT_EQ(form.top->height(), 1);
}

TEST_F(LayoutTest, RowsCloseUpAndEqualPositionsSitSideBySide)
{
    Form form;
    TToolbarKS* a = MakeToolbar(form.window.get(), "A", 2);
    TToolbarKS* b = MakeToolbar(form.window.get(), "B", 2);
    TToolbarKS* c = MakeToolbar(form.window.get(), "C", 2);
    form.top->BeginUpdate();
    a->SetDockRow(0);
    a->SetDockPos(10);
    b->SetDockRow(0);
    b->SetDockPos(10);
    c->SetDockRow(3);
    c->SetDockPos(0);
    for (TToolbarKS* t : {a, b, c})
        t->SetDockedTo(form.top);
    form.top->EndUpdate();
    Arrange(c);
    EXPECT_EQ(c->DockRow(), 1);
    EXPECT_EQ(a->DockPos(), 10);
    // Both ask for 10. The bar docked first keeps it and the other follows right after, at 10 + 13
    // + 46 = 69.
    EXPECT_EQ(b->DockPos(), 10 + a->width());
    EXPECT_EQ(b->x(), a->x() + a->width());
}

TEST_F(LayoutTest, RowsThatDoNotFitArePushedBack)
{
    Form form(QSize(200, 300));
    TToolbarKS* a = MakeToolbar(form.window.get(), "A", 3); // 13 + 69 = 82 wide
    TToolbarKS* b = MakeToolbar(form.window.get(), "B", 3);
    a->SetDockPos(0);
    // From 150 the bar would end at 232, so it is moved back to 200 - 82 = 118.
    b->SetDockPos(150);
    a->SetDockedTo(form.top);
    b->SetDockedTo(form.top);
    Arrange(b);
    EXPECT_EQ(b->x() + b->width(), 200);
    // Too long for the dock: the first stays at 0 and the second overflows the end.
    TToolbarKS* c = MakeToolbar(form.window.get(), "C", 3);
    c->SetDockPos(300);
    c->SetDockedTo(form.top);
    Arrange(c);
    // Three bars need 246 pixels. Each is pushed back only as far as the bars before it allow, to
    // 0, 82 and 164, so the last runs 46 past the end.
    EXPECT_EQ(a->x(), 0);
    EXPECT_EQ(b->x(), 82);
    EXPECT_EQ(c->x(), 164);
}

TEST_F(LayoutTest, FullSizeBarHasItsRowAlone)
{
    Form form;
    TToolbarKS* a = MakeToolbar(form.window.get(), "A", 2);
    TToolbarKS* b = MakeToolbar(form.window.get(), "B", 2);
    a->SetDockedTo(form.top);
    b->SetFullSize(true);
    b->SetDockPos(40);
    b->SetDockedTo(form.top);
    Arrange(b);
    // The full-size bar takes row 0 and the other moves to the next row, although it was docked
    // first. The position of 40 gives way to 0, since the bar fills the whole width.
    EXPECT_EQ(b->DockRow(), 0);
    EXPECT_EQ(a->DockRow(), 1);
    EXPECT_EQ(b->DockPos(), 0);
    EXPECT_EQ(b->width(), form.top->width());
}

TEST_F(LayoutTest, LimitToOneRow)
{
    Form form;
    TToolbarKS* a = MakeToolbar(form.window.get(), "A", 2);
    TToolbarKS* b = MakeToolbar(form.window.get(), "B", 2);
    a->SetDockedTo(form.top);
    b->SetDockRow(2);
    b->SetDockedTo(form.top);
    form.top->SetLimitToOneRow(true);
    EXPECT_EQ(b->DockRow(), 0);
    EXPECT_EQ(form.top->height(), 26);
}

TEST_F(LayoutTest, HugeSavedRowsCloseUpAtOnce)
{
    Form form;
    TToolbarKS* a = MakeToolbar(form.window.get(), "A", 2);
    TToolbarKS* b = MakeToolbar(form.window.get(), "B", 2);
    // Row numbers count only as an order, so even a negative and a huge one close up to 0 and 1.
    // Stepping through the empty rows between them would take two billion steps.
    a->SetDockRow(-5);
    b->SetDockRow(2000000000);
    a->SetDockedTo(form.top);
    b->SetDockedTo(form.top);
    EXPECT_EQ(a->DockRow(), 0);
    EXPECT_EQ(b->DockRow(), 1);
}

TEST_F(LayoutTest, DockErrors)
{
    Form form;
    TToolbarKS* a = MakeToolbar(form.window.get(), "A", 1);
    a->SetDockedTo(form.top);
    try {
        form.top->SetPosition(dpLeft);
        FAIL() << "no error";
    } catch (const EInvalidOperation& e) {
        EXPECT_STREQ(e.what(), "Cannot change Position of a TDockKS if it already contains controls");
    }
    EXPECT_EQ(form.top->Position(), dpTop);
    try {
        new TDockKS(a);
        FAIL() << "no error";
    } catch (const EInvalidOperation& e) {
        EXPECT_STREQ(e.what(), "A TDockKS control cannot be placed inside a tool window or another TDockKS");
    }
    EXPECT_THROW(new TDockKS(form.top), EInvalidOperation);
}

TEST_F(LayoutTest, RowQueries)
{
    Form form;
    TToolbarKS* a = MakeToolbar(form.window.get(), "A", 2);
    TToolbarKS* b = MakeToolbar(form.window.get(), "B", 2);
    a->SetDockedTo(form.top);
    b->SetDockRow(1);
    b->SetDockedTo(form.top);
    // Rows 0..25 and 26..51.
    bool insert = false;
    // Near a row's top edge the answer is to insert a new row before it, further down it is to
    // join the row. So 3 and 29 (26 + 3) insert, while 13 and 40 join.
    EXPECT_EQ(form.top->GetDesiredRow(3, insert), 0);
    EXPECT_TRUE(insert);
    EXPECT_EQ(form.top->GetDesiredRow(13, insert), 0);
    EXPECT_FALSE(insert);
    EXPECT_EQ(form.top->GetDesiredRow(29, insert), 1);
    EXPECT_TRUE(insert);
    EXPECT_EQ(form.top->GetDesiredRow(40, insert), 1);
    EXPECT_FALSE(insert);
    // Below both rows the answer is the next free number, 2, and insert is false, as no row has to
    // make way.
    EXPECT_EQ(form.top->GetDesiredRow(60, insert), 2);
    EXPECT_FALSE(insert);
    EXPECT_EQ(form.top->GetRowOf(30), 1);
    EXPECT_EQ(form.top->GetRowOf(70), 2);
    EXPECT_EQ(form.top->GetHighestRow(), 1);
}

TEST_F(LayoutTest, DockedFrameSizesFollowTheGripAndAllowDrag)
{
    Form form;
    TToolbarKS* a = MakeToolbar(form.window.get(), "A", 1);
    a->SetDockedTo(form.top);
    // Left, top, right, bottom. A plain edge is 2; the double grip adds 9 to the left one and the
    // single grip 6.
    EXPECT_EQ(a->Frame(), QMargins(11, 2, 2, 2));
    a->SetDragHandleStyle(dhSingle);
    EXPECT_EQ(a->Frame(), QMargins(8, 2, 2, 2));
    a->SetDragHandleStyle(dhNone);
    EXPECT_EQ(a->Frame(), QMargins(2, 2, 2, 2));
    a->SetDragHandleStyle(dhDouble);
    // Without dragging there is no grip, though the style is still dhDouble, so the frame shrinks
    // to that of dhNone.
    form.top->SetAllowDrag(false);
    EXPECT_EQ(a->Frame(), QMargins(2, 2, 2, 2));
    EXPECT_EQ(a->width(), 2 + 23 + 2);
    form.top->SetAllowDrag(true);
    EXPECT_EQ(a->width(), 11 + 23 + 2); // wider at once
    TToolbarKS* v = MakeToolbar(form.window.get(), "V", 1);
    v->SetDockedTo(form.left);
    EXPECT_EQ(v->Frame(), QMargins(2, 11, 2, 2));
}

TEST_F(LayoutTest, DockedFramePixels)
{
    Form form;
    TToolbarKS* a = MakeToolbar(form.window.get(), "A", 1);
    a->SetDockedTo(form.top);
    Arrange(a);
    QApplication::processEvents();
    QImage img = a->grab().toImage();
    const int ch = a->ClientSize().height();
    EXPECT_EQ(img.pixelColor(0, 0), ColorOf(SysColor::BtnHighlight)); // raised edge
    EXPECT_EQ(img.pixelColor(a->width() - 1, 5), ColorOf(SysColor::BtnShadow));
    // A grip bar runs from its highlight at column 4 to its shadow at 6, and the second starts at
    // 7. Column 10 is the frame's last, before the client at 11, and is plain.
    EXPECT_EQ(img.pixelColor(4, 5), ColorOf(SysColor::BtnHighlight)); // first grip bar
    EXPECT_EQ(img.pixelColor(6, 5), ColorOf(SysColor::BtnShadow));
    EXPECT_EQ(img.pixelColor(7, 5), ColorOf(SysColor::BtnHighlight)); // second grip bar
    // With ch = 22 this is row 23, the client's last, since the client starts at row 2: the grip
    // reaches down that far.
    EXPECT_EQ(img.pixelColor(4, ch + 1), ColorOf(SysColor::BtnHighlight));
    EXPECT_EQ(img.pixelColor(10, 5), ColorOf(SysColor::BtnFace));
    a->SetBorderStyle(TBorderStyle::bsNone);
    QApplication::processEvents();
    img = a->grab().toImage();
    EXPECT_EQ(img.pixelColor(0, 0), ColorOf(SysColor::BtnFace)); // a flat frame
}
