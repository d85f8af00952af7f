// The automation window's channels over a real document: adding, removing, rebuilding in the
// stored order, the panels' first breakpoints, mute toggles and editors, zoom and scroll, and the
// panel drags in the header strips.

#include <algorithm>
#include <climits>
#include <functional>

#include <QScrollArea>

#include "tests/automation/AutomationTestSupport.h"
#include "controls/KSBreakpointEdit.h"
#include "tests/controls/ControlTestSupport.h"
#include "toolbars/ToolbarButton.h"

namespace {

using pf::test::kBand;
using pf::test::kGain;
using pf::test::kOn;
using pf::test::kVoices;

// Drives the automation window with real widgets and mouse events on the controllers of two
// contraptions, `first` and `second`. Most tests add or rebuild channels, act on a header strip,
// an editor or a button, and then compare places that must agree: the panels' geometry, the
// controllers' stored mode, index and height, and the lines drawn over the scroll box. Tests that
// set a mode directly, or remove a contraption's channels, do so under the graph lock, in a scope
// that ends before the next rebuild. Tests of drawn lines grab a picture before the press and
// compare later grabs with it.
class Channels : public pf::test::AutomationWindow {};

// Collects the controllers' addresses in panel order, top to bottom, so comparing two results
// checks which controller stands where, not whether values are equal. The pointers are borrowed.
std::vector<PFPropertyController*> Order(const TAutomationForm& form)
{
    std::vector<PFPropertyController*> order;
    for (const PFAutomationChannelPanel* p : form.Panels())
        order.push_back(&p->Controller());
    return order;
}

// What the scroll box shows now.
QImage CurvesPicture(const TAutomationForm& form)
{
    // Grabbing the viewport makes row 0 of the picture the first visible row, so picture rows can
    // be compared directly with panel positions while the box is not scrolled.
    return form.CurvesScrollBox()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The rows where the picture differs from the one before: each must be inverted from column
// `left` to the right edge and untouched left of it; a row changed in any other way shows as
// -1 - row.
std::vector<int> InvertedRows(const QImage& before, const QImage& after, int left)
{
    std::vector<int> rows;
    // The smaller of the two sizes bounds both loops, so no pixel is read outside either picture.
    for (int y = 0; y < std::min(before.height(), after.height()); ++y) {
        bool changed = false;
        // Stays true only while every pixel of the row follows the rule for its side of `left`;
        // one stray pixel on either side spoils the row.
        bool inverted = true;
        for (int x = 0; x < std::min(before.width(), after.width()); ++x) {
            // The mask drops the alpha byte, so only the colour is compared.
            const QRgb was = before.pixel(x, y) & 0xffffffu;
            const QRgb now = after.pixel(x, y) & 0xffffffu;
            changed = changed || was != now;
            // Inverting flips all 24 colour bits: 0x102030 must become 0xEFDFCF. An inverted pixel
            // therefore always differs from the old one, whatever its colour.
            inverted = inverted && (x < left ? now == was : now == (was ^ 0xffffffu));
        }
        // The extra -1 keeps a badly changed row 0 apart from a good one: row 0 gives -1 and row 5
        // gives -6, while a plain minus would leave row 0 looking correct.
        if (changed)
            rows.push_back(inverted ? y : -1 - y);
    }
    return rows;
}

TEST_F(Channels, AddingPlacesPanelsByKindAndIgnoresIntegersAndRepeats)
{
    // Set before the channel is added, because adding copies the present value into the first
    // breakpoint.
    Processor(first).gain.SetValue(0.25);
    PFPropertyController* gain = Controller(first, kGain);
    form->AddChannel(*gain);
    ASSERT_EQ(form->Panels().size(), 1u);
    PFAutomationChannelPanel* panel = form->Panels()[0];
    EXPECT_EQ(panel->geometry(), QRect(0, 0, form->CurvesScrollBox()->viewport()->width(), 100));
    EXPECT_EQ(form->BottomBevel()->y(), 100);
    EXPECT_EQ(gain->Mode(), AutomationPlay);
    EXPECT_EQ(gain->PanelIndex(), 0);
    auto& list = dynamic_cast<PFDoublePropertyController*>(gain)->Breakpoints();
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0], (PFDoubleBreakpoint{0.0, 0.25})) << "the present value at time 0";
    // The editor starts at column 17, to the right of the header strip, and is one row shorter
    // than its panel: 99 of 100.
    EXPECT_EQ(panel->Editor()->geometry(), QRect(17, 0, panel->width() - 17, 99));

