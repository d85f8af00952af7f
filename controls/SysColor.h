#pragma once
// The desktop's system colours as the controls know them. Every control takes its colours from
// one application-wide palette: the classic scheme by default (fixed values, so that pictures of
// the controls are the same everywhere), or one derived from the application's QPalette.

#include <array>

#include <QColor>

class QPalette;

namespace pf {

enum class SysColor {
    BtnFace,
    BtnShadow,
    BtnHighlight,
    DkShadow3D,
    Light3D,
    BtnText,
    Window,
    WindowText,
    GrayText,
    Highlight,
    HighlightText,
    InfoBk,
    InfoText,
    ActiveCaption,
    CaptionText,
    ScrollBar,
    InactiveCaption,
};
inline constexpr int kSysColorCount = static_cast<int>(SysColor::InactiveCaption) + 1;

struct SystemPalette {
    std::array<QColor, kSysColorCount> colors;

    QColor operator[](SysColor c) const { return colors[static_cast<int>(c)]; }

    // Grey button faces with white highlights, mid-grey shadows and dark-grey outer shadows.
    static SystemPalette Classic();
    // The same roles read from a QPalette (button, dark, light, shadow, base, text, ...).
    static SystemPalette FromQPalette(const QPalette& palette);
};

// The palette every control draws with; changing it affects the next paint of each control.
const SystemPalette& CurrentSystemPalette();
void SetSystemPalette(const SystemPalette& palette);

QColor ColorOf(SysColor c);

} // namespace pf
