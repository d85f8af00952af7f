/*
 * Checks how long paths are shortened for display, how the last directory of each kind of file is
 * remembered, how a file is chosen, and how the mouse release left over from a closed dialog is
 * dropped. The remembered directories and the installed file chooser are shared by the whole
 * process, so tests that use them clear the directories at both ends and put the normal chooser
 * back. Choosing runs against a fake that hands out prepared answers and records its requests. The
 * release tests send mouse events to a plain control and compare the order in which they arrive.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include "controls/CustomControl.h"
#include "controls/FileDialogs.h"
#include "controls/testing/FakeFileChooser.h"
#include "tests/controls/ControlTestSupport.h"

using namespace pf::test;

namespace {

// Every character 7 pixels wide.
int Fixed7(const QString& s)
{
    // A fixed width makes each expected result exact: a text fits when 7 times its length is at
    // most the width.
    return 7 * static_cast<int>(s.size());
}

TEST(ShortenPath, TableWithFixedWidthCharacters)
{
    const QString deep = "/Music/Samples/Drums/Loops/kick.wav"; // 35 characters, 245 pixels
    struct Case {
        QString path;
        int width;
        QString shown;
    };
    // The widths sit on the limits. "/Music/.../Loops/kick.wav" has 25 characters and needs 175,
    // "/.../kick.wav" has 13 and needs 91, ".../kick.wav" needs 84 and the bare name 56. Below
    // that, "... " takes 28 of the width: at 55 the other 27 hold three characters, at 48 the
    // other 20 hold two, and at 10 one character is kept although nothing fits.
    const Case cases[] = {
        {deep, 245, deep},
        {"kick.wav", 56, "kick.wav"},          // fits, no separator
        {"", 0, ""},
        // Samples and Drums left out: exactly the width of the result.
        {deep, 175, "/Music/.../Loops/kick.wav"},
        {deep, 244, "/Music/.../Loops/kick.wav"}, // one directory hidden is as short as it gets
        // One pixel less: the tail grows first, the head cannot follow.
        {deep, 174, "/.../Loops/kick.wav"},
        {deep, 91, "/.../kick.wav"},
        // The head and the name do not fit together with the dots.
        {deep, 90, ".../kick.wav"},
        {deep, 84, ".../kick.wav"},
        // The name fits, the dots with it do not: the name alone.
        {deep, 83, "kick.wav"},
        {deep, 56, "kick.wav"},
        // Narrower than the name: the longest end of it that fits with the width of "... ".
        {deep, 55, "...wav"},
        {deep, 48, "...av"},
        {deep, 10, "...v"},
        {deep, -5, "...v"},
        {"x", 3, "...x"}, // one character is kept, never cut
        // The tail cannot grow past a long last directory: the head grows instead.
        {"/ab/cdefghijkl/mnopqrstuv/x.wav", 120, "/ab/.../x.wav"},
        {"Music/Samples/Drums/kick.wav", 154, "Music/.../kick.wav"}, // no leading separator
    };
    for (const auto& c : cases) {
        const QString shown = ShortenPathToWidth(c.path, Fixed7, c.width);
        // Compared as std::string so that a failure prints readable text.
        EXPECT_EQ(shown.toStdString(), c.shown.toStdString()) << c.path.toStdString() << " at " << c.width;
    }
}

TEST(ShortenPath, FitsTheWidthInARealFont)
{
    // The picture is never looked at. It only gives the canvas something to measure text on.
    QImage picture(10, 10, QImage::Format_RGB32);
    pf::Canvas canvas(&picture);
    const QString path = "/home/user/Projects/Songs/Autumn sketches/second take.pfz";
    const int full = canvas.TextWidth(path);
    // Goes from the full width down to almost nothing, so each stage of shortening is passed
    // through.
    for (int width = full; width > 0; width -= 7) {
        const QString shown = ShortenPathToWidth(path, canvas, width);
        // As long as the bare name fits, the result must fit too. Below that, one character is
        // kept whatever the width, so only the form of the text is checked.
        if (width >= canvas.TextWidth("second take.pfz")) {
            EXPECT_LE(canvas.TextWidth(shown), width) << shown.toStdString();
            EXPECT_TRUE(shown.endsWith("/second take.pfz") || shown == "second take.pfz") << shown.toStdString();
        } else {
            EXPECT_TRUE(shown.startsWith("...") && shown.endsWith("z")) << shown.toStdString();
        }
    }
}

TEST(RememberedDirectories, ExtractDirectoryCutsBeforeTheLastSeparator)
{
    // Empty input gives no value at all, while a path without a directory part gives an empty
    // text. The tests below depend on that difference.
    EXPECT_FALSE(ExtractDirectory("").has_value());
    EXPECT_EQ(ExtractDirectory("/Songs/a.pfz"), QString("/Songs"));
    EXPECT_EQ(ExtractDirectory("/Songs/"), QString("/Songs"));
    EXPECT_EQ(ExtractDirectory("/a.pfz"), QString(""));
    EXPECT_EQ(ExtractDirectory("a.pfz"), QString(""));
}

TEST(RememberedDirectories, FallBackToTheDocumentAndProgramDirectories)
{
    // Clears what an earlier test may have left, since the directories are kept outside the test.
    pf::ForgetRememberedDirectories();
    const QString program = QCoreApplication::applicationDirPath();
    EXPECT_EQ(GetLastDocumentDirectory(), program);
    EXPECT_EQ(GetLastSoundfileDirectory(), program);
    EXPECT_EQ(GetLastWaveOutputDirectory(), program);

    // With only the document directory set, the other two kinds follow it. The document kind
    // itself falls back to the program's directory.
    SetLastDocumentDirectory("/Songs/a.pfz");
    EXPECT_EQ(GetLastDocumentDirectory(), "/Songs");
    EXPECT_EQ(GetLastSoundfileDirectory(), "/Songs");
    EXPECT_EQ(GetLastWaveOutputDirectory(), "/Songs");

    SetLastSoundfileDirectory("/Samples/Drums/kick.wav");
    EXPECT_EQ(GetLastSoundfileDirectory(), "/Samples/Drums");
    // Wave output still follows the document directory and not the sound file one.
    EXPECT_EQ(GetLastWaveOutputDirectory(), "/Songs");

    // A name without a directory is remembered as the empty text, which does not fall back.
    SetLastWaveOutputDirectory("out.wav");
    EXPECT_EQ(GetLastWaveOutputDirectory(), "");
    // Empty but not null: the empty text counts as remembered, so the getter returns it and does
    // not fall back.
    EXPECT_FALSE(GetLastWaveOutputDirectory().isNull());

    // An empty path forgets the kind's directory.
    SetLastDocumentDirectory("");
    EXPECT_EQ(GetLastDocumentDirectory(), program);
    // Forgetting the document directory leaves the sound file one in place.
    EXPECT_EQ(GetLastSoundfileDirectory(), "/Samples/Drums");
    pf::ForgetRememberedDirectories();
}

TEST(RememberedDirectories, DialogsSkipDirectoriesThatAreGone)
{
    pf::ForgetRememberedDirectories();
    // Removes itself and whatever is left in it when the test ends.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString songs = root.filePath("Songs");
    const QString samples = root.filePath("Samples");
    ASSERT_TRUE(QDir().mkpath(songs));
    ASSERT_TRUE(QDir().mkpath(samples));
    SetLastDocumentDirectory(songs + "/a.pfz");
    SetLastSoundfileDirectory(samples + "/kick.wav");
    EXPECT_EQ(pf::DialogStartDirectory(pf::FileKind::Soundfile), samples);
    // Nothing is remembered for wave output, so it starts in the document directory.
    EXPECT_EQ(pf::DialogStartDirectory(pf::FileKind::WaveOutput), songs);

    // With its own directory gone, the sound file kind moves on to the document directory, and
    // with that gone too, to the program's directory.
    ASSERT_TRUE(QDir(samples).removeRecursively());
    EXPECT_EQ(pf::DialogStartDirectory(pf::FileKind::Soundfile), songs);
    // Whether a directory still exists matters only for where a dialog starts. The getter returns
    // what was stored.
    EXPECT_EQ(GetLastSoundfileDirectory(), samples) << "the remembered directory itself stays";
    ASSERT_TRUE(QDir(songs).removeRecursively());
    EXPECT_EQ(pf::DialogStartDirectory(pf::FileKind::Soundfile), QCoreApplication::applicationDirPath());
    EXPECT_EQ(pf::DialogStartDirectory(pf::FileKind::Document), QCoreApplication::applicationDirPath());
    pf::ForgetRememberedDirectories();
}

TEST(FileChooser, ChooseFileStartsInTheKindsDirectoryAndRemembersTheChoice)
{
    pf::ForgetRememberedDirectories();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    pf::fake::FileChooser fake;
    pf::SetFileChooser(&fake);
    // Answers are used in order: the first call gets a path, the second gets nothing, as after
    // Cancel.
    fake.answers = {root.path() + "/take one.wav", std::nullopt};

    pf::FileRequest request;
    request.mode = pf::FileRequest::Save;
    request.caption = "Export";
    request.filter = "Wave files (*.wav)";
    // ChooseFile replaces this with the directory of the file kind, while mode and caption reach
    // the chooser unchanged.
    request.directory = "/ignored";
    const auto chosen = pf::ChooseFile(nullptr, pf::FileKind::WaveOutput, request);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, root.path() + "/take one.wav");
    ASSERT_EQ(fake.requests.size(), 1u);
    EXPECT_EQ(fake.requests[0].directory, QCoreApplication::applicationDirPath());
    EXPECT_EQ(fake.requests[0].mode, pf::FileRequest::Save);
    EXPECT_EQ(fake.requests[0].caption, "Export");
    EXPECT_EQ(GetLastWaveOutputDirectory(), root.path());
    EXPECT_EQ(GetLastDocumentDirectory(), QCoreApplication::applicationDirPath()) << "only its own kind";

    // Cancel remembers nothing.
    EXPECT_FALSE(pf::ChooseFile(nullptr, pf::FileKind::Soundfile, {}).has_value());
    ASSERT_EQ(fake.requests.size(), 2u);
    EXPECT_EQ(fake.requests[1].directory, QCoreApplication::applicationDirPath());
    EXPECT_EQ(GetLastSoundfileDirectory(), QCoreApplication::applicationDirPath());

    // The fake is a local variable, so it has to be uninstalled before the test ends. Passing null
    // brings the Qt chooser back.
    pf::SetFileChooser(nullptr);
    EXPECT_NE(dynamic_cast<pf::QtFileChooser*>(&pf::CurrentFileChooser()), nullptr);
    pf::ForgetRememberedDirectories();
}

// The window below a file dialog: it must not see the release of the double-click that closed it.
class FlushTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        below.resize(100, 100);
        // Both handlers write into one list, so a test can compare the order of presses and
        // releases as well as their number.
        below.OnMouseDown = [this](QWidget*, pf::MouseButton b, pf::ShiftState, int, int) { Log("down", b); };
        below.OnMouseUp = [this](QWidget*, pf::MouseButton b, pf::ShiftState, int, int) { Log("up", b); };
        below.show();
    }
    void Log(const char* what, pf::MouseButton b)
    {
        seen.push_back(std::string(what) + (b == pf::MouseButton::Left ? " left" : " right"));
    }

    pf::CustomControl below;
    std::vector<std::string> seen;
};

using Seen = std::vector<std::string>;

// The watch drops a single left release. The press and release after it arrive as usual.
TEST_F(FlushTest, TheStrayReleaseIsDroppedAndTheNextClickGetsThrough)
{
    FlushMouseUpAfterDialog();
    Release(&below, {20, 20});
    EXPECT_TRUE(seen.empty());
    Press(&below, {20, 20});
    Release(&below, {20, 20});
    EXPECT_EQ(seen, (Seen{"down left", "up left"}));
}

TEST_F(FlushTest, APressFirstEndsTheWatch)
{
    FlushMouseUpAfterDialog();
    // A press shows that a new click has begun, so the release that follows belongs to it and must
    // not be dropped.
    Press(&below, {30, 30});
    Release(&below, {30, 30});
    EXPECT_EQ(seen, (Seen{"down left", "up left"}));
}

TEST_F(FlushTest, OnlyTheLeftButtonsReleaseIsDropped)
{
    FlushMouseUpAfterDialog();
    // A click of the right button passes through and does not end the watch: the left release
    // after it is still dropped, while the full left click at the end arrives.
    Press(&below, {30, 30}, {}, Qt::RightButton);
    Release(&below, {30, 30}, {}, Qt::RightButton);
    Release(&below, {30, 30});
    Press(&below, {30, 30});
    Release(&below, {30, 30});
    EXPECT_EQ(seen, (Seen{"down right", "up right", "down left", "up left"}));
}

TEST_F(FlushTest, TheWatchEndsAfterHalfASecond)
{
    FlushMouseUpAfterDialog();
    // Longer than the half second of the watch, so the release after it counts as an ordinary one.
    QTest::qWait(600);
    Release(&below, {20, 20});
    EXPECT_EQ(seen, (Seen{"up left"}));
}

} // namespace
