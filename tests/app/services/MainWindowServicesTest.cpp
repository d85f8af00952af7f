// The main window with the services the program installs (MakeApplicationServices), their
// folders and the help's viewer in the test's own places: copy and paste of contraptions through
// the Edit menu and the patcher's popup, File > Reopen with odd paths, the help by context, the
// window's placement, the association and the soundfile search paths at start and at close, and
// the settings dialog behind F4. HOME and XDG_DATA_HOME point into the test's folder, so nothing
// reaches the user's own desktop files.

#include "../MainWindowFixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>

#include "app/ProgramServices.h"
#include "app/TSettingsForm.h"
#include "appwindows/PFSoundfileDialog.h"
#include "appwindows/SoundIoWindows.h"
#include "appwindows/SoundfileRow.h"
#include "appwindows/SoundIoGlyphs.h"
#include "appwindows/TSoundOutForm.h"
#include "controls/KSFlatButton.h"
#include "controls/KSPatcherPanel.h"
#include "controls/ScreenGeometry.h"
#include "engine/PFSoundIn.h"
#include "engine/SoundfilePath.h"
#include "engine/SoundfileSearchPaths.h"
#include "tests/engine/soundfiles/WaveTestFiles.h"

using namespace apptest;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A short stereo sound.
void WriteSound(const QString& path)
{
    wavetest::WaveShape shape;
    shape.data = wavetest::Samples16({0, 0, 100, 100});
    wavetest::WriteFile(path.toStdString(), wavetest::BuildWave(shape));
}

class MainWindowServices : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        savedHome = qgetenv("HOME");
        savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("HOME", QFile::encodeName(dir.filePath("home")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
        QGuiApplication::clipboard()->clear();
        pf::SetSoundfileSearchState({});
    }

    void TearDown() override
    {
        MainWindowFixture::TearDown();
        pf::SetSoundfileSearchState({});
        pf::SetSoundfileResolver(nullptr);
        qputenv("HOME", savedHome);
        qputenv("XDG_DATA_HOME", savedDataHome);
    }

    pf::ShellServices Services()
    {
        pf::ServicePlaces places;
        places.programPath = "/opt/pebble fuzz/pebblefuzz";
        places.dataFolder = fs::path(dir.filePath("data").toStdString());
        places.runCacheTool = [this](const std::string& tool, const std::string&) { cacheTools.push_back(tool); };
        places.helpFolder = QStringLiteral(PF_HELP_DIR);
        places.openUrl = [this](const QUrl& url) {
            opened.push_back(QFileInfo(url.toLocalFile()).fileName().toStdString());
            return viewer;
        };
        return pf::MakeApplicationServices(*engine, *settings, places);
    }

    // A source, a gain at half and a sink wired in a row; the boxes drawn from the document.
    void Build()
    {
        PFDocument& doc = Doc();
        src = doc.CreateContraptionByType("Source");
        amp = doc.CreateContraptionByType("Gain");
        snk = doc.CreateContraptionByType("Sink");
        src->SetPatcherPosition(40, 30);
        amp->SetPatcherPosition(40, 130);
        snk->SetPatcherPosition(200, 230);
        Gain(*amp).gain.SetValue(0.5);
        doc.Connect(*src, 0, *amp, 0);
        doc.Connect(*amp, 0, *snk, 0);
        window->RebuildPatcherFromDocument();
    }

    static pf::test::TestProcessor& Gain(PFContraption& c)
    {
        return static_cast<pf::test::TestProcessor&>(c.Processor());
    }

    void Select(std::initializer_list<PFContraption*> contraptions)
    {
        Pane()->ClearSelection();
        for (PFContraption* c : contraptions)
            Pane()->AddToSelection(static_cast<KSPatcherNode*>(c->PatcherNode()));
        FocusPane();
    }

    void FocusPane()
    {
        Pane()->setFocus();
        window->UpdateEditControls();
    }

    QPoint At(const PFContraption* c) const
    {
        int left = 0;
        int top = 0;
        c->GetPatcherPosition(left, top);
        return {left, top};
    }

    std::vector<std::string> SelectedNames() const
    {
        std::vector<std::string> names;
        for (int i = 0; i < Pane()->SelectedNodeCount(); ++i)
            names.push_back(Pane()->SelectedNodes(i)->Caption().toStdString());
        return names;
    }

    // The document as "name@x,y" per contraption and "from:outlet>to:inlet" per connection.
    std::vector<std::string> Layout() const
    {
        std::vector<std::string> items;
        for (int i = 0; i < Doc().ContraptionCount(); ++i) {
            PFContraption* c = Doc().GetContraption(i);
            const QPoint p = At(c);
            items.push_back(c->Name() + "@" + std::to_string(p.x()) + "," + std::to_string(p.y()));
            int inlet = 0;
            int outlet = 0;
            PFContraption* source = nullptr;
            for (int k = 0; c->GetInputConnection(k, inlet, source, outlet); ++k)
                items.push_back(source->Name() + ":" + std::to_string(outlet) + ">" + c->Name() + ":" + std::to_string(inlet));
        }
        return items;
    }

    void SaveAs(const QString& path)
    {
        chooser.answers.push_back(path);
        window->FileSaveAs();
    }

    QByteArray savedHome;
    QByteArray savedDataHome;
    std::vector<std::string> cacheTools;
    std::vector<std::string> opened;
    bool viewer = true;
    PFContraption* src = nullptr;
    PFContraption* amp = nullptr;
    PFContraption* snk = nullptr;
};

} // namespace