    form->AddChannel(*Controller(first, kVoices));
    form->AddChannel(*gain);
    EXPECT_EQ(form->Panels().size(), 1u) << "integers and repeats add nothing";

    PFPropertyController* preset = Preset(second);
    form->AddChannel(*preset);
    ASSERT_EQ(form->Panels().size(), 2u);
    // A new panel goes below the existing ones, so its top is the height of the first, 100, and
    // the bottom line moves to 100 + 50 = 150.
    EXPECT_EQ(form->Panels()[1]->geometry().top(), 100);
    EXPECT_EQ(form->Panels()[1]->height(), 50);
    EXPECT_EQ(form->BottomBevel()->y(), 150);
    EXPECT_EQ(dynamic_cast<PFPresetPropertyController*>(preset)->Timepoints().Count(), 0)
        << "no current preset: no first timepoint";
    // With no timepoints in the list, the last breakpoint time is 0.
    EXPECT_EQ(form->Panels()[1]->LastBreakpointTime(), 0.0);
    EXPECT_EQ(form->Panels()[1]->Editor()->Caption(), QString::fromStdString(second->Name()) + ".Preset");
}

TEST_F(Channels, RebuildingFollowsTheStoredIndicesAndRenumbersThem)
{
    PFPropertyController* a = Controller(first, kGain);
    PFPropertyController* b = Controller(first, kBand);
    PFPropertyController* c = Controller(second, kOn);
    PFPropertyController* d = Controller(second, kGain);
    {
        // The block gives the lock back before RebuildChannels runs. Only the modes are set under
        // it; the indices and heights below are not.
        SGLock lock(doc->GraphLock());
        a->SetMode(AutomationPlay);
        b->SetMode(AutomationPlay);
        c->SetMode(AutomationMuted);
        d->SetMode(AutomationPlay);
    }
    a->SetPanelIndex(2);
    b->SetPanelIndex(0);
    // The same index as b on purpose: duplicates must not lose a panel.
    c->SetPanelIndex(0);
    d->SetPanelIndex(2000000000); // a damaged document: to the end, nothing huge
    a->SetPanelHeight(7);         // and heights the editors cannot show
    b->SetPanelHeight(100000);
    form->RebuildChannels();
    // This is not a plain sort on the stored numbers: a, stored at 2, comes before c, stored at 0.
    // A change to the placing must keep this order for repeated indices.
    EXPECT_EQ(Order(*form), (std::vector<PFPropertyController*>{b, a, c, d}));
    // The stored 2, 0, 0 and 2000000000 are replaced by 0 to 3, without gaps or repeats.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Order(*form)[static_cast<std::size_t>(i)]->PanelIndex(), i);
    EXPECT_EQ(a->PanelHeight(), 50);
    EXPECT_EQ(b->PanelHeight(), 2000);
    EXPECT_EQ(c->PanelHeight(), 50) << "a height below the least (30 at creation) is raised";
    // Index 2 is c, by the order checked above.
    EXPECT_TRUE(form->Panels()[2]->MuteButton()->Down()) << "a muted channel starts with M down";
}

