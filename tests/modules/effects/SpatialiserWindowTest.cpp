// The spatialiser's editor window: its six sliders bound both ways; the trajectory view's drags
// (move with the origin held within -1..1, rotate with Ctrl, scale with Shift within 0.1..5, the
// keys read again at every move); the point editor writing the path text; a preset recall of the
// path reaching both views; a path text neither can read, which both take as the default path; and
// the path's properties written under the graph lock.

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <unistd.h>

#include <QFrame>

#include "controls/KSDWSlider.h"
#include "controls/KSFlatButton.h"
#include "controls/KSTrigSplineEdit.h"
#include "modules/effects/PFSSpat.h"
#include "modules/effects/PaintBox.h"
#include "modules/effects/SSpatFrm.h"
#include "patch/PFContraption.h"
#include "platform/NumberText.h"
#include "platform/SGMutex.h"
#include "signal/SGTrigSplinePath.h"
#include "tests/controls/ControlTestSupport.h"
#include "tests/modules/effects/EffectWindowsFixture.h"
#include "tests/modules/effects/WindowLockSpy.h"

namespace {

using pf::test::Move;
using pf::test::Press;
using pf::test::Release;

class SpatialiserWindow : public pf::test::EffectWindowsFixture {
protected:
    void SetUp() override
    {
        EffectWindowsFixture::SetUp();
        form = Open<TSSpatForm>("SSpat");
        ASSERT_NE(form, nullptr);
        spat = &form->ProcessorAs<PFSSpat>();
        view = form->TrajectoryView();
    }
    // A drag in the trajectory view from its centre by these steps, keys held throughout.
    void Drag(const std::vector<QPoint>& steps, Qt::KeyboardModifiers mods = {})
    {
        QPoint at(view->width() / 2, view->height() / 2);
        Press(view, at, mods);
        for (QPoint step : steps) {
            at += step;
            Move(view, at, mods);
        }
        Release(view, at, mods);
    }

    TSSpatForm* form = nullptr;
    PFSSpat* spat = nullptr;
    pf::PaintBox* view = nullptr;
};

TEST_F(SpatialiserWindow, SixSlidersBoundBothWaysAndTwoSquareViews)
{
    EXPECT_EQ(form->width(), TContraptionForm::SnapSize(552));
    EXPECT_EQ(form->PointEditor()->parentWidget()->size(), QSize(153, 153));
    EXPECT_EQ(view->parentWidget()->size(), QSize(153, 153));
    EXPECT_EQ(form->PointEditor()->CommaText(), "0,0.5, -0.5,-0.2, 0.5,-0.2");
    struct Row {
        KSDWSlider* slider;
        const char* name;
        double min, max, initial, set;
    } const rows[] = {
        {form->RateSlider(), "Velocity", -3, 3, 0.5, -1.25},
        {form->ScaleSlider(), "Scale", 1, 20, 1, 7.5},
        {form->DopplerSlider(), "DopplerAmount", 0, 2, 1, 0.25},
        {form->AmpSlider(), "AmplitudeAmount", 0, 1, 1, 0.5},
        {form->SeparationSlider(), "Separation", 1, 10, 1, 4},
        {form->ReverbSlider(), "ReverbScaling", 0.5, 2, 1, 1.75},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.slider->Min(), r.min);
        EXPECT_EQ(r.slider->Max(), r.max);
        EXPECT_EQ(r.slider->Value(), r.initial);
        r.slider->OnChange(r.slider, r.set);
        EXPECT_EQ(Gain(form, r.name), r.set);
        SGPropertyTable& table = form->Processor().GetPropertyTable();
        static_cast<SGDoubleProperty&>(table.FindProperty(r.name)).SetValue(r.min);
    }
    form->RefreshControls(true);
    for (const Row& r : rows)
        EXPECT_EQ(r.slider->Value(), r.min) << r.name;
    EXPECT_EQ(form->RateSlider()->TickStyle(), tsAuto);
    EXPECT_EQ(form->RateSlider()->Frequency(), 3.0);
    help.shown.clear();
    QTest::mouseClick(form->HelpButton(), Qt::LeftButton, {}, QPoint(7, 6));
    EXPECT_EQ(help.shown, std::vector<int>{1020});
}

