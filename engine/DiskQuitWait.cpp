#include "engine/DiskQuitWait.h"

#include "platform/NoteText.h"

#include <cmath>
#include <mutex>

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
    bool wrote = false;
    std::map<std::string, uint64_t> writes;
    for (const DiskBacklog& backlog : backlogs) {
        left += backlog.framesLeft;
        const auto before = writes_.find(backlog.path);
        wrote = wrote || (before != writes_.end() && backlog.writes > before->second);
        writes[backlog.path] = backlog.writes;
    }
    // Progress: any write completed (sound or header), or fewer frames left (a file that finished
    // leaves the list, and its frames leave the count).
    if (wrote || left < framesLeft_)
        progressAt_ = now;
    framesLeft_ = left;
    writes_ = std::move(writes);
    left_ = std::move(backlogs);
    if (left == 0)
        state_ = State::Done;
    else if (givenUp_)
        state_ = State::GivenUp;
    else if (limit_ && now - startedAt_ >= *limit_)
        state_ = State::OutOfTime;
    else if (now - progressAt_ >= kNoProgressLimit)
        state_ = State::Stalled;
    else
        state_ = State::Waiting;
    return state_;
}

DiskQuitWait WaitForRecordingsUnattended(const DiskQuitSources& sources,
                                         const std::function<bool(std::chrono::milliseconds)>& pause,
                                         const std::function<void(const std::vector<DiskBacklog>&)>& say)
{
    DiskQuitWait wait(sources.now(), DiskQuitWait::kUnattendedLimit);
    if (wait.Update(sources.now(), sources.backlogs()) != DiskQuitWait::State::Waiting)
        return wait;
    say(wait.Left());
    while (wait.Current() == DiskQuitWait::State::Waiting) {
        if (pause(std::chrono::milliseconds(100)))
            wait.GiveUp();
        wait.Update(sources.now(), sources.backlogs());
    }
    return wait;
}

DiskQuitWait::Clock::time_point DiskClockNow()
{
    // The disk's clock wraps after 49 days: its steps are added up.
    static std::mutex lock;
    static bool started = false;
    static uint32_t last = 0;
    static DiskQuitWait::Clock::duration total{};
    const uint32_t now = SoundfileDisk::Instance().Clock().Now();
    std::lock_guard<std::mutex> guard(lock);
    if (started)
        total += std::chrono::milliseconds(MsDiff(now, last));
    started = true;
    last = now;
    return DiskQuitWait::Clock::time_point(total);
}

std::string DiskQuitWait::WaitingText(const std::vector<DiskBacklog>& left, bool fullPaths)
{
    std::string text;
    for (const DiskBacklog& backlog : left) {
        if (!text.empty())
            text += '\n';
        const std::string name = fullPaths ? '"' + backlog.path + '"' : QuotedFileName(backlog.path);
        text += "Writing the recording to " + name + ": " +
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