// Every kind keeps the height it was given, within what the editors can show: preset and bool
// panels have no resize zone of their own, but Shift gives them any height.
TEST_F(Channels, EveryKindComesBackAtItsStoredHeightWithinTheEditorsLimits)
{
    struct Kind {
        const char* what;
        PFPropertyController* controller;
    };
    const Kind kinds[] = {{"value", Controller(first, kGain)},
                          {"range", Controller(first, kBand)},
                          {"preset", Preset(first)},
                          {"bool", Controller(first, kOn)}};
    // The height put into the controller, and the height that both the panel and the controller
    // must have after the rebuild.
    struct Height {
        int stored;
        int shown;
    };
    // One height below the least, the least itself, one in between that must come back unchanged,
    // and one above the greatest.
    for (const Height& h : {Height{7, 50}, Height{50, 50}, Height{120, 120}, Height{100000, 2000}}) {
        for (const Kind& k : kinds) {
            SGLock lock(doc->GraphLock());
            k.controller->SetMode(AutomationPlay);
            k.controller->SetPanelHeight(h.stored);
        }
        // From the second round on this runs over the panels of the round before; there must still
        // be four, not eight.
        form->RebuildChannels();
        ASSERT_EQ(form->Panels().size(), 4u);
        int top = 0;
        for (const Kind& k : kinds) {
            // Looks the panel up by its controller's address, so the check does not depend on the
            // order in which the kinds are stacked.
            const auto it =
                std::find_if(form->Panels().begin(), form->Panels().end(),
                             [&](const PFAutomationChannelPanel* p) { return &p->Controller() == k.controller; });
            ASSERT_NE(it, form->Panels().end()) << k.what;
            EXPECT_EQ((*it)->height(), h.shown) << k.what << " stored " << h.stored;
            // The limited height is written back to the controller, so a stored 7 does not survive
            // the rebuild.
            EXPECT_EQ(k.controller->PanelHeight(), h.shown) << k.what << " stored " << h.stored;
        }
        // Each panel must start where the one above ends. At height 120 the tops are 0, 120, 240
        // and 360, and the bottom line is at 480.
        for (const PFAutomationChannelPanel* p : form->Panels()) {
            EXPECT_EQ(p->y(), top) << "stacked without gaps";
            top += p->height();
        }
        EXPECT_EQ(form->BottomBevel()->y(), top);
    }
}

// What the user saw: every panel resized with Shift to 120 pixels, saved and opened again.
TEST_F(Channels, PanelsResizedWithShiftComeBackAtThatHeightAfterSavingAndOpening)
{
    form->AddChannel(*Controller(first, kGain));
    form->AddChannel(*Controller(first, kBand));
    form->AddChannel(*Preset(first));
    form->AddChannel(*Controller(first, kOn));
    ASSERT_EQ(form->Panels().size(), 4u);
    QWidget* header = form->Panels()[0]->Header();
    // Row 99 is the last row of a header 100 high, where a press starts a resize. The release
    // alone sets the height; no move is needed in between.
    pf::test::Press(header, QPoint(8, 99));
    pf::test::Release(header, QPoint(8, 120), Qt::ShiftModifier);
    // The captions are copied as strings because the panels they come from are removed before the
    // document is opened again.
    std::vector<QString> captions;
    for (const PFAutomationChannelPanel* p : form->Panels()) {
        ASSERT_EQ(p->height(), 120);
        captions.push_back(p->Editor()->Caption());
    }
    ASSERT_TRUE(doc->Save());
    // Save takes no path, so this must name the file the fixture's document is saved to.
    const std::string path = (scratch.path() + "/saved.pfz").toStdString();

    form->RemoveAllChannels(); // as the main window does before a document is cleared
    ASSERT_TRUE(doc->Open(path));
    form->RebuildChannels();
    ASSERT_EQ(form->Panels().size(), 4u);
    for (int i = 0; i < 4; ++i) {
        const PFAutomationChannelPanel* p = form->Panels()[static_cast<std::size_t>(i)];
        EXPECT_EQ(p->Editor()->Caption(), captions[static_cast<std::size_t>(i)]) << "the same stack";
        EXPECT_EQ(p->geometry(), QRect(0, 120 * i, form->CurvesScrollBox()->viewport()->width(), 120))
            << p->Editor()->Caption().toStdString();
    }
    EXPECT_EQ(form->BottomBevel()->y(), 480);
}

