// The flat button: its states driven by real mouse events, the held-down look and the painting.

#include <gtest/gtest.h>

#include <QCursor>
#include <QTest>
#include <QWidget>

#include "controls/KSFlatButton.h"
#include "tests/controls/ControlTestSupport.h"

namespace {

using pf::test::Move;
using pf::test::Press;
using pf::test::Release;

// Puts one button on a shown window for each test and counts its clicks through OnClick. The
// button is a child of window_, so Qt deletes it with the window and button_ needs no delete of
// its own.
class FlatButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window_.resize(100, 60);
        button_ = new KSFlatButton(&window_);
        // Covers x 10 to 30 and y 10 to 22 of the window, which leaves room beside the button for
        // the pointer to rest elsewhere.
        button_->setGeometry(10, 10, 21, 13);
        button_->SetCaption("--");
        button_->OnClick = [this](QWidget*) { ++clicks_; };
        window_.show();
        // The tests below turn widget points into global ones, so the window has to be on the
        // screen first. A failed ASSERT in SetUp keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    }

    void Leave()
    {
        // sendEvent delivers at once and does not take ownership, so an event on the stack is
        // enough.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(button_, &leave);
    }
    // One pixel tells the three looks apart: button face when flat, highlight when raised, shadow
    // when sunken.
    QColor TopLeft() { return button_->Surface().pixelColor(0, 0); }

    QWidget window_;
    KSFlatButton* button_ = nullptr;
    int clicks_ = 0;
};

// For a 21 x 13 button x counts as inside from 1 to 21 and y from 1 to 13, both ends included.
TEST(FlatButtonInside, TheLeftAndTopRowsAreOutsideOnePastTheRightAndBottomInside)
{
    EXPECT_FALSE(KSFlatButton::Inside(0, 5, 21, 13));
    EXPECT_FALSE(KSFlatButton::Inside(5, 0, 21, 13));
    EXPECT_TRUE(KSFlatButton::Inside(1, 1, 21, 13));
    EXPECT_TRUE(KSFlatButton::Inside(21, 13, 21, 13));
    EXPECT_FALSE(KSFlatButton::Inside(22, 5, 21, 13));
    EXPECT_FALSE(KSFlatButton::Inside(-1, -1, 21, 13));
}

TEST_F(FlatButtonTest, HoveringRaisesItAndLeavingMakesItFlatAgain)
{
    EXPECT_EQ(TopLeft(), pf::ColorOf(pf::SysColor::BtnFace));
    Move(button_, QPoint(5, 5));
    EXPECT_EQ(button_->GetState(), KSFlatButton::Hot);
    EXPECT_EQ(TopLeft(), pf::ColorOf(pf::SysColor::BtnHighlight)); // raised inner edge
    Leave();
    EXPECT_EQ(button_->GetState(), KSFlatButton::Normal);
    EXPECT_EQ(TopLeft(), pf::ColorOf(pf::SysColor::BtnFace));
}

TEST_F(FlatButtonTest, ReleasedOutsideGivesNoClickAndDraggingBackOnGivesIt)
{
    Move(button_, QPoint(5, 5));
    Press(button_, QPoint(5, 5));
    EXPECT_EQ(button_->GetState(), KSFlatButton::Pressed);
    EXPECT_EQ(TopLeft(), pf::ColorOf(pf::SysColor::BtnShadow)); // sunken outer edge
    // The button is 21 wide, so x = 40 is off it while the left button is still held.
    Move(button_, QPoint(40, 5));
    EXPECT_EQ(button_->GetState(), KSFlatButton::PressedOutside);
    Release(button_, QPoint(40, 5));
    EXPECT_EQ(clicks_, 0);
    EXPECT_EQ(button_->GetState(), KSFlatButton::Normal);

    // The second round drags off and back on before the release. Only this one may count a click,
    // so clicks_ goes from 0 to 1.
    Move(button_, QPoint(5, 5));
    Press(button_, QPoint(5, 5));
    Move(button_, QPoint(40, 5));
    Move(button_, QPoint(6, 6));
    EXPECT_EQ(button_->GetState(), KSFlatButton::Pressed);
    Release(button_, QPoint(6, 6));
    EXPECT_EQ(clicks_, 1);
    EXPECT_EQ(button_->GetState(), KSFlatButton::Hot);
}

