#pragma once
// Saving a file without ever losing the previous one: the new contents go to a temporary file
// beside the target, every write is checked, the data is flushed to the disk, and only then does
// the temporary file take the target's name. A failure at any step removes the temporary file and
// leaves the old file exactly as it was.

#include <string>
#include <string_view>
#include <sys/types.h>

namespace pf {

// The system calls a safe save makes, replaceable so that tests can simulate a full disk or a
// failing sync. The defaults are the POSIX calls.
struct FileSystemCalls {
    ssize_t (*write)(int fd, const void* data, size_t size);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to);
};

// The calls in use now; the POSIX ones unless a test replaced them.
const FileSystemCalls& CurrentFileSystemCalls();

// Replaces the calls in use (nullptr restores the POSIX ones); returns the previous set. For tests.
const FileSystemCalls* SetFileSystemCallsForTesting(const FileSystemCalls* calls);

// Writes contents to path safely (see above). A new file gets the permissions 0666 less the umask;
// a file that is replaced keeps its permissions. A symbolic link at path is followed, so the file it
// names is replaced and the link stays. Returns false, with a short reason in *error when given,
// when any step failed; the file at path is then untouched.
bool SaveFileSafely(const std::string& path, std::string_view contents, std::string* error = nullptr);

// Makes an empty, uniquely named file in the system's temporary directory, its name starting with
// prefix (as mkstemp does), and returns its path; an empty text when that failed.
std::string MakeTemporaryFile(const std::string& prefix);

} // namespace pf