TEST_F(MainWindowServices, CopyAndPasteThroughTheEditMenuIntoASecondDocument)
{
    TMainForm& w = Start({}, Services());
    Build();
    // The gain and the sink, without the source: the line into the gain stays behind.
    Select({amp, snk});
    EXPECT_TRUE(w.Item("CopyItem")->isEnabled());
    EXPECT_FALSE(w.Item("PasteItem")->isEnabled());
    w.Item("CopyItem")->trigger();
    const QString text = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(text.startsWith("contraptions:\n\tGain\tGain_1\t")) << text.toStdString();
    EXPECT_TRUE(text.contains("connections:\n\tGain_1\t0\tSink_1\t0\nend\n")) << text.toStdString();
    EXPECT_TRUE(w.Item("PasteItem")->isEnabled());

    // A second document: the group comes in whole, beside where it was copied from.
    prompter.answers.push_back(pf::PromptAnswer::No);  // do not save the first
    w.FileNew();
    ASSERT_EQ(Doc().ContraptionCount(), 0);
    FocusPane();
    ASSERT_TRUE(w.Item("PasteItem")->isEnabled());
    w.Item("PasteItem")->trigger();
    EXPECT_EQ(Layout(), (std::vector<std::string>{"Gain_1@65,155", "Sink_1@225,255", "Gain_1:0>Sink_1:0"}));
    EXPECT_EQ(Pane()->GetNodeCount(), 2);
    EXPECT_EQ(Pane()->GetConnectionCount(), 1);
    EXPECT_EQ(SelectedNames(), (std::vector<std::string>{"Gain_1", "Sink_1"}));
    EXPECT_EQ(Gain(*Doc().GetContraption(0)).gain.Get(), 0.5);
    EXPECT_TRUE(Doc().IsModified());

    // Again: a new group with names of its own, 25 pixels further, and only it selected.
    w.Item("PasteItem")->trigger();
    EXPECT_EQ(Layout(), (std::vector<std::string>{"Gain_1@65,155", "Sink_1@225,255", "Gain_1:0>Sink_1:0",
                                                  "Gain_2@90,180", "Sink_2@250,280", "Gain_2:0>Sink_2:0"}));
    EXPECT_EQ(SelectedNames(), (std::vector<std::string>{"Gain_2", "Sink_2"}));

    // What was pasted is the document's: saved and opened again, it stands as drawn.
    const std::vector<std::string> pasted = Layout();
    SaveAs(Path("second.pfz"));
    w.FileNew();
    chooser.answers.push_back(Path("second.pfz"));
    w.FileOpen();
    EXPECT_EQ(Layout(), pasted);
    EXPECT_EQ(Pane()->GetConnectionCount(), 2);
}

