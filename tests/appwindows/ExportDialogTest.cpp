// The "Export as Wave File" dialog over a real document: its texts, the units and numbers that
// follow the choice of export, when the SoundIn file is offered, the file dialog it runs, the
// refusals that bring it back, a byte-exact export of a saved document, and the ways an export
// ends without a file (Cancel in the progress dialog, a file that cannot be created).

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "appwindows/TExportAsWaveForm.h"
#include "appwindows/TProgressForm.h"
#include "controls/FileDialogs.h"
#include "controls/KSNumberEdit.h"
#include "controls/testing/FakeFileChooser.h"
#include "engine/PFIOContraptionMakers.h"
#include "engine/PFIOContraptionPool.h"
#include "engine/PFSoundIn.h"
#include "modules/sources/PFTestSignalGenerator.h"
#include "patch/PFContraption.h"
#include "patch/PFContraptionFactory.h"
#include "patch/PFDocument.h"
#include "patch/testing/PFFakes.h"
#include "tests/appwindows/AppWindowsTestSupport.h"
#include "tests/support/StallLimit.h"
#include "tests/support/StalledDisk.h"

namespace {

using namespace pf::test;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::filesystem::path DataFolder()
{
    const char* dir = std::getenv("PF_TEST_DATA");
    return dir ? std::filesystem::path(dir) : std::filesystem::path("tests/data");
}

uint64_t NoRoom(const std::string&) { return 1000; }
uint64_t RoomUnknown(const std::string&) { return ~uint64_t{0}; }

class ExportDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(PFContraptionFactory::Instance().RegisterMaker(pf::TestGenMaker()), 0);
        ASSERT_EQ(pf::RegisterIOContraptionMakers(), 0);
        doc = PFDocument::CreateInstance(dialogs, std::make_unique<pf::fake::AppData>());
        ASSERT_TRUE(doc->SetTempo(120.0));
        pf::SetFileChooser(&chooser);
        pf::ForgetRememberedDirectories();
        form.SetFreeSpaceQuery(&RoomUnknown);
    }
    void TearDown() override
    {
        pf::SetFileChooser(nullptr);
        pf::ForgetRememberedDirectories();
        PFDocument::DestroyInstance();
        PFContraptionFactory& factory = PFContraptionFactory::Instance();
        while (factory.MakerCount() > 0)
            factory.UnregisterMaker(*factory.GetMaker(factory.MakerCount() - 1));
        PFIOContraptionPool::DestroyInstance();
    }

    // Runs the dialog the way the export command does, with the user's steps.
    std::size_t Run(std::vector<std::function<void()>> steps)
    {
        UserSteps user(form, std::move(steps));
        form.Execute(&owner);
        return user.Showings();
    }

    static void Type(KSNumberEdit* edit, const char* text)
    {
        edit->Edit()->selectAll();
        QTest::keyClicks(edit->Edit(), QString::fromLatin1(text));
    }
    void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    QStringList Files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }
    std::string Path(const char* name) const { return dir.filePath(name).toStdString(); }

    pf::fake::DocDialogs dialogs;
    pf::fake::ScopedPorts ports;
    MessageRecorder boxes;
    pf::fake::FileChooser chooser;
    QTemporaryDir dir;
    QWidget owner;
    TProgressForm progress;
    TExportAsWaveForm form{progress};
    PFDocument* doc = nullptr;
};

