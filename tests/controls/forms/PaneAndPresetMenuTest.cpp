// The properties pane (tiles that scroll with the content, a content range that follows the
// windows) and the preset grid (geometry, placement on the screen, what each click chooses).

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>

#include "controls/ScreenGeometry.h"
#include "controls/TPatternedScrollBox.h"
#include "controls/TPresetMenuForm.h"
#include "tests/controls/ControlTestSupport.h"
#include "tests/controls/forms/FormTestTypes.h"

namespace {

using pf::test::ActiveMenu;
using pf::test::WhenNested;

// 40 x 10: red left half, blue right half.
QImage HalfTile()
{
    // Columns 0 to 19 are red and 20 to 39 blue, the same in all ten lines, so any change of
    // colour down a painted column comes from the shift between rows of tiles.
    QImage tile(40, 10, QImage::Format_RGB32);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 40; ++x)
            tile.setPixelColor(x, y, x < 20 ? Qt::red : Qt::blue);
    return tile;
}

class PaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pane.resize(300, 200);
        pane.show();
        pane.SetTile(HalfTile());
    }
    // Grabs the viewport rather than the pane, so pixel positions leave out the frame and scroll
    // bars.
    QImage Visible() { return pf::test::Grab(pane.viewport()); }

    TPatternedScrollBox pane;
};

TEST_F(PaneTest, RowsAreShiftedByTheirShareOfTheTileWidth)
{
    // 50 percent of 40 pixels moves each row 20 further than the one above. Row 1 (y 10) therefore
    // begins with blue, and row 2 (y 20) is moved by 40, a whole tile, and begins with red again.
    pane.SetTileShiftPercent(50.0);
    QImage image = Visible();
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(0, 10), QColor(Qt::blue)) << "second row starts 20 pixels on";
    EXPECT_EQ(image.pixelColor(20, 10), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(0, 20), QColor(Qt::red));
    pane.SetTileShiftPercent(0.0);
    image = Visible();
    EXPECT_EQ(image.pixelColor(0, 10), QColor(Qt::red)) << "no shift: the rows line up";
}

