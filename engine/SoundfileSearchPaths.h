#pragma once
// Where soundfiles named by contraptions are looked for. A file chosen in an editor window is
// stored relative to one of a few known directories when it lies inside one, so that a document
// and its sounds can move together to another machine or folder; a stored name is looked up in the
// same directories, in the same order, when it is used:
//   1. the directory of the current document (none until the application sets one),
//   2. the user's soundfile directories ("SFPaths" in the settings, edited in the settings dialog),
//   3. the directory of the program itself.
// Every directory is a full path ending in exactly one '/'. Names are compared byte for byte: two
// directories that differ only in letter case are two directories.
//
// A name holding a NUL character is no path (the file name would end at the NUL) and is refused:
// it resolves to an empty name, is never made relative and never exists.
//
// Threads: the directories form one immutable state, published whole. The user-interface thread
// replaces it (loading the settings, the settings dialog, opening or saving a document); the
// processors resolve names on the audio thread at the same time. A reader takes the state once per
// call and keeps the state it took alive while it uses it, so it never sees a list that is being
// changed or freed. Taking the state costs one short spin on a flag held only to copy or swap a
// pointer. Resolving tests files on the disk and returns a new string, so it allocates and makes
// system calls: call it where the processor opens a file anyway, never in the per-sample path.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pf {

class SettingsStore;

// One state of the search. Immutable once published.
struct SoundfileSearchState {
    std::string documentDirectory;        // empty: none
    std::vector<std::string> searchList;  // the user's directories, in lookup order
    std::string programDirectory;         // empty: none
};

// The state now (never null).
std::shared_ptr<const SoundfileSearchState> SoundfileSearchSnapshot();
// Publishes a whole new state (directories are cleaned as SetSoundfileSearchList does). Tests and
// start-up.
void SetSoundfileSearchState(SoundfileSearchState state);

// The user's directories as they stand.
std::vector<std::string> GetSoundfileSearchList();
// Replaces the user's directories and returns them as kept: every entry gets one trailing '/';
// entries that are no full path (empty, relative, holding a NUL or a line break) are left out, and
// a directory named twice is kept once, at its first place.
std::vector<std::string> SetSoundfileSearchList(const std::vector<std::string>& directories);
// The directory of the program, from the executable's full name (its directory part).
void SetProgramDirectory(std::string_view programPath);

// The directory of a full path with its trailing '/' ("/a/b.wav" -> "/a/"), or empty when the path
// is no full path.
std::string DirectoryOfPath(std::string_view path);
// Whether the name is a full path ("/..."). A NUL makes it none.
bool IsFullSoundfilePath(std::string_view name);

// The path to open for a relative name when one of the directories holds the file, or none. This
// is the resolver the soundfile code installs, so that processors open relative names only where
// the search directories say.
std::optional<std::string> FindSoundfile(std::string_view relativeName);

} // namespace pf

// Reads the user's directories from the settings key "SFPaths" (values "Path_0", "Path_1", ... in
// order, up to the first one missing or not a text), takes the program directory from its full name
// and forgets the document directory.
void LoadSoundfilePaths(const pf::SettingsStore& settings, std::string_view programPath);
// Writes the user's directories as "Path_0", "Path_1", ... and removes the values after the last
// one left from a longer list.
void SaveSoundfilePaths(pf::SettingsStore& settings);

// Keeps the directory part of the document's path as the document directory; an empty path (an
// untitled document) or one that is no full path sets none.
void SetDocumentDirectory(std::string_view documentPath);

// Whether the directory is a leading part of the path (byte for byte).
bool IsPathPrefix(std::string_view directory, std::string_view path);

// The name to store for a chosen file: the path relative to the first directory, in lookup order,
// that holds it and through which the relative name finds this very file again (so a file of the
// same name in an earlier directory never takes its place). A path that no directory holds in that
// way, a relative path and a file that does not exist are stored as they are. Empty for an empty
// path or one holding a NUL.
std::string MakeRelativeSoundfilePath(std::string_view path);

// The file a stored name stands for: a full path as it is; a relative name joined to the first
// directory, in lookup order, that holds such a file (a name written with '\' separators is also
// tried with '/'); otherwise the name unchanged. Empty for an empty name or one holding a NUL.
std::string ResolveSoundfilePath(std::string_view name);

// Whether the stored name stands for a file that would be opened: it resolves to a full path of an
// existing regular file. A relative name that no directory holds does not exist, whatever the
// current directory holds, because the soundfile code never opens names against it.
bool SoundfileExists(std::string_view name);

// Whether a regular file exists at exactly that path (symbolic links followed).
bool FileExistsAt(std::string_view path);

// Releases a path string's storage.
void FreePathString(std::string& path);
