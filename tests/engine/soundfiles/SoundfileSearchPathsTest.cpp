#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/SettingsStore.h"
#include "engine/SoundfileSearchPaths.h"

namespace pf {
namespace {

namespace fs = std::filesystem;

// A tree of soundfiles:
//   doc/d.wav                   the document's directory
//   a/x.wav a/Drums/kick.wav    the first search directory (a/Sub is a directory)
//   b/x.wav b/only-b.wav        the second search directory
//   prog/p.wav                  the program's directory
//   A/x.wav                     a directory that differs from a/ in letter case only
//   outside.wav
class SearchPaths : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "pf-search-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        for (const char* file : {"doc/d.wav", "a/x.wav", "a/Drums/kick.wav", "b/x.wav", "b/only-b.wav", "prog/p.wav",
                                 "A/x.wav", "outside.wav"}) {
            fs::create_directories(fs::path(Path(file)).parent_path());
            std::ofstream(Path(file)) << "RIFF";
        }
        fs::create_directories(Path("a/Sub"));
        SoundfileSearchState state;
        state.documentDirectory = Path("doc/");
        state.searchList = {Path("a/"), Path("b/")};
        state.programDirectory = Path("prog/");
        SetSoundfileSearchState(state);
    }
    void TearDown() override
    {
        SetSoundfileSearchState({});
        fs::remove_all(root_);
    }
    std::string Path(const std::string& relative) const { return root_.string() + "/" + relative; }

    fs::path root_;
};

