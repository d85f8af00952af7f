// "Export as Wave File..." in the main window with the program's export command: offered while the
// patch has a SoundOut, audio stopped for the export and started again after it, the transport
// left as it was, and the export's boxes shown through the shell's prompter.

#include <cmath>

#include <QPushButton>
#include <QRadioButton>

#include "app/ProgramWindows.h"
#include "appwindows/TExportAsWaveForm.h"
#include "controls/KSNumberEdit.h"
#include "engine/WaveFile.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/appwindows/AppWindowsTestSupport.h"

namespace apptest {
namespace {

class MainWindowExportTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        pf::RouteWindowBoxesToPrompter();
    }
    void TearDown() override
    {
        pf::SetMessageBoxRunner({});
        MainWindowFixture::TearDown();
    }

    TMainForm& StartWithExport(const QStringList& arguments = {})
    {
        pf::ShellServices services = LoggingServices();
        services.exportWave = pf::MakeExportWaveCommand();
        return Start(arguments, std::move(services));
    }

    // The program's export dialog (made with the services, hidden until the command runs).
    static TExportAsWaveForm& ExportDialog()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* form = qobject_cast<TExportAsWaveForm*>(w))
                return *form;
        }
        throw std::logic_error("no export dialog");
    }

    // Runs the command from the File menu, the user playing the steps on the export dialog.
    std::size_t ExportFromMenu(TMainForm& w, std::vector<std::function<void()>> steps)
    {
        pf::test::UserSteps user(ExportDialog(), std::move(steps));
        w.FileMenuAboutToShow();
        EXPECT_TRUE(w.Item("ExportAsWaveItem")->isEnabled());
        w.Item("ExportAsWaveItem")->trigger();
        return user.Showings();
    }

    static void Type(KSNumberEdit* edit, const char* text)
    {
        edit->Edit()->selectAll();
        QTest::keyClicks(edit->Edit(), QString::fromLatin1(text));
    }
};

// The item follows the patch as soon as a SoundOut comes or goes, so that Ctrl+E works without the
// File menu having been opened.
TEST_F(MainWindowExportTest, OfferedWhileThePatchHasASoundOut)
{
    TMainForm& w = StartWithExport();
    EXPECT_FALSE(w.Item("ExportAsWaveItem")->isEnabled());
    NewItem("SoundOut")->trigger();
    ASSERT_EQ(Doc().ContraptionCount(), 1);
    EXPECT_TRUE(w.Item("ExportAsWaveItem")->isEnabled());
    pf::test::UserSteps user(ExportDialog(),
                             {[&] { QTest::mouseClick(ExportDialog().CancelButton(), Qt::LeftButton); }});
    QTest::keyClick(&w, Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(user.Showings(), 1u);
    prompter.answers = {pf::PromptAnswer::No};  // not saved
    w.Item("FileNewItem")->trigger();
    EXPECT_EQ(Doc().ContraptionCount(), 0);
    EXPECT_FALSE(w.Item("ExportAsWaveItem")->isEnabled());
}

TEST_F(MainWindowExportTest, OfferedForADocumentFromTheCommandLine)
{
    {
        TMainForm& w = StartWithExport();
        Doc().CreateContraptionByType("SoundOut");
        chooser.answers = {Path("out.pfz")};
        w.FileSaveAs();
    }
    window.reset();
    TMainForm& w = StartWithExport({Path("out.pfz")});
    ASSERT_EQ(Doc().ContraptionCount(), 1);
    EXPECT_TRUE(w.Item("ExportAsWaveItem")->isEnabled());
}

// Audio is off while the export renders and comes back as it was; the transport ends where it
// stood when the export began (to the whole tick) when it played, at the start when it did not.
// The devices run at the pace of real audio while audio switches, since stopping fades out (over
// short buffers, to keep the test quick).
TEST_F(MainWindowExportTest, AudioStopsForTheExportAndTheTransportIsRestored)
{
    struct Case {
        bool audio;
        bool playing;
        double position;
    } const cases[] = {
        {true, true, 200.75},
        {true, false, 50.0},
        {false, false, 50.0},
        {false, true, 12.5},
    };
    TMainForm& w = StartWithExport();
    Doc().CreateContraptionByType("SoundOut");
    engine->WaveStream().SetOutputBuffers(2, 1024);
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        devices->RunRealTime(256);
        if (c.audio)
            w.EnableAudioCommand();
        else
            engine->DisableAudio();
        ASSERT_EQ(engine->IsAudioEnabled(), c.audio);
        if (c.playing)
            Doc().Play();
        else
            Doc().Stop();
        Doc().SetSongPosition(c.position);
        const QString target = Path("export.wav");
        chooser.answers = {target};
        bool audioDuringExport = true;
        double positionAtExport = -1.0;
        ExportFromMenu(w, {[&] {
            audioDuringExport = engine->IsAudioEnabled();
            devices->StopRealTime();
            positionAtExport = Doc().SongPosition();
            TExportAsWaveForm& form = ExportDialog();
            QTest::mouseClick(form.TimedSegmentRadioButton(), Qt::LeftButton);
            Type(form.PreRollNumberEdit(), "0.5");
            Type(form.RecordNumberEdit(), "0.25");
            QTest::mouseClick(form.ExportButton(), Qt::LeftButton);
        }});
        EXPECT_FALSE(audioDuringExport);
        EXPECT_GE(positionAtExport, c.position);
        EXPECT_EQ(engine->IsAudioEnabled(), c.audio);
        EXPECT_EQ(Doc().IsPlaying(), c.playing);
        EXPECT_EQ(Doc().SongPosition(), c.playing ? std::trunc(positionAtExport) : 0.0);
        WaveFileStats stats;
        ReadWaveFileStats(target.toLocal8Bit().constData(), stats);
        EXPECT_TRUE(stats.ok);
        EXPECT_EQ(stats.frameCount, 11025u);
        EXPECT_TRUE(prompter.boxes.empty());
        QFile::remove(target);
    }
    devices->RunRealTime(256);
    engine->DisableAudio();
    devices->StopRealTime();
}

// A refusal of the export dialog is a box of the shell: scripted tests of the shell see it.
TEST_F(MainWindowExportTest, TheExportsBoxesAreTheShellsBoxes)
{
    TMainForm& w = StartWithExport();
    Doc().CreateContraptionByType("SoundOut");
    ASSERT_TRUE(Doc().SetTempo(20.0));
    const std::size_t showings = ExportFromMenu(w, {[&] {
                                                        Type(ExportDialog().RecordNumberEdit(), "10000");
                                                        QTest::mouseClick(ExportDialog().ExportButton(),
                                                                          Qt::LeftButton);
                                                    },
                                                    [&] {
                                                        QTest::mouseClick(ExportDialog().CancelButton(),
                                                                          Qt::LeftButton);
                                                    }});
    EXPECT_EQ(showings, 2u);
    ASSERT_EQ(prompter.boxes.size(), 1u);
    EXPECT_EQ(prompter.boxes[0].title, "Export too long");
    EXPECT_EQ(prompter.boxes[0].icon, pf::PromptIcon::Error);
    EXPECT_EQ(prompter.boxes[0].buttons, pf::PromptButtons::Ok);
    EXPECT_TRUE(chooser.requests.empty());
}

} // namespace
} // namespace apptest
