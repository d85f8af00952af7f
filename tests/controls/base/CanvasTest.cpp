/*
 * Draws with the canvas into small pictures in memory and judges the result by single pixels and
 * by counts of a colour, so a missing pixel and a stray one both show. The first tests take the
 * drawing operations one at a time; a later one repeats a mixed drawing under several clips and
 * compares it with the unclipped picture. The palette test swaps the system colours, which are
 * shared state, and puts them back. The last part checks the line clipper against a plain stepping
 * of the whole line, then with ends so far away that stepping would take too long.
 */
#include <gtest/gtest.h>

#include <QPalette>

#include <cstdlib>
#include <vector>

#include "controls/Canvas.h"
#include "controls/SysColor.h"
#include "tests/controls/ControlTestSupport.h"

using pf::Canvas;
using pf::Rect;
using pf::SysColor;

namespace {

const QColor kPaper(255, 255, 255);
const QColor kInk(200, 0, 0);
const QColor kFill(0, 0, 200);

class CanvasTest : public ::testing::Test {
protected:
    // The canvas paints into image through its address, so image has to be declared, and thereby
    // constructed, before canvas.
    CanvasTest() : image(40, 40, QImage::Format_RGB32), canvas(&image) { image.fill(kPaper); }

    QColor At(int x, int y) const { return image.pixelColor(x, y); }
    // Scans the whole picture, so an exact count also rules out pixels drawn where no single probe
    // looks.
    int CountOf(QColor c) const
    {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixelColor(x, y) == c;
        return n;
    }

