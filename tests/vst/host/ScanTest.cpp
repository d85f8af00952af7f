// The scan of the plug-in folder: type names, the menu tree, maker order, what is left out, and
// the folder beside the program.

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include "tests/vst/VstTestSupport.h"

namespace {

namespace fs = std::filesystem;
using pf::test::PluginPath;
using pf::test::VstFixture;

// "caption=index" for plug-ins, "caption{...}" for folders, joined by ",".
std::string Describe(const VSTMenuItem& folder)
{
    std::string text;
    for (const VSTMenuItem& item : folder.items) {
        if (!text.empty())
            text += ",";
        text += item.caption;
        text += item.IsFolder() ? "{" + Describe(item) + "}" : "=" + std::to_string(item.makerIndex);
    }
    return text;
}

void Place(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    fs::copy_file(PluginPath("tp_gain"), path, fs::copy_options::overwrite_existing);
}

TEST(VstTypeName, IsTheFileNameLessItsExtensionWithBlanksAndQuotesMadeUnderscores)
{
    struct Case {
        const char* file;
        const char* type;
    } const cases[] = {
        {"Delay Line.so", "Delay_Line"},
        {"tab\tand\nline.so", "tab_and_line"},
        {"say \"hi\".so", "say__hi_"},
        {"Echo.so.so", "Echo.so"},
        {".so", ""},
        {"Echo.dll", ""},
        {"Echo.SO", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pf::VSTTypeName(c.file, ".so"), c.type) << c.file;
}

TEST_F(VstFixture, TheScanMirrorsTheFolderTreeSortedAndRegistersMakersInScanOrder)
{
    const fs::path root = temp.Path() / "VSTplugins";
    Place(root / "My Effects" / "Deep" / "Chorus.so");
    Place(root / "My Effects" / "Echo.so");
    Place(root / "My Effects" / "echo.so");
    Place(root / "beta" / "Delay Line.so");
    Place(root / "beta" / "tab\tname.so");
    Place(root / "Aardvark.so");
    Place(root / "Delay Line.so");   // the type name is taken by beta's: left out
    Place(root / "Flanger.so");      // a built-in type's name: left out
    Place(root / "weird\"q.so");
    Place(root / "zebra.so");
    fs::create_directories(root / "empty" / "deeper");
    std::ofstream(root / "readme.txt") << "not a plug-in\n";
    std::ofstream(root / "empty" / "deeper" / "notes.so.txt") << "not a plug-in\n";
    fs::create_directory_symlink(root, root / "loop"); // must not be followed

    VSTMenuItem menu;
    ASSERT_TRUE(RegisterVSTPluginFolder(root, ".so", menu));
    // Built-in types hold 0..2; plug-ins follow in scan order: each folder's sub-folders (by name)
    // completely, then its files. The menu puts sub-folders first, then plug-ins, each sorted without
    // regard to case, a new caption going before an equal one.
    EXPECT_EQ(Describe(menu), "beta{Delay_Line=6,tab_name=7},My Effects{Deep{Chorus=3},echo=5,Echo=4},"
                              "Aardvark=8,weird_q=9,zebra=10");
    const auto& makers = pf::VSTPluginMakers();
    ASSERT_EQ(makers.size(), 8u);
    for (const auto& maker : makers) {
        EXPECT_EQ(maker->Category(), "VST Plugins");
        EXPECT_FALSE(maker->IsLibraryLoaded());
    }
    EXPECT_EQ(makers[3]->LibraryPath(), (root / "beta" / "Delay Line.so").string());

    // A menu item creates its plug-in through its maker's index.
    PFContraption* echo = doc->CreateContraptionByIndex(4);
    ASSERT_NE(echo, nullptr);
    EXPECT_EQ(echo->Name(), "Echo_1");
}

TEST_F(VstFixture, AMissingOrPluginlessFolderGivesNoMenu)
{
    VSTMenuItem menu;
    EXPECT_FALSE(RegisterVSTPluginFolder(temp.Path() / "nowhere", ".so", menu));
    fs::create_directories(temp.Path() / "plain" / "sub");
    std::ofstream(temp.Path() / "plain" / "sub" / "x.txt") << "x\n";
    EXPECT_FALSE(RegisterVSTPluginFolder(temp.Path() / "plain", ".so", menu));
    EXPECT_TRUE(menu.items.empty());
    EXPECT_TRUE(pf::VSTPluginMakers().empty());
}

TEST_F(VstFixture, AnUnreadableFolderIsPassedOver)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not hold for root";
    const fs::path root = temp.Path() / "VSTplugins";
    Place(root / "closed" / "Hidden.so");
    Place(root / "Open.so");
    fs::permissions(root / "closed", fs::perms::none);
    VSTMenuItem menu;
    EXPECT_TRUE(RegisterVSTPluginFolder(root, ".so", menu));
    fs::permissions(root / "closed", fs::perms::owner_all);
    EXPECT_EQ(Describe(menu), "Open=3");
}

TEST_F(VstFixture, ThePluginFolderIsVSTpluginsBesideTheProgram)
{
    const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path() / "VSTplugins";
    ASSERT_FALSE(fs::exists(folder)) << "left over from an earlier run";
    Place(folder / "Beside.so");
    VSTMenuItem menu;
    const bool found = RegisterVSTPlugins(menu);
    fs::remove_all(folder);
    EXPECT_TRUE(found);
    EXPECT_EQ(Describe(menu), "Beside=3");
}

} // namespace
