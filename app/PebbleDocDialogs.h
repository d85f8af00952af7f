#pragma once
// The patch document's questions to the user, asked over the main window: whether to save changes
// or revert, which file to open or save to, and the reports of the document reader (a file that
// cannot be read, contraption types that no maker provides).
//
// Boxes go through the current prompter, file dialogs through the current file chooser and the
// unavailable-contraptions report through the current dialog runner, so tests answer them with
// fakes. User-interface thread only.

#include <functional>
#include <memory>

#include <QString>

#include "patch/PFDocument.h"

class QWidget;
class TUnknownContraptionsForm;

class PebbleDocDialogs final : public PFDocumentDialogs {
public:
    // owner: the window the dialogs belong to; path: the document's present path (for Save As).
    PebbleDocDialogs(QWidget* owner, std::function<std::optional<std::string>()> path);
    ~PebbleDocDialogs() override;

    bool AskSaveChanges(bool& cancelled) override;
    bool ConfirmRevert() override;
    std::optional<std::string> ChooseOpenPath() override;
    std::optional<std::string> ChooseSavePath() override;
    void ReportUnknownContraptions(const std::vector<std::string>& typeNames) override;
    void ShowMessage(const std::string& text, const std::string& title) override;

    // Whether the last open dialog was cancelled (the document then did not change).
    bool OpenCancelled() const { return openCancelled_; }

    // The unavailable-contraptions report (made once, kept hidden between reports).
    TUnknownContraptionsForm& UnknownContraptionsForm() const { return *unknownForm_; }

private:
    QWidget* owner_;
    std::function<std::optional<std::string>()> path_;
    bool openCancelled_ = false;
    std::unique_ptr<TUnknownContraptionsForm> unknownForm_;
};
