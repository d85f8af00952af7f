/*
 * Paints a toolbar picture into a fresh 16 by 16 image, choosing the drawing by the enum value,
 * and paints the properties pane's tile in a similar way. Small helpers draw shapes that several
 * glyphs share, such as a page, a curved arrow or a play triangle. The painter's pen, brush and
 * antialiasing carry over from one call to the next, so helpers and cases set what they need
 * before drawing, and later shapes cover earlier ones.
 */
#include "app/Glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

namespace pf {

namespace {

const QColor kTransparent(255, 0, 255);
const QColor kInk(0, 0, 0);
const QColor kPaper(255, 255, 255);
const QColor kShade(128, 128, 128);

// The top right corner is cut by 4 pixels and the two lines draw the fold. For New (3, 1, 10, 13)
// the outline runs (3,1), (9,1), (13,5), (13,14), (3,14), so column x + w and row y + h are
// themselves drawn.
void Page(QPainter& p, int x, int y, int w, int h)
{
    p.setPen(kInk);
    p.setBrush(kPaper);
    const QPolygon page({QPoint(x, y), QPoint(x + w - 4, y), QPoint(x + w, y + 4), QPoint(x + w, y + h),
                         QPoint(x, y + h)});
    p.drawPolygon(page);
    p.drawLine(x + w - 4, y, x + w - 4, y + 4);
    p.drawLine(x + w - 4, y + 4, x + w, y + 4);
}

// The two directions mirror each other by x to 16 - x: the head's columns 1, 7 and 3 become 15, 9
// and 13.
void Arrow(QPainter& p, bool left)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(0, 0, 160), 2));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    if (left) {
        path.moveTo(13, 12);
        path.cubicTo(13, 4, 6, 4, 4, 8);
    } else {
        path.moveTo(3, 12);
        path.cubicTo(3, 4, 10, 4, 12, 8);
    }
    p.drawPath(path);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 160));
    if (left)
        p.drawPolygon(QPolygon({QPoint(1, 5), QPoint(7, 6), QPoint(3, 11)}));
    else
        p.drawPolygon(QPolygon({QPoint(15, 5), QPoint(9, 6), QPoint(13, 11)}));
    // The painter belongs to the caller, so the hint goes back to the state MakeGlyph starts with.
    p.setRenderHint(QPainter::Antialiasing, false);
}

// The transport's glyphs are drawn without antialiasing: a blended edge would take on the
// transparent colour's tint.
const QColor kGo(0, 128, 0);
const QColor kHalt(0, 0, 128);

void PlayTriangle(QPainter& p, int x)
{
    p.setPen(kInk);
    p.setBrush(kGo);
    p.drawPolygon(QPolygon({QPoint(x, 3), QPoint(x + 7, 8), QPoint(x, 13)}));
}

// Two pixels wide, covering rows 3 to 13, the same height as the triangles drawn beside it.
void Bar(QPainter& p, int x)
{
    p.fillRect(x, 3, 2, 11, kInk);
}

// The pair leaves room for a Bar. Pointing left, the first tip is at column 3, beside a bar in 1
// and 2; pointing right, the last tip is at 13, beside a bar in 14 and 15.
void DoubleTriangle(QPainter& p, bool left)
{
    p.setPen(kInk);
    p.setBrush(kHalt);
    if (left) {
        p.drawPolygon(QPolygon({QPoint(8, 3), QPoint(3, 8), QPoint(8, 13)}));
        p.drawPolygon(QPolygon({QPoint(14, 3), QPoint(9, 8), QPoint(14, 13)}));
    } else {
        p.drawPolygon(QPolygon({QPoint(2, 3), QPoint(7, 8), QPoint(2, 13)}));
        p.drawPolygon(QPolygon({QPoint(8, 3), QPoint(13, 8), QPoint(8, 13)}));
    }
}

} // namespace

