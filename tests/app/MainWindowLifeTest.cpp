// The main window's life: what it is like after start-up, what the command line does, the order of
// start-up and shut-down, the meter choice kept in the settings, and closing with unsaved changes.

#include "MainWindowFixture.h"

#include <cstdio>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSettings>
#include <QStatusBar>

#include "app/Prompter.h"
#include "app/QuitRequest.h"
#include "app/TNotesForm.h"
#include "appwindows/TInitialHelpForm.h"
#include "appwindows/TSplashForm.h"
#include "controls/KSMeter.h"
#include "controls/KSNumberEdit.h"
#include "controls/KSPatcherPanel.h"
#include "modules/sources/TTestGenForm.h"

using namespace apptest;

namespace {

class MainWindowLife : public MainWindowFixture {
protected:
    // A document with a source feeding a gain, saved at path.
    void WriteDocument(const QString& path)
    {
        pf::fake::Prompter quiet;
        pf::SetPrompter(&quiet);
        {
            TMainForm& w = Start();
            PFContraption* s = w.Document()->CreateContraptionByType("Source");
            PFContraption* g = w.Document()->CreateContraptionByType("Gain");
            s->SetPatcherPosition(10, 20);
            g->SetPatcherPosition(10, 120);
            w.Document()->Connect(*s, 0, *g, 0);
            chooser.answers.push_back(path);
            w.FileSaveAs();
            window.reset();
        }
        pf::SetPrompter(&prompter);
        ASSERT_TRUE(QFile::exists(path));
    }
};

} // namespace

TEST_F(MainWindowLife, StartsUntitledWithTheDesignedPanesAndEveryLaterCommandDisabled)
{
    TMainForm& w = Start();
    EXPECT_EQ(w.windowTitle().toStdString(), "Untitled - Pebblefuzz");
    EXPECT_FALSE(engine->IsAudioEnabled());
    EXPECT_TRUE(prompter.boxes.empty());
    EXPECT_TRUE(w.IsPatcherPaneVisible());
    EXPECT_TRUE(w.IsPropertiesPaneVisible());
    EXPECT_TRUE(w.IsAutomationPaneVisible());
    EXPECT_FALSE(w.IsNotesWindowVisible());
    for (const char* item : {"PatcherPaneItem", "PropertiesPaneItem", "AutomationPaneItem"})
        EXPECT_TRUE(w.Item(item)->isChecked()) << item;
    EXPECT_FALSE(w.Item("NotesWindowItem")->isChecked());
    for (int i = 0; i < TMainForm::kMeters; ++i)
        EXPECT_EQ(!w.Meter(i)->isHidden(), i == 0 || i == 8) << i;
    EXPECT_TRUE(w.statusBar()->isVisible());
    // Commands whose services are not installed, the edit commands with nothing to act on, and
    // the Control menu's items that do nothing.
    for (const char* item : {"SettingsItem", "HelpTopicsItem", "HelpAboutItem", "ConfigureModulationItem",
                             "ScrollAutomationWithPlaybackItem", "UndoItem", "RedoItem", "CutItem", "CopyItem",
                             "PasteItem", "LoopItem", "GenerateSyncItem"})
        EXPECT_FALSE(w.Item(item)->isEnabled()) << item;
    w.FileMenuAboutToShow();
    EXPECT_FALSE(w.Item("FileReopenItem")->isEnabled());
    EXPECT_FALSE(w.Item("ExportAsWaveItem")->isEnabled());
    EXPECT_TRUE(w.Item("FileSaveItem")->isEnabled());  // untitled
    EXPECT_FALSE(w.Item("FileRevertItem")->isEnabled());
}

namespace {

struct CommandLineCase {
    const char* what;
    QStringList arguments;  // "DOC" stands for the saved document
    bool opened;
    bool audio;
    bool playing;
    const char* box;  // the text of the one box shown, or none
};

class CommandLineStart : public MainWindowLife, public ::testing::WithParamInterface<CommandLineCase> {};

} // namespace

