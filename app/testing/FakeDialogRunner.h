#pragma once
// A dialog runner for tests: each dialog is handed to the next prepared action (which may tick
// boxes and press buttons on it, as the user would) and its result is returned; with no action
// left the dialog is rejected, as Escape would. Every dialog run is kept by its object name.
// Install it with pf::SetDialogRunner(&fake) and remove it with pf::SetDialogRunner(nullptr).

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <QDialog>

#include "app/DialogRunner.h"

namespace pf::fake {

class DialogRunner : public pf::DialogRunner {
public:
    std::deque<std::function<void(QDialog&)>> actions;
    std::vector<std::string> shown;

    int Run(QDialog& dialog) override
    {
        shown.push_back(dialog.objectName().toStdString());
        dialog.setResult(QDialog::Rejected);
        if (actions.empty())
            return QDialog::Rejected;
        const std::function<void(QDialog&)> act = std::move(actions.front());
        actions.pop_front();
        act(dialog);
        return dialog.result();
    }
};

} // namespace pf::fake