TEST_F(MainWindowServices, CutThenPastePutsTheGroupBackAndThePopupPastesAtTheClick)
{
    TMainForm& w = Start({}, Services());
    Build();
    const std::vector<std::string> before = Layout();
    Select({amp, snk});
    w.Item("CutItem")->trigger();
    EXPECT_EQ(Doc().ContraptionCount(), 1);
    EXPECT_EQ(Pane()->GetNodeCount(), 1);
    FocusPane();
    w.Item("PasteItem")->trigger();
    // The same names and places; the line from the source was not part of the group.
    EXPECT_EQ(Layout(), (std::vector<std::string>{"Source_1@40,30", "Gain_1@40,130", "Sink_1@200,230",
                                                  "Gain_1:0>Sink_1:0"}));
    EXPECT_EQ(before.size(), 5u);

    // A right press on empty space, then the popup's Paste: the group's corner at the press.
    Pane()->ClearSelection();
    w.PatcherPanelMouseDown(400, 60);
    EXPECT_EQ(Pane()->PopupMenu(), w.PatcherNoObjectPopup());
    ASSERT_TRUE(w.Item("PatcherPasteItem")->isEnabled());
    w.Item("PatcherPasteItem")->trigger();
    EXPECT_EQ(At(Doc().GetContraption(3)), QPoint(400, 60));
    EXPECT_EQ(At(Doc().GetContraption(4)), QPoint(560, 160));
    EXPECT_EQ(SelectedNames(), (std::vector<std::string>{"Gain_2", "Sink_2"}));
}

// Cut deletes the selection only once the clipboard gives its text back and a paste can read it:
// a file name with line breaks comes back whole; one the system clipboard cannot hold (bytes that
// are no UTF-8) is reported and nothing is deleted.
TEST_F(MainWindowServices, CutDeletesOnlyWhatPastesBack)
{
    TMainForm& w = Start({}, Services());
    Build();
    Gain(*amp).file.SetValue("take\r\n2\n.wav");
    const std::vector<std::string> before = Layout();
    Select({amp, snk});
    w.Item("CutItem")->trigger();
    ASSERT_EQ(Doc().ContraptionCount(), 1);
    FocusPane();
    w.Item("PasteItem")->trigger();
    EXPECT_EQ(Layout(), (std::vector<std::string>{"Source_1@40,30", "Gain_1@40,130", "Sink_1@200,230",
                                                  "Gain_1:0>Sink_1:0"}));
    EXPECT_EQ(Gain(*Doc().GetContraption(1)).file.Get(), "take\r\n2\n.wav");

    prompter.boxes.clear();
    Gain(*Doc().GetContraption(1)).file.SetValue("take\xff.wav");
    Select({Doc().GetContraption(1)});
    w.Item("CutItem")->trigger();
    ASSERT_EQ(prompter.boxes.size(), 1u);
    EXPECT_TRUE(prompter.boxes[0].text.startsWith("Nothing was cut")) << prompter.boxes[0].text.toStdString();
    EXPECT_EQ(Doc().ContraptionCount(), 3);
    EXPECT_EQ(Pane()->GetNodeCount(), 3);
}

