// Glyph images per look, the shared image lists, the dither pattern and the layout of glyph,
// caption and arrow.

#include <QPainter>

#include "ToolbarTestSupport.h"
#include "controls/SysColor.h"

using namespace pf;

namespace {

// The glyph takes its transparent colour from the bottom-left pixel, a corner that Strip leaves in
// this colour.
const QColor kKey(255, 0, 255);

// A strip of n images of s x s, image i filled (inside a 1-pixel border of the key colour) with
// the colour colors[i].
QImage Strip(int n, int s, const std::vector<QColor>& colors)
{
    QImage img(n * s, s, QImage::Format_RGB32);
    img.fill(kKey);
    QPainter p(&img);
    // With s = 16 the fill of image 1 covers columns 17 to 30 and rows 1 to 14. colors needs at
    // least n entries, as the index is not checked.
    for (int i = 0; i < n; ++i)
        p.fillRect(i * s + 1, 1, s - 2, s - 2, colors[static_cast<size_t>(i)]);
    return img;
}

// Reads a pixel of the image built for a look. fromRgba keeps the alpha, so that a transparent
// pixel can be told from a coloured one. Without a list the colour is invalid.
QColor At(TButtonGlyph& g, TButtonLookKS look, int x, int y)
{
    auto [list, index] = g.BuildImage(look);
    if (!list)
        return QColor();
    return QColor::fromRgba(list->Image(index).pixel(x, y));
}

} // namespace

TEST(ButtonGlyph, NumGlyphsFollowsTheStripShape)
{
    // A strip splits into images when its width is a whole multiple of its height, but not for
    // every multiple: 80 / 16 gives 5, while 96 / 16 = 6 falls back to one image, as does the
    // uneven 20 x 16.
    struct Case {
        int w, h, n;
    } cases[] = {{16, 16, 1}, {80, 16, 5}, {96, 16, 1}, {20, 16, 1}, {32, 16, 2}, {0, 0, 1}};
    for (const Case& c : cases) {
        TButtonGlyph g;
        QImage img;
        if (c.w > 0) {
            img = QImage(c.w, c.h, QImage::Format_RGB32);
            img.fill(Qt::white);
        }
        g.SetGlyph(img);
        EXPECT_EQ(g.NumGlyphs(), c.n) << c.w << " x " << c.h;
    }
}

TEST(ButtonGlyph, EachLookShowsItsImageOrTheUpImage)
{
    // A look's enum value picks its colour here, so the check also ties the order of the enum to
    // the order of the images in the strip. All five colours differ, so a wrong image shows up.
    const std::vector<QColor> colors = {Qt::red, QColor(0, 128, 0), Qt::blue, Qt::yellow, Qt::cyan};
    TButtonGlyph five;
    five.SetGlyph(Strip(5, 16, colors));
    ASSERT_EQ(five.NumGlyphs(), 5);
    for (TButtonLookKS look : {lkUp, lkPressed, lkDown, lkHot})
        EXPECT_EQ(At(five, look, 8, 8), colors[look]) << look;
    // The transparent colour (bottom-left pixel) is outside the image.
    EXPECT_EQ(At(five, lkUp, 0, 15).alpha(), 0);

    TButtonGlyph one;
    one.SetGlyph(Strip(1, 16, colors));
    for (TButtonLookKS look : {lkUp, lkPressed, lkDown, lkHot})
        EXPECT_EQ(At(one, look, 8, 8), colors[0]) << look;
}

TEST(ButtonGlyph, DisabledImageFromTheStripTurnsWhiteAndGrey)
{
    TButtonGlyph g;
    g.SetGlyph(Strip(2, 16, {Qt::red, Qt::white}));
    QImage strip = g.Glyph();
    // Pixel (5, 5) of the second image lies at column 16 + 5 = 21. The strip is a copy, so the
    // glyph sees the change only once it is set again.
    strip.setPixelColor(16 + 5, 5, QColor(128, 128, 128));
    g.SetGlyph(strip);
    auto [list, index] = g.BuildImage(lkDisabled);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->Size(), QSize(17, 17));
    const QImage& img = list->Image(index);
    EXPECT_EQ(QColor(img.pixel(8, 8)), ColorOf(SysColor::BtnHighlight));
    EXPECT_EQ(QColor(img.pixel(5, 5)), ColorOf(SysColor::BtnShadow));
    EXPECT_EQ(qAlpha(img.pixel(16, 16)), 0); // the added column and row are transparent
}

