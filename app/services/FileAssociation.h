#pragma once
// The association of .pfz documents with the program, as the desktop keeps it: a shared MIME type
// "application/x-pebblefuzz" for files named *.pfz ("Pebblefuzz Document"), and a desktop entry that
// opens such a file with the program, both under the user's data folder:
//   <data>/mime/packages/pebblefuzz.xml
//   <data>/applications/pebblefuzz.desktop
// The data folder is $XDG_DATA_HOME when it is a full path, else ~/.local/share.
//
// The program registers at every start, so that a program that moved is found again, but a file is
// written only when its contents differ, and the desktop's caches are refreshed (with
// update-mime-database and update-desktop-database, when installed) only after a change. A folder
// that cannot be written (a read-only home) is passed over without a message: the association is
// a convenience, never a reason to stop.
//
// The desktop entry starts the program by its full path in double quotes, escaped as desktop
// entries require, so a path holding blanks, quotes, '$', '%' or '\' starts this program and no
// other. A program path that is no full path or holds a line break or a NUL registers nothing.
//
// User-interface thread (it may start the cache tools).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pf {

// $XDG_DATA_HOME when set to a full path, else $HOME/.local/share; none without either.
std::optional<std::filesystem::path> UserDataFolder();

// The Exec value that opens a document with the program: the quoted, escaped path and " %f".
std::string DesktopExecLine(std::string_view programPath);

struct AssociationFile {
    std::filesystem::path relativePath;  // under the data folder
    std::string contents;
    std::vector<std::string> refresh;    // the cache tool and its argument, run after a change
};
// The files of the association; empty for an unusable program path.
std::vector<AssociationFile> DocumentTypeFiles(std::string_view programPath);

enum class AssociationResult { Unchanged, Written, Failed };

// Runs a cache tool (program, argument) without waiting for it; a tool that is not installed is
// passed over.
using CacheToolRunner = std::function<void(const std::string& program, const std::string& argument)>;
void RunCacheTool(const std::string& program, const std::string& argument);

// Writes what differs under the data folder and runs the tools of the files it wrote. Failed when
// some file could not be written (the others are still written).
AssociationResult RegisterDocumentType(const std::filesystem::path& dataFolder, std::string_view programPath,
                                       const CacheToolRunner& runTool = RunCacheTool);

} // namespace pf

// At every start: registers the running program in the user's data folder; failures are passed over.
void RegisterDocumentType();