TEST_F(PaneTest, ThePatternScrollsWithTheContentAndTheRangeFollowsTheChildren)
{
    auto* child = new QWidget(pane.Content());
    child->setGeometry(1000, 800, 50, 40);
    child->show();
    // The content reaches the child's far corner: 1000 + 50 by 800 + 40.
    EXPECT_EQ(pane.Content()->size(), QSize(1050, 840));
    EXPECT_GT(pane.horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(pane.horizontalScrollBar()->singleStep(), 10);
    pane.SetTileShiftPercent(0.0);
    const QImage before = Visible();
    pane.horizontalScrollBar()->setValue(7);
    const QImage after = Visible();
    // Scrolled by 7, viewport column 12 shows content column 19, the last red one, and column 13
    // shows column 20, the first blue one. A pattern fixed to the viewport would fail here.
    EXPECT_EQ(after.pixelColor(12, 5), before.pixelColor(19, 5));
    EXPECT_EQ(after.pixelColor(13, 5), before.pixelColor(20, 5));
    EXPECT_EQ(after.pixelColor(12, 5), QColor(Qt::red));
    EXPECT_EQ(after.pixelColor(13, 5), QColor(Qt::blue));
    // The child now ends at 60 by 50, inside the viewport, so the content shrinks back but not
    // below the viewport's size.
    child->move(10, 10);
    EXPECT_EQ(pane.Content()->size(), pane.viewport()->size());
}

TEST_F(PaneTest, TheTileIsACopyAndAnEmptyTilePaintsAPlainPane)
{
    QImage source = HalfTile();
    pane.SetTile(source);
    // QImage shares its pixels until one holder writes, so this fill detaches source and leaves
    // the pane's tile red.
    source.fill(Qt::green);
    EXPECT_EQ(Visible().pixelColor(0, 0), QColor(Qt::red));
    pane.SetTile(QImage());
    const QImage plain = Visible();
    // With an unshifted tile these two points would be red and blue; equal colours show that no
    // pattern is painted.
    EXPECT_EQ(plain.pixelColor(0, 0), plain.pixelColor(25, 15));
    EXPECT_NE(plain.pixelColor(0, 0), QColor(Qt::red));
}

// ---- Preset grid

class PresetGridTest : public ::testing::Test {
protected:
    // The screen is installed by pointer, so TearDown must put null back before the member goes
    // away.
    void SetUp() override { pf::SetScreenGeometry(&screen); }
    void TearDown() override { pf::SetScreenGeometry(nullptr); }
    QPoint Centre(int cell)
    {
        const pf::Rect r = grid.CellRect(cell);
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // The events go straight to the grid, in its own coordinates. Sending the release is fine even
    // if the press has closed the grid, as the grid is a fixture member and outlives its closing.
    void Click(int cell)
    {
        QTest::mousePress(&grid, Qt::LeftButton, {}, Centre(cell));
        QTest::mouseRelease(&grid, Qt::LeftButton, {}, Centre(cell));
    }

    pf::FixedScreenGeometry screen{QSize(1024, 768)};
    TPresetMenuForm grid;
};

TEST_F(PresetGridTest, FiveCellsWideFourHighSizedByTheFont)
{
    // Expected sizes come from the grid's own font, so the test does not depend on the fonts
    // installed. The cast cuts fractions: a height of 15 gives 22, not 23.
    const QFontMetrics metrics(grid.font());
    EXPECT_EQ(grid.CellWidth(), metrics.horizontalAdvance("99  "));
    EXPECT_EQ(grid.CellHeight(), static_cast<int>(metrics.height() * 1.5));
    // The extra 6 is a border of 3 pixels on each side.
    EXPECT_EQ(grid.size(), QSize(5 * grid.CellWidth() + 6, 4 * grid.CellHeight() + 6));
    const int w = grid.width(), h = grid.height();
    // Cells count from 1, row by row, so the bottom left is 3 * 5 + 1 = 16. For cells 20 wide, w
    // is 106: x = 102 is the last column of cell 5 and x = 103 is already border. The last two
    // cases are the first pixel of the next column and of the next row.
    struct Case {
        int x, y, cell;
    } const cases[] = {
        {3, 3, -1}, {4, 4, 1}, {w - 4, 4, 5}, {4, h - 4, 16}, {w - 4, h - 4, 20}, {w - 3, h - 4, -1},
        {3 + grid.CellWidth(), 4, 2}, {4, 3 + grid.CellHeight(), 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(grid.HitTest(c.x, c.y), c.cell) << c.x << "," << c.y;
}

TEST_F(PresetGridTest, StaysOnTheScreen)
{
    const QSize size(100, 80);
    // A window past the right or bottom edge is pushed back by its own size (1024 - 100 = 924, 768
    // - 80 = 688), and negative positions become 0. The axis that fits is left as it was.
    EXPECT_EQ(TPresetMenuForm::Clamp({1000, 100}, size, {1024, 768}), QPoint(924, 100));
    EXPECT_EQ(TPresetMenuForm::Clamp({-5, 700}, size, {1024, 768}), QPoint(0, 688));
    EXPECT_EQ(TPresetMenuForm::Clamp({10, -3}, size, {1024, 768}), QPoint(10, 0));
    // The position is read while the grid is open, since Execute blocks until Close. Closing
    // without a choice makes it return false.
    WhenNested([&] {
        EXPECT_EQ(grid.pos(), QPoint(1024 - grid.width(), 100));
        grid.Close();
    });
    EXPECT_FALSE(grid.Execute(1020, 100, false));
}

TEST_F(PresetGridTest, WhatEachClickChooses)
{
    // Cell 4 stays stored through all the Execute calls below; cell 3 stays empty.
    grid.SetStored(4, true);
    // A left click on an empty cell closes the grid without a choice.
    WhenNested([&] { Click(3); });
    EXPECT_FALSE(grid.Execute(100, 100, false));
    EXPECT_FALSE(grid.isVisible());
    // On a stored cell it recalls that cell.
    WhenNested([&] { Click(4); });
    EXPECT_TRUE(grid.Execute(100, 100, false));
    EXPECT_EQ(grid.GetAction(), TPresetMenuForm::Recall);
    EXPECT_EQ(grid.ChosenCell(), 4);
    // A press outside closes it.
    WhenNested([&] { QTest::mousePress(&grid, Qt::LeftButton, {}, QPoint(-5, 5)); });
    EXPECT_FALSE(grid.Execute(100, 100, false));
    // Escape too.
    WhenNested([&] { QTest::keyClick(&grid, Qt::Key_Escape); });
    EXPECT_FALSE(grid.Execute(100, 100, false));
    // In choose-only mode a right press offers nothing; a left click on a stored cell chooses it.
    // (A menu that did open would run its own loop inside the press: it is seen as it shows and
    // closed from within that loop.)
    int menusShown = 0;
    // The timer is needed even where no menu is expected: if one did open, the right press would
    // never return and the test would hang instead of failing on the count.
    const QMetaObject::Connection watch = QObject::connect(&grid.CellMenu(), &QMenu::aboutToShow, [&] {
        ++menusShown;
        QTimer::singleShot(0, &grid.CellMenu(), [&] { grid.CellMenu().close(); });
    });
    // The left click comes last because it ends Execute; reaching it shows that the right press
    // left the grid open.
    WhenNested([&] {
        QTest::mousePress(&grid, Qt::RightButton, {}, Centre(4));
        QTest::mouseRelease(&grid, Qt::RightButton, {}, Centre(4));
        Click(4);
    });
    EXPECT_TRUE(grid.Execute(100, 100, true));
    EXPECT_EQ(menusShown, 0);
    EXPECT_EQ(grid.GetAction(), TPresetMenuForm::Recall);
    // The same press outside choose-only mode does show the menu.
    WhenNested([&] {
        // This press returns only once the watcher has closed the menu, so Close acts on the grid
        // after the menu's loop has ended.
        QTest::mousePress(&grid, Qt::RightButton, {}, Centre(4));
        grid.Close();
    });
    EXPECT_FALSE(grid.Execute(100, 100, false));
    EXPECT_EQ(menusShown, 1);
    // The watcher refers to the local menusShown, while the grid lives on after the test body, so
    // the connection is cut here.
    QObject::disconnect(watch);
}

TEST_F(PresetGridTest, CellMenuOffersWhatTheCellAllowsAndADismissedMenuKeepsTheGridOpen)
{
    grid.SetStored(4, true);
    struct Seen {
        std::vector<bool> enabled;
        bool gridOpenAfterDismiss = false;
    };
    // Opens the grid, right-clicks one cell and reports what its menu offered. There are two
    // nested loops: the outer function runs in the grid's, the inner one in the menu's.
    auto rightPress = [&](int cell, bool canPaste) {
        grid.SetCanPaste(canPaste);
        Seen seen;
        WhenNested([&] {
            // Must be queued before the press, which does not return until the menu is closed.
            WhenNested([&] {
                for (QAction* a : grid.CellMenu().actions()) {
                    // Separators are skipped so that the positions in enabled match the six
                    // commands.
                    if (!a->isSeparator())
                        seen.enabled.push_back(a->isEnabled());
                }
                grid.CellMenu().close();
            });
            QTest::mousePress(&grid, Qt::RightButton, {}, Centre(cell));
            // Read before the Close below, which would hide the grid in any case.
            seen.gridOpenAfterDismiss = grid.isVisible();
            grid.Close();
        });
        EXPECT_FALSE(grid.Execute(100, 100, false));
        return seen;
    };
    // Recall, Store, Clear, Cut, Copy, Paste.
    Seen empty = rightPress(3, false);
    // An empty cell offers only Store. Paste depends on SetCanPaste alone, and the other commands
    // need a stored cell.
    EXPECT_EQ(empty.enabled, (std::vector<bool>{false, true, false, false, false, false}));
    EXPECT_TRUE(empty.gridOpenAfterDismiss);
    EXPECT_EQ(rightPress(3, true).enabled, (std::vector<bool>{false, true, false, false, false, true}));
    EXPECT_EQ(rightPress(4, false).enabled, (std::vector<bool>{true, true, true, true, true, false}));
}

} // namespace
