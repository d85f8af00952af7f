/*
 * Checks how the main window's rectangle, maximised state and status bar are saved and brought
 * back. The first tests need no window: they pass saved values, built directly or read from an
 * in-memory settings store, to the placement calculation together with a screen size. The fixture
 * tests then run the same rules through real QMainWindow objects, saving one window and loading
 * the settings into a second. They share a fixed screen geometry that is installed before each
 * test and removed after it.
 */
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QStatusBar>

#include "app/services/WindowPlacement.h"
#include "controls/ScreenGeometry.h"
#include "engine/SettingsStore.h"

namespace {

using pf::SavedWindowPlacement;

// A placement as it would be read from settings that exist. The status bar is on throughout, so
// callers can expect it to come back as true.
SavedWindowPlacement Saved(int left, int top, int width, int height, bool maximized = false)
{
    SavedWindowPlacement saved;
    saved.keyExists = true;
    saved.left = left;
    saved.top = top;
    saved.width = width;
    saved.height = height;
    saved.maximized = maximized;
    saved.statusBar = true;
    return saved;
}

// A rectangle saved on a larger screen, restored on an 800 x 600 one.
TEST(WindowPlacement, BroughtOntoASmallerScreen)
{
    // Each axis is judged by itself: a rectangle off to the side is centred horizontally and keeps
    // its top, and the reverse. For width 400 the left edge becomes (800 - 400) / 2 = 200. Width
    // 401 gives 199.5, cut to 199, and width 805, within the 10-pixel allowance, gives -2.5, cut
    // to -2. The top is stricter than the left: -20 is centred although most of the window would
    // show, while a left edge of -300 stays.
    const QSize screen(800, 600);
    const struct {
        const char* what;
        SavedWindowPlacement saved;
        QRect rect;
        bool maximized;
    } cases[] = {
        {"too wide and too high: the screen's size", Saved(100, 50, 1600, 1000), QRect(100, 50, 800, 600), false},
        {"up to 10 pixels more than the screen is kept", Saved(0, 0, 810, 610), QRect(0, 0, 810, 610), false},
        {"left edge beyond the screen: centred", Saved(1500, 40, 400, 300), QRect(200, 40, 400, 300), false},
        {"right edge left of the screen: centred", Saved(-500, 40, 400, 300), QRect(200, 40, 400, 300), false},
        {"partly off to the left is kept", Saved(-300, 40, 400, 300), QRect(-300, 40, 400, 300), false},
        {"above the screen: centred", Saved(10, -20, 400, 300), QRect(10, 150, 400, 300), false},
        {"below the screen: centred", Saved(10, 700, 400, 300), QRect(10, 150, 400, 300), false},
        {"centring truncates toward zero", Saved(900, 40, 401, 300), QRect(199, 40, 401, 300), false},
        {"also below zero", Saved(900, 40, 805, 300), QRect(-2, 40, 805, 300), false},
        {"maximised keeps its normal rectangle", Saved(10, 10, 400, 300, true), QRect(10, 10, 400, 300), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const pf::WindowPlacementResult placed = pf::PlaceMainWindow(c.saved, screen);
        // Must stop the test here, because the next line dereferences the optional.
        ASSERT_TRUE(placed.rect.has_value());
        EXPECT_EQ(*placed.rect, c.rect);
        EXPECT_EQ(placed.maximized, c.maximized);
        EXPECT_EQ(placed.statusBar, std::optional<bool>(true));
    }
}

// Values edited by hand never stop the program: without a usable rectangle the window starts
// maximised, as on a first run.
TEST(WindowPlacement, DamagedValuesStartMaximised)
{
    pf::MemorySettingsStore settings;
    // An empty store stands for the first run.
    pf::WindowPlacementResult first = pf::PlaceMainWindow(pf::ReadWindowPlacement(settings), QSize(800, 600));
    EXPECT_FALSE(first.rect.has_value());
    EXPECT_TRUE(first.maximized);
    EXPECT_FALSE(first.statusBar.has_value());  // the status bar keeps its design: shown

    // A complete, usable placement for each case to spoil in one value. Maximized and StatusBar
    // are both false, so a maximised result must come from the damage, and a false status bar
    // shows that this value was still read.
    const auto write = [](pf::MemorySettingsStore& s) {
        s.WriteInteger("Main Window", "Left", 10);
        s.WriteInteger("Main Window", "Top", 20);
        s.WriteInteger("Main Window", "Width", 300);
        s.WriteInteger("Main Window", "Height", 200);
        s.WriteBool("Main Window", "Maximized", false);
        s.WriteBool("Main Window", "StatusBar", false);
    };
    const struct {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*damage)(pf::MemorySettingsStore&);
    } cases[] = {
        {"a value missing", [](pf::MemorySettingsStore& s) { s.RemoveValue("Main Window", "Height"); }},
        {"a text", [](pf::MemorySettingsStore& s) { s.WriteText("Main Window", "Left", "ten"); }},
        {"a fraction", [](pf::MemorySettingsStore& s) { s.WriteFloat("Main Window", "Width", 300.5); }},
        {"no width", [](pf::MemorySettingsStore& s) { s.WriteInteger("Main Window", "Width", 0); }},
        {"a negative height", [](pf::MemorySettingsStore& s) { s.WriteInteger("Main Window", "Height", -200); }},
        {"past any screen", [](pf::MemorySettingsStore& s) { s.WriteInteger("Main Window", "Top", 1LL << 40); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pf::MemorySettingsStore damaged;
        // The good values go in first, since writing them after the damage would repair it. A new
        // store for each case keeps one case's damage out of the next.
        write(damaged);
        c.damage(damaged);
        const pf::WindowPlacementResult placed = pf::PlaceMainWindow(pf::ReadWindowPlacement(damaged), QSize(800, 600));
        EXPECT_FALSE(placed.rect.has_value());
        EXPECT_TRUE(placed.maximized);
        EXPECT_EQ(placed.statusBar, std::optional<bool>(false));  // still taken
    }

    // A missing "Maximized" with a good rectangle: a normal window.
    pf::MemorySettingsStore noState;
    write(noState);
    noState.RemoveValue("Main Window", "Maximized");
    const pf::WindowPlacementResult normal = pf::PlaceMainWindow(pf::ReadWindowPlacement(noState), QSize(800, 600));
    EXPECT_EQ(normal.rect, std::optional<QRect>(QRect(10, 20, 300, 200)));
    EXPECT_FALSE(normal.maximized);
}

class MainWindowPlacement : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixture keeps ownership of the screen and only its address is handed over, so a
        // later SetSize() on it acts on the installed geometry.
        pf::SetScreenGeometry(&screen);
        window.setStatusBar(new QStatusBar);
    }
    // Uninstalls the screen while it still exists; otherwise the pointer would outlive the fixture
    // that holds the object.
    void TearDown() override { pf::SetScreenGeometry(nullptr); }

    pf::FixedScreenGeometry screen{QSize(1024, 768)};
    pf::MemorySettingsStore settings;
    QMainWindow window;
};

TEST_F(MainWindowPlacement, FirstRunStartsMaximisedWithTheStatusBar)
{
    LoadWindowPlacement(window, settings);
    EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
    // isHidden() tells the bar's own state, whereas isVisible() would also be false whenever the
    // window itself is not shown.
    EXPECT_FALSE(window.statusBar()->isHidden());
    // Loading must not write defaults into the store.
    EXPECT_FALSE(settings.HasKey("Main Window"));
}

TEST_F(MainWindowPlacement, SavedAndRestoredOnASmallerScreen)
{
    window.setGeometry(QRect(900, 30, 1200, 700));
    window.statusBar()->hide();
    SaveWindowPlacement(window, settings);
    // The rectangle is stored as it is, although it reaches past the fixture's 1024 x 768 screen;
    // fitting happens on loading.
    EXPECT_EQ(settings.ReadInteger("Main Window", "Left"), 900);
    EXPECT_EQ(settings.ReadInteger("Main Window", "Width"), 1200);
    EXPECT_FALSE(settings.ReadBool("Main Window", "Maximized"));
    EXPECT_FALSE(settings.ReadBool("Main Window", "StatusBar"));

    screen.SetSize(QSize(800, 600));
    QMainWindow next;
    next.setStatusBar(new QStatusBar);
    LoadWindowPlacement(next, settings);
    // The size is cut to 800 x 600 before the position is judged. Left 900 lies beyond the screen,
    // so it is centred with the new width: (800 - 800) / 2 = 0. With the old width it would have
    // been -200. Top 30 is on the screen and stays.
    EXPECT_EQ(next.geometry(), QRect(0, 30, 800, 600));
    EXPECT_FALSE(next.windowState() & Qt::WindowMaximized);
    EXPECT_TRUE(next.statusBar()->isHidden());
}

TEST_F(MainWindowPlacement, MaximisedWindowKeepsItsNormalRectangle)
{
    window.setGeometry(QRect(40, 50, 600, 400));
    // Has to follow setGeometry(), so that 600 x 400 is the normal rectangle the window remembers
    // while maximised.
    window.showMaximized();
    SaveWindowPlacement(window, settings);
    EXPECT_TRUE(settings.ReadBool("Main Window", "Maximized"));
    EXPECT_TRUE(settings.ReadBool("Main Window", "StatusBar"));
    EXPECT_EQ(settings.ReadInteger("Main Window", "Left"), 40);
    EXPECT_EQ(settings.ReadInteger("Main Window", "Top"), 50);
    EXPECT_EQ(settings.ReadInteger("Main Window", "Width"), 600);
    EXPECT_EQ(settings.ReadInteger("Main Window", "Height"), 400);

    QMainWindow next;
    next.setStatusBar(new QStatusBar);
    LoadWindowPlacement(next, settings);
    EXPECT_TRUE(next.windowState() & Qt::WindowMaximized);
    // Leaving the maximised state shows that loading restored the normal size too, not just the
    // state.
    next.showNormal();
    EXPECT_EQ(next.geometry().size(), QSize(600, 400));
}

} // namespace
