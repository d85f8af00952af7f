/*
 * Tells how large the screen is and shifts popups so that they lie on it.
 */
#include "controls/ScreenGeometry.h"

#include <QGuiApplication>
#include <QScreen>

namespace pf {

namespace {
// Must stay alive while installed, since ScreenSize calls it each time.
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

QPoint KeepOnScreen(QPoint topLeft, QSize popup, QSize screen)
{
    const auto keep = [](int start, int size, int limit) {
        if (start < 0)
            return 0;
        // A popup of 100 wanted at 750 on a screen of 800 starts at 700.
        if (start + size > limit)
            return limit - size;
        return start;
    };
    return {keep(topLeft.x(), popup.width(), screen.width()), keep(topLeft.y(), popup.height(), screen.height())};
}

} // namespace pf