TEST_F(ExportDialogTest, TheDialogAsTheUserFindsIt)
{
    doc->CreateContraptionByType("SoundOut");
    Run({[&] {
        EXPECT_EQ(form.windowTitle(), "Export as Wave File");
        EXPECT_GE(form.width(), 359);
        EXPECT_EQ(form.height(), 175);
        EXPECT_EQ(form.PatternRadioButton()->text(), "&Clock Syncronised Pattern");
        EXPECT_EQ(form.TimedSegmentRadioButton()->text(), "&Timed Segment");
        EXPECT_EQ(form.InputFileRadioButton()->text(), "&Processed SoundIn File");
        EXPECT_TRUE(form.PatternRadioButton()->isChecked());
        EXPECT_FALSE(form.InputFileRadioButton()->isEnabled()) << "no SoundIn";
        EXPECT_FALSE(form.SoundInDurationLabel()->isVisible());
        QStringList captions;
        for (QLabel* label : form.findChildren<QLabel*>())
            captions << label->text();
        for (const char* text : {"Export:", "Pre-roll:", "Record:"})
            EXPECT_TRUE(captions.contains(QString::fromLatin1(text))) << text;
        EXPECT_EQ(form.PreRollUnitsLabel()->text(), "(bars)");
        EXPECT_EQ(form.RecordUnitsLabel()->text(), "(bars)");
        // The numbers: a pre-roll of 0 to 1000, a recording of 0.1 to 10000, stepping by 1.
        const KSNumberEdit* pre = form.PreRollNumberEdit();
        const KSNumberEdit* rec = form.RecordNumberEdit();
        EXPECT_EQ(std::vector<double>({pre->Min(), pre->Max(), pre->Value(), pre->Increment()}),
                  std::vector<double>({0.0, 1000.0, 0.0, 1.0}));
        EXPECT_EQ(std::vector<double>({rec->Min(), rec->Max(), rec->Value(), rec->Increment()}),
                  std::vector<double>({0.1, 10000.0, 1.0, 1.0}));
        EXPECT_EQ(form.ExportButton()->text(), "Export");
        EXPECT_TRUE(form.ExportButton()->isDefault());
        EXPECT_EQ(form.CancelButton()->text(), "Cancel");
        EXPECT_EQ(form.HelpButton()->text(), "&Help");
        Click(form.HelpButton());
        EXPECT_TRUE(form.isVisible()) << "help leaves the dialog open";
        Click(form.CancelButton());
    }});
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_EQ(ports.help.shown, std::vector<int>{2002});
    EXPECT_TRUE(chooser.requests.empty());
    EXPECT_FALSE(form.LastResult());
}

// Whatever the desktop's font, no caption runs into its control and no text is cut or covered.
TEST_F(ExportDialogTest, TheDialogFitsItsTextsInTheDesktopsFont)
{
    for (int points : {8, 11, 16}) {
        SCOPED_TRACE(points);
        QFont font = QApplication::font();
        font.setPointSize(points);
        const QFont previous = QApplication::font();
        QApplication::setFont(font);
        TExportAsWaveForm dialog(progress);
        QApplication::setFont(previous);
        std::vector<QWidget*> parts;
        for (QWidget* w : dialog.findChildren<QWidget*>()) {
            if (w->parentWidget() == &dialog)
                parts.push_back(w);
        }
        for (QWidget* w : parts) {
            const QString name = QString::fromLatin1(w->metaObject()->className());
            EXPECT_TRUE(dialog.rect().contains(w->geometry())) << name.toStdString();
            if (auto* button = qobject_cast<QAbstractButton*>(w)) {
                EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
            }
            if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
                EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
            }
            for (QWidget* other : parts) {
                if (other != w) {
                    EXPECT_FALSE(w->geometry().intersects(other->geometry()))
                        << name.toStdString() << " and " << other->metaObject()->className();
                }
            }
        }
        // The longest text the duration label can show.
        dialog.SoundInDurationLabel()->setText("SoundIn file duration is 24347.00 seconds");
        EXPECT_GE(dialog.SoundInDurationLabel()->width(), dialog.SoundInDurationLabel()->sizeHint().width());
    }
}