QImage MakeGlyph(Glyph glyph)
{
    // RGB32 carries no alpha, so the background colour alone marks what is transparent. A new
    // glyph must leave pixel (0, 15) unpainted, since the buttons read the transparent colour
    // there.
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(kTransparent);
    QPainter p(&image);
    switch (glyph) {
    case Glyph::New:
        Page(p, 3, 1, 10, 13);
        break;
    case Glyph::Open:
        p.setPen(kInk);
        p.setBrush(QColor(255, 255, 128));
        p.drawPolygon(QPolygon({QPoint(1, 3), QPoint(5, 3), QPoint(6, 4), QPoint(12, 4), QPoint(12, 13),
                                QPoint(1, 13)}));
        p.setBrush(QColor(208, 192, 64));
        p.drawPolygon(QPolygon({QPoint(1, 13), QPoint(4, 7), QPoint(15, 7), QPoint(12, 13)}));
        break;
    case Glyph::Save:
        p.setPen(kInk);
        p.setBrush(QColor(0, 96, 160));
        p.drawRect(1, 1, 13, 13);
        p.fillRect(4, 2, 8, 5, kPaper);
        p.fillRect(4, 9, 7, 5, QColor(192, 192, 192));
        p.fillRect(8, 10, 2, 3, kInk);
        break;
    case Glyph::Cut:
        p.setPen(kInk);
        p.drawLine(4, 1, 9, 10);
        p.drawLine(11, 1, 6, 10);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(0, 0, 160), 1));
        p.drawEllipse(2, 10, 4, 4);
        p.drawEllipse(9, 10, 4, 4);
        break;
    case Glyph::Copy:
        Page(p, 1, 1, 8, 10);
        // The front page must come second, because it covers the back one from (6, 4) on.
        Page(p, 6, 4, 8, 11);
        break;
    case Glyph::Paste:
        p.setPen(kInk);
        p.setBrush(QColor(176, 128, 64));
        p.drawRect(1, 2, 10, 12);
        p.setBrush(QColor(192, 192, 192));
        p.drawRect(3, 1, 6, 3);
        Page(p, 6, 5, 8, 10);
        break;
    case Glyph::Undo:
        Arrow(p, true);
        break;
    case Glyph::Redo:
        Arrow(p, false);
        break;
    case Glyph::Patcher:
        p.setPen(kInk);
        p.setBrush(QColor(192, 192, 192));
        p.drawRect(1, 1, 7, 4);
        p.drawRect(7, 10, 7, 4);
        p.drawLine(3, 6, 10, 9);
        break;
    case Glyph::Properties:
        p.setPen(kInk);
        p.setBrush(QColor(192, 192, 192));
        p.drawRect(1, 2, 13, 11);
        p.fillRect(2, 3, 12, 2, QColor(0, 0, 128));
        p.setBrush(kPaper);
        p.drawEllipse(3, 7, 4, 4);
        p.drawEllipse(9, 7, 4, 4);
        break;
    case Glyph::Automation:
        p.setPen(kShade);
        p.drawLine(1, 14, 14, 14);
        p.drawLine(1, 1, 1, 14);
        p.setPen(QPen(QColor(160, 0, 0), 1));
        p.drawPolyline(QPolygon({QPoint(2, 11), QPoint(5, 5), QPoint(9, 9), QPoint(14, 2)}));
        // The 3 by 3 squares are centred on the curve's two inner points: this one covers 4 to 6
        // around (5, 5).
        p.fillRect(4, 4, 3, 3, QColor(160, 0, 0));
        p.fillRect(8, 8, 3, 3, QColor(160, 0, 0));
        break;
    case Glyph::Notes:
        p.setPen(kInk);
        p.setBrush(QColor(255, 255, 160));
        p.drawRect(2, 1, 11, 13);
        p.setPen(kShade);
        for (int y = 4; y <= 11; y += 2)
            p.drawLine(4, y, 11, y);
        break;
    case Glyph::PlayFromStart:
        Bar(p, 3);
        PlayTriangle(p, 6);
        break;
    case Glyph::Play:
        PlayTriangle(p, 5);
        break;
    case Glyph::Stop:
        p.setPen(kInk);
        p.setBrush(kHalt);
        p.drawRect(3, 3, 9, 9);
        break;
    case Glyph::Record:
        p.setPen(kInk);
        p.setBrush(QColor(208, 0, 0));
        p.drawEllipse(QRectF(3.5, 3.5, 9, 9));
        break;
    case Glyph::GoToStart:
        Bar(p, 1);
        DoubleTriangle(p, true);
        break;
    case Glyph::GoToEnd:
        DoubleTriangle(p, false);
        Bar(p, 14);
        break;
    case Glyph::Loop:
        p.setPen(QPen(kHalt, 2));
        p.setBrush(Qt::NoBrush);
        // Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock.
        // Starting at 30 and sweeping 300 ends at 330, which leaves a 60-degree gap on the right,
        // with the arrowhead near its upper end.
        p.drawArc(QRectF(2, 3, 12, 9), 30 * 16, 300 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(kHalt);
        p.drawPolygon(QPolygon({QPoint(10, 1), QPoint(15, 4), QPoint(10, 7)}));
        break;
    case Glyph::Tempo:
        // A metronome: its case and its pendulum.
        p.setPen(kInk);
        p.setBrush(QColor(176, 128, 64));
        p.drawPolygon(QPolygon({QPoint(5, 1), QPoint(10, 1), QPoint(13, 14), QPoint(2, 14)}));
        p.setPen(QPen(kPaper, 1));
        p.drawLine(7, 12, 11, 3);
        p.fillRect(3, 12, 10, 2, kShade);
        break;
    case Glyph::EnableAudio:
        // A loudspeaker.
        p.setPen(kInk);
        p.setBrush(QColor(96, 96, 96));
        p.drawPolygon(QPolygon({QPoint(1, 6), QPoint(4, 6), QPoint(8, 2), QPoint(8, 13), QPoint(4, 9),
                                QPoint(1, 9)}));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kHalt, 1.2));
        // Both arcs run from -50 to 50 degrees, so only the right-hand side of each ellipse shows,
        // as a sound wave.
        p.drawArc(QRectF(6, 4, 6, 7), -50 * 16, 100 * 16);
        p.drawArc(QRectF(6, 1, 9, 13), -50 * 16, 100 * 16);
        break;
    case Glyph::EnableMidi:
        // A MIDI socket: its ring and five pins.
        p.setPen(QPen(kInk, 1.5));
        p.setBrush(QColor(224, 224, 224));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        for (const QPointF& pin : {QPointF(4.5, 8), QPointF(5.5, 5), QPointF(8, 4), QPointF(10.5, 5),
                                   QPointF(11.5, 8)})
            p.drawEllipse(pin, 1.0, 1.0);
        p.fillRect(7, 11, 2, 2, kInk);
        break;
    }
    return image;
}

QImage MakePropertiesTile()
{
    // A faint grain of short strokes on the window colour; each row of tiles is shifted by half a
    // tile, so the strokes never line up into stripes.
    QImage tile(64, 32, QImage::Format_RGB32);
    const QColor base(236, 236, 232);
    tile.fill(base);
    QPainter p(&tile);
    p.setPen(base.darker(106));
    p.drawLine(6, 6, 14, 6);
    p.drawLine(30, 20, 38, 20);
    p.drawLine(50, 10, 50, 14);
    // The lighter strokes sit one pixel below or to the right of the darker ones. The factors are
    // percentages: a component of 236 becomes about 223 in the dark stroke and 245 in the light
    // one.
    p.setPen(base.lighter(104));
    p.drawLine(6, 7, 14, 7);
    p.drawLine(30, 21, 38, 21);
    p.drawLine(51, 10, 51, 14);
    return tile;
}

} // namespace pf
