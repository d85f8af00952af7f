#pragma once
// The message boxes of the windows in this folder: a title, a text, an icon and an OK button. The
// program shows them with QMessageBox; tests install a runner that records each box and returns
// at once, so that no test waits on a modal box.
//
// User-interface thread only.

#include <functional>

#include <QString>

class QWidget;

namespace pf {

enum class MessageIcon {
    None,
    Information,
    Exclamation,  // a warning: the user can choose again
    Stop,         // an error: the operation did not happen
};

struct MessageBoxRequest {
    QString title;
    QString text;
    MessageIcon icon = MessageIcon::None;
};

// Shows one box over parent (none: a box of its own) and returns when it was closed.
using MessageBoxRunner = std::function<void(QWidget* parent, const MessageBoxRequest& box)>;

void ShowMessageBox(QWidget* parent, const QString& title, const QString& text, MessageIcon icon);
// Replaces how boxes are shown; an empty runner returns to QMessageBox.
void SetMessageBoxRunner(MessageBoxRunner runner);

} // namespace pf
