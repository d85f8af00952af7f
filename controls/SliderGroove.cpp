/*
 * Draws the frame, its end and the tick pairs straight onto a canvas, and renders the groove with
 * its thumb into two images that differ only inside the thumb. The horizontal branches are the
 * vertical ones with x and y swapped, except that vertical ticks count from the bottom.
 */
#include "controls/SliderGroove.h"

namespace pf {

void DrawGrooveFrame(Canvas& c, bool vertical, int W, int H, int T)
{
    if (vertical) {
        c.SetPenColor(SysColor::BtnShadow);
        c.MoveTo(T, 0);
        c.LineTo(W - T, 0);
        c.SetPenColor(SysColor::DkShadow3D);
        c.MoveTo(T + 1, 1);
        c.LineTo(W - T - 2, 1);
        c.SetPenColor(SysColor::BtnHighlight);
        c.MoveTo(T, H - 1);
        c.LineTo(W - T - 1, H - 1);
        // The coordinates rely on LineTo leaving out its end point: ending at -1 still paints row
        // 0.
        c.LineTo(W - T - 1, -1);
    } else {
        c.SetPenColor(SysColor::BtnShadow);
        c.MoveTo(0, T);
        c.LineTo(0, H - T);
        c.SetPenColor(SysColor::DkShadow3D);
        c.MoveTo(1, T + 1);
        c.LineTo(1, H - T - 2);
        c.SetPenColor(SysColor::BtnHighlight);
        c.MoveTo(W - 1, T);
        c.LineTo(W - 1, H - T - 1);
        c.LineTo(-1, H - T - 1);
    }
}

void DrawGrooveEnd(Canvas& c, bool vertical, int W, int H, int T)
{
    if (vertical) {
        c.SetPixel(T, 1, SysColor::BtnShadow);
        c.SetPenColor(SysColor::DkShadow3D);
        c.MoveTo(T + 1, 1);
        c.LineTo(W - T - 2, 1);
        c.SetPixel(W - T - 2, 1, SysColor::BtnFace);
    } else {
        c.SetPixel(1, T, SysColor::BtnShadow);
        c.SetPenColor(SysColor::DkShadow3D);
        c.MoveTo(1, T + 1);
        c.LineTo(1, H - T - 2);
        c.SetPixel(1, H - T - 2, SysColor::BtnFace);
    }
}

void BuildGrooveBodies(bool vertical, int L, int C, int thumb, QImage& body, QImage& pressedBody)
{
    // With L = 100 and thumb = 20 the picture is 180 long and the thumb covers 79 to 98. A window
    // of 99 pixels starting at 0 shows the thumb at its far end, one starting at 79 shows it at
    // its near end, and both lie inside the picture.
    const int len = 2 * L - thumb;
    body = vertical ? QImage(C, len, QImage::Format_RGB32) : QImage(len, C, QImage::Format_RGB32);
    body.fill(ColorOf(SysColor::BtnFace));
    Canvas c(&body);
    auto along = [&](int line, SysColor color) {
        c.SetPenColor(color);
        if (vertical) {
            c.MoveTo(line, 0);
            c.LineTo(line, len);
        } else {
            c.MoveTo(0, line);
            c.LineTo(len, line);
        }
    };
    along(0, SysColor::BtnShadow);
    along(1, SysColor::DkShadow3D);
    along(C - 1, SysColor::BtnHighlight);

    const int start = L - thumb - 1;
    const Rect R = vertical ? Rect{1, start, C - 1, L - 1} : Rect{start, 1, L - 1, C - 1};
    c.SetPenColor(SysColor::BtnHighlight);
    c.MoveTo(R.right - 1, R.top);
    c.LineTo(R.left, R.top);
    c.LineTo(R.left, R.bottom - 1);
    c.SetPenColor(SysColor::DkShadow3D);
    // Carries on from the corner where the highlight stopped, so nothing may move the pen position
    // in between. The dark line takes the bottom-left corner and paints over the top-right one.
    c.LineTo(R.right - 1, R.bottom - 1);
    c.LineTo(R.right - 1, R.top - 1);
    c.SetPenColor(SysColor::BtnShadow);
    c.MoveTo(R.left + 1, R.bottom - 2);
    c.LineTo(R.right - 2, R.bottom - 2);
    c.LineTo(R.right - 2, R.top);

    // Copied once groove and thumb are finished; the lit area then stays clear of the thumb's
    // edges, which are two lines deep at the bottom and right.
    pressedBody = body.copy();
    Canvas pc(&pressedBody);
    pc.SetBrushColor(SysColor::BtnHighlight);
    pc.FillRect(R.Inflated(-2));
}

void DrawGrooveTick(Canvas& c, bool vertical, int W, int H, int inset, int o, bool endTick)
{
    // Both kinds end at pixel 3: an end tick covers 0 to 3, another 1 to 3.
    const int len = endTick ? 4 : 3;
    const int e = endTick ? 0 : 1;
    for (int i = 0; i < 2; ++i) {
        c.SetPenColor(i == 0 ? SysColor::BtnShadow : SysColor::BtnHighlight);
        if (vertical) {
            // Min is at the bottom, so a larger offset goes up. With H = 100, inset = 5 and o = 0
            // the pair takes rows 93 and 94, leaving 5 rows below.
            const int y = H - 2 - inset - o + i;
            c.MoveTo(e, y);
            c.LineTo(e + len, y);
            c.MoveTo(W - 1 - e, y);
            c.LineTo(W - 1 - e - len, y);
        } else {
            const int x = o + inset + i;
            c.MoveTo(x, e);
            c.LineTo(x, e + len);
            c.MoveTo(x, H - 1 - e);
            c.LineTo(x, H - 1 - e - len);
        }
    }
}

} // namespace pf
