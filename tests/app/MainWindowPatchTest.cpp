// The "New" menus built from the makers, the patcher pane's events turned into edits of the real
// document, and the File commands: save and reopen, New, Revert.

#include "MainWindowFixture.h"

#include <QFile>
#include <QTreeWidget>

#include "app/TUnknownContraptionsForm.h"
#include "controls/KSPatcherPanel.h"
#include "controls/TPatternedScrollBox.h"
#include "engine/PFSoundOut.h"
#include "tests/controls/ControlTestSupport.h"

using namespace apptest;
using pf::test::Press;
using pf::test::Move;
using pf::test::Release;

namespace {

// Drives the patcher pane with simulated mouse and key events and checks that its boxes and lines
// stay in step with the contraptions and connections of the real document. The helpers turn a node
// into points to press. Create and Connect use those gestures to build a patch, Of goes from a box
// to its contraption, and Heard runs a block to show what reaches a sink. The tests then delete,
// save, reopen or revert what was drawn. File commands take their answers from queues on the
// chooser and prompter, so an answer has to be pushed before the command that needs it.
class MainWindowPatch : public MainWindowFixture {
protected:
    // The centre of the box, well away from the inlets along its top edge and the outlets along
    // its bottom, so a press here takes hold of the box itself.
    static QPoint Body(const KSPatcherNode* n)
    {
        const pf::Rect r = n->Rectangle();
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // Inlets sit 20 pixels apart, the first 12 from the left edge, and the point lies 3 below the
    // top. For a box at (20, 120), inlet 1 is pressed at (52, 123).
    static QPoint In(const KSPatcherNode* n, int i) { return {n->GetLeft() + 12 + 20 * i, n->GetTop() + 3}; }
    // Same spacing as the inlets, but 2 pixels above the bottom edge. The index is not checked
    // against the number of outlets the box has.
    static QPoint Out(const KSPatcherNode* n, int j) { return {n->GetLeft() + 12 + 20 * j, n->Rectangle().bottom - 2}; }

    // A right press on empty space at p, then the type's "New" item.
    KSPatcherNode* Create(const std::string& type, QPoint p)
    {
        // The press has to hit empty space: on a box or a line the pane would offer the object
        // popup, and the check below would fail.
        Press(Pane(), p, {}, Qt::RightButton);
        Release(Pane(), p, {}, Qt::RightButton);
        EXPECT_EQ(Pane()->PopupMenu(), window->PatcherNoObjectPopup());
        QAction* item = NewItem(type);
        EXPECT_NE(item, nullptr) << type;
        // EXPECT_NE only records a failure and runs on, so a missing item has to be caught here
        // before it is used. A disabled item, such as a unique type already in use, also gives
        // nullptr, and callers must allow for that.
        if (!item || !item->isEnabled())
            return nullptr;
        item->trigger();
        // The new box is taken to be the last in the pane's list, so this holds only while new
        // nodes are appended.
        return Pane()->GetNodes(Pane()->GetNodeCount() - 1);
    }

    // Draws a line as a user would: press on the outlet, drag by way of the halfway point, release
    // on the inlet. Nothing here checks that a connection was made; callers look at the counts or
    // at the sound.
    void Connect(KSPatcherNode* from, int outlet, KSPatcherNode* to, int inlet)
    {
        Press(Pane(), Out(from, outlet));
        Move(Pane(), (Out(from, outlet) + In(to, inlet)) / 2);
        Move(Pane(), In(to, inlet));
        Release(Pane(), In(to, inlet));
    }

    // The node carries its contraption as its data. The cast is unchecked, so it relies on the
    // node having been made for a document's contraption.
    static PFContraption* Of(const KSPatcherNode* n) { return static_cast<PFContraption*>(n->Data()); }

    // Processes one block directly on the test's thread, without a sound device, then reads the
    // last value the sink received. The node must be a "Sink", because the cast to TestSink is
    // unchecked.
    float Heard(const KSPatcherNode* sinkNode)
    {
        Doc().ProcessBlock();
        return static_cast<pf::test::TestSink&>(Of(sinkNode)->Processor()).last;
    }

    std::vector<std::string> Titles(QMenu* menu) const
    {
        std::vector<std::string> titles;
        for (QAction* a : menu->actions())
            titles.push_back(a->text().toStdString());
        return titles;
    }
};

} // namespace

TEST_F(MainWindowPatch, TheNewMenusFollowTheCategoriesAndTheMakersOrder)
{
    TMainForm& w = Start({}, LoggingServices(true));
    EXPECT_EQ(Titles(w.NewMenu()), (std::vector<std::string>{"Input / Output", "Signal Generators", "Effects",
                                                             "Filters", "Mixers", "Busses", "Beta", "VST Plugins"}));
    QMenu* io = w.NewMenu()->actions()[0]->menu();
    const std::vector<std::string> ioTypes = Titles(io);
    // An ASSERT, because the lines below index up to 15 and a shorter list would be read past its
    // end.
    ASSERT_EQ(ioTypes.size(), 16u);
    EXPECT_EQ(ioTypes[0], "SoundIn");
    EXPECT_EQ(ioTypes[1], "SoundOut");
    EXPECT_EQ(ioTypes[2], "AuxOut1");
    EXPECT_EQ(ioTypes[15], "AuxIn7");
    // Each item's tag is its maker's index.
    for (const char* type : {"SoundIn", "AuxIn7", "Source", "Gain", "Sink", "Beta", "Plugged"}) {
        QAction* item = NewItem(type);
        ASSERT_NE(item, nullptr) << type;
        // The tag is needed because the menus group the types by category, so an item's position
        // in its menu does not give the maker's index.
        EXPECT_EQ(PFContraptionFactory::Instance().GetMaker(item->data().toInt())->TypeName(), type);
    }
    // Every category is filled now: the five combs are the first of the filters.
    EXPECT_TRUE(w.NewMenu()->actions()[3]->isEnabled()); // Filters
    EXPECT_EQ(Titles(w.NewMenu()->actions()[3]->menu()).front(), "5Combs");
    EXPECT_TRUE(w.NewMenu()->actions()[2]->isEnabled()); // Effects
    // A plug-in type is created from its item like any other.
    w.SetPopupPoint({30, 40});
    // No right press came first, so the popup point was set by hand above.
    NewItem("Plugged")->trigger();
    EXPECT_EQ(Doc().ContraptionCount(), 1);
}

TEST_F(MainWindowPatch, WithoutPlugInsThereIsNoPlugInMenu)
{
    TMainForm& w = Start({}, LoggingServices(false));
    EXPECT_EQ(w.PluginsMenu(), nullptr);
    // The plug-in menu comes after the categories, so without it "Beta" is the last entry.
    EXPECT_EQ(Titles(w.NewMenu()).back(), "Beta");
}

// One long scenario in which each step starts from the patch the step before left, so the order of
// the steps matters.
TEST_F(MainWindowPatch, ContraptionsMadeAndConnectedInThePaneAreTheDocumentsAndCarrySound)
{
    Start();
    KSPatcherNode* src = Create("Source", {20, 20});
    KSPatcherNode* amp = Create("Gain", {20, 120});
    KSPatcherNode* out = Create("Sink", {20, 240});
    ASSERT_TRUE(src && amp && out);
    ASSERT_EQ(Doc().ContraptionCount(), 3);
    // Each box stands at its right press and the contraption knows it.
    int left = 0, top = 0;
    Of(amp)->GetPatcherPosition(left, top);
    EXPECT_EQ(QPoint(left, top), QPoint(20, 120));
    EXPECT_EQ(amp->GetLeft(), 20);
    EXPECT_EQ(Of(amp)->PatcherNode(), amp);
    EXPECT_EQ(amp->Caption().toStdString(), "Gain_1");

    Connect(src, 0, amp, 0);
    Connect(amp, 0, out, 0);
    EXPECT_EQ(Of(out)->InputConnectionCount(), 1);
    // The source's 1.0 arrives only if both drawn lines became connections in the document's
    // graph.
    EXPECT_EQ(Heard(out), 1.0f);

    // Moving a box stores its place.
    Press(Pane(), Body(amp));
    Move(Pane(), Body(amp) + QPoint(30, 10));
    Release(Pane(), Body(amp) + QPoint(30, 10));
    Of(amp)->GetPatcherPosition(left, top);
    // The box stood at (20, 120) and was dragged by (30, 10), which gives (50, 130). The value is
    // read from the contraption, not from the box.
    EXPECT_EQ(QPoint(left, top), QPoint(50, 130));

    // The line from the gain to the sink, clicked and deleted: nothing is heard.
    const QPoint onLine = (amp->OutletPoint(0) + out->InletPoint(0)) / 2;
    // onLine is computed after the move, from where the outlet and inlet are now; the old position
    // would miss the line.
    Press(Pane(), onLine);
    Release(Pane(), onLine);
    ASSERT_EQ(Pane()->SelectedConnectionCount(), 1);
    EXPECT_TRUE(window->Item("ClearItem")->isEnabled());
    QTest::keyClick(Pane(), Qt::Key_Delete);
    EXPECT_EQ(Of(out)->InputConnectionCount(), 0);
    EXPECT_EQ(Heard(out), 0.0f);

    // A right press on a selected line offers only Delete.
    Connect(amp, 0, out, 0);
    // Neither box has moved since onLine was computed, so the point lies on the redrawn line too.
    Press(Pane(), onLine);
    Release(Pane(), onLine);
    Press(Pane(), onLine, {}, Qt::RightButton);
    Release(Pane(), onLine, {}, Qt::RightButton);
    EXPECT_EQ(Pane()->PopupMenu(), window->PatcherObjectPopup());
    for (const char* item : {"PatcherEditItem", "PatcherCutItem", "PatcherCopyItem", "PatcherHelpItem"})
        EXPECT_FALSE(window->Item(item)->isEnabled()) << item;
    EXPECT_TRUE(window->Item("PatcherDeleteItem")->isEnabled());

    // The gain's box deleted from its popup: the contraption and its lines go.
    Press(Pane(), Body(amp), {}, Qt::RightButton);
    Release(Pane(), Body(amp), {}, Qt::RightButton);
    EXPECT_TRUE(window->Item("PatcherEditItem")->isEnabled());
    window->Item("PatcherDeleteItem")->trigger();
    EXPECT_EQ(Doc().ContraptionCount(), 2);
    // Both lines ended at the gain, one from the source and one to the sink, so none is left.
    EXPECT_EQ(Pane()->GetConnectionCount(), 0);
    // The name must leave the factory's lookup as well as the document.
    EXPECT_EQ(PFContraptionFactory::Instance().FindContraption("Gain_1"), nullptr);
    EXPECT_TRUE(Doc().IsModified());
}

TEST_F(MainWindowPatch, DeletingABoxRemovesItsAutomationChannelsUnderTheGraphLock)
{
    Start({}, LoggingServices());
    KSPatcherNode* amp = Create("Gain", {20, 120});
    Press(Pane(), Body(amp));
    Release(Pane(), Body(amp));
    // Cleared after the selecting click, so that calls[0] is the first call made by the deletion
    // itself.
    log.calls.clear();
    QTest::keyClick(Pane(), Qt::Key_Delete);
    ASSERT_FALSE(log.calls.empty());
    EXPECT_EQ(log.calls[0], "automation remove Gain_1 (graph locked)");
    EXPECT_EQ(Doc().ContraptionCount(), 0);
}

TEST_F(MainWindowPatch, AUniqueTypeInUseIsGreyedInTheNewMenu)
{
    Start();
    ASSERT_NE(Create("SoundOut", {20, 20}), nullptr);
    Press(Pane(), {150, 300}, {}, Qt::RightButton);
    Release(Pane(), {150, 300}, {}, Qt::RightButton);
    EXPECT_FALSE(NewItem("SoundOut")->isEnabled());
    EXPECT_TRUE(NewItem("SoundIn")->isEnabled());
    // Passes the maker's index straight to the command, going round the greyed item: the command
    // itself must refuse a second SoundOut and return false.
    EXPECT_FALSE(window->AddContraptionFromMenu(NewItem("SoundOut")->data().toInt()));
    EXPECT_EQ(Doc().ContraptionCount(), 1);
}

TEST_F(MainWindowPatch, ADoubleClickOpensTheEditorWindowInThePropertiesPane)
{
    TMainForm& w = Start();
    KSPatcherNode* amp = Create("Gain", {20, 120});
    KSPatcherNode* src = Create("Source", {20, 20});
    // A double click is a click and a second press.
    QTest::mouseClick(Pane(), Qt::LeftButton, {}, Body(src));
    QTest::mouseDClick(Pane(), Qt::LeftButton, {}, Body(src));
    // Has to be checked before the gain is opened, since LiveForms lists the open windows and
    // would no longer be empty.
    EXPECT_TRUE(TContraptionForm::LiveForms().empty());  // a type without a window
    QTest::mouseClick(Pane(), Qt::LeftButton, {}, Body(amp));
    QTest::mouseDClick(Pane(), Qt::LeftButton, {}, Body(amp));
    ASSERT_EQ(TContraptionForm::LiveForms().size(), 1u);
    TContraptionForm* form = TContraptionForm::LiveForms()[0];
    EXPECT_EQ(form->Contraption(), Of(amp));
    EXPECT_EQ(form->parentWidget(), w.PropertiesScrollBox()->Content());
    EXPECT_TRUE(form->isVisible());
}

TEST_F(MainWindowPatch, ASavedDocumentOpensAgainAsItWasDrawn)
{
    TMainForm& w = Start();
    KSPatcherNode* src = Create("Source", {20, 20});
    KSPatcherNode* amp = Create("Gain", {60, 120});
    Connect(src, 0, amp, 0);
    const QString path = Path("drawn.pfz");
    chooser.answers.push_back(path);
    w.FileSaveAs();
    EXPECT_EQ(w.windowTitle().toStdString(), "drawn - Pebblefuzz");
    EXPECT_FALSE(Doc().IsModified());

    // The document was just saved, so New has nothing to ask and no prompter answer is queued.
    w.FileNew();
    EXPECT_EQ(w.windowTitle().toStdString(), "Untitled - Pebblefuzz");
    EXPECT_EQ(Pane()->GetNodeCount(), 0);
    EXPECT_EQ(Doc().ContraptionCount(), 0);

    chooser.answers.push_back(path);
    w.FileOpen();
    EXPECT_EQ(w.windowTitle().toStdString(), "drawn - Pebblefuzz");
    EXPECT_FALSE(Doc().IsModified());
    ASSERT_EQ(Pane()->GetNodeCount(), 2);
    ASSERT_EQ(Pane()->GetConnectionCount(), 1);
    const KSPatcherConnection* line = Pane()->GetConnections(0);
    EXPECT_EQ(line->Source()->Caption().toStdString(), "Source_1");
    // Checking both ends also shows that the line's direction survived the file, not just its
    // existence.
    EXPECT_EQ(line->Destination()->Caption().toStdString(), "Gain_1");
    EXPECT_EQ(line->Destination()->GetLeft(), 60);
    EXPECT_EQ(line->Destination()->GetTop(), 120);
    // The open dialog started where the document was saved.
    EXPECT_EQ(chooser.requests.back().directory, dir.path());
    EXPECT_EQ(chooser.requests.back().caption.toStdString(), "Open");

    // Cancelling the open dialog changes nothing.
    const int rebuilds = w.RebuildCount();
    // No answer is queued this time, which the chooser takes as a cancel. An unchanged rebuild
    // count shows that the pane was not even redrawn.
    w.FileOpen();
    EXPECT_EQ(w.RebuildCount(), rebuilds);
    EXPECT_EQ(Pane()->GetNodeCount(), 2);
}

TEST_F(MainWindowPatch, NewOffersTheOldDocumentToTheRecentListAndReopeningItWorks)
{
    TMainForm& w = Start({}, LoggingServices());
    Create("Source", {20, 20});
    chooser.answers.push_back(Path("first.pfz"));
    w.FileSaveAs();
    w.FileNew();
    ASSERT_EQ(recent->paths.size(), 1u);
    EXPECT_EQ(recent->paths[0], Path("first.pfz"));
    // The menu is never opened here, so the handler that brings its items up to date is called by
    // hand.
    w.FileMenuAboutToShow();
    EXPECT_TRUE(w.Item("FileReopenItem")->isEnabled());
    w.ReopenDocument(Path("first.pfz"));
    EXPECT_EQ(w.windowTitle().toStdString(), "first - Pebblefuzz");
    EXPECT_EQ(Pane()->GetNodeCount(), 1);
}

TEST_F(MainWindowPatch, RevertReadsTheFileAgainAndAPartialReadLeavesItUntitled)
{
    TMainForm& w = Start();
    Create("Source", {20, 20});
    Create("Gain", {20, 120});
    const QString path = Path("revert.pfz");
    chooser.answers.push_back(path);
    w.FileSaveAs();
    // Added after the save, so the document has three contraptions and the file two; the counts
    // below tell which of them is in the window.
    Create("Sink", {20, 240});
    ASSERT_TRUE(Doc().IsModified());

    // No: nothing changes.
    prompter.answers.push_back(pf::PromptAnswer::No);
    w.FileRevert();
    EXPECT_EQ(Doc().ContraptionCount(), 3);
    // Yes: the file as saved.
    prompter.answers.push_back(pf::PromptAnswer::Yes);
    w.FileRevert();
    EXPECT_EQ(Doc().ContraptionCount(), 2);
    EXPECT_EQ(Pane()->GetNodeCount(), 2);
    EXPECT_FALSE(Doc().IsModified());
    EXPECT_EQ(w.windowTitle().toStdString(), "revert - Pebblefuzz");

    // The file changed on disk to use a type no maker provides: what can be read is read, the
    // document is untitled, and so is the window.
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray text = f.readAll();
        f.close();
        // Makes sure the text to replace is there. Otherwise the replacement would do nothing and
        // the revert would read a complete file.
        ASSERT_TRUE(text.contains("\tGain\tGain_1"));
        text.replace("\tGain\tGain_1", "\tGone\tGone_1");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file is flushed and closed when f goes out of scope at the end of this block, before
        // Revert reads it.
        f.write(text);
    }
    // The last revert left the document unmodified; marking it again makes Revert ask, which uses
    // the queued Yes.
    Doc().SetModified();
    prompter.boxes.clear();
    prompter.answers.push_back(pf::PromptAnswer::Yes);
    w.FileRevert();
    // Only the source could be read: the entry renamed to Gone is skipped, and the sink was never
    // saved.
    EXPECT_EQ(Doc().ContraptionCount(), 1);
    EXPECT_EQ(Pane()->GetNodeCount(), 1);
    EXPECT_FALSE(Doc().GetPath().has_value());
    EXPECT_EQ(w.windowTitle().toStdString(), "Untitled - Pebblefuzz");
    // The boxes were cleared before this revert, so the count covers it alone. The unknown types
    // are reported in a dialog of their own, not in a second box.
    ASSERT_EQ(prompter.boxes.size(), 1u);
    ASSERT_EQ(dialogs.shown, std::vector<std::string>{"UnknownContraptionsForm"});
    QTreeWidget* list = w.findChild<TUnknownContraptionsForm*>()->ListView1();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0).toStdString(), "Gone");
    EXPECT_EQ(list->topLevelItem(0)->text(1).toStdString(), "1");
}