TEST_P(CommandLineStart, OpensTheDocumentAndAppliesItsSwitches)
{
    const CommandLineCase& c = GetParam();
    const QString doc = Path("song.pfz");
    WriteDocument(doc);
    QStringList arguments;
    for (const QString& a : c.arguments)
        arguments << (a == "DOC" ? QStringLiteral("song.pfz") : a);  // relative to the working directory
    TMainForm& w = Start(arguments);
    EXPECT_EQ(w.Document()->ContraptionCount(), c.opened ? 2 : 0);
    EXPECT_EQ(Pane()->GetNodeCount(), c.opened ? 2 : 0);
    EXPECT_EQ(Pane()->GetConnectionCount(), c.opened ? 1 : 0);
    EXPECT_EQ(w.windowTitle().toStdString(), c.opened ? "song - Pebblefuzz" : "Untitled - Pebblefuzz");
    EXPECT_EQ(engine->IsAudioEnabled(), c.audio);
    EXPECT_EQ(w.Document()->IsPlaying(), c.playing);
    if (c.box) {
        ASSERT_EQ(prompter.boxes.size(), 1u);
        EXPECT_EQ(prompter.boxes[0].text.toStdString(), c.box);
        EXPECT_EQ(prompter.boxes[0].title.toStdString(), "Pebblefuzz Command Line Error");
        EXPECT_FALSE(prompter.boxes[0].owned);
    } else {
        EXPECT_TRUE(prompter.boxes.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    MainWindowLife, CommandLineStart,
    ::testing::Values(CommandLineCase{"Document", {"DOC"}, true, false, false, nullptr},
                      CommandLineCase{"LowerCaseStartDacs", {"DOC", "/startdacs"}, true, true, false, nullptr},
                      CommandLineCase{"StartClock", {"--startdacs", "DOC", "--startclock"}, true, true, true, nullptr},
                      CommandLineCase{"ClockWithoutDacs", {"--startclock", "DOC"}, true, false, false, nullptr},
                      CommandLineCase{"DacsWithoutDocument", {"--startdacs"}, false, false, false, nullptr},
                      CommandLineCase{"AdcsAndDacs", {"--startadcs", "--startdacs", "DOC"}, true, true, false, nullptr},
                      CommandLineCase{"UnknownSwitchFirst", {"--STARTDAC", "DOC"}, false, false, false,
                                      "Bad command line parameter number 1: \"--STARTDAC\""},
                      CommandLineCase{"TwoDocuments", {"DOC", "other.pfz"}, true, false, false,
                                      "Bad command line parameter number 2: \"other.pfz\""}),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) { return std::string(info.param.what); });

TEST_F(MainWindowLife, ADocumentThatCannotBeOpenedIsReportedAndTheWindowComesUp)
{
    TMainForm& w = Start({Path("missing.pfz"), "--startdacs"});
    ASSERT_EQ(prompter.boxes.size(), 1u);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.windowTitle().toStdString(), "Untitled - Pebblefuzz");
    EXPECT_TRUE(engine->IsAudioEnabled());  // the switches still act
}