// Switching to seconds converts both numbers at the document's tempo, to three decimals rounded
// down, the recording one thousandth longer; switching back converts them to bars the same way.
TEST_F(ExportDialogTest, BarsAndSecondsFollowTheChoiceOfExport)
{
    struct Case {
        double bpm;
        const char* preBars;
        const char* recordBars;
        double preSeconds, recordSeconds;
        double preBarsAgain, recordBarsAgain;
    } const cases[] = {
        {120.0, "4", "4", 8.0, 8.001, 4.0, 4.0},
        {60.0, "1", "2", 4.0, 8.001, 1.0, 2.0},
        {90.0, "1", "1", 2.666, 2.667, 0.999, 1.0},  // 1 bar is 2.6666... s
    };
    doc->CreateContraptionByType("SoundOut");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpm);
        ASSERT_TRUE(doc->SetTempo(c.bpm));
        Run({[&] {
            KSNumberEdit* pre = form.PreRollNumberEdit();
            KSNumberEdit* rec = form.RecordNumberEdit();
            Type(pre, c.preBars);
            Type(rec, c.recordBars);
            Click(form.TimedSegmentRadioButton());
            EXPECT_FALSE(form.BarMode());
            EXPECT_EQ(form.PreRollUnitsLabel()->text(), "(seconds)");
            EXPECT_EQ(form.RecordUnitsLabel()->text(), "(seconds)");
            EXPECT_TRUE(form.SoundInDurationLabel()->isVisible());
            EXPECT_NEAR(pre->Value(), c.preSeconds, 1e-9);
            EXPECT_NEAR(rec->Value(), c.recordSeconds, 1e-9);
            EXPECT_NEAR(rec->Text().toDouble(), c.recordSeconds, 1e-9) << rec->Text().toStdString();
            Click(form.TimedSegmentRadioButton());  // the same choice again changes nothing
            EXPECT_NEAR(rec->Value(), c.recordSeconds, 1e-9);
            Click(form.PatternRadioButton());
            EXPECT_TRUE(form.BarMode());
            EXPECT_EQ(form.RecordUnitsLabel()->text(), "(bars)");
            EXPECT_FALSE(form.SoundInDurationLabel()->isVisible());
            EXPECT_NEAR(pre->Value(), c.preBarsAgain, 1e-9);
            EXPECT_NEAR(rec->Value(), c.recordBarsAgain, 1e-9);
            Click(form.CancelButton());
        }});
    }
}

TEST_F(ExportDialogTest, TheSoundInFileIsOfferedWhileAConnectedSoundInPlaysAGoodFile)
{
    const std::string input = Path("in.wav");
    WriteWave(input, {44100, 16, 2, 110250});  // 2.5 s
    PFContraption* in = doc->CreateContraptionByType("SoundIn");
    PFContraption* out = doc->CreateContraptionByType("SoundOut");
    doc->Connect(*in, 0, *out, 0);
    auto* soundIn = static_cast<PFSoundIn*>(&in->Processor());
    soundIn->useADC.SetValue(false);
    soundIn->inputFile.SetValue(input);
    soundIn->PropertiesChanged();
    ASSERT_TRUE(soundIn->fileIsGood.Get());

    Run({[&] {
        EXPECT_TRUE(form.InputFileRadioButton()->isEnabled());
        EXPECT_EQ(form.SoundInDurationLabel()->text(), "SoundIn file duration is 2.50 seconds");
        Click(form.InputFileRadioButton());
        EXPECT_EQ(form.RecordUnitsLabel()->text(), "(seconds)");
        EXPECT_TRUE(form.SoundInDurationLabel()->isVisible());
        Type(form.RecordNumberEdit(), "2.5");
        Click(form.CancelButton());
    }});

    // The SoundIn now listens to its device: its file is not offered, and the seconds chosen for
    // it stay, as a timed segment.
    soundIn->useADC.SetValue(true);
    Run({[&] {
        EXPECT_FALSE(form.InputFileRadioButton()->isEnabled());
        EXPECT_EQ(form.SoundInDurationLabel()->text(), "");
        EXPECT_TRUE(form.TimedSegmentRadioButton()->isChecked());
        EXPECT_EQ(form.RecordUnitsLabel()->text(), "(seconds)");
        EXPECT_EQ(form.RecordNumberEdit()->Value(), 2.5);
        Click(form.CancelButton());
    }});
}

