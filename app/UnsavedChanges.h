#pragma once
// A quit by signal (the session ending, Ctrl+C) may find nobody to answer the offer to save a
// changed document. It then shows no offer and never writes over the document: the document's
// changes, as a whole document, go to a file of their own, "<stem> (unsaved).pfz" beside the
// document (or "<stem> (unsaved 2).pfz" and on when that name is taken: no file is ever written
// over), or in the home folder when the document has no name yet (its untitled name as the stem)
// or its folder cannot be written. The file is written as every save is (a temporary file that
// takes the name once it is whole), on a thread of its own, so that a disk that stalls holds the
// quit a few seconds at most; the quit then says on standard error where the changes are, or why
// they could not be kept.
//
// User-interface thread only, except where said.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace pf {

// How long the quit waits at most for a copy to be written, from the moment it was begun.
inline constexpr std::chrono::seconds kKeepChangesWait{4};

// A quit signal came: from now on the document's save offer is not shown. Also from the handler
// of the quit signal's notifier.
void SetQuitBySignal();
bool QuitBySignal();

// The name of the n-th copy (n from 1) of a document of the given stem: "song (unsaved).pfz",
// "song (unsaved 2).pfz", ...
std::string UnsavedCopyName(const std::string& stem, int n);

// Where a document's changes are kept, written as above; what standard error says of them.
struct KeptChanges {
    std::string path;    // the copy written; empty when none could be
    std::string reason;  // why none could be written
};

// Writes `text` to a new copy in `folder`, then (when that fails) in `home`; never writes over a
// file. `writing` is told each copy's path before it is written. Blocks as long as the disk does:
// any thread.
KeptChanges KeepChangesIn(const std::string& text, const std::string& stem, const std::optional<std::string>& folder,
                          const std::string& home, const std::function<void(const std::string&)>& writing = {});

// Begins keeping the changes of a document (its whole text; its path, none when untitled) on a
// thread of its own, and returns at once.
void BeginKeepingChanges(std::string text, const std::optional<std::string>& documentPath,
                         const std::string& untitledStem, const std::string& home);

// Waits for the copies begun, each at most kKeepChangesWait from its beginning, and says on
// standard error what became of each document's changes.
void FinishKeepingChanges();

// The line standard error says (after "pebblefuzz: ").
std::string KeptChangesText(const std::optional<std::string>& documentPath, const KeptChanges& kept);

} // namespace pf
