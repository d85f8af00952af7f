/*
 * Keeps one replaceable, unowned pointer to a dialog runner and falls back to a built-in one that
 * calls exec while that pointer is null.
 */
#include "app/DialogRunner.h"

#include <QDialog>

namespace pf {

namespace {

class ExecRunner final : public DialogRunner {
public:
    int Run(QDialog& dialog) override { return dialog.exec(); }
};

DialogRunner*& Installed()
{
    static DialogRunner* runner = nullptr;
    return runner;
}

} // namespace

DialogRunner::~DialogRunner() = default;

DialogRunner& CurrentDialogRunner()
{
    static ExecRunner exec;
    return Installed() ? *Installed() : exec;
}

void SetDialogRunner(DialogRunner* runner)
{
    Installed() = runner;
}

} // namespace pf