TEST_F(SpatialiserWindow, DraggingMovesTheOriginAndStopsItAtTheEdges)
{
    const int w = view->width();
    // 10 pixels right and 20 up: 20 / w and 40 / h of the plane.
    Drag({QPoint(10, -20)});
    EXPECT_NEAR(spat->pathOriginX.Get(), 20.0 / w, 1e-6);
    EXPECT_NEAR(spat->pathOriginY.Get(), 40.0 / view->height(), 1e-6);
    EXPECT_EQ(form->Contraption()->GetCurrentPreset(), -1);
    EXPECT_TRUE(doc->IsModified());
    // Far past the right and bottom edges, then back a little: the origin stopped at the edge.
    Drag({QPoint(400, 500), QPoint(-15, 0)});
    EXPECT_NEAR(spat->pathOriginX.Get(), 1.0 - 30.0 / w, 1e-6);
    EXPECT_EQ(spat->pathOriginY.Get(), -1.0);
    Drag({QPoint(-900, -900)});
    EXPECT_EQ(spat->pathOriginX.Get(), -1.0);
    EXPECT_EQ(spat->pathOriginY.Get(), 1.0);
    EXPECT_EQ(form->Mode(), TSSpatForm::DragMode::None) << "the release ends the drag";
    // The window's own path follows: position 0 of the one-point-free default path moved too.
    float x = 0.0f, y = 0.0f, x0 = 0.0f, y0 = 0.0f;
    form->WindowPath().Evaluate(0.0f, x, y);
    SGTrigSplinePath plain(PFSSpat::kPathCapacity);
    plain.SetPath(PFSSpat::kDefaultPath);
    plain.Evaluate(0.0f, x0, y0);
    EXPECT_NEAR(x, x0 - 1.0f, 1e-5);
    EXPECT_NEAR(y, y0 + 1.0f, 1e-5);
}

TEST_F(SpatialiserWindow, CtrlDragsRotateAFullTurnPerHeightWithinOneTurnEitherWay)
{
    const int h = view->height();
    Drag({QPoint(0, -h)}, Qt::ControlModifier);
    // 2 x 6.283 radians, less one whole turn.
    EXPECT_NEAR(spat->pathRotation.Get(), 2.0 * 6.283 - 6.2831852, 1e-5);
    EXPECT_EQ(spat->pathOriginX.Get(), 0.0) << "a rotation does not move the path";
    for (int k = 0; k < 7; ++k) {
        Drag({QPoint(3, -h / 3), QPoint(0, -5 * h)}, Qt::ControlModifier);
        EXPECT_LE(std::fabs(spat->pathRotation.Get()), 6.2831852);
        Drag({QPoint(0, 11 * h)}, Qt::ControlModifier);
        EXPECT_LE(std::fabs(spat->pathRotation.Get()), 6.2831852);
    }
    spat->pathRotation.SetValue(0.0); // as a preset recall would: the window takes it at its refresh
    form->RefreshControls(true);
    Drag({QPoint(0, h / 4)}, Qt::ControlModifier);
    EXPECT_NEAR(spat->pathRotation.Get(), -2.0 * (h / 4) / h * 6.283, 1e-5) << "down turns the other way";
}

TEST_F(SpatialiserWindow, ShiftDragsScaleWithinATenthAndFive)
{
    const int h = view->height();
    Drag({QPoint(0, -h / 2)}, Qt::ShiftModifier);
    EXPECT_NEAR(spat->pathScale.Get(), 1.0 + 2.0 * (h / 2) / h, 1e-5);
    Drag({QPoint(0, -10 * h)}, Qt::ShiftModifier);
    EXPECT_NEAR(spat->pathScale.Get(), 5.0, 1e-6);
    Drag({QPoint(0, 10 * h), QPoint(0, -1)}, Qt::ShiftModifier);
    EXPECT_NEAR(spat->pathScale.Get(), 0.1 + 2.0 / h, 1e-5) << "stopped at 0.1, then a pixel up";
    EXPECT_EQ(spat->pathRotation.Get(), 0.0);
}

TEST_F(SpatialiserWindow, TheKeysAreReadAgainAtEveryMove)
{
    const int h = view->height();
    QPoint at(view->width() / 2, h / 2);
    Press(view, at);
    at += QPoint(0, -h / 4);
    Move(view, at, Qt::ControlModifier); // Ctrl pressed during the drag: a rotation
    EXPECT_EQ(form->Mode(), TSSpatForm::DragMode::Rotate);
    at += QPoint(0, -h / 4);
    Move(view, at, Qt::ShiftModifier); // Ctrl let go, Shift pressed: a scale
    EXPECT_EQ(form->Mode(), TSSpatForm::DragMode::Scale);
    at += QPoint(8, 0);
    Move(view, at); // no key: a move
    Release(view, at);
    EXPECT_NEAR(spat->pathRotation.Get(), 2.0 * (h / 4) / h * 6.283, 1e-5);
    EXPECT_NEAR(spat->pathScale.Get(), 1.0 + 2.0 * (h / 4) / h, 1e-5);
    EXPECT_NEAR(spat->pathOriginX.Get(), 16.0 / view->width(), 1e-6);
    EXPECT_EQ(spat->pathOriginY.Get(), 0.0);
}

