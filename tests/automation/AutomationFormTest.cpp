// The automation window's channels over a real document: adding, removing, rebuilding in the
// stored order, the panels' first breakpoints, mute toggles and editors, zoom and scroll, and the
// panel drags in the header strips.

#include <climits>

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

class Channels : public pf::test::AutomationWindow {};

std::vector<PFPropertyController*> Order(const TAutomationForm& form)
{
    std::vector<PFPropertyController*> order;
    for (const PFAutomationChannelPanel* p : form.Panels())
        order.push_back(&p->Controller());
    return order;
}

TEST_F(Channels, AddingPlacesPanelsByKindAndIgnoresIntegersAndRepeats)
{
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
    EXPECT_EQ(panel->Editor()->geometry(), QRect(17, 0, panel->width() - 17, 99));

    form->AddChannel(*Controller(first, kVoices));
    form->AddChannel(*gain);
    EXPECT_EQ(form->Panels().size(), 1u) << "integers and repeats add nothing";

    PFPropertyController* preset = Preset(second);
    form->AddChannel(*preset);
    ASSERT_EQ(form->Panels().size(), 2u);
    EXPECT_EQ(form->Panels()[1]->geometry().top(), 100);
    EXPECT_EQ(form->Panels()[1]->height(), 50);
    EXPECT_EQ(form->BottomBevel()->y(), 150);
    EXPECT_EQ(dynamic_cast<PFPresetPropertyController*>(preset)->Timepoints().Count(), 0)
        << "no current preset: no first timepoint";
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
        SGLock lock(doc->GraphLock());
        a->SetMode(AutomationPlay);
        b->SetMode(AutomationPlay);
        c->SetMode(AutomationMuted);
        d->SetMode(AutomationPlay);
    }
    a->SetPanelIndex(2);
    b->SetPanelIndex(0);
    c->SetPanelIndex(0);
    d->SetPanelIndex(2000000000); // a damaged document: to the end, nothing huge
    a->SetPanelHeight(7);         // and heights the editors cannot show
    b->SetPanelHeight(100000);
    form->RebuildChannels();
    EXPECT_EQ(Order(*form), (std::vector<PFPropertyController*>{b, a, c, d}));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Order(*form)[static_cast<std::size_t>(i)]->PanelIndex(), i);
    EXPECT_EQ(a->PanelHeight(), 50);
    EXPECT_EQ(b->PanelHeight(), 2000);
    EXPECT_EQ(c->PanelHeight(), 50) << "bool panels have one height";
    EXPECT_TRUE(form->Panels()[2]->MuteButton()->Down()) << "a muted channel starts with M down";
}

TEST_F(Channels, RemovingAContraptionClosesTheGapsAndTheLastRemovalHidesTheBottomLine)
{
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
    EXPECT_EQ(b->Mode(), AutomationOff);
    EXPECT_EQ(dynamic_cast<PFDoublePropertyController*>(b)->Breakpoints().Count(), 0);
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
    EXPECT_TRUE(doc->IsModified());
    QTest::mouseClick(mute, Qt::LeftButton, {}, centre);
    EXPECT_EQ(gain->Mode(), AutomationPlay);

    PFPropertyController* on = Controller(second, kOn);
    {
        SGLock lock(doc->GraphLock());
        on->SetMode(AutomationMutedRecord);
    }
    form->RebuildChannels();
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
    Saved();
    KSTimelinePanel* editor = form->Panels()[0]->Editor();
    // The window shows 0..768 ticks; press on the line a third of the way in and drag up.
    const int x = editor->TimeToColumn(256.0);
    const int y = editor->ValueToRow(1.0);
    pf::test::Press(editor, QPoint(x, y));
    EXPECT_TRUE(form->DragLineShown());
    EXPECT_TRUE(form->Interacting());
    pf::test::Move(editor, QPoint(x, editor->ValueToRow(1.5)));
    pf::test::Release(editor, QPoint(x, editor->ValueToRow(1.5)));
    EXPECT_FALSE(form->DragLineShown());
    EXPECT_FALSE(form->Interacting());
    ASSERT_EQ(gain->Breakpoints().Count(), 2);
    EXPECT_NEAR(gain->Breakpoints()[1].value, 1.5, 0.05);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_FALSE(doc->GraphLock().HeldByCurrentThread());
}

TEST_F(Channels, PressingInAnEditorWhileFollowingTurnsFollowingOff)
{
    form->AddChannel(*Controller(first, kGain));
    form->SetFollowDown(true);
    KSTimelinePanel* editor = form->Panels()[0]->Editor();
    pf::test::Press(editor, QPoint(300, 10), {}, Qt::RightButton);
    pf::test::Release(editor, QPoint(300, 10), {}, Qt::RightButton);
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
    for (const Case& k : {Case{64, {}, 60}, Case{44, {}, 50}, Case{87, {}, 90}}) {
        QWidget* header = form->Panels()[0]->Header();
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
    pf::test::Press(header, QPoint(8, 30));
    pf::test::Release(header, QPoint(8, 160));
    EXPECT_EQ(Order(*form), (std::vector<PFPropertyController*>{b, c, a}));
    EXPECT_EQ(a->PanelIndex(), 2);
    EXPECT_EQ(b->PanelIndex(), 0);
    EXPECT_EQ(form->Panels()[2]->y(), 140);
}

// ---- Zoom and scroll

class Zoom : public pf::test::AutomationWindow {};

TEST_F(Zoom, InHalvesTheWindowOutDoublesItAndInStopsAtFortyPixelsPerTick)
{
    KSZoomingScrollBar* bar = form->ScrollBar();
    ASSERT_EQ(bar->Position(), 0.0);
    ASSERT_EQ(bar->VisibleRange(), 768.0);
    bar->OnZoomIn(bar);
    EXPECT_EQ(bar->Position(), 0.0);
    EXPECT_EQ(bar->VisibleRange(), 384.0);
    bar->OnZoomOut(bar);
    EXPECT_EQ(bar->Position(), 0.0);
    EXPECT_EQ(bar->VisibleRange(), 768.0);
    for (int i = 0; i < 40; ++i)
        bar->OnZoomIn(bar);
    const double pixelsPerTick = form->Span() / bar->VisibleRange();
    EXPECT_GE(pixelsPerTick, 40.0);
    EXPECT_LT(pixelsPerTick, 80.0) << "one more halving than needed would be too many";
}

TEST_F(Zoom, StepsRightAtTheEndGrowTheTimeline)
{
    KSZoomingScrollBar* bar = form->ScrollBar();
    EXPECT_EQ(bar->Max(), 3072.0) << "32 bars at least";
    bar->SetPosition(bar->Max() - bar->VisibleRange());
    const double max = bar->Max(), position = bar->Position(), step = bar->SmallChange();
    bar->OnScroll(bar, scLineDown, true);
    EXPECT_EQ(bar->Max(), max + step);
    EXPECT_EQ(bar->Position(), position + step);
}

TEST_F(Zoom, TheScaleStaysWhenTheWindowWidens)
{
    KSZoomingScrollBar* bar = form->ScrollBar();
    const double perPixel = bar->VisibleRange() / form->Span();
    form->resize(917, 249);
    QCoreApplication::processEvents();
    EXPECT_NEAR(bar->VisibleRange() / form->Span(), perPixel, 1e-9);
}

} // namespace
