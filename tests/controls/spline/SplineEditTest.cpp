#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "controls/KSTrigSplineEdit.h"
#include "platform/NumberText.h"
#include "signal/SGTrigSplinePath.h"
#include "tests/controls/ControlTestSupport.h"

using namespace pf::test;

namespace {

constexpr int kSize = 151; // the spatialiser window's editor: 74 pixels per unit, centre (75, 75)
const char* const kDefaultText = "0,0.5, -0.5,-0.2, 0.5,-0.2";

class SplineEditTest : public ::testing::Test {
protected:
    SplineEditTest() { Make(kSize, kSize); }

    void Make(int w, int h)
    {
        edit = std::make_unique<KSTrigSplineEdit>();
        edit->resize(w, h);
        edit->show();
        changes = 0;
        edit->OnChange = [this](QWidget* sender) {
            EXPECT_EQ(sender, edit.get());
            ++changes;
        };
    }

    QPoint PixelOf(int point) const { return edit->ToPixel(edit->Points()[point]); }

    // A press, a drag through the given points and a release there.
    void Drag(QPoint from, const std::vector<QPoint>& path, Qt::KeyboardModifiers mods = {})
    {
        Press(edit.get(), from, mods);
        QPoint at = from;
        for (QPoint p : path) {
            Move(edit.get(), p, mods);
            at = p;
        }
        Release(edit.get(), at, mods);
    }

