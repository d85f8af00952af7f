#pragma once
// The quit's wait for recordings still on their way to a slow disk. The program looks at what the
// disk threads have left (SoundfileDisk::Backlogs) again and again and feeds it here with the time;
// the wait goes on while the disk makes progress (any write of a file completes), and ends when
// nothing is left, when the disk has completed no write for kNoProgressLimit, when the user gave
// up, or, for a quit that nobody watches (a quit signal), once it has lasted its limit. What it
// then tells (a box, a line on the error stream) names each file and what it holds, so nothing
// recorded is lost without a word.
//
// Clock-free: the caller passes the time, so a test sets it.

#include "engine/SoundfileDisk.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pf {

// A file's name as the messages about its disk give it: its last path component, in quotes.
std::string QuotedFileName(const std::string& path);

class DiskQuitWait {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kNoProgressLimit{3};
    // How long a quit by signal waits at most: the session that sends it waits a few seconds more.
    static constexpr std::chrono::seconds kUnattendedLimit{10};

    enum class State {
        Done,       // everything recorded is in the files
        Waiting,    // frames are left and the disk made progress lately
        Stalled,    // frames are left and the disk completed no write for kNoProgressLimit
        GivenUp,    // frames are left and the user stopped waiting
        OutOfTime,  // frames are left and the wait lasted its limit
    };

    // The wait begins at `now`; with a limit, it ends once it has lasted that long.
    explicit DiskQuitWait(Clock::time_point now, std::optional<Clock::duration> limit = std::nullopt)
        : startedAt_(now), progressAt_(now), limit_(limit)
    {
    }

    // What the disk threads have left at `now`.
    State Update(Clock::time_point now, std::vector<DiskBacklog> backlogs);
    // The user stops waiting (a button, a second quit signal).
    void GiveUp() { givenUp_ = true; }
    State Current() const { return state_; }
    // What was left at the last update.
    const std::vector<DiskBacklog>& Left() const { return left_; }

    // While waiting: one line per file, what is left to write. `fullPaths` names the files by their
    // paths (for the error stream).
    static std::string WaitingText(const std::vector<DiskBacklog>& left, bool fullPaths = false);
    // After a wait that ended with frames unwritten: one sentence per file, what it holds (cut to
    // hundredths of a second) and what was not written (rounded up: never less than was lost).
    static std::string UnwrittenText(const std::vector<DiskBacklog>& left, bool fullPaths = false);

private:
    std::vector<DiskBacklog> left_;
    uint64_t framesLeft_ = UINT64_MAX;
    std::map<std::string, uint64_t> writes_;  // by file: the writes completed at the last update
    Clock::time_point startedAt_;
    Clock::time_point progressAt_;
    std::optional<Clock::duration> limit_;
    bool givenUp_ = false;
    State state_ = State::Waiting;
};

// Where the wait looks: what the disk threads have left, and the time.
struct DiskQuitSources {
    std::function<std::vector<DiskBacklog>()> backlogs;
    std::function<DiskQuitWait::Clock::time_point()> now;
};

// The wait of a quit that nobody watches (a quit signal): no box, at most kUnattendedLimit. Before
// it waits, `say` is given what is left (nothing is said when nothing is left); between two looks,
// `pause` sleeps up to the time it is given and returns true when a second quit signal came, which
// ends the wait at once (GivenUp).
DiskQuitWait WaitForRecordingsUnattended(const DiskQuitSources& sources,
                                         const std::function<bool(std::chrono::milliseconds)>& pause,
                                         const std::function<void(const std::vector<DiskBacklog>&)>& say);

// The disk's clock (SoundfileDisk::Clock) as a time that never wraps, for the wait.
DiskQuitWait::Clock::time_point DiskClockNow();

} // namespace pf
