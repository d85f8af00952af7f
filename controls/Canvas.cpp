/*
 * Draws on a QImage with a current pen, brush, font and optional clip, whose right and bottom
 * edges lie outside it. One-pixel lines go through PlotLine, where LinePixels works out the run of
 * pixels inside the clip by integer arithmetic, and the end point is left to the next line. Fills,
 * wide outlines, curves, text and pictures go through a QPainter made for the one call. A painter
 * is closed before pixels are written directly, so methods that use both keep it in its own block
 * or use it last.
 */
#include "controls/Canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

namespace pf {

// ---- LinePixels

namespace {

// Products of two coordinate differences need more than 64 bits.
__extension__ using Wide = __int128;

// C++ division rounds towards zero, so a negative quotient with a remainder needs one less: -7 / 2
// gives -3, and the floor is -4.
Wide FloorDiv(Wide n, Wide d)  // d > 0
{
    const Wide q = n / d;
    return (n % d != 0 && n < 0) ? q - 1 : q;
}

Wide CeilDiv(Wide n, Wide d)  // d > 0
{
    return -FloorDiv(-n, d);
}

// The steps j (0 <= j) at which start + direction * j lies in [0, size).
void StepsWithin(long long start, int direction, int size, Wide& first, Wide& last)
{
    // Size 10 with start -3 going up gives steps 3 to 12, and start 12 going down gives the same.
    // first can be negative when the line starts inside; the caller cuts it to 0.
    if (direction > 0) {
        first = -static_cast<Wide>(start);
        last = static_cast<Wide>(size) - 1 - start;
    } else {
        first = static_cast<Wide>(start) - (size - 1);
        last = start;
    }
}

} // namespace

// The canvas's line rule takes one step along the longer axis for every pixel; the step that
// is j pixels from the start lies floor((2 m j + M) / (2 M)) pixels along the shorter axis, where
// M and m are the line's extents along the longer and the shorter axis (halves rounded away from
// the start). So the run of steps inside the picture is found by division, and stepping begins at
// its first pixel.
LinePixels::LinePixels(long long x0, long long y0, long long x1, long long y1, int width, int height)
{
    // A line wholly to one side of the picture has nothing inside it.
    if ((x0 < 0 && x1 < 0) || (y0 < 0 && y1 < 0) || (x0 >= width && x1 >= width) || (y0 >= height && y1 >= height))
        return;
    const long long dx = x1 >= x0 ? x1 - x0 : x0 - x1;
    const long long dy = y1 >= y0 ? y1 - y0 : y0 - y1;
    const bool xMajor = dx >= dy;
    const long long bigExtent = xMajor ? dx : dy;
    const long long smallExtent = xMajor ? dy : dx;
    const int xStep = x0 < x1 ? 1 : -1;
    const int yStep = y0 < y1 ? 1 : -1;
    majorDx_ = xMajor ? xStep : 0;
    majorDy_ = xMajor ? 0 : yStep;
    minorDx_ = xMajor ? 0 : xStep;
    minorDy_ = xMajor ? yStep : 0;
    twiceMajor_ = 2 * bigExtent;
    twiceMinor_ = 2 * smallExtent;
    x_ = x0;
    y_ = y0;
    if (bigExtent == 0)
        return;
    // At step 0 the numerator 2 m j + M is just M, so the remainder starts at bigExtent, and
    // leaving out the end point makes bigExtent pixels.
    if (x0 >= 0 && y0 >= 0 && x1 >= 0 && y1 >= 0 && x0 < width && x1 < width && y0 < height && y1 < height) {
        // Both ends inside: every step is.
        rest_ = bigExtent;
        remaining_ = bigExtent;
        return;
    }

    const long long major = xMajor ? x0 : y0;
    const long long minor = xMajor ? y0 : x0;
    const int majorStep = xMajor ? xStep : yStep;
    const int minorStep = xMajor ? yStep : xStep;
    const int majorSize = xMajor ? width : height;
    const int minorSize = xMajor ? height : width;
    // Steps whose longer-axis coordinate lies inside the picture.
    Wide first = 0;
    Wide last = 0;
    StepsWithin(major, majorStep, majorSize, first, last);
    first = std::max<Wide>(first, 0);
    last = std::min<Wide>(last, bigExtent - 1);
    // Offsets along the shorter axis that lie inside, and the steps that have them.
    Wide lowOffset = 0;
    Wide highOffset = 0;
    StepsWithin(minor, minorStep, minorSize, lowOffset, highOffset);
    lowOffset = std::max<Wide>(lowOffset, 0);
    highOffset = std::min<Wide>(highOffset, smallExtent);
    if (lowOffset > highOffset)
        return;
    const Wide M = bigExtent;
    const Wide m = smallExtent;
    // The shorter axis never moves, so only offset 0 exists; it is either inside for all steps or
    // for none, and 2 * m could not serve as a divisor.
    if (m == 0) {
        if (lowOffset > 0)
            return;
    } else {
        // Solves the rounding rule for j. With M = 10, m = 5 and offset 2 as both bounds, first is
        // 30 / 10 = 3 and last is 50 / 10 - 1 = 4; steps 3 and 4 give floor(40 / 20) = 2 and
        // floor(50 / 20) = 2, while step 5 gives 3.
        first = std::max(first, CeilDiv(2 * M * lowOffset - M, 2 * m));
        last = std::min(last, CeilDiv(2 * M * (highOffset + 1) - M, 2 * m) - 1);
    }
    if (first > last)
        return;

    // Puts the line in the state that stepping from the start would have reached: for step 3 of
    // that example the numerator is 40, so the offset is 2 and the remainder 0.
    const Wide numerator = 2 * m * first + M;
    const long long offset = static_cast<long long>(numerator / (2 * M));
    rest_ = static_cast<long long>(numerator % (2 * M));
    const long long skipped = static_cast<long long>(first);
    x_ = x0 + majorDx_ * skipped + minorDx_ * offset;
    y_ = y0 + majorDy_ * skipped + minorDy_ * offset;
    remaining_ = static_cast<long long>(last - first + 1);
}

Canvas::Canvas(QImage* target) : target_(target) {}

// Choosing a colour also makes the pen visible, so SetPenClear(true) has to come after it; the
// brush setters work the same way.
void Canvas::SetPenColor(QColor color)
{
    penColor_ = color;
    penClear_ = false;
}

void Canvas::SetPenWidth(int width)
{
    penWidth_ = width < 1 ? 1 : width;
}

void Canvas::SetPenClear(bool clear)
{
    penClear_ = clear;
}

void Canvas::SetBrushColor(QColor color)
{
    brushColor_ = color;
    brushClear_ = false;
}

void Canvas::SetBrushClear(bool clear)
{
    brushClear_ = clear;
}

void Canvas::Clip(QPainter& p) const
{
    if (clipped_)
        p.setClipRect(QRect(clip_.left, clip_.top, std::max(0, clip_.Width()), std::max(0, clip_.Height())));
}

// Takes 64-bit coordinates so that the offsets of a wide pen at the ends of the int range are not
// cut before the test.
bool Canvas::Inside(long long x, long long y) const
{
    if (x < 0 || y < 0 || x >= target_->width() || y >= target_->height())
        return false;
    return !clipped_ || (x >= clip_.left && x < clip_.right && y >= clip_.top && y < clip_.bottom);
}

void Canvas::PreparePainter(QPainter& p) const
{
    Clip(p);
    p.setRenderHint(QPainter::Antialiasing, false);
    if (penClear_) {
        p.setPen(Qt::NoPen);
    } else {
        QPen pen(penColor_);
        pen.setWidth(penWidth_ == 1 ? 0 : penWidth_);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
    }
    if (brushClear_)
        p.setBrush(Qt::NoBrush);
    else
        p.setBrush(brushColor_);
}

void Canvas::SetPixel(int x, int y, QColor color)
{
    if (!Inside(x, y))
        return;
    target_->setPixelColor(x, y, color);
}

QColor Canvas::Pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= target_->width() || y >= target_->height())
        return QColor();
    return target_->pixelColor(x, y);
}