// What is wrong with the settings file is told once, over the window, when it first shows: a damaged
// file (kept as a copy, named) and a file that cannot be written. A good file says nothing.
TEST_F(MainWindowLife, SettingsThatCannotBeKeptAreToldOnceWhenTheWindowShows)
{
    struct Case {
        const char* what;
        std::function<QString()> file;  // prepares the settings file, returns its name
        const char* says;               // "" for nothing
    };
    const Case cases[] = {
        {"a good file", [&] { return SettingsFile(); }, ""},
        {"a damaged file",
         [&] {
             QFile f(Path("damaged.conf"));
             EXPECT_TRUE(f.open(QIODevice::WriteOnly));
             for (int i = 0; i < 3000; ++i)
                 f.putChar(static_cast<char>((i * 151 + 3) & 0xFF));
             return Path("damaged.conf");
         },
         "It was kept as "},
        {"a folder where the file should be",
         [&] {
             QDir(dir.path()).mkpath("taken.conf");
             return Path("taken.conf");
         },
         "The settings cannot be saved: the settings file "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings = std::make_unique<pf::SettingsPort>(c.file());
        prompter.boxes.clear();
        TMainForm& w = Start();
        w.hide();
        w.show();
        QCoreApplication::processEvents();
        if (*c.says == '\0') {
            EXPECT_TRUE(prompter.boxes.empty());
        } else {
            ASSERT_EQ(prompter.boxes.size(), 1u);
            EXPECT_TRUE(prompter.boxes[0].text.contains(c.says)) << prompter.boxes[0].text.toStdString();
            EXPECT_TRUE(prompter.boxes[0].owned);
        }
        window.reset();
    }
    EXPECT_TRUE(QFile::exists(Path("damaged.conf.damaged")));
}

TEST_F(MainWindowLife, ASoundDeviceThatFailsAtStartIsReportedAndTheSongDoesNotPlay)
{
    // A document that sends to the sound card, whose device refuses to open.
    {
        TMainForm& w = Start();
        w.Document()->CreateContraptionByType("SoundOut");
        chooser.answers.push_back(Path("out.pfz"));
        w.FileSaveAs();
        window.reset();
    }
    devices->SetFailure(pf::WaveDirection::Output, 0, pf::VirtualWaveSystem::Call::Open, pf::kWaveBadDeviceId);
    TMainForm& w = Start({Path("out.pfz"), "--startdacs", "--startclock"});
    ASSERT_EQ(prompter.boxes.size(), 1u);
    EXPECT_EQ(prompter.boxes[0].icon, pf::PromptIcon::Error);
    EXPECT_FALSE(prompter.boxes[0].text.isEmpty());
    EXPECT_FALSE(engine->IsAudioEnabled());
    EXPECT_FALSE(w.Document()->IsPlaying());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.Document()->ContraptionCount(), 1);
}

TEST_F(MainWindowLife, StartsAndStopsInOrder)
{
    const QString doc = Path("song.pfz");
    WriteDocument(doc);
    TMainForm& w = Start({doc, "--startdacs"}, LoggingServices());
    log.Add("-- shown");
    w.Document()->SetModified();
    prompter.answers.push_back(pf::PromptAnswer::No);  // do not save
    EXPECT_TRUE(w.close());
    log.Add("-- closed");
    window.reset();
    const std::vector<std::string> expected = {
        // Construction: the desktop, the search paths, then the document; the automation window in
        // its pane; then the creation handler.
        "document type", "help file", "paths load audio off, no document", "automation window", "placement load",
        "plugins",
        // The first show opens the command line's document (clearing the old view first) and
        // rebuilds the panes; then audio starts.
        "automation clear audio off, document", "automation clear audio off, document", "automation rebuild",
        "-- shown",
        // Closing: the document is offered to the recent list, the devices close, the search paths
        // are saved, and the automation window lets go before the document goes.
        "recent add song.pfz", "paths save audio off, document", "automation clear audio off, document",
        "-- closed",
        // Destruction writes the window's own settings.
        "placement save audio off, no document", "recent save"};
    EXPECT_EQ(log.calls, expected);
    EXPECT_EQ(PFDocument::Instance(), nullptr);
}

TEST_F(MainWindowLife, TheMeterChoiceIsReadAndWrittenAndADamagedValueKeepsTheDesign)
{
    {
        QSettings raw(SettingsFile(), QSettings::IniFormat);
        raw.setValue("0.8/Meters/InputMeters", "5");         // SoundIn and AuxIn2
        raw.setValue("0.8/Meters/OutputMeters", "lots");     // damaged: as designed
    }
    settings = std::make_unique<pf::SettingsPort>(SettingsFile());
    TMainForm& w = Start();
    for (int i = 0; i < TMainForm::kMeters; ++i)
        EXPECT_EQ(!w.Meter(i)->isHidden(), i == 0 || i == 2 || i == 8) << i;
    w.Meter(9)->setVisible(true);
    window.reset();
    settings->Sync();
    QSettings raw(SettingsFile(), QSettings::IniFormat);
    EXPECT_EQ(raw.value("0.8/Meters/InputMeters").toString(), "5");
    EXPECT_EQ(raw.value("0.8/Meters/OutputMeters").toString(), "3");
    EXPECT_TRUE(raw.contains("0.8/Toolbars/StandardToolbar/DockedTo"));
}