    QImage image;
    Canvas canvas;
};

struct LineCase {
    QPoint from, to;
    int pixels; // drawn pixels: the end point is left out
};

class CanvasLineTest : public CanvasTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(CanvasLineTest, LineLeavesOutItsEndPixel)
{
    const LineCase& c = GetParam();
    canvas.SetPenColor(kInk);
    canvas.MoveTo(c.from.x(), c.from.y());
    canvas.LineTo(c.to.x(), c.to.y());
    // For a line of no length the start is also the end, which must stay paper, so the start is
    // checked only when something is drawn.
    if (c.pixels > 0) {
        EXPECT_EQ(At(c.from.x(), c.from.y()), kInk);
    }
    EXPECT_EQ(At(c.to.x(), c.to.y()), kPaper);
    EXPECT_EQ(CountOf(kInk), c.pixels);
    // The pen stands on the end point although that pixel was not drawn; the next LineTo starts
    // there and fills it.
    EXPECT_EQ(canvas.PenPos(), c.to);
}

INSTANTIATE_TEST_SUITE_P(Lines, CanvasLineTest,
                         ::testing::Values(LineCase{{2, 5}, {12, 5}, 10},   // right
                                           LineCase{{12, 5}, {2, 5}, 10},   // left
                                           LineCase{{5, 2}, {5, 30}, 28},   // down
                                           LineCase{{5, 30}, {5, 2}, 28},   // up
                                           LineCase{{3, 3}, {13, 13}, 10},  // diagonal
                                           LineCase{{13, 3}, {3, 13}, 10},  // anti-diagonal
                                           LineCase{{7, 7}, {7, 7}, 0}));   // a point: nothing

// Lines whose ends lie near the limits of int: only the part inside the picture is drawn, with the
// pen of either width.
TEST_F(CanvasTest, LinesWithFarEndsDrawWhatThePictureShows)
{
    // The expected counts are what crosses the 40 x 40 picture: 40 pixels for a pen of width 1, 80
    // for width 2, whose second row or column lies below or to the right (y 6 for a line at y 5, x
    // 8 for one at x 7). The extents reach 4294967295, which does not fit an int. The last line
    // lies wholly to the right and draws nothing.
    const struct {
        QPoint from, to;
        int width;
        int pixels;
        QPoint inked;
    } cases[] = {
        {{-2147483000, 5}, {2147483000, 5}, 1, 40, {0, 5}},
        {{2147483647, 5}, {-2147483648, 5}, 1, 40, {39, 5}},
        {{7, -2147483648}, {7, 2147483647}, 1, 40, {7, 39}},
        {{-2147483000, -2147483000}, {2147483000, 2147483000}, 1, 40, {20, 20}},
        {{-2147483000, 5}, {2147483000, 5}, 2, 80, {0, 6}},
        {{7, 2147483647}, {7, -2147483648}, 2, 80, {8, 0}},
        {{1000000000, 1000000000}, {2000000000, -1000000000}, 1, 0, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from.x() << "," << c.from.y() << " -> " << c.to.x() << "," << c.to.y());
        // The cases share one picture, so it is cleared first or the counts would add up.
        image.fill(kPaper);
        canvas.SetPenColor(kInk);
        canvas.SetPenWidth(c.width);
        canvas.MoveTo(c.from.x(), c.from.y());
        canvas.LineTo(c.to.x(), c.to.y());
        EXPECT_EQ(CountOf(kInk), c.pixels);
        if (c.pixels > 0)
            EXPECT_EQ(At(c.inked.x(), c.inked.y()), kInk);
        EXPECT_EQ(canvas.PenPos(), c.to);
    }
}

// Each side draws 10 pixels and leaves its corner to the next side, which starts there: 4 x 10 =
// 40. The last side ends on the first pixel of the first, which closes the outline.
TEST_F(CanvasTest, ChainedLinesMeetWithoutGapsOrDoubles)
{
    canvas.SetPenColor(kInk);
    canvas.MoveTo(5, 5);
    canvas.LineTo(15, 5);
    canvas.LineTo(15, 15);
    canvas.LineTo(5, 15);
    canvas.LineTo(5, 5);
    EXPECT_EQ(CountOf(kInk), 40); // a closed 11 x 11 outline
    EXPECT_EQ(At(15, 5), kInk);
    EXPECT_EQ(At(5, 15), kInk);
}

TEST_F(CanvasTest, RectangleExcludesRightAndBottomEdges)
{
    canvas.SetPenColor(kInk);
    canvas.SetBrushColor(kFill);
    // The outline runs over x 10 to 19 and y 10 to 15. That leaves x 11 to 18 and y 11 to 14 for
    // the brush, the 8 x 4 pixels counted below.
    canvas.Rectangle(10, 10, 20, 16);
    EXPECT_EQ(At(10, 10), kInk);
    EXPECT_EQ(At(19, 15), kInk);
    EXPECT_EQ(At(20, 12), kPaper);
    EXPECT_EQ(At(12, 16), kPaper);
    EXPECT_EQ(At(15, 13), kFill);
    EXPECT_EQ(CountOf(kFill), 8 * 4);
}

TEST_F(CanvasTest, FillRectUsesTheBrushOnlyAndExcludesTheFarEdges)
{
    canvas.SetBrushColor(kFill);
    canvas.FillRect(Rect{3, 4, 8, 6});
    EXPECT_EQ(CountOf(kFill), 5 * 2);
    EXPECT_EQ(At(3, 4), kFill);
    EXPECT_EQ(At(8, 4), kPaper);
    canvas.SetBrushClear();
    // This rectangle lies apart from the first, so any filling with the cleared brush would raise
    // the count above 10.
    canvas.FillRect(Rect{20, 20, 30, 30});
    EXPECT_EQ(CountOf(kFill), 10);
}

TEST_F(CanvasTest, ArcRunsCounterClockwiseBetweenItsRays)
{
    // The box covers pixels 0 to 20 with its centre at (10, 10). The last two points give only the
    // directions of the rays, so (30, 10) may lie outside the box. As y grows downwards,
    // counter-clockwise from the right goes over the top.
    canvas.SetPenColor(kInk);
    // From the ray to the right to the ray to the left, counter-clockwise: the upper half.
    canvas.Arc(0, 0, 21, 21, 30, 10, 0, 10);
    EXPECT_EQ(At(10, 0), kInk) << "top of the circle";
    EXPECT_NE(At(10, 20), kInk) << "bottom is not part of the upper half";

    image.fill(kPaper);
    canvas.Arc(0, 0, 21, 21, 0, 10, 30, 10); // the lower half
    EXPECT_EQ(At(10, 20), kInk);
    EXPECT_NE(At(10, 0), kInk);

    image.fill(kPaper);
    canvas.Arc(0, 0, 21, 21, 30, 10, 30, 10); // both rays the same: the whole ellipse
    EXPECT_EQ(At(10, 0), kInk);
    EXPECT_EQ(At(10, 20), kInk);
    EXPECT_EQ(At(0, 10), kInk);
    EXPECT_EQ(At(20, 10), kInk);
    EXPECT_EQ(At(21, 10), kPaper) << "the box's right edge lies outside";
}

TEST_F(CanvasTest, PolygonFillsWithTheBrushAndOutlinesWithThePen)
{
    canvas.SetPenColor(kInk);
    canvas.SetBrushColor(kFill);
    // The probes sit at one corner, on the top edge, in the middle and well outside; how the right
    // and bottom edges are treated is not tested here.
    canvas.Polygon({QPoint(5, 5), QPoint(25, 5), QPoint(25, 25), QPoint(5, 25)});
    EXPECT_EQ(At(15, 15), kFill);
    EXPECT_EQ(At(5, 5), kInk);
    EXPECT_EQ(At(15, 5), kInk);
    EXPECT_EQ(At(30, 30), kPaper);
}

TEST_F(CanvasTest, WidePenDrawsTheWholeStroke)
{
    canvas.SetPenColor(kInk);
    canvas.SetPenWidth(2);
    canvas.MoveTo(10, 10);
    canvas.LineTo(14, 10);
    EXPECT_EQ(At(14, 10), kInk);
    // Unlike a pen of width 1, a wide one draws its end as well: x 10 to 14 is 5 columns, each 2
    // pixels high.
    EXPECT_EQ(CountOf(kInk), 5 * 2);
}

TEST_F(CanvasTest, DrawEdgeColoursFollowTheRingKinds)
{
    struct Case {
        unsigned edge;
        SysColor topLeft, bottomRight;
    };
    // Each ring is drawn alone, one pixel wide. The top right and bottom left corners take the
    // colour of the bottom and right sides, so the order in which the sides are painted matters.
    const Case cases[] = {
        {pf::BDR_RAISEDOUTER, SysColor::Light3D, SysColor::DkShadow3D},
        {pf::BDR_RAISEDINNER, SysColor::BtnHighlight, SysColor::BtnShadow},
        {pf::BDR_SUNKENOUTER, SysColor::BtnShadow, SysColor::BtnHighlight},
        {pf::BDR_SUNKENINNER, SysColor::DkShadow3D, SysColor::Light3D},
    };
    for (const Case& c : cases) {
        image.fill(kPaper);
        canvas.DrawEdge(Rect{2, 2, 12, 10}, c.edge, pf::BF_RECT);
        SCOPED_TRACE(c.edge);
        EXPECT_EQ(At(2, 2), pf::ColorOf(c.topLeft));
        EXPECT_EQ(At(6, 2), pf::ColorOf(c.topLeft));
        EXPECT_EQ(At(2, 6), pf::ColorOf(c.topLeft));
        EXPECT_EQ(At(11, 9), pf::ColorOf(c.bottomRight));
        EXPECT_EQ(At(11, 2), pf::ColorOf(c.bottomRight)) << "top-right corner";
        EXPECT_EQ(At(2, 9), pf::ColorOf(c.bottomRight)) << "bottom-left corner";
        EXPECT_EQ(At(6, 6), kPaper) << "no middle asked for";
        EXPECT_EQ(At(12, 6), kPaper);
    }
}

TEST_F(CanvasTest, DrawEdgeTwoRingsAndMiddle)
{
    // The outer ring lies at 0 and 9, the inner one at 1 and 8, with the same colours that the
    // sunken rings have singly in the test above. The middle fills what is left inside both.
    canvas.DrawEdge(Rect{0, 0, 10, 10}, pf::EDGE_SUNKEN, pf::BF_RECT | pf::BF_MIDDLE);
    EXPECT_EQ(At(0, 0), pf::ColorOf(SysColor::BtnShadow));
    EXPECT_EQ(At(1, 1), pf::ColorOf(SysColor::DkShadow3D));
    EXPECT_EQ(At(8, 8), pf::ColorOf(SysColor::Light3D));
    EXPECT_EQ(At(9, 9), pf::ColorOf(SysColor::BtnHighlight));
    EXPECT_EQ(At(5, 5), pf::ColorOf(SysColor::BtnFace));

    // Only some sides: the middle starts where the drawn sides end.
    image.fill(kPaper);
    // Without a left and a top side the middle reaches (0, 0), while the right and bottom sides
    // keep their full length up to (9, 0) and (0, 9).
    canvas.DrawEdge(Rect{0, 0, 10, 10}, pf::BDR_RAISEDOUTER, pf::BF_RIGHT | pf::BF_BOTTOM | pf::BF_MIDDLE);
    EXPECT_EQ(At(0, 0), pf::ColorOf(SysColor::BtnFace));
    EXPECT_EQ(At(9, 0), pf::ColorOf(SysColor::DkShadow3D));
    EXPECT_EQ(At(0, 9), pf::ColorOf(SysColor::DkShadow3D));
}

TEST_F(CanvasTest, TextOutDrawsInsideItsCellOverTheBrush)
{
    canvas.SetBrushColor(kFill);
    canvas.SetFontColor(kInk);
    const QString text = "8.5";
    canvas.TextOut(2, 2, text);
    // The size of the text depends on the font found on the machine, so the cell is measured and
    // not written as numbers.
    const int w = canvas.TextWidth(text);
    const int h = canvas.TextHeight(text);
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);
    EXPECT_EQ(At(2, 2), kFill) << "the cell's background";
    EXPECT_EQ(At(2 + w + 1, 2 + h + 1), kPaper);
    int inked = 0;
    // Counts whatever differs from the background and not just pure ink, since smoothed glyph
    // edges are blends of the two colours.
    for (int y = 2; y < 2 + h; ++y)
        for (int x = 2; x < 2 + w; ++x)
            inked += At(x, y) != kFill;
    EXPECT_GT(inked, 5);