TEST_F(ExportDialogTest, CancellingTheFileDialogExportsNothing)
{
    doc->CreateContraptionByType("SoundOut");
    pf::RememberDirectory(pf::FileKind::WaveOutput, dir.filePath("earlier.wav"));
    chooser.answers = {std::nullopt};
    const std::size_t showings = Run({[&] { Click(form.ExportButton()); }});
    EXPECT_EQ(showings, 1u) << "a cancelled file dialog closes the export dialog";
    ASSERT_EQ(chooser.requests.size(), 1u);
    const pf::FileRequest& request = chooser.requests[0];
    EXPECT_EQ(request.mode, pf::FileRequest::Save);
    EXPECT_EQ(request.caption, "Save Pattern as...");
    EXPECT_EQ(request.filter, "Wave file (*.wav)");
    EXPECT_EQ(request.defaultSuffix, "wav");
    EXPECT_EQ(request.directory, dir.filePath("Untitled.wav"));
    EXPECT_FALSE(form.LastResult());
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(Files(), QStringList());
}

// An export the core refuses before it starts is explained, and the dialog comes back with its
// numbers for another choice.
TEST_F(ExportDialogTest, RefusalsExplainAndBringTheDialogBack)
{
    struct Case {
        const char* what;
        double bpm;
        const char* record;  // bars
        uint64_t (*room)(const std::string&);
        bool fileChosen;  // whether the refusal comes after the file dialog
        const char* title;
        const char* text;
    } const cases[] = {
        // 10000 bars at 20 beats a minute are 36 hours, more than a WAVE file can hold.
        {"too long", 20.0, "10000", &RoomUnknown, false, "Export too long",
         "A wave file holds at most 6 hours, 45 minutes and 47 seconds of sound.\nReduce the export duration."},
        {"no room", 120.0, "2", &NoRoom, true, "Not enough disk space",
         "There is not enough space on the specified drive to export\nthe file. Reduce the export duration or "
         "select another drive."},
    };
    doc->CreateContraptionByType("SoundOut");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(doc->SetTempo(c.bpm));
        form.SetFreeSpaceQuery(c.room);
        boxes.boxes.clear();
        chooser.requests.clear();
        chooser.answers = {QString::fromStdString(Path("refused.wav"))};
        const std::size_t showings = Run({[&] {
                                              Type(form.RecordNumberEdit(), c.record);
                                              Click(form.ExportButton());
                                          },
                                          [&] {
                                              EXPECT_EQ(form.RecordNumberEdit()->Value(), std::atof(c.record));
                                              EXPECT_TRUE(form.BarMode());
                                              Click(form.CancelButton());
                                          }});
        EXPECT_EQ(showings, 2u);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].title, c.title);
        EXPECT_EQ(boxes.boxes[0].text, c.text);
        EXPECT_EQ(boxes.boxes[0].icon, pf::MessageIcon::Stop);
        EXPECT_EQ(chooser.requests.size(), c.fileChosen ? 1u : 0u);
        EXPECT_EQ(Files(), QStringList());
        EXPECT_FALSE(progress.isVisible());
    }
}

// tests/data/testgen-export.pfz (two test generators into SoundOut, 120 beats a minute) exported
// from the dialog as a pattern of 1/8 bar after 1/4 bar of pre-roll, typed as the user would.
TEST_F(ExportDialogTest, ExportsASavedDocumentByteForByte)
{
    dialogs.saveChanges = {pf::fake::DocDialogs::Answer::No};  // the tempo set up
    ASSERT_TRUE(doc->Open((DataFolder() / "testgen-export.pfz").string()));
    const std::string target = Path("pattern.wav");
    chooser.answers = {QString::fromStdString(target)};
    Run({[&] {
        Type(form.PreRollNumberEdit(), "0.25");
        Type(form.RecordNumberEdit(), "0.125");
        Click(form.ExportButton());
    }});
    ASSERT_TRUE(form.LastResult());
    EXPECT_EQ(form.LastResult()->status, pf::ExportStatus::Done) << form.LastResult()->detail;
    EXPECT_EQ(form.LastResult()->framesWritten, 11025u);
    EXPECT_TRUE(ReadAll(target) == ReadAll((DataFolder() / "testgen-export.expected.wav").string()));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_FALSE(progress.isVisible());
    EXPECT_EQ(Files(), QStringList({"pattern.wav"}));
    EXPECT_EQ(pf::LastDirectory(pf::FileKind::WaveOutput), dir.path());
    // The transport as it was: stopped, at the start.
    EXPECT_FALSE(doc->IsPlaying());
    EXPECT_EQ(doc->SongPosition(), 0.0);
}