// A quit asked from outside (SIGTERM) while a box, a dialog or a menu waits for the user is not
// forgotten: it closes as its Cancel would, and the quit goes on as File > Exit, offering to save the
// changed document. (A box left open would be answered otherwise after a long while, so that a
// fault shows as a wrong answer rather than a hang.)
TEST_F(MainWindowLife, AQuitAskedWhileABoxOrADialogWaitsClosesItAsCancelAndQuits)
{
    struct Case {
        const char* name;
        // Opens the box over the window and waits for it; whether it was cancelled.
        std::function<bool(QWidget&)> open;
    } const cases[] = {
        {"a message box",
         [](QWidget& w) {
             QTimer otherwise;
             QObject::connect(&otherwise, &QTimer::timeout, [] {
                 if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                     box->button(QMessageBox::Yes)->click();
             });
             otherwise.start(30000);
             pf::QtPrompter boxes;
             return boxes.Ask(&w, "Pebblefuzz", "Replace the file?", pf::PromptButtons::YesNoCancel,
                              pf::PromptIcon::Question) == pf::PromptAnswer::Cancel;
         }},
        {"a modal dialog",
         [](QWidget& w) {
             QDialog dialog(&w);
             QTimer::singleShot(30000, &dialog, &QDialog::accept);
             return dialog.exec() == QDialog::Rejected;
         }},
        {"a context menu",
         [](QWidget& w) {
             QMenu menu(&w);
             QAction* remove = menu.addAction("Delete");
             QTimer::singleShot(30000, &menu, [&menu, remove] {
                 menu.setActiveAction(remove);
                 QTest::keyClick(&menu, Qt::Key_Return);
             });
             return menu.exec(w.mapToGlobal(QPoint(20, 20))) == nullptr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMainForm& w = Start();
        w.Document()->CreateContraptionByType("Source");
        ASSERT_TRUE(w.Document()->IsModified());
        prompter.boxes.clear();
        prompter.answers = {pf::PromptAnswer::No};  // the changed document is not saved
        pf::QuitRequest quit(w, 0);
        QTimer::singleShot(0, &w, [&] { quit.Ask(); });
        EXPECT_TRUE(c.open(w)) << "the box was not cancelled";
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 30000)) << "the program did not quit";
        EXPECT_FALSE(quit.Pending());
        ASSERT_EQ(prompter.boxes.size(), 1u);
        EXPECT_EQ(prompter.boxes[0].text.toStdString(),
                  "The current document has been modified.\n\nDo you want to save the changes?");
        EXPECT_EQ(PFDocument::Instance(), nullptr);
        window.reset();
    }
}

// The main window closed while the splash still shows (File > Exit, or a quit signal within the two
// seconds): the splash goes, and the offer of the introduction never comes. The offer shown after
// the close would have waited for an answer with nothing else on the screen, and taken back the
// quit that the close had asked for.
TEST_F(MainWindowLife, ClosedWhileTheSplashShowsItEndsWithoutTheOffer)
{
    int offers = 0;
    pf::SetInitialHelpRunner([&](TInitialHelpForm&) {
        ++offers;
        return int(QDialog::Rejected);
    });
    TMainForm& w = Start();
    ASSERT_FALSE(settings->HasKey(pf::kDontRequestInitialHelpKey));
    QPointer<TSplashForm> splash = pf::ShowSplashWindow(*settings);
    ASSERT_TRUE(splash->isVisible());
    ASSERT_TRUE(w.close());
    EXPECT_TRUE(splash.isNull()) << "the splash outlived the main window";
    EXPECT_EQ(pf::SplashWindow(), nullptr);
    // What the splash's timer would do two seconds after it showed.
    if (splash)
        splash->HideSplashTimerTimer();
    EXPECT_EQ(offers, 0) << "the introduction was offered after the main window closed";
    pf::SetInitialHelpRunner({});
    pf::CloseSplashWithoutOffer();
    window.reset();
}

