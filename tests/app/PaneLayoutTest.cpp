// Where the panes go as they are shown, hidden and the area resized.

#include <gtest/gtest.h>

#include "app/PaneLayout.h"

using pf::PaneLayout;

namespace {

constexpr int kW = 800;
constexpr int kH = 600;

PaneLayout Designed()
{
    PaneLayout layout;
    layout.Resize(kW, kH);
    return layout;
}

// The visible panes and splitters tile the area without overlapping.
void ExpectTiled(const PaneLayout& l)
{
    long area = 0;
    const std::pair<bool, QRect> parts[] = {{l.PatcherVisible(), l.Patcher()},
                                            {l.PropertiesVisible(), l.Properties()},
                                            {l.AutomationVisible(), l.Automation()},
                                            {l.Splitter1Visible(), l.Splitter1()},
                                            {l.Splitter2Visible(), l.Splitter2()}};
    for (const auto& [visible, r] : parts) {
        if (!visible)
            continue;
        area += static_cast<long>(r.width()) * r.height();
        EXPECT_TRUE(QRect(0, 0, l.ClientWidth(), l.ClientHeight()).contains(r) || r.isEmpty());
        for (const auto& [v2, r2] : parts) {
            if (v2 && &r2 != &r) {
                EXPECT_FALSE(r.intersects(r2));
            }
        }
    }
    if (l.PatcherVisible() || l.PropertiesVisible() || l.AutomationVisible()) {
        EXPECT_EQ(area, static_cast<long>(l.ClientWidth()) * l.ClientHeight());
    }
}

} // namespace

TEST(PaneLayout, AsDesignedThePatcherIsLeftAndTheAutomationAtTheBottom)
{
    const PaneLayout l = Designed();
    EXPECT_EQ(l.Patcher(), QRect(0, 0, 180, kH - 109 - 4));
    EXPECT_EQ(l.Splitter1(), QRect(180, 0, 3, kH - 113));
    EXPECT_EQ(l.Properties(), QRect(183, 0, kW - 183, kH - 113));
    EXPECT_EQ(l.Splitter2(), QRect(0, kH - 113, kW, 4));
    EXPECT_EQ(l.Automation(), QRect(0, kH - 109, kW, 109));
    EXPECT_EQ(l.Splitter1MaxTarget(), kW - 30);
    EXPECT_EQ(l.Splitter2MaxTarget(), kH - 30);
    ExpectTiled(l);
}

TEST(PaneLayout, HidingThePropertiesLetsThePatcherFillAndShowingThemHalvesAWidePatcher)
{
    PaneLayout l = Designed();
    l.HideProperties();
    EXPECT_FALSE(l.Splitter1Visible());
    EXPECT_EQ(l.Patcher(), QRect(0, 0, kW, kH - 113));
    ExpectTiled(l);

    // It filled the width, so it comes back halved beside the properties.
    l.ShowProperties();
    EXPECT_EQ(l.Patcher().width(), kW / 2);
    EXPECT_EQ(l.PatcherWidth(), kW / 2);
    EXPECT_TRUE(l.Splitter1Visible());
    ExpectTiled(l);

    // A patcher that leaves the properties 30 pixels or more comes back at its width.
    l.SetPatcherWidth(kW - 31);
    l.HidePatcher();
    l.ShowPatcher();
    EXPECT_EQ(l.Patcher().width(), kW - 31);
    // One that does not is halved.
    l.SetPatcherWidth(kW - 30);
    l.HidePatcher();
    l.ShowPatcher();
    EXPECT_EQ(l.Patcher().width(), kW / 2);
    ExpectTiled(l);
}

TEST(PaneLayout, AnAutomationPaneThatFilledTheAreaIsHalvedWhenShownBesideAnother)
{
    PaneLayout l = Designed();
    l.HidePatcher();
    l.HideProperties();
    EXPECT_EQ(l.AutomationHeight(), kH);
    l.HideAutomation();
    l.ShowProperties();
    EXPECT_EQ(l.Properties(), QRect(0, 0, kW, kH));
    l.ShowAutomation();
    EXPECT_EQ(l.Automation(), QRect(0, kH / 2, kW, kH / 2));
    EXPECT_TRUE(l.Splitter2Visible());
    ExpectTiled(l);
}

TEST(PaneLayout, TheAutomationPaneAloneFillsTheAreaWithoutASplitter)
{
    PaneLayout l = Designed();
    l.HidePatcher();
    l.HideProperties();
    EXPECT_FALSE(l.Splitter1Visible());
    EXPECT_FALSE(l.Splitter2Visible());
    EXPECT_EQ(l.AutomationDock(), PaneLayout::Dock::Fill);
    EXPECT_EQ(l.Automation(), QRect(0, 0, kW, kH));
    ExpectTiled(l);

    // The patcher coming back takes its old height; the automation pane the rest.
    l.ShowPatcher();
    EXPECT_EQ(l.AutomationDock(), PaneLayout::Dock::Side);
    EXPECT_TRUE(l.Splitter2Visible());
    EXPECT_EQ(l.Patcher().width(), kW);
    EXPECT_EQ(l.Automation().height(), 113);
    ExpectTiled(l);
}