void Canvas::PlotLine(long long x0, long long y0, long long x1, long long y1, QColor color)
{
    // From the start point; the end point itself is not drawn. With a clip, the line is stepped
    // through the clip's part of the picture only (the rule is the same in any origin).
    int left = 0, top = 0, right = target_->width(), bottom = target_->height();
    if (clipped_) {
        left = std::max(left, clip_.left);
        top = std::max(top, clip_.top);
        right = std::min(right, clip_.right);
        bottom = std::min(bottom, clip_.bottom);
        if (right <= left || bottom <= top)
            return;
    }
    // Moving the origin to the corner of the clip lets LinePixels treat the clip as the whole
    // picture: with left 10, an x of 12 becomes 2 and gets the 10 back when it is written.
    LinePixels line(x0 - left, y0 - top, x1 - left, y1 - top, right - left, bottom - top);
    int x = 0;
    int y = 0;
    if (!line.Next(x, y))
        return;
    target_->setPixelColor(x + left, y + top, color);
    const QImage::Format format = target_->format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied) {
        while (line.Next(x, y))
            target_->setPixelColor(x + left, y + top, color);
        return;
    }
    // Every pixel of the line takes the word the first one took, written straight into the
    // picture (one word a pixel in these formats).
    uchar* const bits = target_->bits();
    const qsizetype stride = target_->bytesPerLine();
    // Read back rather than computed, so that setPixelColor has already done the format's
    // conversion, such as premultiplying by alpha.
    const QRgb word = reinterpret_cast<const QRgb*>(bits + (y + top) * stride)[x + left];
    while (line.Next(x, y))
        reinterpret_cast<QRgb*>(bits + (y + top) * stride)[x + left] = word;
}