// A breakpoint dragged past the right end, its editor's panel removed before the release (the
// channel switched off in a dialog, its contraption deleted, a new or opened document): the
// drag ends with it. The drag line goes, the view scrolls no more, and following playback works
// at once. A drag in another panel goes on.
TEST_F(Channels, RemovingThePanelOfABreakpointDragEndsTheDrag)
{
    PFPropertyController* dragged = Controller(first, kGain);
    PFPropertyController* other = Controller(second, kGain);
    // `ends` says whether the removal must finish the drag. It is false only for the last case,
    // where the dragged panel stays.
    struct Case {
        const char* what;
        std::function<void()> remove;
        bool ends;
    };
    const Case cases[] = {
        {"its channel removed", [&] { form->RemoveChannel(*dragged); }, true},
        {"its contraption deleted",
         [&] {
             SGLock lock(doc->GraphLock());
             form->RemoveContraptionChannels(*first);
         },
         true},
        {"all channels removed", [&] { form->RemoveAllChannels(); }, true},
        {"the channels rebuilt", [&] { form->RebuildChannels(); }, true},
        {"another channel removed", [&] { form->RemoveChannel(*other); }, false},
    };
    // Puts the first breakpoint, and with it the drawn line, at value 1.0, which is where the
    // press below aims.
    Processor(first).gain.SetValue(1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases leave different channels behind, so each round removes both and adds them
        // afresh. In the first round neither has a panel yet, so removing an absent channel must
        // do no harm.
        form->RemoveChannel(*dragged);
        form->RemoveChannel(*other);
        form->AddChannel(*dragged);
        form->AddChannel(*other);
        ASSERT_EQ(form->Panels().size(), 2u);
        form->ScrollBar()->SetPosition(0.0);
        form->SetPlayPosition(0.0, false);
        form->SetFollowDown(true);
        KSTimelinePanel* editor = form->Panels()[0]->Editor();
        // Three pixels from the right border: moving the breakpoint here starts the automatic
        // scrolling.
        const QPoint edge(editor->width() - 3, editor->ValueToRow(1.0));
        pf::test::Press(editor, QPoint(editor->TimeToColumn(256.0), edge.y()));
        pf::test::Move(editor, edge);
        ASSERT_TRUE(form->DragLineShown());
        ASSERT_TRUE(form->AutoScrollTimer().isActive());
        ASSERT_TRUE(form->Interacting());
        ASSERT_FALSE(form->FollowButton()->Down()) << "the press turned following off";
        const QPoint global = editor->mapToGlobal(edge);
        // Replaces the real mouse for the scroll ticks with a left button held at the edge. The
        // position is worked out beforehand and captured by value, because the editor may be gone
        // when the hook is called.
        form->Pointer = [global] { return TAutomationForm::PointerState{global, Qt::LeftButton, Qt::NoModifier}; };

        c.remove();
        form->SetFollowDown(true); // the user turns following on again
        EXPECT_EQ(form->DragLineShown(), !c.ends);
        EXPECT_EQ(form->AutoScrollTimer().isActive(), !c.ends);
        EXPECT_EQ(form->Interacting(), !c.ends);
        // The ticks are called directly instead of waiting for the timer. After an ended drag they
        // must leave the view at 0, even though the hook still reports a held button.
        for (int tick = 0; tick < 5; ++tick)
            form->AutoScrollTick();
        EXPECT_EQ(form->ScrollBar()->Position() == 0.0, c.ends) << "the view scrolls only while the drag lasts";
        if (c.ends) {
            // A time far to the right of the view, which still starts at 0, so following has to
            // scroll to reach it.
            form->SetPlayPosition(3000.0, true);
            EXPECT_GT(form->ScrollBar()->Position(), 0.0) << "following playback moves the view";
        } else {
            // Only this branch may use `editor` again: its panel was not removed, so the drag can
            // be finished normally.
            pf::test::Release(editor, edge);
            EXPECT_FALSE(form->DragLineShown());
            EXPECT_FALSE(form->Interacting());
        }
        // Takes the hook away so the next round does not start with the old position.
        form->Pointer = nullptr;
    }
}

