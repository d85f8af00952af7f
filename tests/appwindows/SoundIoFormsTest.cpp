// The SoundIn and SoundOut editor windows: what they show of their processors, what their controls
// write, the file buttons (with the soundfile dialog played by a hook), the SoundOut's format
// check, its transport through the states of the processor, and a recording that ran out of disk.

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>


#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include "appwindows/SoundIoGlyphs.h"
#include "appwindows/SoundIoWindows.h"
#include "appwindows/SoundfileRow.h"
#include "appwindows/TSoundInForm.h"
#include "appwindows/TSoundOutForm.h"
#include "controls/FileDialogs.h"
#include "controls/KSNumberEdit.h"
#include "controls/PFEditorWindows.h"
#include "controls/ScreenGeometry.h"
#include "controls/TPatternedScrollBox.h"
#include "engine/PFIOContraptionMakers.h"
#include "engine/PFIOContraptionPool.h"
#include "engine/PFSoundIn.h"
#include "engine/PFSoundOut.h"
#include "patch/PFContraptionFactory.h"
#include "patch/PFDocument.h"
#include "signal/GraphLock.h"
#include "patch/testing/PFFakes.h"
#include "tests/app/TextRoom.h"
#include "tests/appwindows/AppWindowsTestSupport.h"
#include "engine/SoundfileDisk.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/StalledDisk.h"

namespace {

using namespace pf::test;

std::string Describe(const std::vector<apptest::CutText>& cuts)
{
    std::string text;
    for (const apptest::CutText& c : cuts)
        text += c.widget + " \"" + c.text + "\" needs " + std::to_string(c.needs) + " px, shows " +
                std::to_string(c.shows) + "\n";
    return text;
}

class SoundIoFormsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pf::SetScreenGeometry(&screen);
        ASSERT_EQ(pf::RegisterIOContraptionMakers(), 0);
        pf::InstallSoundIoWindows({[this] { ++routings; }, [this] { ++transportRefreshes; }});
        doc = PFDocument::CreateInstance(dialogs, std::make_unique<pf::fake::AppData>());
        pane.resize(700, 500);
        pane.show();
        windows = std::make_unique<PFEditorWindows>(pane);
        pf::SetUiPorts(pf::UiPorts{&clipboard, &help, windows.get()});
        pf::ForgetRememberedDirectories();
    }
    void TearDown() override
    {
        PFSoundfileDialog::SetExecuteHook({});
        PFDocument::DestroyInstance();
        PFContraptionFactory& factory = PFContraptionFactory::Instance();
        while (factory.ContraptionCount() > 0)
            delete factory.GetContraption(factory.ContraptionCount() - 1);
        while (factory.MakerCount() > 0)
            factory.UnregisterMaker(*factory.GetMaker(factory.MakerCount() - 1));
        pf::UninstallSoundIoWindows();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        pf::SetUiPorts(pf::UiPorts{});
        windows.reset();
        PFIOContraptionPool::DestroyInstance();
        pf::ForgetRememberedDirectories();
        pf::SetScreenGeometry(nullptr);
    }

    std::string File(const char* name, const WaveFormat& format)
    {
        const std::string path = dir.filePath(name).toStdString();
        WriteWave(path, format);
        return path;
    }
    template <class F>
    F* Open(const char* type)
    {
        PFContraption* c = doc->CreateContraptionByType(type);
        EXPECT_NE(c, nullptr);
        if (!c)
            return nullptr;
        c->ShowForm();
        return dynamic_cast<F*>(c->FormState().Form());
    }
    // The next soundfile dialog answers with this path (none: Cancel), after checking it.
    void AnswerDialog(std::optional<std::string> path,
                      std::function<void(PFSoundfileDialog&)> inspect = [](PFSoundfileDialog&) {})
    {
        PFSoundfileDialog::SetExecuteHook([=](PFSoundfileDialog& dialog, QWidget*) {
            inspect(dialog);
            if (!path)
                return false;
            dialog.FileName = QString::fromStdString(*path);
            return true;
        });
    }
    void Saved()
    {
        dialogs.savePaths.push_back(dir.filePath("saved.pfz").toStdString());
        ASSERT_TRUE(doc->SaveAs());
    }
    static QString Glyph(pf::GlyphButton* button) { return button->Glyph(); }

    pf::FixedScreenGeometry screen{QSize(1280, 1024)};
    pf::fake::DocDialogs dialogs;
    pf::fake::Clipboard clipboard;
    pf::fake::Help help;
    PFDocument* doc = nullptr;
    TPatternedScrollBox pane;
    std::unique_ptr<PFEditorWindows> windows;
    QTemporaryDir dir;
    MessageRecorder messages;
    int routings = 0;
    int transportRefreshes = 0;
};

// ---- SoundIn