void Canvas::MoveTo(int x, int y)
{
    penPos_ = QPoint(x, y);
}

// The pen position moves even when the pen is clear. A one-pixel line leaves its end point
// undrawn, so a chain of calls draws each joint once.
void Canvas::LineTo(int x, int y)
{
    if (!penClear_) {
        if (penWidth_ == 1) {
            PlotLine(penPos_.x(), penPos_.y(), x, y, penColor_);
        } else {
            // A wide pen draws the whole stroke, end included: parallel one-pixel lines side by
            // side across the line's direction.
            const long long x0 = penPos_.x();
            const long long y0 = penPos_.y();
            const bool steep = std::llabs(y - y0) > std::llabs(x - x0);
            // Width 3 gives offsets -1 to 1; width 4 gives -1 to 2, as the division rounds towards
            // zero.
            for (int k = -(penWidth_ - 1) / 2, n = 0; n < penWidth_; ++k, ++n) {
                const int ox = steep ? k : 0;
                const int oy = steep ? 0 : k;
                PlotLine(x0 + ox, y0 + oy, static_cast<long long>(x) + ox, static_cast<long long>(y) + oy, penColor_);
                // PlotLine omits the end pixel, so each parallel line adds its own after testing
                // picture and clip.
                const long long ex = static_cast<long long>(x) + ox;
                const long long ey = static_cast<long long>(y) + oy;
                if (Inside(ex, ey))
                    target_->setPixelColor(static_cast<int>(ex), static_cast<int>(ey), penColor_);
            }
        }
    }
    penPos_ = QPoint(x, y);
}

void Canvas::Rectangle(int left, int top, int right, int bottom)
{
    if (right <= left || bottom <= top)
        return;
    if (!brushClear_) {
        QPainter p(target_);
        Clip(p);
        p.fillRect(QRect(left, top, right - left, bottom - top), brushColor_);
    }
    if (penClear_)
        return;
    if (penWidth_ == 1) {
        // The four lines close on their start, each leaving its end to the next; the pen position
        // is put back so that drawing a rectangle does not move it.
        const QPoint saved = penPos_;
        MoveTo(left, top);
        LineTo(right - 1, top);
        LineTo(right - 1, bottom - 1);
        LineTo(left, bottom - 1);
        LineTo(left, top);
        penPos_ = saved;
    } else {
        QPainter p(target_);
        PreparePainter(p);
        p.setBrush(Qt::NoBrush);
        // A painter centres the stroke on its path, so the box shrinks by half the pen: from 10 to
        // 30 with width 4 the path runs 12 to 28 and the ink fills 10 to 30.
        const double h = penWidth_ / 2.0;
        p.drawRect(QRectF(left + h, top + h, right - left - 2 * h, bottom - top - 2 * h));
    }
}

