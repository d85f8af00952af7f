// "Export as Wave File..." in the main window with the program's export command: offered while the
// patch has a SoundOut, audio stopped for the export and started again after it, the transport
// left as it was, and the export's boxes shown through the shell's prompter.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "app/ProgramWindows.h"
#include "app/QuitRequest.h"
#include "app/TransportText.h"
#include "appwindows/TExportAsWaveForm.h"
#include "controls/KSNumberEdit.h"
#include "engine/WaveFile.h"
#include "patch/PFContraption.h"
#include "signal/SGNoise.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/appwindows/AppWindowsTestSupport.h"
#include "tests/support/StallLimit.h"
#include "tests/support/StalledDisk.h"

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

    // A property of a contraption's processor, as a document would set it.
    static void Set(PFContraption& c, const char* name, double value)
    {
        SGProperty& property = c.Processor().GetPropertyTable().FindProperty(name);
        if (auto* d = dynamic_cast<SGDoubleProperty*>(&property))
            d->SetValue(value);
        else if (auto* i = dynamic_cast<SGIntProperty*>(&property))
            i->SetValue(static_cast<int32_t>(value));
        else
            ADD_FAILURE() << "no number property " << name;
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
        automation->cursor.clear();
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
        // The ruler's marker goes where the song stands, as the time display of a stopped song does.
        if (!c.playing) {
            EXPECT_EQ(w.TimecodePanel()->text(), pf::TimecodeText(Doc().SongPosition()));
        }
        EXPECT_EQ(automation->LastPlayPosition(), "at " + std::to_string(static_cast<long long>(Doc().SongPosition())));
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

// The export renders from the state a freshly read document has, whatever ran before it: with
// audio on (the patch has been playing for a while, the delay full of echoes, the tone's glide
// done, the noise further on, a feedback loop's guard at work) the file is byte for byte the one
// exported with audio off. With the default lengths (no pre-roll, one bar) the delay's echoes build
// up inside the file.
TEST_F(MainWindowExportTest, TheSameDocumentExportsTheSameFileWithAudioOnOrOff)
{
    pf::SetNoiseSeedSeconds(4321);
    struct SeedBack {
        ~SeedBack() { pf::SetNoiseSeedSeconds(-1); }
    } seedBack;
    TMainForm& w = StartWithExport();
    PFContraption* tone = Doc().CreateContraptionByType("TestGen");
    PFContraption* hiss = Doc().CreateContraptionByType("TestGen");
    PFContraption* delay = Doc().CreateContraptionByType("SDelay");
    PFContraption* reverb = Doc().CreateContraptionByType("NastyReverb");
    PFContraption* mixer = Doc().CreateContraptionByType("M2Mixer");
    PFContraption* out = Doc().CreateContraptionByType("SoundOut");
    ASSERT_TRUE(tone && hiss && delay && reverb && mixer && out);
    Set(*tone, "Amplitude", 0.1);
    Set(*hiss, "Amplitude", 0.02);
    Set(*hiss, "Waveform", 0.0);
    Set(*mixer, "MasterGain", 1.0);
    Set(*mixer, "Gain_0", 0.5);
    ASSERT_TRUE(Doc().Connect(*tone, 0, *delay, 0));
    ASSERT_TRUE(Doc().Connect(*hiss, 0, *reverb, 0));
    ASSERT_TRUE(Doc().Connect(*reverb, 0, *mixer, 0));
    ASSERT_TRUE(Doc().Connect(*delay, 0, *out, 0));
    ASSERT_TRUE(Doc().Connect(*delay, 1, *out, 1));
    ASSERT_TRUE(Doc().Connect(*mixer, 0, *out, 1));
    // A feedback loop: the delay's right line back through the mixer into its second input.
    Set(*mixer, "Gain_1", 0.3);
    ASSERT_TRUE(Doc().Connect(*delay, 1, *mixer, 1));
    ASSERT_TRUE(Doc().Connect(*mixer, 0, *delay, 1));
    engine->WaveStream().SetOutputBuffers(2, 1024);

    const QString target = Path("export.wav");
    auto exportFile = [&] {
        chooser.answers = {target};
        ExportFromMenu(w, {[&] {
            devices->StopRealTime();
            QTest::mouseClick(ExportDialog().ExportButton(), Qt::LeftButton);
        }});
        QFile file(target);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        QFile::remove(target);
        return bytes;
    };

    const QByteArray audioOff = exportFile();
    // One bar at 120 beats per minute, after the 44-byte header.
    ASSERT_EQ(audioOff.size(), 44 + 88200 * 4);
    // The delay starts empty: its first 200 ms are silent on the left.
    const auto* samples = reinterpret_cast<const int16_t*>(audioOff.constData() + 44);
    int16_t early = 0;
    int16_t late = 0;
    for (int frame = 0; frame < 88200; ++frame) {
        const int16_t left = static_cast<int16_t>(std::abs(samples[2 * frame]));
        (frame < 8820 ? early : late) = std::max(frame < 8820 ? early : late, left);
    }
    EXPECT_EQ(early, 0);
    EXPECT_GT(late, 1000);

    // Audio on, the transport playing: the patch runs for a while on the devices.
    devices->RunRealTime(256);
    w.EnableAudioCommand();
    ASSERT_TRUE(engine->IsAudioEnabled());
    Doc().Play();
    const double from = Doc().SongPosition();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Doc().SongPosition() > from + 100.0; }, 60000));
    const QByteArray audioOn = exportFile();
    EXPECT_TRUE(audioOn == audioOff) << "the export with audio on differs from the one with audio off";

    // And again after the export itself has run the patch.
    devices->RunRealTime(256);
    engine->DisableAudio();
    devices->StopRealTime();
    EXPECT_TRUE(exportFile() == audioOff);
}

