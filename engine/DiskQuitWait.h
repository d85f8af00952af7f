#pragma once
// The quit's wait for recordings still on their way to a slow disk. The program looks at what the
// disk threads have left (SoundfileDisk::Backlogs) again and again and feeds it here with the time;
// the wait goes on while the disk makes progress, and ends when nothing is left, when the disk has
// made none for kNoProgressLimit, or when the user gave up. What it then tells (a box, a line on
// the error stream) names each file and what it holds, so nothing recorded is lost without a word.
//
// Clock-free: the caller passes the time, so a test sets it.

#include "engine/SoundfileDisk.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace pf {

// A file's name as the messages about its disk give it: its last path component, in quotes.
std::string QuotedFileName(const std::string& path);

class DiskQuitWait {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kNoProgressLimit{3};

    enum class State {
        Done,     // everything recorded is in the files
        Waiting,  // frames are left and the disk made progress lately
        Stalled,  // frames are left and the disk made none for kNoProgressLimit
        GivenUp,  // frames are left and the user stopped waiting
    };

    // The wait begins at `now`.
    explicit DiskQuitWait(Clock::time_point now) : progressAt_(now) {}

    // What the disk threads have left at `now`.
    State Update(Clock::time_point now, std::vector<DiskBacklog> backlogs);
    // The user stops waiting (a button, a second quit signal).
    void GiveUp() { givenUp_ = true; }
    State Current() const { return state_; }
    // What was left at the last update.
    const std::vector<DiskBacklog>& Left() const { return left_; }

    // While waiting: one line per file, what is left to write.
    static std::string WaitingText(const std::vector<DiskBacklog>& left);
    // After a wait that ended with frames unwritten: one sentence per file, what it holds (cut to
    // hundredths of a second) and what was not written (rounded up: never less than was lost).
    // `fullPaths` names the files by their paths (for the error stream).
    static std::string UnwrittenText(const std::vector<DiskBacklog>& left, bool fullPaths = false);

private:
    std::vector<DiskBacklog> left_;
    uint64_t framesLeft_ = UINT64_MAX;
    uint64_t framesStated_ = 0;
    Clock::time_point progressAt_;
    bool givenUp_ = false;
    State state_ = State::Waiting;
};

} // namespace pf