TEST_F(SoundIoFormsTest, SoundInChoosesShowsAndClosesItsFile)
{
    const std::string tenSeconds = File("ten.wav", {44100, 16, 2, 441000});
    auto* form = Open<TSoundInForm>("SoundIn");
    ASSERT_NE(form, nullptr);
    auto& in = form->ProcessorAs<PFSoundIn>();
    // A new SoundIn uses the device input: no file, nothing of the file can be used.
    EXPECT_FALSE(form->UseInputFileCheckBox()->isChecked());
    EXPECT_EQ(form->UseInputFileCheckBox()->text(), "Use Input File");
    EXPECT_EQ(form->FilePanel()->FileIcon()->Icon(), "ZBLANK");
    EXPECT_FALSE(form->FilePanel()->isEnabled());
    EXPECT_FALSE(form->PlayStopButton()->isEnabled());
    EXPECT_EQ(Glyph(form->PlayStopButton()), "PLAY");
    EXPECT_EQ(form->FilePanel()->OpenButton()->toolTip(), "Open File");
    EXPECT_EQ(form->FilePanel()->CloseButton()->toolTip(), "Close File");

    QTest::mouseClick(form->UseInputFileCheckBox(), Qt::LeftButton);
    ASSERT_FALSE(in.useADC.Get());
    EXPECT_TRUE(form->FilePanel()->isEnabled());
    EXPECT_FALSE(form->PlayStopButton()->isEnabled());  // no file yet

    // The dialog starts in the remembered folder with the WAVE pattern.
    pf::RememberDirectory(pf::FileKind::Soundfile, dir.filePath("earlier.wav"));
    QString started;
    QString title;
    TOpenOptions options;
    AnswerDialog(tenSeconds, [&](PFSoundfileDialog& d) {
        started = d.FileName;
        title = d.Title;
        options = d.Options;
    });
    Saved();
    QTest::mouseClick(form->FilePanel()->OpenButton(), Qt::LeftButton);
    EXPECT_EQ(started, dir.path() + "/*.wav");
    EXPECT_EQ(title, "Select a Soundfile...");
    EXPECT_EQ(options, (TOpenOptions{ofReadOnly, ofHideReadOnly, ofPathMustExist, ofFileMustExist}));
    EXPECT_EQ(in.inputFile.Get(), tenSeconds);
    EXPECT_TRUE(in.fileIsGood.Get());
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(form->FilePanel()->Path().toStdString(), tenSeconds);
    EXPECT_EQ(form->FilePanel()->FileIcon()->Icon(), "SMALLWAVEFILE");
    EXPECT_EQ(form->DurationLabel()->text(), "duration: 10.00 (sec)");
    EXPECT_EQ(form->TrackBar1()->value(), 0);
    EXPECT_TRUE(form->PlayStopButton()->isEnabled());

    // The next time it starts at the file; a file whose header is refused shows the exclamation.
    const std::string text = dir.filePath("text.wav").toStdString();
    std::ofstream(text) << "not a sound";
    AnswerDialog(text, [&](PFSoundfileDialog& d) { started = d.FileName; });
    QTest::mouseClick(form->FilePanel()->OpenButton(), Qt::LeftButton);
    EXPECT_EQ(started.toStdString(), tenSeconds);
    EXPECT_FALSE(in.fileIsGood.Get());
    EXPECT_EQ(form->FilePanel()->FileIcon()->Icon(), "SMALLEXCLAMATION");
    EXPECT_FALSE(form->PlayStopButton()->isEnabled());
    EXPECT_EQ(form->DurationLabel()->text(), "");

    // Cancel changes nothing; Close File empties the row.
    AnswerDialog(std::nullopt);
    QTest::mouseClick(form->FilePanel()->OpenButton(), Qt::LeftButton);
    EXPECT_EQ(in.inputFile.Get(), text);
    QTest::mouseClick(form->FilePanel()->CloseButton(), Qt::LeftButton);
    EXPECT_EQ(in.inputFile.Get(), "");
    EXPECT_EQ(form->FilePanel()->FileIcon()->Icon(), "ZBLANK");
    EXPECT_EQ(form->FilePanel()->FileName()->text(), "");
}