// Clipboard texts that cannot be pasted whole are reported and change nothing; texts that are no
// contraptions leave Paste disabled.
TEST_F(MainWindowServices, HostileClipboardTextsAreReportedAndChangeNothing)
{
    TMainForm& w = Start({}, Services());
    Build();
    Select({amp, snk});
    w.Item("CopyItem")->trigger();
    const QString good = QGuiApplication::clipboard()->text();
    SaveAs(Path("kept.pfz"));
    const std::vector<std::string> layout = Layout();

    const int recordEnd = good.indexOf('\n', 14);
    const struct {
        const char* what;
        QString text;
    } refused[] = {
        {"a type no maker provides", QString(good).replace("\tGain\tGain_1", "\tNope\tNope_1")},
        {"an outlet the source does not have", QString(good).replace("\tGain_1\t0\tSink_1", "\tGain_1\t7\tSink_1")},
        {"an inlet index below zero", QString(good).replace("\tSink_1\t0\n", "\tSink_1\t-1\n")},
        {"a connection to a contraption not in the text", QString(good).replace("\tSink_1\t0\n", "\tSource_1\t0\n")},
        {"a record cut short", good.left(recordEnd - 5) + "\n"},
        {"two contraptions of one old name", QString(good).replace("\tSink\tSink_1", "\tGain\tGain_1")},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        prompter.boxes.clear();
        QGuiApplication::clipboard()->setText(c.text);
        FocusPane();
        ASSERT_TRUE(w.Item("PasteItem")->isEnabled());
        w.Item("PasteItem")->trigger();
        ASSERT_EQ(prompter.boxes.size(), 1u);
        EXPECT_TRUE(prompter.boxes[0].text.startsWith("Nothing was pasted")) << prompter.boxes[0].text.toStdString();
        EXPECT_EQ(Layout(), layout);
        EXPECT_EQ(Pane()->GetNodeCount(), 3);
        EXPECT_EQ(Pane()->GetConnectionCount(), 2);
        EXPECT_FALSE(Doc().IsModified());
    }
    // The same text pasted whole afterwards: the refusals left nothing behind.
    QGuiApplication::clipboard()->setText(good);
    FocusPane();
    w.Item("PasteItem")->trigger();
    EXPECT_EQ(Doc().ContraptionCount(), 5);

    for (const char* text : {"contraptions:", " contraptions:\n\tGain\tGain_9\n", "hello", ""}) {
        SCOPED_TRACE(text);
        prompter.boxes.clear();
        QGuiApplication::clipboard()->setText(QString::fromLatin1(text));
        FocusPane();
        EXPECT_FALSE(w.Item("PasteItem")->isEnabled());
        w.EditPaste();
        EXPECT_TRUE(prompter.boxes.empty());
        EXPECT_EQ(Doc().ContraptionCount(), 5);
    }
}

