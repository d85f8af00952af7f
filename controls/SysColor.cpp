/*
 * Holds one palette for the whole program, which ColorOf reads and SetSystemPalette replaces as a
 * whole. A single table supplies both the classic RGB values and the places in a QPalette, so
 * Classic and FromQPalette fill the same slots from different columns. Until another palette is
 * set, the classic one applies.
 */
#include "controls/SysColor.h"

#include <iterator>

#include <QPalette>

namespace pf {

namespace {

SystemPalette& Current()
{
    // Built on the first call, so even a static initialiser elsewhere that asks for a colour finds
    // the palette ready.
    static SystemPalette palette = SystemPalette::Classic();
    return palette;
}

// Each system colour: its classic value, and where a QPalette keeps it.
struct ColorSource {
    SysColor color;
    int r, g, b;
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

constexpr ColorSource kSources[] = {
    {SysColor::BtnFace, 212, 208, 200, QPalette::Current, QPalette::Button},
    {SysColor::BtnShadow, 128, 128, 128, QPalette::Current, QPalette::Dark},
    {SysColor::BtnHighlight, 255, 255, 255, QPalette::Current, QPalette::Light},
    {SysColor::DkShadow3D, 64, 64, 64, QPalette::Current, QPalette::Shadow},
    {SysColor::Light3D, 212, 208, 200, QPalette::Current, QPalette::Midlight},
    {SysColor::BtnText, 0, 0, 0, QPalette::Current, QPalette::ButtonText},
    {SysColor::Window, 255, 255, 255, QPalette::Current, QPalette::Base},
    {SysColor::WindowText, 0, 0, 0, QPalette::Current, QPalette::Text},
    {SysColor::GrayText, 128, 128, 128, QPalette::Disabled, QPalette::Text},
    {SysColor::Highlight, 10, 36, 106, QPalette::Current, QPalette::Highlight},
    {SysColor::HighlightText, 255, 255, 255, QPalette::Current, QPalette::HighlightedText},
    {SysColor::InfoBk, 255, 255, 225, QPalette::Current, QPalette::ToolTipBase},
    {SysColor::InfoText, 0, 0, 0, QPalette::Current, QPalette::ToolTipText},
    {SysColor::ActiveCaption, 10, 36, 106, QPalette::Current, QPalette::Highlight},
    {SysColor::CaptionText, 255, 255, 255, QPalette::Current, QPalette::HighlightedText},
    {SysColor::ScrollBar, 212, 208, 200, QPalette::Current, QPalette::Mid},
    {SysColor::InactiveCaption, 128, 128, 128, QPalette::Inactive, QPalette::Dark},
};
// A colour added to the count without a row stops the build here. Only the number of rows is
// compared, so keep exactly one row for each colour.
static_assert(std::size(kSources) == kSysColorCount);

} // namespace

SystemPalette SystemPalette::Classic()
{
    SystemPalette p;
    for (const ColorSource& s : kSources)
        p.colors[static_cast<int>(s.color)] = QColor(s.r, s.g, s.b);
    return p;
}

SystemPalette SystemPalette::FromQPalette(const QPalette& q)
{
    SystemPalette p;
    for (const ColorSource& s : kSources)
        p.colors[static_cast<int>(s.color)] = q.color(s.group, s.role);
    return p;
}

const SystemPalette& CurrentSystemPalette()
{
    // Refers to the live palette: a caller that holds on to it sees the next SetSystemPalette, and
    // needs a copy to keep the old colours.
    return Current();
}

void SetSystemPalette(const SystemPalette& palette)
{
    Current() = palette;
}

QColor ColorOf(SysColor c)
{
    return Current()[c];
}

} // namespace pf