// A document names a file the SoundIn cannot play: its window says why below the controls (the
// warning icon's tool tip too), in the words of the soundfile dialog, whole at the window's font;
// the window grows for it and takes its own height again once a file plays. Before, it showed only
// the warning icon, and the tool tip was the path.
TEST_F(SoundIoFormsTest, SoundInSaysWhyADocumentsFileCannotBePlayed)
{
    const std::string text = dir.filePath("text.wav").toStdString();
    std::ofstream(text) << "not a sound, but long enough to hold a RIFF header";
    const std::string sampleSize = "The file could not be opened because it holds %1 samples; Pebblefuzz reads 8- or "
                                   "16-bit PCM. To open this file, first convert it to 16-bit PCM using a sound editor.";
    const auto holds = [&](const char* samples) { return QString::fromStdString(sampleSize).arg(samples).toStdString(); };
    const struct {
        std::string file;
        std::string why;
    } cases[] = {
        {File("24.wav", {44100, 24, 2, 100}), holds("24-bit PCM")},
        {File("float.wav", {44100, 32, 2, 100, 3}), holds("32-bit float")},
        {File("48ch.wav", {44100, 16, 48, 10}), "The file could not be opened because it has 48 channels at 44100 Hz; "
                                                "Pebblefuzz reads 1 to 32 channels at 1000 to 768000 Hz."},
        {text, "The file could not be opened because it is not a valid WAVE file."},
        {dir.filePath("gone.wav").toStdString(), "The file could not be opened because it was not found."},
    };
    const std::string good = File("good.wav", {44100, 16, 2, 44100});
    auto* fresh = Open<TSoundInForm>("SoundIn");
    ASSERT_NE(fresh, nullptr);
    const int designed = fresh->height();
    PFContraption& contraption = *fresh->Contraption();
    auto& in = fresh->ProcessorAs<PFSoundIn>();
    fresh->Close();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // As a document's reader sets it; then the window opens.
        pf::UnderGraphLock(in, [&] {
            in.useADC.SetValue(false);
            in.inputFile.SetValue(c.file);
            in.PropertiesChanged();
        });
        ASSERT_FALSE(in.fileIsGood.Get());
        contraption.ShowForm();
        auto* form = dynamic_cast<TSoundInForm*>(contraption.FormState().Form());
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->FilePanel()->FileIcon()->Icon(), "SMALLEXCLAMATION");
        EXPECT_EQ(form->ReasonLabel()->text().toStdString(), c.why);
        EXPECT_TRUE(form->ReasonLabel()->isVisible());
        EXPECT_TRUE(form->ReasonLabel()->isEnabled());
        EXPECT_EQ(form->FilePanel()->FileIcon()->toolTip().toStdString(), c.why);
        EXPECT_EQ(Describe(apptest::CutTexts(*form)), "");
        EXPECT_GE(form->height(), form->ReasonLabel()->geometry().bottom());
        EXPECT_GT(form->height(), designed) << "the window grew for the reason";

        // A file that plays: nothing to say, and the window as it was designed.
        AnswerDialog(good);
        QTest::mouseClick(form->FilePanel()->OpenButton(), Qt::LeftButton);
        ASSERT_TRUE(in.fileIsGood.Get());
        EXPECT_FALSE(form->ReasonLabel()->isVisible());
        EXPECT_EQ(form->FilePanel()->FileIcon()->toolTip(), "");
        EXPECT_EQ(form->height(), designed);
        // The bad file chosen again says why again.
        AnswerDialog(c.file);
        QTest::mouseClick(form->FilePanel()->OpenButton(), Qt::LeftButton);
        EXPECT_EQ(form->ReasonLabel()->text().toStdString(), c.why);
        EXPECT_TRUE(form->ReasonLabel()->isVisible());
        form->Close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(SoundIoFormsTest, UncheckingUseInputFileWhileTheFilePlaysStopsItAndRoutesTheDeviceAgain)
{
    const std::string file = File("a.wav", {44100, 16, 2, 44100});
    auto* form = Open<TSoundInForm>("SoundIn");
    auto& in = form->ProcessorAs<PFSoundIn>();
    QTest::mouseClick(form->UseInputFileCheckBox(), Qt::LeftButton);
    EXPECT_EQ(routings, 1);
    AnswerDialog(file);
    QTest::mouseClick(form->FilePanel()->OpenButton(), Qt::LeftButton);

    QTest::mouseClick(form->PlayStopButton(), Qt::LeftButton);
    EXPECT_TRUE(in.active.Get());
    EXPECT_EQ(Glyph(form->PlayStopButton()), "PAUSE");
    EXPECT_TRUE(form->Timer1().isActive());
    EXPECT_EQ(form->Timer1().interval(), 1000);

    const int refreshes = transportRefreshes;
    QTest::mouseClick(form->UseInputFileCheckBox(), Qt::LeftButton);
    EXPECT_FALSE(in.active.Get());
    EXPECT_TRUE(in.useADC.Get());
    EXPECT_EQ(Glyph(form->PlayStopButton()), "PLAY");
    EXPECT_EQ(routings, 2);
    EXPECT_GT(transportRefreshes, refreshes);
    for (QWidget* w : std::initializer_list<QWidget*>{form->FilePanel(), form->TrackBar1(), form->LoopCheckBox(),
                                                      form->RewindCheckBox(), form->DelayNumberEdit(),
                                                      form->PlayStopButton()})
        EXPECT_FALSE(w->isEnabled());
}

TEST_F(SoundIoFormsTest, SoundInTrackBarDelayLoopAndRewindWriteTheirProperties)
{
    const std::string file = File("ten.wav", {44100, 16, 2, 441000});
    auto* form = Open<TSoundInForm>("SoundIn");
    auto& in = form->ProcessorAs<PFSoundIn>();
    QTest::mouseClick(form->UseInputFileCheckBox(), Qt::LeftButton);
    AnswerDialog(file);
    QTest::mouseClick(form->FilePanel()->OpenButton(), Qt::LeftButton);
    ASSERT_DOUBLE_EQ(in.duration.Get(), 10000.0);

    // The user moves the track bar to its middle: the file is sought to 5 s.
    form->TrackBar1()->setValue(5000);
    EXPECT_DOUBLE_EQ(in.location.Get(), 5000.0);

    // The timer only shows where the processor is: it never seeks.
    QTest::mouseClick(form->PlayStopButton(), Qt::LeftButton);
    in.location.SetValue(7123.0);
    in.location.TestAndClearChanged();
    form->Timer1Timer();
    EXPECT_EQ(form->TrackBar1()->value(), 7123);
    EXPECT_FALSE(in.location.IsChanged());
    EXPECT_DOUBLE_EQ(in.location.Get(), 7123.0);

    // The file ended: the next tick shows Play and the timer stops.
    in.active.SetValue(false);
    form->Timer1Timer();
    EXPECT_EQ(Glyph(form->PlayStopButton()), "PLAY");
    EXPECT_FALSE(form->Timer1().isActive());

    Saved();
    KSNumberEdit* delay = form->DelayNumberEdit();
    delay->Edit()->selectAll();
    QTest::keyClicks(delay->Edit(), "0.5");
    QTest::keyClick(delay->Edit(), Qt::Key_Return);
    EXPECT_DOUBLE_EQ(in.loopDelay.Get(), 500.0);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(delay->Max(), 600.0);

    QTest::mouseClick(form->LoopCheckBox(), Qt::LeftButton);
    QTest::mouseClick(form->RewindCheckBox(), Qt::LeftButton);
    EXPECT_TRUE(in.loop.Get());
    EXPECT_TRUE(in.autoRewind.Get());

    // A change made elsewhere (a preset recall) shows at the refresh, and writes nothing back.
    in.loop.SetValue(false);
    in.loopDelay.SetValue(2500.0);
    in.location.TestAndClearChanged();
    form->RefreshControls(true);
    EXPECT_FALSE(form->LoopCheckBox()->isChecked());
    EXPECT_DOUBLE_EQ(delay->Value(), 2.5);
    EXPECT_FALSE(in.location.IsChanged());
}

// ---- SoundOut

