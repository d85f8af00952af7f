#pragma once
// A file that takes no more: the reasons a write fails, worded for the user, and the file size
// limit, which must end a write and never the program.
//
// A process may be given a limit on the size of the files it writes (`ulimit -f`, RLIMIT_FSIZE).
// By default the system ends a process that writes past it with SIGXFSZ, which would take the
// user's unsaved work with it; with the signal ignored the write fails with EFBIG instead, and is
// handled like a full disk: a recording stops and keeps what it holds, a save keeps the old file.

#include <string>

namespace pf {

// Ignores SIGXFSZ for the whole process.
void SurviveFileSizeLimit();

// What the program sets for its whole process first thing at start-up (the file size limit above
// survived). Tests that run work under a file size limit set the same, through this.
void SetUpProgramProcess();

// Why a write failed, for a message: the full disk, the used-up disk quota and the file size limit
// are named as such; any other error in the system's words.
std::string WriteFailureReason(int err);

// The message of a write that failed and left the file on the disk as it was: `first` (its own
// line or lines, ending in a line break), the reason as a sentence of its own when there is one
// ("write failed: the disk is full" becomes "Write failed: the disk is full."), then "The file on
// the disk was left as it was."
std::string FailedWriteMessage(const std::string& first, const std::string& reason);

} // namespace pf