TEST_F(MainWindowServices, ReopenListsTheClosedDocumentsWithOddPathsAndOpensEachExactly)
{
    TMainForm& w = Start({}, Services());
    w.FileMenuAboutToShow();
    EXPECT_FALSE(w.Item("FileReopenItem")->isEnabled());
    // Documents of one, two and three contraptions under odd names, each closed by New.
    const QString names[] = {QStringLiteral("a & b.pfz"), QStringLiteral("ünï côdé.pfz"),
                             QStringLiteral("tab\there [1].pfz")};
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k <= i; ++k)
            Doc().CreateContraptionByType("Gain");
        SaveAs(Path(names[i].toUtf8().constData()));
        w.FileNew();
    }
    w.FileMenuAboutToShow();
    ASSERT_TRUE(w.Item("FileReopenItem")->isEnabled());
    QMenu* reopen = w.findChild<QMenu*>("FileReopenMenu");
    ASSERT_EQ(reopen->actions().size(), 3);
    EXPECT_EQ(reopen->actions()[0]->text(), "&0 " + Path("tab?here [1].pfz"));
    EXPECT_EQ(reopen->actions()[1]->text(), "&1 " + Path("ünï côdé.pfz"));
    EXPECT_EQ(reopen->actions()[2]->text(), "&2 " + Path("a && b.pfz"));

    // Each entry opens its own file; the document it replaced (none while untitled) becomes the
    // first entry.
    reopen->actions()[0]->trigger();
    EXPECT_EQ(w.windowTitle().toStdString(), "tab\there [1] - Pebblefuzz");
    EXPECT_EQ(Doc().ContraptionCount(), 3);
    w.FileMenuAboutToShow();
    reopen->actions()[2]->trigger();
    EXPECT_EQ(w.windowTitle().toStdString(), "a & b - Pebblefuzz");
    EXPECT_EQ(Doc().ContraptionCount(), 1);
    w.FileMenuAboutToShow();
    EXPECT_EQ(reopen->actions()[0]->text(), "&0 " + Path("tab?here [1].pfz"));
    EXPECT_EQ(reopen->actions()[2]->text(), "&2 " + Path("a && b.pfz"));

    // A file that has gone: the error is shown and its entry stays.
    ASSERT_TRUE(QFile::remove(Path("ünï côdé.pfz")));
    prompter.boxes.clear();
    reopen->actions()[1]->trigger();
    EXPECT_EQ(prompter.boxes.size(), 1u);
    EXPECT_EQ(w.windowTitle().toStdString(), "a & b - Pebblefuzz");
    w.FileMenuAboutToShow();
    ASSERT_EQ(reopen->actions().size(), 3);
    EXPECT_EQ(reopen->actions()[1]->text(), "&1 " + Path("ünï côdé.pfz"));

    // Kept for the next run, path for path, and read back by it.
    window.reset();
    EXPECT_EQ(settings->TryText("Closed Files", "File_0"), Path("tab\there [1].pfz"));
    EXPECT_EQ(settings->TryText("Closed Files", "File_1"), Path("ünï côdé.pfz"));
    EXPECT_EQ(settings->TryText("Closed Files", "File_2"), Path("a & b.pfz"));
    EXPECT_EQ(settings->TryText("Closed Files", "File_3"), std::nullopt);
    TMainForm& next = Start({}, Services());
    next.FileMenuAboutToShow();
    reopen = next.findChild<QMenu*>("FileReopenMenu");
    ASSERT_EQ(reopen->actions().size(), 3);
    reopen->actions()[2]->trigger();
    EXPECT_EQ(next.windowTitle().toStdString(), "a & b - Pebblefuzz");
}

TEST_F(MainWindowServices, StartAndCloseKeepPlacementSearchPathsAndTheAssociation)
{
    // Saved on a larger screen; the search list holds a folder with a sound in it.
    ASSERT_TRUE(QDir(dir.path()).mkpath("sounds"));
    WriteSound(Path("sounds/kick.wav"));
    settings->WriteInteger("Main Window", "Left", 900);
    settings->WriteInteger("Main Window", "Top", 30);
    settings->WriteInteger("Main Window", "Width", 1200);
    settings->WriteInteger("Main Window", "Height", 700);
    settings->WriteInteger("Main Window", "Maximized", 0);
    settings->WriteInteger("Main Window", "StatusBar", 0);
    settings->WriteText("SFPaths", "Path_0", Path("sounds"));
    settings->WriteText("SFPaths", "Path_1", QStringLiteral("/srv/x/"));
    settings->WriteText("SFPaths", "Path_2", QStringLiteral("/srv/y/"));
    pf::FixedScreenGeometry screen(QSize(800, 600));
    pf::SetScreenGeometry(&screen);

    TMainForm& w = Start({}, Services());
    pf::SetScreenGeometry(nullptr);
    // Centred across (the platform may push it right past its frame's edge).
    EXPECT_EQ(w.geometry().size(), QSize(800, 600));
    EXPECT_EQ(w.geometry().top(), 30);
    EXPECT_NEAR(w.geometry().left(), 0, 2);
    EXPECT_FALSE(w.windowState() & Qt::WindowMaximized);
    EXPECT_FALSE(w.statusBar()->isVisibleTo(&w));

    EXPECT_EQ(pf::GetSoundfileSearchList(), (std::vector<std::string>{Path("sounds/").toStdString(), "/srv/x/", "/srv/y/"}));
    EXPECT_EQ(pf::SoundfilePathToOpen("kick.wav"), Path("sounds/kick.wav").toStdString());
    EXPECT_EQ(pf::SoundfilePathToOpen("nowhere.wav"), std::nullopt);

    const fs::path data = dir.filePath("data").toStdString();
    EXPECT_NE(ReadAll(data / "applications" / "pebblefuzz.desktop").find("Exec=\"/opt/pebble fuzz/pebblefuzz\" %f\n"),
              std::string::npos);
    EXPECT_NE(ReadAll(data / "mime" / "packages" / "pebblefuzz.xml").find("<glob pattern=\"*.pfz\"/>"),
              std::string::npos);
    EXPECT_EQ(cacheTools, (std::vector<std::string>{"update-mime-database", "update-desktop-database"}));
    EXPECT_FALSE(fs::exists(fs::path(dir.filePath("home").toStdString()) / ".local"));

    // The list as the settings dialog left it is written as the window closes.
    pf::SetSoundfileSearchList({"/srv/a/", "/srv/b/"});
    w.setGeometry(20, 40, 500, 400);
    w.close();
    EXPECT_EQ(settings->TryText("SFPaths", "Path_1"), QStringLiteral("/srv/b/"));
    EXPECT_EQ(settings->TryText("SFPaths", "Path_2"), std::nullopt);
    window.reset();
    EXPECT_EQ(settings->TryInteger("Main Window", "Left"), 20);
    EXPECT_EQ(settings->TryInteger("Main Window", "Width"), 500);
    EXPECT_EQ(settings->TryInteger("Main Window", "StatusBar"), 0);

    // The next start registers nothing anew: the files are as they should be.
    cacheTools.clear();
    Start({}, Services());
    EXPECT_TRUE(cacheTools.empty());
    EXPECT_EQ(pf::GetSoundfileSearchList(), (std::vector<std::string>{"/srv/a/", "/srv/b/"}));
}

