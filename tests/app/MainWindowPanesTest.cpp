// The main window's panes, the View menu and the Views toolbar, the splitters, the notes window,
// the volume control and the Edit commands on a text control.

#include "MainWindowFixture.h"

#include <QClipboard>
#include <QWindow>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>

#include "app/PaneLayout.h"
#include "app/TNotesForm.h"
#include "controls/TPatternedScrollBox.h"
#include "controls/WinSplit.h"
#include "tests/controls/ControlTestSupport.h"
#include "toolbars/Toolbar.h"
#include "toolbars/ToolbarButton.h"

using namespace apptest;

namespace {

class MainWindowPanes : public MainWindowFixture {
protected:
    TToolbarButtonKS* Button(const char* name) const { return window->findChild<TToolbarButtonKS*>(name); }
    // The notes window as the active window (a tool window counts as active while its owner is,
    // so wait for the system's focus) and its memo focused.
    void FocusNotes(TMainForm& w)
    {
        w.NotesForm()->windowHandle()->requestActivate();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == w.NotesForm()->windowHandle(); }));
        w.NotesForm()->Memo()->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), w.NotesForm()->Memo());
    }
    // The document as saved: nothing to save.
    void Unmodify()
    {
        chooser.answers.push_back(Path("panes.pfz"));
        window->FileSaveAs();
        ASSERT_FALSE(Doc().IsModified());
    }
};

} // namespace

TEST_F(MainWindowPanes, TheViewCommandsAndButtonsShowAndHidePanesAndMarkTheDocument)
{
    TMainForm& w = Start();
    Unmodify();
    QWidget* patcher = w.Content()->PatcherHostPanel();
    QWidget* properties = w.PropertiesScrollBox();
    const int clientWidth = w.Content()->width();

    // F6: the properties go and the patcher fills the width.
    w.Item("PropertiesPaneItem")->trigger();
    EXPECT_FALSE(properties->isVisible());
    EXPECT_FALSE(w.Content()->WinSplit1()->isVisible());
    EXPECT_EQ(patcher->width(), clientWidth);
    EXPECT_FALSE(w.Item("PropertiesPaneItem")->isChecked());
    EXPECT_FALSE(Button("PropertiesPaneToolButton")->Down());
    EXPECT_TRUE(Doc().IsModified());

    // The toolbar button brings them back beside a patcher of its kept width.
    QTest::mouseClick(Button("PropertiesPaneToolButton"), Qt::LeftButton);
    EXPECT_TRUE(properties->isVisible());
    EXPECT_EQ(patcher->width(), 180);
    EXPECT_TRUE(w.Item("PropertiesPaneItem")->isChecked());
    EXPECT_TRUE(Button("PropertiesPaneToolButton")->Down());

    // With only the automation pane left it fills the area, without a splitter.
    w.Item("PatcherPaneItem")->trigger();
    w.Item("PropertiesPaneItem")->trigger();
    EXPECT_EQ(w.AutomationPanel()->geometry(), w.Content()->rect());
    EXPECT_FALSE(w.Content()->WinSplit2()->isVisible());
    EXPECT_FALSE(w.Content()->WinSplit1()->isVisible());

    // F7 hides it; all three are gone.
    w.Item("AutomationPaneItem")->trigger();
    EXPECT_FALSE(w.AutomationPanel()->isVisible());
    EXPECT_FALSE(w.IsPatcherPaneVisible() || w.IsPropertiesPaneVisible() || w.IsAutomationPaneVisible());
}

TEST_F(MainWindowPanes, ASplitterDragSizesThePatcherAndMarksTheDocument)
{
    TMainForm& w = Start();
    Unmodify();
    TWinSplit* split = w.Content()->WinSplit1();
    const QPoint grip(1, split->height() / 2);
    pf::test::Press(split, grip);
    pf::test::Move(split, grip + QPoint(120, 0));
    pf::test::Release(split, grip + QPoint(120, 0));
    // The patcher takes the splitter's size and the layout follows it.
    const int width = w.Content()->PatcherHostPanel()->width();
    EXPECT_GE(width, 295);
    EXPECT_LE(width, 305);
    EXPECT_EQ(w.Content()->Layout().PatcherWidth(), width);
    EXPECT_EQ(split->x(), width);
    EXPECT_EQ(w.PropertiesScrollBox()->x(), width + 3);
    EXPECT_EQ(w.PropertiesScrollBox()->x() + w.PropertiesScrollBox()->width(), w.Content()->width());
    EXPECT_TRUE(Doc().IsModified());
    // The layout keeps the size: hiding and showing the properties leaves it.
    w.SetPropertiesPaneVisible(false);
    w.SetPropertiesPaneVisible(true);
    EXPECT_EQ(w.Content()->PatcherHostPanel()->width(), width);
}

