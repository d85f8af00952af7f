#include "engine/DiskQuitWait.h"

#include "platform/NoteText.h"

#include <cmath>

namespace pf {

std::string QuotedFileName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return '"' + (slash == std::string::npos ? path : path.substr(slash + 1)) + '"';
}

namespace {

// Seconds in hundredths, cut: what a file holds is never said to be more than it is.
std::string Seconds(uint64_t frames, double rate)
{
    return FloatToDecimalText(static_cast<double>(frames) / (rate > 0.0 ? rate : 44100.0), 2) + " s";
}

// Seconds in hundredths, rounded up: what is lost is never said to be less than it is (a tail of a
// few blocks is not "0.00 s").
std::string SecondsAtLeast(uint64_t frames, double rate)
{
    const double hundredths = std::ceil(static_cast<double>(frames) * 100.0 / (rate > 0.0 ? rate : 44100.0));
    return FloatToDecimalText(hundredths / 100.0, 2) + " s";
}

} // namespace

DiskQuitWait::State DiskQuitWait::Update(Clock::time_point now, std::vector<DiskBacklog> backlogs)
{
    uint64_t left = 0;
    uint64_t stated = 0;
    for (const DiskBacklog& backlog : backlogs) {
        left += backlog.framesLeft;
        stated += backlog.framesStated;
    }
    // Progress: fewer frames left, or more stated in the headers (a file that finished leaves the
    // list, and its frames leave the count).
    if (left < framesLeft_ || stated > framesStated_)
        progressAt_ = now;
    framesLeft_ = left;
    framesStated_ = stated;
    left_ = std::move(backlogs);
    if (left == 0)
        state_ = State::Done;
    else if (givenUp_)
        state_ = State::GivenUp;
    else if (now - progressAt_ >= kNoProgressLimit)
        state_ = State::Stalled;
    else
        state_ = State::Waiting;
    return state_;
}

std::string DiskQuitWait::WaitingText(const std::vector<DiskBacklog>& left)
{
    std::string text;
    for (const DiskBacklog& backlog : left) {
        if (!text.empty())
            text += '\n';
        text += "Writing the recording to " + QuotedFileName(backlog.path) + ": " +
                Seconds(backlog.framesLeft, backlog.rate) + " left to write.";
    }
    return text;
}

std::string DiskQuitWait::UnwrittenText(const std::vector<DiskBacklog>& left, bool fullPaths)
{
    std::string text;
    for (const DiskBacklog& backlog : left) {
        if (!text.empty())
            text += fullPaths ? "\n" : "\n\n";
        const std::string name = fullPaths ? '"' + backlog.path + '"' : QuotedFileName(backlog.path);
        text += "The recording to " + name + " was not written to its end: the file holds " +
                Seconds(backlog.framesStated, backlog.rate) + "; the last " +
                SecondsAtLeast(backlog.framesLeft, backlog.rate) + " recorded are lost.";
    }
    return text;
}

} // namespace pf