// A panel resized in its header strip, a panel removed before the release: the feedback lines go
// and the release changes no height.
TEST_F(Channels, RemovingAPanelInTheMiddleOfAPanelDragEndsTheDrag)
{
    PFPropertyController* a = Controller(first, kGain);
    PFPropertyController* b = Controller(first, kBand);
    form->AddChannel(*a);
    form->AddChannel(*b);
    QWidget* header = form->Panels()[0]->Header();
    pf::test::Press(header, QPoint(8, 99));
    pf::test::Move(header, QPoint(8, 150));
    // Dragging the bottom edge to row 150 gives a height of 150, whose last row is 149.
    ASSERT_EQ(form->FeedbackRow(1), 149);
    form->RemoveChannel(*a);
    EXPECT_EQ(form->FeedbackRow(0), TAutomationForm::kNoFeedback);
    EXPECT_EQ(form->FeedbackRow(1), TAutomationForm::kNoFeedback);
    // Fetched again, because the earlier header belonged to the removed panel. This one is b's,
    // now at index 0.
    QWidget* remaining = form->Panels()[0]->Header();
    // This header never got a press. If the old drag were still alive, the release at row 150
    // would resize b.
    pf::test::Release(remaining, QPoint(8, 150));
    EXPECT_EQ(form->Panels()[0]->height(), 100) << "the release is not taken for the panel that moved up";
    EXPECT_EQ(b->PanelHeight(), 100);
}

TEST_F(Channels, RemovingAContraptionClosesTheGapsAndTheLastRemovalHidesTheBottomLine)
{
    // The channels are added as first, second, first, so removing the first contraption must take
    // the panels on both sides and move the middle one from 100 up to 0.
    PFPropertyController* a = Controller(first, kGain);
    PFPropertyController* b = Controller(second, kGain);
    PFPropertyController* c = Controller(first, kOn);
    form->AddChannel(*a);
    form->AddChannel(*b);
    form->AddChannel(*c);
    {
        SGLock lock(doc->GraphLock());
        form->RemoveContraptionChannels(*first);
    }
    ASSERT_EQ(Order(*form), std::vector<PFPropertyController*>{b});
    EXPECT_EQ(form->Panels()[0]->y(), 0);
    EXPECT_EQ(form->BottomBevel()->y(), 100);
    form->RemoveChannel(*b);
    EXPECT_TRUE(form->Panels().empty());
    // Removing a channel also resets its controller: the mode goes to off and the breakpoints are
    // cleared.
    EXPECT_EQ(b->Mode(), AutomationOff);
    EXPECT_EQ(dynamic_cast<PFDoublePropertyController*>(b)->Breakpoints().Count(), 0);
    // Row -10 lies above the visible area, which hides the line when there is nothing to close
    // off.
    EXPECT_EQ(form->BottomBevel()->y(), -10);
}

TEST_F(Channels, TheMuteToggleSwitchesPlayAndMutedUnderTheDocument)
{
    PFPropertyController* gain = Controller(first, kGain);
    form->AddChannel(*gain);
    TToolbarButtonKS* mute = form->Panels()[0]->MuteButton();
    const QPoint centre(7, 7);
    QTest::mouseClick(mute, Qt::LeftButton, {}, centre);
    EXPECT_EQ(gain->Mode(), AutomationMuted);
    // The click itself marks the document as changed.
    EXPECT_TRUE(doc->IsModified());
    QTest::mouseClick(mute, Qt::LeftButton, {}, centre);
    EXPECT_EQ(gain->Mode(), AutomationPlay);

    PFPropertyController* on = Controller(second, kOn);
    {
        SGLock lock(doc->GraphLock());
        // Muting is kept apart from recording: leaving this mode must lead to record, not to play.
        on->SetMode(AutomationMutedRecord);
    }
    form->RebuildChannels();
    // The gain channel added earlier stays at index 0, so the newly loaded one is at 1.
    TToolbarButtonKS* loaded = form->Panels()[1]->MuteButton();
    EXPECT_TRUE(loaded->Down());
    QTest::mouseClick(loaded, Qt::LeftButton, {}, centre);
    EXPECT_EQ(on->Mode(), AutomationRecord);
}