// Cancel in the progress dialog while the file is being written, its disk stalled: the window's
// event loop goes on meanwhile (a timer's posted events keep coming), the file that was there
// stays byte for byte, and the user asked for it, so no box. A disk that answers soon after the
// cancel leaves nothing else in the folder; one that still hangs a second later does not hold the
// export back, and the temporary file goes once the disk answers.
TEST_F(ExportDialogTest, CancelInTheProgressDialogLeavesTheOldFileAndNothingElse)
{
    doc->CreateContraptionByType("SoundOut");
    const std::string target = Path("song.wav");
    for (const bool diskAnswers : {true, false}) {
        SCOPED_TRACE(diskAnswers ? "the disk answers after the cancel" : "the disk still hangs");
        {
            std::ofstream old(target, std::ios::binary);
            old << "the earlier export";
        }
        chooser.answers = {QString::fromStdString(target)};
        pf::test::StalledDisk disk;
        pf::test::StallLimit limit(disk);
        int ticksWhileStalled = 0;
        QTimer watcher;
        watcher.setInterval(0);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            if (!progress.isVisible() || disk.Waiting() == 0 || ++ticksWhileStalled != 20)
                return;
            EXPECT_EQ(progress.Label1()->text(), "Exporting to:");
            Click(progress.Button1());
            if (diskAnswers)
                disk.Resume();
        });
        watcher.start();
        disk.Stall();
        Run({[&] {
            Click(form.TimedSegmentRadioButton());
            Type(form.RecordNumberEdit(), "20");
            Click(form.ExportButton());
        }});
        const bool stillStalled = disk.Waiting() > 0;
        const QStringList files = Files();
        watcher.stop();
        disk.Resume();
        ASSERT_TRUE(form.LastResult());
        EXPECT_EQ(form.LastResult()->status, pf::ExportStatus::Cancelled);
        EXPECT_GE(ticksWhileStalled, 20);
        EXPECT_FALSE(progress.isVisible());
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(ReadAll(target), "the earlier export");
        if (diskAnswers) {
            EXPECT_EQ(files, QStringList({"song.wav"}));
        } else {
            EXPECT_TRUE(stillStalled) << "the export waited for the disk";
            EXPECT_TRUE(QTest::qWaitFor([&] { return Files() == QStringList({"song.wav"}); }, 60000));
        }
    }
}

TEST_F(ExportDialogTest, AFileThatCannotBeCreatedIsReportedAndTheDialogCloses)
{
    doc->CreateContraptionByType("SoundOut");
    {
        std::ofstream notAFolder(Path("notes.txt"));
    }
    chooser.answers = {QString::fromStdString(Path("notes.txt") + "/out.wav")};
    const std::size_t showings = Run({[&] { Click(form.ExportButton()); }});
    EXPECT_EQ(showings, 1u);
    ASSERT_TRUE(form.LastResult());
    EXPECT_EQ(form.LastResult()->status, pf::ExportStatus::CannotCreate);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "Pebblefuzz");
    // The reason is a sentence of its own, the box says the file on the disk was kept and shows the
    // warning icon, as a failed save's box does.
    EXPECT_EQ(boxes.boxes[0].text, QString("An error occurred while saving the file.\n\n") +
                                       QString::fromLocal8Bit(std::strerror(ENOTDIR)) +
                                       ".\nThe file on the disk was left as it was.");
    EXPECT_EQ(boxes.boxes[0].icon, pf::MessageIcon::Exclamation);
    EXPECT_EQ(Files(), QStringList({"notes.txt"}));
}

} // namespace
