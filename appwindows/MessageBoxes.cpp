/*
 * Sends each message either to an installed runner or to a modal QMessageBox. The runner sits in
 * one function-local static that both public functions reach through Runner(), so installing one
 * affects each box shown after it.
 */
#include "appwindows/MessageBoxes.h"

#include <QMessageBox>

namespace pf {

namespace {

MessageBoxRunner& Runner()
{
    static MessageBoxRunner runner;
    return runner;
}

QMessageBox::Icon QtIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Exclamation:
        return QMessageBox::Warning;
    case MessageIcon::Stop:
        return QMessageBox::Critical;
    case MessageIcon::None:
        // None, like a value outside the enumeration, ends in the return below and gives a box
        // without an icon.
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

void ShowMessageBox(QWidget* parent, const QString& title, const QString& text, MessageIcon icon)
{
    const MessageBoxRequest box{title, text, icon};
    if (Runner()) {
        Runner()(parent, box);
        return;
    }
    QMessageBox message(QtIcon(icon), title, text, QMessageBox::Ok, parent);
    message.exec();
}

void SetMessageBoxRunner(MessageBoxRunner runner) { Runner() = std::move(runner); }

} // namespace pf
