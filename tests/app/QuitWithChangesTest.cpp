// The program's own quit by signal (RunApplication, offscreen) with a changed document: nobody may be
// there to answer the offer to save it, so none is shown, the document's file stays as it was, and
// its changes go, as a whole document, to a file of their own beside it ("song (unsaved).pfz", a
// new name at each such quit) or, for an untitled document, in the home folder; standard error
// names it. A signal while the offer of File > Exit shows ends the offer the same way. A settings
// file that cannot be written at such a quit is told on standard error only.
//
// Each run of the program is a child process of its own (the program registers its contraption
// types and installs its signal handlers once per process), its standard error captured. Once the
// signal is sent, a box that only the user can close waits for good in the child, as for a person
// who never comes: the parent ends a run that does not end by itself and fails it. A last run opens
// the kept file and reports what it holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>

#include "app/Application.h"
#include "app/Prompter.h"
#include "app/TMainForm.h"
#include "app/UnsavedChanges.h"
#include "app/testing/FakePrompter.h"
#include "appwindows/TSplashForm.h"
#include "controls/testing/FakeFileChooser.h"
#include "patch/PFContraption.h"
#include "patch/PFDocument.h"
#include "patch/testing/PFTestTypes.h"
#include "platform/SafeFile.h"
#include "tests/app/ChildProgram.h"
#include "tests/support/TestFiles.h"

namespace {

pf::test::TestMaker<pf::test::TestSource>& SourceMaker()
{
    static pf::test::TestMaker<pf::test::TestSource> maker{"KeptSource", "Sources"};
    return maker;
}

enum class Quit {
    Signal,            // SIGTERM with the window up
    SignalDuringOffer, // File > Exit, and SIGTERM while its offer to save shows
    SignalDuringDialog, // SIGTERM while a dialog of the window waits
    Exit,              // File > Exit, answered No (a run that only looks at a document)
};

struct Scene {
    Quit quit = Quit::Signal;
    std::string open;            // a document to open, or none (untitled)
    std::string saveAs;          // saves the untitled document's first state here before the change
    bool change = true;          // adds a contraption
    bool settingsUnwritable = false;
    bool stallSaves = false;     // once the signal is sent, a save's sync never returns
};

// A disk that takes the writes of a kept copy's save and never confirms them (other saves, of the
// settings' neighbours, go on).
int StalledSync(int fd)
{
    char target[4096] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    if (::readlink(link.c_str(), target, sizeof target - 1) > 0 && std::string(target).find("(unsaved") != std::string::npos)
        std::this_thread::sleep_for(std::chrono::seconds(300));
    return ::fsync(fd);
}

// ---------------------------------------------------------------------------------------------
// The child: one run of the program.

// Boxes are answered at once (No to the offer to save) until the quit signal is sent; after it, a
// box waits for good. For the offer of File > Exit in the case that signals during it, the offer is
// a real box, and the signal comes while it waits.
class ChildPrompter final : public pf::fake::Prompter {
public:
    std::atomic<bool> signalled{false};
    bool signalDuringOffer = false;
    std::vector<std::string>* lines = nullptr;

    pf::PromptAnswer Ask(QWidget* parent, const QString& title, const QString& text, pf::PromptButtons buttons,
                         pf::PromptIcon icon) override
    {
        lines->push_back("box " + pf::test::EscapeReportText(text.toStdString()));
        if (signalDuringOffer && buttons == pf::PromptButtons::YesNoCancel && !signalled) {
            QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                            parent);
            signalled = true;
            QTimer::singleShot(0, &box, [] { ::kill(::getpid(), SIGTERM); });
            const int answer = box.exec();
            return answer == QMessageBox::Yes ? pf::PromptAnswer::Yes
                   : answer == QMessageBox::No ? pf::PromptAnswer::No
                                               : pf::PromptAnswer::Cancel;
        }
        if (signalled) {
            // Nobody is there to answer.
            std::fflush(stderr);
            std::this_thread::sleep_for(std::chrono::seconds(300));
        }
        if (buttons == pf::PromptButtons::YesNoCancel)
            return pf::PromptAnswer::No;
        return pf::fake::Prompter::Ask(parent, title, text, buttons, icon);
    }
};