TEST_F(Channels, ArmingRecordingKeepsRoomForTheAudioThread)
{
    auto* gain = dynamic_cast<PFDoublePropertyController*>(Controller(first, kGain));
    form->AddChannel(*gain);
    TToolbarButtonKS* record = form->Panels()[0]->RecordButton();
    EXPECT_FALSE(record->isVisible()) << "the record toggle is made hidden";
    // The button is hidden, so the test puts it down and calls its handler itself, passing the
    // button as the sender.
    record->SetDown(true);
    record->OnClick(record);
    EXPECT_EQ(gain->Mode(), AutomationRecord);
    EXPECT_GE(gain->Breakpoints().Room(), PFPropertyController::kRecordingRoom);
}

TEST_F(Channels, EditingABreakpointMarksTheDocumentAndShowsItsTimeOnTheRuler)
{
    auto* gain = dynamic_cast<PFDoublePropertyController*>(Controller(first, kGain));
    Processor(first).gain.SetValue(1.0);
    form->AddChannel(*gain);
    // Comes after the channel is added, so the modified state checked at the end is due to the
    // edit alone.
    Saved();
    KSTimelinePanel* editor = form->Panels()[0]->Editor();
    // The window shows 0..768 ticks; press on the line a third of the way in and drag up.
    const int x = editor->TimeToColumn(256.0);
    // The gain was set to 1.0 before adding, so the line runs at this row.
    const int y = editor->ValueToRow(1.0);
    pf::test::Press(editor, QPoint(x, y));
    EXPECT_TRUE(form->DragLineShown());
    EXPECT_TRUE(form->Interacting());
    pf::test::Move(editor, QPoint(x, editor->ValueToRow(1.5)));
    pf::test::Release(editor, QPoint(x, editor->ValueToRow(1.5)));
    EXPECT_FALSE(form->DragLineShown());
    EXPECT_FALSE(form->Interacting());
    // One breakpoint at time 0 from adding the channel, and one made by the press.
    ASSERT_EQ(gain->Breakpoints().Count(), 2);
    // Rows are whole pixels, so the value read back can only be near 1.5.
    EXPECT_NEAR(gain->Breakpoints()[1].value, 1.5, 0.05);
    EXPECT_TRUE(doc->IsModified());
    // The edit must not leave the graph lock held once the button is up.
    EXPECT_FALSE(doc->GraphLock().HeldByCurrentThread());
}

TEST_F(Channels, PressingInAnEditorWhileFollowingTurnsFollowingOff)
{
    form->AddChannel(*Controller(first, kGain));
    form->SetFollowDown(true);
    KSTimelinePanel* editor = form->Panels()[0]->Editor();
    pf::test::Press(editor, QPoint(300, 10), {}, Qt::RightButton);
    pf::test::Release(editor, QPoint(300, 10), {}, Qt::RightButton);
    // The press and its release together give exactly one follow command.
    EXPECT_EQ(followCommands, 1);
    EXPECT_FALSE(form->FollowButton()->Down());
}

TEST_F(Channels, PanelsResizeInStepsOfTenAndMoveInTheHeaderStrips)
{
    PFPropertyController* a = Controller(first, kGain);
    PFPropertyController* b = Controller(first, kBand);
    PFPropertyController* c = Controller(first, kOn);
    form->AddChannel(*a);
    form->AddChannel(*b);
    form->AddChannel(*c);
    Saved();
    struct Case {
        int row;
        Qt::KeyboardModifiers mods;
        int height;
    };
    // Row 64 gives 60 and row 87 gives 90; row 44 would give 40 but is held at the least height,
    // 50.
    for (const Case& k : {Case{64, {}, 60}, Case{44, {}, 50}, Case{87, {}, 90}}) {
        QWidget* header = form->Panels()[0]->Header();
        // The last row is taken from the present height, as each round starts with what the one
        // before left: 100, then 60, then 50.
        pf::test::Press(header, QPoint(8, header->height() - 1));
        pf::test::Move(header, QPoint(8, k.row));
        pf::test::Release(header, QPoint(8, k.row), k.mods);
        EXPECT_EQ(a->PanelHeight(), k.height) << k.row;
        EXPECT_EQ(form->Panels()[1]->y(), k.height) << "the panels below follow";
    }
    EXPECT_TRUE(doc->IsModified());
    QWidget* header = form->Panels()[1]->Header();
    pf::test::Press(header, QPoint(8, 99));
    pf::test::Release(header, QPoint(8, 70), Qt::ShiftModifier);
    for (const PFAutomationChannelPanel* p : form->Panels())
        EXPECT_EQ(p->height(), 70) << "Shift gives every panel the height";
    EXPECT_EQ(form->Panels()[2]->y(), 140);

    // Moving the first panel onto the last puts it there and renumbers the places.
    header = form->Panels()[0]->Header();
    // Row 30 is away from the bottom edge, so this press starts a move and not a resize.
    pf::test::Press(header, QPoint(8, 30));
    // The first panel starts at 0, so header row 160 is also row 160 of the stack. With three
    // panels of 70 that lies in the third, rows 140 to 209.
    pf::test::Release(header, QPoint(8, 160));
    EXPECT_EQ(Order(*form), (std::vector<PFPropertyController*>{b, c, a}));
    EXPECT_EQ(a->PanelIndex(), 2);
    EXPECT_EQ(b->PanelIndex(), 0);
    EXPECT_EQ(form->Panels()[2]->y(), 140);
}

