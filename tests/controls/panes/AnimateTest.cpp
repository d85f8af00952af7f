/*
 * Plays small made-up clips through TAnimate and checks its frames, events, size and painting.
 * Clips are registered by name once for the suite, and a test then opens one with SetResName,
 * starts it with SetActive or Play, and moves it on with Step or the frame timer. The four event
 * hooks write into one list, which tests clear after their preparation so that only the calls
 * under test are compared. Frames are numbered from 1, and 0 stands for no clip. The last test
 * runs the real 27-frame clip with the settings of the progress dialog.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/Align.h"
#include "controls/Animate.h"
#include "tests/controls/ControlTestSupport.h"

using namespace pf::test;

namespace {

// Index 0 holds the colour of frame 1, so frame n shows kFrameColors[n - 1].
const QColor kFrameColors[3] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)};

// Three frames of 10 x 8 in red, green and blue; the left column of each is transparent.
AnimationClip ThreeFrames()
{
    AnimationClip clip;
    // Short enough for one run of three frames to end far within the five seconds the timer test
    // allows.
    clip.frameIntervalMs = 5;
    clip.background = QColor(255, 255, 255);
    for (const QColor& c : kFrameColors) {
        QImage frame(10, 8, QImage::Format_ARGB32_Premultiplied);
        frame.fill(c);
        // Column 0 lets the painting test see what lies behind a frame: the control's background,
        // or the clip's own white.
        for (int y = 0; y < 8; ++y)
            frame.setPixelColor(0, y, Qt::transparent);
        clip.frames.push_back(frame);
    }
    return clip;
}

using Events = std::vector<std::string>;

class AnimateTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. Registration is by name and outlives the
    // single TAnimate objects.
    static void SetUpTestSuite()
    {
        pf::RegisterAnimationClip("TestClip", &ThreeFrames);
        // The numbered source, which AnEmptySourceClosesTheClip opens with SetResId(7).
        pf::RegisterAnimationClip("#7", &ThreeFrames);
        // The second frame is 4 x 4 among frames of 10 x 8, a clip that opening has to refuse.
        pf::RegisterAnimationClip("Ragged", [] {
            AnimationClip clip = ThreeFrames();
            clip.frames[1] = QImage(4, 4, QImage::Format_ARGB32_Premultiplied);
            return clip;
        });
    }

    void SetUp() override
    {
        animate = std::make_unique<TAnimate>();
        animate->OnOpen = [this](QWidget* s) { Log(s, "open"); };
        animate->OnClose = [this](QWidget* s) { Log(s, "close"); };
        animate->OnStart = [this](QWidget* s) { Log(s, "start"); };
        animate->OnStop = [this](QWidget* s) { Log(s, "stop"); };
    }

    void Log(QWidget* sender, const char* what)
    {
        // Each event has to name the control itself as its sender, so this is checked with every
        // logged event.
        EXPECT_EQ(sender, animate.get());
        events.push_back(what);
    }

    // With a 10 x 8 control this is pixel (5, 4), clear of the transparent column, so it shows the
    // colour of the current frame.
    QColor Middle() { return animate->Surface().pixelColor(animate->width() / 2, animate->height() / 2); }

    std::unique_ptr<TAnimate> animate;
    Events events;
};

TEST_F(AnimateTest, Defaults)
{
    EXPECT_EQ(animate->size(), QSize(100, 80));
    EXPECT_TRUE(animate->AutoSize());
    EXPECT_TRUE(animate->Center());
    EXPECT_TRUE(animate->Transparent());
    EXPECT_FALSE(animate->Timers());
    EXPECT_FALSE(animate->Active());
    EXPECT_FALSE(animate->Open());
    EXPECT_EQ(animate->StartFrame(), 1);
    EXPECT_EQ(animate->StopFrame(), 0);
    EXPECT_EQ(animate->Repetitions(), 0);
    EXPECT_EQ(animate->CurrentFrame(), 0);
}

TEST_F(AnimateTest, NamingAClipOpensItAtItsFirstFrame)
{
    // Opening replaces this value with the clip's frame count, so 27 becomes 3.
    animate->SetStopFrame(27); // as a dialog sets it before the clip
    events.clear();
    animate->SetResName("testclip"); // names do not depend on case
    EXPECT_TRUE(animate->Open());
    EXPECT_EQ(animate->FrameCount(), 3);
    EXPECT_EQ(animate->FrameWidth(), 10);
    EXPECT_EQ(animate->FrameHeight(), 8);
    EXPECT_EQ(animate->StopFrame(), 3) << "the clip's frame count, whatever was set";
    EXPECT_EQ(animate->StartFrame(), 1);
    EXPECT_EQ(animate->CurrentFrame(), 1);
    // Opening a source reports a close first, even here where no clip was open.
    EXPECT_EQ(events, (Events{"close", "open"}));
    EXPECT_EQ(animate->size(), QSize(10, 8)) << "AutoSize takes the frame size";
    EXPECT_EQ(Middle(), kFrameColors[0]);

    animate->SetResName("testclip");
    EXPECT_EQ(events.size(), 2u) << "the same name again changes nothing";
}

TEST_F(AnimateTest, ActivePlaysEndlesslyAndStopsOnceWhenCleared)
{
    animate->SetResName("TestClip");
    events.clear();
    animate->SetActive(true);
    EXPECT_TRUE(animate->Active());
    EXPECT_EQ(events, (Events{"start"}));
    std::vector<int> shown;
    // Steps are made by hand without running the event loop, so the frame timer cannot add any.
    // Seven steps from frame 1 wrap after frame 3 and end on frame 2.
    for (int i = 0; i < 7; ++i) {
        animate->Step();
        shown.push_back(animate->CurrentFrame());
    }
    EXPECT_EQ(shown, (std::vector<int>{2, 3, 1, 2, 3, 1, 2}));
    EXPECT_EQ(Middle(), kFrameColors[1]);
    EXPECT_TRUE(animate->Active());

    animate->SetActive(false);
    EXPECT_FALSE(animate->Active());
    EXPECT_EQ(events, (Events{"start", "stop"}));
    EXPECT_EQ(animate->CurrentFrame(), 1) << "the start frame is shown";
    // A step while stopped leaves the frame alone, and clearing Active a second time logs no
    // second stop.
    animate->Step();
    EXPECT_EQ(animate->CurrentFrame(), 1);
    animate->SetActive(false);
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(AnimateTest, AClipEndsByItselfAfterItsRepetitions)
{
    animate->SetResName("TestClip");
    animate->SetRepetitions(2);
    events.clear();
    animate->SetActive(true);
    std::vector<int> shown{animate->CurrentFrame()};
    // The bound of 10 keeps a clip that fails to stop from hanging the test.
    for (int i = 0; i < 10 && animate->Active(); ++i) {
        animate->Step();
        shown.push_back(animate->CurrentFrame());
    }
    // The list starts with the frame shown before any step. Five steps finish the second pass, and
    // the sixth ends playback and leaves frame 3 showing, so 3 appears twice.
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 1, 2, 3, 3}));
    EXPECT_FALSE(animate->Active());
    EXPECT_EQ(events, (Events{"start", "stop"}));
}

TEST_F(AnimateTest, TheFrameTimerPlaysTheClip)
{
    animate->SetResName("TestClip");
    animate->SetRepetitions(1);
    events.clear();
    animate->SetActive(true);
    // qWaitFor runs the event loop, which the frame timer needs in order to fire. It gives up
    // after five seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !animate->Active(); }, 5000));
    EXPECT_EQ(events, (Events{"start", "stop"}));
    EXPECT_EQ(animate->CurrentFrame(), 3);
}

TEST_F(AnimateTest, EndlessForZeroAndMinusOne)
{
    animate->SetResName("TestClip");
    for (int reps : {0, -1}) {
        animate->SetRepetitions(reps);
        animate->SetActive(true);
        // Thirty steps are ten passes through three frames.
        for (int i = 0; i < 30; ++i)
            animate->Step();
        EXPECT_TRUE(animate->Active()) << reps;
        animate->SetActive(false);
    }
}

TEST_F(AnimateTest, PlayRefusesARangeOutsideTheClip)
{
    animate->SetResName("TestClip");
    events.clear();
    // In order: the end lies past frame 3, the range runs backwards, it starts before frame 1, and
    // it lies wholly past the clip.
    const int ranges[][2] = {{2, 5}, {3, 2}, {0, 2}, {4, 4}};
    for (const auto& r : ranges) {
        animate->Play(r[0], r[1], 1);
        EXPECT_FALSE(animate->Active()) << r[0] << ".." << r[1];
    }
    // A refused range is silent, with neither an exception nor an event.
    EXPECT_TRUE(events.empty());
    animate->Play(2, 3, 1);
    EXPECT_TRUE(animate->Active());
    EXPECT_EQ(animate->CurrentFrame(), 2);
}

TEST_F(AnimateTest, StartFrameStopsAndShowsThatFrame)
{
    animate->SetResName("TestClip");
    animate->SetActive(true);
    events.clear();
    // Setting the start frame during playback ends it, which logs the one stop expected below.
    animate->SetStartFrame(2);
    EXPECT_FALSE(animate->Active());
    EXPECT_EQ(events, (Events{"stop"}));
    EXPECT_EQ(animate->CurrentFrame(), 2);
    animate->SetActive(true);
    // Playback now covers frames 2 and 3, so the first step shows 3 and the second goes back to 2.
    animate->Step();
    animate->Step();
    EXPECT_EQ(animate->CurrentFrame(), 2) << "playing wraps to the start frame";
}

TEST_F(AnimateTest, AutoSizeFollowsTheDockedSide)
{
    // The side is set before the clip is opened, because opening is what applies the size. Docked
    // at the top the width of 100 stays; docked left the height of 80 stays.
    pf::SetControlAlign(animate.get(), alTop);
    animate->SetResName("TestClip");
    EXPECT_EQ(animate->size(), QSize(100, 8)) << "docked top: only the height";

    TAnimate left;
    pf::SetControlAlign(&left, alLeft);
    left.SetResName("TestClip");
    EXPECT_EQ(left.size(), QSize(10, 80));

    TAnimate fixed;
    fixed.SetAutoSize(false);
    fixed.SetResName("TestClip");
    EXPECT_EQ(fixed.size(), QSize(100, 80));
    // Turning AutoSize on with a clip already open takes the frame size at once.
    fixed.SetAutoSize(true);
    EXPECT_EQ(fixed.size(), QSize(10, 8));
    // The empty name closes the clip, and AutoSize then has no frame size to hold the control to.
    fixed.SetResName("");
    fixed.resize(50, 40);
    EXPECT_EQ(fixed.size(), QSize(50, 40)) << "a closed clip fixes no size";
}

TEST_F(AnimateTest, FramesAreCentredAndTransparentWhereTheClipIs)
{
    animate->SetAutoSize(false);
    // Centring puts the 10 x 8 frame at (20 - 10) / 2 = 5 and (20 - 8) / 2 = 6. Columns 5 to 14
    // and rows 6 to 13 belong to it, and column 5 is the transparent one.
    animate->resize(20, 20);
    animate->SetResName("TestClip");
    const QImage& img = animate->Surface(); // the frame from (5, 6) to (15, 14)
    EXPECT_EQ(img.pixelColor(6, 6), kFrameColors[0]);
    EXPECT_EQ(img.pixelColor(14, 13), kFrameColors[0]);
    EXPECT_EQ(img.pixelColor(15, 13), animate->Background());
    EXPECT_EQ(img.pixelColor(6, 5), animate->Background());
    EXPECT_EQ(img.pixelColor(5, 6), animate->Background()) << "transparent pixels show the control";
    animate->SetTransparent(false);
    EXPECT_EQ(animate->Surface().pixelColor(5, 6), QColor(255, 255, 255)) << "the clip's own background";
    // Without centring the frame starts at (0, 0), so x = 1 is its first opaque column and x = 10
    // the first one past it.
    animate->SetCenter(false);
    EXPECT_EQ(animate->Surface().pixelColor(1, 0), kFrameColors[0]);
    EXPECT_EQ(animate->Surface().pixelColor(10, 0), animate->Background());
}

TEST_F(AnimateTest, SourcesThatCannotBeOpenedRaiseAndKeepThePreviousOne)
{
    EXPECT_THROW(animate->SetActive(true), EAnimateError) << "nothing to play";
    EXPECT_FALSE(animate->Active());

    animate->SetResName("TestClip");
    animate->SetActive(true);
    events.clear();
    try {
        // The failed file stops and closes the playing clip, then the earlier source is opened
        // again, which gives the order stop, close, open. FileName and ResName must both read as
        // before the attempt.
        animate->SetFileName("/tmp/some clip.avi");
        ADD_FAILURE() << "a clip file opened";
    } catch (const EAnimateError& e) {
        EXPECT_STREQ(e.what(), "Can't open AVI");
    }
    EXPECT_EQ(animate->FileName(), "");
    EXPECT_EQ(animate->ResName(), "TestClip");
    EXPECT_TRUE(animate->Open()) << "the previous clip shows again";
    EXPECT_EQ(events, (Events{"stop", "close", "open"}));

    // An unknown clip name, unlike the failed file above, leaves the control closed, so the Seek
    // below has nothing to show and raises.
    EXPECT_THROW(animate->SetResName("NoSuchClip"), EAnimateError);
    EXPECT_FALSE(animate->Open());
    EXPECT_THROW(animate->SetResName("Ragged"), EAnimateError) << "frames of different sizes";
    EXPECT_THROW(animate->Seek(1), EAnimateError);
}

TEST_F(AnimateTest, AnEmptySourceClosesTheClip)
{
    animate->SetResId(7);
    EXPECT_TRUE(animate->Open());
    EXPECT_EQ(animate->FrameCount(), 3);
    animate->SetActive(true);
    events.clear();
    animate->SetResId(0);
    EXPECT_FALSE(animate->Open());
    EXPECT_FALSE(animate->Active());
    // A playing clip is stopped before it is closed. At the end of this test the clip is idle, so
    // only close is logged.
    EXPECT_EQ(events, (Events{"stop", "close"}));
    EXPECT_EQ(animate->CurrentFrame(), 0);
    EXPECT_EQ(Middle(), animate->Background());

    animate->SetResName("TestClip");
    events.clear();
    animate->SetResName("");
    EXPECT_EQ(events, (Events{"close"}));
}

TEST_F(AnimateTest, TheExportDialogsClip)
{
    const auto clip = pf::LoadAnimationClip("FileGenerationAvi");
    ASSERT_TRUE(clip.has_value());
    // An ASSERT, because frame index 26 is read below.
    ASSERT_EQ(clip->frames.size(), 27u);
    EXPECT_EQ(clip->frames[0].size(), QSize(256, 32));
    EXPECT_NE(clip->frames[0], clip->frames[1]);
    EXPECT_NE(clip->frames[0], clip->frames[26]);

    // As the progress dialog uses it: 256 x 32, endless, stop frame 27.
    animate->setGeometry(15, 15, 256, 32);
    animate->SetRepetitions(-1);
    // Set before the clip as in the dialog. Opening sets the stop frame to the clip's frame count,
    // which is 27 as well.
    animate->SetStopFrame(27);
    animate->SetResName("FileGenerationAvi");
    EXPECT_EQ(animate->size(), QSize(256, 32));
    animate->SetActive(true);
    for (int i = 0; i < 60; ++i)
        animate->Step();
    EXPECT_TRUE(animate->Active());
    // Sixty steps from frame 1 make two full passes of 27 and 6 more, so frame 7 shows.
    EXPECT_EQ(animate->CurrentFrame(), 1 + 60 % 27);
    animate->SetActive(false);
    EXPECT_FALSE(animate->Active());
}

} // namespace