TEST_F(SoundIoFormsTest, SoundOutRefusesAnOutputFileOfAnotherFormatAndKeepsThePreviousOne)
{
    const std::string good = File("take.wav", {44100, 16, 2, 44100});
    const std::string slow = File("slow.wav", {22050, 16, 2, 100});
    auto* form = Open<TSoundOutForm>("SoundOut");
    auto& out = form->ProcessorAs<PFSoundOut>();
    EXPECT_EQ(form->FilePanel()->FileIcon()->Icon(), "ZBLANK");

    // The first dialog offers "Untitled.wav" in the wave output folder.
    pf::RememberDirectory(pf::FileKind::WaveOutput, dir.filePath("earlier.wav"));
    QString started;
    TOpenOptions options;
    AnswerDialog(good, [&](PFSoundfileDialog& d) {
        started = d.FileName;
        options = d.Options;
        ASSERT_TRUE(d.OnCheckFormat);
        WaveFileStats stats;
        ReadWaveFileStats(good.c_str(), stats);
        EXPECT_TRUE(d.OnCheckFormat(stats));
    });
    QTest::mouseClick(form->FilePanel()->OpenButton(), Qt::LeftButton);
    EXPECT_EQ(started, dir.path() + "/Untitled.wav");
    EXPECT_EQ(options, (TOpenOptions{ofHideReadOnly, ofPathMustExist}));
    EXPECT_TRUE(form->SaveDialog().IsSaveDialog());
    ASSERT_EQ(out.outputFile.Get(), good);
    EXPECT_EQ(out.CurrentState(), PFSoundOut::kStopped);
    EXPECT_EQ(form->FilePanel()->FileIcon()->Icon(), "SMALLWAVEFILE");
    EXPECT_EQ(form->DurationLabel()->text(), "duration: 1.00 (sec)");
    EXPECT_TRUE(messages.boxes.empty());

    // A 22050 Hz file is refused in the dialog, which stays open; the user then cancels.
    struct Case {
        WaveFormat format;
        bool accepted;
    } const cases[] = {
        {{22050, 16, 2, 100}, false},
        {{44100, 8, 2, 100}, false},
        {{44100, 16, 1, 100}, false},
        {{48000, 16, 2, 100}, false},
        {{44100, 16, 2, 100}, true},
    };
    for (const Case& c : cases) {
        messages.boxes.clear();
        WaveFileStats stats;
        const std::string path = File("check.wav", c.format);
        ReadWaveFileStats(path.c_str(), stats);
        ASSERT_TRUE(stats.ok);
        EXPECT_EQ(form->CheckFormat(stats), c.accepted) << c.format.rate << " " << c.format.bits;
        ASSERT_EQ(messages.boxes.size(), c.accepted ? 0u : 1u);
        if (!c.accepted) {
            EXPECT_EQ(messages.boxes[0].title, "File Format Not Supported");
            EXPECT_EQ(messages.boxes[0].text,
                      "The selected soundfile cannot be used for output because Pebblefuzz only support output "
                      "to 44.1k 16 bit stereo files. Please select a different file or create a new file for "
                      "output.");
            EXPECT_EQ(messages.boxes[0].icon, pf::MessageIcon::Exclamation);
        }
    }
    AnswerDialog(std::nullopt, [&](PFSoundfileDialog& d) {
        started = d.FileName;
        WaveFileStats stats;
        ReadWaveFileStats(slow.c_str(), stats);
        EXPECT_FALSE(d.OnCheckFormat(stats));
    });
    QTest::mouseClick(form->FilePanel()->OpenButton(), Qt::LeftButton);
    EXPECT_EQ(started.toStdString(), good);
    EXPECT_EQ(out.outputFile.Get(), good);
    EXPECT_EQ(out.CurrentState(), PFSoundOut::kStopped);
}

