/*
 * Shows channel levels as rows or columns of lit segments by copying pieces of two ready-made
 * pictures, one lit and one unlit. SetValues goes through UpdateChannel, which turns the level
 * into a lit count, copies the changed segments onto the surface if a finished paint is there, and
 * stores both numbers. Paint rebuilds the pictures first when they no longer fit the control, then
 * draws the frame and each channel from the stored counts. The pictures, the cell origin and the
 * step vectors are set together in BuildPictures, and the copying code relies on them agreeing.
 */
#include "controls/KSMeter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Copies a rectangle of one RGB32 picture onto another of the same format, row by row; parts
// outside either picture are left out.
void CopyPixels(QImage& target, pf::Rect dest, const QImage& source, pf::Rect from)
{
    // The clipping is done in source coordinates: a target limit t becomes t - dx there. A
    // destination starting at -3 for a source starting at 0 gives dx = -3, so the copy begins at
    // source column 3. The size comes from the source rectangle alone.
    const int dx = dest.left - from.left;
    const int dy = dest.top - from.top;
    pf::Rect r = from;
    r.left = std::max({r.left, 0, -dx});
    r.top = std::max({r.top, 0, -dy});
    r.right = std::min({r.right, source.width(), target.width() - dx});
    r.bottom = std::min({r.bottom, source.height(), target.height() - dy});
    if (r.Empty())
        return;
    const std::size_t bytes = static_cast<std::size_t>(r.Width()) * 4;
    for (int y = r.top; y < r.bottom; ++y) {
        const uchar* s = source.constScanLine(y) + static_cast<std::size_t>(r.left) * 4;
        uchar* d = target.scanLine(y + dy) + static_cast<std::size_t>(r.left + dx) * 4;
        std::memcpy(d, s, bytes);
    }
}

} // namespace

KSMeter::KSMeter(QWidget* parent) : pf::CustomControl(parent) {}

KSMeter::~KSMeter() = default;

int KSMeter::LitCountFor(float level, int segmentCount)
{
    if (!std::isfinite(level) || !(level > 0.0f))
        return 0;
    if (level >= 1.0f)
        return segmentCount;
    // The lit count is the bit length of the scaled level, so each doubling lights one more
    // segment. With 10 segments the scale is 511: a level of 0.5 gives 255, eight bits, eight
    // segments. Anything under 1/511 gives 0, and the largest result below full scale has nine
    // bits, which leaves the top segment to levels of 1.0 and more. The shift needs a count of at
    // least 1, which SetSegmentCount ensures.
    const int scale = (1 << (segmentCount - 1)) - 1;
    unsigned b = static_cast<unsigned>(static_cast<double>(level) * scale); // below scale: fits
    int bits = 0;
    while (b != 0) {
        ++bits;
        b >>= 1;
    }
    return bits;
}

QColor KSMeter::SegmentColor(int segment, int segmentCount)
{
    if (segment == 0 && segmentCount > 1)
        return QColor(0, 128, 0);
    // Tested before the bands, because they can reach past the top. With 10 segments x is 9 and
    // the bands are 4, 3 and 3 long: 0 to 3 green, 4 to 6 lime, 7 and 8 yellow, and 9 red by this
    // test. A single segment is red too.
    if (segment == segmentCount - 1)
        return QColor(255, 0, 0);
    const double x = segmentCount - 1;
    const int green = static_cast<int>(x * 4.0 / 9.0 + 0.5);
    const int lime = static_cast<int>(x / 3.0 + 0.5);
    const int yellow = static_cast<int>(x * 5.0 / 18.0 + 1.0);
    if (segment < green)
        return QColor(0, 128, 0);
    if (segment < green + lime)
        return QColor(0, 255, 0);
    if (segment < green + lime + yellow)
        return QColor(255, 255, 0);
    return QColor(255, 0, 0);
}

float KSMeter::Values(int channel) const
{
    if (channel < 0 || channel >= channelCount_)
        return 0.0f;
    return levels_[static_cast<std::size_t>(channel)];
}

int KSMeter::LitCount(int channel) const
{
    // Bounded by the array and not by channelCount_, as counts are kept for channels that are not
    // shown as well.
    if (channel < 0 || channel >= kMaxCount)
        return 0;
    return litCounts_[static_cast<std::size_t>(channel)];
}

void KSMeter::SetValues(int channel, float level)
{
    if (channel < 0 || channel >= channelCount_)
        return;
    UpdateChannel(channel, level, true);
}

void KSMeter::Reset()
{
    // The pictures stay valid, since they do not depend on the levels.
    levels_.fill(0.0f);
    litCounts_.fill(0);
    Invalidate();
}

void KSMeter::SetCaption(const QString& caption)
{
    if (caption == caption_)
        return;
    caption_ = caption;
    built_ = false; // the caption is part of both pictures
    Invalidate();
}

void KSMeter::SetEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    Invalidate();
}