void Canvas::FillRect(const Rect& r)
{
    if (brushClear_ || r.Empty())
        return;
    QPainter p(target_);
    Clip(p);
    p.fillRect(QRect(r.left, r.top, r.Width(), r.Height()), brushColor_);
}

void Canvas::Ellipse(int left, int top, int right, int bottom)
{
    if (right <= left || bottom <= top)
        return;
    QPainter p(target_);
    PreparePainter(p);
    // right and bottom lie outside the shape, so the box ends at the last column and row within
    // them.
    p.drawEllipse(QRectF(left, top, right - left - 1, bottom - top - 1));
}

void Canvas::Arc(int left, int top, int right, int bottom, int x3, int y3, int x4, int y4)
{
    // An extent of 1 would make a radius 0, and the angle would divide by it.
    if (penClear_ || right - left < 2 || bottom - top < 2)
        return;
    const double rx = (right - left - 1) / 2.0;
    const double ry = (bottom - top - 1) / 2.0;
    const double cx = left + rx;
    const double cy = top + ry;
    // The rays are given by points; QPainterPath wants the ellipse's own parameter angle.
    auto parameterAngle = [&](int x, int y) {
        // y grows downwards in the picture but angles count upwards, hence cy - y; dividing by the
        // radii turns a ray's direction into the ellipse's parameter.
        const double dx = x - cx;
        const double dy = cy - y;
        return std::atan2(dy / ry, dx / rx) * 180.0 / std::numbers::pi;
    };
    const double start = parameterAngle(x3, y3);
    double span = parameterAngle(x4, y4) - start;
    // Keeps the arc counter-clockwise from the first ray to the second: from 90 to 0 degrees the
    // span is -90 and becomes 270. Rays in the same direction give 0, hence the whole ellipse.
    while (span <= 0.0)
        span += 360.0;
    if (span > 360.0)
        span = 360.0;
    const QRectF box(left, top, right - left - 1, bottom - top - 1);
    QPainterPath path;
    path.arcMoveTo(box, start);
    path.arcTo(box, start, span);
    QPainter p(target_);
    PreparePainter(p);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void Canvas::Polygon(std::span<const QPoint> points)
{
    if (points.empty())
        return;
    QPolygon polygon;
    for (const QPoint& pt : points)
        polygon << pt;
    {
        QPainter p(target_);
        PreparePainter(p);
        if (penWidth_ == 1)
            p.setPen(Qt::NoPen);
        p.drawPolygon(polygon, Qt::OddEvenFill);
    }
    if (penClear_ || penWidth_ != 1)
        return;
    // The outline with the same line rule as LineTo, so that a polygon drawn over lines that
    // followed its edges covers them exactly.
    for (std::size_t i = 0; i < points.size(); ++i) {
        const QPoint& a = points[i];
        const QPoint& b = points[(i + 1) % points.size()];
        PlotLine(a.x(), a.y(), b.x(), b.y(), penColor_);
    }
    // A single point makes a line of no length, which plots nothing.
    if (points.size() == 1)
        SetPixel(points[0].x(), points[0].y(), penColor_);
}

void Canvas::TextOut(int x, int y, const QString& text)
{
    QFontMetrics metrics(font_);
    QPainter p(target_);
    Clip(p);
    if (!brushClear_)
        p.fillRect(QRect(x, y, metrics.horizontalAdvance(text), metrics.height()), brushColor_);
    p.setFont(font_);
    p.setPen(fontColor_);
    // x and y are the top left of the text, while drawText wants the baseline, hence the added
    // ascent.
    p.drawText(x, y + metrics.ascent(), text);
}

int Canvas::TextWidth(const QString& text) const
{
    return QFontMetrics(font_).horizontalAdvance(text);
}

int Canvas::TextHeight(const QString&) const
{
    return QFontMetrics(font_).height();
}

void Canvas::DrawText(const Rect& r, const QString& text, unsigned flags)
{
    int align = 0;
    // Centre wins over right and right over left when flags are combined; the vertical flags rank
    // the same way.
    if (flags & DT_CENTER)
        align |= Qt::AlignHCenter;
    else if (flags & DT_RIGHT)
        align |= Qt::AlignRight;
    else
        align |= Qt::AlignLeft;
    if (flags & DT_VCENTER)
        align |= Qt::AlignVCenter;
    else if (flags & DT_BOTTOM)
        align |= Qt::AlignBottom;
    else
        align |= Qt::AlignTop;
    if (flags & DT_SINGLELINE)
        align |= Qt::TextSingleLine;
    QPainter p(target_);
    Clip(p);
    // Intersecting keeps the canvas's own clip in force; replacing it would let the text out of
    // it.
    if (!(flags & DT_NOCLIP))
        p.setClipRect(QRect(r.left, r.top, r.Width(), r.Height()), clipped_ ? Qt::IntersectClip : Qt::ReplaceClip);
    p.setFont(font_);
    p.setPen(fontColor_);
    p.drawText(QRect(r.left, r.top, r.Width(), r.Height()), align, text);
}

void Canvas::Draw(int x, int y, const QImage& picture)
{
    QPainter p(target_);
    Clip(p);
    p.drawImage(x, y, picture);
}

void Canvas::CopyRect(const Rect& dest, const QImage& source, const Rect& sourceRect)
{
    if (dest.Empty() || sourceRect.Empty())
        return;
    QPainter p(target_);
    Clip(p);
    p.drawImage(QRect(dest.left, dest.top, dest.Width(), dest.Height()), source,
                QRect(sourceRect.left, sourceRect.top, sourceRect.Width(), sourceRect.Height()));
}

void Canvas::DrawEdge(const Rect& rect, unsigned edge, unsigned sides)
{
    Rect r = rect;
    // Each ring is one pixel wide and then shrinks r on the sides it drew, so the next ring falls
    // just inside. Bottom and right come last and take the shared corners.
    auto ring = [&](QColor topLeft, QColor bottomRight) {
        if (r.Empty())
            return;
        if (sides & BF_TOP)
            PlotLine(r.left, r.top, r.right, r.top, topLeft);
        if (sides & BF_LEFT)
            PlotLine(r.left, r.top, r.left, r.bottom, topLeft);
        if (sides & BF_BOTTOM)
            PlotLine(r.left, r.bottom - 1, r.right, r.bottom - 1, bottomRight);
        if (sides & BF_RIGHT)
            PlotLine(r.right - 1, r.top, r.right - 1, r.bottom, bottomRight);
        if (sides & BF_LEFT)
            ++r.left;
        if (sides & BF_TOP)
            ++r.top;
        if (sides & BF_RIGHT)
            --r.right;
        if (sides & BF_BOTTOM)
            --r.bottom;
    };
    if (edge & BDR_RAISEDOUTER)
        ring(ColorOf(SysColor::Light3D), ColorOf(SysColor::DkShadow3D));
    else if (edge & BDR_SUNKENOUTER)
        ring(ColorOf(SysColor::BtnShadow), ColorOf(SysColor::BtnHighlight));
    if (edge & BDR_RAISEDINNER)
        ring(ColorOf(SysColor::BtnHighlight), ColorOf(SysColor::BtnShadow));
    else if (edge & BDR_SUNKENINNER)
        ring(ColorOf(SysColor::DkShadow3D), ColorOf(SysColor::Light3D));
    // What the rings left: a 20 by 20 rectangle with both rings on all sides gets a 16 by 16
    // middle.
    if ((sides & BF_MIDDLE) && !r.Empty()) {
        QPainter p(target_);
        Clip(p);
        p.fillRect(QRect(r.left, r.top, r.Width(), r.Height()), ColorOf(SysColor::BtnFace));
    }
}

} // namespace pf