TEST_F(FlatButtonTest, HeldDownStaysSunkenAndShowsHotAtOnceWhenReleasedUnderThePointer)
{
    // No mouse event follows SetDown(false) below, yet Hot is expected straight after it, so the
    // real cursor has to be over the button.
    QCursor::setPos(button_->mapToGlobal(QPoint(5, 5)));
    button_->SetDown(true);
    EXPECT_EQ(TopLeft(), pf::ColorOf(pf::SysColor::BtnShadow));
    // Entering, leaving and entering again must not disturb the sunken look while the button is
    // held down.
    Move(button_, QPoint(5, 5));
    Leave();
    Move(button_, QPoint(6, 6));
    EXPECT_EQ(TopLeft(), pf::ColorOf(pf::SysColor::BtnShadow));
    button_->SetDown(false);
    EXPECT_EQ(button_->GetState(), KSFlatButton::Hot);
    EXPECT_EQ(TopLeft(), pf::ColorOf(pf::SysColor::BtnHighlight));
}

TEST_F(FlatButtonTest, HeldDownReleasedWithThePointerElsewhereIsNormal)
{
    // Window point (80, 50) lies right of and below the button, which ends at (30, 22).
    QCursor::setPos(window_.mapToGlobal(QPoint(80, 50)));
    button_->SetDown(true);
    button_->SetDown(false);
    EXPECT_EQ(button_->GetState(), KSFlatButton::Normal);
    EXPECT_EQ(TopLeft(), pf::ColorOf(pf::SysColor::BtnFace));
    Move(button_, QPoint(5, 5));
    Press(button_, QPoint(5, 5));
    Release(button_, QPoint(5, 5));
    EXPECT_EQ(clicks_, 1); // the mouse is free for the next click
}

// Where the ink of the caption starts: the first column and row that are not button face.
QPoint InkOrigin(const QImage& image)
{
    // Starting at the image size means a blank picture gives (width, height). Column and row are
    // found separately, so the result need not be an inked pixel itself.
    int minX = image.width(), minY = image.height();
    const QColor face = pf::ColorOf(pf::SysColor::BtnFace);
    // Two pixels on each side are skipped so that the edge of a raised or sunken button is not
    // taken for ink.
    for (int y = 2; y < image.height() - 2; ++y) {
        for (int x = 2; x < image.width() - 2; ++x) {
            if (image.pixelColor(x, y) != face) {
                minX = std::min(minX, x);
                minY = std::min(minY, y);
            }
        }
    }
    return QPoint(minX, minY);
}

TEST_F(FlatButtonTest, PressedCaptionMovesOneRightAndDownAndTheCloseGlyphSitsOneLower)
{
    button_->setGeometry(10, 10, 15, 13);
    button_->SetCaption("s");
    const QPoint normal = InkOrigin(button_->Surface());
    button_->SetDown(true);
    const QPoint down = InkOrigin(button_->Surface());
    EXPECT_EQ(down - normal, QPoint(1, 1));
    button_->SetDown(false);

    button_->SetCaption("");
    button_->SetGlyph(KSFlatButton::Glyph::Help);
    // Only the rows are compared, since the two glyphs may start in different columns.
    const QPoint help = InkOrigin(button_->Surface());
    button_->SetGlyph(KSFlatButton::Glyph::Close);
    const QPoint close = InkOrigin(button_->Surface());
    EXPECT_EQ(close.y() - help.y(), 1);
}

TEST_F(FlatButtonTest, ChangingTheCaptionRepaints)
{
    // A deep copy, so that painting the new caption cannot change the picture it is compared with.
    const QImage before = button_->Surface().copy();
    button_->SetCaption("12");
    EXPECT_NE(button_->Surface(), before);
}

} // namespace
