/*
 * Publishes the search directories as an immutable state behind a shared pointer and looks names
 * up in a snapshot of it. A setter for one field copies the current state, changes the copy and
 * swaps it in; lookups probe the disk with no guard held. Copy and swap are separate steps, so
 * setters must not run at the same time, or one would undo the other's field. Making a name
 * relative strips a directory and then runs the normal lookup to confirm the result.
 */
#include "engine/SoundfileSearchPaths.h"

#include <atomic>
#include <filesystem>
#include <sys/stat.h>

#include "engine/SettingsStore.h"
#include "platform/NumberText.h"

namespace pf {

namespace {

constexpr const char* kSettingsKey = "SFPaths";

bool HoldsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Held only to copy or swap the published pointer.
class SpinGuard {
public:
    explicit SpinGuard(std::atomic_flag& flag) : flag_(flag)
    {
        // The acquire pairs with the release in the destructor, so each holder sees the pointer
        // the last one left. Waiters spin without yielding, so nothing that allocates, frees or
        // touches the disk belongs under the guard.
        while (flag_.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~SpinGuard() { flag_.clear(std::memory_order_release); }
    SpinGuard(const SpinGuard&) = delete;
    SpinGuard& operator=(const SpinGuard&) = delete;

private:
    std::atomic_flag& flag_;
};

struct Published {
    std::atomic_flag busy = ATOMIC_FLAG_INIT;
    // Starts as an empty state, not null, so a snapshot taken before the first Publish can be
    // dereferenced.
    std::shared_ptr<const SoundfileSearchState> state = std::make_shared<const SoundfileSearchState>();
};

Published& ThePublished()
{
    static Published published;
    return published;
}

void Publish(std::shared_ptr<const SoundfileSearchState> state)
{
    Published& published = ThePublished();
    {
        SpinGuard guard(published.busy);
        // Assigning instead could drop the last reference to the old state here and free its
        // strings while a reader spins.
        published.state.swap(state);
    }
    // The old state (now in 'state') is released here, outside the guard; a reader still holding
    // it keeps it alive.
}

// A directory as kept: a full path, normalised, with one trailing '/'; empty when unusable.
std::string CleanDirectory(std::string_view directory)
{
    if (!IsFullSoundfilePath(directory) || directory.find_first_of("\n\r") != std::string_view::npos)
        return {};
    // Works on the text alone: links are not followed and the directory need not exist.
    // "/a/./b/../c//" ends up as "/a/c/".
    std::string normal = std::filesystem::path(directory).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    if (normal.empty() || normal.front() != '/')
        return {};
    // Only the root still ends in '/' here; without this test it would become "//".
    if (normal.back() != '/')
        normal.push_back('/');
    return normal;
}

std::vector<std::string> CleanList(const std::vector<std::string>& directories)
{
    std::vector<std::string> kept;
    for (const std::string& directory : directories) {
        std::string clean = CleanDirectory(directory);
        if (clean.empty())
            continue;
        bool known = false;
        // Compares cleaned forms, so "/a", "/a/" and "/a/b/.." count as one directory.
        for (const std::string& k : kept)
            known = known || k == clean;
        if (!known)
            kept.push_back(std::move(clean));
    }
    return kept;
}

// Calls fn(directory) for each directory of the state in lookup order until it answers true.
template <typename Fn>
bool ForEachDirectory(const SoundfileSearchState& state, Fn&& fn)
{
    // An empty directory is skipped because a name joined to it would stay relative and be tested
    // against the current directory. List entries need no such test, as CleanList drops empty
    // ones.
    if (!state.documentDirectory.empty() && fn(state.documentDirectory))
        return true;
    for (const std::string& directory : state.searchList) {
        if (fn(directory))
            return true;
    }
    return !state.programDirectory.empty() && fn(state.programDirectory);
}

// The first directory + name that is an existing file, or none.
std::optional<std::string> FindIn(const SoundfileSearchState& state, std::string_view name)
{
    std::optional<std::string> found;
    ForEachDirectory(state, [&](const std::string& directory) {
        std::string candidate = directory;
        // Plain joining is enough because every kept directory ends in '/': "/a/" and "b/c.wav"
        // give "/a/b/c.wav".
        candidate.append(name);
        if (!FileExistsAt(candidate))
            return false;
        found = std::move(candidate);
        return true;
    });
    return found;
}

std::optional<std::string> FindRelative(const SoundfileSearchState& state, std::string_view name)
{
    // '\' is a legal character in a file name here, so the name as written is tried in all
    // directories before its converted form is tried in any.
    if (std::optional<std::string> found = FindIn(state, name))
        return found;
    if (name.find('\\') == std::string_view::npos)
        return std::nullopt;
    // A name stored with '\' separators.
    std::string slashed(name);
    for (char& c : slashed) {
        if (c == '\\')
            c = '/';
    }
    return FindIn(state, slashed);
}

} // namespace

std::shared_ptr<const SoundfileSearchState> SoundfileSearchSnapshot()
{
    Published& published = ThePublished();
    SpinGuard guard(published.busy);
    // The returned copy is made before the guard is released, so its reference is counted before a
    // writer can swap the state out.
    return published.state;
}

void SetSoundfileSearchState(SoundfileSearchState state)
{
    state.documentDirectory = CleanDirectory(state.documentDirectory);
    state.searchList = CleanList(state.searchList);
    state.programDirectory = CleanDirectory(state.programDirectory);
    Publish(std::make_shared<const SoundfileSearchState>(std::move(state)));
}

std::vector<std::string> GetSoundfileSearchList() { return SoundfileSearchSnapshot()->searchList; }

std::vector<std::string> SetSoundfileSearchList(const std::vector<std::string>& directories)
{
    SoundfileSearchState state = *SoundfileSearchSnapshot();
    state.searchList = CleanList(directories);
    // Copied out first, since the move below leaves the state's list unspecified.
    std::vector<std::string> kept = state.searchList;
    Publish(std::make_shared<const SoundfileSearchState>(std::move(state)));
    return kept;
}

void SetProgramDirectory(std::string_view programPath)
{
    SoundfileSearchState state = *SoundfileSearchSnapshot();
    state.programDirectory = CleanDirectory(DirectoryOfPath(programPath));
    Publish(std::make_shared<const SoundfileSearchState>(std::move(state)));
}

std::string DirectoryOfPath(std::string_view path)
{
    if (!IsFullSoundfilePath(path))
        return {};
    // A full path starts with '/', so rfind always succeeds; "/b.wav" gives "/".
    return std::string(path.substr(0, path.rfind('/') + 1));
}

bool IsFullSoundfilePath(std::string_view name)
{
    return !name.empty() && name.front() == '/' && !HoldsNul(name);
}

std::optional<std::string> FindSoundfile(std::string_view relativeName)
{
    // A full name is refused because joining would probe a different file: "/a/" and "/x.wav" give
    // "/a//x.wav".
    if (relativeName.empty() || HoldsNul(relativeName) || relativeName.front() == '/')
        return std::nullopt;
    // The temporary snapshot lives to the end of this statement, which keeps the state alive
    // through the whole lookup.
    return FindRelative(*SoundfileSearchSnapshot(), relativeName);
}

} // namespace pf

void LoadSoundfilePaths(const pf::SettingsStore& settings, std::string_view programPath)
{
    std::vector<std::string> list;
    if (settings.HasKey(pf::kSettingsKey)) {
        // The loop has no bound of its own and ends when ReadText throws; with Path_0 and Path_2
        // stored, only Path_0 is read.
        for (long long i = 0;; ++i) {
            // A text is read whatever it holds (a store may count only numbers as values): one
            // that is missing or not a text ends the list.
            try {
                list.push_back(settings.ReadText(pf::kSettingsKey, "Path_" + pf::FormatInt(i)));
            } catch (const pf::SettingsError&) {
                break;
            }
        }
    }
    // Built from scratch instead of from the snapshot, which is what clears the document
    // directory.
    pf::SoundfileSearchState state;
    state.searchList = std::move(list);
    state.programDirectory = pf::DirectoryOfPath(programPath);
    pf::SetSoundfileSearchState(std::move(state));
}

void SaveSoundfilePaths(pf::SettingsStore& settings)
{
    const std::vector<std::string> list = pf::GetSoundfileSearchList();
    // Runs on past the writing loop, so removal starts at the first stale index: with three stored
    // and one kept, Path_1 and Path_2 go and Path_3 ends the loop.
    long long i = 0;
    for (const std::string& directory : list)
        settings.WriteText(pf::kSettingsKey, "Path_" + pf::FormatInt(i++), directory);
    // The values left from a longer list, of whatever kind.
    auto exists = [&settings](const std::string& name) {
        if (settings.HasValue(pf::kSettingsKey, name))
            return true;
        // A text that HasValue does not report must still be found, or the next load would read it
        // as part of the list.
        try {
            settings.ReadText(pf::kSettingsKey, name);
            return true;
        } catch (const pf::SettingsError&) {
            return false;
        }
    };
    for (;; ++i) {
        const std::string name = "Path_" + pf::FormatInt(i);
        if (!exists(name))
            break;
        settings.RemoveValue(pf::kSettingsKey, name);
    }
}

void SetDocumentDirectory(std::string_view documentPath)
{
    pf::SoundfileSearchState state = *pf::SoundfileSearchSnapshot();
    state.documentDirectory = pf::CleanDirectory(pf::DirectoryOfPath(documentPath));
    pf::Publish(std::make_shared<const pf::SoundfileSearchState>(std::move(state)));
}

bool IsPathPrefix(std::string_view directory, std::string_view path)
{
    // The directory needs its trailing '/': "/a/" does not match "/ab/c.wav", but "/a" would. A
    // path shorter than the directory compares unequal.
    return path.substr(0, directory.size()) == directory;
}

std::string MakeRelativeSoundfilePath(std::string_view path)
{
    if (path.empty() || pf::HoldsNul(path))
        return {};
    if (!pf::IsFullSoundfilePath(path))
        return std::string(path);
    // Kept directories are normalised, so the path must be too: "/a/x/../b.wav" matches "/a/" as
    // "/a/b.wav".
    const std::string normal = std::filesystem::path(path).lexically_normal().string();
    const std::shared_ptr<const pf::SoundfileSearchState> state = pf::SoundfileSearchSnapshot();
    std::string relative;
    pf::ForEachDirectory(*state, [&](const std::string& directory) {
        // The size test guarantees that something is left to store after the directory is cut off.
        if (directory.size() >= normal.size() || !IsPathPrefix(directory, normal))
            return false;
        std::string_view rest = std::string_view(normal).substr(directory.size());
        // Only a name that finds this very file again is worth storing.
        std::optional<std::string> found = pf::FindRelative(*state, rest);
        // If "/d/" and "/l/" are searched in that order and both hold k.wav, choosing "/l/k.wav"
        // leaves "k.wav", which finds "/d/k.wav"; the path is then kept full.
        if (!found || *found != normal)
            return false;
        relative.assign(rest);
        return true;
    });
    // The fallback is the path as given, not its normalised form.
    return relative.empty() ? std::string(path) : relative;
}

std::string ResolveSoundfilePath(std::string_view name)
{
    if (name.empty() || pf::HoldsNul(name))
        return {};
    if (name.front() == '/')
        return std::string(name);
    std::optional<std::string> found = pf::FindRelative(*pf::SoundfileSearchSnapshot(), name);
    return found ? std::move(*found) : std::string(name);
}

bool SoundfileExists(std::string_view name)
{
    const std::string path = ResolveSoundfilePath(name);
    // An unresolved name comes back still relative, and stat would look for it in the current
    // directory, so the full-path test must come first.
    return pf::IsFullSoundfilePath(path) && FileExistsAt(path);
}

bool FileExistsAt(std::string_view path)
{
    if (path.empty() || pf::HoldsNul(path))
        return false;
    const std::string text(path);
    struct stat info {};
    // Any stat failure, such as a directory that may not be searched, counts as no file.
    return ::stat(text.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// clear() may keep the buffer; the swap hands it to a temporary that frees it at the end of the
// statement.
void FreePathString(std::string& path) { std::string().swap(path); }
