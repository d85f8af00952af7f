// The value hint: lines, placement beside a control on a screen of known size, and painting.

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QWidget>

#include "controls/PFValueHint.h"
#include "controls/ScreenGeometry.h"
#include "tests/controls/ControlTestSupport.h"

namespace {

// Installs a fixed 800 x 600 screen for each test, so expected positions do not depend on the
// machine. The setter gets a pointer to a member, so TearDown takes it back before the fixture is
// destroyed.
class ValueHintTest : public ::testing::Test {
protected:
    void SetUp() override { pf::SetScreenGeometry(&screen_); }
    void TearDown() override { pf::SetScreenGeometry(nullptr); }

    pf::FixedScreenGeometry screen_{QSize(800, 600)};
    QWidget owner_;
};

// A carriage return splits with or without a line feed after it, and empty text still gives one
// empty line.
TEST(ValueHintLines, ACarriageReturnEndsALineAndItsLineFeedIsSkipped)
{
    struct Case {
        QString text;
        QStringList lines;
    };
    const Case cases[] = {
        {"a", {"a"}},
        {"", {""}},
        {"high\r\nlow", {"high", "low"}},
        {"one\rtwo", {"one", "two"}},
        {"1\r\n2\r\n3", {"1", "2"}},                              // a third line is dropped
        {QString(60, 'x'), {QString(PFValueHintWindow::kMaxLineLength, 'x')}}, // cut, never overrun
    };
    for (const Case& c : cases)
        EXPECT_EQ(PFValueHintWindow::SplitLines(c.text), c.lines) << c.text.toStdString();
}

// The hint is 6 wider than its text and 4 taller than its lines: 40 + 6 = 46 wide, 13 + 4 = 17 or
// 2 * 13 + 4 = 30 tall. At the right edge 795 + 46 = 841 passes 800, so it flips to 760 - 46 =
// 714. At the bottom the top becomes 600 - 17 = 583. In the last case the flip gives -30 - 46 =
// -76, which is raised to 0.
TEST(ValueHintPlacement, BesideTheControlAndKeptOnTheScreen)
{
    struct Case {
        const char* what;
        pf::Rect control;
        int lines;
        QRect expected;
    };
    const QSize screen(800, 600);
    const int lh = 13;
    const Case cases[] = {
        {"right of the control, level with its top", {100, 200, 135, 235}, 1, QRect(135, 200, 46, 17)},
        {"two lines: two line heights and 4", {100, 200, 135, 235}, 2, QRect(135, 200, 46, 30)},
        {"near the right edge: left of the control by 6 + width", {760, 200, 795, 235}, 1,
         QRect(760 - 6 - 40, 200, 46, 17)},
        {"near the bottom: its bottom touches the screen's", {100, 590, 135, 625}, 1, QRect(135, 583, 46, 17)},
        {"a control above the screen's top: top 0", {100, -20, 135, 15}, 1, QRect(135, 0, 46, 17)},
        {"a control at the left edge, flipped: left 0", {-30, 200, 780, 235}, 1, QRect(0, 200, 46, 17)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PFValueHintWindow::Placement(c.control, 40, c.lines, lh, screen), c.expected) << c.what;
}

TEST_F(ValueHintTest, ShowAtUsesTheInstalledScreenAndTheFontsLineHeight)
{
    PFValueHintWindow hint(&owner_);
    const int lh = QFontMetrics(hint.font()).height();
    // The control ends at the screen's right edge, so the hint has to flip to its left and start
    // at 724.
    hint.ShowAt({780, 100, 800, 120}, "2000 Hz\r\n100 Hz", 50);
    EXPECT_TRUE(hint.isVisible());
    // Showing the hint must not take the activation from the window being worked in.
    EXPECT_FALSE(hint.isActiveWindow());
    EXPECT_EQ(hint.geometry(), QRect(780 - 6 - 50, 100, 56, 2 * lh + 4));
    EXPECT_EQ(hint.Lines(), (QStringList{"2000 Hz", "100 Hz"}));
    hint.Hide();
    EXPECT_FALSE(hint.isVisible());
}

TEST_F(ValueHintTest, ShorterTextLeavesNoTraceOfTheLongerOne)
{
    PFValueHintWindow hint(&owner_);
    // The window is sized for the long text, and SetText alone must leave that size as it is.
    const int width = hint.TextWidth("-100000.00 dB");
    hint.ShowAt({10, 10, 40, 40}, "-100000.00 dB", width);
    // Copied before SetText repaints the surface.
    const QImage longText = hint.Surface().copy();
    hint.SetText("0 dB");
    const QImage& shortText = hint.Surface();
    // The scan below reads both pictures at the same coordinates, so a difference in size has to
    // end the test here.
    ASSERT_EQ(shortText.size(), longText.size());
    // Right of "0 dB" every pixel inside the frame is background; the long text had ink there.
    const int from = 2 + hint.TextWidth("0 dB") + 2;
    // Guards against an empty proof: if the long text had no ink in the scanned part, a clean
    // background there would show nothing.
    bool longHadInk = false;
    for (int y = 1; y < shortText.height() - 1; ++y) {
        for (int x = from; x < shortText.width() - 1; ++x) {
            ASSERT_EQ(shortText.pixelColor(x, y), pf::ColorOf(pf::SysColor::InfoBk))
                << "trace at " << x << "," << y;
            longHadInk |= longText.pixelColor(x, y) != pf::ColorOf(pf::SysColor::InfoBk);
        }
    }
    EXPECT_TRUE(longHadInk);
    // The frame is drawn.
    EXPECT_EQ(shortText.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(shortText.pixelColor(shortText.width() - 1, shortText.height() - 1), QColor(Qt::black));
}

} // namespace
