// The mapping-curve editor over a real controller: what it draws, how presses, drags and
// releases change the curve, and that every change is made under the MIDI control server's lock
// and marks the document modified.

#include <gtest/gtest.h>

#include <QLabel>

#include "automation/MappingCurveEditor.h"
#include "automation/MappingEdits.h"
#include "controls/SysColor.h"
#include "tests/automation/modulation/ModulationTestSupport.h"

namespace {

using pf::MappingCurveEditor;

class CurveEditor : public pf::test::ModulationFixture {
protected:
    void SetUp() override
    {
        ModulationFixture::SetUp();
        page.resize(286, 291);
        input = new QLabel(&page);
        input->setGeometry(65, 168, 26, 13);
        output = new QLabel(&page);
        output->setGeometry(89, 249, 79, 13);
        editor = new MappingCurveEditor(input, output, &page);
        editor->move(95, 100);
        editor->outputText = [](double o) { return QString::number(o); };
        page.show();
        c = NewContraption();
        controller = ContinuousOf(c, "Gain");
        ASSERT_NE(controller, nullptr);
        editor->SetController(controller);
        Saved();
    }
    void TearDown() override
    {
        pf::SetMappingEditProbe({});
        MappingCurveEditor::SetCursorSeam({});
        ModulationFixture::TearDown();
    }

    void SetCurve(std::vector<MIDIMappingPoint> points)
    {
        ASSERT_TRUE(controller->Curve().Assign(std::move(points)));
        editor->Invalidate();
    }
    // The paint-box position of a curve point.
    QPoint At(int input, double out) const { return {editor->ColumnOf(out), editor->RowOf(input)}; }
    void Press(QPoint p) { editor->BoxMouseDown(Qt::LeftButton, p.x(), p.y()); }
    void Move(QPoint p) { editor->BoxMouseMove(p.x(), p.y()); }
    void Release() { editor->BoxMouseUp(Qt::LeftButton); }
    std::vector<MIDIMappingPoint> Points() const { return controller->Curve().Points(); }

