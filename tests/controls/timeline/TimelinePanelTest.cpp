// The timeline under the breakpoint editors: the coordinate conversions with their margins and
// truncation, the cursor's time and column, drawing only once the widget exists, the bitmap that
// only grows, the lightened colours and the wheel handed to the parent; the pixels a polygon
// encloses.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include "controls/KSTimelinePanel.h"
#include "tests/controls/ControlTestSupport.h"

namespace {

// A concrete panel that draws no picture of its own: it counts the render calls and prepares the
// base class's bitmap, so a test can see whether a render happened and read the bitmap's size
// afterwards.
class CountingPanel : public KSTimelinePanel {
public:
    using KSTimelinePanel::KSTimelinePanel;
    int renders = 0;

protected:
    void RenderBitmap() override
    {
        ++renders;
        PrepareBitmap();
    }
};

TEST(TimelinePanel, ConvertsTimesAndValuesWithTheMarginsAndTruncation)
{
    QWidget window;
    auto* panel = new CountingPanel(&window);
    panel->setGeometry(0, 0, 110, 60); // 100 x 50 between the margins
    // The last argument is a cursor time; the negative value leaves the cursor as it is, while the
    // cursor test below passes 70 to move it.
    panel->SetWindows(100.0, 300.0, -1.0, 1.0, -1.0);
    struct Case {
        double t;
        int column;
    };
    // Two ticks make one column here, so column = 5 + (t - 100) / 2. The margin is added before
    // the fraction is cut: 99.0 gives 4.5 and so 4, whereas cutting -0.5 on its own first would
    // give 5. Times outside the window are not clamped, so 0.0 lands on -45.
    for (const Case& c : {Case{100.0, 5}, Case{300.0, 105}, Case{200.0, 55}, Case{101.9, 5}, Case{103.0, 6},
                          Case{0.0, -45}, Case{99.0, 4}})
        EXPECT_EQ(panel->TimeToColumn(c.t), c.column) << c.t;
    struct Row {
        double v;
        int row;
    };
    // Rows count downwards from the bottom margin: row = 55 - (v + 1) * 25. For 0.03 that is
    // 29.25, cut to 29; cutting the offset 25.75 first would give 30.
    for (const Row& r : {Row{-1.0, 55}, Row{1.0, 5}, Row{0.0, 30}, Row{0.03, 29}, Row{2.0, -20}})
        EXPECT_EQ(panel->ValueToRow(r.v), r.row) << r.v;
    EXPECT_DOUBLE_EQ(panel->ColumnToTime(5), 100.0);
    EXPECT_DOUBLE_EQ(panel->ColumnToTime(105), 300.0);
    // The way back is not clamped either: five columns left of the margin is 100 - 5 * 2 = 90.
    EXPECT_DOUBLE_EQ(panel->ColumnToTime(0), 90.0);
    EXPECT_DOUBLE_EQ(panel->RowToValue(55), -1.0);
    EXPECT_DOUBLE_EQ(panel->RowToValue(5), 1.0);
    // Rows may be fractional: (55 - 42.5) / 25 = 0.5 above the low value -1.
    EXPECT_DOUBLE_EQ(panel->RowToValue(42.5), -0.5);
}

TEST(TimelinePanel, AClientOfTenPixelsOrLessMapsOntoTheMargin)
{
    QWidget window;
    auto* panel = new CountingPanel(&window);
    // Taking both margins off leaves a width of 0 and a height of -2, so there is no scale to
    // multiply or divide by. Both directions must then fall back on fixed results: the margin for
    // a column or row, the window's start or low value for a time or value.
    panel->setGeometry(0, 0, 10, 8);
    panel->SetWindows(0.0, 100.0, 0.0, 1.0, -1.0);
    EXPECT_EQ(panel->TimeToColumn(50.0), KSTimelinePanel::kMargin);
    EXPECT_EQ(panel->ValueToRow(0.5), 8 - KSTimelinePanel::kMargin);
    EXPECT_DOUBLE_EQ(panel->ColumnToTime(7), 0.0);
    EXPECT_DOUBLE_EQ(panel->RowToValue(3), 0.0);
}

TEST(TimelinePanel, KeepsTheCursorsTimeAndMovesItsColumnWithTheWindow)
{
    QWidget window;
    auto* panel = new CountingPanel(&window);
    panel->setGeometry(0, 0, 110, 60);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    panel->SetWindows(0.0, 100.0, 0.0, 1.0, -1.0);
    EXPECT_EQ(panel->CursorColumn(), INT_MAX) << "hidden until a time is set";
    panel->SetCursorTime(40.0);
    EXPECT_EQ(panel->CursorColumn(), 45) << "setting a time shows the cursor";
    // The time is what is kept and the column is derived from it at one column per tick: 5 + (40 -
    // 20) = 25. A stored column would stay at 45 and point at time 60.
    panel->SetWindows(20.0, 120.0, 0.0, 1.0, -1.0);
    EXPECT_DOUBLE_EQ(panel->CursorTime(), 40.0);
    EXPECT_EQ(panel->CursorColumn(), 25);
    panel->SetWindows(0.0, 100.0, 0.0, 1.0, 70.0);
    EXPECT_EQ(panel->CursorColumn(), 75);
    panel->HideCursor();
    EXPECT_EQ(panel->CursorColumn(), INT_MAX);
}

TEST(TimelinePanel, TheCursorIsAGreyLineXoredOverThePicture)
{
    QWidget window;
    auto* panel = new CountingPanel(&window);
    panel->setGeometry(0, 0, 110, 60);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    panel->SetWindows(0.0, 100.0, 0.0, 1.0, -1.0);
    panel->SetCursorTime(50.0);
    const QImage shown = pf::test::Grab(panel);
    // The panel draws no picture, so the line falls on white: 0xff XOR 0x80 is 0x7f in each
    // channel. Row 58 lies in the bottom margin, so the line must run on past the plot area;
    // column 56 shows that it is one pixel wide.
    EXPECT_EQ(shown.pixelColor(55, 58), QColor(0x7f, 0x7f, 0x7f)) << "white XOR 0x808080";
    EXPECT_EQ(shown.pixelColor(56, 58), QColor(Qt::white));
    panel->HideCursor();
    EXPECT_EQ(pf::test::Grab(panel).pixelColor(55, 58), QColor(Qt::white));
}

TEST(TimelinePanel, DrawsNothingBeforeTheWidgetExistsAndRendersAtTheFirstPaint)
{
    QWidget window;
    auto* panel = new CountingPanel(&window);
    panel->setGeometry(0, 0, 110, 60);
    panel->SetLimits(0.0, 10.0, 0.0, 1.0);
    panel->SetWindows(0.0, 10.0, 0.0, 1.0, -1.0);
    panel->SetBounds(0, 0, 120, 60);
    EXPECT_EQ(panel->renders, 0);
    EXPECT_TRUE(panel->Bitmap().isNull());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    pf::test::Grab(panel);
    // A lower bound, because the window system decides how many paints showing a window brings.
    EXPECT_GE(panel->renders, 1);
    EXPECT_EQ(panel->Bitmap().size(), QSize(120, 60));
}

TEST(TimelinePanel, TheBitmapGrowsButNeverShrinks)
{
    QWidget window;
    window.resize(400, 200);
    auto* panel = new CountingPanel(&window);
    panel->SetBounds(0, 0, 110, 60);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    panel->SetBounds(0, 0, 90, 40);
    EXPECT_EQ(panel->Bitmap().size(), QSize(110, 60));
    // One side being too small is enough for a new bitmap, and that takes exactly the client's
    // size: the height 80 exceeds 60, so the width falls from 110 to 90 as well. Only a client
    // that fits in both directions, such as 90 x 40, keeps the old bitmap.
    panel->SetBounds(0, 0, 90, 80);
    EXPECT_EQ(panel->Bitmap().size(), QSize(90, 80));
    panel->SetBounds(0, 0, 130, 20);
    EXPECT_EQ(panel->Bitmap().size(), QSize(130, 20));
}

TEST(TimelinePanel, LightensTowardsWhiteOrByTheDarkestChannel)
{
    struct Case {
        QColor in, out;
    };
    // All channels shift by one amount, which keeps their differences. It is half the gap between
    // the brightest channel and 255: for 212 that is 43 / 2 = 21. With the brightest already at
    // 255 there is no gap, and half the darkest channel is subtracted instead: 40 / 2 = 20.
    for (const Case& c : {Case{QColor(128, 128, 128), QColor(191, 191, 191)},
                          Case{QColor(212, 208, 200), QColor(233, 229, 221)},
                          Case{QColor(255, 100, 40), QColor(235, 80, 20)},
                          Case{QColor(0, 0, 0), QColor(127, 127, 127)}})
        EXPECT_EQ(KSTimelinePanel::Lightened(c.in), c.out) << pf::test::Name(c.in);
}

TEST(TimelinePanel, LeavesTheWheelToItsParent)
{
    QWidget window;
    auto* panel = new CountingPanel(&window);
    panel->setGeometry(0, 0, 150, 60);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Qt passes a wheel event on to the parent only if the widget leaves it unaccepted.
    EXPECT_FALSE(pf::test::Wheel(panel, QPoint(50, 30), QPoint(0, -120)));
}

// The enclosed runs as a picture: '#' enclosed, '.' not.
std::vector<std::string> RunsPicture(const std::vector<std::vector<pf::PixelRun>>& runs, int width)
{
    std::vector<std::string> rows;
    for (const auto& row : runs) {
        std::string line(static_cast<std::size_t>(width), '.');
        // Starting at -1 lets the first run begin at column 0.
        int end = -1;
        for (const pf::PixelRun& r : row) {
            // Runs are half-open, so the strict comparison also rejects two runs that touch: they
            // have to arrive merged into one.
            EXPECT_LT(end, r.left) << "runs out of order or empty";
            EXPECT_LT(r.left, r.right);
            end = r.right;
            for (int x = r.left; x < r.right; ++x)
                line[static_cast<std::size_t>(x)] = '#';
        }
        rows.push_back(line);
    }
    return rows;
}

TEST(TimelinePanel, APolygonEnclosesThePixelsWhoseCentresLieInsideIt)
{
    // Shapes whose outlines pass no pixel centre but on the right of a run: the pixels a painter
    // fills without antialiasing.
    const std::vector<std::vector<QPoint>> shapes = {
        {{2, 2}, {10, 2}, {10, 10}, {2, 10}},
        {{2, 2}, {12, 2}, {2, 12}},
        {{2, 2}, {12, 7}, {2, 12}},
        {{-5, 3}, {8, -4}, {20, 9}, {3, 20}},
        {{3, 1}, {3, 12}, {3, 4}, {3, 9}, {9, 9}, {9, 1}},
    };
    for (const auto& shape : shapes) {
        QImage painted(16, 14, QImage::Format_RGB32);
        painted.fill(Qt::white);
        {
            QPainter p(&painted);
            // A pen would add the outline's own pixels to the filled ones.
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::black);
            p.drawPolygon(shape.data(), static_cast<int>(shape.size()), Qt::OddEvenFill);
        }
        std::vector<std::string> want;
        for (int y = 0; y < painted.height(); ++y) {
            std::string line;
            for (int x = 0; x < painted.width(); ++x)
                line += painted.pixel(x, y) == QColor(Qt::black).rgb() ? '#' : '.';
            want.push_back(line);
        }
        EXPECT_EQ(RunsPicture(pf::EnclosedRuns(shape, 16, 14), 16), want) << "shape of " << shape.size() << " points";
    }
    // Random outlines crossing themselves and the picture's edges, against each pixel centre tested
    // on its own: enclosed when an odd number of edges cross its row left of it (one through the
    // centre counts as right of it).
    std::mt19937 random(54);
    // The fixed seed gives the same outlines on each run, so the index in the failure message
    // identifies one.
    for (int k = 0; k < 300; ++k) {
        const int width = 40, height = 30;
        std::vector<QPoint> points(3 + random() % 12);
        // Columns run from -10 to 49 and rows from -10 to 39, up to ten beyond the picture on each
        // side.
        for (QPoint& p : points)
            p = QPoint(static_cast<int>(random() % 60) - 10, static_cast<int>(random() % 50) - 10);
        std::vector<std::string> want;
        for (int y = 0; y < height; ++y) {
            std::string line;
            for (int x = 0; x < width; ++x) {
                int left = 0;
                for (std::size_t i = 0; i < points.size(); ++i) {
                    QPoint a = points[i], b = points[(i + 1) % points.size()];
                    if (a.y() > b.y())
                        std::swap(a, b);
                    // The row's centre is y + 0.5 and the points are whole numbers, so no vertex
                    // lies on a tested row. Horizontal edges drop out here, which keeps dy above
                    // zero.
                    if (!(a.y() <= y && y < b.y()))
                        continue;
                    // 2 dy (crossing - centre), dy > 0.
                    const long long dy = b.y() - a.y(), dx = b.x() - a.x();
                    // Adds 1 when the crossing is left of the centre. Whole numbers keep ties
                    // exact: for the edge (2,2)-(12,7) on row 4 the first two terms give 70, a
                    // crossing at 7.0. Pixel 7 subtracts 75 and counts it, pixel 6 subtracts 65
                    // and does not.
                    left += 2 * dy * a.x() + (2LL * y + 1 - 2 * a.y()) * dx - (2LL * x + 1) * dy < 0;
                }
                line += left % 2 ? '#' : '.';
            }
            want.push_back(line);
        }
        ASSERT_EQ(RunsPicture(pf::EnclosedRuns(points, width, height), width), want) << "outline " << k;
    }
}

} // namespace
