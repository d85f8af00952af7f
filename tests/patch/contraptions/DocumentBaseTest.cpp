// The document commands through scripted dialogs and a document whose reads and writes are scripted.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "patch/KSDocument.h"
#include "patch/testing/PFFakes.h"

namespace {

using Answer = pf::fake::DocDialogs::Answer;

// Replaces the file work of KSDocument with flags and a log, so the base class runs its real
// command logic while the log shows which of the three overrides it called, and in which order.
class ScriptedDocument : public KSDocument {
public:
    explicit ScriptedDocument(KSDocumentDialogs& dialogs) : KSDocument(dialogs) {}

    bool readOk = true;
    // Handed back through touched. It matters when the read fails: an untouched document keeps its
    // path and modified state, a touched one ends up untitled.
    bool readTouches = true;
    bool readAsksToSave = false;  // the read calls KeepModifiedAfterRead
    bool writeOk = true;
    std::vector<std::string> log;

protected:
    void Clear() override { log.push_back("Clear"); }
    bool Read(const std::string& path, bool& touched) override
    {
        log.push_back("Read " + path);
        touched = readTouches;
        // The request comes while the read is still running, so the base class has to remember it
        // until the command settles the modified state.
        if (readAsksToSave)
            KeepModifiedAfterRead();
        return readOk;
    }
    bool Write(const std::string& path) override
    {
        log.push_back("Write " + path);
        return writeOk;
    }
};

struct Start {
    bool modified;
    const char* path; // null: untitled
};

} // namespace

TEST(DocumentBase, Titles)
{
    EXPECT_EQ(KSDocument::TitleOf("/home/me/songs/My.Patch.pfz"), "My.Patch");
    EXPECT_EQ(KSDocument::TitleOf("/home/me/songs/noext"), "noext");
    // The only dot is the first character, and cutting there would leave an empty title, so the
    // whole name is kept.
    EXPECT_EQ(KSDocument::TitleOf("/home/me/songs/.pfz"), ".pfz");
    EXPECT_EQ(KSDocument::TitleOf("plain.pfz"), "plain");
    // Dots in a directory name do not count as the start of an extension.
    EXPECT_EQ(KSDocument::TitleOf("/dir.with.dots/file"), "file");
}

