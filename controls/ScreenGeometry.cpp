#include "controls/ScreenGeometry.h"

#include <QGuiApplication>
#include <QScreen>

namespace pf {

namespace {
const ScreenGeometry* installed = nullptr;
} // namespace

QSize ScreenSize()
{
    if (installed)
        return installed->Size();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        return screen->geometry().size();
    return QSize(1024, 768);
}

void SetScreenGeometry(const ScreenGeometry* screen) { installed = screen; }

} // namespace pf