TEST_F(MainWindowLife, ClosingAModifiedDocumentAsksAndCancelKeepsEverything)
{
    TMainForm& w = Start();
    w.Document()->CreateContraptionByType("Source");
    w.EnableAudioCommand();
    ASSERT_TRUE(engine->IsAudioEnabled());
    ASSERT_TRUE(w.Document()->IsModified());

    prompter.answers.push_back(pf::PromptAnswer::Cancel);
    EXPECT_FALSE(w.close());
    ASSERT_EQ(prompter.boxes.size(), 1u);
    EXPECT_EQ(prompter.boxes[0].text.toStdString(),
              "The current document has been modified.\n\nDo you want to save the changes?");
    EXPECT_EQ(prompter.boxes[0].buttons, pf::PromptButtons::YesNoCancel);
    EXPECT_TRUE(w.isVisible());
    ASSERT_NE(w.Document(), nullptr);
    EXPECT_EQ(w.Document()->ContraptionCount(), 1);
    EXPECT_TRUE(engine->IsAudioEnabled());
    EXPECT_TRUE(chooser.requests.empty());

    // Yes, then Cancel in the save dialog: still open.
    prompter.answers.push_back(pf::PromptAnswer::Yes);
    EXPECT_FALSE(w.close());
    EXPECT_EQ(chooser.requests.size(), 1u);
    EXPECT_NE(w.Document(), nullptr);

    // Yes and a file: saved, then closed with the devices off and the document gone.
    prompter.answers.push_back(pf::PromptAnswer::Yes);
    chooser.answers.push_back(Path("kept.pfz"));
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(QFile::exists(Path("kept.pfz")));
    EXPECT_FALSE(engine->IsAudioEnabled());
    EXPECT_EQ(PFDocument::Instance(), nullptr);
    EXPECT_EQ(Pane()->GetNodeCount(), 0);
}

TEST_F(MainWindowLife, ClosingWithAnOpenEditorWindowAndLinesLeavesNothingBehind)
{
    TMainForm& w = Start();
    PFContraption* s = w.Document()->CreateContraptionByType("Source");
    PFContraption* g = w.Document()->CreateContraptionByType("Gain");
    w.Document()->Connect(*s, 0, *g, 0);
    w.RebuildPatcherFromDocument();
    g->ShowForm();
    ASSERT_EQ(TContraptionForm::LiveForms().size(), 1u);
    w.NotesForm()->Memo()->setPlainText("some words");
    prompter.answers.push_back(pf::PromptAnswer::No);
    EXPECT_TRUE(w.close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(TContraptionForm::LiveForms().empty());
    EXPECT_EQ(Pane()->GetNodeCount(), 0);
    EXPECT_EQ(PFContraptionFactory::Instance().ContraptionCount(), 0);
    // Events after the close reach nothing that is gone.
    w.NotesForm()->Memo()->setPlainText("more");
    QTest::keyClick(Pane(), Qt::Key_Delete);
    window.reset();
}

TEST_F(MainWindowLife, AnEditorWindowThatHasTheFocusGoesWithItsDocument)
{
    // A value typed into a generator's window, then New (and, the same way, Open or closing):
    // the window goes with its contraption while its field has the focus.
    pf::InstallContraptionWindows();
    TMainForm& w = Start();
    for (int round = 0; round < 2; ++round) {
        PFContraption* gen = w.Document()->CreateContraptionByType("TestGen");
        gen->ShowForm();
        auto* form = qobject_cast<TTestGenForm*>(TContraptionForm::LiveForms().at(0));
        ASSERT_NE(form, nullptr);
        form->FrequencyEdit()->Edit()->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), form->FrequencyEdit()->Edit());
        QTest::keyClicks(form->FrequencyEdit()->Edit(), "5");
        prompter.answers.push_back(pf::PromptAnswer::No);
        if (round == 0)
            w.FileNew();
        else
            w.close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(TContraptionForm::LiveForms().empty());
        // The Edit menu follows the focus that is left.
        EXPECT_FALSE(w.Item("CutItem")->isEnabled());
    }
}

