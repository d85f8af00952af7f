/*
 * Checks the list of recently closed documents from adding paths, through saving and reading them
 * back, to offering them in a menu. A manager built over a settings store starts with the list
 * stored there; Add changes that list, Save writes it to the store, and BuildMenu turns it into
 * actions that hand the chosen path to a callback. The stores live in memory, so the tests share
 * no state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QAction>
#include <QMenu>

#include "app/services/KSReloadManager.h"
#include "engine/SettingsStore.h"

namespace {

using Paths = std::vector<std::string>;

std::string File(int i) { return "/home/me/song" + std::to_string(i) + ".pfz"; }

TEST(RecentFiles, NewestFirstEachOnceAtMostTen)
{
    // Paths are closed from left to right and listed newest first: /a, /b, /a gives /a, /b. The
    // NUL case passes its length, 7, because a string built from the bare literal would end at
    // "/b" and test an ordinary path.
    const struct {
        const char* what;
        Paths closed;
        Paths listed;
    } cases[] = {
        {"a document closed again moves to the front", {"/a.pfz", "/b.pfz", "/a.pfz"}, {"/a.pfz", "/b.pfz"}},
        {"an untitled document adds nothing", {"/a.pfz", ""}, {"/a.pfz"}},
        {"a path holding a NUL is no path", {"/a.pfz", std::string("/b\0.pfz", 7)}, {"/a.pfz"}},
        {"paths differing in letter case are two", {"/A.pfz", "/a.pfz"}, {"/a.pfz", "/A.pfz"}},
        {"the eleventh pushes the oldest out",
         {File(0), File(1), File(2), File(3), File(4), File(5), File(6), File(7), File(8), File(9), File(10)},
         {File(10), File(9), File(8), File(7), File(6), File(5), File(4), File(3), File(2), File(1)}},
        {"a listed one of ten moves up without loss",
         {File(0), File(1), File(2), File(3), File(4), File(5), File(6), File(7), File(8), File(9), File(0)},
         {File(0), File(9), File(8), File(7), File(6), File(5), File(4), File(3), File(2), File(1)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pf::MemorySettingsStore settings;
        KSReloadManager recent(settings);
        for (const std::string& path : c.closed)
            recent.Add(path);
        EXPECT_EQ(recent.Entries(), c.listed);
    }
}

TEST(RecentFiles, SettingsAreReadWithGapsAndWrittenWithout)
{
    pf::MemorySettingsStore settings;
    settings.WriteText("Closed Files", "File_0", "/first.pfz");
    settings.WriteInteger("Closed Files", "File_3", 12);  // not a text
    settings.WriteText("Closed Files", "File_5", "/second.pfz");
    settings.WriteText("Closed Files", "File_7", "/first.pfz");  // listed already
    settings.WriteText("Closed Files", "File_8", "");
    settings.WriteText("Closed Files", "File_10", "/beyond.pfz");  // only ten are read
    KSReloadManager recent(settings);
    EXPECT_EQ(recent.Entries(), (Paths{"/first.pfz", "/second.pfz"}));

    // Saving closes the gaps: "/second.pfz" moves from File_5 to File_1. The old values in slots
    // 3, 5, 7 and 8 have to go, or the next run would read them again.
    recent.Save();
    EXPECT_EQ(settings.ReadText("Closed Files", "File_0"), "/first.pfz");
    EXPECT_EQ(settings.ReadText("Closed Files", "File_1"), "/second.pfz");
    for (int i = 2; i < 10; ++i)
        EXPECT_FALSE(settings.HasValue("Closed Files", "File_" + std::to_string(i))) << i;

    // The next run reads what was written.
    KSReloadManager again(settings);
    EXPECT_EQ(again.Entries(), recent.Entries());

    pf::MemorySettingsStore none;
    EXPECT_TRUE(KSReloadManager(none).Entries().empty());
    EXPECT_FALSE(none.HasKey("Closed Files"));  // reading creates nothing
}

TEST(RecentFiles, MenuShowsOddPathsAsTheyAreAndOpensTheExactPath)
{
    pf::MemorySettingsStore settings;
    KSReloadManager recent(settings);
    QMenu menu;
    std::vector<std::string> opened;
    const auto open = [&](const std::string& path) { opened.push_back(path); };

    recent.BuildMenu(menu, open);
    EXPECT_TRUE(menu.actions().isEmpty());
    EXPECT_FALSE(menu.menuAction()->isEnabled());  // the first run: "Reopen" is disabled

    const Paths paths = {
        "/home/me/Rock & Roll/R&B.pfz",
        "/tmp/tab\there.pfz",
        std::string("/tmp/latin1-\xe9t\xe9.pfz"),  // not UTF-8
        "/home/me/Übungen/ünf.pfz",
    };
    // Added last to first, so that the newest-first list has the order of paths and action i
    // belongs to paths[i].
    for (auto it = paths.rbegin(); it != paths.rend(); ++it)
        recent.Add(*it);
    recent.BuildMenu(menu, open);
    recent.BuildMenu(menu, open);  // building again replaces the items
    const QList<QAction*> actions = menu.actions();
    // Stops the test here on a wrong count, since the lines below index the actions.
    ASSERT_EQ(actions.size(), 4);
    EXPECT_TRUE(menu.menuAction()->isEnabled());
    // Qt takes a single '&' as the mark of a shortcut key, here the digit, so those in the path
    // are doubled.
    EXPECT_EQ(actions[0]->text(), QStringLiteral("&0 /home/me/Rock && Roll/R&&B.pfz"));
    // In a Qt menu text a tab starts the shortcut column, so it is shown as '?'.
    EXPECT_EQ(actions[1]->text(), QStringLiteral("&1 /tmp/tab?here.pfz"));
    EXPECT_TRUE(actions[2]->text().startsWith(QStringLiteral("&2 /tmp/latin1-")));
    EXPECT_EQ(actions[3]->text(), QStringLiteral("&3 /home/me/Übungen/ünf.pfz"));
    // The shown text loses nothing that matters: '&' doubled shows as one.
    EXPECT_EQ(QAction(QStringLiteral("&0 R&&B")).iconText(), QStringLiteral("0 R&B"));

    for (QAction* action : actions)
        action->trigger();
    // Compares the exact bytes: a path taken back from the shown text would fail for the tab.
    EXPECT_EQ(opened, paths);
}

} // namespace
