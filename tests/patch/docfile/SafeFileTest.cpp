// Safe saving: the previous file survives every failure, and a success replaces it whole.
#include "platform/SafeFile.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using pf::test::ReadAll;

// A folder of its own for each test, removed afterwards.
class SafeFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The call returns the name of an existing empty file. The file makes way for a folder of
        // the same name.
        std::string made = pf::MakeTemporaryFile("pfsafe");
        ASSERT_FALSE(made.empty());
        fs::remove(made);
        dir_ = made;
        fs::create_directory(dir_);
        target_ = dir_ / "song.pfz";
    }
    void TearDown() override
    {
        pf::SetFileSystemCallsForTesting(nullptr);
        fs::remove_all(dir_);
    }
    // Only the target itself may remain in the folder: no temporary file is left behind.
    void ExpectOnlyTarget()
    {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            EXPECT_EQ(entry.path().filename(), target_.filename());
            ++count;
        }
        // An absent target passes here too, so callers check the content of the target themselves.
        EXPECT_LE(count, 1);
    }
    fs::path dir_;
    fs::path target_;
};

TEST_F(SafeFile, WritesANewFileAndReplacesAnOldOne)
{
    ASSERT_TRUE(pf::SaveFileSafely(target_.string(), "first"));
    EXPECT_EQ(ReadAll(target_), "first");
    // A longer text and then an empty one replace the content, so leftovers of an earlier save
    // would show in the comparison.
    ASSERT_TRUE(pf::SaveFileSafely(target_.string(), "second, longer"));
    EXPECT_EQ(ReadAll(target_), "second, longer");
    ASSERT_TRUE(pf::SaveFileSafely(target_.string(), ""));
    EXPECT_EQ(ReadAll(target_), "");
    ExpectOnlyTarget();
}

TEST_F(SafeFile, KeepsThePermissionsOfTheReplacedFile)
{
    ASSERT_TRUE(pf::SaveFileSafely(target_.string(), "x"));
    ::chmod(target_.c_str(), 0640);
    ASSERT_TRUE(pf::SaveFileSafely(target_.string(), "y"));
    struct stat st {};
    ASSERT_EQ(::stat(target_.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries and leaves the permissions set
    // by chmod.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(SafeFile, FollowsASymbolicLink)
{
    fs::path real = dir_ / "real.pfz";
    fs::path link = dir_ / "link.pfz";
    ASSERT_TRUE(pf::SaveFileSafely(real.string(), "old"));
    fs::create_symlink(real, link);
    ASSERT_TRUE(pf::SaveFileSafely(link.string(), "new"));
    // Renaming a new file onto the link's own path would replace the link and leave real.pfz with
    // the old text. Both checks together exclude that.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadAll(real), "new");
}

// Simulated failures of each step; the old file must stay whole and no temporary file may remain.
ssize_t FullDiskAfter4(int fd, const void* data, size_t size)
{
    // Counts across calls, to mimic a disk with room for 4 bytes. Offered 32 bytes, the first call
    // writes min(32, 4) = 4 and reports a short write; the next fails with ENOSPC and resets the
    // count for a later run.
    static thread_local size_t written = 0;
    (void)fd;
    (void)data;
    if (size == 0) {
        return 0;
    }
    if (written >= 4) {
        written = 0;
        errno = ENOSPC;
        return -1;
    }
    size_t n = std::min<size_t>(size, 4 - written);
    written += n;
    return static_cast<ssize_t>(::write(fd, data, n));
}
// No progress and no error: errno is left alone. A caller that simply repeats until everything is
// written would loop forever.
ssize_t ShortWritesThenZero(int, const void*, size_t)
{
    return 0;
}
int FailingSync(int)
{
    errno = EIO;
    return -1;
}
// The descriptor is really closed before the failure is reported, so the test does not leak it.
int FailingClose(int fd)
{
    ::close(fd);
    errno = EIO;
    return -1;
}
// EXDEV is what rename gives when the two paths lie on different file systems.
int FailingRename(const char*, const char*)
{
    errno = EXDEV;
    return -1;
}

struct FailureCase {
    const char* name;
    // In the order write, sync, close, rename. Each case below replaces one of them and keeps the
    // system's calls for the others.
    pf::FileSystemCalls calls;
};

class SafeFileFailure : public SafeFile, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SafeFileFailure, LeavesTheOldFileWhole)
{
    ASSERT_TRUE(pf::SaveFileSafely(target_.string(), "the good old document"));
    pf::SetFileSystemCallsForTesting(&GetParam().calls);
    std::string error;
    EXPECT_FALSE(pf::SaveFileSafely(target_.string(), "a new document that does not fit", &error));
    EXPECT_FALSE(error.empty());
    // Restored before the checks. The old text must be whole, and the temporary file must be gone
    // even though the save broke off midway.
    pf::SetFileSystemCallsForTesting(nullptr);
    EXPECT_EQ(ReadAll(target_), "the good old document");
    ExpectOnlyTarget();
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SafeFileFailure,
    ::testing::Values(FailureCase{"FullDisk", {FullDiskAfter4, ::fsync, ::close, ::rename}},
                      FailureCase{"WriteReturnsZero", {ShortWritesThenZero, ::fsync, ::close, ::rename}},
                      FailureCase{"Sync", {::write, FailingSync, ::close, ::rename}},
                      FailureCase{"Close", {::write, ::fsync, FailingClose, ::rename}},
                      FailureCase{"Rename", {::write, ::fsync, ::close, FailingRename}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SafeFile, RefusesPathsThatCannotHoldAFile)
{
    EXPECT_FALSE(pf::SaveFileSafely("", "x"));
    EXPECT_FALSE(pf::SaveFileSafely((dir_ / "no-such-folder" / "a.pfz").string(), "x"));
    // The folder exists and can be written to, so the refusal must come from its being a folder.
    EXPECT_FALSE(pf::SaveFileSafely(dir_.string(), "x")) << "a folder is not replaced";
    EXPECT_TRUE(fs::is_directory(dir_));
}

TEST(TemporaryFile, IsMadeInTheTemporaryFolderWithThePrefix)
{
    std::string a = pf::MakeTemporaryFile("pf");
    std::string b = pf::MakeTemporaryFile("pf");
    ASSERT_FALSE(a.empty());
    // The first file still exists when the second is made, so the same prefix has to yield another
    // name.
    EXPECT_NE(a, b);
    EXPECT_EQ(fs::path(a).filename().string().rfind("pf", 0), 0u);
    EXPECT_TRUE(fs::exists(a));
    EXPECT_EQ(fs::file_size(a), 0u);
    // The files belong to the caller, who has to remove them.
    fs::remove(a);
    fs::remove(b);
}

} // namespace