TEST(ButtonGlyph, DerivedDisabledImageIsAnEmbossedSilhouette)
{
    // A black 4 x 4 square at (6, 6) on white with a key-coloured border.
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(kKey);
    QPainter(&img).fillRect(1, 1, 14, 14, Qt::white);
    QPainter(&img).fillRect(6, 6, 4, 4, Qt::black);
    for (bool old : {false, true}) {
        TButtonGlyph g;
        g.SetGlyph(img);
        g.SetOldDisabledStyle(old);
        auto [list, index] = g.BuildImage(lkDisabled);
        ASSERT_TRUE(list);
        // Shadow covers the square's own pixels, 6 to 9. The highlight is the same shape moved by
        // one, 7 to 10, and shows where the shadow does not cover it, so (10, 10) comes from the
        // square's corner (9, 9).
        const QImage& d = list->Image(index);
        EXPECT_EQ(QColor(d.pixel(6, 6)), ColorOf(SysColor::BtnShadow)) << old;
        EXPECT_EQ(QColor(d.pixel(9, 9)), ColorOf(SysColor::BtnShadow)) << old;
        EXPECT_EQ(QColor(d.pixel(10, 10)), ColorOf(SysColor::BtnHighlight)) << old; // one right and down
        EXPECT_EQ(qAlpha(d.pixel(3, 3)), 0) << old;                              // white is no part of it
        EXPECT_EQ(qAlpha(d.pixel(0, 0)), 0) << old;                              // nor the key colour
    }
}

TEST(ButtonGlyph, ButtonsOfOneGlyphSizeShareAListAndReuseFreedSlots)
{
    const QImage a = Strip(1, 16, {Qt::red});
    const QImage b = Strip(1, 16, {Qt::blue});
    TButtonGlyph g1, g2;
    g1.SetGlyph(a);
    g2.SetGlyph(b);
    auto [l1, i1] = g1.BuildImage(lkUp);
    auto [l2, i2] = g2.BuildImage(lkUp);
    EXPECT_EQ(l1, l2);
    EXPECT_NE(i1, i2);
    // The cache is shared by all glyphs of the process, so a count of 1 also relies on those of
    // earlier tests having let go of their images.
    EXPECT_EQ(GlyphCache()->ListCount(), 1);
    g1.ReleaseImages(); // frees its slot, which the next image takes
    TButtonGlyph g3;
    g3.SetGlyph(Strip(1, 16, {Qt::green}));
    auto [l3, i3] = g3.BuildImage(lkUp);
    EXPECT_EQ(l3, l2);
    EXPECT_EQ(i3, i1);
    EXPECT_EQ(QColor(l2->Image(i2).pixel(8, 8)), QColor(Qt::blue)); // the other index still valid
    // Three images were built but two slots suffice, because g3 took the one that g1 gave up.
    EXPECT_EQ(l2->SlotCount(), 2);
    g2.ReleaseImages();
    g3.ReleaseImages();
    EXPECT_EQ(GlyphCache()->ListCount(), 0); // a list whose last image goes is freed
}

TEST(ButtonGlyph, ListReplaceRefusesSmallImages)
{
    TGlyphList list(QSize(16, 16));
    const int i = list.AddAlpha(QImage(16, 16, QImage::Format_ARGB32));
    EXPECT_THROW(list.Replace(i, QImage(8, 8, QImage::Format_ARGB32)), EInvalidOperation);
    EXPECT_NO_THROW(list.Replace(i, QImage(16, 16, QImage::Format_ARGB32)));
}

TEST(ButtonGlyph, DitherPatternAndItsDropOnColourChanges)
{
    // The pattern alternates like a chessboard: at the pixels checked, highlight where x + y is
    // even and face where it is odd.
    const QImage& p = DitherPattern();
    EXPECT_EQ(p.pixelColor(0, 0), ColorOf(SysColor::BtnHighlight));
    EXPECT_EQ(p.pixelColor(1, 1), ColorOf(SysColor::BtnHighlight));
    EXPECT_EQ(p.pixelColor(1, 0), ColorOf(SysColor::BtnFace));
    // The palette is global, so it is saved here and put back at the end for the tests that
    // follow.
    const SystemPalette saved = CurrentSystemPalette();
    SystemPalette changed = saved;
    changed.colors[static_cast<int>(SysColor::Window)] = Qt::yellow; // neither face nor highlight
    SetSystemPalette(changed);
    SystemColorsChanged();
    EXPECT_TRUE(DitherPatternExists());
    changed.colors[static_cast<int>(SysColor::BtnFace)] = Qt::gray;
    SetSystemPalette(changed);
    SystemColorsChanged();
    EXPECT_FALSE(DitherPatternExists());
    SetSystemPalette(saved);
    DitherPattern();
}

