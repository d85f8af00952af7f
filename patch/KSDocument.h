#pragma once
// A document base: the file path, a title made from it and the modified flag, with the
// user-level commands New, Open, Save, Save As, Revert and the close check built on three
// operations of the concrete document (clear, read a file, write a file). Everything that needs
// the user goes through KSDocumentDialogs, which the application implements.
//
// The commands run on the user-interface thread; the modified flag may be set from any thread.

#include <atomic>
#include <optional>
#include <string>

class KSDocumentDialogs {
public:
    virtual ~KSDocumentDialogs() = default;
    // true: save first; false with cancelled left false: go on without saving; cancelled set:
    // stop the command.
    virtual bool AskSaveChanges(bool& cancelled) = 0;
    // true confirms a revert.
    virtual bool ConfirmRevert() = 0;
    // The chosen path, or none when the user cancelled.
    virtual std::optional<std::string> ChooseOpenPath() = 0;
    virtual std::optional<std::string> ChooseSavePath() = 0;
};

class KSDocument {
public:
    explicit KSDocument(KSDocumentDialogs& dialogs) : dialogs_(&dialogs) {}
    virtual ~KSDocument() = default;
    KSDocument(const KSDocument&) = delete;
    KSDocument& operator=(const KSDocument&) = delete;

    const std::optional<std::string>& GetPath() const { return path_; }
    // The file name without its extension, or none for an untitled document.
    std::optional<std::string> GetTitle() const;
    bool IsModified() const { return modified_.load(std::memory_order_acquire); }
    void SetModified() { modified_.store(true, std::memory_order_release); }
    // Save is enabled when the document is modified or untitled; revert when it is modified and
    // has a path.
    void GetSaveRevertState(bool& saveEnabled, bool& revertEnabled) const;

    // Each returns whether the command went through (the application rebuilds its views when New,
    // Open or Revert answers true).
    bool New();
    bool OpenWithDialog();
    bool Open(const std::optional<std::string>& path);
    bool Save();
    bool SaveAs();
    bool Revert();
    bool CanClose();

    // The title rule: the part after the last '/', cut at its last '.' when that stands after the
    // first character.
    static std::string TitleOf(const std::string& path);

protected:
    // Empties the document.
    virtual void Clear() = 0;
    // Reads a file; touched becomes true as soon as the current contents are discarded; true only
    // when the whole file was read. A document that should be saved again once read (one
    // converted from an older format) calls KeepModifiedAfterRead.
    virtual bool Read(const std::string& path, bool& touched) = 0;
    // Writes the document; false when the file could not be written.
    virtual bool Write(const std::string& path) = 0;

    KSDocumentDialogs& Dialogs() const { return *dialogs_; }
    void ClearModified() { modified_.store(false, std::memory_order_release); }
    // Called by Read: the document opens (or reverts) modified instead of unmodified, so the user
    // is asked to save it.
    void KeepModifiedAfterRead() { modifiedAfterRead_ = true; }

private:
    bool SaveChangesStep();
    bool ReadFrom(const std::string& path, bool keepPathOnSuccess);

    KSDocumentDialogs* dialogs_;
    std::optional<std::string> path_;
    std::atomic<bool> modified_{false};
    bool modifiedAfterRead_ = false;  // set by Read through KeepModifiedAfterRead
};
