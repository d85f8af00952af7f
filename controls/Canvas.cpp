#include "controls/Canvas.h"

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

namespace pf {

Canvas::Canvas(QImage* target) : target_(target) {}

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

void Canvas::PreparePainter(QPainter& p) const
{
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
    if (x < 0 || y < 0 || x >= target_->width() || y >= target_->height())
        return;
    target_->setPixelColor(x, y, color);
}

QColor Canvas::Pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= target_->width() || y >= target_->height())
        return QColor();
    return target_->pixelColor(x, y);
}

void Canvas::PlotLine(int x0, int y0, int x1, int y1, QColor color)
{
    // Bresenham from the start point; the end point itself is not drawn.
    const int dx = std::abs(x1 - x0);
    const int dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    int x = x0;
    int y = y0;
    while (x != x1 || y != y1) {
        SetPixel(x, y, color);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void Canvas::MoveTo(int x, int y)
{
    penPos_ = QPoint(x, y);
}

void Canvas::LineTo(int x, int y)
{
    if (!penClear_) {
        if (penWidth_ == 1) {
            PlotLine(penPos_.x(), penPos_.y(), x, y, penColor_);
        } else {
            // A wide pen draws the whole stroke, end included: parallel one-pixel lines side by
            // side across the line's direction.
            const bool steep = std::abs(y - penPos_.y()) > std::abs(x - penPos_.x());
            for (int k = -(penWidth_ - 1) / 2, n = 0; n < penWidth_; ++k, ++n) {
                const int ox = steep ? k : 0;
                const int oy = steep ? 0 : k;
                PlotLine(penPos_.x() + ox, penPos_.y() + oy, x + ox, y + oy, penColor_);
                SetPixel(x + ox, y + oy, penColor_);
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
        p.fillRect(QRect(left, top, right - left, bottom - top), brushColor_);
    }
    if (penClear_)
        return;
    if (penWidth_ == 1) {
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
        const double h = penWidth_ / 2.0;
        p.drawRect(QRectF(left + h, top + h, right - left - 2 * h, bottom - top - 2 * h));
    }
}

void Canvas::FillRect(const Rect& r)
{
    if (brushClear_ || r.Empty())
        return;
    QPainter p(target_);
    p.fillRect(QRect(r.left, r.top, r.Width(), r.Height()), brushColor_);
}

void Canvas::Ellipse(int left, int top, int right, int bottom)
{
    if (right <= left || bottom <= top)
        return;
    QPainter p(target_);
    PreparePainter(p);
    p.drawEllipse(QRectF(left, top, right - left - 1, bottom - top - 1));
}

void Canvas::Arc(int left, int top, int right, int bottom, int x3, int y3, int x4, int y4)
{
    if (penClear_ || right - left < 2 || bottom - top < 2)
        return;
    const double rx = (right - left - 1) / 2.0;
    const double ry = (bottom - top - 1) / 2.0;
    const double cx = left + rx;
    const double cy = top + ry;
    // The rays are given by points; QPainterPath wants the ellipse's own parameter angle.
    auto parameterAngle = [&](int x, int y) {
        const double dx = x - cx;
        const double dy = cy - y;
        return std::atan2(dy / ry, dx / rx) * 180.0 / std::numbers::pi;
    };
    const double start = parameterAngle(x3, y3);
    double span = parameterAngle(x4, y4) - start;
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
    if (points.size() == 1)
        SetPixel(points[0].x(), points[0].y(), penColor_);
}

void Canvas::TextOut(int x, int y, const QString& text)
{
    QFontMetrics metrics(font_);
    QPainter p(target_);
    if (!brushClear_)
        p.fillRect(QRect(x, y, metrics.horizontalAdvance(text), metrics.height()), brushColor_);
    p.setFont(font_);
    p.setPen(fontColor_);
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
    if (!(flags & DT_NOCLIP))
        p.setClipRect(QRect(r.left, r.top, r.Width(), r.Height()));
    p.setFont(font_);
    p.setPen(fontColor_);
    p.drawText(QRect(r.left, r.top, r.Width(), r.Height()), align, text);
}

void Canvas::Draw(int x, int y, const QImage& picture)
{
    QPainter p(target_);
    p.drawImage(x, y, picture);
}

void Canvas::CopyRect(const Rect& dest, const QImage& source, const Rect& sourceRect)
{
    if (dest.Empty() || sourceRect.Empty())
        return;
    QPainter p(target_);
    p.drawImage(QRect(dest.left, dest.top, dest.Width(), dest.Height()), source,
                QRect(sourceRect.left, sourceRect.top, sourceRect.Width(), sourceRect.Height()));
}

void Canvas::DrawEdge(const Rect& rect, unsigned edge, unsigned sides)
{
    Rect r = rect;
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
    if ((sides & BF_MIDDLE) && !r.Empty()) {
        QPainter p(target_);
        p.fillRect(QRect(r.left, r.top, r.Width(), r.Height()), ColorOf(SysColor::BtnFace));
    }
}

} // namespace pf
