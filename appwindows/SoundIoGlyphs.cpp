/*
 * Paints small named pictures and shows them on a button and a label. A name selects one drawing
 * helper, which works on a transparent pixmap with a painter already set to a thin grey outline.
 * The two widgets keep the name they show and redraw only when it changes or no picture is set
 * yet.
 */
#include "appwindows/SoundIoGlyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace pf {

namespace {

constexpr int kSize = 16;

void DrawPlay(QPainter& p)
{
    p.setBrush(QColor(0, 128, 0));
    p.drawPolygon(QPolygonF({QPointF(4, 2), QPointF(13, 8), QPointF(4, 14)}));
}

// The half-pixel edges let the 1-wide outline cover whole pixels: a left edge at 3.5 paints from 3
// to 4, which stays sharp under antialiasing.
void DrawPause(QPainter& p, QColor color)
{
    p.setBrush(color);
    p.drawRect(QRectF(3.5, 2.5, 3, 11));
    p.drawRect(QRectF(9.5, 2.5, 3, 11));
}

void DrawRecord(QPainter& p, double radius)
{
    p.setBrush(QColor(208, 0, 0));
    p.drawEllipse(QPointF(8, 8), radius, radius);
}

void DrawOpen(QPainter& p)
{
    p.setBrush(QColor(240, 208, 96));
    p.drawPolygon(QPolygonF({QPointF(1.5, 4.5), QPointF(6.5, 4.5), QPointF(7.5, 5.5), QPointF(13.5, 5.5),
                             QPointF(13.5, 13.5), QPointF(1.5, 13.5)}));
    p.setBrush(QColor(255, 232, 150));
    p.drawPolygon(QPolygonF({QPointF(3.5, 8.5), QPointF(15.5, 8.5), QPointF(13.5, 13.5), QPointF(1.5, 13.5)}));
}

// Replaces the caller's pen and does not restore it; that is harmless because each glyph gets its
// own painter.
void DrawClose(QPainter& p)
{
    p.setPen(QPen(QColor(96, 0, 0), 2.0));
    p.drawLine(QPointF(4, 4), QPointF(12, 12));
    p.drawLine(QPointF(12, 4), QPointF(4, 12));
}

void DrawPage(QPainter& p)
{
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF({QPointF(2.5, 0.5), QPointF(10.5, 0.5), QPointF(13.5, 3.5), QPointF(13.5, 15.5),
                             QPointF(2.5, 15.5)}));
}

void DrawWaveFile(QPainter& p)
{
    DrawPage(p);
    QPainterPath wave;
    wave.moveTo(4, 9);
    wave.cubicTo(5.5, 3, 6.5, 3, 8, 9);
    wave.cubicTo(9.5, 15, 10.5, 15, 12, 9);
    // Without this the page's white brush would fill the curve.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 0, 160), 1.2));
    p.drawPath(wave);
}

void DrawExclamation(QPainter& p)
{
    p.setBrush(QColor(255, 214, 0));
    p.drawPolygon(QPolygonF({QPointF(8, 0.5), QPointF(15.5, 15), QPointF(0.5, 15)}));
    p.setPen(QPen(Qt::black, 2.0));
    p.drawLine(QPointF(8, 5), QPointF(8, 10));
    // A point is drawn as wide as the pen, so the 2-wide pen makes the dot.
    p.drawPoint(QPointF(8, 13));
}

} // namespace

QPixmap SoundIoGlyph(const QString& name)
{
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(64, 64, 64), 1.0));
    if (name == "PLAY")
        DrawPlay(p);
    else if (name == "PAUSE")
        DrawPause(p, QColor(0, 0, 128));
    else if (name == "STOP") {
        p.setBrush(QColor(0, 0, 128));
        p.drawRect(QRectF(3.5, 3.5, 9, 9));
    } else if (name == "RECORD")
        DrawRecord(p, 5.0);
    else if (name == "REC_PAUSED") {
        DrawRecord(p, 6.5);
        // The bars go over the disc, so the disc comes first; dropping the pen keeps them plain
        // white.
        p.setPen(Qt::NoPen);
        DrawPause(p, Qt::white);
    } else if (name == "OPEN")
        DrawOpen(p);
    else if (name == "CLOSE")
        DrawClose(p);
    else if (name == "SMALLWAVEFILE")
        DrawWaveFile(p);
    else if (name == "SMALLEXCLAMATION")
        DrawExclamation(p);
    // "ZBLANK" and unknown names stay empty.
    return pixmap;
}

GlyphButton::GlyphButton(const QString& glyph, QWidget* parent) : QToolButton(parent)
{
    setIconSize(QSize(kSize, kSize));
    // Focus comes by the Tab key only, so a mouse click leaves it where it was.
    setFocusPolicy(Qt::TabFocus);
    SetGlyph(glyph);
}

void GlyphButton::SetGlyph(const QString& glyph)
{
    // The icon test matters for the constructor's default empty name: it equals the initial
    // glyph_, yet a transparent picture must still be set. That picture is not null, so later
    // repeats return here.
    if (glyph == glyph_ && !icon().isNull())
        return;
    glyph_ = glyph;
    setIcon(QIcon(SoundIoGlyph(glyph)));
}

IconLabel::IconLabel(QWidget* parent) : QLabel(parent)
{
    setFixedSize(kSize, kSize);
    // Gives the label a picture and a non-empty name from the start.
    SetIcon(QStringLiteral("ZBLANK"));
}

void IconLabel::SetIcon(const QString& icon)
{
    if (icon == icon_ && pixmap().isNull() == false)
        return;
    icon_ = icon;
    setPixmap(SoundIoGlyph(icon));
}

} // namespace pf
