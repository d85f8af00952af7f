#pragma once
// Helpers for the control tests: real mouse and key events through QTest (with the modifier keys
// of every event), a popup menu's item picked, and pixel probes on the grabbed picture of a control.

#include <string>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QMenu>
#include <QTimer>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include "controls/SysColor.h"

namespace pf::test {

// QTest's widget mouse functions take a null point as "the centre": never pass (0, 0).
inline void Press(QWidget* w, QPoint pos, Qt::KeyboardModifiers mods = {}, Qt::MouseButton b = Qt::LeftButton)
{
    QTest::mousePress(w, b, mods, pos);
}

inline void Move(QWidget* w, QPoint pos, Qt::KeyboardModifiers mods = {})
{
    // A move while a button is held: QTest sends it with the held buttons and these modifiers.
    QTest::mouseEvent(QTest::MouseMove, w, Qt::NoButton, mods, pos);
}

inline void Release(QWidget* w, QPoint pos, Qt::KeyboardModifiers mods = {}, Qt::MouseButton b = Qt::LeftButton)
{
    QTest::mouseRelease(w, b, mods, pos);
}

// A turn of the mouse wheel over a point of the widget (120 is one notch; positive is away from the
// user), as the window system delivers it. Returns whether the widget took it.
inline bool Wheel(QWidget* w, QPoint pos, QPoint angle, Qt::KeyboardModifiers mods = {},
                  Qt::MouseButtons buttons = Qt::NoButton)
{
    QWheelEvent event(QPointF(pos), QPointF(w->mapToGlobal(pos)), QPoint(), angle, buttons, mods, Qt::NoScrollPhase,
                      false);
    event.ignore();
    QApplication::sendEvent(w, &event);
    return event.isAccepted();
}

inline QImage Grab(QWidget* w)
{
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline std::string Describe(QColor c)
{
    return "rgb(" + std::to_string(c.red()) + "," + std::to_string(c.green()) + "," +
           std::to_string(c.blue()) + ")";
}

inline std::string PixelName(const QImage& image, int x, int y)
{
    return Describe(image.pixelColor(x, y));
}

inline std::string Name(pf::SysColor c)
{
    return Describe(pf::ColorOf(c));
}

inline std::string Name(QColor c)
{
    return Describe(c);
}

// Right-presses a control, as the user opens its popup menu, and picks the enabled item of that
// text; the menu is closed either way. Whether the item was there and enabled.
inline bool PickFromPopupMenu(QWidget* control, const QString& item, QPoint at = QPoint(5, 5))
{
    bool picked = false;
    QTimer::singleShot(0, qApp, [&] {
        QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* a : menu->actions()) {
            if (a->text() == item && a->isEnabled()) {
                picked = true;
                a->trigger();
            }
        }
        menu->close();
    });
    QTest::mousePress(control, Qt::RightButton, {}, at);
    QTest::mouseRelease(control, Qt::RightButton, {}, at);
    return picked;
}

} // namespace pf::test
