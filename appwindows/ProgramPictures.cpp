/*
 * Draws two pictures with QPainter, each into a fresh pixmap that is returned by value, so no
 * state outlives a call. Both take their curve from one helper that fits a fading sine into a
 * given box. The splash picture also calls the icon function and pastes its result in a corner.
 */
#include "appwindows/ProgramPictures.h"

#include <cmath>

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace pf {

namespace {

// The half-sine envelope is 0 at both ends and 1 in the middle, so the curve starts and ends on
// the box's centre line and stays inside it. With 2.5 cycles, t = 0.5 gives sin(2.5 pi) = 1 and
// touches the top edge.
QPainterPath Wave(QRectF box, double cycles)
{
    QPainterPath wave;
    const int steps = 200;
    for (int i = 0; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        const double envelope = std::sin(t * M_PI);
        const QPointF point(box.left() + t * box.width(),
                            box.center().y() - envelope * 0.5 * box.height() * std::sin(t * cycles * 2.0 * M_PI));
        if (i == 0)
            wave.moveTo(point);
        else
            wave.lineTo(point);
    }
    return wave;
}

} // namespace

QPixmap ProgramIcon(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF stone(size * 0.06, size * 0.18, size * 0.88, size * 0.66);
    QLinearGradient shade(stone.topLeft(), stone.bottomRight());
    shade.setColorAt(0.0, QColor(178, 170, 160));
    shade.setColorAt(1.0, QColor(96, 90, 84));
    p.setPen(QPen(QColor(60, 56, 52), size / 32.0));
    p.setBrush(shade);
    p.drawEllipse(stone);
    p.setPen(QPen(QColor(255, 220, 80), size / 12.0, Qt::SolidLine, Qt::RoundCap));
    // drawPath fills with the current brush, so the stone's gradient must be cleared to leave a
    // bare line.
    p.setBrush(Qt::NoBrush);
    p.drawPath(Wave(stone.adjusted(size * 0.1, size * 0.1, -size * 0.1, -size * 0.1), 2.5));
    return pixmap;
}

QPixmap SplashPicture(QSize size)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::white);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area(0, 0, size.width(), size.height());
    p.setPen(QPen(QColor(40, 70, 140), 3.0));
    p.drawPath(Wave(area.adjusted(20, area.height() * 0.45, -20, -20), 9.0));
    p.drawPixmap(QPointF(24, 24), ProgramIcon(72));
    QFont title(QStringLiteral("Sans Serif"));
    title.setPixelSize(48);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(30, 30, 30));
    // The icon spans 24 to 96 both ways; this rectangle shares its vertical band, which centres
    // the name beside it.
    p.drawText(QRectF(110, 24, area.width() - 130, 72), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Pebblefuzz"));
    return pixmap;
}

} // namespace pf
