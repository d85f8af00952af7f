#pragma once
// Work run under a small file size limit (RLIMIT_FSIZE): in a child process, so the limit reaches
// nothing else, set up as the program's start-up sets up its process (SetUpProgramProcess). A
// write past the limit must then fail, and the child live on; one that ends the child with the
// signal is a fault the test sees.
//
//     const pf::test::LimitedRun run = pf::test::RunWithFileSizeLimit(1000, [&] { return Record(); });
//     ASSERT_TRUE(run.Survived()) << run.Failure();
//     // run.report holds what the work returned.
//
// The child has only the thread that forked, and a lock held at the fork stays the parent's: the
// graph lock (a priority-inheritance lock) cannot be taken in the child then. Release it around
// the run and let the work take it itself.

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/FileLimits.h"

namespace pf::test {

struct LimitedRun {
    int status = 0;      // as waitpid gives it
    std::string report;  // what the work returned
    bool Survived() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
    std::string Failure() const
    {
        if (WIFSIGNALED(status))
            return "the child ended with signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
        return "the child exited with status " + std::to_string(WEXITSTATUS(status));
    }
};

// Runs `work` in a child process whose files may grow to `bytes` at most; its returned text comes
// back in the report. The child touches no state of the parent's.
inline LimitedRun RunWithFileSizeLimit(uint64_t bytes, const std::function<std::string()>& work)
{
    LimitedRun run;
    int fds[2];
    if (pipe(fds) != 0) {
        run.status = 127 << 8;
        return run;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        SetUpProgramProcess();
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = bytes;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(2);
        const std::string report = work();
        size_t done = 0;
        while (done < report.size()) {
            const ssize_t n = write(fds[1], report.data() + done, report.size() - done);
            if (n <= 0)
                _exit(3);
            done += static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    if (child < 0) {
        close(fds[0]);
        run.status = 126 << 8;
        return run;
    }
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        run.report.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    while (waitpid(child, &run.status, 0) < 0 && errno == EINTR) {
    }
    return run;
}

} // namespace pf::test
