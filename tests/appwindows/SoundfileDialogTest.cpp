// The soundfile dialog: the panel's texts for each kind of header, the refusals that keep the
// dialog open, the preview's starts and stops (the preview stops on every way out of the dialog),
// multiple selection, placement, and the preview played by the real engine on virtual devices,
// on a good disk and on one that stalls.

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include <memory>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "appwindows/PFSoundfileDialog.h"
#include "appwindows/SoundIoFormSupport.h"
#include "controls/ScreenGeometry.h"
#include "engine/RealTimeEng.h"
#include "engine/SoundfileDisk.h"
#include "platform/devices/VirtualWave.h"
#include "tests/app/TextRoom.h"
#include "tests/appwindows/AppWindowsTestSupport.h"
#include "tests/support/StalledDisk.h"

namespace {

using namespace pf::test;

class SoundfileDialogTest : public ::testing::Test {
protected:
    std::string File(const char* name, const WaveFormat& format)
    {
        const std::string path = dir.filePath(name).toStdString();
        WriteWave(path, format);
        return path;
    }
    QString Path(const char* name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    FakePreviewer previewer;
    ScopedPreviewer installed{&previewer};
    MessageRecorder messages;
};

TEST(SoundfileTexts, FormatAndDurationOfAHeader)
{
    const auto stats = [](double rate, int format, int channels, double seconds) {
        WaveFileStats s;
        s.ok = true;
        s.sampleRate = rate;
        s.sampleFormat = format;
        s.channels = channels;
        s.frameCount = static_cast<uint32_t>(seconds * rate);
        return s;
    };
    struct Case {
        WaveFileStats stats;
        const char* format;
        const char* duration;
    } const cases[] = {
        {stats(44100, 2, 2, 60.0), "44100.00 Hz, 16 bit, stereo.", "01:00.000"},
        {stats(44100, 2, 2, 3661.5), "44100.00 Hz, 16 bit, stereo.", "01:01:01.500"},
        {stats(22050, 1, 1, 1.5), "22050.00 Hz, 8 bit, mono.", "00:01.500"},
        // 27562 frames (1.25 s cut to whole frames) are a little short of 1.25 s.
        {stats(22050, 1, 1, 1.25), "22050.00 Hz, 8 bit, mono.", "00:01.249"},
        {stats(48000, 2, 6, 0.0), "48000.00 Hz, 16 bit, 6 channels.", "00:00.000"},
        {stats(11025, 3, 2, 59.999), "11025.00 Hz, ?, stereo.", "00:59.998"},
        {WaveFileStats{}, "Unknown", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pf::SoundfileFormatText(c.stats).toStdString(), c.format);
        EXPECT_EQ(pf::SoundfileDurationText(c.stats).toStdString(), c.duration) << c.format;
    }
}

TEST_F(SoundfileDialogTest, ThePanelShowsTheHeaderOfTheFileUnderTheCursor)
{
    struct Case {
        WaveFormat format;
        const char* formatText;
        const char* durationText;
        bool playable = true;
    } const cases[] = {
        {{44100, 16, 2, 60 * 44100}, "44100.00 Hz, 16 bit, stereo.", "01:00.000"},
        {{22050, 8, 1, 22050}, "22050.00 Hz, 8 bit, mono.", "00:01.000"},
        {{44100, 16, 6, 4410}, "44100.00 Hz, 16 bit, 6 channels.", "00:00.100"},
        // Refused headers that name what they hold (samples of another size, more channels or a
        // rate outside what is read): named, and not playable.
        {{44100, 24, 2, 100}, "44100.00 Hz, 24 bit, stereo.", "", false},
        {{48000, 32, 1, 100}, "48000.00 Hz, 32 bit, mono.", "", false},
        {{44100, 32, 2, 100, 3}, "44100.00 Hz, 32 bit float, stereo.", "", false},
        {{96000, 64, 6, 100, 3}, "96000.00 Hz, 64 bit float, 6 channels.", "", false},
        {{44100, 16, 48, 10}, "44100.00 Hz, 16 bit, 48 channels.", "", false},
        {{500, 8, 1, 10}, "500.00 Hz, 8 bit, mono.", "", false},
        // An extensible header without its extension names nothing.
        {{44100, 16, 2, 100, 0xFFFE}, "Unknown", "", false},
    };
    PFSoundfilePanel panel([] { return QString(); });
    int i = 0;
    for (const Case& c : cases) {
        const std::string name = "file" + std::to_string(i++) + ".wav";
        panel.SelectionChanged(QString::fromStdString(File(name.c_str(), c.format)));
        EXPECT_EQ(panel.FormatText()->text().toStdString(), c.formatText) << name;
        EXPECT_EQ(panel.DurationText()->text().toStdString(), c.durationText) << name;
        EXPECT_EQ(panel.PlayStop()->isEnabled(), c.playable) << name;
        EXPECT_EQ(panel.PlayStop()->text(), "Play");
    }
    EXPECT_TRUE(previewer.started.empty());  // "Auto play" is off
    EXPECT_EQ(panel.FormatCaption()->text(), "File format:");
    EXPECT_EQ(panel.DurationCaption()->text(), "File duration:");
    EXPECT_EQ(panel.AutoPlay()->text(), "Auto play");

    // A file that is not a WAVE file at all, and a folder.
    std::ofstream(Path("notes.wav").toStdString()) << "some text";
    panel.SelectionChanged(Path("notes.wav"));
    EXPECT_EQ(panel.FormatText()->text(), "Unknown");
    EXPECT_FALSE(panel.PlayStop()->isEnabled());
    panel.SelectionChanged(dir.path());
    EXPECT_EQ(panel.FormatText()->text(), "Unknown");
}

TEST_F(SoundfileDialogTest, ConfirmingRefusesUnreadableFilesAndWhatTheCallersCheckRejects)
{
    const QString good = QString::fromStdString(File("good.wav", {44100, 16, 2, 100}));
    const QString mono = QString::fromStdString(File("mono.wav", {22050, 16, 1, 100}));
    const QString compressed = QString::fromStdString(File("adpcm.wav", {44100, 4, 2, 100, 2}));
    // Text under a soundfile's name: no WAVE file at all, so nothing to say about compression.
    const QString text = Path("notes.wav");
    std::ofstream(text.toStdString()) << "some text, long enough to hold a RIFF header";
    const char* const compression =
        "The file could not be opened because it uses a compression format not supported by "
        "Pebblefuzz. To open this file, first convert it to PCM format using a sound editor.";
    const char* const notWave = "The file could not be opened because it is not a valid WAVE file.";
    // PCM already, or float: the message says what the program reads and what the file is.
    const auto sampleSize = [](const char* samples) {
        static std::deque<std::string> texts;  // kept while the cases point into them
        texts.push_back(std::string("The file could not be opened because it holds ") + samples +
                        " samples; Pebblefuzz reads 8- or 16-bit PCM. To open this file, first convert it to "
                        "16-bit PCM using a sound editor.");
        return texts.back().c_str();
    };
    const char* const manyChannels = "The file could not be opened because it has 48 channels at 44100 Hz; "
                                     "Pebblefuzz reads 1 to 32 channels at 1000 to 768000 Hz.";
    const char* const slowRate = "The file could not be opened because it has 1 channel at 500 Hz; "
                                 "Pebblefuzz reads 1 to 32 channels at 1000 to 768000 Hz.";
    std::vector<WaveFileStats> checked;
    const SoundfileFormatCheck stereoOnly = [&](const WaveFileStats& stats) {
        checked.push_back(stats);
        return stats.channels == 2;
    };
    struct Case {
        QString path;
        bool withCheck;
        bool accepted;
        const char* message;  // the "Unsupported format" box's text, or none
        int checks;
    } const cases[] = {
        {good, false, true, nullptr, 0},
        {good, true, true, nullptr, 1},
        {mono, true, false, nullptr, 1},             // the check refuses (and says so itself)
        {compressed, true, false, compression, 0},   // never reaches the check
        {QString::fromStdString(File("24.wav", {44100, 24, 2, 100})), true, false, sampleSize("24-bit PCM"), 0},
        {QString::fromStdString(File("32.wav", {44100, 32, 2, 100})), true, false, sampleSize("32-bit PCM"), 0},
        {QString::fromStdString(File("float.wav", {44100, 32, 2, 100, 3})), true, false, sampleSize("32-bit float"), 0},
        {QString::fromStdString(File("double.wav", {44100, 64, 1, 100, 3})), true, false, sampleSize("64-bit float"), 0},
        {QString::fromStdString(File("48ch.wav", {44100, 16, 48, 10})), true, false, manyChannels, 0},
        {QString::fromStdString(File("500.wav", {500, 8, 1, 10})), true, false, slowRate, 0},
        {text, true, false, notWave, 0},
        {Path("new.wav"), true, true, nullptr, 0},   // a new name in a save dialog
        {dir.path(), true, true, nullptr, 0},        // a folder: the dialog opens it
    };
    PFSoundfilePanel panel([] { return QString(); });
    for (const Case& c : cases) {
        messages.boxes.clear();
        checked.clear();
        EXPECT_EQ(panel.FileOk({c.path}, c.withCheck ? stereoOnly : SoundfileFormatCheck()), c.accepted)
            << c.path.toStdString();
        EXPECT_EQ(static_cast<int>(checked.size()), c.checks) << c.path.toStdString();
        ASSERT_EQ(messages.boxes.size(), c.message ? 1u : 0u) << c.path.toStdString();
        if (c.message) {
            EXPECT_EQ(messages.boxes[0].title, "Unsupported format");
            EXPECT_EQ(messages.boxes[0].text, c.message);
            EXPECT_EQ(messages.boxes[0].icon, pf::MessageIcon::Exclamation);
        }
    }
    // The check sees the header that was read.
    ASSERT_TRUE(panel.FileOk({good}, stereoOnly));
    EXPECT_EQ(checked.back().sampleRate, 44100.0);
    EXPECT_EQ(checked.back().frameCount, 100u);
}

TEST_F(SoundfileDialogTest, PreviewsFollowTheCursorThePlayButtonAndTheEndOfTheFile)
{
    const QString a = QString::fromStdString(File("a.wav", {44100, 16, 2, 1000}));
    const QString b = QString::fromStdString(File("b.wav", {44100, 16, 1, 1000}));
    QString selected = a;
    PFSoundfilePanel panel([&] { return selected; });

    // Play and Stop by hand.
    panel.SelectionChanged(a);
    QTest::mouseClick(panel.PlayStop(), Qt::LeftButton);
    ASSERT_EQ(previewer.started, std::vector<std::string>{a.toStdString()});
    EXPECT_TRUE(previewer.playing);
    EXPECT_EQ(panel.PlayStop()->text(), "Stop");
    QTest::mouseClick(panel.PlayStop(), Qt::LeftButton);
    EXPECT_FALSE(previewer.playing);
    EXPECT_EQ(panel.PlayStop()->text(), "Play");

    // With "Auto play", every file the cursor moves to plays from its start.
    panel.AutoPlay()->setChecked(true);
    previewer.started.clear();
    panel.SelectionChanged(a);
    panel.SelectionChanged(b);
    EXPECT_EQ(previewer.started, (std::vector<std::string>{a.toStdString(), b.toStdString()}));
    EXPECT_EQ(panel.PlayStop()->text(), "Stop");

    // The end of the file turns the button back.
    previewer.End();
    EXPECT_EQ(panel.PlayStop()->text(), "Play");

    // A file that cannot be read stops the preview and plays nothing.
    panel.SelectionChanged(a);
    ASSERT_TRUE(previewer.playing);
    std::ofstream(Path("broken.wav").toStdString()) << "RIFF";
    panel.SelectionChanged(Path("broken.wav"));
    EXPECT_FALSE(previewer.playing);
    EXPECT_EQ(previewer.started.back(), a.toStdString());
    EXPECT_EQ(panel.PlayStop()->text(), "Play");
}

TEST_F(SoundfileDialogTest, APreviewThatCannotStartSaysWhyAndLeavesPlay)
{
    const QString a = QString::fromStdString(File("a.wav", {44100, 16, 2, 1000}));
    PFSoundfilePanel panel([&] { return a; });
    panel.show();
    previewer.refuseWith = "No output device is chosen for any output pair.";
    panel.SelectionChanged(a);
    QTest::mouseClick(panel.PlayStop(), Qt::LeftButton);
    EXPECT_EQ(panel.PlayStop()->text(), "Play");
    EXPECT_TRUE(panel.Problem()->isVisible());
    EXPECT_EQ(panel.Problem()->text(), "No output device is chosen for any output pair.");
    // The next file starts afresh.
    previewer.refuseWith.clear();
    panel.SelectionChanged(a);
    EXPECT_FALSE(panel.Problem()->isVisible());
    QTest::mouseClick(panel.PlayStop(), Qt::LeftButton);
    EXPECT_EQ(panel.PlayStop()->text(), "Stop");
}

// A preview the disk did not keep up with says so on the problem line, in the words of the other
// playback windows: while it plays, and with the whole figure when it ends or the user stops it.
// A preview that missed nothing says nothing, and the next preview starts with a clean line.
TEST_F(SoundfileDialogTest, APreviewTheDiskDidNotKeepUpWithSaysHowLongItWasSilent)
{
    const QString a = QString::fromStdString(File("a.wav", {44100, 16, 2, 1000}));
    const auto endsByItself = [&](PFSoundfilePanel&) { previewer.End(); };
    const auto userStops = [&](PFSoundfilePanel& panel) { QTest::mouseClick(panel.PlayStop(), Qt::LeftButton); };
    struct Case {
        const char* name;
        uint64_t missed;
        std::function<void(PFSoundfilePanel&)> end;
        const char* shown;
    } const cases[] = {
        {"ends by itself", 22050, endsByItself,
         "Playback was silent for 0.5 s: the disk did not keep up with \"a.wav\"."},
        {"stopped by the user", 3 * 44100 + 441, userStops,
         "Playback was silent for 3.01 s: the disk did not keep up with \"a.wav\"."},
        {"ends on a good disk", 0, endsByItself, ""},
        {"stopped on a good disk", 0, userStops, ""},
    };
    for (const Case& c : cases) {
        PFSoundfilePanel panel([&] { return a; });
        panel.show();
        panel.SelectionChanged(a);
        QTest::mouseClick(panel.PlayStop(), Qt::LeftButton);
        ASSERT_TRUE(previewer.playing) << c.name;
        previewer.missed = c.missed;
        c.end(panel);
        EXPECT_EQ(panel.PlayStop()->text(), "Play") << c.name;
        EXPECT_EQ(panel.Problem()->text().toStdString(), c.shown) << c.name;
        EXPECT_EQ(panel.Problem()->isVisible(), *c.shown != '\0') << c.name;
        // The next preview starts with a clean line.
        QTest::mouseClick(panel.PlayStop(), Qt::LeftButton);
        previewer.missed = 0;
        EXPECT_FALSE(panel.Problem()->isVisible()) << c.name;
        EXPECT_TRUE(panel.Problem()->text().isEmpty()) << c.name;
    }
    EXPECT_TRUE(messages.boxes.empty()) << "a line on the panel, never a message box";

    // While the preview plays, the panel looks for a miss and says so without waiting for the end.
    PFSoundfilePanel panel([&] { return a; });
    panel.show();
    panel.SelectionChanged(a);
    QTest::mouseClick(panel.PlayStop(), Qt::LeftButton);
    previewer.missed = 4410;
    ASSERT_TRUE(WaitFor([&] { return panel.Problem()->isVisible(); }));
    EXPECT_EQ(panel.Problem()->text(), "Playback was silent for 0.1 s: the disk did not keep up with \"a.wav\".");
    EXPECT_EQ(panel.PlayStop()->text(), "Stop");
    // Another file chosen meanwhile: the line belongs to the new file.
    panel.SelectionChanged(a);
    EXPECT_FALSE(panel.Problem()->isVisible());
}

TEST_F(SoundfileDialogTest, WithoutAPreviewerNothingCanBePlayed)
{
    const QString a = QString::fromStdString(File("a.wav", {44100, 16, 2, 1000}));
    ScopedPreviewer none(nullptr);
    PFSoundfilePanel panel([&] { return a; });
    panel.AutoPlay()->setChecked(true);
    panel.SelectionChanged(a);
    EXPECT_EQ(panel.FormatText()->text(), "44100.00 Hz, 16 bit, stereo.");
    EXPECT_FALSE(panel.PlayStop()->isEnabled());
    EXPECT_EQ(panel.PlayStop()->text(), "Play");
}

// ---- The dialog itself

TEST_F(SoundfileDialogTest, ARefusedFileKeepsTheDialogOpenForAnotherChoice)
{
    const QString bad = QString::fromStdString(File("float.wav", {44100, 32, 2, 100, 3}));
    const QString good = QString::fromStdString(File("good.wav", {44100, 16, 2, 100}));
    PFOpenSoundfileDialog dialog;
    dialog.Title = "Select a Soundfile...";
    dialog.Options = {ofReadOnly, ofHideReadOnly, ofPathMustExist, ofFileMustExist};
    dialog.FileName = dir.path() + "/*.wav";
    bool stillOpen = false;
    QString title;
    QString directory;
    WhenNested([&] {
        PFSoundfileFileDialog* running = dialog.RunningDialog();
        ASSERT_NE(running, nullptr);
        title = running->windowTitle();
        directory = running->directory().absolutePath();
        running->selectFile(bad);
        emit running->currentChanged(bad);
        // Named, and shown whole in the dialog as it opens.
        EXPECT_EQ(running->Panel()->FormatText()->text(), "44100.00 Hz, 32 bit float, stereo.");
        for (const apptest::CutText& cut : apptest::CutTexts(*running->Panel()))
            ADD_FAILURE() << cut.widget << " \"" << cut.text << "\" needs " << cut.needs << " px, shows " << cut.shows;
        running->accept();
        stillOpen = running->isVisible();
        running->selectFile(good);
        running->accept();
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(title, "Select a Soundfile...");
    EXPECT_EQ(directory, QDir(dir.path()).absolutePath());
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].title, "Unsupported format");
    EXPECT_EQ(dialog.FileName, good);
    EXPECT_FALSE(dialog.Files.has_value());
    EXPECT_EQ(dialog.RunningDialog(), nullptr);
}

TEST_F(SoundfileDialogTest, ACheckThatRefusesKeepsTheDialogOpen)
{
    const QString mono = QString::fromStdString(File("mono.wav", {44100, 16, 1, 100}));
    PFSaveSoundfileDialog dialog;
    dialog.Options = {ofHideReadOnly, ofPathMustExist};
    dialog.FileName = mono;
    int checks = 0;
    dialog.OnCheckFormat = [&](const WaveFileStats& stats) {
        ++checks;
        return stats.channels == 2;
    };
    bool stillOpen = false;
    WhenNested([&] {
        PFSoundfileFileDialog* running = dialog.RunningDialog();
        ASSERT_NE(running, nullptr);
        running->accept();
        stillOpen = running->isVisible();
        running->reject();
    });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(dialog.FileName, mono);  // unchanged by a cancel
}

// selectFile leaves the name field alone while it has the focus (the user may be typing there),
// which a dialog has once its window is active (a dialog shown again, kept from an earlier run, may
// be active at once): the tests that choose a name with it take the focus away first.
void ClearFocus(QFileDialog& dialog)
{
    if (QWidget* focused = dialog.focusWidget())
        focused->clearFocus();
}

TEST_F(SoundfileDialogTest, ANewNameInASaveDialogIsTakenWithoutAMessage)
{
    PFSaveSoundfileDialog dialog;
    dialog.Options = {ofHideReadOnly, ofPathMustExist};
    dialog.FileName = dir.path() + "/Untitled.wav";
    dialog.OnCheckFormat = [](const WaveFileStats&) { return false; };
    QString shown;
    WhenNested([&] {
        PFSoundfileFileDialog* running = dialog.RunningDialog();
        ASSERT_NE(running, nullptr);
        shown = running->SelectedPath();
        ClearFocus(*running);
        running->selectFile("take1.wav");
        running->accept();
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(shown, Path("Untitled.wav"));
    EXPECT_EQ(dialog.FileName.toStdString(), Path("take1.wav").toStdString());
    EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(SoundfileDialogTest, ANameInAFolderThatDoesNotExistIsRefused)
{
    PFSaveSoundfileDialog dialog;
    dialog.Options = {ofHideReadOnly, ofPathMustExist};
    dialog.Title = "Record into";
    dialog.FileName = dir.path() + "/Untitled.wav";
    bool stillOpen = false;
    WhenNested([&] {
        PFSoundfileFileDialog* running = dialog.RunningDialog();
        ASSERT_NE(running, nullptr);
        ClearFocus(*running);
        running->selectFile(Path("missing/take1.wav"));
        running->accept();
        stillOpen = running->isVisible();
        running->reject();
    });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].title, "Record into");
    EXPECT_TRUE(messages.boxes[0].text.startsWith(Path("missing/take1.wav")));
}

TEST_F(SoundfileDialogTest, SeveralChosenFilesAreAllReturned)
{
    const QString a = QString::fromStdString(File("a.wav", {44100, 16, 2, 100}));
    const QString b = QString::fromStdString(File("b.wav", {44100, 16, 2, 100}));
    PFOpenSoundfileDialog dialog;
    dialog.Options = {ofAllowMultiSelect, ofFileMustExist};
    dialog.FileName = dir.path() + "/*.wav";
    WhenNested([&] {
        PFSoundfileFileDialog* running = dialog.RunningDialog();
        ASSERT_NE(running, nullptr);
        EXPECT_EQ(running->fileMode(), QFileDialog::ExistingFiles);
        auto* edit = running->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(edit, nullptr);
        edit->setText("\"a.wav\" \"b.wav\"");
        running->accept();
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, a);
    ASSERT_TRUE(dialog.Files.has_value());
    EXPECT_EQ(*dialog.Files, (QStringList{a, b}));

    // The next run starts without them.
    WhenNested([&] { dialog.RunningDialog()->reject(); });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_FALSE(dialog.Files.has_value());
}

TEST_F(SoundfileDialogTest, TheDialogStandsCentredAThirdOfTheFreeHeightDown)
{
    pf::FixedScreenGeometry screen(QSize(1600, 1200));
    pf::SetScreenGeometry(&screen);
    PFOpenSoundfileDialog dialog;
    QRect frame;
    WhenNested([&] {
        PFSoundfileFileDialog* running = dialog.RunningDialog();
        frame = running->frameGeometry();
        running->reject();
    });
    dialog.Execute();
    pf::SetScreenGeometry(nullptr);
    EXPECT_EQ(frame.x(), (1600 - frame.width()) / 2);
    EXPECT_EQ(frame.y(), (1200 - frame.height()) / 3);
}

// Recorders name their files in capitals too: the filter finds them.
TEST_F(SoundfileDialogTest, TheListShowsWaveFilesWhateverTheCaseOfTheirExtension)
{
    File("quiet.wav", {44100, 16, 2, 10});
    File("LOUD.WAV", {44100, 16, 2, 10});
    std::ofstream(Path("notes.txt").toStdString()) << "text";
    PFOpenSoundfileDialog dialog;
    dialog.FileName = dir.path() + "/*.wav";
    QStringList listed;
    WhenNested([&] {
        PFSoundfileFileDialog* running = dialog.RunningDialog();
        auto* view = running->findChild<QListView*>("listView");
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(WaitFor([&] {
            const QModelIndex root = view->rootIndex();
            listed.clear();
            for (int row = 0; row < view->model()->rowCount(root); ++row)
                listed << view->model()->index(row, 0, root).data().toString();
            return listed.size() >= 2;
        }));
        running->reject();
    });
    dialog.Execute();
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"LOUD.WAV", "quiet.wav"}));
}

// Every way out of a running dialog stops the preview it plays.
TEST_F(SoundfileDialogTest, ThePreviewStopsOnEveryWayOut)
{
    const QString a = QString::fromStdString(File("a.wav", {44100, 16, 2, 1000}));
    enum class Way { Accept, Cancel, CloseBox, Escape, DialogObjectDestroyed, OwnerWindowDestroyed };
    const Way ways[] = {Way::Accept, Way::Cancel, Way::CloseBox, Way::Escape, Way::DialogObjectDestroyed,
                        Way::OwnerWindowDestroyed};
    for (Way way : ways) {
        SCOPED_TRACE(static_cast<int>(way));
        auto owner = std::make_unique<QWidget>();
        auto dialog = std::make_unique<PFOpenSoundfileDialog>();
        dialog->Options = {ofFileMustExist};
        dialog->FileName = a;
        bool playedInside = false;
        QPointer<PFSoundfileFileDialog> seen;
        WhenNested([&] {
            PFSoundfileFileDialog* running = dialog->RunningDialog();
            ASSERT_NE(running, nullptr);
            seen = running;
            emit running->currentChanged(a);
            QTest::mouseClick(running->Panel()->PlayStop(), Qt::LeftButton);
            playedInside = previewer.playing;
            switch (way) {
            case Way::Accept:
                running->accept();
                break;
            case Way::Cancel:
                running->reject();
                break;
            case Way::CloseBox:
                running->close();
                break;
            case Way::Escape:
                QTest::keyClick(running, Qt::Key_Escape);
                break;
            case Way::DialogObjectDestroyed:
                dialog.reset();
                break;
            case Way::OwnerWindowDestroyed:
                owner.reset();
                break;
            }
        });
        const bool chosen = dialog ? dialog->Execute(owner.get()) : false;
        EXPECT_TRUE(playedInside);
        EXPECT_FALSE(previewer.playing);
        EXPECT_EQ(chosen, way == Way::Accept);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The dialog that ran is hidden and kept for the next run (never destroyed: see
        // PFSoundfileFileDialog), and the object that ran it (where it lives on) knows it ended.
        ASSERT_FALSE(seen.isNull());
        EXPECT_FALSE(seen->isVisible());
        if (dialog) {
            EXPECT_EQ(dialog->RunningDialog(), nullptr);
        }
    }
}

// ---- The preview played by the engine

// The engine, with one stereo output device, playing the panel's previews.
class EngineOnDevicesTest : public SoundfileDialogTest {
protected:
    EngineOnDevicesTest()
        : devices(std::make_shared<pf::VirtualWaveSystem>(std::vector<pf::VirtualWaveSystem::DeviceSetup>{},
                                                          std::vector<pf::VirtualWaveSystem::DeviceSetup>{{"out", 2}})),
          engine(devices, std::vector<pf::MidiPortInfo>{})
    {
        engine.WaveStream().SetOutputBuffers(2, 2048);  // periods of 512 frames
        engine.outDevice = {};
        engine.outDevice[0] = 1;
    }
    ~EngineOnDevicesTest() override { enginePreviewer.Stop(); }

    std::shared_ptr<pf::VirtualWaveSystem> devices;
    TRealTimeEngine engine;
    TestUiPostRouter router;
    pf::ScopedUiPostSink sink{&router};
    pf::EngineSoundfilePreviewer enginePreviewer{engine, router};
    ScopedPreviewer real{&enginePreviewer};
};

// The devices play at the pace of real audio.
class EnginePreviewTest : public EngineOnDevicesTest {
protected:
    EnginePreviewTest() { devices->RunRealTime(256); }
    ~EnginePreviewTest() override
    {
        enginePreviewer.Stop();
        devices->StopRealTime();
    }
};

TEST_F(EnginePreviewTest, TheEndOfTheFileReachesThePanelThroughTheEngine)
{
    const QString shortFile = QString::fromStdString(File("short.wav", {44100, 16, 2, 2048}));
    PFSoundfilePanel panel([&] { return shortFile; });
    panel.SelectionChanged(shortFile);
    QTest::mouseClick(panel.PlayStop(), Qt::LeftButton);
    ASSERT_EQ(panel.PlayStop()->text(), "Stop");
    EXPECT_TRUE(engine.IsPreviewing());
    EXPECT_TRUE(engine.PreviewOwnsDevices());
    const pf::UiWindowId window = enginePreviewer.CurrentWindow();
    EXPECT_TRUE(router.IsRegistered(window));
    ASSERT_TRUE(WaitFor([&] {
        router.Deliver();
        return panel.PlayStop()->text() == "Play";
    }));
    // The engine let the preview go, and its window is no longer listened to.
    EXPECT_FALSE(engine.IsPreviewing());
    EXPECT_FALSE(engine.WaveStream().Running());
    EXPECT_EQ(router.Registered(), 0u);
}

TEST_F(EnginePreviewTest, TheEndOfAnEarlierPreviewNeverStopsALaterOne)
{
    const QString shortFile = QString::fromStdString(File("short.wav", {44100, 16, 2, 512}));
    const QString longFile = QString::fromStdString(File("long.wav", {44100, 16, 2, 44100 * 30}));
    QString selected = shortFile;
    PFSoundfilePanel panel([&] { return selected; });
    panel.SelectionChanged(shortFile);
    QTest::mouseClick(panel.PlayStop(), Qt::LeftButton);
    const pf::UiWindowId first = enginePreviewer.CurrentWindow();
    // The short file ends; its end is posted but not yet delivered when the next file starts.
    ASSERT_TRUE(WaitFor([&] { return router.posted.load() == 1; }));
    selected = longFile;
    panel.AutoPlay()->setChecked(true);
    panel.SelectionChanged(longFile);
    ASSERT_EQ(panel.PlayStop()->text(), "Stop");
    EXPECT_NE(enginePreviewer.CurrentWindow(), first);
    EXPECT_EQ(router.Deliver(), 0);  // the first preview's end finds no one listening
    EXPECT_EQ(panel.PlayStop()->text(), "Stop");
    EXPECT_TRUE(engine.IsPreviewing());
    panel.StopPreview();
    EXPECT_FALSE(engine.IsPreviewing());
}

TEST_F(EnginePreviewTest, ClosingTheDialogStopsTheEnginesPreview)
{
    const QString longFile = QString::fromStdString(File("long.wav", {44100, 16, 2, 44100 * 30}));
    PFOpenSoundfileDialog dialog;
    dialog.FileName = longFile;
    bool playing = false;
    WhenNested([&] {
        PFSoundfileFileDialog* running = dialog.RunningDialog();
        ASSERT_NE(running, nullptr);
        emit running->currentChanged(longFile);
        QTest::mouseClick(running->Panel()->PlayStop(), Qt::LeftButton);
        playing = engine.IsPreviewing() && engine.WaveStream().Running();
        running->close();
    });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_TRUE(playing);
    EXPECT_FALSE(engine.IsPreviewing());
    EXPECT_FALSE(engine.WaveStream().Running());
    EXPECT_EQ(router.Registered(), 0u);
}

TEST_F(EnginePreviewTest, AReasonComesBackWhenTheEngineCannotPlay)
{
    const QString file = QString::fromStdString(File("a.wav", {44100, 16, 2, 1000}));
    engine.outDevice[0] = 0;  // no pair names an output device
    PFSoundfilePanel panel([&] { return file; });
    panel.SelectionChanged(file);
    QTest::mouseClick(panel.PlayStop(), Qt::LeftButton);
    EXPECT_EQ(panel.PlayStop()->text(), "Play");
    EXPECT_EQ(panel.Problem()->text(), "No output device is chosen for any output pair.");
    EXPECT_EQ(router.Registered(), 0u);

    // A device that fails to open is a reason too, not an exception out of the dialog.
    engine.outDevice[0] = 1;
    devices->SetFailure(pf::WaveDirection::Output, 0, pf::VirtualWaveSystem::Call::Open, pf::kWaveError);
    QTest::mouseClick(panel.PlayStop(), Qt::LeftButton);
    EXPECT_EQ(panel.PlayStop()->text(), "Play");
    EXPECT_FALSE(panel.Problem()->text().isEmpty());
    EXPECT_FALSE(engine.IsPreviewing());
    EXPECT_EQ(router.Registered(), 0u);
}

// ---- The engine's preview on a disk that does not keep up

// The preview played by the engine on devices that the test's clock drives, over a disk the test
// can stall.
class SlowDiskPreviewTest : public EngineOnDevicesTest {
protected:
    static constexpr int kHalfSecond = 44100 / 2 / 512;  // periods

    // The stream's device watch reads a clock that stands still: the test drives the devices, and
    // however long a loaded machine keeps it from the next period, they have not stopped. (On the
    // system's clock a device is given a second, and the test waits up to a second between two
    // periods for the panel's figure, which comes on a timer of a second.)
    SlowDiskPreviewTest() { engine.WaveStream().SetClock(watch); }
    ~SlowDiskPreviewTest() override
    {
        disk.Resume();
        enginePreviewer.Stop();
        engine.WaveStream().SetClock(pf::SystemMsClock());
    }

    // Waits until the stream has every buffer of the output device filled again and the output
    // thread has left the last one (the preview has read for it, counted what it missed and
    // posted its end); after ten seconds, the failure says how far the stream got.
    ::testing::AssertionResult Settled()
    {
        KSWaveStream& stream = engine.WaveStream();
        const auto count = static_cast<std::size_t>(stream.OutputBufferCount());
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::size_t queued = 0;
        while ((queued = devices->Queued(pf::WaveDirection::Output, 0)) != count) {
            if (std::chrono::steady_clock::now() > end) {
                auto failure = ::testing::AssertionFailure()
                               << "the stream did not fill the device's " << count
                               << " buffers again within 10 s (" << queued << " queued, device "
                               << (devices->IsOpen(pf::WaveDirection::Output, 0) ? "open" : "closed") << ")";
                if (stream.OutputsFailed())
                    failure << "; the stream let its outputs go: " << stream.OutputsFailedText();
                return failure;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        { KSWaveStreamLock hold(stream); }  // the output thread has left its buffer
        return ::testing::AssertionSuccess();
    }
    // One period played by the device, once the stream has filled its buffers.
    ::testing::AssertionResult Period()
    {
        ::testing::AssertionResult settled = Settled();
        if (settled)
            devices->Advance(static_cast<std::size_t>(engine.WaveStream().OutputBufferSize() / 4));
        return settled;
    }
    // Plays periods until the preview's end has reached the panel; fails, saying which step did
    // not come, when it does not within a minute of sound. The disk is let finish its reads every
    // half second of sound, so a disk that answers is never late for a read-ahead of seconds. The
    // end is posted from the buffer computed after a period, so the next Settled has it queued.
    ::testing::AssertionResult PlayToTheEnd(PFSoundfilePanel& panel)
    {
        for (int p = 0; p < 60 * 44100 / 512; ++p) {
            router.Deliver();
            if (panel.PlayStop()->text() == "Play")
                return ::testing::AssertionSuccess();
            if (p % kHalfSecond == 0 && !pf::SoundfileDisk::Instance().WaitIdle())
                return ::testing::AssertionFailure() << "the disk did not finish its reads before period " << p;
            if (::testing::AssertionResult played = Period(); !played)
                return played << " (period " << p << " towards the end)";
        }
        return ::testing::AssertionFailure() << "the panel still says \"" << panel.PlayStop()->text().toStdString()
                                             << "\" after a minute of sound (" << router.posted.load()
                                             << " posts, preview " << (engine.IsPreviewing() ? "on" : "off") << ")";
    }

    const pf::ManualMsClock watch{0};
    pf::test::StalledDisk disk;
};

// Counts the times a widget is shown.
class ShowCounter : public QObject {
public:
    explicit ShowCounter(QWidget* widget) { widget->installEventFilter(this); }
    int shows = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            ++shows;
        return false;
    }
};

// A stall longer than the read-ahead: the preview plays silence, the panel says so while it plays,
// and when the file has played to its end the line holds the whole figure, shown once.
TEST_F(SlowDiskPreviewTest, APreviewAcrossAStallSaysOnceHowLongItWasSilent)
{
    const QString file = QString::fromStdString(File("long.wav", {44100, 16, 2, 44100 * 8}));
    PFSoundfilePanel panel([&] { return file; });
    panel.show();
    ShowCounter problemShows(panel.Problem());
    panel.SelectionChanged(file);
    QTest::mouseClick(panel.PlayStop(), Qt::LeftButton);
    ASSERT_EQ(panel.PlayStop()->text(), "Stop");
    ASSERT_TRUE(engine.PreviewOwnsDevices());
    ASSERT_TRUE(pf::SoundfileDisk::Instance().WaitIdle());
    disk.Stall();
    for (int p = 0; p < 8 * 44100 / 512; ++p)
        ASSERT_TRUE(Period()) << "period " << p << " of the stall";
    ASSERT_TRUE(Settled()) << "after the stall";
    const uint64_t missed = enginePreviewer.MissedFrames();
    EXPECT_GT(missed, 44100u) << "eight seconds of the file outlast the read-ahead";
    const QString text = QString::fromStdString(pf::MissedPlaybackText(missed, "long.wav"));
    ASSERT_TRUE(WaitFor([&] { return panel.Problem()->isVisible(); })) << "said while it plays";
    EXPECT_EQ(panel.Problem()->text(), text);

    disk.Resume();
    ASSERT_TRUE(PlayToTheEnd(panel));
    EXPECT_FALSE(engine.IsPreviewing());
    EXPECT_EQ(enginePreviewer.MissedFrames(), missed) << "the ended preview keeps its figure";
    EXPECT_EQ(panel.Problem()->text(), text);
    EXPECT_TRUE(panel.Problem()->isVisible());
    EXPECT_EQ(problemShows.shows, 1);
    EXPECT_TRUE(messages.boxes.empty());

    // The next preview starts with a clean line.
    QTest::mouseClick(panel.PlayStop(), Qt::LeftButton);
    ASSERT_EQ(panel.PlayStop()->text(), "Stop");
    EXPECT_FALSE(panel.Problem()->isVisible());
}

// On a disk that keeps up, a preview played to its end, and one the user stops, say nothing.
TEST_F(SlowDiskPreviewTest, APreviewOnAGoodDiskSaysNothing)
{
    const QString file = QString::fromStdString(File("long.wav", {44100, 16, 2, 44100 * 3}));
    PFSoundfilePanel panel([&] { return file; });
    panel.show();
    panel.SelectionChanged(file);
    QTest::mouseClick(panel.PlayStop(), Qt::LeftButton);
    ASSERT_EQ(panel.PlayStop()->text(), "Stop");
    ASSERT_TRUE(PlayToTheEnd(panel));
    EXPECT_EQ(enginePreviewer.MissedFrames(), 0u);
    EXPECT_FALSE(panel.Problem()->isVisible());

    QTest::mouseClick(panel.PlayStop(), Qt::LeftButton);
    for (int p = 0; p < 4 * kHalfSecond; ++p) {
        if (p % kHalfSecond == 0) {
            ASSERT_TRUE(pf::SoundfileDisk::Instance().WaitIdle());
        }
        ASSERT_TRUE(Period());
    }
    QTest::mouseClick(panel.PlayStop(), Qt::LeftButton);
    EXPECT_EQ(panel.PlayStop()->text(), "Play");
    EXPECT_EQ(enginePreviewer.MissedFrames(), 0u);
    EXPECT_FALSE(panel.Problem()->isVisible());
    EXPECT_TRUE(panel.Problem()->text().isEmpty());
}

} // namespace