int RunProgram(const Scene& run, const std::string& dir)
{
    pf::test::UseOwnHome(dir);
    const std::string home = dir + "/home";
    if (run.settingsUnwritable)
        std::ofstream(home + "/config/Larkspurworks") << "a file where the settings' folder would be\n";

    std::vector<std::string> lines;
    ChildPrompter prompter;
    prompter.lines = &lines;
    prompter.signalDuringOffer = run.quit == Quit::SignalDuringOffer;
    pf::SetPrompter(&prompter);
    pf::fake::FileChooser chooser;
    if (!run.saveAs.empty())
        chooser.answers = {QString::fromStdString(run.saveAs)};
    pf::SetFileChooser(&chooser);
    pf::SetInitialHelpRunner([](TInitialHelpForm&) { return 0; });

    pf::AppOptions options;
    options.extraMakers = {&SourceMaker()};
    options.started = [&](TMainForm& window) {
        PFDocument* doc = window.Document();
        if (!doc) {
            lines.push_back("setup no document");
            return;
        }
        for (int i = 0; i < doc->ContraptionCount(); ++i)
            lines.push_back("holds " + doc->GetContraption(i)->Name());
        if (!run.saveAs.empty()) {
            doc->CreateContraptionByType("KeptSource");
            if (!doc->SaveAs())
                lines.push_back("setup the document was not saved");
        }
        // The document's file as it stands before the change.
        if (doc->GetPath())
            lines.push_back("file " + pf::test::EscapeReportText(pf::test::ReadAll(*doc->GetPath())));
        if (run.change) {
            if (!doc->CreateContraptionByType("KeptSource"))
                lines.push_back("setup the change was not made");
            for (int i = 0; i < doc->ContraptionCount(); ++i)
                lines.push_back("changed " + doc->GetContraption(i)->Name());
            lines.push_back("text " + pf::test::EscapeReportText(doc->WholeText()));
        }
        if (run.stallSaves) {
            static pf::FileSystemCalls stalled;
            stalled = pf::CurrentFileSystemCalls();
            stalled.fsync = &StalledSync;
            pf::SetFileSystemCallsForTesting(&stalled);
        }
        if (run.quit == Quit::Signal) {
            prompter.signalled = true;
            ::kill(::getpid(), SIGTERM);
            return;
        }
        if (run.quit == Quit::SignalDuringDialog) {
            QTimer::singleShot(0, &window, [&] {
                QDialog dialog(&window);
                prompter.signalled = true;
                QTimer::singleShot(0, &dialog, [] { ::kill(::getpid(), SIGTERM); });
                lines.push_back(dialog.exec() == QDialog::Rejected ? "dialog cancelled" : "dialog accepted");
            });
            return;
        }
        QAction* exit = window.findChild<QAction*>(QStringLiteral("FileExitItem"));
        if (!exit) {
            lines.push_back("setup File > Exit was not found");
            return;
        }
        QTimer::singleShot(0, exit, &QAction::trigger);
    };
    char program[] = "pebblefuzz";
    std::string open = run.open;
    char* argv[] = {program, open.data(), nullptr};
    const int code = pf::RunApplication(open.empty() ? 1 : 2, argv, options);
    pf::SetFileChooser(nullptr);
    pf::SetPrompter(nullptr);
    std::ofstream report(dir + "/report.txt");
    for (const std::string& line : lines)
        report << line << "\n";
    return code;
}

// ---------------------------------------------------------------------------------------------
// The parent: runs a child and judges.

using pf::test::ChildRun;

// A run that does not end by itself (a box waiting for nobody) is ended after a long while, and
// fails.
ChildRun RunChild(const Scene& r, const std::string& dir)
{
    return pf::test::RunChild([&] { return RunProgram(r, dir); }, dir, std::chrono::seconds(90),
                              "\n(the run did not end by itself: killed)");
}

struct ScratchFolder : pf::test::ScratchFolder {
    ScratchFolder() : pf::test::ScratchFolder("/tmp/pf-quit-doc.XXXXXX") {}
};

// The run ended by itself with status 0, made what it was asked to, and showed no box after the
// signal (a box would have kept it from ending).
void ExpectEndedByItself(const ChildRun& run)
{
    EXPECT_TRUE(run.exited) << run.Context();
    EXPECT_EQ(run.status, 0) << run.Context();
    const std::vector<std::string> faults = run.All("setup");
    EXPECT_TRUE(faults.empty()) << faults[0];
}

