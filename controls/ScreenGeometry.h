#pragma once
// The screen that popups keep themselves on (the value hint, the preset grid). In the program it is
// the primary screen; tests install a screen of a size they choose, so that the placement rules
// near the edges can be checked on any machine.
//
// User-interface thread only.

#include <QPoint>
#include <QSize>

namespace pf {

class ScreenGeometry {
public:
    virtual ~ScreenGeometry() = default;
    // Width and height of the screen; its top-left corner is (0, 0).
    virtual QSize Size() const = 0;
};

// The installed screen, or the primary screen when none is installed.
QSize ScreenSize();
// Installs a screen (not owned); none returns to the primary screen.
void SetScreenGeometry(const ScreenGeometry* screen);

// The top-left corner of a popup of that size wanted at topLeft, moved onto the screen: a negative
// edge becomes 0, else one past the far edge is pulled back to it.
QPoint KeepOnScreen(QPoint topLeft, QSize popup, QSize screen);

// A screen of a fixed size, for tests.
class FixedScreenGeometry : public ScreenGeometry {
public:
    explicit FixedScreenGeometry(QSize size) : size_(size) {}
    QSize Size() const override { return size_; }
    void SetSize(QSize size) { size_ = size; }

private:
    QSize size_;
};

} // namespace pf
