#include "platform/SafeFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileLimits.h"

namespace pf {

namespace {

const FileSystemCalls kPosixCalls = {::write, ::fsync, ::close, ::rename};
const FileSystemCalls* g_calls = &kPosixCalls;

// The process's file-creation mask, read without changing it (umask() would change it for a moment
// for every thread).
mode_t CurrentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
        }
    }
    return 022;
}

void SetError(std::string* error, const char* what, int err)
{
    if (error) {
        *error = std::string(what) + ": " + WriteFailureReason(err);
    }
}

} // namespace

const FileSystemCalls& CurrentFileSystemCalls()
{
    return *g_calls;
}

const FileSystemCalls* SetFileSystemCallsForTesting(const FileSystemCalls* calls)
{
    const FileSystemCalls* previous = g_calls;
    g_calls = calls ? calls : &kPosixCalls;
    return previous;
}

namespace {

// The file a save replaces: path itself, or the file a symbolic link at path names, so that the
// link stays.
std::filesystem::path SaveTarget(const std::string& path)
{
    namespace fs = std::filesystem;
    fs::path target(path);
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec) {
            target = resolved;
        }
    }
    return target;
}

// The permissions of the new file: those of the file it replaces, or 0666 less the umask for a new
// one. False (with the reason) when something other than a regular file stands at the target.
bool NewFileMode(const std::filesystem::path& target, mode_t& mode, std::string* error)
{
    mode = 0666 & ~CurrentUmask();
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) {
        if (!S_ISREG(old.st_mode)) {
            SetError(error, "not a regular file", EISDIR);
            return false;
        }
        mode = old.st_mode & 07777;
    }
    return true;
}

// Writes every byte, going on after interrupted calls; 0 or the error number.
int WriteAll(const FileSystemCalls& calls, int fd, std::string_view contents)
{
    const char* data = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        ssize_t n = calls.write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            return ENOSPC;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

// Makes the directory entry of a renamed file durable; a failure here no longer endangers either
// file.
void SyncDirectory(const std::filesystem::path& dir)
{
    int dirfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd >= 0) {
        ::fsync(dirfd);
        ::close(dirfd);
    }
}

} // namespace

bool SaveFileSafely(const std::string& path, std::string_view contents, std::string* error)
{
    const FileSystemCalls& calls = CurrentFileSystemCalls();
    if (path.empty()) {
        SetError(error, "empty path", ENOENT);
        return false;
    }
    const std::filesystem::path target = SaveTarget(path);
    mode_t mode = 0;
    if (!NewFileMode(target, mode, error)) {
        return false;
    }

    const std::filesystem::path dir = target.parent_path();
    std::string temp = (dir.empty() ? std::string(".") : dir.string()) + "/." + target.filename().string() +
                       ".saving-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        SetError(error, "cannot create a temporary file", errno);
        return false;
    }
    auto fail = [&](const char* what, int err, bool open) {
        if (open) {
            calls.close(fd);
        }
        ::unlink(temp.c_str());
        SetError(error, what, err);
        return false;
    };

    if (::fchmod(fd, mode) != 0) {
        return fail("cannot set the permissions", errno, true);
    }
    if (const int err = WriteAll(calls, fd, contents)) {
        return fail("write failed", err, true);
    }
    if (calls.fsync(fd) != 0) {
        return fail("sync failed", errno, true);
    }
    if (calls.close(fd) != 0) {
        return fail("close failed", errno, false);
    }
    if (calls.rename(temp.c_str(), target.c_str()) != 0) {
        return fail("cannot replace the file", errno, false);
    }
    SyncDirectory(dir);
    return true;
}

std::string MakeTemporaryFile(const std::string& prefix)
{
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) {
        dir = "/tmp";
    }
    std::string pattern = (dir / (prefix + "XXXXXX")).string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        return {};
    }
    ::close(fd);
    return pattern;
}

} // namespace pf