// Runs each command from a given starting state with scripted answers, then compares the return
// value, path, modified state and log of calls with the row.
TEST(DocumentBase, CommandMatrix)
{
    struct Row {
        const char* what;
        Start start;
        std::vector<Answer> saveAnswers;
        std::vector<std::optional<std::string>> openPaths;
        std::vector<std::optional<std::string>> savePaths;
        std::vector<bool> confirm;
        // These apply to the command under test only; the starting state is reached with the
        // defaults, under which reads succeed.
        bool readOk, readTouches, writeOk;
        int command; // 0 New, 1 OpenWithDialog, 2 Open("/x/b.pfz"), 3 Save, 4 SaveAs, 5 Revert, 6 CanClose
        // Not simply success: a cancelled open dialog and a read that failed after touching the
        // document both give true, while a cancelled SaveAs gives false.
        bool result;
        const char* path; // null: untitled
        bool modified;
        std::vector<std::string> docLog;
    };
    const char* const a = "/x/a.pfz";
    const char* const b = "/x/b.pfz";
    const char* const c = "/x/c.pfz";
    // Strings are needed for the expected logs, because "Read " + a would add two char pointers,
    // which does not compile.
    const std::string A = a;
    const std::string B = b;
    const std::string C = c;
    // The logs also fix the order of steps. In "new, save titled" the write comes before Clear,
    // and in "new, save fails" there is no Clear at all, so a failed save never costs the user the
    // document. Likewise "open fails untouched" keeps /x/a.pfz and its modified mark, whereas
    // "open fails touched" ends untitled and unmodified, since the old contents are no longer
    // whole.
    const Row rows[] = {
        {"new, unmodified", {false, a}, {}, {}, {}, {}, true, true, true, 0, true, nullptr, false, {"Clear"}},
        {"new, cancel", {true, a}, {Answer::Cancel}, {}, {}, {}, true, true, true, 0, false, a, true, {}},
        {"new, don't save", {true, a}, {Answer::No}, {}, {}, {}, true, true, true, 0, true, nullptr, false, {"Clear"}},
        {"new, save titled", {true, a}, {Answer::Yes}, {}, {}, {}, true, true, true, 0, true, nullptr, false,
         {"Write " + A, "Clear"}},
        {"new, save untitled, cancel path", {true, nullptr}, {Answer::Yes}, {}, {std::nullopt}, {}, true, true, true, 0,
         false, nullptr, true, {}},
        {"new, save fails", {true, a}, {Answer::Yes}, {}, {}, {}, true, true, false, 0, false, a, true, {"Write " + A}},
        {"open dialog cancelled", {false, a}, {}, {std::nullopt}, {}, {}, true, true, true, 1, true, a, false, {}},
        {"open dialog", {false, a}, {}, {c}, {}, {}, true, true, true, 1, true, c, false, {"Read " + C}},
        {"open, cancel at save", {true, a}, {Answer::Cancel}, {}, {}, {}, true, true, true, 2, false, a, true, {}},
        {"open ok", {true, a}, {Answer::No}, {}, {}, {}, true, true, true, 2, true, b, false, {"Read " + B}},
        {"open fails untouched", {true, a}, {Answer::No}, {}, {}, {}, false, false, true, 2, false, a, true, {"Read " + B}},
        {"open fails touched", {true, a}, {Answer::No}, {}, {}, {}, false, true, true, 2, true, nullptr, false,
         {"Read " + B}},
        {"save titled", {true, a}, {}, {}, {}, {}, true, true, true, 3, true, a, false, {"Write " + A}},
        {"save titled fails", {true, a}, {}, {}, {}, {}, true, true, false, 3, false, a, true, {"Write " + A}},
        {"save untitled", {true, nullptr}, {}, {}, {c}, {}, true, true, true, 3, true, c, false, {"Write " + C}},
        {"save as cancelled", {true, a}, {}, {}, {std::nullopt}, {}, true, true, true, 4, false, a, true, {}},
        {"save as fails", {true, a}, {}, {}, {c}, {}, true, true, false, 4, false, a, true, {"Write " + C}},
        {"revert untitled", {true, nullptr}, {}, {}, {}, {}, true, true, true, 5, false, nullptr, true, {}},
        {"revert declined", {true, a}, {}, {}, {}, {false}, true, true, true, 5, false, a, true, {}},
        {"revert ok", {true, a}, {}, {}, {}, {true}, true, true, true, 5, true, a, false, {"Read " + A}},
        {"revert fails untouched", {true, a}, {}, {}, {}, {true}, false, false, true, 5, false, a, true, {"Read " + A}},
        {"revert fails touched", {true, a}, {}, {}, {}, {true}, false, true, true, 5, true, nullptr, false,
         {"Read " + A}},
        {"close unmodified", {false, a}, {}, {}, {}, {}, true, true, true, 6, true, a, false, {}},
        {"close, save", {true, a}, {Answer::Yes}, {}, {}, {}, true, true, true, 6, true, a, false, {"Write " + A}},
        {"close, save fails", {true, a}, {Answer::Yes}, {}, {}, {}, true, true, false, 6, false, a, true, {"Write " + A}},
        {"close, don't save", {true, a}, {Answer::No}, {}, {}, {}, true, true, true, 6, true, a, true, {}},
        {"close, cancel", {true, a}, {Answer::Cancel}, {}, {}, {}, true, true, true, 6, false, a, true, {}},
    };
    // Each row gets its own dialogs and document, so no answer or state carries over from one row
    // to the next.
    for (const Row& row : rows) {
        pf::fake::DocDialogs dialogs;
        dialogs.saveChanges.assign(row.saveAnswers.begin(), row.saveAnswers.end());
        dialogs.openPaths.assign(row.openPaths.begin(), row.openPaths.end());
        dialogs.savePaths.assign(row.savePaths.begin(), row.savePaths.end());
        dialogs.confirmRevert.assign(row.confirm.begin(), row.confirm.end());
        ScriptedDocument doc(dialogs);
        // Reach the starting state through the commands themselves.
        if (row.start.path)
            doc.Open(std::string(row.start.path));
        // This has to follow Open, which leaves the document unmodified. Done earlier, it would
        // also make Open ask about saving and use up an answer meant for the command.
        if (row.start.modified)
            doc.SetModified();
        // Drops the "Read" entry of the opening step, so the log holds only what the command
        // itself does.
        doc.log.clear();
        doc.readOk = row.readOk;
        doc.readTouches = row.readTouches;
        doc.writeOk = row.writeOk;
        bool result = false;
        switch (row.command) {
        case 0: result = doc.New(); break;
        case 1: result = doc.OpenWithDialog(); break;
        case 2: result = doc.Open(B); break;
        case 3: result = doc.Save(); break;
        case 4: result = doc.SaveAs(); break;
        case 5: result = doc.Revert(); break;
        case 6: result = doc.CanClose(); break;
        }
        EXPECT_EQ(result, row.result) << row.what;
        // A null path becomes nullopt here, because a std::string must not be built from a null
        // pointer.
        EXPECT_EQ(doc.GetPath(), row.path ? std::optional<std::string>(row.path) : std::nullopt) << row.what;
        EXPECT_EQ(doc.IsModified(), row.modified) << row.what;
        EXPECT_EQ(doc.log, row.docLog) << row.what;
        EXPECT_TRUE(dialogs.saveChanges.empty() && dialogs.openPaths.empty() && dialogs.savePaths.empty() &&
                    dialogs.confirmRevert.empty())
            << row.what << ": a scripted answer was not asked for";
    }
}