TEST_F(MainWindowPanes, TheStatusBarAndTheToolbarsAreShownFromTheViewMenu)
{
    TMainForm& w = Start();
    w.Item("StatusBarItem")->trigger();
    EXPECT_FALSE(w.statusBar()->isVisible());
    w.ViewMenuAboutToShow();
    EXPECT_FALSE(w.Item("StatusBarItem")->isChecked());
    w.Item("StatusBarItem")->trigger();
    EXPECT_TRUE(w.statusBar()->isVisible());

    w.ToolbarsMenuAboutToShow();
    EXPECT_TRUE(w.Item("ViewsItem")->isChecked());
    w.Item("ViewsItem")->trigger();
    EXPECT_FALSE(w.ViewsToolbar()->Visible());
    EXPECT_FALSE(w.Item("ViewsItem")->isChecked());
    w.Item("ViewsItem")->trigger();
    EXPECT_TRUE(w.ViewsToolbar()->Visible());
}

TEST_F(MainWindowPanes, TheNotesWindowGoesBesideThePropertiesAndItsCloseBoxIsTheNotesCommand)
{
    TMainForm& w = Start();
    Unmodify();
    TNotesForm* notes = w.NotesForm();
    EXPECT_EQ(notes->BoundsLeft(), TNotesForm::kNeverPlaced);

    w.ShowNotesWindow();
    const QWidget* client = w.PropertiesScrollBox()->viewport();
    const QPoint corner = client->mapToGlobal(QPoint(client->width(), 0));
    EXPECT_EQ(notes->pos(), QPoint(corner.x() - notes->width() - 5, corner.y() + 5));
    EXPECT_TRUE(w.Item("NotesWindowItem")->isChecked());
    QCoreApplication::processEvents();
    EXPECT_FALSE(Doc().IsModified());  // placed by the program, not moved by the user

    // The close box hides it as the Notes command does.
    notes->close();
    EXPECT_FALSE(notes->isVisible());
    EXPECT_FALSE(w.Item("NotesWindowItem")->isChecked());
    EXPECT_FALSE(window->findChild<TToolbarButtonKS*>("NotesWindowToolButton")->Down());
    EXPECT_TRUE(Doc().IsModified());

    // Typing marks the document; a move by the user does too.
    Unmodify();
    w.Item("NotesWindowItem")->trigger();
    Unmodify();
    notes->Memo()->insertPlainText("tempo: slow");
    EXPECT_TRUE(Doc().IsModified());
    Unmodify();
    notes->move(notes->pos() + QPoint(-40, 30));
    EXPECT_TRUE(Doc().IsModified());
}