TEST_F(MainWindowServices, HelpShowsThePagesByContextAndSaysWhenNoViewerExists)
{
    TMainForm& w = Start({}, Services());
    w.findChild<QAction*>("HelpKey")->trigger();
    w.Item("HelpTopicsItem")->trigger();
    PFContraption* out = Doc().CreateContraptionByType("SoundOut");
    ASSERT_NE(out, nullptr);
    w.RebuildPatcherFromDocument();
    Select({out});
    w.PatcherHelp();
    EXPECT_EQ(opened, (std::vector<std::string>{"index.html", "index.html", "1001.html"}));
    EXPECT_TRUE(prompter.boxes.empty());

    viewer = false;
    w.HelpTopics();
    ASSERT_EQ(prompter.boxes.size(), 1u);
    EXPECT_TRUE(prompter.boxes[0].text.startsWith("No program to show web pages"));
    EXPECT_EQ(prompter.boxes[0].icon, pf::PromptIcon::Warning);
}

// F1 in a contraption's editor window opens the contraption's page, as the window's "?" button
// does, wherever the focus is in it: the window itself (after a click on its background), one of
// its combo boxes, that combo box's open list. Elsewhere in the main window F1 opens the contents.
// Before, F1 in an editor window opened the contents too (the click gave the focus to the pane
// around the window), and nothing at all while a list was open.
TEST_F(MainWindowServices, F1InAnEditorWindowOpensItsContraptionsPage)
{
    TMainForm& w = Start({}, Services());
    pf::InstallSoundIoWindows({});
    PFContraption* out = Doc().CreateContraptionByType("SoundOut");
    ASSERT_NE(out, nullptr);
    w.RebuildPatcherFromDocument();
    out->ShowForm();
    auto* form = dynamic_cast<TSoundOutForm*>(out->FormState().Form());
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    // A file to record to, so that its combo boxes are enabled.
    PFSoundfileDialog::SetExecuteHook([this](PFSoundfileDialog& dialog, QWidget*) {
        dialog.FileName = dir.filePath("take.wav");
        return true;
    });
    QTest::mouseClick(form->FilePanel()->OpenButton(), Qt::LeftButton);
    PFSoundfileDialog::SetExecuteHook({});
    const auto f1 = [&](QWidget* focus) {
        opened.clear();
        QTest::keyClick(focus, Qt::Key_F1);
        return opened;
    };
    const std::vector<std::string> page{"1001.html"};

    form->HelpButton()->OnClick(form->HelpButton());
    EXPECT_EQ(opened, page) << "the \"?\" button";

    QTest::mouseClick(form, Qt::LeftButton, {}, QPoint(form->width() / 2, form->height() - 4));
    ASSERT_EQ(QApplication::focusWidget(), form) << "a click on the window's background";
    EXPECT_EQ(f1(form), page);

    QComboBox* recMode = form->RecModeComboBox();
    recMode->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), recMode);
    EXPECT_EQ(f1(recMode), page) << "a combo box";

    recMode->showPopup();
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 10000));
    QWidget* list = QApplication::focusWidget();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->window(), QApplication::activePopupWidget());
    EXPECT_EQ(f1(list), page) << "a combo box's open list";
    recMode->hidePopup();

    FocusPane();
    ASSERT_EQ(QApplication::focusWidget(), Pane());
    EXPECT_EQ(f1(Pane()), std::vector<std::string>{"index.html"}) << "the patcher";
    form->Close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    pf::UninstallSoundIoWindows();
}