TEST_F(SearchPaths, StoredNamesResolveInLookupOrder)
{
    const struct {
        std::string name;
        std::string resolved;
        bool exists;
    } cases[] = {
        {"d.wav", Path("doc/d.wav"), true},
        {"x.wav", Path("a/x.wav"), true},  // the first search directory that holds it
        {"only-b.wav", Path("b/only-b.wav"), true},
        {"p.wav", Path("prog/p.wav"), true},
        {"Drums/kick.wav", Path("a/Drums/kick.wav"), true},
        {"Drums\\kick.wav", Path("a/Drums/kick.wav"), true},  // stored with '\' separators
        {"X.wav", "X.wav", false},                          // letter case counts
        {"missing.wav", "missing.wav", false},              // found nowhere: stays relative
        {"Sub", "Sub", false},                              // a directory is no soundfile
        {Path("outside.wav"), Path("outside.wav"), true},   // a full path stays as it is
        {Path("gone.wav"), Path("gone.wav"), false},
        {"", "", false},
        {std::string("x.wav\0.txt", 10), "", false},  // a NUL makes no path
        {std::string(1, '\0'), "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ResolveSoundfilePath(c.name), c.resolved);
        EXPECT_EQ(SoundfileExists(c.name), c.exists);
        const std::optional<std::string> found = FindSoundfile(c.name);
        EXPECT_EQ(found.has_value(), c.exists && c.name.front() != '/');
        if (found) {
            EXPECT_EQ(*found, c.resolved);
        }
    }
}

// A relative name that no search directory holds is not looked for in the current directory:
// the soundfile code never opens it there.
TEST_F(SearchPaths, CurrentDirectoryIsNoSearchDirectory)
{
    const fs::path previous = fs::current_path();
    fs::current_path(root_);
    EXPECT_FALSE(SoundfileExists("outside.wav"));
    EXPECT_EQ(ResolveSoundfilePath("outside.wav"), "outside.wav");
    EXPECT_FALSE(FindSoundfile("outside.wav").has_value());
    fs::current_path(previous);
}

TEST_F(SearchPaths, ChosenFilesAreStoredRelativeWhereTheyAreFoundAgain)
{
    const struct {
        std::string path;
        std::string stored;
    } cases[] = {
        {Path("doc/d.wav"), "d.wav"},
        {Path("a/x.wav"), "x.wav"},
        {Path("a/Drums/kick.wav"), "Drums/kick.wav"},
        {Path("a/./Drums//kick.wav"), "Drums/kick.wav"},
        {Path("b/only-b.wav"), "only-b.wav"},
        {Path("prog/p.wav"), "p.wav"},
        // "x.wav" would find a/x.wav first: this file keeps its full path.
        {Path("b/x.wav"), Path("b/x.wav")},
        // Letter case counts: A/ is not a/.
        {Path("A/x.wav"), Path("A/x.wav")},
        {Path("outside.wav"), Path("outside.wav")},
        // A file that does not exist cannot be found again.
        {Path("a/new.wav"), Path("a/new.wav")},
        {"relative/name.wav", "relative/name.wav"},
        {"", ""},
        {Path("a/x.wav") + std::string(1, '\0'), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string stored = MakeRelativeSoundfilePath(c.path);
        EXPECT_EQ(stored, c.stored);
        if (SoundfileExists(c.path)) {
            EXPECT_EQ(ResolveSoundfilePath(stored), fs::path(c.path).lexically_normal().string());
        }
    }

    // A file inside a search directory and the program's directory is stored relative to the
    // search directory, which comes first.
    SoundfileSearchState state;
    state.searchList = {Path("a/Drums")};
    state.programDirectory = Path("a/");
    SetSoundfileSearchState(state);
    EXPECT_EQ(MakeRelativeSoundfilePath(Path("a/Drums/kick.wav")), "kick.wav");
    EXPECT_EQ(MakeRelativeSoundfilePath(Path("a/x.wav")), "x.wav");
}

TEST_F(SearchPaths, DirectoriesAreKeptAsFullPathsEndingInOneSlash)
{
    const std::vector<std::string> kept = SetSoundfileSearchList({
        "",
        "relative/dir",
        Path("b"),
        Path("a/"),
        Path("b//"),  // the same as the first b
        Path("a/Drums/../") + "\n",
        std::string("/tmp\0/x", 7),
        Path("a/Drums/.."),
    });
    EXPECT_EQ(kept, (std::vector<std::string>{Path("b/"), Path("a/")}));
    EXPECT_EQ(GetSoundfileSearchList(), kept);

    SetDocumentDirectory(Path("doc/song.pfz"));
    EXPECT_EQ(SoundfileSearchSnapshot()->documentDirectory, Path("doc/"));
    SetDocumentDirectory("");  // an untitled document
    EXPECT_EQ(SoundfileSearchSnapshot()->documentDirectory, "");
    SetDocumentDirectory("song.pfz");
    EXPECT_EQ(SoundfileSearchSnapshot()->documentDirectory, "");
    EXPECT_EQ(ResolveSoundfilePath("d.wav"), "d.wav");
    SetProgramDirectory("/opt/pebblefuzz/bin/pebblefuzz");
    EXPECT_EQ(SoundfileSearchSnapshot()->programDirectory, "/opt/pebblefuzz/bin/");
    EXPECT_EQ(SoundfileSearchSnapshot()->searchList, kept);
}

TEST_F(SearchPaths, SettingsKeepTheListWithoutGaps)
{
    MemorySettingsStore settings;
    settings.WriteText("SFPaths", "Path_0", Path("a/"));
    settings.WriteText("SFPaths", "Path_1", "not/a/full/path");
    settings.WriteText("SFPaths", "Path_2", Path("b"));
    settings.WriteInteger("SFPaths", "Path_3", 7);  // not a text: the list ends here
    settings.WriteText("SFPaths", "Path_4", Path("prog/"));
    LoadSoundfilePaths(settings, "/usr/lib/pebblefuzz/pebblefuzz");
    const std::shared_ptr<const SoundfileSearchState> loaded = SoundfileSearchSnapshot();
    EXPECT_EQ(loaded->searchList, (std::vector<std::string>{Path("a/"), Path("b/")}));
    EXPECT_EQ(loaded->programDirectory, "/usr/lib/pebblefuzz/");
    EXPECT_EQ(loaded->documentDirectory, "");

    // The settings dialog removed the last entry; closing writes the list back without gaps.
    SetSoundfileSearchList({Path("a/")});
    SaveSoundfilePaths(settings);
    EXPECT_EQ(settings.ReadText("SFPaths", "Path_0"), Path("a/"));
    for (const char* gone : {"Path_1", "Path_2", "Path_3"})
        EXPECT_FALSE(settings.HasValue("SFPaths", gone)) << gone;

    // A missing key: an empty list.
    MemorySettingsStore empty;
    LoadSoundfilePaths(empty, "");
    EXPECT_TRUE(GetSoundfileSearchList().empty());
    EXPECT_EQ(SoundfileSearchSnapshot()->programDirectory, "");
    SaveSoundfilePaths(empty);
    EXPECT_FALSE(empty.HasValue("SFPaths", "Path_0"));
}

// Processors resolve names on the audio thread while the user interface replaces the directories:
// every answer comes from one whole state, old or new (run under the thread sanitizer too). The
// reader resolves all through the swaps: each swap waits until a resolve that began after the swap
// before it has ended, so the two threads take turns for sure and the reader meets every state.
TEST_F(SearchPaths, StateSwappedWhileAnotherThreadResolves)
{
    std::atomic<bool> stop{false};
    std::atomic<long> resolved{0};
    std::atomic<int> wrong{0};
    std::atomic<int> foundInA{0};
    std::atomic<int> foundInB{0};
    const std::string inA = Path("a/x.wav");
    const std::string inB = Path("b/x.wav");
    std::thread reader([&] {
        while (!stop.load()) {
            const std::string path = ResolveSoundfilePath("x.wav");
            const std::string stored = MakeRelativeSoundfilePath(inA);
            if ((path != inA && path != inB) || (stored != "x.wav" && stored != inA))
                wrong.fetch_add(1);
            (path == inA ? foundInA : foundInB).fetch_add(1);
            resolved.fetch_add(1);
        }
    });
    // Waits until the reader has finished a resolve that it began after this call.
    auto awaitFreshResolve = [&] {
        const long seen = resolved.load();
        while (resolved.load() < seen + 2)
            std::this_thread::yield();
    };
    awaitFreshResolve();
    constexpr int kSwaps = 400;
    for (int i = 0; i < kSwaps; ++i) {
        SetSoundfileSearchList(i % 2 ? std::vector<std::string>{Path("a/")} : std::vector<std::string>{Path("b/"), Path("a/")});
        SetDocumentDirectory(i % 3 ? Path("doc/song.pfz") : "");
        awaitFreshResolve();
    }
    stop.store(true);
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
    // Each state was met by at least one whole resolve of its own.
    EXPECT_GE(foundInA.load(), kSwaps / 2);
    EXPECT_GE(foundInB.load(), kSwaps / 2);
    EXPECT_GE(resolved.load(), 2 * kSwaps);
}

} // namespace
} // namespace pf
