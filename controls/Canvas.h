#pragma once
// Drawing on a control or an off-screen picture with the rules the controls are laid out by:
//  - MoveTo/LineTo draw from the pen position to the new point and leave out the end pixel
//    (a pen wider than one pixel draws the whole stroke);
//  - rectangles (Rectangle, FillRect, Ellipse, Arc boxes) exclude their right and bottom edges;
//  - Arc runs counter-clockwise on the ellipse inscribed in a box, from the ray through one
//    point to the ray through another;
//  - Polygon fills with the brush and outlines with the pen;
//  - no antialiasing for shapes, so every pixel the layout names is either drawn or not.
// A Canvas draws into a QImage it does not own; each operation stands alone, so the image may be
// shown or copied between operations. A clip rectangle limits every operation to the pixels
// inside it; those pixels come out exactly as without the clip.

#include <initializer_list>
#include <span>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QString>

#include "controls/SysColor.h"

class QPainter;

namespace pf {

// A rectangle given by its edges; right and bottom lie outside it.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Empty() const { return right <= left || bottom <= top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    Rect Inflated(int d) const { return {left - d, top - d, right + d, bottom + d}; }
    Rect Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    bool operator==(const Rect&) const = default;
};

// A pixel coordinate from layout arithmetic: toward zero, and never beyond what an int holds
// (NaN goes to the low end).
inline int TruncToPixel(double v)
{
    if (!(v > -1e9))
        return -1000000000;
    if (v > 1e9)
        return 1000000000;
    return static_cast<int>(v);
}

// The pixels of a straight line from (x0, y0) up to, not including, (x1, y1), in the order the
// canvas steps them, limited to those inside a picture of width x height pixels. The part outside
// the picture is skipped without being stepped through, so a line costs at most one step per pixel
// of the picture whatever its length; the pixels inside are exactly those the whole line would
// have drawn there. Coordinates are 64-bit, so ends at the far limits of int neither overflow nor
// make a long walk.
class LinePixels {
public:
    LinePixels(long long x0, long long y0, long long x1, long long y1, int width, int height);
    // The next pixel inside the picture; false once none is left.
    bool Next(int& x, int& y)
    {
        if (remaining_ <= 0)
            return false;
        x = static_cast<int>(x_);
        y = static_cast<int>(y_);
        --remaining_;
        ++steps_;
        x_ += majorDx_;
        y_ += majorDy_;
        rest_ += twiceMinor_;
        if (rest_ >= twiceMajor_) {
            rest_ -= twiceMajor_;
            x_ += minorDx_;
            y_ += minorDy_;
        }
        return true;
    }
    // How many pixels Next has given so far.
    long long Steps() const { return steps_; }

private:
    long long x_ = 0;           // the next pixel
    long long y_ = 0;
    int majorDx_ = 0;           // a step along the line's longer axis
    int majorDy_ = 0;
    int minorDx_ = 0;           // a step along the other axis
    int minorDy_ = 0;
    long long remaining_ = 0;   // pixels left inside the picture
    long long rest_ = 0;        // the shorter axis's error term, 0 <= rest_ < twiceMajor_
    long long twiceMajor_ = 0;
    long long twiceMinor_ = 0;
    long long steps_ = 0;
};

// Edges for DrawEdge: an outer and an inner ring, raised or sunken.
enum EdgeKind : unsigned {
    BDR_RAISEDOUTER = 0x1,
    BDR_SUNKENOUTER = 0x2,
    BDR_RAISEDINNER = 0x4,
    BDR_SUNKENINNER = 0x8,
    EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER,
    EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER,
};
// Sides for DrawEdge, and BF_MIDDLE to fill what is left inside with the button face.
enum EdgeSides : unsigned {
    BF_LEFT = 0x1,
    BF_TOP = 0x2,
    BF_RIGHT = 0x4,
    BF_BOTTOM = 0x8,
    BF_RECT = 0xF,
    BF_MIDDLE = 0x800,
};
// Layout of DrawText.
enum TextFlags : unsigned {
    DT_LEFT = 0x0,
    DT_CENTER = 0x1,
    DT_RIGHT = 0x2,
    DT_VCENTER = 0x4,
    DT_BOTTOM = 0x8,
    DT_SINGLELINE = 0x20,
    DT_NOCLIP = 0x100,
    DT_NOPREFIX = 0x800,
};