TEST_F(SpatialiserWindow, DrawnPointsBecomeThePathTextAndARecalledPathReachesBothViews)
{
    KSTrigSplineEdit* editor = form->PointEditor();
    const QPoint p = editor->ToPixel(editor->Points()[0]);
    Press(editor, p);
    Move(editor, p + QPoint(12, 9));
    Release(editor, p + QPoint(12, 9));
    EXPECT_EQ(spat->pathSegments.Get(), editor->CommaText());
    EXPECT_NE(spat->pathSegments.Get(), PFSSpat::kDefaultPath);
    EXPECT_EQ(form->Contraption()->GetCurrentPreset(), -1);
    EXPECT_EQ(form->WindowPath().GetPointCount(), 3);

    // A preset holding another path, placed elsewhere: recalled, both views show it.
    spat->pathSegments.SetValue("0.1,0.1, 0.5,0.5, -0.5,0.5, -0.1,-0.6");
    spat->pathOriginX.SetValue(0.25);
    spat->pathScale.SetValue(0.5);
    form->Contraption()->StorePreset(2);
    spat->pathSegments.SetValue(PFSSpat::kDefaultPath);
    spat->pathOriginX.SetValue(0.0);
    spat->pathScale.SetValue(1.0);
    form->Contraption()->ForgetCurrentPreset();
    form->Contraption()->RecallPreset(2);
    form->RefreshControls(true);
    EXPECT_EQ(editor->CommaText(), "0.1,0.1, 0.5,0.5, -0.5,0.5, -0.1,-0.6");
    EXPECT_EQ(form->WindowPath().GetPointCount(), 4);
    float x = 0.0f, y = 0.0f;
    form->WindowPath().Evaluate(0.0f, x, y);
    SGTrigSplinePath expected(PFSSpat::kPathCapacity);
    expected.SetPath("0.1,0.1, 0.5,0.5, -0.5,0.5, -0.1,-0.6");
    expected.SetOrigin(0.25f, 0.0f);
    expected.SetScale(0.5);
    float ex = 0.0f, ey = 0.0f;
    expected.Evaluate(0.0f, ex, ey);
    EXPECT_EQ(x, ex);
    EXPECT_EQ(y, ey);
    // The trajectory view drew the recalled path: its start mark is red.
    const QImage picture = pf::test::Grab(view);
    const QPoint start = form->ViewPixel(ex, ey);
    EXPECT_EQ(picture.pixelColor(start), QColor(Qt::red)) << pf::test::PixelName(picture, start.x(), start.y());
}

// Every path text, from a document or a preset: the window's views show the path the processor
// plays, and for a text neither can read both take the default path (the text stays as it is).
TEST_F(SpatialiserWindow, TheWindowShowsThePathTheProcessorPlays)
{
    auto ring = [](int n) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += (i > 0 ? ", " : "") + pf::FormatNumber(-i / 128.0) + ",-0.5";
        return text;
    };
    const std::string drawn = "0.1,0.1, 0.5,0.5, -0.5,0.5, -0.1,-0.6";
    struct Case {
        const char* what;
        std::string text;
        int points; // 0: refused
    };
    const Case cases[] = {
        {"one point", "0.25,-0.5", 1},
        {"two points", "0.25,-0.5, -0.75,0.5", 2},
        {"a hundred points", ring(100), 100},
        {"a hundred and one points", ring(101), 100},
        {"a trailing comma", "0.1,0.2, 0.3,0.4, -0.5,0.6,", 3},
        {"garbage", "0.1,0.2, x,0.4", 0},
        {"empty", "", 0},
    };
    KSTrigSplineEdit* editor = form->PointEditor();
    auto process = [&] {
        SGLock lock(doc->GraphLock());
        spat->Process();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        spat->pathSegments.SetValue(drawn);
        process();
        form->RefreshControls(true);
        ASSERT_EQ(editor->SegmentCount(), 4);
        spat->pathSegments.SetValue(c.text);
        process();
        form->RefreshControls(true);
        const SGTrigSplinePath& heard = spat->Path();
        const SGTrigSplinePath& shown = form->WindowPath();
        EXPECT_EQ(heard.GetPointCount(), c.points == 0 ? 3 : c.points);
        EXPECT_EQ(editor->SegmentCount(), heard.GetPointCount());
        if (c.points == 0) {
            EXPECT_EQ(editor->CommaText(), PFSSpat::kDefaultPath);
            EXPECT_EQ(spat->pathSegments.Get(), c.text);
        }
        ASSERT_EQ(shown.GetPointCount(), heard.GetPointCount());
        ASSERT_EQ(shown.UsedLength(), heard.UsedLength());
        for (int i = 0; i <= heard.UsedLength(); ++i) {
            ASSERT_EQ(shown.XTable()[i], heard.XTable()[i]) << i;
            ASSERT_EQ(shown.YTable()[i], heard.YTable()[i]) << i;
        }
    }
}

