#pragma once
// A quit asked from outside the program once its main window runs: SIGTERM as the session ends,
// or Ctrl+C in a terminal. Nothing waiting for the user holds it back or makes it forgotten: every
// menu, box and dialog open is closed as its Cancel would close it (a running export is cancelled and
// keeps the file it would have replaced), and once none is left and the program is back in its
// main loop, the main window is closed as File > Exit closes it. A request while the close waits
// in a box (the offer to save a changed document) closes that box as Cancel would and asks the
// close again; what the document does with its changes then is the document's (for a quit by
// signal it offers nothing: see UnsavedChanges.h).
//
// User-interface thread only.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace pf {

class QuitRequest final : public QObject {
public:
    // mainLoopLevel: the level of the event loop the main window runs in (1 under
    // QApplication::exec); the window is closed only once the program is back at it.
    explicit QuitRequest(QWidget& mainWindow, int mainLoopLevel = 1);

    void Ask();
    // Asked and not yet carried out.
    bool Pending() const { return timer_.isActive(); }

private:
    void Step();

    QPointer<QWidget> window_;
    int mainLoopLevel_;
    QTimer timer_;
    bool closing_ = false;
};

} // namespace pf
