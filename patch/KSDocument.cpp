/*
 * Carries out a document's new, open, save, revert and close commands, keeping path_ and the
 * modified state in step with what Read, Write and Clear do to the contents. New and both opens
 * pass SaveChangesStep before they replace anything; the opens and Revert then meet in ReadFrom.
 * An empty path_ means untitled, which sends Save on to SaveAs.
 */
#include "patch/KSDocument.h"

std::string KSDocument::TitleOf(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    // A dot in first place is kept, so "/a/.pfz" gives ".pfz", while "/a/b.c.pfz" gives "b.c".
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}

std::optional<std::string> KSDocument::GetTitle() const
{
    if (!path_)
        return std::nullopt;
    return TitleOf(*path_);
}

void KSDocument::GetSaveRevertState(bool& saveEnabled, bool& revertEnabled) const
{
    saveEnabled = IsModified() || !path_;
    revertEnabled = IsModified() && path_.has_value();
}

bool KSDocument::SaveChangesStep()
{
    if (!IsModified())
        return true;
    bool cancelled = false;
    // A failed Save, including a dismissed path dialog, stops the caller; declining to save lets
    // it go on.
    bool result = Dialogs().AskSaveChanges(cancelled) ? Save() : true;
    if (cancelled)
        result = false;
    return result;
}

bool KSDocument::New()
{
    if (!SaveChangesStep())
        return false;
    Clear();
    path_.reset();
    ClearModified();
    return true;
}

// Open from step 2: read; the path follows a successful read; a failed read that had not touched
// the contents changes nothing; one that had leaves the document untitled with what was read.
bool KSDocument::ReadFrom(const std::string& path, bool keepPathOnSuccess)
{
    bool touched = false;
    std::string copy = path; // the path may be the document's own
    modifiedAfterRead_ = false;
    bool ok = Read(copy, touched);
    if (ok) {
        if (!keepPathOnSuccess)
            path_ = copy;
    } else if (!touched) {
        // Leaves before the modified state is updated, so unsaved edits still count as unsaved.
        return false;
    } else {
        path_.reset();
    }
    if (modifiedAfterRead_)
        SetModified();
    else
        ClearModified();
    return true;
}

bool KSDocument::OpenWithDialog()
{
    if (!SaveChangesStep())
        return false;
    std::optional<std::string> path = Dialogs().ChooseOpenPath();
    // Choosing no file counts as success, though nothing was read.
    if (!path)
        return true;
    return ReadFrom(*path, false);
}

bool KSDocument::Open(const std::optional<std::string>& path)
{
    if (!SaveChangesStep())
        return false;
    if (!path)
        return true;
    return ReadFrom(*path, false);
}

bool KSDocument::Save()
{
    if (!path_)
        return SaveAs();
    if (!Write(*path_))
        return false;
    ClearModified();
    return true;
}

bool KSDocument::SaveAs()
{
    std::optional<std::string> path = Dialogs().ChooseSavePath();
    if (!path)
        return false;
    if (!Write(*path))
        return false;
    // Set only after the write succeeded, so a failed one keeps the old path.
    path_ = *path;
    ClearModified();
    return true;
}

bool KSDocument::Revert()
{
    if (!path_)
        return false;
    if (!Dialogs().ConfirmRevert())
        return false;
    return ReadFrom(*path_, true);
}

bool KSDocument::CanClose()
{
    if (!IsModified())
        return true;
    bool cancelled = false;
    // Save runs first, even when cancelled is set; either one can keep the document open.
    if (Dialogs().AskSaveChanges(cancelled))
        return Save() && !cancelled;
    return !cancelled;
}
