#pragma once
// How the shell's own modal dialogs (the level meters, the unavailable-contraptions report) are
// run: the program runs them with QDialog::exec; tests install a runner that plays the user's part
// on the filled dialog and returns at once (app/testing/FakeDialogRunner.h), so no test ever
// waits on a modal window.
//
// User-interface thread only.

class QDialog;

namespace pf {

class DialogRunner {
public:
    virtual ~DialogRunner();
    // Runs the filled dialog modally; its result (QDialog::Accepted or QDialog::Rejected).
    virtual int Run(QDialog& dialog) = 0;
};

// The runner the shell uses: exec unless another was set (null sets exec back).
DialogRunner& CurrentDialogRunner();
void SetDialogRunner(DialogRunner* runner);

} // namespace pf
