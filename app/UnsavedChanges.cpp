/*
 * Writes changed documents to new files during a quit, with a time limit on the waiting.
 * BeginKeepingChanges records a KeepJob in Jobs() and starts a detached thread, which tries the
 * folders through KeepChangesIn and WriteCopy and puts the outcome in the job.
 * FinishKeepingChanges comes after it, waits for each job, prints its line and empties the list.
 * The signal flag is separate: it is just stored and read here.
 */
#include "app/UnsavedChanges.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/FileLimits.h"
#include "platform/SafeFile.h"

namespace pf {

namespace {

std::atomic<bool> signalledQuit{false};

// A copy under way, shared with its thread, which may outlive the quit's wait for it.
struct KeepJob {
    // documentPath and begun are set before the thread starts and stay unchanged. The lock guards
    // done, kept and writing, which both threads use.
    std::optional<std::string> documentPath;
    std::chrono::steady_clock::time_point begun;
    std::mutex lock;
    std::condition_variable told;
    bool done = false;
    KeptChanges kept;
    std::string writing;  // the copy being written
};

std::vector<std::shared_ptr<KeepJob>>& Jobs()
{
    // The list has no lock, so it belongs to the user-interface thread. The writing thread holds
    // its own pointer to its job and does not touch the list.
    static std::vector<std::shared_ptr<KeepJob>> jobs;
    return jobs;
}

// A new copy in `folder`, its name taken first as an empty file of ours so that no other file is
// ever written over; the path, or empty with the reason.
std::string WriteCopy(const std::string& text, const std::string& stem, const std::string& folder,
                      const std::function<void(const std::string&)>& writing, std::string* reason)
{
    const std::string dir = folder.empty() ? std::string(".") : folder;
    for (int n = 1; n <= 999; ++n) {
        const std::string path = (dir.back() == '/' ? dir : dir + '/') + UnsavedCopyName(stem, n);
        // O_EXCL makes the test for the name and its taking one step, so two writers cannot get
        // the same name. A taken name moves on to the next number; another error ends the attempt
        // in this folder.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            *reason = "the file cannot be made: " + WriteFailureReason(errno);
            return {};
        }
        ::close(fd);
        // The path is told before the slow write, so a quit that gives up waiting can still name
        // the file.
        if (writing)
            writing(path);
        // The save goes over the empty file made above; if it fails, that placeholder is removed.
        if (!SaveFileSafely(path, text, reason)) {
            ::unlink(path.c_str());
            return {};
        }
        return path;
    }
    *reason = "every name for it is taken";
    return {};
}

} // namespace

void SetQuitBySignal()
{
    signalledQuit.store(true, std::memory_order_release);
}

bool QuitBySignal()
{
    return signalledQuit.load(std::memory_order_acquire);
}

std::string UnsavedCopyName(const std::string& stem, int n)
{
    return n <= 1 ? stem + " (unsaved).pfz" : stem + " (unsaved " + std::to_string(n) + ").pfz";
}

KeptChanges KeepChangesIn(const std::string& text, const std::string& stem, const std::optional<std::string>& folder,
                          const std::string& home, const std::function<void(const std::string&)>& writing)
{
    std::vector<std::string> folders;
    if (folder)
        folders.push_back(*folder);
    // Home is left out when it is the folder already tried. The comparison is of the text of the
    // paths.
    if (!folder || *folder != home)
        folders.push_back(home);
    KeptChanges kept;
    for (const std::string& f : folders) {
        std::string why;
        const std::string path = WriteCopy(text, stem, f, writing, &why);
        if (!path.empty())
            return {path, {}};
        // Reasons add up over the folders, joined by "; ", and are returned when no folder worked.
        kept.reason += (kept.reason.empty() ? "" : "; ") + ("in \"" + f + "\", " + why);
    }
    return kept;
}

void BeginKeepingChanges(std::string text, const std::optional<std::string>& documentPath,
                         const std::string& untitledStem, const std::string& home)
{
    auto job = std::make_shared<KeepJob>();
    job->documentPath = documentPath;
    job->begun = std::chrono::steady_clock::now();
    std::optional<std::string> folder;
    std::string stem = untitledStem;
    if (documentPath) {
        // "/music/song.pfz" gives folder "/music" and stem "song"; "/song.pfz" gives "/", and
        // "song.pfz" gives ".". A dot at the start does not count as an extension, so ".pfz" stays
        // whole as the stem.
        const size_t slash = documentPath->rfind('/');
        folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/")
                                                                           : documentPath->substr(0, slash);
        const std::string name = slash == std::string::npos ? *documentPath : documentPath->substr(slash + 1);
        const size_t dot = name.rfind('.');
        stem = dot != std::string::npos && dot > 0 ? name.substr(0, dot) : name;
    }
    Jobs().push_back(job);
    // The closure owns the text and a share of the job, so both last as long as the thread, even
    // after Jobs() is cleared.
    auto run = [job, text = std::move(text), stem, folder, home] {
        KeptChanges kept = KeepChangesIn(text, stem, folder, home, [&job](const std::string& path) {
            std::lock_guard<std::mutex> guard(job->lock);
            job->writing = path;
        });
        // The lock is taken after the disk work, not around it, so that the waiting quit can reach
        // its deadline and read the job.
        std::lock_guard<std::mutex> guard(job->lock);
        job->kept = std::move(kept);
        job->done = true;
        job->told.notify_all();
    };
    try {
        // The thread gets a copy of the closure, so the original still has its text for the
        // fallback, which blocks the caller.
        std::thread(run).detach();
    } catch (const std::system_error&) {
        run();  // no thread to write on: written here
    }
}

void FinishKeepingChanges()
{
    for (const std::shared_ptr<KeepJob>& job : Jobs()) {
        KeptChanges kept;
        {
            std::unique_lock<std::mutex> guard(job->lock);
            // The deadline counts from the job's beginning, so waits do not add up: jobs begun at
            // 0 s and 1 s are both given up by 5 s. The predicate covers a job that finished
            // before the wait.
            job->told.wait_until(guard, job->begun + kKeepChangesWait, [&] { return job->done; });
            // The copy left behind may never be whole: it is named, so that it is not taken for one.
            const std::string where = job->writing.empty() ? std::string() : " to \"" + job->writing + "\"";
            kept = job->done ? job->kept
                             : KeptChanges{{}, "the disk did not finish writing them" + where + " within " +
                                                   std::to_string(kKeepChangesWait.count()) + " s"};
        }
        std::fprintf(stderr, "pebblefuzz: %s\n", KeptChangesText(job->documentPath, kept).c_str());
    }
    std::fflush(stderr);
    // A thread still writing keeps its job alive through its own pointer.
    Jobs().clear();
}

std::string KeptChangesText(const std::optional<std::string>& documentPath, const KeptChanges& kept)
{
    const std::string what =
        documentPath ? "The changes to \"" + *documentPath + "\" were not saved" : "The untitled document was not saved";
    if (kept.path.empty())
        return what + ", and they could not be kept elsewhere: " + kept.reason + ".";
    return what + "; " + (documentPath ? "they are" : "it is") + " kept in \"" + kept.path + "\".";
}

} // namespace pf
