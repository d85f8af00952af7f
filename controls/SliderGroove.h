#pragma once
// The groove of the slider and the range slider. A sunken frame holds the groove; the groove with
// its thumb is pre-rendered twice the control's length (normal and pressed), and the control shows
// windows of that picture, so a move of a thumb is a copy. Ticks stand on both long sides.
// `margin` is the room left for the ticks on each long side, `breadth` the groove's size across.

#include <QImage>

#include "controls/Canvas.h"

namespace pf {

// The frame around the groove; the thumb windows cover its inside.
void DrawGrooveFrame(Canvas& c, bool vertical, int width, int height, int margin);

// The second line of the frame at its top (vertical) or left (horizontal) end, where a thumb
// window that starts one pixel further in leaves it to be drawn.
void DrawGrooveEnd(Canvas& c, bool vertical, int width, int height, int margin);

// The groove pictures for a control `length` pixels long: 2 length - thumb long, with a raised
// thumb `thumb` pixels long one pixel before the far end (the pressed one lit inside).
void BuildGrooveBodies(bool vertical, int length, int breadth, int thumb, QImage& body,
                       QImage& pressedBody);

// A pair of tick marks, one on each long side, at offset o from the Min end and `inset` pixels in;
// end ticks are a pixel longer and reach the edge.
void DrawGrooveTick(Canvas& c, bool vertical, int width, int height, int inset, int o, bool endTick);

} // namespace pf