// A quit asked from outside (SIGTERM) during a long export cancels it as the progress's Cancel
// does, the file it would have replaced kept as it was, and then quits as File > Exit, offering to
// save the changed document; on a stalled disk too, where all this happens while the disk still
// hangs.
TEST_F(MainWindowExportTest, AQuitAskedDuringAnExportCancelsItKeepsTheOldFileAndQuits)
{
    for (const bool stalled : {false, true}) {
        SCOPED_TRACE(stalled ? "a stalled disk" : "a disk that answers");
        TMainForm& w = StartWithExport();
        Doc().CreateContraptionByType("SoundOut");
        ASSERT_TRUE(Doc().IsModified());
        const QString target = Path("export.wav");
        const QByteArray old = "the export of yesterday";
        {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(old);
        }
        chooser.answers = {target};
        prompter.answers = {pf::PromptAnswer::No};  // the changed document is not saved
        prompter.boxes.clear();
        pf::QuitRequest quit(w, 0);
        pf::test::StalledDisk disk;
        pf::test::StallLimit limit(disk);
        if (stalled)
            disk.Stall();
        QTimer asker;
        ExportFromMenu(w, {[&] {
            devices->StopRealTime();
            TExportAsWaveForm& form = ExportDialog();
            QTest::mouseClick(form.TimedSegmentRadioButton(), Qt::LeftButton);
            Type(form.RecordNumberEdit(), "600");
            // Asked once the export runs (and waits for the disk).
            asker.setInterval(0);
            QObject::connect(&asker, &QTimer::timeout, &w, [&] {
                if (!stalled || disk.Waiting() > 0) {
                    asker.stop();
                    quit.Ask();
                }
            });
            asker.start();
            QTest::mouseClick(form.ExportButton(), Qt::LeftButton);
        }});
        ASSERT_TRUE(ExportDialog().LastResult().has_value());
        EXPECT_EQ(ExportDialog().LastResult()->status, pf::ExportStatus::Cancelled);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 30000)) << "the program did not quit";
        EXPECT_EQ(disk.Waiting() > 0, stalled) << "the export and the quit waited for the disk";
        disk.Resume();
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), old);
        ASSERT_FALSE(prompter.boxes.empty());
        EXPECT_EQ(prompter.boxes.back().text.toStdString(),
                  "The current document has been modified.\n\nDo you want to save the changes?");
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return QDir(dir.path()).entryList({".export.wav.*"}, QDir::Files | QDir::Hidden).isEmpty(); }, 60000))
            << "the temporary file stayed";
        QFile::remove(target);
        window.reset();
    }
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
