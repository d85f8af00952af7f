// The quit's wait for recordings on a disk that is behind, on a clock the test sets: it goes on
// while the disk makes progress (any write of a file completes, or fewer frames are left), ends
// when nothing is left, when no write completed for three seconds, when the user gave up, or, for
// a quit nobody watches, after ten seconds or at a second quit signal; and what it says names each
// file and what the file holds.
#include "engine/DiskQuitWait.h"

#include <gtest/gtest.h>

namespace pf {
namespace {

using State = DiskQuitWait::State;

TEST(DiskQuitWait, WaitsWhileTheDiskMakesProgress)
{
    const DiskQuitWait::Clock::time_point t0{};
    struct Step {
        int ms;             // since the wait began
        uint64_t left;      // frames left (0: the recording finished and left the list)
        uint64_t writes;    // the file's writes completed
        bool giveUp;        // the user stops waiting before this look
        State expected;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool limited = false;  // a quit nobody watches
    } const cases[] = {
        {"writes to its end", {{0, 441000, 0, false, State::Waiting}, {2999, 441000, 0, false, State::Waiting},
                               {3000, 300000, 1, false, State::Waiting}, {5000, 0, 2, false, State::Done}}},
        // A disk that takes a second for each write, the frames it writes released only every
        // third write (a header update among them): each write is progress.
        {"a write that leaves as much to write is progress",
         {{0, 441000, 0, false, State::Waiting}, {1000, 441000, 1, false, State::Waiting},
          {2000, 441000, 2, false, State::Waiting}, {3000, 441000, 3, false, State::Waiting},
          {5999, 400000, 3, false, State::Waiting}, {8999, 400000, 3, false, State::Stalled}}},
        {"no progress from the start", {{0, 1000, 7, false, State::Waiting}, {3000, 1000, 7, false, State::Stalled}}},
        {"more frames left is no progress",
         {{0, 1000, 5, false, State::Waiting}, {1000, 2000, 5, false, State::Waiting},
          {3000, 2000, 5, false, State::Stalled}}},
        {"the user gives up", {{0, 441000, 0, false, State::Waiting}, {100, 400000, 1, true, State::GivenUp}}},
        {"nothing left wins over giving up", {{0, 441000, 0, false, State::Waiting}, {100, 0, 0, true, State::Done}}},
        {"nothing to wait for", {{0, 0, 0, false, State::Done}}},
        {"a quit nobody watches waits ten seconds at most",
         {{0, 441000, 0, false, State::Waiting}, {9999, 100000, 20, false, State::Waiting},
          {10000, 90000, 21, false, State::OutOfTime}},
         true},
        {"without a limit the wait goes on while the disk writes",
         {{0, 441000, 0, false, State::Waiting}, {9999, 100000, 20, false, State::Waiting},
          {10000, 90000, 21, false, State::Waiting}, {60000, 0, 100, false, State::Done}}},
    };
    for (const Case& c : cases) {
        DiskQuitWait wait = c.limited ? DiskQuitWait(t0, DiskQuitWait::kUnattendedLimit) : DiskQuitWait(t0);
        for (const Step& s : c.steps) {
            if (s.giveUp)
                wait.GiveUp();
            std::vector<DiskBacklog> left;
            if (s.left > 0)
                left.push_back({"/recordings/take.wav", s.left, 0, 44100.0, s.writes});
            EXPECT_EQ(wait.Update(t0 + std::chrono::milliseconds(s.ms), left), s.expected)
                << c.name << " at " << s.ms << " ms";
            EXPECT_EQ(wait.Current(), s.expected) << c.name;
        }
    }
}

// Two files: a write of either is progress; a file whose writes stop while the other's go on is
// waited for as long as the other writes.
TEST(DiskQuitWait, AWriteOfAnyFileIsProgress)
{
    const DiskQuitWait::Clock::time_point t0{};
    DiskQuitWait wait(t0);
    auto at = [&](int ms, uint64_t aWrites, uint64_t bWrites) {
        return wait.Update(t0 + std::chrono::milliseconds(ms), {{"a.wav", 1000, 0, 44100.0, aWrites},
                                                                {"b.wav", 1000, 0, 44100.0, bWrites}});
    };
    EXPECT_EQ(at(0, 0, 0), State::Waiting);
    EXPECT_EQ(at(2000, 1, 0), State::Waiting);
    EXPECT_EQ(at(4000, 2, 0), State::Waiting);
    EXPECT_EQ(at(6000, 2, 1), State::Waiting);
    EXPECT_EQ(at(8999, 2, 1), State::Waiting);
    EXPECT_EQ(at(9000, 2, 1), State::Stalled);
}

// The wait of a quit by signal: no box; it says what is left once, before it waits, and ends at a
// second quit signal at once, after ten seconds of a disk that keeps writing, or when the disk is
// done; nothing is said when nothing is left.
TEST(DiskQuitWait, AQuitNobodyWatchesSaysWhatIsLeftAndEndsByItself)
{
    struct Case {
        const char* name;
        int signalAtPause;  // the pause at which a second quit signal comes (-1: none)
        int doneAtPause;    // the pause after which nothing is left (-1: never)
        State expected;
        int pauses;         // pauses the wait made
    } const cases[] = {
        {"a second quit signal", 3, -1, State::GivenUp, 4},
        {"ten seconds of a disk that keeps writing", -1, -1, State::OutOfTime, 100},
        {"the disk is done", -1, 20, State::Done, 20},
        {"nothing left", -1, 0, State::Done, 0},
    };
    for (const Case& c : cases) {
        DiskQuitWait::Clock::time_point now{};
        uint64_t writes = 0;
        int pauses = 0;
        std::vector<std::string> said;
        const DiskQuitSources sources{
            [&]() -> std::vector<DiskBacklog> {
                if (c.doneAtPause >= 0 && pauses >= c.doneAtPause)
                    return {};
                return {{"/recordings/take.wav", 88200, 44100, 44100.0, writes}};
            },
            [&] { return now; }};
        const DiskQuitWait wait = WaitForRecordingsUnattended(
            sources,
            [&](std::chrono::milliseconds limit) {
                EXPECT_LE(limit.count(), 100) << c.name;
                now += limit;
                ++writes;
                return pauses++ == c.signalAtPause;
            },
            [&](const std::vector<DiskBacklog>& left) { said.push_back(DiskQuitWait::WaitingText(left, true)); });
        EXPECT_EQ(wait.Current(), c.expected) << c.name;
        EXPECT_EQ(pauses, c.pauses) << c.name;
        if (c.pauses == 0) {
            EXPECT_TRUE(said.empty()) << c.name;
        } else {
            EXPECT_EQ(said, std::vector<std::string>{"Writing the recording to \"/recordings/take.wav\": 2.00 s left to write."})
                << c.name;
        }
    }
}

TEST(DiskQuitWait, SaysWhatIsLeftAndWhatEachFileHolds)
{
    const std::vector<DiskBacklog> left = {{"/recordings/take.wav", 384000, 188307, 44100.0},
                                           {"local.wav", 44100, 0, 44100.0}};
    EXPECT_EQ(DiskQuitWait::WaitingText(left),
              "Writing the recording to \"take.wav\": 8.70 s left to write.\n"
              "Writing the recording to \"local.wav\": 1.00 s left to write.");
    EXPECT_EQ(DiskQuitWait::UnwrittenText(left),
              "The recording to \"take.wav\" was not written to its end: the file holds 4.27 s; the last 8.71 s "
              "recorded are lost.\n\n"
              "The recording to \"local.wav\" was not written to its end: the file holds 0.00 s; the last 1.00 s "
              "recorded are lost.");
    EXPECT_EQ(DiskQuitWait::UnwrittenText({left[0]}, true),
              "The recording to \"/recordings/take.wav\" was not written to its end: the file holds 4.27 s; the last "
              "8.71 s recorded are lost.");
    // What a file holds is cut to hundredths, what is lost rounded up: a tail of one block is lost,
    // not "0.00 s".
    EXPECT_EQ(DiskQuitWait::UnwrittenText({{"tail.wav", 256, 44099, 44100.0}}),
              "The recording to \"tail.wav\" was not written to its end: the file holds 0.99 s; the last 0.01 s "
              "recorded are lost.");
    EXPECT_EQ(QuotedFileName("/a/b/c d.wav"), "\"c d.wav\"");
    EXPECT_EQ(QuotedFileName("plain.wav"), "\"plain.wav\"");
}

} // namespace
} // namespace pf