    image.fill(kPaper);
    canvas.SetBrushClear();
    canvas.TextOut(2, 2, text);
    EXPECT_EQ(CountOf(kFill), 0) << "a clear brush leaves the background";
}

TEST_F(CanvasTest, CopyRectCopiesOneWindowOfAPicture)
{
    QImage source(10, 10, QImage::Format_RGB32);
    source.fill(kPaper);
    source.setPixelColor(4, 5, kInk);
    // Both windows are 4 x 4, so nothing is scaled. The dot at (4, 5) lies (1, 2) into the source
    // window and must land at (20 + 1, 20 + 2).
    canvas.CopyRect(Rect{20, 20, 24, 24}, source, Rect{3, 3, 7, 7});
    EXPECT_EQ(At(21, 22), kInk);
    EXPECT_EQ(CountOf(kInk), 1);
}

// Every operation drawn with a clip leaves the pixels inside the clip exactly as without it and
// those outside untouched: a picture can be redrawn in strips.
TEST(CanvasClip, DrawsInsideTheClipExactlyAsWithoutIt)
{
    // Both canvases run this same sequence from a fresh state. The shapes overlap and several
    // reach beyond the picture, so a step that is clipped wrongly, or that leaves a different pen
    // or brush behind, shows in the comparison.
    const auto drawAll = [](Canvas& c) {
        c.SetPenColor(QColor(200, 0, 0));
        c.MoveTo(-30, 3);
        c.LineTo(70, 37); // shallow, through the clip and beyond the picture
        c.MoveTo(17, -5);
        c.LineTo(23, 45); // steep
        c.SetBrushColor(QColor(0, 0, 200));
        c.Rectangle(2, 2, 38, 12);
        c.FillRect({10, 30, 35, 36});
        c.Polygon({{5, 20}, {35, 14}, {30, 28}});
        c.Ellipse(8, 8, 30, 26);
        c.Arc(4, 4, 36, 36, 36, 20, 4, 20);
        c.SetPenWidth(4);
        c.MoveTo(0, 25);
        c.LineTo(39, 27);
        c.SetPenWidth(1);
        c.SetPixel(18, 18, QColor(0, 150, 0));
        c.SetBrushClear(true);
        c.SetFontColor(QColor(0, 0, 0));
        c.TextOut(3, 14, "Wg8");
        c.DrawText({12, 0, 40, 14}, "Text", pf::DT_LEFT);
        c.DrawEdge({14, 16, 30, 32}, pf::EDGE_SUNKEN, pf::BF_RECT | pf::BF_MIDDLE);
        QImage picture(10, 10, QImage::Format_RGB32);
        picture.fill(QColor(0, 120, 120));
        c.Draw(25, 2, picture);
        c.CopyRect({0, 33, 40, 38}, picture, {0, 0, 10, 5});
    };
    const QColor paper(255, 255, 255);
    QImage whole(40, 40, QImage::Format_RGB32);
    whole.fill(paper);
    Canvas all(&whole);
    drawAll(all);
    // An upright strip, a flat one, and two clips that hang over the picture's edges, one with
    // negative coordinates.
    for (const Rect clip : {Rect{17, 0, 22, 40}, Rect{0, 10, 40, 13}, Rect{-5, -5, 3, 50}, Rect{30, 20, 60, 60}}) {
        QImage strip(40, 40, QImage::Format_RGB32);
        strip.fill(paper);
        Canvas c(&strip);
        c.SetClip(clip);
        drawAll(c);
        int inside = 0;
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 40; ++x) {
                const bool in = clip.Contains(x, y);
                // Counts the drawn pixels of the unclipped picture within the clip. If there were
                // none, the comparison would also pass for a canvas that draws nothing.
                inside += in && whole.pixelColor(x, y) != paper;
                ASSERT_EQ(strip.pixelColor(x, y), in ? whole.pixelColor(x, y) : paper)
                    << "pixel (" << x << ", " << y << ") with the clip " << clip.left << ".." << clip.right << " x "
                    << clip.top << ".." << clip.bottom;
            }
        }
        EXPECT_GT(inside, 0) << "the clip holds some of the drawing";
    }
}

