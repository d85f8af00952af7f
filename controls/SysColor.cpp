#include "controls/SysColor.h"

#include <QPalette>

namespace pf {

namespace {

SystemPalette& Current()
{
    static SystemPalette palette = SystemPalette::Classic();
    return palette;
}

void Put(SystemPalette& p, SysColor c, QColor value)
{
    p.colors[static_cast<int>(c)] = value;
}

} // namespace

SystemPalette SystemPalette::Classic()
{
    SystemPalette p;
    Put(p, SysColor::BtnFace, QColor(212, 208, 200));
    Put(p, SysColor::BtnShadow, QColor(128, 128, 128));
    Put(p, SysColor::BtnHighlight, QColor(255, 255, 255));
    Put(p, SysColor::DkShadow3D, QColor(64, 64, 64));
    Put(p, SysColor::Light3D, QColor(212, 208, 200));
    Put(p, SysColor::BtnText, QColor(0, 0, 0));
    Put(p, SysColor::Window, QColor(255, 255, 255));
    Put(p, SysColor::WindowText, QColor(0, 0, 0));
    Put(p, SysColor::GrayText, QColor(128, 128, 128));
    Put(p, SysColor::Highlight, QColor(10, 36, 106));
    Put(p, SysColor::HighlightText, QColor(255, 255, 255));
    Put(p, SysColor::InfoBk, QColor(255, 255, 225));
    Put(p, SysColor::InfoText, QColor(0, 0, 0));
    Put(p, SysColor::ActiveCaption, QColor(10, 36, 106));
    Put(p, SysColor::CaptionText, QColor(255, 255, 255));
    Put(p, SysColor::ScrollBar, QColor(212, 208, 200));
    return p;
}

SystemPalette SystemPalette::FromQPalette(const QPalette& q)
{
    SystemPalette p;
    Put(p, SysColor::BtnFace, q.color(QPalette::Button));
    Put(p, SysColor::BtnShadow, q.color(QPalette::Dark));
    Put(p, SysColor::BtnHighlight, q.color(QPalette::Light));
    Put(p, SysColor::DkShadow3D, q.color(QPalette::Shadow));
    Put(p, SysColor::Light3D, q.color(QPalette::Midlight));
    Put(p, SysColor::BtnText, q.color(QPalette::ButtonText));
    Put(p, SysColor::Window, q.color(QPalette::Base));
    Put(p, SysColor::WindowText, q.color(QPalette::Text));
    Put(p, SysColor::GrayText, q.color(QPalette::Disabled, QPalette::Text));
    Put(p, SysColor::Highlight, q.color(QPalette::Highlight));
    Put(p, SysColor::HighlightText, q.color(QPalette::HighlightedText));
    Put(p, SysColor::InfoBk, q.color(QPalette::ToolTipBase));
    Put(p, SysColor::InfoText, q.color(QPalette::ToolTipText));
    Put(p, SysColor::ActiveCaption, q.color(QPalette::Highlight));
    Put(p, SysColor::CaptionText, q.color(QPalette::HighlightedText));
    Put(p, SysColor::ScrollBar, q.color(QPalette::Mid));
    return p;
}

const SystemPalette& CurrentSystemPalette()
{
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