// A document's name need not be valid text: the file opened and saved is the one so named, from
// the command line, through Open, Save As and Reopen. The name is decoded only where it shows.
TEST_F(MainWindowLife, ADocumentWhoseNameIsNotTextIsTheFileUsedOnEveryRoad)
{
    const std::string folder = QFile::encodeName(dir.path()).toStdString() + "/songs\xfe";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string name = folder + "/caf\xe9.pfz";           // Latin-1: no valid UTF-8
    const std::string asText = folder + "/caf\xef\xbf\xbd.pfz";  // the name as text reads it
    const QString shown = QFile::decodeName(QByteArray::fromStdString(name));
    // The document (a source and a gain) under the name; an empty one under the name as text reads.
    WriteDocument(Path("doc.pfz"));
    ASSERT_EQ(::rename(QFile::encodeName(Path("doc.pfz")).constData(), name.c_str()), 0);
    {
        Start();
        chooser.answers.push_back(Path("empty.pfz"));
        window->FileSaveAs();
        window.reset();
    }
    ASSERT_EQ(::rename(QFile::encodeName(Path("empty.pfz")).constData(), asText.c_str()), 0);
    auto opened = [&](const char* road) {
        SCOPED_TRACE(road);
        ASSERT_NE(window->Document(), nullptr);
        ASSERT_TRUE(window->Document()->GetPath().has_value());
        EXPECT_EQ(*window->Document()->GetPath(), name);
        EXPECT_EQ(window->Document()->ContraptionCount(), 2);
        EXPECT_EQ(window->windowTitle(), QString::fromUtf8("caf\xef\xbf\xbd - Pebblefuzz"));
    };

    // The command line.
    StartWithBytes({name}, LoggingServices());
    opened("command line");
    EXPECT_TRUE(prompter.boxes.empty());
    // Closing it lists it for Reopen under its own name.
    window->FileNew();
    ASSERT_FALSE(recent->paths.empty());
    EXPECT_EQ(recent->paths.front(), name);
    // File > Reopen > its entry.
    window->FileMenuAboutToShow();
    QMenu* reopen = window->Item("FileReopenItem")->menu();
    ASSERT_NE(reopen, nullptr);
    ASSERT_FALSE(reopen->actions().isEmpty());
    reopen->actions().front()->trigger();
    opened("reopen");
    window.reset();

    // The file dialogs show the names as text; what they return is taken for the file it names.
    ASSERT_EQ(::unlink(asText.c_str()), 0);
    Start();
    chooser.answers.push_back(shown);
    window->FileOpen();
    opened("open");
    // Save As a new name in the folder whose name is not text, then over the document itself.
    window->Document()->CreateContraptionByType("Source");
    const std::string saved = folder + "/new.pfz";
    chooser.answers.push_back(QFile::decodeName(QByteArray::fromStdString(folder)) + "/new.pfz");
    window->FileSaveAs();
    ASSERT_TRUE(window->Document()->GetPath().has_value());
    EXPECT_EQ(*window->Document()->GetPath(), saved);
    struct stat st {};
    EXPECT_EQ(::stat(saved.c_str(), &st), 0);
    chooser.answers.push_back(shown);
    window->FileSaveAs();
    EXPECT_NE(::stat(asText.c_str(), &st), 0) << "saved under the name as text reads it";
    window->ReopenDocument(name);
    EXPECT_EQ(window->Document()->ContraptionCount(), 3);
    EXPECT_TRUE(prompter.boxes.empty());
}
