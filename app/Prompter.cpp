/*
 * Shows the shell's questions as modal Qt message boxes and holds the one process-wide pointer
 * that decides who answers them. CurrentPrompter looks at that pointer on every call, so a
 * replacement given to SetPrompter counts from the next call on, while a reference fetched earlier
 * still leads to the previous prompter.
 */
#include "app/Prompter.h"

#include <QMessageBox>

namespace pf {

namespace {

// Returned by reference so that SetPrompter can assign through it. The pointer does not own its
// target: an installed prompter must be taken out with SetPrompter(nullptr) before it is
// destroyed.
Prompter*& Installed()
{
    static Prompter* prompter = nullptr;
    return prompter;
}

} // namespace

Prompter::~Prompter() = default;

PromptAnswer QtPrompter::Ask(QWidget* parent, const QString& title, const QString& text, PromptButtons buttons,
                             PromptIcon icon)
{
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(text);
    switch (icon) {
    case PromptIcon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case PromptIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case PromptIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case PromptIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case PromptIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    switch (buttons) {
    case PromptButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case PromptButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Enter pressed straight away therefore answers Yes, here and in the three-button box.
        box.setDefaultButton(QMessageBox::Yes);
        break;
    case PromptButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Yes);
        break;
    }
    // exec blocks the caller but runs an event loop of its own, so timers and other events are
    // still handled meanwhile.
    switch (box.exec()) {
    case QMessageBox::Yes:
        return PromptAnswer::Yes;
    case QMessageBox::No:
        return PromptAnswer::No;
    case QMessageBox::Ok:
        return PromptAnswer::Ok;
    default:
        // Escape or the close box: the mildest answer the box offers.
        return buttons == PromptButtons::YesNo ? PromptAnswer::No
               : buttons == PromptButtons::Ok  ? PromptAnswer::Ok
                                               : PromptAnswer::Cancel;
    }
}

Prompter& CurrentPrompter()
{
    static QtPrompter qt;
    return Installed() ? *Installed() : qt;
}

void SetPrompter(Prompter* prompter)
{
    Installed() = prompter;
}

} // namespace pf
