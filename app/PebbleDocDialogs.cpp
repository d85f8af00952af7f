#include "app/PebbleDocDialogs.h"

#include <string>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/Prompter.h"
#include "app/TUnknownContraptionsForm.h"
#include "app/UnsavedChanges.h"
#include "controls/FileDialogs.h"
#include "engine/SoundfileSearchPaths.h"

namespace {

const QString kDocTitle = QStringLiteral("Pebblefuzz");
// The name the window gives a document that has none yet.
const std::string kUntitledStem = "Untitled";

pf::FileRequest DocumentRequest(pf::FileRequest::Mode mode)
{
    pf::FileRequest request;
    request.mode = mode;
    if (mode == pf::FileRequest::Open) {
        request.caption = QStringLiteral("Open");
        request.filter = QStringLiteral("Pebblefuzz document (*.pfz);;All files (*)");
    } else {
        request.caption = QStringLiteral("Save");
        request.filter = QStringLiteral("Pebblefuzz document (*.pfz);;All documents (*)");
    }
    request.defaultSuffix = QStringLiteral("pfz");
    return request;
}

} // namespace

PebbleDocDialogs::PebbleDocDialogs(QWidget* owner, std::function<std::optional<std::string>()> path)
    : owner_(owner), path_(std::move(path)), unknownForm_(std::make_unique<TUnknownContraptionsForm>(owner))
{
}

PebbleDocDialogs::~PebbleDocDialogs() = default;

bool PebbleDocDialogs::AskSaveChanges(bool& cancelled)
{
    cancelled = false;
    // A quit by signal, also one that came while the offer showed (it closed the box), may find
    // nobody to answer: the document stays as it is on the disk and its changes go to a file of
    // their own.
    if (!pf::QuitBySignal()) {
        const pf::PromptAnswer answer = pf::CurrentPrompter().Ask(
            owner_, kDocTitle,
            QStringLiteral("The current document has been modified.\n\nDo you want to save the changes?"),
            pf::PromptButtons::YesNoCancel, pf::PromptIcon::Warning);
        if (!pf::QuitBySignal()) {
            if (answer == pf::PromptAnswer::Cancel)
                cancelled = true;
            return answer == pf::PromptAnswer::Yes;
        }
    }
    if (PFDocument* doc = PFDocument::Instance())
        pf::BeginKeepingChanges(doc->WholeText(), path_ ? path_() : std::nullopt, kUntitledStem,
                                QFile::encodeName(QDir::homePath()).toStdString());
    return false;
}

bool PebbleDocDialogs::ConfirmRevert()
{
    return pf::CurrentPrompter().Ask(owner_, kDocTitle,
                                     QStringLiteral("Reverting the document will discard all changes since the last "
                                                    "save operation\n\nAre you sure you want to revert?"),
                                     pf::PromptButtons::YesNo, pf::PromptIcon::Warning) == pf::PromptAnswer::Yes;
}

std::optional<std::string> PebbleDocDialogs::ChooseOpenPath()
{
    const std::optional<QString> path = pf::ChooseFile(owner_, pf::FileKind::Document,
                                                       DocumentRequest(pf::FileRequest::Open));
    openCancelled_ = !path;
    if (!path)
        return std::nullopt;
    // The file the user chose, whatever its name's bytes.
    const std::string bytes = pf::ChosenPathBytes(*path);
    // The document's soundfiles are looked for beside it while it is read (the main window
    // follows the document's path again once the command is over).
    SetDocumentDirectory(bytes);
    return bytes;
}

std::optional<std::string> PebbleDocDialogs::ChooseSavePath()
{
    pf::FileRequest request = DocumentRequest(pf::FileRequest::Save);
    const std::optional<std::string> current = path_ ? path_() : std::nullopt;
    // A titled document offers its own file; an untitled one starts where documents were last.
    request.directory = current ? pf::PathText(*current) : pf::DialogStartDirectory(pf::FileKind::Document);
    const std::optional<QString> path = pf::CurrentFileChooser().Choose(owner_, request);
    if (!path)
        return std::nullopt;
    pf::RememberDirectory(pf::FileKind::Document, *path);
    return pf::ChosenPathBytes(*path);
}

void PebbleDocDialogs::ReportUnknownContraptions(const std::vector<std::string>& typeNames)
{
    unknownForm_->ShowUnknownContraptions(typeNames);
}

void PebbleDocDialogs::ShowMessage(const std::string& text, const std::string& title)
{
    pf::CurrentPrompter().Inform(owner_, QString::fromStdString(title), QString::fromStdString(text),
                                 pf::PromptIcon::Warning);
}