TEST(SysColorTest, ControlsDrawFromOnePalette)
{
    // The palette is shared by the whole program. The checks here are EXPECTs, which do not leave
    // the test on failure, so the restoring at the end is reached.
    const pf::SystemPalette saved = pf::CurrentSystemPalette();
    EXPECT_NE(pf::ColorOf(SysColor::BtnShadow), pf::ColorOf(SysColor::BtnHighlight));
    EXPECT_NE(pf::ColorOf(SysColor::BtnFace), pf::ColorOf(SysColor::DkShadow3D));

    QPalette q;
    q.setColor(QPalette::Button, QColor(1, 2, 3));
    q.setColor(QPalette::Shadow, QColor(4, 5, 6));
    pf::SetSystemPalette(pf::SystemPalette::FromQPalette(q));
    EXPECT_EQ(pf::ColorOf(SysColor::BtnFace), QColor(1, 2, 3));
    EXPECT_EQ(pf::ColorOf(SysColor::DkShadow3D), QColor(4, 5, 6));

    QImage image(4, 4, QImage::Format_RGB32);
    Canvas canvas(&image);
    canvas.DrawEdge(Rect{0, 0, 4, 4}, pf::BDR_RAISEDOUTER, pf::BF_RECT);
    // (3, 3) is the bottom right corner, drawn in DkShadow3D: the canvas has to use the palette
    // set just before.
    EXPECT_EQ(image.pixelColor(3, 3), QColor(4, 5, 6));

    pf::SetSystemPalette(saved);
    // Expects the classic palette's face colour after the restore, so it relies on that colour
    // being in force when the test started.
    EXPECT_EQ(pf::ColorOf(SysColor::BtnFace), pf::SystemPalette::Classic()[SysColor::BtnFace]);
}

} // namespace

