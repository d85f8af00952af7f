/*
 * Checks the level meter by reading pixels from its surface and by the record it keeps of segment
 * copies. A level becomes a number of lit segments. Before the first paint it is only stored;
 * after it, a change of the lit count copies just the segments that differ. Tests about copying
 * therefore call Surface() once before they set a level. Most tests share the toolbar layout built
 * by ToolbarMeter, with ToolbarCell giving the pixel to look at.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "controls/KSMeter.h"
#include "tests/controls/ControlTestSupport.h"

using namespace pf::test;
using pf::SysColor;

namespace {

// The four segment colours from the bottom of the scale to the top.
const QColor kGreen(0, 128, 0);
const QColor kLime(0, 255, 0);
const QColor kYellow(255, 255, 0);
const QColor kRed(255, 0, 0);

// The toolbar meter: 77 x 22, horizontal, 14 segments, 2 channels.
std::unique_ptr<KSMeter> ToolbarMeter()
{
    // Fourteen cells 5 apart take 70 of the 77 pixels across, and two rows of 9 take 18 of the 22
    // down. The rest is frame and margin.
    auto m = std::make_unique<KSMeter>();
    m->SetOrientation(trHorizontal);
    m->SetSegmentCount(14);
    m->SetChannelCount(2);
    m->resize(77, 22);
    return m;
}

// The middle of a horizontal toolbar meter's cell: cells are 5 apart and 9 high from (3, 2).
QPoint ToolbarCell(int channel, int segment)
{
    // For channel 1, segment 4 this gives (3 + 20 + 2, 2 + 9 + 4) = (25, 15). The middle keeps
    // clear of the gap at the right and lower edge of a cell.
    return {3 + 5 * segment + 2, 2 + 9 * channel + 4};
}

TEST(KSMeter, StartsVerticalWithTenSegmentsAndOneChannel)
{
    KSMeter m;
    EXPECT_EQ(m.Orientation(), trVertical);
    EXPECT_EQ(m.SegmentCount(), 10);
    EXPECT_EQ(m.ChannelCount(), 1);
    EXPECT_TRUE(m.Enabled());
    EXPECT_EQ(m.Values(0), 0.0f);
}

TEST(KSMeter, LitCountIsTheBitLengthOfTheScaledLevel)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float level;
        int segments;
        int lit;
    };
    // The level is scaled to 2^(segments - 1) - 1 and cut to a whole number, whose bit length is
    // the count. On 14 segments the scale is 8191: 0.5 gives 4095, which has 12 bits, and 0.999
    // gives 8182, which has 13. The last segment needs a level of 1 or more. On 10 segments the
    // scale is 511, so 0.5 gives 255 and 8 lit.
    const Case cases[] = {
        {1.0f, 14, 14}, {2.5f, 14, 14},   {0.5f, 14, 12},        {0.25f, 14, 11},
        {0.999f, 14, 13}, {1.5f / 8191.0f, 14, 1}, {1.0f / 8192.0f, 14, 0}, {0.0f, 14, 0},
        {-0.1f, 14, 0},  {-2.0f, 14, 0},
        // A processor that blew up: nothing lights, not even the top segment.
        {nan, 14, 0},    {inf, 14, 0},    {-inf, 14, 0},
        {0.5f, 10, 8},   {0.5f, 16, 14},  {0.999f, 1, 0},        {1.0f, 1, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KSMeter::LitCountFor(c.level, c.segments), c.lit) << c.level << " on " << c.segments;
}

TEST(KSMeter, SegmentColoursRunGreenLimeYellowRed)
{
    struct Case {
        int segments;
        int green, lime, yellow, red;
    };
    const Case cases[] = {{10, 4, 3, 2, 1}, {14, 6, 4, 3, 1}, {9, 4, 3, 1, 1}, {1, 0, 0, 0, 1}, {16, 7, 5, 3, 1}};
    for (const auto& c : cases) {
        // k runs on across the four colours. For 14 segments green covers 0 to 5, lime 6 to 9,
        // yellow 10 to 12 and red 13.
        int k = 0;
        for (auto [count, colour] : {std::pair{c.green, kGreen}, {c.lime, kLime}, {c.yellow, kYellow}, {c.red, kRed}})
            for (int i = 0; i < count; ++i, ++k)
                EXPECT_EQ(KSMeter::SegmentColor(k, c.segments), colour) << "segment " << k << " of " << c.segments;
        // Makes sure that the counts of the row add up and no segment was left unchecked.
        EXPECT_EQ(k, c.segments);
    }
}

TEST(KSMeter, ToolbarMeterCellsAndFrame)
{
    auto m = ToolbarMeter();
    // The first paint. Without it the level below would only be stored, and this test would not
    // see segments copied onto a painted meter.
    m->Surface();
    m->SetValues(1, 0.5f);
    const QImage& img = m->Surface();
    EXPECT_EQ(m->SegmentsRect(0, 0, 0), (pf::Rect{3, 2, 8, 11}));
    // The arguments are channel, first and last segment. Segments 2 to 4 run from 3 + 5 * 2 = 13
    // to 3 + 5 * 5 = 28, and channel 1 starts at 2 + 9 = 11.
    EXPECT_EQ(m->SegmentsRect(1, 2, 4), (pf::Rect{13, 11, 28, 20}));
    for (int k = 0; k < 14; ++k) {
        const QPoint lower = ToolbarCell(1, k);
        // A level of 0.5 lights twelve of fourteen, so segments 12 and 13 stay button face.
        const QColor want = k < 12 ? KSMeter::SegmentColor(k, 14) : pf::ColorOf(SysColor::BtnFace);
        EXPECT_EQ(img.pixelColor(lower), want) << "lower row, segment " << k << ": " << PixelName(img, lower.x(), lower.y());
        const QPoint upper = ToolbarCell(0, k);
        EXPECT_EQ(img.pixelColor(upper), pf::ColorOf(SysColor::BtnFace)) << "upper row, segment " << k;
    }
    // A one-pixel gap of button face right of and below each lit cell.
    EXPECT_EQ(img.pixelColor(3 + 4, 15), pf::ColorOf(SysColor::BtnFace));
    // Cell 0 covers columns 3 to 7: 3 to 6 are lit and 7 is the gap. Down the cell, rows 11 to 18
    // are lit and 19 is the gap.
    EXPECT_EQ(img.pixelColor(3 + 3, 15), kGreen);
    EXPECT_EQ(img.pixelColor(5, 2 + 9 + 8), pf::ColorOf(SysColor::BtnFace));
    EXPECT_EQ(img.pixelColor(5, 2 + 9 + 7), kGreen);
    // The sunken frame: shadow left and top, highlight right and bottom.
    EXPECT_EQ(img.pixelColor(0, 0), pf::ColorOf(SysColor::BtnShadow));
    EXPECT_EQ(img.pixelColor(0, 20), pf::ColorOf(SysColor::BtnShadow));
    EXPECT_EQ(img.pixelColor(75, 0), pf::ColorOf(SysColor::BtnShadow));
    // The top right and bottom left corners belong to the highlight, so the shadow ends one pixel
    // before each of them.
    EXPECT_EQ(img.pixelColor(76, 0), pf::ColorOf(SysColor::BtnHighlight));
    EXPECT_EQ(img.pixelColor(76, 21), pf::ColorOf(SysColor::BtnHighlight));
    EXPECT_EQ(img.pixelColor(0, 21), pf::ColorOf(SysColor::BtnHighlight));
}

TEST(KSMeter, LevelChangesCopyOnlyTheSegmentsThatChanged)
{
    auto m = ToolbarMeter();
    m->Surface();
    m->SetValues(0, 0.5f);
    // Going from none to twelve lit is a single copy of the range 0 to 11, not one copy for each
    // segment.
    ASSERT_EQ(m->SegmentCopyCount(), 1);
    EXPECT_EQ(m->LastSegmentCopy().first, 0);
    EXPECT_EQ(m->LastSegmentCopy().last, 11);
    EXPECT_TRUE(m->LastSegmentCopy().lit);

    m->SetValues(0, 0.5f);
    // 0.4 * 8191 gives 3276, which has 12 bits just as 4095 has.
    m->SetValues(0, 0.4f); // still twelve segments
    EXPECT_EQ(m->SegmentCopyCount(), 1) << "an unchanged lit count draws nothing";

    m->SetValues(0, 0.0007f); // 3 segments (5 of 8191)
    ASSERT_EQ(m->SegmentCopyCount(), 2);
    // Falling from twelve to three unlights indices 3 to 11 and leaves 0 to 2 untouched.
    EXPECT_EQ(m->LastSegmentCopy().first, 3);
    EXPECT_EQ(m->LastSegmentCopy().last, 11);
    EXPECT_FALSE(m->LastSegmentCopy().lit);
    {
        const QImage& img = m->Surface();
        for (int k = 0; k < 14; ++k) {
            const QColor want = k < 3 ? KSMeter::SegmentColor(k, 14) : pf::ColorOf(SysColor::BtnFace);
            EXPECT_EQ(img.pixelColor(ToolbarCell(0, k)), want) << "segment " << k;
        }
    }

    // Rising again starts one segment below the old top.
    m->SetValues(0, 0.25f);
    EXPECT_EQ(m->LastSegmentCopy().first, 2);
    // 0.25 lights eleven segments, so the last index is 10.
    EXPECT_EQ(m->LastSegmentCopy().last, 10);
    EXPECT_TRUE(m->LastSegmentCopy().lit);
    EXPECT_EQ(m->Surface().pixelColor(ToolbarCell(0, 10)), KSMeter::SegmentColor(10, 14));

    // A level that blew up unlights the channel.
    m->SetValues(0, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(m->LitCount(0), 0);
    EXPECT_EQ(m->Surface().pixelColor(ToolbarCell(0, 0)), pf::ColorOf(SysColor::BtnFace));
}

TEST(KSMeter, TheScreenShowsALevelChange)
{
    auto m = ToolbarMeter();
    m->show();
    const QPoint cell = ToolbarCell(1, 4);
    // This grab is also the first paint, so the level set next is drawn as a copy and not merely
    // stored.
    EXPECT_EQ(Grab(m.get()).pixelColor(cell), pf::ColorOf(SysColor::BtnFace));
    // 0.01 * 8191 gives 81, which has 7 bits, so segment 4 is among the lit ones.
    m->SetValues(1, 0.01f); // 7 segments
    EXPECT_EQ(m->SegmentCopyCount(), 1);
    EXPECT_EQ(Grab(m.get()).pixelColor(cell), KSMeter::SegmentColor(4, 14));
    m->SetValues(1, 0.0f);
    EXPECT_EQ(Grab(m.get()).pixelColor(cell), pf::ColorOf(SysColor::BtnFace));
}

TEST(KSMeter, LevelsBeforeTheFirstPaintAreOnlyStored)
{
    auto m = ToolbarMeter();
    m->SetValues(0, 1.0f);
    m->SetValues(1, 0.25f);
    EXPECT_EQ(m->SegmentCopyCount(), 0);
    // The first paint draws the stored levels in full, although no segment copy has been made.
    const QImage& img = m->Surface();
    EXPECT_EQ(img.pixelColor(ToolbarCell(0, 13)), kRed);
    EXPECT_EQ(img.pixelColor(ToolbarCell(1, 10)), KSMeter::SegmentColor(10, 14));
    EXPECT_EQ(img.pixelColor(ToolbarCell(1, 11)), pf::ColorOf(SysColor::BtnFace));
}

TEST(KSMeter, CountsAreClampedAndOneSegmentIsOneRedCell)
{
    KSMeter m;
    // Both counts are held between 1 and 16. Values outside are moved to the nearer end and not
    // refused.
    m.SetSegmentCount(0);
    EXPECT_EQ(m.SegmentCount(), 1);
    m.SetSegmentCount(20);
    EXPECT_EQ(m.SegmentCount(), 16);
    m.SetChannelCount(-3);
    EXPECT_EQ(m.ChannelCount(), 1);
    m.SetChannelCount(17);
    EXPECT_EQ(m.ChannelCount(), 16);

    m.SetChannelCount(1);
    m.SetSegmentCount(1);
    m.SetOrientation(trHorizontal);
    m.resize(24, 14);
    m.Surface();
    const QPoint middle(3 + 10, 2 + 5); // one cell of 20 x 10 at (3, 2)
    // With one segment the scale is 0, so a level below 1 lights nothing and only a full level
    // turns the cell red.
    m.SetValues(0, 0.99f);
    EXPECT_EQ(m.Surface().pixelColor(middle), pf::ColorOf(SysColor::BtnFace));
    m.SetValues(0, 1.0f);
    EXPECT_EQ(m.Surface().pixelColor(middle), kRed);
}

TEST(KSMeter, ChannelsOutsideTheCountAreIgnoredAndReadZero)
{
    auto m = ToolbarMeter();
    m->Surface();
    // Valid channels are 0 and 1. Others are ignored and not moved to the nearest one, so neither
    // a level nor a copy may appear.
    m->SetValues(2, 1.0f);
    m->SetValues(-1, 1.0f);
    EXPECT_EQ(m->Values(2), 0.0f);
    EXPECT_EQ(m->Values(-1), 0.0f);
    EXPECT_EQ(m->SegmentCopyCount(), 0);
    m->SetValues(1, 0.75f);
    EXPECT_EQ(m->Values(1), 0.75f);
}

TEST(KSMeter, OffDrawsOnlyTheFrame)
{
    auto m = ToolbarMeter();
    m->SetValues(0, 1.0f);
    m->SetEnabled(false);
    m->SetValues(1, 1.0f);
    const QImage& img = m->Surface();
    // Covers all pixels inside the one-pixel frame of the 77 x 22 meter.
    for (int y = 1; y < 21; ++y)
        for (int x = 1; x < 76; ++x)
            ASSERT_EQ(img.pixelColor(x, y), m->Background()) << x << "," << y;
    EXPECT_EQ(img.pixelColor(0, 0), pf::ColorOf(SysColor::BtnShadow));
    // This level would light four segments on a meter that is on (0.001 * 8191 gives 8, which has
    // 4 bits).
    m->SetValues(1, 0.001f);
    EXPECT_EQ(m->Surface().pixelColor(ToolbarCell(1, 0)), m->Background()) << "no segments while off";
    // The level set for channel 0 before switching off was kept, so its red top segment shows
    // again without a new SetValues.
    m->SetEnabled(true);
    EXPECT_EQ(m->Surface().pixelColor(ToolbarCell(0, 13)), kRed);
}

TEST(KSMeter, ResetUnlightsEverySegment)
{
    auto m = ToolbarMeter();
    m->SetValues(0, 1.0f);
    m->SetValues(1, 1.0f);
    // Paints the full meter first, so that Reset has lit segments to clear on the surface.
    EXPECT_EQ(m->Surface().pixelColor(ToolbarCell(1, 5)), KSMeter::SegmentColor(5, 14));
    m->Reset();
    EXPECT_EQ(m->Values(0), 0.0f);
    EXPECT_EQ(m->LitCount(1), 0);
    const QImage& img = m->Surface();
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 14; ++k)
            EXPECT_EQ(img.pixelColor(ToolbarCell(c, k)), pf::ColorOf(SysColor::BtnFace));
}

TEST(KSMeter, VerticalMeterHasSegmentZeroAtTheBottom)
{
    KSMeter m; // vertical by default
    m.SetSegmentCount(14);
    m.SetChannelCount(2);
    m.resize(22, 77);
    m.SetValues(0, 1.0f);
    m.SetValues(1, 0.5f);
    const QImage& img = m.Surface();
    // Cells 9 wide and 5 tall; segment 0 of channel 0 from (2, 69) to (11, 74).
    EXPECT_EQ(m.SegmentsRect(0, 0, 0), (pf::Rect{2, 69, 11, 74}));
    // Segment 13 is the top one and starts at 69 - 5 * 13 = 4, so the whole column spans 4 to 74.
    EXPECT_EQ(m.SegmentsRect(1, 0, 13), (pf::Rect{11, 4, 20, 74}));
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < 14; ++k) {
            // Segments climb as y falls: the middle of segment 0 is at y = 71 and that of segment
            // 13 at y = 6.
            const QPoint p(2 + 9 * c + 4, 69 - 5 * k + 2);
            const bool lit = c == 0 || k < 12;
            const QColor want = lit ? KSMeter::SegmentColor(k, 14) : pf::ColorOf(SysColor::BtnFace);
            EXPECT_EQ(img.pixelColor(p), want) << "channel " << c << " segment " << k << ": " << PixelName(img, p.x(), p.y());
        }
    }
    EXPECT_EQ(img.pixelColor(6, 73), pf::ColorOf(SysColor::BtnFace)) << "gap row below each cell";
    // Cell 0 covers rows 69 to 73, of which 73 is the gap, so 72 is its last lit row.
    EXPECT_EQ(img.pixelColor(6, 72), kGreen);
    m.SetValues(0, 0.0f);
    // All fourteen segments go out in one copy.
    EXPECT_EQ(m.LastSegmentCopy().first, 0);
    EXPECT_EQ(m.LastSegmentCopy().last, 13);
    EXPECT_EQ(m.Surface().pixelColor(6, 4 + 2), pf::ColorOf(SysColor::BtnFace));
}

TEST(KSMeter, LevelsSurviveAGeometryChange)
{
    auto m = ToolbarMeter();
    m->SetValues(1, 0.5f);
    m->Surface();
    // Fourteen cells of 10 take 140 of the 147 pixels. The cells drawn for the old size no longer
    // match, so they have to be made anew while the level stays.
    m->resize(147, 22); // cells 10 apart
    EXPECT_EQ(m->SegmentCopyCount(), 0);
    m->SetValues(1, 0.5f);
    const QImage& img = m->Surface();
    // Segment 11 starts at 3 + 10 * 11 = 113. It is the last of the twelve lit ones, so the pixel
    // at 118 is coloured and the one at 128 is not.
    EXPECT_EQ(m->SegmentsRect(1, 11, 11), (pf::Rect{113, 11, 123, 20}));
    EXPECT_EQ(img.pixelColor(118, 15), KSMeter::SegmentColor(11, 14));
    EXPECT_EQ(img.pixelColor(128, 15), pf::ColorOf(SysColor::BtnFace));
    m->SetOrientation(trVertical);
    m->resize(22, 77);
    // Turning the meter upright keeps the level too: segment 11 of channel 1 is now centred at
    // (15, 16).
    EXPECT_EQ(m->Surface().pixelColor(2 + 9 + 4, 69 - 5 * 11 + 2), KSMeter::SegmentColor(11, 14));
}

TEST(KSMeter, TinyMeterPaintsOnlyItsFrame)
{
    // Sixteen segments and sixteen channels cannot have a cell of even one pixel each in 6 x 6,
    // whichever way the meter lies.
    for (auto o : {trHorizontal, trVertical}) {
        KSMeter m;
        m.SetOrientation(o);
        m.SetSegmentCount(16);
        m.SetChannelCount(16);
        m.resize(6, 6);
        m.SetValues(3, 1.0f);
        const QImage& img = m.Surface();
        EXPECT_EQ(img.pixelColor(2, 2), m.Background());
        // A level change after the paint has no cells to copy, and the resize to nothing must
        // still give a surface that can be asked for. Either a null image or one of width 0 is
        // accepted.
        m.SetValues(3, 0.1f);
        m.resize(0, 0);
        EXPECT_TRUE(m.Surface().isNull() || m.Surface().width() == 0);
    }
}

} // namespace