void KSMeter::SetOrientation(KSMeterOrientation orientation)
{
    if (orientation == orientation_)
        return;
    // built_ can stay set here and in the two count setters: PicturesCurrent notices the change by
    // comparing geometry. The caption is not part of that geometry, which is why SetCaption has to
    // clear the flag.
    orientation_ = orientation;
    Invalidate();
}

void KSMeter::SetSegmentCount(int count)
{
    count = std::clamp(count, 1, kMaxCount);
    if (count == segmentCount_)
        return;
    segmentCount_ = count;
    Invalidate();
}

void KSMeter::SetChannelCount(int count)
{
    count = std::clamp(count, 1, kMaxCount);
    if (count == channelCount_)
        return;
    channelCount_ = count;
    Invalidate();
}

void KSMeter::UpdateChannel(int channel, float level, bool draw)
{
    const auto c = static_cast<std::size_t>(channel);
    const int n = LitCountFor(level, segmentCount_);
    const int m = litCounts_[c];
    // Drawn only onto a finished paint made from current pictures; otherwise the paint that is
    // pending draws every segment anyway. A meter that is off shows no segments at all.
    if (draw && n != m && enabled_ && PicturesCurrent() && SurfaceValid()) {
        DrawNow([&](pf::Canvas& canvas) {
            // Rising from 3 to 6 lit copies segments 2 to 5 from the lit picture, one already lit
            // segment included; falling from 6 to 3 copies 3 to 5 from the unlit one.
            if (n > m)
                CopySegments(canvas, channel, std::max(m - 1, 0), n - 1, true);
            else
                CopySegments(canvas, channel, n, m - 1, false);
            ++copyCount_;
            lastCopy_ = {channel, n > m ? std::max(m - 1, 0) : n, n > m ? n - 1 : m - 1, n > m};
        });
    }
    // Stored even when nothing was drawn, so that a later paint, or switching the meter back on,
    // shows the latest level.
    levels_[c] = level;
    litCounts_[c] = n;
}