TEST_F(SoundIoFormsTest, SoundOutControlsFollowTheProcessorsState)
{
    const std::string good = File("take.wav", {44100, 16, 2, 44100});
    auto* form = Open<TSoundOutForm>("SoundOut");
    auto& out = form->ProcessorAs<PFSoundOut>();
    AnswerDialog(good);
    QTest::mouseClick(form->FilePanel()->OpenButton(), Qt::LeftButton);
    struct Case {
        int state;
        bool play, record, recMode, punchMode;
        const char* playGlyph;
        const char* recordGlyph;
        bool timer;
        const char* icon;
    } const cases[] = {
        {PFSoundOut::kNoFile, false, false, false, false, "PLAY", "RECORD", false, "SMALLEXCLAMATION"},
        {PFSoundOut::kStopped, true, true, true, true, "PLAY", "RECORD", false, "SMALLWAVEFILE"},
        {PFSoundOut::kRecording, false, true, false, true, "PLAY", "STOP", true, "SMALLWAVEFILE"},
        {PFSoundOut::kArmed, false, true, false, true, "PLAY", "STOP", true, "SMALLWAVEFILE"},
        {PFSoundOut::kPlaying, true, false, false, true, "STOP", "RECORD", true, "SMALLWAVEFILE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        form->Timer1().stop();
        out.state.SetValue(c.state);
        form->RefreshControls(true);
        EXPECT_EQ(form->PlayStopButton()->isEnabled(), c.play);
        EXPECT_EQ(form->RecordStopButton()->isEnabled(), c.record);
        EXPECT_EQ(form->RecModeComboBox()->isEnabled(), c.recMode);
        EXPECT_EQ(form->PunchModeComboBox()->isEnabled(), c.punchMode);
        EXPECT_EQ(Glyph(form->PlayStopButton()), c.playGlyph);
        EXPECT_EQ(Glyph(form->RecordStopButton()), c.recordGlyph);
        EXPECT_EQ(form->Timer1().isActive(), c.timer);
        EXPECT_EQ(form->FilePanel()->FileIcon()->Icon(), c.icon);
    }
    form->Timer1().stop();
    out.state.SetValue(PFSoundOut::kStopped);

    // The duration field counts only in "Timed" mode, and only while the punch mode can change.
    EXPECT_EQ(form->PunchModeComboBox()->itemText(1), "SoundIn Sync");
    EXPECT_EQ(form->RecModeComboBox()->itemText(1), "Overwrite");
    for (int punch : {PFSoundOut::kManual, PFSoundOut::kSoundInSync, PFSoundOut::kTimed}) {
        out.punchMode.SetValue(punch);
        form->RefreshControls(true);
        EXPECT_EQ(form->RecDurationNumberEdit()->isEnabled(), punch == PFSoundOut::kTimed);
        EXPECT_EQ(form->SecsLabel()->isEnabled(), punch == PFSoundOut::kTimed);
    }
    out.state.SetValue(PFSoundOut::kNoFile);
    form->RefreshControls(true);
    EXPECT_FALSE(form->RecDurationNumberEdit()->isEnabled());
}

TEST_F(SoundIoFormsTest, SoundOutModesAndDurationWriteTheirProperties)
{
    const std::string good = File("take.wav", {44100, 16, 2, 44100});
    auto* form = Open<TSoundOutForm>("SoundOut");
    auto& out = form->ProcessorAs<PFSoundOut>();
    AnswerDialog(good);
    QTest::mouseClick(form->FilePanel()->OpenButton(), Qt::LeftButton);
    Saved();
    form->RecModeComboBox()->setCurrentIndex(PFSoundOut::kOverwrite);
    emit form->RecModeComboBox()->activated(PFSoundOut::kOverwrite);
    EXPECT_EQ(out.fileMode.Get(), PFSoundOut::kOverwrite);
    EXPECT_TRUE(doc->IsModified());
    form->PunchModeComboBox()->setCurrentIndex(PFSoundOut::kTimed);
    emit form->PunchModeComboBox()->activated(PFSoundOut::kTimed);
    EXPECT_EQ(out.punchMode.Get(), PFSoundOut::kTimed);
    EXPECT_TRUE(form->RecDurationNumberEdit()->isEnabled());
    // Whole seconds are kept.
    KSNumberEdit* duration = form->RecDurationNumberEdit();
    duration->Edit()->selectAll();
    QTest::keyClicks(duration->Edit(), "2.7");
    QTest::keyClick(duration->Edit(), Qt::Key_Return);
    EXPECT_EQ(out.recordDuration.Get(), 2);
}

TEST_F(SoundIoFormsTest, RecordingInStepWithTheSoundInWaitsPausedAndShowsStopOnceItRecords)
{
    const std::string take = File("take.wav", {44100, 16, 2, 0});
    const std::string source = File("source.wav", {44100, 16, 2, 44100});
    auto* form = Open<TSoundOutForm>("SoundOut");
    auto& out = form->ProcessorAs<PFSoundOut>();
    AnswerDialog(take);
    QTest::mouseClick(form->FilePanel()->OpenButton(), Qt::LeftButton);
    form->PunchModeComboBox()->setCurrentIndex(PFSoundOut::kSoundInSync);
    emit form->PunchModeComboBox()->activated(PFSoundOut::kSoundInSync);

    QTest::mouseClick(form->RecordStopButton(), Qt::LeftButton);
    EXPECT_EQ(out.action.Get(), PFSoundOut::kRecord);
    EXPECT_EQ(Glyph(form->RecordStopButton()), "REC_PAUSED");
    EXPECT_TRUE(form->Armed());
    EXPECT_FALSE(form->PlayStopButton()->isEnabled());
    EXPECT_FALSE(form->RecModeComboBox()->isEnabled());
    EXPECT_TRUE(form->Timer1().isActive());

    // The SoundIn is stopped: the recording waits.
    doc->ProcessBlock();
    ASSERT_EQ(out.CurrentState(), PFSoundOut::kArmed);
    form->Timer1Timer();
    EXPECT_EQ(Glyph(form->RecordStopButton()), "REC_PAUSED");

    // The SoundIn plays its file: the recording starts, and the next tick shows Stop.
    PFContraption* soundIn = doc->CreateContraptionByType("SoundIn");
    auto& in = static_cast<PFSoundIn&>(soundIn->Processor());
    in.useADC.SetValue(false);
    in.inputFile.SetValue(source);
    in.PropertiesChanged();
    in.active.SetValue(true);
    doc->ProcessBlock();
    ASSERT_EQ(out.CurrentState(), PFSoundOut::kRecording);
    form->Timer1Timer();
    EXPECT_EQ(Glyph(form->RecordStopButton()), "STOP");
    EXPECT_FALSE(form->Armed());

    // Stop: the processor stops at its next block, and the tick after that offers everything again.
    QTest::mouseClick(form->RecordStopButton(), Qt::LeftButton);
    EXPECT_EQ(out.action.Get(), PFSoundOut::kStop);
    doc->ProcessBlock();
    ASSERT_EQ(out.CurrentState(), PFSoundOut::kStopped);
    form->Timer1Timer();
    EXPECT_EQ(Glyph(form->RecordStopButton()), "RECORD");
    EXPECT_EQ(Glyph(form->PlayStopButton()), "PLAY");
    EXPECT_TRUE(form->PlayStopButton()->isEnabled());
    EXPECT_TRUE(form->RecModeComboBox()->isEnabled());
    EXPECT_FALSE(form->Timer1().isActive());

    // Play plays the take back; Stop while it plays offers Record again.
    QTest::mouseClick(form->RecordStopButton(), Qt::LeftButton);  // a longer take first
    for (int block = 0; block < 10; ++block)
        doc->ProcessBlock();
    QTest::mouseClick(form->RecordStopButton(), Qt::LeftButton);
    doc->ProcessBlock();
    form->Timer1Timer();
    ASSERT_EQ(out.CurrentState(), PFSoundOut::kStopped);
    QTest::mouseClick(form->PlayStopButton(), Qt::LeftButton);
    EXPECT_EQ(out.action.Get(), PFSoundOut::kPlay);
    EXPECT_EQ(Glyph(form->PlayStopButton()), "STOP");
    EXPECT_FALSE(form->RecordStopButton()->isEnabled());
    doc->ProcessBlock();
    ASSERT_EQ(out.CurrentState(), PFSoundOut::kPlaying);
    QTest::mouseClick(form->PlayStopButton(), Qt::LeftButton);
    EXPECT_EQ(out.action.Get(), PFSoundOut::kStop);
    EXPECT_EQ(Glyph(form->PlayStopButton()), "PLAY");
    EXPECT_TRUE(form->RecordStopButton()->isEnabled());
}

// A file that stops taking frames (here: a file size limit, as a full disk would) ends the
// recording; the window says why and offers no transport until another file is chosen.
TEST_F(SoundIoFormsTest, ARecordingThatRanOutOfRoomSaysWhy)
{
    const std::string take = dir.filePath("full.wav").toStdString();
    auto* form = Open<TSoundOutForm>("SoundOut");
    auto& out = form->ProcessorAs<PFSoundOut>();
    AnswerDialog(take);
    QTest::mouseClick(form->FilePanel()->OpenButton(), Qt::LeftButton);
    ASSERT_EQ(out.CurrentState(), PFSoundOut::kStopped);
    QTest::mouseClick(form->RecordStopButton(), Qt::LeftButton);

    // The rest runs in a child process given a small file size limit, with SIGXFSZ as the program
    // sets it; what the window shows comes back as text.
    const LimitedRun run = RunWithFileSizeLimit(4096, [&] {
        out.OpenOutputFile();  // again, for the child's own disk thread to write
        for (int block = 0; block < 200 && out.CurrentState() != PFSoundOut::kNoFile; ++block) {
            pf::SoundfileDisk::Instance().WaitIdle();
            doc->ProcessBlock();
        }
        form->Timer1Timer();
        std::string report = std::to_string(out.CurrentState()) + "|" + form->FilePanel()->FileIcon()->Icon().toStdString() +
                             "|" + form->StopReasonLabel()->text().toStdString() + "|" +
                             std::to_string(form->RecordStopButton()->isEnabled()) +
                             std::to_string(form->PlayStopButton()->isEnabled()) + "|" +
                             Glyph(form->RecordStopButton()).toStdString() + "|" +
                             std::to_string(form->Timer1().isActive()) + "|";
        for (const apptest::CutText& cut : apptest::CutTexts(*form))
            report += cut.widget + " cuts \"" + cut.text + "\"";
        return report;
    });
    ASSERT_TRUE(run.Survived()) << run.Failure();
    EXPECT_EQ(run.report, std::to_string(PFSoundOut::kNoFile) +
                              "|SMALLEXCLAMATION|Recording stopped: the file reached the file size limit.|00|RECORD|0|");
}

// A file the SoundOut cannot open says why in the window, not only with the warning icon and
// Record and Play disabled: a folder Pebblefuzz may not write to (a read-only folder, tried by a
// user who is not root, in a child process), a folder that does not exist, a folder in the file's
// place. A file that opens clears the reason.
TEST_F(SoundIoFormsTest, AFileThatCannotBeOpenedSaysWhyInTheWindow)
{
    auto* form = Open<TSoundOutForm>("SoundOut");
    auto& out = form->ProcessorAs<PFSoundOut>();
    const auto choose = [&](const std::string& path) {
        AnswerDialog(path);
        QTest::mouseClick(form->FilePanel()->OpenButton(), Qt::LeftButton);
        return form->FilePanel()->FileIcon()->Icon().toStdString() + "|" +
               form->StopReasonLabel()->text().toStdString() + "|" +
               std::to_string(form->RecordStopButton()->isEnabled()) + std::to_string(form->PlayStopButton()->isEnabled());
    };
    const std::string cannot = "SMALLEXCLAMATION|The file could not be opened: ";
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.wav"));
    EXPECT_EQ(choose(dir.filePath("no-such-folder/take.wav").toStdString()), cannot + "its folder does not exist.|00");
    EXPECT_EQ(out.OpenError(), ENOENT);
    EXPECT_EQ(choose(dir.filePath("folder.wav").toStdString()), cannot + "it is a folder.|00");

    char readOnly[] = "/tmp/pf-read-only-XXXXXX";
    ASSERT_NE(::mkdtemp(readOnly), nullptr);
    ASSERT_EQ(::chmod(readOnly, 0555), 0);
    // Only the child gives up root, whose writes no folder's permissions stop.
    const LimitedRun run = RunWithFileSizeLimit(1u << 30, [&] {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            return std::string("root could not be given up");
        return choose(std::string(readOnly) + "/take.wav");
    });
    ::rmdir(readOnly);
    ASSERT_TRUE(run.Survived()) << run.Failure();
    EXPECT_EQ(run.report, cannot + "Pebblefuzz may not write to it or to its folder.|00");

    EXPECT_EQ(choose(dir.filePath("take.wav").toStdString()), "SMALLWAVEFILE||11");
    EXPECT_EQ(out.OpenError(), 0);
}

// A disk that does not keep up: the recording stops when its frames waiting for the disk fill their
// ring, and the window, whose timer never waits for the disk, says why while the disk is still
// stalled; the file stays the SoundOut's. A playback the disk is late for says how long it was silent.
TEST_F(SoundIoFormsTest, ADiskThatDoesNotKeepUpIsNamed)
{
    const std::string take = dir.filePath("slow.wav").toStdString();
    auto* form = Open<TSoundOutForm>("SoundOut");
    auto& out = form->ProcessorAs<PFSoundOut>();
    AnswerDialog(take);
    QTest::mouseClick(form->FilePanel()->OpenButton(), Qt::LeftButton);
    ASSERT_EQ(out.CurrentState(), PFSoundOut::kStopped);
    pf::test::StalledDisk disk;
    disk.Stall();
    QTest::mouseClick(form->RecordStopButton(), Qt::LeftButton);
    int blocks = 0;
    do {
        doc->ProcessBlock();
        ++blocks;
    } while (out.CurrentState() != PFSoundOut::kStopped && blocks < 20000);
    EXPECT_GT(blocks, 1000) << "eight seconds fit in the ring";
    form->Timer1Timer();
    EXPECT_EQ(out.CurrentState(), PFSoundOut::kStopped);
    EXPECT_EQ(form->StopReasonLabel()->text(), QStringLiteral("Recording stopped: the disk did not keep up with \"slow.wav\"."));
    EXPECT_TRUE(form->RecordStopButton()->isEnabled());
    EXPECT_EQ(Glyph(form->RecordStopButton()), "RECORD");
    EXPECT_EQ(Describe(apptest::CutTexts(*form)), "");

    // The take (eight seconds) plays; the disk, still stalled, delivers nothing after the first second.
    QTest::mouseClick(form->PlayStopButton(), Qt::LeftButton);
    for (int b = 0; b < 3 * 173; ++b)
        doc->ProcessBlock();
    form->Timer1Timer();
    const QString missed = form->StopReasonLabel()->text();
    EXPECT_TRUE(missed.startsWith(QStringLiteral("Playback was silent for "))) << missed.toStdString();
    EXPECT_TRUE(missed.endsWith(QStringLiteral(" s: the disk did not keep up with \"slow.wav\"."))) << missed.toStdString();
    disk.Resume();
    pf::SoundfileDisk::Instance().WaitIdle();
}

// A document whose SoundOut file does not open yet (its share has not answered): the reader sets
// the file and goes on while the open waits, the window's event loop turns, and the SoundOut window
// says the file is opening. Once the disk answers, the window's timer takes the file up (audio is
// off: no block runs) and shows its duration; then the timer stops.
TEST_F(SoundIoFormsTest, AnOutputFileWhoseOpenStallsShowsAsOpeningWhileTheWindowAnswers)
{
    const std::string take = File("take.wav", {44100, 16, 2, 88200});
    auto* fresh = Open<TSoundOutForm>("SoundOut");
    ASSERT_NE(fresh, nullptr);
    PFContraption& contraption = *fresh->Contraption();
    auto& out = fresh->ProcessorAs<PFSoundOut>();
    fresh->Close();
    pf::test::StalledDisk disk;
    disk.StallFile("take.wav", pf::test::StalledDisk::kOpens);
    // As a document's reader sets it.
    pf::UnderGraphLock(out, [&] {
        out.outputFile.SetValue(take);
        out.PropertiesChanged();
    });
    disk.WaitForWaiter("take.wav");
    ASSERT_TRUE(out.FileOpening());
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    QTRY_VERIFY(turned);

    contraption.ShowForm();
    auto* form = dynamic_cast<TSoundOutForm*>(contraption.FormState().Form());
    ASSERT_NE(form, nullptr);
    const QString opening = QStringLiteral("Opening \"take.wav\": the disk has not answered yet.");
    EXPECT_EQ(form->StopReasonLabel()->text(), opening);
    EXPECT_EQ(form->FilePanel()->FileIcon()->Icon(), "SMALLWAVEFILE");
    EXPECT_TRUE(form->Timer1().isActive());
    EXPECT_EQ(Describe(apptest::CutTexts(*form)), "");
    form->Timer1Timer();  // the disk still has not answered
    EXPECT_EQ(form->StopReasonLabel()->text(), opening);
    EXPECT_TRUE(form->Timer1().isActive());
    EXPECT_EQ(disk.Waiting("take.wav"), 1);

    disk.Resume();
    ASSERT_TRUE(pf::SoundfileDisk::Instance().WaitIdle());
    form->Timer1Timer();
    EXPECT_FALSE(out.FileOpening());
    EXPECT_EQ(out.CurrentState(), PFSoundOut::kStopped);
    EXPECT_EQ(form->StopReasonLabel()->text(), "");
    EXPECT_EQ(form->DurationLabel()->text(), "duration: 2.00 (sec)");
    EXPECT_FALSE(form->Timer1().isActive());
    EXPECT_TRUE(form->PlayStopButton()->isEnabled());
}

// The same for a SoundIn file: the window says the file is opening (not that it cannot be played),
// Play waits, and once the disk answers the timer takes the file up: its duration shows and it can
// be played.
TEST_F(SoundIoFormsTest, AnInputFileWhoseOpenStallsShowsAsOpeningWhileTheWindowAnswers)
{
    const std::string loop = File("loop.wav", {44100, 16, 2, 88200});
    auto* fresh = Open<TSoundInForm>("SoundIn");
    ASSERT_NE(fresh, nullptr);
    PFContraption& contraption = *fresh->Contraption();
    auto& in = fresh->ProcessorAs<PFSoundIn>();
    fresh->Close();
    pf::test::StalledDisk disk;
    disk.StallFile("loop.wav", pf::test::StalledDisk::kOpens);
    pf::UnderGraphLock(in, [&] {
        in.useADC.SetValue(false);
        in.inputFile.SetValue(loop);
        in.PropertiesChanged();
    });
    disk.WaitForWaiter("loop.wav");
    ASSERT_TRUE(in.FileOpening());

    contraption.ShowForm();
    auto* form = dynamic_cast<TSoundInForm*>(contraption.FormState().Form());
    ASSERT_NE(form, nullptr);
    const QString opening = QStringLiteral("Opening \"loop.wav\": the disk has not answered yet.");
    EXPECT_EQ(form->ReasonLabel()->text(), opening);
    EXPECT_EQ(form->FilePanel()->FileIcon()->Icon(), "SMALLWAVEFILE");
    EXPECT_FALSE(form->PlayStopButton()->isEnabled());
    EXPECT_TRUE(form->Timer1().isActive());
    form->Timer1Timer();  // the disk still has not answered
    EXPECT_EQ(form->ReasonLabel()->text(), opening);
    EXPECT_EQ(disk.Waiting("loop.wav"), 1);

    disk.Resume();
    ASSERT_TRUE(pf::SoundfileDisk::Instance().WaitIdle());
    form->Timer1Timer();
    EXPECT_FALSE(in.FileOpening());
    EXPECT_TRUE(in.fileIsGood.Get());
    EXPECT_EQ(form->ReasonLabel()->text(), "");
    EXPECT_EQ(form->DurationLabel()->text(), "duration: 2.00 (sec)");
    EXPECT_TRUE(form->PlayStopButton()->isEnabled());
    EXPECT_FALSE(form->Timer1().isActive());
}

// Each reason a recording stops is shown whole, at the window's font, beside the transport buttons;
// the window grows for a text that does not fit (a larger font).
TEST_F(SoundIoFormsTest, EveryReasonARecordingStoppedIsShownWhole)
{
    auto* form = Open<TSoundOutForm>("SoundOut");
    for (const int points : {0, 16}) {
        if (points > 0) {
            QFont large = form->font();
            large.setPointSize(points);
            form->setFont(large);
        }
        for (const pf::WaveWriteError error : {pf::WaveWriteError::DiskFull, pf::WaveWriteError::FileSizeLimit,
                                               pf::WaveWriteError::Io, pf::WaveWriteError::SizeLimit,
                                               pf::WaveWriteError::DiskBehind}) {
            const QString text = TSoundOutForm::WriteErrorText(error, "/recordings/the evening session, second take.wav");
            SCOPED_TRACE(text.toStdString() + " at " + std::to_string(form->font().pointSize()) + " points");
            form->ShowStopReason(QString());
            form->ShowStopReason(text);
            EXPECT_EQ(form->StopReasonLabel()->text(), text);
            // At the window's own font nothing in it is cut; at a larger one (which the rest of the
            // window is not laid out for) the reason still is not.
            std::vector<apptest::CutText> cuts = apptest::CutTexts(*form);
            if (points > 0)
                std::erase_if(cuts, [](const apptest::CutText& c) { return c.widget.find("StopReason") == std::string::npos; });
            EXPECT_EQ(Describe(cuts), "");
        }
    }
    EXPECT_NE(TSoundOutForm::WriteErrorText(pf::WaveWriteError::DiskFull, "take.wav").indexOf("disk is full"), -1);
    EXPECT_NE(TSoundOutForm::WriteErrorText(pf::WaveWriteError::FileSizeLimit, "take.wav").indexOf("file size limit"), -1);
    EXPECT_EQ(TSoundOutForm::WriteErrorText(pf::WaveWriteError::DiskBehind, "/recordings/take.wav"),
              QStringLiteral("Recording stopped: the disk did not keep up with \"take.wav\"."));
}

// The window's contraption is deleted while its file dialog runs: the dialog ends, nothing is
// written when it returns, and the window goes once the dialog has returned.
TEST_F(SoundIoFormsTest, AContraptionDeletedWhileItsFileDialogRunsIsLeftAlone)
{
    const std::string good = File("take.wav", {44100, 16, 2, 100});
    for (const bool realDialog : {false, true}) {
        for (const char* type : {"SoundIn", "SoundOut"}) {
            SCOPED_TRACE(std::string(type) + (realDialog ? " with the file dialog" : " with a hook"));
            PFContraption* c = doc->CreateContraptionByType(type);
            c->ShowForm();
            QPointer<TContraptionForm> form = c->FormState().Form();
            ASSERT_FALSE(form.isNull());
            if (auto* in = dynamic_cast<TSoundInForm*>(form.data()))
                QTest::mouseClick(in->UseInputFileCheckBox(), Qt::LeftButton);
            SGSignalProcessor* processor = &c->Processor();  // the pool keeps it
            bool ran = false;
            if (realDialog) {
                WhenNested([&] {
                    ran = true;
                    doc->DeleteContraption(c);
                    EXPECT_FALSE(form.isNull());  // not while its dialog runs
                });
            } else {
                PFSoundfileDialog::SetExecuteHook([&](PFSoundfileDialog& dialog, QWidget*) {
                    ran = true;
                    doc->DeleteContraption(c);
                    dialog.FileName = QString::fromStdString(good);
                    return true;
                });
            }
            QTest::mouseClick(form->findChild<pf::SoundfileRow*>()->OpenButton(), Qt::LeftButton);
            PFSoundfileDialog::SetExecuteHook({});
            EXPECT_TRUE(ran);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(form.isNull());
            const std::string written = std::string(type) == "SoundIn"
                                            ? static_cast<PFSoundIn*>(processor)->inputFile.Get()
                                            : static_cast<PFSoundOut*>(processor)->outputFile.Get();
            EXPECT_EQ(written, "");
        }
    }
}

TEST_F(SoundIoFormsTest, TheWindowsAreGivenToTheirMakersOnly)
{
    EXPECT_TRUE(pf::SoundInMaker().HasForm());
    EXPECT_TRUE(pf::SoundOutMaker().HasForm());
    for (PFAuxInMaker* maker : pf::AuxInMakers())
        EXPECT_FALSE(maker->HasForm());
    pf::UninstallSoundIoWindows();
    EXPECT_FALSE(pf::SoundInMaker().HasForm());
    EXPECT_FALSE(pf::SoundOutMaker().HasForm());
}

} // namespace