TEST(PaneLayout, AnAutomationPaneTallerThanTheAreaLess30IsHalvedWhenShown)
{
    PaneLayout l = Designed();
    l.HideAutomation();
    EXPECT_FALSE(l.Splitter2Visible());
    EXPECT_EQ(l.Properties().height(), kH);
    l.SetAutomationHeight(kH - 20);
    l.ShowAutomation();
    EXPECT_EQ(l.Automation().height(), kH / 2);
    ExpectTiled(l);
    // A hidden pane keeps its height for later.
    l.HideAutomation();
    EXPECT_EQ(l.AutomationHeight(), kH / 2);
    l.ShowAutomation();
    EXPECT_EQ(l.Automation().height(), kH / 2);
}

TEST(PaneLayout, ShrinkingKeepsTheDockedPanesShareAndLeavesTheOthers30Pixels)
{
    PaneLayout l = Designed();
    l.SetPatcherWidth(600);
    l.SetAutomationHeight(300);
    // Narrower than patcher + splitter + properties (600 + 3 + 197): the patcher keeps its share.
    l.Resize(400, kH);
    EXPECT_EQ(l.Patcher().width(), static_cast<int>(400.0f * (600.0f / 800.0f)));
    ExpectTiled(l);
    // So narrow that its share would leave less than 30 pixels: capped.
    l.SetPatcherWidth(390);
    l.Resize(100, kH);
    EXPECT_EQ(l.Patcher().width(), 70);
    EXPECT_EQ(l.Properties().width(), 100 - 70 - 3);
    ExpectTiled(l);
    // Lower than upper + splitter + automation: the automation pane keeps its share.
    l.Resize(100, 300);
    EXPECT_EQ(l.Automation().height(), static_cast<int>(300.0f * (300.0f / 600.0f)));
    EXPECT_EQ(l.Patcher().height(), 300 - l.Automation().height() - 4);
    EXPECT_EQ(l.Splitter2MaxTarget(), 270);
    ExpectTiled(l);
    // Growing again changes no pane's own size, and the panes have it again.
    const int width = l.PatcherWidth();
    l.Resize(1000, 900);
    EXPECT_EQ(l.PatcherWidth(), width);
    EXPECT_EQ(l.Patcher().width(), 390);
    EXPECT_EQ(l.Automation().height(), 300);
    ExpectTiled(l);
}

// A window dragged smaller sends a size for every step: the shares stay those of the beginning,
// the docked panes keep their splitters' smallest sizes, and a maximised window shows the panes
// as they were.
TEST(PaneLayout, ShrinkingStepByStepThenGrowingGivesThePanesTheirSizesBack)
{
    PaneLayout l = Designed();
    for (int step = 1; step <= 500; ++step)
        l.Resize(kW - step, kH - step * 3 / 5);
    // 300 x 300: the shares of 800 x 600.
    EXPECT_EQ(l.Patcher().width(), static_cast<int>(300.0f * (180.0f / 800.0f)));
    EXPECT_EQ(l.Automation().height(), static_cast<int>(300.0f * (109.0f / 600.0f)));
    ExpectTiled(l);
    // Lower still: the automation pane keeps 40 pixels, the patcher 30, while the others get 30.
    for (int step = 1; step <= 200; ++step)
        l.Resize(300 - step, 300 - step);
    EXPECT_EQ(l.Automation().height(), 40);
    EXPECT_EQ(l.Patcher().width(), 30);
    l.Resize(60, 60);
    EXPECT_EQ(l.Automation().height(), 30);
    EXPECT_EQ(l.Patcher().width(), 30);
    EXPECT_EQ(l.Properties().width(), 27);
    ExpectTiled(l);
    // Maximised.
    l.Resize(1200, 900);
    EXPECT_EQ(l.Patcher().width(), 180);
    EXPECT_EQ(l.Automation().height(), 109);
    ExpectTiled(l);
    // A splitter drag while the area is small is the pane's own size from then on.
    l.Resize(400, 300);
    l.SetAutomationHeight(200);
    l.Resize(1200, 900);
    EXPECT_EQ(l.Automation().height(), 200);
}

TEST(PaneLayout, EveryOrderOfShowingAndHidingTilesTheArea)
{
    // Every sequence of four pane toggles from the designed layout, as the View menu runs them.
    auto toggle = [](PaneLayout& l, int pane) {
        switch (pane) {
        case 0:
            l.PatcherVisible() ? l.HidePatcher() : l.ShowPatcher();
            break;
        case 1:
            l.PropertiesVisible() ? l.HideProperties() : l.ShowProperties();
            break;
        default:
            l.AutomationVisible() ? l.HideAutomation() : l.ShowAutomation();
            break;
        }
    };
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
            for (int c = 0; c < 3; ++c) {
                for (int d = 0; d < 3; ++d) {
                PaneLayout l = Designed();
                toggle(l, a);
                toggle(l, b);
                toggle(l, c);
                toggle(l, d);
                SCOPED_TRACE(testing::Message() << a << b << c << d);
                ExpectTiled(l);
                EXPECT_EQ(l.Splitter1Visible(), l.PatcherVisible() && l.PropertiesVisible());
                EXPECT_EQ(l.Splitter2Visible(), l.AutomationVisible() && (l.PatcherVisible() || l.PropertiesVisible()));
                }
            }
        }
    }
}
