/*
 * Supplies the shell's export and about commands and sends the message boxes of the application
 * windows through the current prompter, so they are answered in the same place as the shell's own.
 */
#include "app/ProgramWindows.h"

#include "app/Prompter.h"
#include "appwindows/MessageBoxes.h"
#include "appwindows/TAboutForm.h"
#include "appwindows/TExportAsWaveForm.h"
#include "appwindows/TProgressForm.h"

namespace pf {

namespace {

class ExportWaveCommand final : public ExportCommand {
public:
    void Run(QWidget* parent) override { form_.Execute(parent); }

private:
    // Must stay above form_, whose initializer takes it: it is then built first and destroyed
    // last.
    TProgressForm progress_;
    TExportAsWaveForm form_{progress_};
};

class AboutCommand final : public DialogCommand {
public:
    void Run(QWidget* parent) override { ShowAboutBox(parent); }
};

// Stop becomes Error and Exclamation becomes Warning; None, or a value outside the enum, gives no
// icon.
PromptIcon PromptIconFor(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information:
        return PromptIcon::Information;
    case MessageIcon::Exclamation:
        return PromptIcon::Warning;
    case MessageIcon::Stop:
        return PromptIcon::Error;
    case MessageIcon::None:
        break;
    }
    return PromptIcon::None;
}

} // namespace

std::unique_ptr<ExportCommand> MakeExportWaveCommand() { return std::make_unique<ExportWaveCommand>(); }

std::unique_ptr<DialogCommand> MakeAboutCommand() { return std::make_unique<AboutCommand>(); }

void RouteWindowBoxesToPrompter()
{
    // The prompter is looked up for each box, so one installed after this call is used too.
    SetMessageBoxRunner([](QWidget* parent, const MessageBoxRequest& box) {
        CurrentPrompter().Inform(parent, box.title, box.text, PromptIconFor(box.icon));
    });
}

} // namespace pf