// ---- The pixels of a line inside a picture

namespace {

// The canvas's line rule stepped from end to end, every pixel, in 64 bits: what clipping must
// give back, the part outside left out.
std::vector<QPoint> SteppedInside(long long x0, long long y0, long long x1, long long y1, int w, int h)
{
    std::vector<QPoint> inside;
    // dx is held positive and dy negative, so one error term serves lines of every direction and
    // slope; sx and sy carry the direction.
    const long long dx = std::llabs(x1 - x0);
    const long long dy = -std::llabs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    long long err = dx + dy;
    long long x = x0;
    long long y = y0;
    // Stops on reaching the end, before recording it, so the end pixel is left out and a line of
    // no length gives nothing. From (0, 0) to (3, 1) it yields (0, 0), (1, 0), (2, 1). It walks
    // the whole line, so it suits only ends of moderate distance.
    while (x != x1 || y != y1) {
        if (x >= 0 && y >= 0 && x < w && y < h)
            inside.emplace_back(static_cast<int>(x), static_cast<int>(y));
        // Taken once, before either step: both comparisons must see the same error, or diagonal
        // steps would come out differently.
        const long long e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
    return inside;
}

// Runs the clipper until Next returns false and collects its pixels in order. When steps is given,
// the count is read after the last call and so covers the whole run.
std::vector<QPoint> Clipped(long long x0, long long y0, long long x1, long long y1, int w, int h,
                            long long* steps = nullptr)
{
    pf::LinePixels line(x0, y0, x1, y1, w, h);
    std::vector<QPoint> pixels;
    int x = 0;
    int y = 0;
    while (line.Next(x, y))
        pixels.emplace_back(x, y);
    if (steps)
        *steps = line.Steps();
    return pixels;
}

} // namespace

// Clipping gives exactly the pixels the whole line has inside the picture, in order: lines in
// every direction, through every edge, past corners, and wholly outside.
TEST(LinePixels, ClippingKeepsThePixelsOfTheWholeLine)
{
    // Width and height differ, so mixing them up would change the results.
    constexpr int w = 40;
    constexpr int h = 30;
    const struct {
        long long x0, y0, x1, y1;
    } cases[] = {
        {5, 5, 30, 20},   {30, 20, 5, 5},   {-10, 7, 50, 13},  {50, 13, -10, 7},  {7, -10, 13, 45},
        {13, 45, 7, -10}, {-20, -20, 60, 60}, {60, -20, -20, 60}, {-5, 35, 45, -5}, {-50, -3, 90, -1},
        {-50, 31, 90, 29}, {0, 0, 40, 30}, {39, 29, -1, -1}, {-1, 15, 40, 16}, {20, -1, 21, 30},
        {-3, -100, 3, 100}, {-100, 14, 100, 15}, {41, 0, 41, 29}, {-7, -7, -1, -1}, {12, 12, 12, 12},
        {-1000, 3, 1000, 4},  // ties of the rounding far from the picture
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1);
        // Comparing the vectors checks the order of the pixels as well as the set.
        EXPECT_EQ(Clipped(c.x0, c.y0, c.x1, c.y1, w, h), SteppedInside(c.x0, c.y0, c.x1, c.y1, w, h));
    }
    // And a sweep of lines with ends around the picture.
    unsigned seed = 12345;
    auto next = [&seed](int span) {
        // The fixed seed and the wrapping unsigned arithmetic repeat the same lines in each run,
        // so a failure can be reproduced. The shift below drops the low bits, which vary least in
        // such a generator.
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<unsigned>(span));
    };
    for (int i = 0; i < 4000; ++i) {
        // x runs from -80 to 119 and y from -75 to 104, so the sweep mixes lines inside, across
        // and beside the picture. Separate declarators fix the order of the calls to next, which
        // function arguments would not.
        const long long x0 = next(200) - 80, y0 = next(180) - 75, x1 = next(200) - 80, y1 = next(180) - 75;
        ASSERT_EQ(Clipped(x0, y0, x1, y1, w, h), SteppedInside(x0, y0, x1, y1, w, h))
            << x0 << "," << y0 << " -> " << x1 << "," << y1;
    }
}

