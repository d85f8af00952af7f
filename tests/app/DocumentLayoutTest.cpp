// The document's layout sections (pane sizes and visibility, the notes) written and read back
// through the real main window, values from a document kept within what the window can show, the
// document's questions to the user, and the report of unavailable contraption types.

#include "MainWindowFixture.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>

#include "app/PebbleDocDialogs.h"
#include "app/TNotesForm.h"
#include "app/TUnknownContraptionsForm.h"
#include "patch/PFDocumentFile.h"

using namespace apptest;

namespace {

// Adds to the shared window fixture what the layout tests need: saving through the Save As command
// and reading back the raw text, opening a document made of chosen layout sections, and putting
// the notes in a known state. The helpers reach through `window`, so a test calls Start() before
// using them. Tests compare either the bytes written to disk or what the panes and the notes
// report after reading.
class DocumentLayout : public MainWindowFixture {
protected:
    pf::PaneLayout& Layout() const { return window->Content()->Layout(); }

    // Saves the document under a new name and returns the file's text.
    std::string Save(const char* name)
    {
        // The answer is queued before the command, because FileSaveAs() asks for the name while it
        // runs. The document then carries this name, and a second Save() with the same name writes
        // over the file.
        chooser.answers.push_back(Path(name));
        window->FileSaveAs();
        QFile f(Path(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll().toStdString();
    }

    // A document of nothing but these layout sections, opened.
    void OpenLayout(const std::string& sections)
    {
        // The sections go between the tempo and the contraptions, the place where the program
        // writes them itself. A failed ASSERT here leaves just this helper, and the calling test
        // runs on.
        const QString path = Path("layout.pfz");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write((".pfz 0.6\r\ntempo:\r\n\t120\r\n" + sections + "contraptions:\r\nconnections:\r\ncontrollers:\r\nend\r\n")
                    .c_str());
        // Closing flushes the buffered text to disk. Without it ReopenDocument() could read a
        // short or empty file.
        f.close();
        window->ReopenDocument(path);
    }

    bool ReportedDamaged() const
    {
        // Looks through the boxes recorded so far, not just the newest, so a caller that opens
        // several documents has to clear prompter.boxes before each one.
        for (const auto& box : prompter.boxes) {
            if (box.text.toStdString() == pf::kDamagedMessage)
                return true;
        }
        return false;
    }

    void SetNotes(const QString& text, bool shown, QRect bounds = QRect(100, 120, 300, 180))
    {
        // Place and size go in separately because the place is optional. The default rectangle
        // appears in a saved file as "100 120 300 180", after the flag for shown or hidden.
        window->NotesForm()->SetBounds(bounds.topLeft(), bounds.size());
        window->NotesForm()->Memo()->setPlainText(text);
        window->SetNotesWindowVisible(shown);
    }
};

} // namespace

TEST_F(DocumentLayout, TheSectionsAreWrittenInTheirOrderAfterTheTempo)
{
    // The patcher width is written twice, as splitter and as the first value of visual1. The
    // automation height is written although the pane is hidden, so visual2 reads 150, then 0. Each
    // notes line gets one tab in front: the empty line becomes a lone tab, and "\tthree" ends up
    // with two.
    TMainForm& w = Start();
    Layout().SetPatcherWidth(210);
    w.Content()->Apply();
    w.HideAutomationPane();
    Layout().SetAutomationHeight(150);
    SetNotes("one\n\n\tthree", true);
    const std::string text = Save("written.pfz");
    EXPECT_NE(text.find("tempo:\r\n\t120\r\n"
                        "splitter:\r\n\t210\r\n"
                        "visual1:\r\n\t210\r\n\t1\r\n\t1\r\n"
                        "visual2:\r\n\t150\r\n\t0\r\n"
                        "notes:\r\n\t1 100 120 300 180\r\n\tone\r\n\t\r\n\t\tthree\r\n"
                        "contraptions:\r\n"),
              std::string::npos)
        << text;
}

TEST_F(DocumentLayout, ASavedLayoutComesBackWithTheDocument)
{
    // The values differ from those set after FileNew() below, for example 240 against 100 for the
    // patcher, so a section that was not read back would show up as the other layout.
    TMainForm& w = Start();
    Layout().SetPatcherWidth(240);
    w.Content()->Apply();
    Layout().SetAutomationHeight(140);
    w.HideAutomationPane();
    w.HidePropertiesPane();
    SetNotes("first line\nsecond, 1.5 numbers", true, QRect(60, 80, 320, 200));
    Save("kept.pfz");

    // Another layout, and no notes.
    w.FileNew();
    w.ShowPropertiesPane();
    w.ShowAutomationPane();
    Layout().SetPatcherWidth(100);
    w.Content()->Apply();
    // Checks the starting point: a new document hides the notes window, so finding it visible
    // later must come from the file.
    ASSERT_FALSE(w.IsNotesWindowVisible());

    w.ReopenDocument(Path("kept.pfz"));
    // The boxes are not cleared in this test, so this covers the save, the new document and the
    // reopening: none of them asked or reported anything.
    EXPECT_TRUE(prompter.boxes.empty());
    EXPECT_TRUE(w.IsPatcherPaneVisible());
    EXPECT_FALSE(w.IsPropertiesPaneVisible());
    EXPECT_FALSE(w.IsAutomationPaneVisible());
    EXPECT_EQ(Layout().PatcherWidth(), 240);
    EXPECT_EQ(Layout().AutomationHeight(), 140);
    EXPECT_TRUE(w.IsNotesWindowVisible());
    EXPECT_EQ(w.NotesForm()->Memo()->toPlainText().toStdString(), "first line\nsecond, 1.5 numbers");
    EXPECT_EQ(w.NotesForm()->Bounds(), QRect(60, 80, 320, 200));
    // Applying the layout while reading must not count as a change by the user, or a document just
    // opened would ask to be saved.
    EXPECT_FALSE(Doc().IsModified());
    // The View menu and the Views toolbar say the same.
    EXPECT_FALSE(w.Item("PropertiesPaneItem")->isChecked());
    EXPECT_TRUE(w.Item("NotesWindowItem")->isChecked());
}

TEST_F(DocumentLayout, NotesTextsComeBackLineForLine)
{
    TMainForm& w = Start();
    struct Row {
        const char* what;
        QString text;
        bool shown;
        bool section;
    };
    // The section is left out in just one case, empty text in a hidden window. Shown but empty
    // notes still need it, since the flag has to come back. The tab and empty-line rows check that
    // reading removes exactly one leading tab per line and keeps a final line break.
    const Row rows[] = {
        {"hidden and empty: no section", "", false, false},
        {"shown and empty", "", true, true},
        {"hidden with text", "kept", false, true},
        {"an empty middle line", "one\n\nthree", false, true},
        {"a line that begins with a tab", "\tindented\nplain", false, true},
        {"a last empty line", "end\n", false, true},
        {"a long line", QString(6000, QLatin1Char('x')), false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        SetNotes(r.text, r.shown);
        const std::string text = Save("notes.pfz");
        // The line break in front ties the match to the start of a line. Notes text is written
        // behind a tab, so it cannot be mistaken for the section's name.
        EXPECT_EQ(text.find("\r\nnotes:\r\n") != std::string::npos, r.section);
        // Reading clears the notes first, then takes the document's.
        SetNotes("left over", true);
        // The text put in after the save has changed the document, so reopening asks whether to
        // save. Answering No keeps the file as Save() wrote it.
        prompter.answers.push_back(pf::PromptAnswer::No);  // not saved
        w.ReopenDocument(Path("notes.pfz"));
        EXPECT_EQ(w.NotesForm()->Memo()->toPlainText(), r.text);
        EXPECT_EQ(w.IsNotesWindowVisible(), r.shown);
    }
}

TEST_F(DocumentLayout, ValuesFromADocumentAreKeptWithinWhatTheWindowCanShow)
{
    TMainForm& w = Start();
    // The notes rows are measured against the available area of the window's own screen, so the
    // expected limits follow the machine the test runs on.
    const QRect screen = w.screen()->availableGeometry();
    struct Row {
        const char* what;
        std::string sections;
        bool damaged;
        std::function<void()> check;
    };
    // Each row gives the sections, whether the document counts as damaged, and a check run after
    // opening. Too large a value is cut to fit without a message, while a negative width, a flag
    // other than 0 or 1, or missing bounds is reported. Widths of 180 in the checks are the value
    // set before each row.
    const Row rows[] = {
        {"a patcher wider than the area", "splitter:\r\n\t100000\r\n", false,
         [&] { EXPECT_EQ(Layout().PatcherWidth(), Layout().ClientWidth() - 30); }},
        {"both width sections, the last one applies", "splitter:\r\n\t150\r\nvisual1:\r\n\t190\r\n\t1\r\n\t1\r\n", false,
         [&] { EXPECT_EQ(Layout().PatcherWidth(), 190); }},
        {"a negative width is refused", "splitter:\r\n\t-5\r\n", true,
         [&] { EXPECT_EQ(Layout().PatcherWidth(), 180); }},
        {"a flag of 2 is refused; what came before stands", "visual1:\r\n\t200\r\n\t0\r\n\t2\r\n", true,
         [&] {
             // The first flag, 0, has already hidden the patcher when the 2 is refused. The
             // properties pane stays shown, and the width still reads 180, not the 200 of the
             // section.
             EXPECT_FALSE(w.IsPatcherPaneVisible());
             EXPECT_TRUE(w.IsPropertiesPaneVisible());
             EXPECT_EQ(Layout().PatcherWidth(), 180);
         }},
        {"an automation pane taller than the area", "visual2:\r\n\t99999\r\n\t1\r\n", false,
         [&] {
             EXPECT_TRUE(w.IsAutomationPaneVisible());
             EXPECT_LE(Layout().Automation().height(), Layout().ClientHeight() - 30);
             EXPECT_GE(Layout().Properties().height(), 30);
         }},
        {"a hidden automation pane keeps its height", "visual2:\r\n\t150\r\n\t0\r\n", false,
         [&] {
             EXPECT_FALSE(w.IsAutomationPaneVisible());
             // The height of a hidden pane has no visible effect, so the pane is shown first and
             // its real height measured.
             w.ShowAutomationPane();
             EXPECT_EQ(Layout().Automation().height(), 150);
         }},
        {"a notes window larger than the screen", "notes:\r\n\t0 10 10 99999 99999\r\n\tx\r\n", false,
         [&] {
             EXPECT_LE(w.NotesForm()->width(), screen.width());
             EXPECT_LE(w.NotesForm()->height(), screen.height());
             EXPECT_EQ(w.NotesForm()->Memo()->toPlainText().toStdString(), "x");
         }},
        {"a notes window far off the screen comes back when shown",
         "notes:\r\n\t1 -99999999999 99999999999 300 200\r\n", false,
         [&] {
             // Both coordinates are beyond the range of a 32-bit integer, so reading has to cope
             // with overflow as well as bring the window back onto the screen.
             EXPECT_TRUE(w.IsNotesWindowVisible());
             EXPECT_TRUE(screen.contains(w.NotesForm()->geometry())) << w.NotesForm()->geometry().x();
         }},
        {"notes without their bounds", "notes:\r\n\t1 10\r\n\tlost\r\n", true,
         [&] {
             // The flag 1 was read, yet the window stays hidden and the line "lost" is dropped:
             // without a full set of bounds nothing of the section is used.
             EXPECT_FALSE(w.IsNotesWindowVisible());
             EXPECT_TRUE(w.NotesForm()->Memo()->toPlainText().isEmpty());
         }},
        {"the notes written a value a line", "notes:\r\n\t0\r\n\t40\r\n\t60\r\n\t320\r\n\t200\r\n\tfirst\r\n", false,
         [&] {
             // Line breaks separate the numbers as well as spaces do. After the flag and four
             // bounds the next line is text, here "first".
             EXPECT_EQ(w.NotesForm()->Bounds(), QRect(40, 60, 320, 200));
             EXPECT_EQ(w.NotesForm()->Memo()->toPlainText().toStdString(), "first");
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The designed layout before each document.
        w.FileNew();
        w.ShowPatcherPane();
        w.ShowPropertiesPane();
        w.HideAutomationPane();
        Layout().SetPatcherWidth(180);
        Layout().SetAutomationHeight(109);
        w.Content()->Apply();
        // Cleared after the reset and just before opening, so that ReportedDamaged() sees the
        // boxes of this row's document alone.
        prompter.boxes.clear();
        OpenLayout(r.sections);
        EXPECT_EQ(ReportedDamaged(), r.damaged);
        // A damaged document opens untitled: saving asks for a name.
        EXPECT_EQ(Doc().GetPath().has_value(), !r.damaged);
        r.check();
    }
}

TEST_F(DocumentLayout, TheDocumentsQuestionsMapTheUsersAnswers)
{
    Start();
    // This local object hides the fixture's member of the same name, the fake dialog runner, for
    // the rest of the test.
    PebbleDocDialogs dialogs(window.get(), [] { return std::optional<std::string>(); });
    struct Row {
        pf::PromptAnswer answer;
        bool save;
        bool cancelled;
    };
    for (const Row& r : {Row{pf::PromptAnswer::Yes, true, false}, Row{pf::PromptAnswer::No, false, false},
                         Row{pf::PromptAnswer::Cancel, false, true}}) {
        prompter.answers.push_back(r.answer);
        // Starts as the opposite of the expected value, so the check fails if AskSaveChanges()
        // leaves its out parameter untouched. The return value is false for both No and Cancel,
        // and the flag is what tells them apart.
        bool cancelled = !r.cancelled;
        EXPECT_EQ(dialogs.AskSaveChanges(cancelled), r.save);
        EXPECT_EQ(cancelled, r.cancelled);
    }
    prompter.answers.push_back(pf::PromptAnswer::Yes);
    EXPECT_TRUE(dialogs.ConfirmRevert());
    prompter.answers.push_back(pf::PromptAnswer::No);
    EXPECT_FALSE(dialogs.ConfirmRevert());
    EXPECT_EQ(prompter.boxes.back().text.toStdString(),
              "Reverting the document will discard all changes since the last save operation\n\n"
              "Are you sure you want to revert?");
    EXPECT_EQ(prompter.boxes.back().buttons, pf::PromptButtons::YesNo);

    // Cancel in the open dialog: none, and the remembered directory stays.
    const QString before = pf::DialogStartDirectory(pf::FileKind::Document);
    // No answer is queued in the chooser, which stands for the user cancelling. OpenCancelled()
    // then tells why no path came back.
    EXPECT_FALSE(dialogs.ChooseOpenPath().has_value());
    EXPECT_TRUE(dialogs.OpenCancelled());
    EXPECT_EQ(pf::DialogStartDirectory(pf::FileKind::Document), before);
    EXPECT_EQ(chooser.requests.back().filter.toStdString(), "Pebblefuzz document (*.pfz);;All files (*)");
}

TEST(UnknownContraptions, EachTypeOnceWithItsCountInNameOrder)
{
    // GroupUnknown() is static and needs no window, so this test does without the fixture. The
    // input repeats a name for each use: B, A, B, B gives A once and B three times, and an empty
    // list gives no rows.
    struct Row {
        std::vector<std::string> names;
        std::vector<std::pair<QString, int>> rows;
    };
    const Row rows[] = {
        {{"B", "A", "B", "B"}, {{"A", 1}, {"B", 3}}},
        {{"Zeta", "Bloom", "Mu", "Zeta"}, {{"Bloom", 1}, {"Mu", 1}, {"Zeta", 2}}},
        {{}, {}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(TUnknownContraptionsForm::GroupUnknown(r.names), r.rows);
    // Case counts: two spellings are two rows (in whichever order the user's language sorts them).
    const auto spellings = TUnknownContraptionsForm::GroupUnknown({"Echo", "echo", "Echo"});
    ASSERT_EQ(spellings.size(), 2u);
    // The order of the two rows depends on the language, so the test adds the counts, 2 + 1,
    // instead of naming which row holds which.
    EXPECT_EQ(spellings[0].second + spellings[1].second, 3);
    EXPECT_NE(spellings[0].first, spellings[1].first);
}

TEST_F(DocumentLayout, TheReportListsTheMissingTypesAndOkClosesIt)
{
    Start();
    // A document with three uses of one missing type and one of another, and one type we have.
    const QString path = Path("missing.pfz");
    {
        // The block ends the file object's life, which closes it and puts the text on disk before
        // the document is opened.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(".pfz 0.6\r\ntempo:\r\n\t120\r\ncontraptions:\r\n"
                "\tWarp\tWarp_1\t{ }\r\n\tSource\tSource_1\t{ }\r\n\tWarp\tWarp_2\t{ }\r\n"
                "\tBloom\tBloom_1\t{ }\r\n\tWarp\tWarp_3\t{ }\r\nconnections:\r\ncontrollers:\r\nend\r\n");
    }
    TUnknownContraptionsForm* form = window->findChild<TUnknownContraptionsForm*>();
    ASSERT_NE(form, nullptr);
    // Queued ahead of time: the fake runner plays this action when the report is shown during
    // ReopenDocument(), so the click happens inside that call.
    dialogs.actions.push_back([&](QDialog& d) {
        EXPECT_EQ(&d, form);
        QTest::mouseClick(form->Button1(), Qt::LeftButton);
    });
    window->ReopenDocument(path);
    EXPECT_EQ(dialogs.shown, std::vector<std::string>{"UnknownContraptionsForm"});
    EXPECT_EQ(form->result(), QDialog::Accepted);
    QTreeWidget* list = form->ListView1();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0).toStdString(), "Bloom");
    EXPECT_EQ(list->topLevelItem(0)->text(1).toStdString(), "1");
    EXPECT_EQ(list->topLevelItem(1)->text(0).toStdString(), "Warp");
    EXPECT_EQ(list->topLevelItem(1)->text(1).toStdString(), "3");
    EXPECT_EQ(list->headerItem()->text(0).toStdString(), "Contraption ");
    EXPECT_EQ(list->headerItem()->text(1).toStdString(), "Times Used");
    EXPECT_EQ(form->windowTitle().toStdString(), "Document Contains Unavailable Contraptions");
    EXPECT_TRUE(form->Memo1()->isReadOnly());
    EXPECT_TRUE(form->Memo1()->toPlainText().startsWith(
        "The selected Pebblefuzz document could not be opened successfully as \n"));
    // The rest was read into an untitled document.
    EXPECT_EQ(Doc().ContraptionCount(), 1);
    EXPECT_FALSE(Doc().GetPath().has_value());

    // A second report starts from an empty list.
    form->Fill({"Other"});
    // The form is the same object as before and held two rows, so a count of 1 shows that Fill()
    // replaces the list.
    EXPECT_EQ(form->ListView1()->topLevelItemCount(), 1);
}

TEST_F(DocumentLayout, ANotesWindowNeverPlacedIsStillUnplacedWhenOpenedAgain)
{
    TMainForm& w = Start();
    // A size without a place. In the file the missing coordinates are both written as 2147483647,
    // the largest signed 32-bit integer, and reading must turn that pair back into "no place"
    // instead of treating it as a position to pull onto the screen.
    w.NotesForm()->SetBounds(std::nullopt, QSize(308, 177));
    w.NotesForm()->Memo()->setPlainText("a note");
    const std::string text = Save("unplaced.pfz");
    EXPECT_NE(text.find("notes:\r\n\t0 2147483647 2147483647 308 177\r\n\ta note\r\n"), std::string::npos) << text;
    w.FileNew();
    w.ReopenDocument(Path("unplaced.pfz"));
    EXPECT_EQ(w.NotesForm()->Place(), std::nullopt);
    EXPECT_EQ(w.NotesForm()->Bounds(), std::nullopt);
    EXPECT_EQ(w.NotesForm()->size(), QSize(308, 177));
    // Shown, it goes beside the properties pane.
    w.ShowNotesWindow();
    // A place is chosen no later than the first showing, and the whole window has to fit the
    // available area.
    EXPECT_TRUE(w.screen()->availableGeometry().contains(w.NotesForm()->geometry()));
}