// Layout with captions of 6 pixels per character and 10 high, whatever the font.
TEST(ButtonLayout, MarginAndSpacingTable)
{
    const TextMeasure measure = [](const QString& t, int, bool) { return QSize(6 * static_cast<int>(t.size()), 10); };
    struct Case {
        const char* name;
        TButtonLayout layout;
        int margin, spacing;
        QSize glyph;
        const char* caption;
        bool arrow;
        QPoint glyphAt;
        QPoint textAt;
        QPoint arrowAt;
    };
    // Client 60 x 30; caption "abcd" is 24 x 10.
    const Case cases[] = {
        // equal gaps: (60 - 16 - 24) / 3 = 6
        {"centred evenly", blGlyphLeft, -1, -1, {16, 16}, "abcd", false, {6, 7}, {28, 10}, {52, 15}},
        // margin = (60 - (4 + 16 + 24) + 1) / 2 = 8
        {"centred", blGlyphLeft, -1, 4, {16, 16}, "abcd", false, {8, 7}, {28, 10}, {52, 15}},
        // spacing = (60 - 2 - 16 - 24) / 2 = 9
        {"spread", blGlyphLeft, 2, -1, {16, 16}, "abcd", false, {2, 7}, {27, 10}, {51, 15}},
        {"right", blGlyphRight, 2, 4, {16, 16}, "abcd", false, {42, 7}, {14, 10}, {58, 15}},
        // arrow 9 x 3 after the caption
        {"arrow", blGlyphLeft, -1, 4, {16, 16}, "abcd", true, {4, 7}, {24, 10}, {48, 13}},
        // glyph only, no spacing counted
        {"glyph only", blGlyphLeft, -1, 4, {16, 16}, "", false, {22, 7}, {38, 15}, {38, 15}},
        // vertical: margin = (30 - (4 + 16 + 10) + 1) / 2 = 0
        {"top", blGlyphTop, -1, 4, {16, 16}, "abcd", false, {22, 0}, {18, 20}, {38, 8}},
        {"bottom", blGlyphBottom, 1, 2, {16, 16}, "abcd", false, {22, 13}, {18, 1}, {38, 21}},
        // a vertical layout without a glyph is laid out as glyph-left
        {"top without glyph", blGlyphTop, -1, 4, {0, 0}, "abcd", false, {18, 15}, {18, 10}, {42, 15}},
    };
    // Traced for "right": the glyph starts at 60 - 2 - 16 = 42 and the caption at 42 - 4 - 24 =
    // 14. Across that direction each is centred: the glyph at (30 - 16 + 1) / 2 = 7, the caption
    // at (30 - 10 + 1) / 2 = 10.
    for (const Case& c : cases) {
        GlyphLayoutInput in;
        in.client = Rect{0, 0, 60, 30};
        in.glyph = c.glyph;
        in.caption = c.caption;
        in.arrow = c.arrow;
        in.layout = c.layout;
        in.margin = c.margin;
        in.spacing = c.spacing;
        const GlyphLayoutResult r = CalcButtonLayout(in, measure);
        EXPECT_EQ(r.glyph, c.glyphAt) << c.name;
        EXPECT_EQ(QPoint(r.text.left, r.text.top), c.textAt) << c.name;
        // The arrow's place is worked out even when none is asked for. In a horizontal layout it
        // follows the part that ends last, in "right" the glyph at 42 + 16 = 58. In the vertical
        // ones it stands beside the glyph, at its middle: 13 + 16 / 2 = 21 in "bottom".
        EXPECT_EQ(r.arrow, c.arrowAt) << c.name;
    }
}

TEST(ButtonLayout, OffsetAndRectangleOriginMoveEverything)
{
    const TextMeasure measure = [](const QString&, int, bool) { return QSize(0, 0); };
    GlyphLayoutInput in;
    in.client = Rect{2, 3, 21, 19};
    in.offset = 1;
    in.glyph = QSize(16, 16);
    const GlyphLayoutResult r = CalcButtonLayout(in, measure);
    // margin = (19 - 16 + 1) / 2 = 2, y = (16 - 16 + 1) / 2 = 0
    EXPECT_EQ(r.glyph, QPoint(2 + 2 + 1, 3 + 0 + 1));
}

TEST(ButtonLayout, WordWrapNarrowsTheMeasure)
{
    int asked = -1;
    const TextMeasure measure = [&](const QString&, int w, bool wrap) {
        EXPECT_TRUE(wrap);
        asked = w;
        return QSize(10, 10);
    };
    GlyphLayoutInput in;
    in.client = Rect{0, 0, 100, 40};
    in.caption = "some words";
    in.wordWrap = true;
    in.glyph = QSize(16, 16);
    in.margin = 3;
    in.spacing = 5;
    CalcButtonLayout(in, measure);
    // The glyph with its spacing and a margin on both sides leave 100 - 21 - 6 = 73 for the text.
    EXPECT_EQ(asked, 100 - (16 + 5) - 2 * 3);
    // Above the text the glyph takes no width from it, and the margin of 3 is not counted either:
    // 4 pixels on each side leave 92.
    in.layout = blGlyphTop;
    CalcButtonLayout(in, measure);
    EXPECT_EQ(asked, 100 - 2 * 4);
}