// The changes of a quit by signal are in a file of their own, named on standard error, that holds
// the whole changed document and opens to the changed patch.
void ExpectKept(const ChildRun& run, const std::string& document, const std::string& documentWords,
                const std::string& kept)
{
    SCOPED_TRACE(kept);
    const std::vector<std::string> text = run.All("text");
    ASSERT_EQ(text.size(), 1u) << run.Context();
    ASSERT_TRUE(std::filesystem::exists(kept)) << run.Context();
    EXPECT_EQ(pf::test::ReadAll(kept), text[0]) << "the kept file holds the whole document as it was at the quit";
    const std::string line = "pebblefuzz: " + documentWords + " kept in \"" + kept + "\".\n";
    EXPECT_NE(run.err.find(line), std::string::npos) << line << run.Context();
    EXPECT_EQ(run.err.find("could not be kept"), std::string::npos) << run.Context();

    // It opens to the changed patch.
    ScratchFolder look;
    const ChildRun opened = RunChild({Quit::Exit, kept, {}, false, false}, look.Path());
    ExpectEndedByItself(opened);
    EXPECT_EQ(opened.All("holds"), run.All("changed")) << opened.Context();
    // The document's own file stays as it was.
    const std::vector<std::string> file = run.All("file");
    EXPECT_EQ(file.size(), document.empty() ? 0u : 1u);
    if (!file.empty()) {
        EXPECT_EQ(pf::test::ReadAll(document), file[0]) << "the document's own file was written over";
    }
}

// A changed titled document and SIGTERM: no offer, the document's file as it was, the changes beside
// it; the next such quit keeps its own changes in a new file and leaves the first as it was.
TEST(QuitWithChanges, ASignalKeepsTheChangesBesideTheDocumentAndNeverOverwrites)
{
    ScratchFolder dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string song = dir.Path() + "/song.pfz";
    const std::string first = dir.Path() + "/song (unsaved).pfz";
    const std::string second = dir.Path() + "/song (unsaved 2).pfz";

    // The document is saved once as song.pfz, then changed, then the signal.
    {
        SCOPED_TRACE("first quit");
        const ChildRun run = RunChild({Quit::Signal, {}, song, true, false}, dir.Path());
        ExpectEndedByItself(run);
        EXPECT_EQ(run.All("box").size(), 0u) << "no box: " << run.All("box")[0];
        ASSERT_EQ(run.All("file").size(), 1u) << run.Context();
        ExpectKept(run, song, "The changes to \"" + song + "\" were not saved; they are", first);
    }
    const std::string firstKept = pf::test::ReadAll(first);
    const std::string songBefore = pf::test::ReadAll(song);
    {
        SCOPED_TRACE("second quit");
        const ChildRun run = RunChild({Quit::Signal, song, {}, true, false}, dir.Path());
        ExpectEndedByItself(run);
        EXPECT_EQ(run.All("holds").size(), 1u) << "the saved document was not opened\n" << run.Context();
        ExpectKept(run, song, "The changes to \"" + song + "\" were not saved; they are", second);
        EXPECT_EQ(pf::test::ReadAll(first), firstKept) << "the first kept file was written over";
        EXPECT_EQ(pf::test::ReadAll(song), songBefore) << "the document's own file was written over";
        EXPECT_EQ(run.All("changed").size(), 2u) << run.Context();
    }
}

// SIGTERM while the offer of File > Exit waits: the offer ends, and the quit goes on as a quit by
// signal, rather than as the offer's Cancel, which would keep the program running. SIGTERM while
// another dialog waits: the dialog closes as its Cancel would, and the quit goes on the same way.
TEST(QuitWithChanges, ASignalWhileABoxWaitsEndsItAndKeepsTheChanges)
{
    for (const Quit quit : {Quit::SignalDuringOffer, Quit::SignalDuringDialog}) {
    const bool offer = quit == Quit::SignalDuringOffer;
    SCOPED_TRACE(offer ? "the offer to save" : "a dialog");
    ScratchFolder dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string song = dir.Path() + "/song.pfz";
    const ChildRun run = RunChild({quit, {}, song, true, false}, dir.Path());
    ExpectEndedByItself(run);
    const std::vector<std::string> boxes = run.All("box");
    ASSERT_EQ(boxes.size(), offer ? 1u : 0u) << run.Context();
    if (offer)
        EXPECT_NE(boxes[0].find("Do you want to save the changes?"), std::string::npos) << boxes[0];
    else
        EXPECT_EQ(run.All("dialog"), std::vector<std::string>{"cancelled"});
    ExpectKept(run, song, "The changes to \"" + song + "\" were not saved; they are",
               dir.Path() + "/song (unsaved).pfz");
    }
}

