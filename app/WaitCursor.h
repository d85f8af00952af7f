#pragma once
// The hourglass while the program is busy (devices starting or stopping), for the life of the
// guard. User-interface thread only.

#include <QApplication>

namespace pf {

class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace pf
