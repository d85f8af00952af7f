#pragma once
// The pictures of the main window's toolbar buttons (and the tempo box's picture) and the properties pane's background tile,
// drawn in code. A glyph is 16 x 16 on a magenta background, which the toolbar buttons take as
// transparent (the colour of its bottom-left pixel).

#include <QImage>

namespace pf {

enum class Glyph {
    New, Open, Save, Cut, Copy, Paste, Undo, Redo, Patcher, Properties, Automation, Notes,
    // The transport.
    PlayFromStart, Play, Stop, Record, GoToStart, GoToEnd, Loop, Tempo, EnableAudio, EnableMidi,
};

QImage MakeGlyph(Glyph glyph);

// The tile the properties pane's background is made of.
QImage MakePropertiesTile();

} // namespace pf