// An untitled changed document: kept in the home folder under its untitled name.
TEST(QuitWithChanges, AnUntitledDocumentIsKeptInTheHomeFolder)
{
    ScratchFolder dir;
    ASSERT_FALSE(dir.Path().empty());
    const ChildRun run = RunChild({Quit::Signal, {}, {}, true, false}, dir.Path());
    ExpectEndedByItself(run);
    EXPECT_EQ(run.All("box").size(), 0u) << "no box: " << run.All("box")[0];
    ExpectKept(run, {}, "The untitled document was not saved; it is",
               dir.Path() + "/home/Untitled (unsaved).pfz");
}

// A disk that never finishes the copy's save: the quit gives up on it after a few seconds and ends
// by itself, saying so and naming the copy it left, and the document's own file stays as it was.
TEST(QuitWithChanges, ACopyThatTheDiskDoesNotFinishHoldsNothingUp)
{
    ScratchFolder dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string song = dir.Path() + "/song.pfz";
    Scene r{Quit::Signal, {}, song, true, false};
    r.stallSaves = true;
    const ChildRun run = RunChild(r, dir.Path());
    ExpectEndedByItself(run);
    EXPECT_EQ(run.All("box").size(), 0u) << "no box: " << run.All("box")[0];
    const std::string line = "pebblefuzz: The changes to \"" + song +
                             "\" were not saved, and they could not be kept elsewhere: the disk did not finish "
                             "writing them to \"" + dir.Path() + "/song (unsaved).pfz\" within 4 s.\n";
    EXPECT_NE(run.err.find(line), std::string::npos) << line << run.Context();
    const std::vector<std::string> file = run.All("file");
    ASSERT_EQ(file.size(), 1u) << run.Context();
    EXPECT_EQ(pf::test::ReadAll(song), file[0]) << "the document's own file was written over";
}

// A document whose folder cannot be written keeps its changes in the home folder; where neither can
// be written, no file is made and the reason names both places.
TEST(QuitWithChanges, AFolderThatCannotBeWrittenSendsTheCopyHome)
{
    ScratchFolder dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string notAFolder = dir.Path() + "/plain";
    std::ofstream(notAFolder) << "a file where the document's folder would be\n";
    const std::string home = dir.Path() + "/home";
    std::filesystem::create_directories(home);

    const pf::KeptChanges kept = pf::KeepChangesIn("the document\n", "song", notAFolder, home);
    EXPECT_EQ(kept.path, home + "/song (unsaved).pfz") << kept.reason;
    EXPECT_EQ(pf::test::ReadAll(home + "/song (unsaved).pfz"), "the document\n");

    const pf::KeptChanges none = pf::KeepChangesIn("the document\n", "song", notAFolder, notAFolder + "/home");
    EXPECT_TRUE(none.path.empty());
    EXPECT_NE(none.reason.find("in \"" + notAFolder + "\", "), std::string::npos) << none.reason;
    EXPECT_NE(none.reason.find("in \"" + notAFolder + "/home\", "), std::string::npos) << none.reason;
    EXPECT_EQ(pf::KeptChangesText(std::string("/x/song.pfz"), none).rfind(
                  "The changes to \"/x/song.pfz\" were not saved, and they could not be kept elsewhere: ", 0),
              0u);
}

// Settings that cannot be written at a quit by signal are told on standard error, and no box waits
// for the user.
TEST(QuitWithChanges, SettingsThatCannotBeWrittenAtASignalShowNoBox)
{
    ScratchFolder dir;
    ASSERT_FALSE(dir.Path().empty());
    const ChildRun run = RunChild({Quit::Signal, {}, {}, false, true}, dir.Path());
    ExpectEndedByItself(run);
    EXPECT_NE(run.err.find("pebblefuzz: The settings could not be saved to "), std::string::npos) << run.Context();
    for (const std::string& box : run.All("box"))
        EXPECT_EQ(box.find("The settings could not be saved"), std::string::npos) << box;
}

} // namespace

int main(int argc, char** argv)
{
    // The program makes its own application object in each child; this process makes none.
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
