// The box the quit shows while recordings are on their way to a disk that is behind: what it
// says while it waits, and how the wait ends (the disk done, the disk making no progress for three
// seconds on a clock the test sets, Stop waiting, or a second quit signal closing it).
#include "appwindows/DiskQuitBox.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace pf {
namespace {

using State = DiskQuitWait::State;

struct FakeDisk {
    std::vector<DiskBacklog> left;
    DiskQuitWait::Clock::time_point now{};
    DiskQuitSources Sources()
    {
        return {[this] { return left; }, [this] { return now; }};
    }
};

// Runs the wait; every 10 ms while it runs, `tick` is given the box if it shows. A box still open
// after many seconds is closed (the test then fails on what the wait returns).
DiskQuitWait RunWith(FakeDisk& disk, const std::function<void(QMessageBox&)>& tick, int* ticksWithBox)
{
    QTimer timer;
    int ticks = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box->objectName() != QLatin1String(kDiskQuitBoxName))
            return;
        ++*ticksWithBox;
        if (++ticks > 6000) {
            ADD_FAILURE() << "the box never closed";
            box->done(0);
            return;
        }
        tick(*box);
    });
    timer.start(10);
    return WaitForRecordingsAtQuit(disk.Sources(), QStringLiteral("Pebblefuzz"));
}

QAbstractButton* StopButton(QMessageBox& box)
{
    for (QAbstractButton* button : box.buttons())
        if (button->text() == QStringLiteral("Stop waiting"))
            return button;
    return nullptr;
}

TEST(DiskQuitBox, NothingLeftShowsNoBox)
{
    FakeDisk disk;
    int ticks = 0;
    const DiskQuitWait wait = RunWith(disk, [](QMessageBox&) {}, &ticks);
    EXPECT_EQ(wait.Current(), State::Done);
    EXPECT_EQ(ticks, 0);
}

// The box says what is left and follows it while the disk makes progress, and closes by itself
// once the recording is in its file.
TEST(DiskQuitBox, FollowsTheProgressAndClosesWhenTheDiskIsDone)
{
    FakeDisk disk;
    disk.left = {{"/recordings/take.wav", 441000, 44100, 44100.0}};
    std::vector<QString> seen;
    int ticks = 0;
    const DiskQuitWait wait = RunWith(disk, [&](QMessageBox& box) {
        if (seen.empty() || seen.back() != box.text())
            seen.push_back(box.text());
        EXPECT_EQ(box.windowTitle(), QStringLiteral("Pebblefuzz"));
        ASSERT_NE(StopButton(box), nullptr);
        disk.now += std::chrono::seconds(2);  // within the three seconds a disk may take
        if (seen.size() == 1)
            disk.left[0].framesLeft = 220500;
        else
            disk.left.clear();
    }, &ticks);
    EXPECT_EQ(wait.Current(), State::Done);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], QStringLiteral("Writing the recording to \"take.wav\": 10.00 s left to write."));
    EXPECT_EQ(seen[1], QStringLiteral("Writing the recording to \"take.wav\": 5.00 s left to write."));
}

// The wait ends with frames unwritten: the disk made no progress for three seconds, the user
// pressed Stop waiting, or a second quit signal closed the box; what was left is kept for the
// message that says what the file holds.
TEST(DiskQuitBox, EndsWithFramesUnwritten)
{
    struct Case {
        const char* name;
        std::function<void(FakeDisk&, QMessageBox&)> act;
        State expected;
    } const cases[] = {
        {"no progress", [](FakeDisk& disk, QMessageBox&) { disk.now += std::chrono::seconds(3); }, State::Stalled},
        {"Stop waiting", [](FakeDisk&, QMessageBox& box) { StopButton(box)->click(); }, State::GivenUp},
        {"a second quit signal", [](FakeDisk&, QMessageBox& box) { box.reject(); }, State::GivenUp},
    };
    for (const Case& c : cases) {
        FakeDisk disk;
        disk.left = {{"/recordings/take.wav", 384000, 188307, 44100.0}};
        int ticks = 0;
        const DiskQuitWait wait = RunWith(disk, [&](QMessageBox& box) { c.act(disk, box); }, &ticks);
        EXPECT_EQ(wait.Current(), c.expected) << c.name;
        EXPECT_GT(ticks, 0) << c.name;
        ASSERT_EQ(wait.Left().size(), 1u) << c.name;
        EXPECT_EQ(DiskQuitWait::UnwrittenText(wait.Left()),
                  "The recording to \"take.wav\" was not written to its end: the file holds 4.27 s; the last 8.71 s "
                  "recorded are lost.")
            << c.name;
    }
}

} // namespace
} // namespace pf