    std::unique_ptr<KSTrigSplineEdit> edit;
    int changes = 0;
};

void ExpectPoint(const TFloatPoint& p, float x, float y, const char* what)
{
    EXPECT_FLOAT_EQ(p.x, x) << what;
    EXPECT_FLOAT_EQ(p.y, y) << what;
}

TEST_F(SplineEditTest, ANewEditorHoldsThreePointsStartingAtTheTop)
{
    EXPECT_EQ(edit->CommaText(), kDefaultText);
    EXPECT_EQ(edit->SegmentCount(), 3);
    EXPECT_EQ(edit->CurrentPoint(), 0);
    EXPECT_EQ(edit->EditMode(), emEdit);
}

TEST_F(SplineEditTest, PointsAndPixelsConvertBothWays)
{
    struct Case {
        TFloatPoint point;
        QPoint pixel;
    };
    // 151 pixels: 74 pixels per unit, the origin at (75, 75), y upward; pixels are truncated.
    const Case cases[] = {
        {{0.0f, 0.0f}, {75, 75}},      {{0.0f, 0.5f}, {75, 38}},    {{-0.5f, -0.2f}, {38, 89}},
        {{0.5f, -0.2f}, {112, 89}},    {{1.0f, 1.0f}, {149, 1}},    {{-1.0f, -1.0f}, {1, 149}},
        {{0.98f, -0.98f}, {147, 147}}, {{0.01f, 0.01f}, {75, 74}},
    };
    for (const Case& c : cases) {
        const QPoint pixel = edit->ToPixel(c.point);
        EXPECT_EQ(pixel, c.pixel) << c.point.x << "," << c.point.y;
    }
    ExpectPoint(edit->ToPoint(75, 75), 0.0f, 0.0f, "centre");
    ExpectPoint(edit->ToPoint(149, 1), 1.0f, 1.0f, "top right");
    ExpectPoint(edit->ToPoint(38, 112), -0.5f, -0.5f, "lower left");

    // A point far outside (a path text may hold one) still gives a pixel the hit test can use.
    const QPoint far = edit->ToPixel({3.0e38f, -3.0e38f});
    EXPECT_EQ(far, QPoint(1000000, 1000000));

    // A control squeezed to nothing still maps a pixel to a finite point.
    Make(3, 3);
    const TFloatPoint p = edit->ToPoint(40, -7);
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

TEST_F(SplineEditTest, APressHitsThePointWhoseMarkerHoldsIt)
{
    ASSERT_TRUE(edit->SetCommaText("0,0, 0.03,0, 0.5,0.5"));
    // Point 0 at (75, 75); point 1 at (77, 75): their markers overlap, the first in ring order wins.
    struct Case {
        QPoint press;
        int point;
    };
    const Case cases[] = {
        {{73, 73}, 0},  {{77, 77}, 0}, {{78, 75}, 1}, {{79, 77}, 1}, {{80, 75}, -1},
        {{72, 75}, -1}, {{75, 72}, -1}, {{75, 78}, -1}, {{112, 38}, 2}, {{114, 40}, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(edit->PointAt(c.press.x(), c.press.y()), c.point) << c.press.x() << "," << c.press.y();
}

TEST_F(SplineEditTest, SegmentsMeetWhenTheyCrossOrTouch)
{
    struct Case {
        QPoint a, b, c, d;
        bool meet;
        const char* what;
    };
    const Case cases[] = {
        {{0, 0}, {10, 10}, {0, 10}, {10, 0}, true, "crossing"},
        {{0, 0}, {10, 0}, {10, 0}, {20, 5}, true, "sharing an end"},
        {{0, 0}, {10, 0}, {5, 0}, {5, 8}, true, "touching in the middle"},
        {{0, 0}, {10, 0}, {5, 0}, {15, 0}, true, "collinear, overlapping"},
        {{0, 0}, {10, 0}, {11, 0}, {15, 0}, false, "collinear, apart"},
        {{0, 0}, {10, 0}, {0, 1}, {10, 1}, false, "parallel"},
        {{0, 0}, {10, 0}, {5, 1}, {5, 8}, false, "stopping short"},
        {{3, 3}, {3, 3}, {0, 0}, {6, 6}, false, "a chord of one pixel meets only at an end"},
        {{6, 6}, {6, 6}, {0, 0}, {6, 6}, true, "a chord of one pixel at an end"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KSTrigSplineEdit::SegmentsIntersect(c.a, c.b, c.c, c.d), c.meet) << c.what;
        EXPECT_EQ(KSTrigSplineEdit::SegmentsIntersect(c.c, c.d, c.a, c.b), c.meet) << c.what << " (swapped)";
    }
}

TEST_F(SplineEditTest, TheCurvePassesThroughEveryPointAndIsFoundWherePressed)
{
    // Segment j starts at point j - 1 (within the pixel the truncation may take it to).
    for (int j = 0; j < 3; ++j) {
        const QPoint d = edit->SegmentSample(j, 0) - PixelOf((j + 2) % 3);
        EXPECT_LE(std::abs(d.x()) + std::abs(d.y()), 1) << j;
    }
    // The middle of each segment is found as that segment, and nowhere near it nothing is.
    for (int j = 0; j < 3; ++j) {
        const QPoint mid = edit->SegmentSample(j, 128);
        EXPECT_EQ(edit->SegmentAt(mid.x(), mid.y()), j) << j;
    }
    EXPECT_EQ(edit->SegmentAt(140, 140), -1);
    EXPECT_EQ(edit->SegmentAt(75, 75), -1);
    // The current point changes where the text starts, not the curve.
    const QPoint before = edit->SegmentSample(1, 100);
    Drag(PixelOf(2), {}, Qt::ShiftModifier);
    EXPECT_EQ(edit->SegmentSample(1, 100), before);
}

TEST_F(SplineEditTest, DraggingAPointMovesItAndStopsItShortOfTheEdge)
{
    const QPoint p0 = PixelOf(0); // (75, 38)
    Drag(p0, {p0 + QPoint(10, 0), p0 + QPoint(20, 37)});
    EXPECT_EQ(edit->EditMode(), emEdit);
    ExpectPoint(edit->Points()[0], 20.0f / 74.0f, 0.5f - 37.0f / 74.0f, "dragged");
    EXPECT_EQ(changes, 1);

    // Past the right and top edges, then back: the point stops at 0.98 and returns from there.
    const QPoint p = PixelOf(0);
    Drag(p, {p + QPoint(400, -400), p + QPoint(390, -390)});
    ExpectPoint(edit->Points()[0], 0.98f - 10.0f / 74.0f, 0.98f - 10.0f / 74.0f, "back from the corner");
    Drag(PixelOf(0), {QPoint(-300, 900)});
    ExpectPoint(edit->Points()[0], -0.98f, -0.98f, "far lower left");
    EXPECT_EQ(edit->SegmentCount(), 3);
}

TEST_F(SplineEditTest, ShiftMakesAPointTheFirstOfTheText)
{
    Drag(PixelOf(2), {}, Qt::ShiftModifier);
    EXPECT_EQ(edit->CurrentPoint(), 2);
    EXPECT_EQ(edit->CommaText(), "0.5,-0.2, 0,0.5, -0.5,-0.2");
    EXPECT_EQ(edit->EditMode(), emMove) << "the Shift press grabs nothing";
    // Shift on empty ground changes nothing; a drag after a Shift press moves the whole curve.
    Drag({140, 10}, {}, Qt::ShiftModifier);
    EXPECT_EQ(edit->CurrentPoint(), 2);
    Drag(PixelOf(0), {PixelOf(0) + QPoint(-10, 0)}, Qt::ShiftModifier);
    EXPECT_EQ(edit->CurrentPoint(), 0);
    ExpectPoint(edit->Points()[1], -0.5f - 10.0f / 74.0f, -0.2f, "moved with the curve");
    ExpectPoint(edit->Points()[2], 0.5f - 10.0f / 74.0f, -0.2f, "moved with the curve");
}

TEST_F(SplineEditTest, ControlDeletesAPointButKeepsThreeAndThenDragsIt)
{
    // Three points: the deletion is refused and the press holds the point for a drag.
    const QPoint p1 = PixelOf(1);
    Drag(p1, {p1 + QPoint(0, -37)}, Qt::ControlModifier);
    EXPECT_EQ(edit->SegmentCount(), 3);
    EXPECT_EQ(edit->EditMode(), emEdit);
    ExpectPoint(edit->Points()[1], -0.5f, -0.2f + 0.5f, "held by the refused deletion");

    // Four points, the last one current: deleting the second moves the current index down.
    ASSERT_TRUE(edit->SetCommaText("0,0.5, -0.5,-0.2, 0.5,-0.2, 0.5,0.5"));
    Drag(PixelOf(3), {}, Qt::ShiftModifier);
    ASSERT_EQ(edit->CurrentPoint(), 3);
    Drag(PixelOf(1), {}, Qt::ControlModifier);
    EXPECT_EQ(edit->SegmentCount(), 3);
    EXPECT_EQ(edit->CurrentPoint(), 2);
    EXPECT_EQ(edit->CommaText(), "0.5,0.5, 0,0.5, 0.5,-0.2");
    EXPECT_EQ(edit->EditMode(), emMove) << "the deletion grabs nothing";

    // Deleting the current point itself makes the one before it current.
    ASSERT_TRUE(edit->SetCommaText("0,0.5, -0.5,-0.2, 0.5,-0.2, 0.5,0.5"));
    Drag(PixelOf(2), {}, Qt::ShiftModifier);
    Drag(PixelOf(2), {}, Qt::ControlModifier);
    EXPECT_EQ(edit->CurrentPoint(), 1);
    EXPECT_EQ(edit->CommaText(), "-0.5,-0.2, 0.5,0.5, 0,0.5");
}

TEST_F(SplineEditTest, APressOnTheCurveInsertsAPointBetweenTheSegmentsEnds)
{
    // Segment 2 runs from point 1 toward point 0: the new point goes between them.
    const QPoint mid2 = edit->SegmentSample(2, 128);
    Drag(mid2, {mid2 + QPoint(-3, 4)});
    ASSERT_EQ(edit->SegmentCount(), 4);
    const TFloatPoint made = edit->ToPoint(mid2.x(), mid2.y());
    ExpectPoint(edit->Points()[1], made.x - 3.0f / 74.0f, made.y - 4.0f / 74.0f, "inserted and dragged");
    ExpectPoint(edit->Points()[0], 0.0f, 0.5f, "point 0 stays");
    ExpectPoint(edit->Points()[2], -0.5f, -0.2f, "old point 1 follows");
    EXPECT_EQ(edit->CurrentPoint(), 0);

    // With point 2 current, a press on segment 0 (from point 2 toward point 1) inserts at index 2,
    // before the current point, whose index moves up with it.
    ASSERT_TRUE(edit->SetCommaText(kDefaultText));
    Drag(PixelOf(2), {}, Qt::ShiftModifier);
    const QPoint mid0 = edit->SegmentSample(0, 128);
    Drag(mid0, {});
    ASSERT_EQ(edit->SegmentCount(), 4);
    EXPECT_EQ(edit->CurrentPoint(), 3);
    EXPECT_EQ(edit->CommaText().substr(0, 10), "0.5,-0.2, ");
    // Segment 1 (from point 0 toward the last point) appends at the end of the ring.
    ASSERT_TRUE(edit->SetCommaText(kDefaultText));
    const QPoint mid1 = edit->SegmentSample(1, 128);
    Drag(mid1, {});
    ASSERT_EQ(edit->SegmentCount(), 4);
    const TFloatPoint appended = edit->ToPoint(mid1.x(), mid1.y());
    ExpectPoint(edit->Points()[3], appended.x, appended.y, "appended");
}

TEST_F(SplineEditTest, ARingHoldsAtMostAHundredPoints)
{
    // The default ring with its last point 97 times more.
    std::string text = kDefaultText;
    for (int i = 0; i < 97; ++i)
        text += ", 0.5,-0.2";
    ASSERT_TRUE(edit->SetCommaText(text)) << text;
    ASSERT_EQ(edit->SegmentCount(), 100);
    const QPoint on = edit->SegmentSample(2, 128); // between points 1 and 0
    ASSERT_EQ(edit->PointAt(on.x(), on.y()), -1);
    Drag(on, {on + QPoint(3, 3)});
    EXPECT_EQ(edit->SegmentCount(), 100);
    EXPECT_EQ(edit->EditMode(), emMove) << "a press on the full ring's curve moves the ring";
}

TEST_F(SplineEditTest, ThePressElsewhereMovesTheWholeCurveWithinTheEdges)
{
    const std::vector<TFloatPoint> before = edit->Points();
    Drag({140, 140}, {{150, 130}});
    EXPECT_EQ(edit->EditMode(), emMove);
    for (int i = 0; i < 3; ++i)
        ExpectPoint(edit->Points()[i], before[i].x + 10.0f / 74.0f, before[i].y + 10.0f / 74.0f, "moved");

    // Far right and down: the extent (points widened by 5 pixels) stops at the edges.
    Drag({140, 140}, {{600, 140}, {600, 900}});
    const pf::Rect e = edit->Extent();
    EXPECT_EQ(e.right, kSize);
    EXPECT_EQ(e.bottom, kSize);
    int right = 0, bottom = 0;
    for (const TFloatPoint& p : edit->Points()) {
        right = std::max(right, edit->ToPixel(p).x());
        bottom = std::max(bottom, edit->ToPixel(p).y());
    }
    EXPECT_GE(right + 5, kSize - 1);
    EXPECT_LE(right + 5, kSize);
    EXPECT_LE(bottom + 5, kSize);
    // Far up left.
    Drag({140, 140}, {{-900, -900}});
    EXPECT_EQ(edit->Extent().left, 0);
    EXPECT_EQ(edit->Extent().top, 0);

    // A curve wider than the control has no room to move sideways, and no drag sends it off.
    ASSERT_TRUE(edit->SetCommaText("-5,0, 5,0.1, 0,-0.1"));
    const std::vector<TFloatPoint> wide = edit->Points();
    Drag({140, 140}, {{40, 140}});
    for (int i = 0; i < 3; ++i)
        ExpectPoint(edit->Points()[i], wide[i].x, wide[i].y, "too wide to move");
}

TEST_F(SplineEditTest, OnChangeComesAtEveryReleaseAndOnlyThen)
{
    ASSERT_TRUE(edit->SetCommaText("0,0, 0.5,0, 0,0.5"));
    EXPECT_EQ(changes, 0) << "setting the text is no user edit";
    Press(edit.get(), PixelOf(1));
    Move(edit.get(), PixelOf(1) + QPoint(5, 0));
    EXPECT_EQ(changes, 0) << "not while dragging";
    Release(edit.get(), PixelOf(1) + QPoint(5, 0));
    EXPECT_EQ(changes, 1);
    Drag({140, 10}, {}, Qt::NoModifier); // a press on nothing still ends with a release
    EXPECT_EQ(changes, 2);
    Press(edit.get(), {140, 10}, {}, Qt::RightButton);
    Release(edit.get(), {140, 10}, {}, Qt::RightButton);
    EXPECT_EQ(changes, 3);
}

// A ring of n points "x,y, x,y, ..." as the editor writes it: point i at (i / 128, -0.5).
std::string Ring(int n)
{
    std::string text;
    for (int i = 0; i < n; ++i)
        text += (i > 0 ? ", " : "") + pf::FormatNumber(i / 128.0) + ",-0.5";
    return text;
}

// The editor reads a path text as the spatialiser's path does, so that it shows the points that
// are heard: it takes what the path takes (the first hundred points of a longer text) and keeps
// its points where the path keeps its own.
TEST_F(SplineEditTest, ReadsAPathTextAsTheSpatialisersPathDoes)
{
    struct Case {
        const char* what;
        std::string text;
        std::string expect; // empty: refused
    };
    const Case cases[] = {
        {"one point", "0.25,-0.5", "0.25,-0.5"},
        {"two points", "0.25,-0.5, -0.75,0.5", "0.25,-0.5, -0.75,0.5"},
        {"three points", kDefaultText, kDefaultText},
        {"a hundred points", Ring(100), Ring(100)},
        {"a hundred and one points", Ring(101), Ring(100)},
        {"a trailing comma", "0.1,0.2, 0.3,0.4, -0.5,0.6,", "0.1,0.2, 0.3,0.4, -0.5,0.6"},
        {"an x without its y", "0.1,0.2, 0.3,0.4, -0.5,0.6, 0.7", "0.1,0.2, 0.3,0.4, -0.5,0.6"},
        {"no blanks", "0.1,0.2,0.3,0.4,-0.5,0.6", "0.1,0.2, 0.3,0.4, -0.5,0.6"},
        {"blanks round the numbers", " 1e-7 , 2 ,3,4, 5,6", "1e-07,2, 3,4, 5,6"},
        {"seven digits", "0.1234567,0, 1,1, 2,2", "0.123457,0, 1,1, 2,2"},
        {"empty", "", ""},
        {"blanks only", " \t", ""},
        {"a comma only", ",", ""},
        {"letters", "abc", ""},
        {"a missing comma", "0,0.5 -0.5,-0.2, 0.5,-0.2", ""},
        {"a letter for a number", "0,0, 1,1, 2,x", ""},
        {"not a number", "0,0, 1,1, nan,2", ""},
        {"infinite", "0,0, 1,1, inf,2", ""},
        {"past the float range", "0,0, 1,1, 1e39,2", ""},
        {"a semicolon", "0,0, 1,1, 2;2", ""},
        {"garbage past the hundredth point", Ring(101) + ", x,1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(kSize, kSize);
        SGTrigSplinePath heard(25600);
        const bool played = heard.SetPath(c.text);
        const bool taken = edit->SetCommaText(c.text);
        EXPECT_EQ(taken, !c.expect.empty());
        EXPECT_EQ(played, taken) << "the spatialiser's path and the editor read alike";
        EXPECT_EQ(edit->CommaText(), taken ? c.expect : std::string(kDefaultText));
        EXPECT_EQ(changes, 0);
        if (played) {
            // The curve the editor shows is the one the path samples.
            SGTrigSplinePath shown(25600);
            ASSERT_TRUE(shown.SetPath(edit->CommaText()));
            ASSERT_EQ(shown.GetPointCount(), heard.GetPointCount());
            ASSERT_EQ(shown.UsedLength(), heard.UsedLength());
            for (int i = 0; i <= heard.UsedLength(); i += 7) {
                ASSERT_NEAR(shown.XTable()[i], heard.XTable()[i], 1e-6) << i;
                ASSERT_NEAR(shown.YTable()[i], heard.YTable()[i], 1e-6) << i;
            }
        }
        (void)Grab(edit.get()); // paints whatever it holds
    }
}

// The longest text the editor writes, a hundred points of the longest numbers, is the longest a
// path text is read back from a document.
TEST_F(SplineEditTest, TheLongestTextItWritesIsThePathsLongest)
{
    std::string text;
    for (int i = 0; i < SGTrigSplinePath::kMaxPoints; ++i)
        text += (i > 0 ? ", " : "") + std::string("-3.40282e+38,-1.17549e-38");
    ASSERT_TRUE(edit->SetCommaText(text));
    EXPECT_EQ(edit->CommaText(), text);
    EXPECT_EQ(edit->CommaText().size(), SGTrigSplinePath::kMaxTextLength);
}

TEST_F(SplineEditTest, TheTextStartsAtTheCurrentPointAndReadsBackTheSame)
{
    ASSERT_TRUE(edit->SetCommaText("0.25,-0.75, 0.125,0.5, -1e-05,0.333333, 0.9,0.9"));
    Drag(PixelOf(2), {}, Qt::ShiftModifier);
    const std::string text = edit->CommaText();
    EXPECT_EQ(text, "-1e-05,0.333333, 0.9,0.9, 0.25,-0.75, 0.125,0.5");
    KSTrigSplineEdit other;
    ASSERT_TRUE(other.SetCommaText(text));
    EXPECT_EQ(other.CommaText(), text);
    EXPECT_EQ(other.CurrentPoint(), 0);
    SGTrigSplinePath path(1024);
    EXPECT_TRUE(path.SetPath(text));
    EXPECT_EQ(path.GetPointCount(), 4);
}

// Every gesture, anywhere (far outside the control too), on a default ring, on a ring with a
// point far outside and on rings of one and two points from a text: the points stay finite, the
// ring keeps 3 to 100 points (or grows from fewer), and its text is one the editor and the
// spatialiser's path both take.
TEST_F(SplineEditTest, RandomDragsKeepThePathFinite)
{
    std::mt19937 random(20261212u);
    auto next = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const Qt::KeyboardModifiers mods[] = {Qt::NoModifier, Qt::NoModifier, Qt::NoModifier, Qt::ShiftModifier,
                                          Qt::ControlModifier};
    const QSize sizes[] = {{kSize, kSize}, {40, 9}, {3, 3}, {kSize, kSize}, {kSize, kSize}};
    const char* const texts[] = {nullptr, "3e38,-3e38, 0,0, 0.1,0.1", nullptr, "0.25,-0.5", "0.25,-0.5, -0.75,0.5"};
    for (int round = 0; round < 5; ++round) {
        Make(sizes[round].width(), sizes[round].height());
        if (texts[round]) {
            ASSERT_TRUE(edit->SetCommaText(texts[round]));
        }
        int fewest = std::min(edit->SegmentCount(), 3);
        int releases = 0;
        for (int gesture = 0; gesture < 400; ++gesture) {
            // Presses land on points, on the curve, or anywhere; moves go anywhere, far past the edges.
            QPoint at;
            const int where = next(3);
            if (where == 0)
                at = PixelOf(next(edit->SegmentCount()));
            else if (where == 1)
                at = edit->SegmentSample(next(edit->SegmentCount()), next(256));
            else
                at = QPoint(next(edit->width()), next(edit->height()));
            if (at.isNull())
                at = QPoint(1, 1);
            const Qt::KeyboardModifiers m = mods[next(5)];
            Press(edit.get(), at, m);
            for (int step = next(6); step > 0; --step) {
                QPoint to(next(1200) - 500, next(1200) - 500);
                if (next(2))
                    to = at + QPoint(next(21) - 10, next(21) - 10);
                if (to.isNull())
                    to = QPoint(1, 1);
                Move(edit.get(), to, m);
                at = to;
            }
            Release(edit.get(), at, m);
            ++releases;
            for (const TFloatPoint& p : edit->Points())
                ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << "gesture " << gesture;
            ASSERT_GE(edit->SegmentCount(), fewest);
            ASSERT_LE(edit->SegmentCount(), 100);
            fewest = std::min(std::max(fewest, edit->SegmentCount()), 3);
            ASSERT_GE(edit->CurrentPoint(), 0);
            ASSERT_LT(edit->CurrentPoint(), edit->SegmentCount());
        }
        EXPECT_EQ(changes, releases);
        const std::string text = edit->CommaText();
        KSTrigSplineEdit other;
        EXPECT_TRUE(other.SetCommaText(text)) << text;
        SGTrigSplinePath path(25600);
        EXPECT_TRUE(path.SetPath(text)) << text;
        (void)Grab(edit.get());
    }
}

TEST_F(SplineEditTest, PaintsFieldFrameCurveMarkersAndCentre)
{
    const QColor black(0, 0, 0), teal(0, 128, 128), lime(0, 255, 0), red(255, 0, 0), blue(0, 0, 255);
    QImage image = Grab(edit.get());
    EXPECT_EQ(PixelName(image, 0, 0), Name(teal)) << "frame";
    EXPECT_EQ(PixelName(image, 150, 150), Name(teal)) << "frame";
    EXPECT_EQ(PixelName(image, 75, 0), Name(teal)) << "frame";
    EXPECT_EQ(PixelName(image, 140, 140), Name(black)) << "field";
    EXPECT_EQ(PixelName(image, 20, 20), Name(black)) << "field";
    // Point 0 is current: red, filled. Point 1: a lime square with a black inside.
    EXPECT_EQ(PixelName(image, 75, 38), Name(red));
    EXPECT_EQ(PixelName(image, 73, 36), Name(red));
    EXPECT_EQ(PixelName(image, 77, 40), Name(red));
    EXPECT_EQ(PixelName(image, 38 - 2, 89 - 2), Name(lime));
    EXPECT_EQ(PixelName(image, 38 + 2, 89 + 2), Name(lime));
    EXPECT_EQ(PixelName(image, 38 + 1, 89 - 1), Name(black)) << "the marker's inside hides the curve";
    EXPECT_EQ(PixelName(image, 112 + 2, 89), Name(lime));
    // The centre mark: a blue plus from -4 to +4.
    EXPECT_EQ(PixelName(image, 75, 75), Name(blue));
    EXPECT_EQ(PixelName(image, 71, 75), Name(blue));
    EXPECT_EQ(PixelName(image, 79, 75), Name(blue));
    EXPECT_EQ(PixelName(image, 75, 79), Name(blue));
    EXPECT_EQ(PixelName(image, 80, 75), Name(black));
    EXPECT_EQ(PixelName(image, 77, 77), Name(black));
    // The curve: teal through the middle of every segment.
    for (int j = 0; j < 3; ++j) {
        const QPoint mid = edit->SegmentSample(j, 128);
        EXPECT_EQ(PixelName(image, mid.x(), mid.y()), Name(teal)) << j;
    }

    // A drag shows at once: the red marker goes with the point, the old place is plain field.
    Drag({75, 38}, {{75, 48}});
    const QPoint moved = PixelOf(0);
    EXPECT_EQ(moved.y(), 47);
    image = Grab(edit.get());
    EXPECT_EQ(PixelName(image, moved.x(), moved.y()), Name(red));
    EXPECT_NE(PixelName(image, 75, 36), Name(red));
    // Shift on point 2 makes it the red one.
    Drag({112, 89}, {}, Qt::ShiftModifier);
    image = Grab(edit.get());
    EXPECT_EQ(PixelName(image, 112, 89), Name(red));
    EXPECT_EQ(PixelName(image, moved.x(), moved.y() + 2), Name(lime));
    EXPECT_EQ(PixelName(image, moved.x(), moved.y()), Name(black));
}

} // namespace
