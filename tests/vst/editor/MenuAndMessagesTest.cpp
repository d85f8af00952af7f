// The plug-in menu built from the scan's tree, and the message boxes that wait for the event loop.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "tests/vst/editor/EditorFixture.h"

namespace {

using pf::test::VstEditorFixture;

// "caption=index" for items, "caption{...}" for submenus, joined by ",".
std::string Describe(const QMenu& menu)
{
    std::string text;
    for (QAction* action : menu.actions()) {
        if (!text.empty())
            text += ",";
        text += action->text().toStdString();
        if (action->menu())
            text += "{" + Describe(*action->menu()) + "}";
        else
            text += "=" + std::to_string(action->data().toInt());
    }
    return text;
}

TEST(VstPluginMenu, FollowsTheTreeAndAChoiceGivesTheMakerIndex)
{
    VSTMenuItem tree;
    // A folder carries -1 because it stands for no maker; its entries hold the indices.
    VSTMenuItem folder{"My Effects", -1, {{"Echo", 4, {}}, {"Rock&Roll", 5, {}}}};
    tree.items = {folder, {"Aardvark", 7, {}}};
    QMenu menu;
    std::vector<int> chosen;
    pf::FillVSTPluginMenu(menu, tree, [&chosen](int index) { chosen.push_back(index); });
    // Qt reads a single ampersand in an action's text as the mark of a shortcut key, so the menu
    // must double it for "Rock&Roll" to be shown as written.
    EXPECT_EQ(Describe(menu), "My Effects{Echo=4,Rock&&Roll=5},Aardvark=7");
    // The second top entry and then the first inside the folder are chosen, giving 7 and 4: the
    // index belongs to the entry and is not its position.
    menu.actions()[1]->trigger();
    menu.actions()[0]->menu()->actions()[0]->trigger();
    EXPECT_EQ(chosen, (std::vector<int>{7, 4}));
}

TEST_F(VstEditorFixture, MessageBoxesWaitForTheEventLoopAndKeepTheirOrder)
{
    Plugin("Broken", "tp_badmagic");
    {
        SGLock lock(doc->GraphLock()); // as a paste would hold it
        EXPECT_EQ(doc->CreateContraptionByType("Broken"), nullptr);
        EXPECT_TRUE(boxes.empty()) << "no box may run its event loop under the graph lock";
    }
    // One failed creation queues two messages, the loader's reason and then the general notice.
    // The lock's scope has ended by now, so the boxes may run.
    EXPECT_EQ(ui->Messages().PendingCount(), 2u);
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "bad magic");
    EXPECT_EQ(boxes[1].title, "Unsupported VST Plugin");
    EXPECT_EQ(boxes[1].icon, pf::MessageIcon::Exclamation);
}

} // namespace