TEST_F(Channels, ResizingShowsTheSnappedHeightAsTwoInvertedLinesUntilRelease)
{
    form->AddChannel(*Controller(first, kGain));
    form->AddChannel(*Controller(first, kBand));
    form->AddChannel(*Controller(first, kOn));
    // The second panel (rows 100..199), dragged at its bottom edge; header rows are panel rows.
    QWidget* header = form->Panels()[1]->Header();
    // Must be taken before the press, since the press already draws the lines.
    const QImage before = CurvesPicture(*form);
    pf::test::Press(header, QPoint(8, 99));
    // The lines run over the full width, hence column 0. The upper one is the row just above the
    // panel, 99, and the lower one its last row, 199.
    EXPECT_EQ(InvertedRows(before, CurvesPicture(*form), 0), (std::vector<int>{99, 199}));
    struct Step {
        int row;
        std::vector<int> lines;
    };
    // 63 snaps to 60; 64 keeps 60 and leaves the lines; 40 is held at 50; back at 99 it is 100.
    for (const Step& k : {Step{63, {99, 159}}, Step{64, {99, 159}}, Step{40, {99, 149}}, Step{99, {99, 199}}}) {
        pf::test::Move(header, QPoint(8, k.row));
        EXPECT_EQ(form->FeedbackRow(0), k.lines[0]) << k.row;
        EXPECT_EQ(form->FeedbackRow(1), k.lines[1]) << k.row;
        // The comparison is with the picture before the press, so a line left behind at its old
        // row would show up as an extra row. A height of 60 puts the lower line at 99 + 60 = 159.
        EXPECT_EQ(InvertedRows(before, CurvesPicture(*form), 0), k.lines) << k.row;
    }
    pf::test::Release(header, QPoint(8, 99));
    EXPECT_EQ(form->FeedbackRow(0), TAutomationForm::kNoFeedback);
    EXPECT_EQ(form->FeedbackRow(1), TAutomationForm::kNoFeedback);
    EXPECT_EQ(InvertedRows(before, CurvesPicture(*form), 0), std::vector<int>{}) << "the lines go on release";
    EXPECT_EQ(form->Panels()[1]->height(), 100);
}