TEST(NotesPlacement, AWindowOffTheScreenComesBackBesideThePropertiesCorner)
{
    const QRect screen(0, 0, 1000, 800);
    const QPoint corner(900, 100);
    struct Row {
        QRect window;
        QRect placed;
    } rows[] = {
        // Where it was, inside the screen.
        {{100, 200, 300, 170}, {100, 200, 300, 170}},
        // Beyond the right edge, above the top: beside the corner.
        {{1000, -4, 300, 170}, {595, 105, 300, 170}},
        // Within 15 pixels of the right and bottom edges: pulled to 15 pixels.
        {{990, 790, 300, 170}, {985, 785, 300, 170}},
        // Larger than the screen: shrunk to it.
        {{-10, 10, 1200, 900}, {-105, 10, 1000, 800}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(PlaceNotesWindow(r.window.topLeft(), r.window.size(), corner, screen), r.placed)
            << r.window.x() << "," << r.window.y();
    // Never placed: beside the corner, 5 pixels in.
    EXPECT_EQ(PlaceNotesWindow(std::nullopt, QSize(300, 170), corner, screen), QRect(595, 105, 300, 170));
}

TEST_F(MainWindowPanes, VolumeControlStartsTheFirstMixerInstalledAndIsOffWithoutOne)
{
    TMainForm& w = Start();
    struct Row {
        std::vector<QString> installed;
        std::optional<pf::VolumeControl::Command> started;
    } rows[] = {
        {{}, std::nullopt},
        {{"alsamixer"}, std::nullopt},  // no terminal to run it in
        {{"alsamixer", "x-terminal-emulator"}, pf::VolumeControl::Command{"/bin/x-terminal-emulator", {"-e", "/bin/alsamixer"}}},
        {{"qpwgraph", "alsamixer", "x-terminal-emulator"}, pf::VolumeControl::Command{"/bin/qpwgraph", {}}},
        {{"qpwgraph", "pavucontrol"}, pf::VolumeControl::Command{"/bin/pavucontrol", {}}},
    };
    for (const Row& r : rows) {
        std::vector<pf::VolumeControl::Command> started;
        w.SetVolumeControl(pf::VolumeControl(
            [&](const QString& program) {
                return std::find(r.installed.begin(), r.installed.end(), program) != r.installed.end()
                           ? "/bin/" + program
                           : QString();
            },
            [&](const pf::VolumeControl::Command& c) {
                started.push_back(c);
                return true;
            }));
        w.ViewMenuAboutToShow();
        EXPECT_EQ(w.Item("VolumeControlItem")->isEnabled(), r.started.has_value());
        w.Item("VolumeControlItem")->trigger();
        if (r.started) {
            ASSERT_EQ(started.size(), 1u);
            EXPECT_EQ(started[0], *r.started);
        } else {
            EXPECT_TRUE(started.empty());
        }
    }
}

namespace {

struct MemoEdit {
    const char* what;
    int selectFrom;  // -1: no selection, cursor at the end
    int selectTo;
    void (TMainForm::*command)();
    const char* text;       // the memo's text afterwards
    const char* clipboard;  // the clipboard's text afterwards
};

class MemoEdits : public MainWindowPanes, public ::testing::WithParamInterface<MemoEdit> {};

} // namespace

TEST_P(MemoEdits, TheEditMenuActsOnTheFocusedNotes)
{
    const MemoEdit& e = GetParam();
    TMainForm& w = Start();
    w.ShowNotesWindow();
    QPlainTextEdit* memo = w.NotesForm()->Memo();
    memo->setPlainText("hello world");
    QGuiApplication::clipboard()->setText("pasted");
    FocusNotes(w);
    QTextCursor cursor = memo->textCursor();
    if (e.selectFrom < 0) {
        cursor.movePosition(QTextCursor::End);
    } else {
        cursor.setPosition(e.selectFrom);
        cursor.setPosition(e.selectTo, QTextCursor::KeepAnchor);
    }
    memo->setTextCursor(cursor);
    w.UpdateEditControls();
    const bool selection = e.selectFrom >= 0 && e.selectFrom != e.selectTo;
    EXPECT_EQ(w.Item("CutItem")->isEnabled(), selection);
    EXPECT_EQ(w.Item("CopyItem")->isEnabled(), selection);
    EXPECT_EQ(w.Item("ClearItem")->isEnabled(), selection);
    EXPECT_TRUE(w.Item("PasteItem")->isEnabled());
    EXPECT_TRUE(w.Item("SelectAllItem")->isEnabled());
    (w.*e.command)();
    EXPECT_EQ(memo->toPlainText().toStdString(), e.text);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), e.clipboard);
}

INSTANTIATE_TEST_SUITE_P(
    MainWindowPanes, MemoEdits,
    ::testing::Values(MemoEdit{"Cut", 6, 11, &TMainForm::EditCut, "hello ", "world"},
                      MemoEdit{"Copy", 6, 11, &TMainForm::EditCopy, "hello world", "world"},
                      MemoEdit{"Paste", -1, 0, &TMainForm::EditPaste, "hello worldpasted", "pasted"},
                      MemoEdit{"Clear", 0, 6, &TMainForm::EditClear, "world", "pasted"},
                      MemoEdit{"ClearWithoutSelection", -1, 0, &TMainForm::EditClear, "hello world", "pasted"},
                      MemoEdit{"SelectAll", -1, 0, &TMainForm::EditSelectAll, "hello world", "pasted"}),
    [](const ::testing::TestParamInfo<MemoEdit>& info) { return std::string(info.param.what); });

TEST_F(MainWindowPanes, UndoInTheNotesTakesBackAClear)
{
    TMainForm& w = Start();
    w.ShowNotesWindow();
    QPlainTextEdit* memo = w.NotesForm()->Memo();
    memo->setPlainText("keep this");
    FocusNotes(w);
    w.EditSelectAll();
    w.EditClear();
    EXPECT_EQ(memo->toPlainText().toStdString(), "");
    EXPECT_TRUE(w.Item("UndoItem")->isEnabled());
    w.EditUndo();
    EXPECT_EQ(memo->toPlainText().toStdString(), "keep this");
}