// A document names its soundfile relative to its own folder: the file is found as the document
// is read, whichever way it is opened, and the folder follows the document.
TEST_F(MainWindowServices, ASoundfileBesideTheDocumentIsFoundWhileItIsRead)
{
    TMainForm& w = Start({}, Services());
    ASSERT_TRUE(QDir(dir.path()).mkpath("song"));
    WriteSound(Path("song/beside.wav"));
    PFContraption* in = Doc().CreateContraptionByType("SoundIn");
    ASSERT_NE(in, nullptr);
    static_cast<PFSoundIn&>(in->Processor()).inputFile.SetValue(std::string_view("beside.wav"));
    SaveAs(Path("song/song.pfz"));
    EXPECT_EQ(pf::SoundfileSearchSnapshot()->documentDirectory, Path("song/").toStdString());
    w.FileNew();
    EXPECT_EQ(pf::SoundfileSearchSnapshot()->documentDirectory, "");

    auto fileIsGood = [&] {
        PFContraption* c = Doc().ContraptionCount() == 1 ? Doc().GetContraption(0) : nullptr;
        return c && static_cast<PFSoundIn&>(c->Processor()).fileIsGood.Get();
    };
    chooser.answers.push_back(Path("song/song.pfz"));
    w.FileOpen();
    EXPECT_TRUE(fileIsGood());
    EXPECT_EQ(pf::SoundfileSearchSnapshot()->documentDirectory, Path("song/").toStdString());
    w.FileNew();
    w.ReopenDocument(Path("song/song.pfz"));
    EXPECT_TRUE(fileIsGood());
    // An open that fails leaves the folder of the document that stays.
    w.FileNew();
    w.ReopenDocument(Path("song/missing.pfz"));
    EXPECT_EQ(pf::SoundfileSearchSnapshot()->documentDirectory, "");
}

TEST_F(MainWindowServices, F4OpensTheSettingsDialogAndOkAppliesIt)
{
    TMainForm& w = Start({}, Services());
    ASSERT_TRUE(w.Item("SettingsItem")->isEnabled());
    std::string row;
    dialogs.actions.push_back([&](QDialog& d) {
        auto& form = static_cast<TSettingsForm&>(d);
        row = form.OutputGrid()->item(0, 1)->text().toStdString();
        form.ChooseOutputDevice(0, 0);
        form.OkButton()->click();
    });
    w.Item("SettingsItem")->trigger();
    EXPECT_EQ(dialogs.shown, std::vector<std::string>{"SettingsForm"});
    EXPECT_EQ(row, " Out");
    EXPECT_EQ(engine->outDevice[0], 0);
    // Its Help button shows the dialog's own page.
    dialogs.actions.push_back([](QDialog& d) { static_cast<TSettingsForm&>(d).HelpButton()->click(); });
    w.Item("SettingsItem")->trigger();
    EXPECT_EQ(opened, std::vector<std::string>{"2003.html"});
}