    QWidget page;
    QLabel* input = nullptr;
    QLabel* output = nullptr;
    MappingCurveEditor* editor = nullptr;
    PFContraption* c = nullptr;
    PFContinuousPropertyController* controller = nullptr;
};

TEST_F(CurveEditor, TheGraphIsACentredSquareAndTheDefaultCurveItsDiagonal)
{
    EXPECT_EQ(editor->PaintBox()->size(), QSize(142, 142));
    EXPECT_EQ(editor->OffX(), 7);
    EXPECT_EQ(editor->OffY(), 7);
    const QImage image = editor->Render();
    const QRgb ink = pf::ColorOf(pf::SysColor::WindowText).rgb();
    const QRgb paper = pf::ColorOf(pf::SysColor::Window).rgb();
    const QRgb tint = MappingCurveEditor::BackgroundColor().rgb();
    // From the bottom-left corner to the top-right one, handles at both ends left aside.
    for (int k = 8; k <= 120; k += 8)
        EXPECT_EQ(image.pixel(7 + k, 7 + 128 - k), ink) << k;
    EXPECT_EQ(image.pixel(7 + 100, 7 + 100), paper);
    EXPECT_EQ(image.pixel(2, 2), tint) << "outside the square";
    EXPECT_EQ(image.pixel(71, 30), tint) << "the centre lines";
    EXPECT_EQ(image.pixel(30, 71), tint);

    // Without a continuous controller nothing is drawn on the square.
    editor->SetController(nullptr);
    const QImage empty = editor->Render();
    for (int k = 8; k <= 120; k += 8)
        EXPECT_NE(empty.pixel(7 + k, 7 + 128 - k), ink) << k;
    Press(At(8192, 0.5));
    EXPECT_FALSE(editor->Dragging());
}

TEST_F(CurveEditor, APressBesideTheCurveAddsAPointOnThePixelGrid)
{
    SetCurve({{0, 0.0}, {16384, 0.7}});
    // At mid height the curve is at 0.35 (44.8 pixels): two pixels to its right.
    Press(QPoint(7 + 46, 7 + 64));
    ASSERT_EQ(Points().size(), 3u);
    EXPECT_EQ(Points()[1], (MIDIMappingPoint{8192, 44.0 / 128.0}));
    EXPECT_TRUE(editor->Dragging());
    EXPECT_EQ(editor->DraggedPoint(), 1);
    Release();

    // Five pixels beside it, and on the top row, nothing is added.
    Press(QPoint(7 + 40, 7 + 96 - 5));
    Release();
    Press(QPoint(7 + 100, 7 + 10));
    Release();
    Press(QPoint(7 + 90, 7));
    Release();
    EXPECT_EQ(Points().size(), 3u);
}

struct DragCase {
    const char* what;
    int point;    // index in the curve below
    QPoint to;    // where the pointer goes, relative to the square's corner (7, 7)
    MIDIMappingPoint expected;
};

TEST_F(CurveEditor, DraggedPointsKeepToTheirRows)
{
    const DragCase cases[] = {
        {"the first point moves only along the bottom edge", 0, {50, 20}, {0, 50.0 / 128.0}},
        {"the last point only along the top edge", 3, {30, 100}, {16384, 30.0 / 128.0}},
        {"an inner point stops at its lower neighbour's row", 2, {64, 120}, {4097, 0.5}},
        {"and at its upper neighbour", 1, {10, 10}, {8191, 10.0 / 128.0}},
        {"and goes where it is put between them", 2, {100, 128 - 40}, {40 * 128, 100.0 / 128.0}},
        {"columns stay in the square", 2, {133, 128 - 40}, {40 * 128, 1.0}},
    };
    for (const DragCase& d : cases) {
        SCOPED_TRACE(d.what);
        SetCurve({{0, 0.0}, {4096, 0.25}, {8192, 0.5}, {16384, 1.0}});
        const MIDIMappingPoint p = Points()[static_cast<std::size_t>(d.point)];
        Press(At(p.input, p.output) + QPoint(1, -1));
        ASSERT_EQ(editor->DraggedPoint(), d.point);
        Move(QPoint(7, 7) + d.to);
        Release();
        ASSERT_EQ(Points().size(), 4u);
        EXPECT_EQ(Points()[static_cast<std::size_t>(d.point)], d.expected);
    }
    // An inner point at its lower neighbour's row is drawn on that row.
    EXPECT_EQ(editor->RowOf(4097), editor->RowOf(4096));
}

// A curve read from a document may hold two points on one input (a step). Either may be dragged
// sideways on its row or away from its twin, never past it, and the curve keeps its order.
TEST_F(CurveEditor, PointsOfAStepKeepToTheirRowsToo)
{
    const DragCase cases[] = {
        {"the lower point along its row", 1, {20, 64}, {8192, 20.0 / 128.0}},
        {"the upper point along its row", 2, {100, 64}, {8192, 100.0 / 128.0}},
        {"the lower point down, away from its twin", 1, {30, 128 - 32}, {32 * 128, 30.0 / 128.0}},
        {"the upper point down stops at its twin's row", 2, {90, 128 - 32}, {8192, 90.0 / 128.0}},
        {"the upper point up, away from its twin", 2, {90, 128 - 100}, {100 * 128, 90.0 / 128.0}},
    };
    for (const DragCase& d : cases) {
        SCOPED_TRACE(d.what);
        SetCurve({{0, 0.0}, {8192, 0.25}, {8192, 0.75}, {16384, 1.0}});
        const MIDIMappingPoint p = Points()[static_cast<std::size_t>(d.point)];
        Press(At(p.input, p.output));
        ASSERT_EQ(editor->DraggedPoint(), d.point);
        Move(QPoint(7, 7) + d.to);
        Release();
        ASSERT_EQ(Points().size(), 4u);
        EXPECT_EQ(Points()[static_cast<std::size_t>(d.point)], d.expected);
        EXPECT_TRUE(PFMIDIMappingCurve::IsValid(Points()));
    }
}

TEST_F(CurveEditor, AnInnerPointDraggedOutOfTheBoxGoesOnRelease)
{
    SetCurve({{0, 0.0}, {8192, 0.25}, {16384, 1.0}});
    const QRgb ink = pf::ColorOf(pf::SysColor::WindowText).rgb();
    EXPECT_NE(editor->Render().pixel(7 + 40, 7 + 88), ink);

    Press(At(8192, 0.25));
    Move(QPoint(-3, 60));
    EXPECT_TRUE(editor->Deleting());
    EXPECT_FALSE(input->isVisibleTo(&page));
    EXPECT_FALSE(output->isVisibleTo(&page));
    // While it is out it is not drawn: the curve runs straight from end to end.
    EXPECT_EQ(editor->Render().pixel(7 + 40, 7 + 88), ink);
    Move(At(8192, 0.25));
    EXPECT_FALSE(editor->Deleting());
    Move(QPoint(150, 60));
    Release();
    EXPECT_EQ(Points(), (std::vector<MIDIMappingPoint>{{0, 0.0}, {16384, 1.0}}));

    // Out and back before the release keeps it.
    SetCurve({{0, 0.0}, {8192, 0.5}, {16384, 1.0}});
    Press(At(8192, 0.5));
    Move(QPoint(60, 200));
    Move(At(8192, 0.25));
    Release();
    EXPECT_EQ(Points(), (std::vector<MIDIMappingPoint>{{0, 0.0}, {8192, 0.25}, {16384, 1.0}}));

    // The end points never go.
    Press(At(0, 0.0));
    Move(QPoint(-20, -20));
    Release();
    EXPECT_EQ(Points().size(), 3u);
}

TEST_F(CurveEditor, EveryChangeIsMadeUnderTheServerLockAndMarksTheDocumentModified)
{
    SetCurve({{0, 0.0}, {16384, 1.0}});
    std::vector<bool> held;
    pf::SetMappingEditProbe([&](PFContinuousPropertyController& probed) {
        held.push_back(&probed == controller && controller->PrimaryClient()->Server().Mutex().HeldByCurrentThread());
    });
    const std::function<void()> edits[] = {
        [&] { Press(At(8192, 0.5)); },  // inserts
        [&] { Move(At(8192, 0.25)); },  // moves
        [&] {
            Move(QPoint(-5, 50));
            Release();  // removes
        },
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(&edit - edits);
        Saved();
        held.clear();
        edit();
        ASSERT_FALSE(held.empty());
        for (bool h : held)
            EXPECT_TRUE(h);
        EXPECT_TRUE(doc->IsModified());
    }
    EXPECT_EQ(Points().size(), 2u);
    EXPECT_FALSE(controller->PrimaryClient()->Server().Mutex().HeldByCurrentThread());
}

TEST_F(CurveEditor, TheLabelsFollowThePointerAndGoWhenItLeaves)
{
    editor->outputText = [](double o) { return QString::number(o * 100.0) + " %"; };
    Move(QPoint(7 + 32, 7 + 128 - 96));
    ASSERT_TRUE(input->isVisibleTo(&page));
    ASSERT_TRUE(output->isVisibleTo(&page));
    EXPECT_EQ(input->text(), "96");
    EXPECT_EQ(output->text(), "25 %");
    EXPECT_EQ(input->y(), 100 + 7 + 32 - input->height() / 2);
    EXPECT_EQ(output->x(), 95 + 7 + 32 - output->width() / 2);
    EXPECT_TRUE(editor->LabelTimer()->isActive());

    // Still over the box: the labels stay; away from it, they go.
    QPoint cursor = editor->PaintBox()->mapToGlobal(QPoint(70, 70));
    MappingCurveEditor::SetCursorSeam([&] { return cursor; });
    editor->TimerTick();
    EXPECT_TRUE(input->isVisibleTo(&page));
    cursor = editor->PaintBox()->mapToGlobal(QPoint(-10, 70));
    editor->TimerTick();
    EXPECT_FALSE(input->isVisibleTo(&page));
    EXPECT_FALSE(output->isVisibleTo(&page));
    EXPECT_FALSE(editor->LabelTimer()->isActive());

    // A press on a point shows its own input and output.
    Press(At(16384, 1.0));
    EXPECT_EQ(input->text(), "128");
    EXPECT_EQ(output->text(), "100 %");
    Release();
}

} // namespace