pf::Rect KSMeter::SegmentsRect(int channel, int first, int last) const
{
    auto cell = [&](int k) {
        return cellOrigin_.Offset(channel * channelStep_.x() + k * segmentStep_.x(),
                                  channel * channelStep_.y() + k * segmentStep_.y());
    };
    const pf::Rect a = cell(first);
    const pf::Rect b = cell(last);
    // Cells lie on a straight line at equal steps, so the two end cells span all those between. In
    // a vertical meter the step is negative and the last cell is above the first, hence the
    // minimum and maximum on both axes.
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

void KSMeter::CopySegments(pf::Canvas& canvas, int channel, int first, int last, bool lit)
{
    const QImage& picture = lit ? litPicture_ : unlitPicture_;
    // Empty ranges are normal: Paint asks for 0 to -1 when nothing is lit. The picture is null
    // when the control is too small for its cells.
    if (picture.isNull() || first > last)
        return;
    const pf::Rect dest = SegmentsRect(channel, first, last);
    CopyPixels(*canvas.Target(), dest, picture, dest.Offset(-picturePos_.x(), -picturePos_.y()));
}

bool KSMeter::PicturesCurrent() const
{
    return built_ && builtFor_ == Geometry{width(), height(), orientation_, segmentCount_, channelCount_};
}

void KSMeter::BuildUnrotated(QImage& picture, bool lit, int segmentExtent, int channelExtent, bool reversed)
{
    picture = QImage(segmentExtent * segmentCount_, channelExtent * channelCount_, QImage::Format_RGB32);
    if (picture.isNull())
        return;
    pf::Canvas canvas(&picture);
    canvas.SetFont(font());
    picture.fill(pf::ColorOf(pf::SysColor::BtnFace));
    if (lit) {
        for (int c = 0; c < channelCount_; ++c) {
            for (int k = 0; k < segmentCount_; ++k) {
                // For a vertical meter segment 0 is put at the right end, which the clockwise turn
                // in BuildPictures brings to the bottom.
                const int x = (reversed ? segmentCount_ - 1 - k : k) * segmentExtent;
                canvas.SetBrushColor(SegmentColor(k, segmentCount_));
                // One column and one row of each cell stay in the face colour and form the gap
                // between segments.
                canvas.FillRect({x, c * channelExtent, x + segmentExtent - 1, c * channelExtent + channelExtent - 1});
            }
        }
    }
    if (!caption_.isEmpty()) {
        // The caption is centred across all channels together. The 4 taken off below is the same
        // margin that BuildPictures leaves: a height of 24 and a text height of 14 put the text at
        // y = 3.
        const int across = orientation_ == trHorizontal ? height() : width();
        const int th = canvas.TextHeight("Wg");
        canvas.SetFontColor(pf::SysColor::BtnText);
        if (lit) {
            canvas.SetBrushClear();
        } else {
            canvas.SetBrushClear(false);
            canvas.SetBrushColor(pf::SysColor::BtnFace);
        }
        canvas.TextOut(2, (across - 4 - th) / 2, caption_);
    }
}

void KSMeter::BuildPictures()
{
    const int cw = width();
    const int ch = height();
    if (orientation_ == trHorizontal) {
        // Whole pixels per cell: a width of 110 with 10 segments gives cells of 10, and the 6
        // pixels over stay unused at the right.
        const int s = (cw - 4) / segmentCount_;
        const int h = (ch - 4) / channelCount_;
        if (s > 0 && h > 0) {
            BuildUnrotated(unlitPicture_, false, s, h, false);
            BuildUnrotated(litPicture_, true, s, h, false);
        } else {
            // The geometry is still recorded below, so a control this small is not rebuilt on each
            // paint.
            unlitPicture_ = litPicture_ = QImage();
        }
        cellOrigin_ = {3, 2, s + 3, h + 2};
        segmentStep_ = QPoint(s, 0);
        channelStep_ = QPoint(0, h);
        picturePos_ = QPoint(3, 2);
    } else {
        const int w = (cw - 4) / channelCount_;
        const int t = (ch - 4) / segmentCount_;
        if (w > 0 && t > 0) {
            QImage flat[2];
            BuildUnrotated(flat[0], false, t, w, true);
            BuildUnrotated(flat[1], true, t, w, true);
            // A quarter turn clockwise: the new pixel (x, y) is the old (y, old height - 1 - x),
            // so segment 0 ends at the bottom and the caption reads downward.
            for (int i = 0; i < 2; ++i) {
                const QImage& old = flat[i];
                QImage turned(old.height(), old.width(), QImage::Format_RGB32);
                for (int y = 0; y < turned.height(); ++y) {
                    auto* row = reinterpret_cast<QRgb*>(turned.scanLine(y));
                    // The turn also reverses the order of the channels, which does not show
                    // because their cells look alike.
                    for (int x = 0; x < turned.width(); ++x)
                        row[x] = reinterpret_cast<const QRgb*>(old.constScanLine(old.height() - 1 - x))[y];
                }
                (i == 0 ? unlitPicture_ : litPicture_) = turned;
            }
        } else {
            unlitPicture_ = litPicture_ = QImage();
        }
        // Anchored at the bottom, so spare pixels end up at the top. A height of 104 with 10
        // segments gives t = 10: segment 0 covers rows 91 to 100, and the picture starts at row 1.
        cellOrigin_ = {2, ch - 3 - t, w + 2, ch - 3};
        segmentStep_ = QPoint(0, -t);
        channelStep_ = QPoint(w, 0);
        picturePos_ = QPoint(2, ch - 3 - t * segmentCount_);
    }
    levelScale_ = (1 << (segmentCount_ - 1)) - 1;
    built_ = true;
    builtFor_ = {cw, ch, orientation_, segmentCount_, channelCount_};
    // Stored counts belong to the old segment count and are worked out again from the levels: 0.5
    // lights 8 of 10 segments but 12 of 14. Nothing is drawn here, as Paint does that right after.
    for (int c = 0; c < kMaxCount; ++c)
        UpdateChannel(c, levels_[static_cast<std::size_t>(c)], false);
}

void KSMeter::Paint(pf::Canvas& canvas)
{
    if (!PicturesCurrent())
        BuildPictures();
    // The sunken frame, as the lines (0, ch - 2) -> (0, 0) -> (cw - 1, 0) in the shadow colour and
    // on -> (cw - 1, ch - 1) -> (-1, ch - 1) in the highlight colour draw it (end pixels left out),
    // written straight into the rows: the toolbars repaint many meters several times a second.
    QImage& image = *canvas.Target();
    const int cw = std::min(width(), image.width());
    const int ch = std::min(height(), image.height());
    if (cw > 0 && ch > 0) {
        const QRgb shadow = pf::ColorOf(pf::SysColor::BtnShadow).rgb();
        const QRgb highlight = pf::ColorOf(pf::SysColor::BtnHighlight).rgb();
        for (int y = 0; y < ch - 1; ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            row[0] = shadow;
            row[cw - 1] = highlight;
        }
        auto* top = reinterpret_cast<QRgb*>(image.scanLine(0));
        // Stops one short of the right corner, which keeps the highlight written by the loop. The
        // bottom row goes last and takes both of its corners.
        std::fill(top, top + cw - 1, shadow);
        auto* bottom = reinterpret_cast<QRgb*>(image.scanLine(ch - 1));
        std::fill(bottom, bottom + cw, highlight);
    }
    if (!enabled_)
        return;
    for (int c = 0; c < channelCount_; ++c) {
        // Read after BuildPictures, which may have just recalculated it.
        const int n = litCounts_[static_cast<std::size_t>(c)];
        CopySegments(canvas, c, 0, n - 1, true);
        CopySegments(canvas, c, n, segmentCount_ - 1, false);
    }
}