TEST_F(Channels, MovingMarksThePanelUnderThePointerWithTwoBarsUntilRelease)
{
    form->AddChannel(*Controller(first, kGain));
    form->AddChannel(*Controller(first, kBand));
    QWidget* header = form->Panels()[0]->Header();
    const QImage before = CurvesPicture(*form);
    // The header strips, and the one column after them, must stay untouched by the bars.
    const int left = PFAutomationChannelPanel::kHeaderWidth + 1;
    struct Step {
        int row;
        std::vector<int> rows;
    };
    // Three-row bars centred on the panel's top and on its bottom - 2, right of the header strips;
    // the first panel's upper bar is cut by the top edge; below the panels there is none.
    const std::vector<int> overFirst{0, 1, 97, 98, 99};
    // The second panel covers rows 100 to 199. Its bars are centred on 100 and on 200 - 2 = 198,
    // each with one row on either side.
    const std::vector<int> overSecond{99, 100, 101, 197, 198, 199};
    pf::test::Press(header, QPoint(8, 30));
    EXPECT_EQ(InvertedRows(before, CurvesPicture(*form), left), overFirst);
    // Rows 150 and 151 lie in the same panel, so the second move must leave the bars as they are;
    // inverting them again would wipe them out. Row 203 is below the last panel, which ends at
    // 199.
    for (const Step& k : {Step{150, overSecond}, Step{151, overSecond}, Step{203, {}}, Step{30, overFirst}}) {
        pf::test::Move(header, QPoint(8, k.row));
        EXPECT_EQ(InvertedRows(before, CurvesPicture(*form), left), k.rows) << k.row;
    }
    // The feedback rows are the centres of the bars, so the upper one is 0 even though its bar is
    // cut to two rows.
    EXPECT_EQ(form->FeedbackRow(0), 0);
    EXPECT_EQ(form->FeedbackRow(1), 98);
    pf::test::Release(header, QPoint(8, 30));
    EXPECT_EQ(form->FeedbackRow(0), TAutomationForm::kNoFeedback);
    EXPECT_EQ(InvertedRows(before, CurvesPicture(*form), left), std::vector<int>{}) << "the bars go on release";
}

// ---- Zoom and scroll

class Zoom : public pf::test::AutomationWindow {};

TEST_F(Zoom, InHalvesTheWindowOutDoublesItAndInStopsAtFortyPixelsPerTick)
{
    KSZoomingScrollBar* bar = form->ScrollBar();
    // The range checks below rest on this starting view, so the test stops if it differs.
    ASSERT_EQ(bar->Position(), 0.0);
    ASSERT_EQ(bar->VisibleRange(), 768.0);
    bar->OnZoomIn(bar);
    EXPECT_EQ(bar->Position(), 0.0);
    EXPECT_EQ(bar->VisibleRange(), 384.0);
    bar->OnZoomOut(bar);
    EXPECT_EQ(bar->Position(), 0.0);
    EXPECT_EQ(bar->VisibleRange(), 768.0);
    // Far more calls than needed: without a stop, 40 halvings would shrink the range to almost
    // nothing.
    for (int i = 0; i < 40; ++i)
        bar->OnZoomIn(bar);
    // Each halving doubles this scale. Zooming stops at the first value of at least 40, so it ends
    // below 80: a scale of 30 would go to 60 and stay there.
    const double pixelsPerTick = form->Span() / bar->VisibleRange();
    EXPECT_GE(pixelsPerTick, 40.0);
    EXPECT_LT(pixelsPerTick, 80.0) << "one more halving than needed would be too many";
}

TEST_F(Zoom, StepsRightAtTheEndGrowTheTimeline)
{
    KSZoomingScrollBar* bar = form->ScrollBar();
    EXPECT_EQ(bar->Max(), 3072.0) << "32 bars at least";
    // Scrolls as far right as the timeline allows, so the next step has no room left.
    bar->SetPosition(bar->Max() - bar->VisibleRange());
    // Kept before the step, because the step changes both the maximum and the position.
    const double max = bar->Max(), position = bar->Position(), step = bar->SmallChange();
    bar->OnScroll(bar, scLineDown, true);
    EXPECT_EQ(bar->Max(), max + step);
    EXPECT_EQ(bar->Position(), position + step);
}

TEST_F(Zoom, TheScaleStaysWhenTheWindowWidens)
{
    KSZoomingScrollBar* bar = form->ScrollBar();
    // Ticks per pixel. A wider window must show more ticks in proportion instead of stretching the
    // same ones.
    const double perPixel = bar->VisibleRange() / form->Span();
    form->resize(917, 249);
    // Lets pending events from the resize be handled before the new span is read.
    QCoreApplication::processEvents();
    EXPECT_NEAR(bar->VisibleRange() / form->Span(), perPixel, 1e-9);
}

} // namespace