class Canvas {
public:
    explicit Canvas(QImage* target);

    QImage* Target() const { return target_; }
    int Width() const { return target_->width(); }
    int Height() const { return target_->height(); }

    // Every later operation draws only inside r, until RemoveClip.
    void SetClip(const Rect& r)
    {
        clip_ = r;
        clipped_ = true;
    }
    void RemoveClip() { clipped_ = false; }

    // Pen: a colour and a width, or no pen at all (SetPenClear).
    void SetPenColor(QColor color);
    void SetPenColor(SysColor color) { SetPenColor(ColorOf(color)); }
    void SetPenWidth(int width);
    void SetPenClear(bool clear = true);
    QColor PenColor() const { return penColor_; }
    int PenWidth() const { return penWidth_; }

    // Brush: a solid colour, or clear (nothing filled; text drawn without a background).
    void SetBrushColor(QColor color);
    void SetBrushColor(SysColor color) { SetBrushColor(ColorOf(color)); }
    void SetBrushClear(bool clear = true);
    QColor BrushColor() const { return brushColor_; }
    bool BrushClear() const { return brushClear_; }

    void SetFont(const QFont& font) { font_ = font; }
    const QFont& Font() const { return font_; }
    void SetFontColor(QColor color) { fontColor_ = color; }
    void SetFontColor(SysColor color) { fontColor_ = ColorOf(color); }

    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    QPoint PenPos() const { return penPos_; }

    void SetPixel(int x, int y, QColor color);
    void SetPixel(int x, int y, SysColor color) { SetPixel(x, y, ColorOf(color)); }
    QColor Pixel(int x, int y) const;

    // Outline with the pen, inside with the brush; (right, bottom) excluded.
    void Rectangle(int left, int top, int right, int bottom);
    void Rectangle(const Rect& r) { Rectangle(r.left, r.top, r.right, r.bottom); }
    // Fills with the brush only (nothing when the brush is clear).
    void FillRect(const Rect& r);
    void Ellipse(int left, int top, int right, int bottom);
    // Counter-clockwise arc on the ellipse in the box, from the ray through (x3, y3) to the ray
    // through (x4, y4); the whole ellipse when both rays coincide.
    void Arc(int left, int top, int right, int bottom, int x3, int y3, int x4, int y4);
    void Polygon(std::span<const QPoint> points);
    void Polygon(std::initializer_list<QPoint> points)
    {
        Polygon(std::span<const QPoint>(points.begin(), points.size()));
    }

    // Text at (x, y) = top-left of its cell, over a brush-coloured box unless the brush is clear.
    void TextOut(int x, int y, const QString& text);
    int TextWidth(const QString& text) const;
    int TextHeight(const QString& text) const;
    void DrawText(const Rect& r, const QString& text, unsigned flags);

    // Copies a whole picture, or one part of it stretched to a destination rectangle.
    void Draw(int x, int y, const QImage& picture);
    void CopyRect(const Rect& dest, const QImage& source, const Rect& sourceRect);

    // The 3-D edges of buttons and fields: raised outer = 3-D light / dark shadow, raised inner =
    // highlight / shadow, sunken outer = shadow / highlight, sunken inner = dark shadow / 3-D
    // light (top-left colour first). Each ring takes one pixel of the sides asked for.
    void DrawEdge(const Rect& r, unsigned edge, unsigned sides);

private:
    void PreparePainter(QPainter& p) const;
    // The clip on a painter of the target.
    void Clip(QPainter& p) const;
    bool Inside(long long x, long long y) const;
    void PlotLine(long long x0, long long y0, long long x1, long long y1, QColor color);

    QImage* target_;
    QColor penColor_{Qt::black};
    int penWidth_ = 1;
    bool penClear_ = false;
    QColor brushColor_{Qt::white};
    bool brushClear_ = false;
    QFont font_;
    QColor fontColor_{Qt::black};
    QPoint penPos_{0, 0};
    bool clipped_ = false;
    Rect clip_;
};

} // namespace pf