// A line with its ends near the limits of int costs a step per pixel it has inside the picture,
// and each pixel lies within half a pixel of the true line.
TEST(LinePixels, FarEndsCostOnlyThePixelsInside)
{
    constexpr int w = 40;
    constexpr int h = 30;
    constexpr long long lo = -2147483648LL;
    constexpr long long hi = 2147483647LL;
    // The count follows the longer axis: one pixel per column for flat lines (40), one per row for
    // steep ones (30). The full diagonal gives 30 because it leaves through the bottom edge first.
    const struct {
        long long x0, y0, x1, y1;
        long long pixels;
    } cases[] = {
        {lo, 5, hi, 5, 40},       {hi, 5, lo, 5, 40},       {7, lo, 7, hi, 30},   {lo, lo, hi, hi, 30},
        {lo, 0, hi, 29, 40},      {hi, 29, lo, 0, 40},      {3, lo, 36, hi, 30},
        {-2147483000, 2147483029, 2147483029, -2147483000, 30},  // the anti-diagonal x + y = 29
        {lo, lo, hi, lo + 1, 0},  {-1000000000, 15, -1, 15, 0}, {0, 15, 1000000000, 15, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1);
        long long steps = 0;
        const std::vector<QPoint> pixels = Clipped(c.x0, c.y0, c.x1, c.y1, w, h, &steps);
        EXPECT_EQ(static_cast<long long>(pixels.size()), c.pixels);
        // As many steps as pixels means that nothing is spent on the stretch outside, and nothing
        // at all on a line that misses the picture.
        EXPECT_EQ(steps, c.pixels);
        // The extents come near 2 to the power 32, so their products come near 2 to the power 64
        // and overflow a long long.
        __extension__ using Wide = __int128;
        const Wide dx = c.x1 - c.x0;
        const Wide dy = c.y1 - c.y0;
        for (const QPoint& p : pixels) {
            EXPECT_TRUE(p.x() >= 0 && p.y() >= 0 && p.x() < w && p.y() < h);
            // The distance along the shorter axis, times twice the longer extent.
            const Wide cross = (p.x() - c.x0) * dy - (p.y() - c.y0) * dx;
            const Wide longer = dx * dx >= dy * dy ? (dx < 0 ? -dx : dx) : (dy < 0 ? -dy : dy);
            // Half a pixel at most, written without division. With dx 10, dy 3 and the pixel (2,
            // 1) from a start at (0, 0), cross is 2 x 3 - 1 x 10 = -4, and 8 <= 10 holds: the
            // pixel is 0.4 off.
            EXPECT_LE(2 * (cross < 0 ? -cross : cross), longer) << p.x() << "," << p.y();
        }
    }
}