// A document whose path text neither the spatialiser nor its window can read: opened, the
// spatialiser plays the default path and its window shows that very path, in the point editor and
// the trajectory view alike.
TEST_F(SpatialiserWindow, ADocumentWithAPathNeitherCanReadPlaysAndShowsTheDefaultPath)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("pf-spatialiser-window-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "unreadable-path.pfz").string();
    dialogs.savePaths.push_back(file);
    ASSERT_TRUE(doc->SaveAs());
    std::string text;
    {
        std::ifstream in(file, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string stored = std::string("\"") + PFSSpat::kDefaultPath + "\"";
    const std::size_t at = text.find(stored);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, stored.size(), "\"0.5,x, 1,2\"");
    std::ofstream(file, std::ios::binary) << text;
    ASSERT_TRUE(doc->Open(file));
    std::filesystem::remove_all(folder);

    ASSERT_EQ(doc->ContraptionCount(), 1);
    PFContraption* c = doc->GetContraption(0);
    auto& played = dynamic_cast<PFSSpat&>(c->Processor());
    ASSERT_EQ(played.pathSegments.Get(), "0.5,x, 1,2");
    {
        SGLock lock(doc->GraphLock());
        played.Process();
    }
    c->ShowForm();
    auto* opened = dynamic_cast<TSSpatForm*>(c->FormState().Form());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->PointEditor()->CommaText(), PFSSpat::kDefaultPath);
    const SGTrigSplinePath& heard = played.Path();
    const SGTrigSplinePath& shown = opened->WindowPath();
    ASSERT_EQ(heard.GetPointCount(), 3);
    ASSERT_EQ(shown.UsedLength(), heard.UsedLength());
    for (int i = 0; i < heard.UsedLength(); ++i) {
        ASSERT_EQ(shown.XTable()[i], heard.XTable()[i]) << i;
        ASSERT_EQ(shown.YTable()[i], heard.YTable()[i]) << i;
    }
    EXPECT_EQ(played.pathSegments.Get(), "0.5,x, 1,2") << "the window leaves the text as it was read";
}

// A click on empty space of the point editor, with no move, changes no point: it writes nothing,
// whatever text the path holds, and the recalled preset stays the current one.
TEST_F(SpatialiserWindow, AClickThatChangesNoPointWritesNothing)
{
    KSTrigSplineEdit* editor = form->PointEditor();
    for (const char* text : {"0.1,0.2, 0.3,0.4, -0.5,0.6,", "0.10, 0.2,0.3,0.4,  -0.5,0.6", "0.1,0.2, x,0.4", ""}) {
        SCOPED_TRACE(text);
        spat->pathSegments.SetValue(text);
        form->Contraption()->StorePreset(4);
        form->Contraption()->RecallPreset(4);
        form->RefreshControls(true);
        ASSERT_EQ(form->Contraption()->GetCurrentPreset(), 4);
        spat->pathSegments.TestAndClearChanged();
        const QPoint empty(editor->width() - 3, 3);
        ASSERT_EQ(editor->PointAt(empty.x(), empty.y()), -1);
        ASSERT_EQ(editor->SegmentAt(empty.x(), empty.y()), -1);
        Press(editor, empty);
        Release(editor, empty);
        EXPECT_EQ(spat->pathSegments.Get(), text);
        EXPECT_FALSE(spat->pathSegments.IsChanged());
        EXPECT_EQ(form->Contraption()->GetCurrentPreset(), 4);
    }
    // A press that does change the points still writes them.
    const QPoint p = editor->ToPixel(editor->Points()[0]);
    Press(editor, p);
    Move(editor, p + QPoint(6, 6));
    Release(editor, p + QPoint(6, 6));
    EXPECT_EQ(spat->pathSegments.Get(), editor->CommaText());
}

TEST_F(SpatialiserWindow, ThePathsPropertiesAreWrittenUnderTheGraphLock)
{
    pf::test::WindowLockSpy spy(doc->GraphLock());
    spy.ExpectBlocked([&] { Drag({QPoint(10, -20)}); }, [&] { return spat->pathOriginX.Get() != 0.0; });
    KSTrigSplineEdit* editor = form->PointEditor();
    const QPoint p = editor->ToPixel(editor->Points()[1]);
    spy.ExpectBlocked(
        [&] {
            Press(editor, p);
            Move(editor, p + QPoint(-7, 4));
            Release(editor, p + QPoint(-7, 4));
        },
        [&] { return spat->pathSegments.Get() != PFSSpat::kDefaultPath; });
}

} // namespace
