#include "app/QuitRequest.h"

#include <QApplication>
#include <QDialog>
#include <QThread>

namespace pf {

QuitRequest::QuitRequest(QWidget& mainWindow, int mainLoopLevel) : window_(&mainWindow), mainLoopLevel_(mainLoopLevel)
{
    // A box closes only once its own event loop has run on; the next step looks again a moment
    // later.
    timer_.setInterval(20);
    connect(&timer_, &QTimer::timeout, this, [this] { Step(); });
}

void QuitRequest::Ask()
{
    if (!window_)
        return;
    timer_.start();
    if (closing_) {
        // The window's close waits in a box of its own (the offer to save): the box closes as its
        // Cancel would, and the close is asked again once the program is back in its main loop.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
        else if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
        return;
    }
    Step();
}

void QuitRequest::Step()
{
    if (!window_) {
        timer_.stop();
        return;
    }
    // An open menu closes as Escape closes it.
    if (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        return;
    }
    if (QWidget* modal = QApplication::activeModalWidget()) {
        // Cancel, Escape and the close box all reject a dialog; the progress of an export only
        // notes it, and the export then ends as cancelled.
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        return;
    }
    // A box just closed returns from its own loop before the program goes on.
    if (QThread::currentThread()->loopLevel() > mainLoopLevel_)
        return;
    timer_.stop();
    closing_ = true;
    window_->close();
    closing_ = false;
}

} // namespace pf
