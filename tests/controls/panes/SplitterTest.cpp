/*
 * Drives a TWinSplit with simulated mouse input and checks how it resizes the pane it is attached
 * to. Build lays out a target and a splitter by hand and hooks the three drag callbacks to Log, so
 * a test can compare the order of events as well as the resulting geometry. Press starts a drag,
 * moves shift only the drag bar, and the release applies the new size to the target and
 * repositions the splitter. Pointer positions are relative to the splitter, which stays put until
 * the release. One test uses a box layout instead of Build, to show that the new size holds there
 * too.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QHBoxLayout>

#include "controls/WinSplit.h"
#include "tests/controls/ControlTestSupport.h"

using namespace pf::test;

namespace {

// A 400 x 300 pane with a target docked to one side and the splitter beside it; no layout, so
// the splitter places itself and the target.
class SplitterTest : public ::testing::Test {
protected:
    // Can be called again within a test: replacing parent destroys the previous target and
    // splitter with it. The events list is not cleared, so events from an earlier drag would still
    // be in it.
    void Build(TAlign side)
    {
        parent = std::make_unique<QWidget>();
        parent->resize(400, 300);
        target = new QWidget(parent.get());
        pf::SetControlAlign(target, side);
        split = new TWinSplit(parent.get());
        switch (side) {
        case alLeft:
            target->setGeometry(0, 0, 200, 300);
            split->setGeometry(200, 0, 3, 300);
            break;
        case alRight:
            target->setGeometry(200, 0, 200, 300);
            split->setGeometry(197, 0, 3, 300);
            break;
        case alTop:
            target->setGeometry(0, 0, 400, 100);
            split->setGeometry(0, 100, 400, 4);
            break;
        default:
            target->setGeometry(0, 200, 400, 100);
            split->setGeometry(0, 196, 400, 4);
            break;
        }
        // The target's side must be set before this call, because a target without a side is
        // refused.
        split->SetTargetControl(target);
        split->OnBeginSplit = [this](QWidget* s) { Log(s, "begin"); };
        split->OnMoveSplit = [this](QWidget* s) { Log(s, "move"); };
        split->OnEndSplit = [this](QWidget* s) { Log(s, "end"); };
        parent->show();
    }

    void Log(QWidget* sender, const char* what)
    {
        EXPECT_EQ(sender, split);
        events.push_back(what);
    }

    // Owns target and split through Qt's parent-child link; the raw pointers below are only valid
    // while it lives.
    std::unique_ptr<QWidget> parent;
    QWidget* target = nullptr;
    TWinSplit* split = nullptr;
    std::vector<std::string> events;
};

using Events = std::vector<std::string>;

TEST_F(SplitterTest, LeftTargetTakesTheDragPlusThePressOffsetOnRelease)
{
    Build(alLeft);
    EXPECT_EQ(split->Align(), alLeft);
    EXPECT_EQ(split->cursor().shape(), Qt::SplitHCursor);
    Press(split, {1, 50});
    EXPECT_TRUE(split->Splitting());
    EXPECT_EQ(split->DragBarGeometry(), QRect(200, 0, 3, 300));
    Move(split, {26, 60}, Qt::ShiftModifier); // keys held after the press do not matter
    Move(split, {51, 70}, Qt::ControlModifier);
    // The point is the pointer's x in the splitter, not the distance travelled: pressed at 1 and
    // moved to 51 gives 51, so the width becomes 200 + 51 = 251.
    EXPECT_EQ(split->SplitPoint(), QPoint(51, 0));
    EXPECT_EQ(split->DragBarGeometry(), QRect(251, 0, 3, 300));
    EXPECT_EQ(target->width(), 200) << "moves only move the bar";
    Release(split, {51, 70});
    EXPECT_EQ(events, (Events{"begin", "move", "move", "end"}));
    EXPECT_FALSE(split->Splitting());
    EXPECT_TRUE(split->DragBarGeometry().isEmpty());
    EXPECT_EQ(target->geometry(), QRect(0, 0, 251, 300));
    EXPECT_EQ(split->geometry(), QRect(251, 0, 3, 300));
    EXPECT_EQ(split->SplitPoint(), QPoint(0, 0));
}

TEST_F(SplitterTest, BarStopsWhereTheTargetWouldPassItsLimits)
{
    Build(alLeft);
    split->SetMinTargetSize(30);
    Press(split, {1, 50});
    Move(split, {-100, 50}); // 100
    Move(split, {-169, 50}); // 31
    Move(split, {-171, 50}); // 29: below the minimum, the bar stays
    // A refused move leaves the last accepted point in place instead of clamping to the limit, so
    // the width ends at 200 - 169 = 31, not at 30.
    EXPECT_EQ(split->SplitPoint(), QPoint(-169, 0));
    Move(split, {-300, 50});
    EXPECT_EQ(split->DragBarGeometry().left(), 200 - 169);
    Release(split, {-300, 50});
    EXPECT_EQ(target->width(), 31);

    // The second drag starts from width 31, with the splitter now at x = 31: 31 + 8 = 39 fits, 31
    // + 12 = 43 does not.
    split->SetMaxTargetSize(40);
    Press(split, {0, 50});
    Move(split, {8, 50});  // 39
    Move(split, {12, 50}); // 43: above the maximum
    Release(split, {12, 50});
    EXPECT_EQ(target->width(), 39);
}

TEST_F(SplitterTest, RightAndBottomTargetsGrowAgainstTheDrag)
{
    Build(alBottom);
    EXPECT_EQ(split->cursor().shape(), Qt::SplitVCursor);
    Press(split, {50, 1});
    Move(split, {80, -29});
    EXPECT_EQ(split->SplitPoint(), QPoint(0, -29)) << "only the height follows the pointer";
    EXPECT_EQ(split->DragBarGeometry(), QRect(0, 196 - 29, 400, 4));
    Release(split, {80, -29});
    // For a bottom target the offset is subtracted: the height is 100 + 29 = 129 and the top is
    // 200 - 29 = 171, so the lower edge stays at 300.
    EXPECT_EQ(target->geometry(), QRect(0, 171, 400, 129)) << "dragging up makes it taller";
    EXPECT_EQ(split->geometry(), QRect(0, 167, 400, 4));

    Build(alRight);
    Press(split, {2, 50});
    Move(split, {-18, 50});
    Release(split, {-18, 50});
    // The same rule sideways: the width is 200 + 18 = 218 and the left edge 200 - 18 = 182, which
    // keeps the right edge at 400.
    EXPECT_EQ(target->geometry(), QRect(182, 0, 218, 300));
    EXPECT_EQ(split->geometry(), QRect(179, 0, 3, 300));

    Build(alTop);
    Press(split, {50, 0});
    Move(split, {50, -60});
    Release(split, {50, -60});
    // A top target adds the offset, so moving up shrinks it: 100 - 60 = 40.
    EXPECT_EQ(target->height(), 40);
}

TEST_F(SplitterTest, PressAndReleaseWithoutMovingKeepsTheSize)
{
    Build(alLeft);
    Press(split, {2, 50});
    // The press offset counts only once there has been a move; applied here, it would have made
    // the width 202.
    Release(split, {2, 50});
    EXPECT_EQ(events, (Events{"begin", "end"}));
    EXPECT_EQ(target->width(), 200);
    EXPECT_EQ(split->x(), 200);
}

TEST_F(SplitterTest, OnlyAPlainLeftPressStartsADrag)
{
    Build(alLeft);
    const std::pair<Qt::MouseButton, Qt::KeyboardModifiers> presses[] = {
        {Qt::LeftButton, Qt::ShiftModifier},
        {Qt::LeftButton, Qt::ControlModifier},
        {Qt::LeftButton, Qt::AltModifier},
        {Qt::RightButton, {}},
        {Qt::MiddleButton, {}},
    };
    for (const auto& [button, mods] : presses) {
        Press(split, {1, 50}, mods, button);
        // The move and release are sent as well, so a drag started by mistake would show up in the
        // events and in the width.
        Move(split, {60, 50}, mods);
        Release(split, {60, 50}, mods, button);
        EXPECT_FALSE(split->Splitting());
    }
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(target->width(), 200);
}

TEST_F(SplitterTest, TargetsThatAreNotDockedToASideAreRefused)
{
    Build(alLeft);
    auto* client = new QWidget(parent.get());
    pf::SetControlAlign(client, alClient);
    split->SetTargetControl(client);
    // Refusing a target also drops the one set before it, and the side and cursor go with it.
    EXPECT_EQ(split->TargetControl(), nullptr);
    EXPECT_EQ(split->Align(), alNone);
    EXPECT_FALSE(split->testAttribute(Qt::WA_SetCursor)) << "the default cursor";

    auto* loose = new QWidget(parent.get()); // no side at all
    split->SetTargetControl(loose);
    EXPECT_EQ(split->TargetControl(), nullptr);
    split->SetTargetControl(split);
    EXPECT_EQ(split->TargetControl(), nullptr);

    split->SetTargetControl(target);
    EXPECT_EQ(split->TargetControl(), target);
    // The side is read again when a drag starts: a target that became the client pane is dropped.
    pf::SetControlAlign(target, alClient);
    Press(split, {1, 50});
    EXPECT_FALSE(split->Splitting());
    EXPECT_EQ(split->TargetControl(), nullptr);
    Release(split, {1, 50});
    // The side is checked before the begin event, so a dropped target produces no events at all.
    EXPECT_TRUE(events.empty());
}

// Each setter adjusts the value being set and leaves the other limit alone. A maximum of 20
// against a minimum of 30 becomes 30, and a minimum of 50 against a maximum of 40 becomes 40. Zero
// as the maximum means unlimited and is exempt from this, while a negative minimum becomes 0.
TEST_F(SplitterTest, LimitsKeepMinimumAtOrBelowMaximum)
{
    Build(alLeft);
    EXPECT_EQ(split->MinTargetSize(), 0);
    EXPECT_EQ(split->MaxTargetSize(), 0);
    split->SetMinTargetSize(30);
    split->SetMaxTargetSize(20);
    EXPECT_EQ(split->MaxTargetSize(), 30);
    split->SetMaxTargetSize(0);
    EXPECT_EQ(split->MaxTargetSize(), 0) << "no maximum";
    split->SetMaxTargetSize(40);
    split->SetMinTargetSize(50);
    EXPECT_EQ(split->MinTargetSize(), 40);
    split->SetMinTargetSize(-5);
    EXPECT_EQ(split->MinTargetSize(), 0);
}

TEST_F(SplitterTest, DeletingTheTargetEndsTheDrag)
{
    Build(alLeft);
    Press(split, {1, 50});
    Move(split, {40, 50});
    // Deleting a child widget detaches it from its parent, so parent will not delete it a second
    // time. The end event has to arrive during this delete, without waiting for a release.
    delete target;
    target = nullptr;
    EXPECT_EQ(events, (Events{"begin", "move", "end"}));
    EXPECT_FALSE(split->Splitting());
    EXPECT_EQ(split->TargetControl(), nullptr);
    EXPECT_TRUE(split->DragBarGeometry().isEmpty());
    // With the drag over, the rest of the gesture must be ignored; the event count stays at three.
    Move(split, {80, 50});
    Release(split, {80, 50});
    EXPECT_EQ(events.size(), 3u);
    EXPECT_FALSE(split->testAttribute(Qt::WA_SetCursor));
}

TEST_F(SplitterTest, LayoutKeepsTheNewWidth)
{
    parent = std::make_unique<QWidget>();
    parent->resize(400, 300);
    auto* row = new QHBoxLayout(parent.get());
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Created without a parent: adding it to the row hands it to the widget that owns the layout.
    target = new QWidget;
    target->setFixedWidth(120);
    pf::SetControlAlign(target, alLeft);
    split = new TWinSplit;
    split->setFixedWidth(3);
    split->SetBevelOuter(bvNone);
    auto* client = new QWidget;
    row->addWidget(target);
    row->addWidget(split);
    row->addWidget(client, 1);
    split->SetTargetControl(target);
    parent->show();
    // Runs the layout now instead of waiting for the event loop, so positions can be checked at
    // once.
    row->activate();
    ASSERT_EQ(split->x(), 120);
    Press(split, {1, 100});
    Move(split, {41, 100});
    Release(split, {41, 100});
    // The layout runs again to show that it keeps the dragged width, 120 + 41 = 161, and does not
    // return to the fixed 120. The client gets the remainder, 400 - 161 - 3 = 236.
    row->activate();
    EXPECT_EQ(target->width(), 161);
    EXPECT_EQ(split->x(), 161);
    EXPECT_EQ(client->geometry(), QRect(164, 0, 236, 300));
}

TEST_F(SplitterTest, RaisedBevelUnlessNone)
{
    Build(alLeft);
    // At a width of 4, columns 0 and 3 are the left and right edges, where a raised bevel shows
    // its light and dark lines.
    split->resize(4, 20);
    const QImage& raised = split->Surface();
    EXPECT_EQ(raised.pixelColor(0, 5), pf::ColorOf(pf::SysColor::BtnHighlight));
    EXPECT_EQ(raised.pixelColor(3, 5), pf::ColorOf(pf::SysColor::BtnShadow));
    split->SetBevelOuter(bvNone);
    const QImage& flat = split->Surface();
    EXPECT_EQ(flat.pixelColor(0, 5), pf::ColorOf(pf::SysColor::BtnFace));
    EXPECT_EQ(flat.pixelColor(3, 5), pf::ColorOf(pf::SysColor::BtnFace));
}

} // namespace
