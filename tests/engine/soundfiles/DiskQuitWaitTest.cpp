// The quit's wait for recordings on a disk that is behind, on a clock the test sets: it goes on
// while the disk makes progress (fewer frames left, or more stated in a header), ends when nothing
// is left, when no progress came for three seconds, or when the user gave up; and what it says
// names each file and what the file holds.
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
        uint64_t stated;    // frames its header states
        bool giveUp;        // the user stops waiting before this look
        State expected;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } const cases[] = {
        {"writes to its end", {{0, 441000, 0, false, State::Waiting}, {2999, 441000, 0, false, State::Waiting},
                               {3000, 300000, 0, false, State::Waiting}, {5000, 0, 0, false, State::Done}}},
        {"a header that grows is progress",
         {{0, 441000, 0, false, State::Waiting}, {2500, 441000, 44100, false, State::Waiting},
          {5499, 441000, 44100, false, State::Waiting}, {5500, 441000, 44100, false, State::Stalled}}},
        {"no progress from the start", {{0, 1000, 500, false, State::Waiting}, {3000, 1000, 500, false, State::Stalled}}},
        {"more frames left is no progress",
         {{0, 1000, 500, false, State::Waiting}, {1000, 2000, 500, false, State::Waiting},
          {3000, 2000, 500, false, State::Stalled}}},
        {"the user gives up", {{0, 441000, 0, false, State::Waiting}, {100, 400000, 0, true, State::GivenUp}}},
        {"nothing left wins over giving up", {{0, 441000, 0, false, State::Waiting}, {100, 0, 0, true, State::Done}}},
        {"nothing to wait for", {{0, 0, 0, false, State::Done}}},
    };
    for (const Case& c : cases) {
        DiskQuitWait wait(t0);
        for (const Step& s : c.steps) {
            if (s.giveUp)
                wait.GiveUp();
            std::vector<DiskBacklog> left;
            if (s.left > 0)
                left.push_back({"/recordings/take.wav", s.left, s.stated, 44100.0});
            EXPECT_EQ(wait.Update(t0 + std::chrono::milliseconds(s.ms), left), s.expected)
                << c.name << " at " << s.ms << " ms";
            EXPECT_EQ(wait.Current(), s.expected) << c.name;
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
