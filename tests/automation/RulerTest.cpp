// The time ruler: its divisions and labels, the song position and loop gestures with the
// document's transport, the auto-scroll step past the ends (run tick by tick, for the ruler's own
// drags and for breakpoint drags in every kind of editor), and following playback with its easing
// towards the centre.

#include <QScrollArea>

#include "controls/KSBoolBreakpointEdit.h"
#include "controls/KSBreakpointEdit.h"
#include "controls/KSPresetBreakpointEdit.h"
#include "controls/KSRangeBreakpointEdit.h"

#include "tests/automation/AutomationTestSupport.h"
#include "tests/controls/ControlTestSupport.h"

namespace {

TEST(RulerDivisions, FollowTheZoomAndLabelBarsBeatsAndSixtyFourths)
{
    struct Case {
        int span;
        double range;
        int major;
    };
    for (const Case& c : {Case{515, 768.0, 96}, Case{515, 96.0, 12}, Case{515, 48.0, 6}, Case{515, 30000.0, 3840},
                          Case{0, 768.0, 768}, Case{40, 768.0, 768}})
        EXPECT_EQ(TAutomationForm::MajorDivisionFor(c.span, c.range), c.major) << c.span << " " << c.range;
    const QString dot(QChar(0x00B7));
    struct Label {
        double ticks;
        int major;
        QString text;
    };
    for (const Label& l : {Label{0, 96, "1" + dot + "1"}, Label{96, 96, "2" + dot + "1"}, Label{120, 24, "2" + dot + "2"},
                           Label{0, 12, "1" + dot + "1.00"}, Label{12, 12, "1" + dot + "1.08"},
                           Label{24, 12, "1" + dot + "2.00"}, Label{390, 6, "5" + dot + "1.04"}})
        EXPECT_EQ(TAutomationForm::RulerLabel(l.ticks, l.major), l.text) << l.ticks;
}

class Ruler : public pf::test::AutomationWindow {
protected:
    QWidget* ruler() { return form->Ruler(); }
    int Column(double t) { return form->ColumnOf(t); }
    void Drag(QPoint from, QPoint to)
    {
        pf::test::Press(ruler(), from);
        pf::test::Move(ruler(), to);
        pf::test::Release(ruler(), to);
    }
    std::pair<double, double> Loop()
    {
        double s = 0, e = 0;
        doc->GetLoopRange(s, e);
        return {s, e};
    }
};

TEST_F(Ruler, TheLowerHalfSetsTheSongPosition)
{
    const int x = Column(200.0);
    pf::test::Press(ruler(), QPoint(x, 18));
    EXPECT_NEAR(doc->SongPosition(), form->TimeAt(x), 1e-9);
    EXPECT_NEAR(form->PlayTime(), form->TimeAt(x), 1e-9);
    pf::test::Move(ruler(), QPoint(-30, 18));
    EXPECT_EQ(doc->SongPosition(), 0.0) << "never before the start";
    pf::test::Release(ruler(), QPoint(-30, 18));
    EXPECT_FALSE(form->Interacting());
}

TEST_F(Ruler, DraggingPastTheRightEndScrollsOneMajorDivisionEachTick)
{
    pf::test::Press(ruler(), QPoint(100, 18));
    pf::test::Move(ruler(), QPoint(ruler()->width() - 2, 18));
    EXPECT_TRUE(form->AutoScrollTimer().isActive());
    const double step = form->ScrollBar()->SmallChange();
    EXPECT_EQ(step, form->MajorDivision());
    for (int tick = 1; tick <= 3; ++tick) {
        form->AutoScrollTick();
        EXPECT_EQ(form->ScrollBar()->Position(), tick * step);
        EXPECT_NEAR(doc->SongPosition(), form->TimeAt(ruler()->width() - TAutomationForm::kMargin - 1), 1e-6)
            << "the song position follows the pointer in the scrolled view";
    }
    pf::test::Release(ruler(), QPoint(ruler()->width() - 2, 18));
    EXPECT_FALSE(form->AutoScrollTimer().isActive());
}

// A breakpoint dragged past the right end of its editor: each scroll step of the view takes the
// breakpoint along to the pointer's place in the scrolled view, with no further move of the mouse.
TEST_F(Ruler, ABreakpointDraggedPastTheRightEndFollowsEachScrollStep)
{
    auto* band = dynamic_cast<PFRangePropertyController*>(Controller(first, pf::test::kBand));
    ASSERT_NE(band, nullptr);
    struct Case {
        const char* what;
        PFPropertyController* controller;
        // Where the press inserts or plants a record at time 256, and the row the drag keeps.
        std::function<QPoint(KSTimelinePanel&)> press;
    };
    const Case cases[] = {
        {"value", Controller(first, pf::test::kGain),
         [](KSTimelinePanel& e) { return QPoint(e.TimeToColumn(256.0), e.ValueToRow(1.0)); }},
        {"range", band,
         [band](KSTimelinePanel& e) { return QPoint(e.TimeToColumn(256.0), e.ValueToRow(band->Breakpoints()[0].low)); }},
        {"preset", Preset(first),
         [](KSTimelinePanel& e) { return QPoint(e.TimeToColumn(256.0), KSPresetBreakpointEdit::kBaseline); }},
        {"bool", Controller(first, pf::test::kOn),
         [](KSTimelinePanel& e) { return QPoint(e.TimeToColumn(256.0), KSBoolBreakpointEdit::kBaseline); }},
    };
    Processor(first).gain.SetValue(1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        form->ScrollBar()->SetPosition(0.0);
        form->AddChannel(*c.controller);
        ASSERT_EQ(form->Panels().size(), 1u);
        PFAutomationChannelPanel& panel = *form->Panels()[0];
        KSTimelinePanel& editor = *panel.Editor();
        ASSERT_EQ(editor.width(), ruler()->width()) << "editor columns are ruler columns";
        const QPoint press = c.press(editor);
        pf::test::Press(&editor, press);
        ASSERT_TRUE(form->DragLineShown()) << "the press drags a new record";
        ASSERT_NEAR(panel.DragTime(), 256.0, 2.0);

        // Past the ruler's right end less two margins: the view starts scrolling.
        const QPoint edge(editor.width() - 3, press.y());
        pf::test::Move(&editor, edge);
        ASSERT_TRUE(form->AutoScrollTimer().isActive());
        form->Pointer = [&] {
            return TAutomationForm::PointerState{editor.mapToGlobal(edge), Qt::LeftButton, Qt::NoModifier};
        };
        const double step = form->ScrollBar()->SmallChange();
        for (int tick = 1; tick <= 3; ++tick) {
            form->AutoScrollTick();
            ASSERT_EQ(form->ScrollBar()->Position(), tick * step);
            EXPECT_DOUBLE_EQ(editor.TimeStart(), tick * step);
            EXPECT_NEAR(panel.DragTime(), editor.ColumnToTime(edge.x()), 1e-6)
                << "the dragged record keeps to the pointer after scroll step " << tick;
            EXPECT_TRUE(form->AutoScrollTimer().isActive());
        }
        pf::test::Release(&editor, edge);
        EXPECT_FALSE(form->DragLineShown());
        EXPECT_FALSE(form->AutoScrollTimer().isActive());
        EXPECT_NEAR(panel.LastBreakpointTime(), editor.ColumnToTime(edge.x()), 1e-6) << "and stays there";
        form->Pointer = nullptr;
        form->RemoveChannel(*c.controller);
    }
}

TEST_F(Ruler, TheUpperHalfMakesStretchesAndSwapsTheLoop)
{
    doc->SetLoopRange(96.0, 192.0);
    doc->EnableLoop();
    form->RefreshLoopRange();
    // Outside the band: a zero-length loop at the nearest sixteenth, then its end follows.
    const int x = Column(400.0) + 1;
    pf::test::Press(ruler(), QPoint(x, 4));
    const double start = TAutomationForm::Snapped(form->TimeAt(x));
    EXPECT_EQ(Loop(), std::make_pair(start, start));
    EXPECT_EQ(std::fmod(start, 6.0), 0.0);
    pf::test::Move(ruler(), QPoint(Column(500.0), 4));
    EXPECT_EQ(Loop(), std::make_pair(start, TAutomationForm::Snapped(form->TimeAt(Column(500.0)))));
    pf::test::Move(ruler(), QPoint(Column(300.0), 4));
    EXPECT_EQ(Loop(), std::make_pair(TAutomationForm::Snapped(form->TimeAt(Column(300.0))), start))
        << "left of the start the ends swap";
    pf::test::Release(ruler(), QPoint(Column(300.0), 4));

    // The whole loop moves by its middle, keeping its length.
    const auto [s, e] = Loop();
    const int middle = (Column(s) + Column(e)) / 2;
    Drag(QPoint(middle, 4), QPoint(middle + Column(96.0) - Column(0.0), 4));
    EXPECT_NEAR(Loop().first, s + 96.0, 6.0);
    EXPECT_DOUBLE_EQ(Loop().second - Loop().first, e - s);
}

TEST_F(Ruler, ADoubleClickInTheUpperHalfSwitchesTheLoop)
{
    int switched = 0;
    form->OnLoopSwitched = [&] { ++switched; };
    EXPECT_FALSE(doc->IsLooping());
    QTest::mouseDClick(ruler(), Qt::LeftButton, {}, QPoint(300, 4));
    EXPECT_TRUE(doc->IsLooping());
    const int s = Column(Loop().first);
    const QColor shadow = pf::ColorOf(pf::SysColor::BtnShadow);
    EXPECT_EQ(form->RulerBitmap().pixelColor(s + 20, 4), shadow) << "the band is drawn";
    QTest::mouseDClick(ruler(), Qt::LeftButton, {}, QPoint(300, 4));
    EXPECT_FALSE(doc->IsLooping());
    EXPECT_NE(form->RulerBitmap().pixelColor(s + 20, 4), shadow);
    QTest::mouseDClick(ruler(), Qt::LeftButton, {}, QPoint(300, 18));
    EXPECT_FALSE(doc->IsLooping()) << "not in the lower half";
    EXPECT_EQ(switched, 2);
}

TEST_F(Ruler, FollowingEasesTheMarkerToTheCentreAndSnapsOnceWithinAPixel)
{
    KSZoomingScrollBar* bar = form->ScrollBar();
    const int width = ruler()->width(), span = form->Span();
    bar->SetRange(0.0, span, 0.0, 100000.0); // one tick a pixel
    const double play = width / 2 + 100 - TAutomationForm::kMargin;
    // A marker 100 pixels right of the centre, the play time standing still.
    const double expected[] = {30.0, 51.0, 65.7};
    double position = 0.0;
    for (double e : expected) {
        position = TAutomationForm::FollowPosition(position, span, span, width, play, play);
        EXPECT_NEAR(position, e, 1e-9);
    }
    int steps = 0;
    double before = -1.0;
    while (position != before && steps < 100) {
        before = position;
        position = TAutomationForm::FollowPosition(position, span, span, width, play, play);
        ++steps;
    }
    EXPECT_LT(steps, 30);
    // Three pixels off: 30 % is within a pixel, so the view snaps the whole way at once.
    EXPECT_DOUBLE_EQ(TAutomationForm::FollowPosition(0.0, span, span, width, play - 97.0, play - 97.0), 3.0);
    EXPECT_EQ(TAutomationForm::kMargin + static_cast<int>(play - position), width / 2) << "centred exactly";
    // Playing on: the view follows the movement and closes 30 % of what is left.
    const double moved = 10.0;
    const double next = TAutomationForm::FollowPosition(0.0, span, span, width, play + moved, play);
    EXPECT_NEAR(next, moved + (100.0 + moved - moved) * 0.3 + 0.3 * 0.0, 1.0);

    // Through the window: play updates with following scroll the view and keep the panels in step.
    form->AddChannel(*Controller(first, pf::test::kGain));
    form->ShowPlayCursor();
    form->SetPlayPosition(play, true);
    EXPECT_GT(bar->Position(), 0.0);
    KSTimelinePanel* editor = form->Panels()[0]->Editor();
    EXPECT_DOUBLE_EQ(editor->TimeStart(), bar->Position());
    EXPECT_EQ(editor->CursorColumn(), editor->TimeToColumn(play));
    const double held = bar->Position();
    form->SetPlayPosition(play + 5.0, false);
    EXPECT_EQ(bar->Position(), held) << "no scrolling without following";
}

TEST_F(Ruler, ThePlayMarkerIsDrawnOnlyInsideTheMargins)
{
    form->SetPlayPosition(100.0, false);
    EXPECT_EQ(form->MarkerColumn(), Column(100.0));
    form->SetPlayPosition(100000.0, false);
    EXPECT_EQ(form->MarkerColumn(), INT_MAX);
    EXPECT_GE(form->ScrollBar()->Max(), 100000.0 + TAutomationForm::kExtentBeyond) << "the timeline reaches past play";
}

TEST_F(Ruler, ANarrowWindowDrawsWithoutDividingByZero)
{
    form->resize(40, 60);
    QCoreApplication::processEvents();
    pf::test::Grab(form.get());
    EXPECT_GT(form->MajorDivision(), 0);
}

} // namespace
