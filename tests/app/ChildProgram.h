#pragma once

// One run of the program (RunApplication) in a child process of its own, for tests of how it
// quits: the program registers its contraption types and installs its signal handlers once per
// process. The child gets a home of its own and writes what it saw to "report.txt" in its folder,
// one "key text" line each (line breaks written as "\n"); the parent captures its standard error,
// ends a run that does not end by itself after a long while (so that it fails instead of hanging),
// and reads the report back.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pf::test {

// A report line's text: a backslash and a line break are written as "\\" and "\n".
inline std::string EscapeReportText(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

inline std::string UnescapeReportText(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            ++i;
            out += text[i] == 'n' ? '\n' : text[i];
        } else {
            out += text[i];
        }
    }
    return out;
}

// In the child: a home of its own below `dir` (settings, data, runtime folders), and the offscreen
// platform unless another is asked for.
inline void UseOwnHome(const std::string& dir)
{
    const std::string home = dir + "/home";
    std::filesystem::create_directories(home + "/config");
    std::filesystem::create_directories(home + "/data");
    std::filesystem::create_directories(home + "/runtime");
    std::filesystem::permissions(home + "/runtime", std::filesystem::perms::owner_all);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home + "/runtime").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

struct ChildRun {
    bool exited = false;
    int status = -1;
    std::string err;  // the child's standard error
    std::vector<std::pair<std::string, std::string>> report;

    std::vector<std::string> All(const std::string& key) const
    {
        std::vector<std::string> values;
        for (const auto& [k, v] : report)
            if (k == key)
                values.push_back(v);
        return values;
    }
    std::string Context() const { return "standard error:\n" + err; }
};

// Runs `child` in a child process whose standard error the parent captures, the child's exit status
// its return value. A run still going after `limit` is killed, and `killedNote` is added to its
// standard error. Then the report the child left in `dir` is read (one left by an earlier run is
// removed first).
inline ChildRun RunChild(const std::function<int()>& child, const std::string& dir, std::chrono::seconds limit,
                         const std::string& killedNote)
{
    ChildRun run;
    std::filesystem::remove(dir + "/report.txt");
    int err[2];
    if (pipe(err) != 0)
        return run;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(err[0]);
        dup2(err[1], STDERR_FILENO);
        close(err[1]);
        const int code = child();
        std::fflush(nullptr);
        _exit(code);
    }
    close(err[1]);
    if (pid < 0) {
        close(err[0]);
        return run;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        pollfd p{err[0], POLLIN, 0};
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0) {
            kill(pid, SIGKILL);
            run.err += killedNote;
            break;
        }
        const int ready = poll(&p, 1, left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = read(err[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        run.err.append(buffer, static_cast<size_t>(n));
    }
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exited = WIFEXITED(status);
    run.status = run.exited ? WEXITSTATUS(status) : -1;
    std::ifstream in(dir + "/report.txt");
    for (std::string line; std::getline(in, line);) {
        const size_t space = line.find(' ');
        run.report.emplace_back(line.substr(0, space),
                                space == std::string::npos ? "" : UnescapeReportText(line.substr(space + 1)));
    }
    return run;
}

// A folder of its own under /tmp for one run, removed with all it holds at the end.
class ScratchFolder {
public:
    // `pattern` ends in "XXXXXX", as mkdtemp wants.
    explicit ScratchFolder(std::string pattern)
    {
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

} // namespace pf::test