TEST(DocumentBase, TitleFollowsThePath)
{
    pf::fake::DocDialogs dialogs;
    ScriptedDocument doc(dialogs);
    EXPECT_EQ(doc.GetTitle(), std::nullopt);
    bool save = false, revert = false;
    doc.GetSaveRevertState(save, revert);
    // An untitled document can be saved even without changes, as it has no file yet, but there is
    // nothing to revert to.
    EXPECT_TRUE(save);
    EXPECT_FALSE(revert);
    doc.Open(std::string("/songs/First.pfz"));
    EXPECT_EQ(doc.GetTitle(), "First");
    doc.GetSaveRevertState(save, revert);
    // With a path and no changes, neither command is offered; after SetModified below both are.
    EXPECT_FALSE(save);
    EXPECT_FALSE(revert);
    doc.SetModified();
    doc.GetSaveRevertState(save, revert);
    EXPECT_TRUE(save);
    EXPECT_TRUE(revert);
    dialogs.savePaths.push_back(std::string("/songs/Second.take.pfz"));
    EXPECT_TRUE(doc.SaveAs());
    // Only the last extension is dropped, so "Second.take.pfz" keeps its inner dot.
    EXPECT_EQ(doc.GetTitle(), "Second.take");
    EXPECT_TRUE(doc.Open(std::nullopt)); // no path: nothing happens
    EXPECT_EQ(doc.GetTitle(), "Second.take");
}

// A read that asks to keep the document modified (one converted from an older format) leaves it
// modified after Open and Revert, touched or whole; the next read that does not ask clears it.
TEST(DocumentBase, ReadCanLeaveTheDocumentModified)
{
    struct Row {
        const char* what;
        bool readOk;
        bool asks;
        bool revert;
        bool modified;
    };
    const Row rows[] = {
        {"open, whole, asks", true, true, false, true},
        {"open, touched failure, asks", false, true, false, true},
        {"revert, asks", true, true, true, true},
        {"open, does not ask", true, false, false, false},
    };
    // One document serves all the rows, so each row starts from what the row before left behind.
    // That is why the flags and answer queues are reset at the end of the loop.
    pf::fake::DocDialogs dialogs;
    ScriptedDocument doc(dialogs);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Opening a modified document asks about saving first, so an answer is queued only if the
        // previous row left it modified, as the first three do.
        if (doc.IsModified())
            dialogs.saveChanges.push_back(Answer::No);
        ASSERT_TRUE(doc.Open(std::string("/x/a.pfz")));  // titled, unmodified
        ASSERT_FALSE(doc.IsModified());
        // readTouches stays true throughout, so the failing row counts as a touched failure, for
        // which Open still returns true.
        doc.readOk = row.readOk;
        doc.readAsksToSave = row.asks;
        // Both answers are queued whichever command the row runs; those not asked for are cleared
        // below, so that they cannot answer a later row's question.
        dialogs.saveChanges.push_back(Answer::No);
        dialogs.confirmRevert.push_back(true);
        EXPECT_TRUE(row.revert ? doc.Revert() : doc.Open(std::string("/x/b.pfz")));
        EXPECT_EQ(doc.IsModified(), row.modified);
        // The next row begins with an Open that has to succeed and leave the document unmodified,
        // so both flags go back to their defaults.
        doc.readOk = true;
        doc.readAsksToSave = false;
        dialogs.saveChanges.clear();
        dialogs.confirmRevert.clear();
    }
}
