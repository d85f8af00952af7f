/*
 * Drives the note chooser window through ChooseNote and checks the note it returns, where the
 * window appears and how it grows with the keyboard. Choose installs a runner that plays the user:
 * ChooseNote hands it the window, it records position, sizes and panel text, lets the test act,
 * and then records whether the window is still visible. Tests read those fixture fields after the
 * call. Notes are numbered twelve to an octave, so 36 is c3 and 60 is c5, and a cancel comes back
 * as -1. Two tests also build TPianoNotes directly and call Prepare.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <QLabel>
#include <QPushButton>

#include "controls/KSPianoKeyboard.h"
#include "controls/ScreenGeometry.h"
#include "controls/TPianoNotes.h"
#include "tests/controls/ControlTestSupport.h"

using namespace pf::test;

namespace {

// Runs ChooseNote with the user's part played by act on the shown window; the window is gone
// when ChooseNote returns, so act records what a test wants to look at afterwards.
class NoteChooserTest : public ::testing::Test {
protected:
    void SetUp() override { pf::SetScreenGeometry(&screen_); }
    // The last runner and the screen pointer both refer to this fixture, so they are withdrawn
    // before its members are destroyed.
    void TearDown() override
    {
        pf::SetNoteChooserRunner({});
        pf::SetScreenGeometry(nullptr);
    }

    int Choose(int x, int y, int note, int bottom, int range, std::function<void(TPianoNotes&)> act)
    {
        pf::SetNoteChooserRunner([&](TPianoNotes& w) {
            ++runs_;
            // Measured before act, which may rename the panel or close the window, so panelText_
            // holds the name of the starting note.
            shownAt_ = w.pos();
            size_ = w.size();
            keyboardWidth_ = w.Keyboard()->width();
            cancelWidth_ = w.CancelButton()->width();
            panelText_ = w.NamePanel()->text().toStdString();
            act(w);
            visibleAfter_ = w.isVisible();
        });
        return ChooseNote(x, y, note, bottom, range);
    }

    pf::FixedScreenGeometry screen_{QSize(1024, 768)};
    int runs_ = 0;
    QPoint shownAt_;
    QSize size_;
    int keyboardWidth_ = 0;
    int cancelWidth_ = 0;
    std::string panelText_;
    // Starts true, so false means a runner really saw the window hidden.
    bool visibleAfter_ = true;
};

// Key 60 (c5) on the chooser's keyboard with bottom key 12: white key 35 from key 0, view 70.
const QPoint kKey60(285, 50);

TEST_F(NoteChooserTest, ReleasingOnAKeyChoosesIt)
{
    std::string nameBeforeRelease;
    const int note = Choose(500, 400, 36, 12, 65, [&](TPianoNotes& w) {
        Press(w.Keyboard(), kKey60);
        nameBeforeRelease = w.NamePanel()->text().toStdString();
        // The press has already renamed the panel; the choice itself is made by the release.
        Release(w.Keyboard(), kKey60);
    });
    EXPECT_EQ(runs_, 1);
    EXPECT_EQ(panelText_, "c3") << "the first note is named at once";
    EXPECT_EQ(nameBeforeRelease, "c5");
    EXPECT_EQ(note, 60);
    EXPECT_FALSE(visibleAfter_);
}

TEST_F(NoteChooserTest, AGlideRenamesThePanelAndAnyButtonChooses)
{
    std::string named;
    const int note = Choose(500, 400, 36, 12, 84, [&](TPianoNotes& w) {
        Press(w.Keyboard(), kKey60, {}, Qt::RightButton);
        Move(w.Keyboard(), QPoint(kKey60.x() + 4, 10)); // onto c#5
        named = w.NamePanel()->text().toStdString();
        // x 289 is 9 pixels into the octave that starts at 280, within c#'s 6 to 13, and y 10 is
        // high enough for a black key. The result is still 60: the pressed key counts, not the one
        // under the release point.
        Release(w.Keyboard(), QPoint(kKey60.x() + 4, 10), {}, Qt::RightButton);
    });
    EXPECT_EQ(named, "c5") << "a right press does not capture, so no glide";
    EXPECT_EQ(note, 60);
}

TEST_F(NoteChooserTest, CancelEscapeAndDeactivationReturnMinusOne)
{
    const std::function<void(TPianoNotes&)> cancels[] = {
        [](TPianoNotes& w) { QTest::mouseClick(w.CancelButton(), Qt::LeftButton); },
        [](TPianoNotes& w) { QTest::keyClick(&w, Qt::Key_Escape); },
        [](TPianoNotes& w) {
            QEvent deactivate(QEvent::WindowDeactivate);
            // sendEvent delivers at once, so the window has reacted before the runner reads
            // visibleAfter_.
            QApplication::sendEvent(&w, &deactivate);
        },
        // Moving over the keys first changes nothing about a cancel.
        [](TPianoNotes& w) {
            // Without a release the press is not yet a choice, so reject gives -1 and not 60.
            Press(w.Keyboard(), kKey60);
            w.reject();
        },
    };
    int i = 0;
    for (const auto& cancel : cancels) {
        // Set again for each pass; the false left by the previous cancel would hide a window that
        // stayed open.
        visibleAfter_ = true;
        EXPECT_EQ(Choose(500, 400, 48, 12, 65, cancel), -1) << "way " << i;
        EXPECT_FALSE(visibleAfter_) << "way " << i;
        ++i;
    }
}

TEST_F(NoteChooserTest, WindowIsCentredOnThePointAndKeptOnTheScreen)
{
    const auto shownFor = [&](QPoint p) {
        Choose(p.x(), p.y(), 60, 12, 65, [](TPianoNotes& w) { w.reject(); });
        return shownAt_;
    };
    // This call also fills size_, which the next two lines read, so it has to come first.
    EXPECT_EQ(shownFor({0, 0}), QPoint(0, 0));
    const int w = size_.width();
    const int h = size_.height();
    EXPECT_EQ(shownFor({500, 300}), QPoint(500 - w / 2, 300 - h / 2));
    EXPECT_EQ(shownFor({1024, 768}), QPoint(1024 - w, 768 - h));
    EXPECT_EQ(shownFor({-50, 760}), QPoint(0, 768 - h));
    EXPECT_EQ(shownFor({1010, 5}), QPoint(1024 - w, 0));

    // Halves are truncated toward zero.
    struct Case {
        QPoint middle;
        QSize window;
        QPoint topLeft;
    };
    // A 5 x 7 window around 100,100 moves back by 5 / 2 = 2 and 7 / 2 = 3, giving 98,97. A 10 x 10
    // one around 639,479 would start at 634,474 and is pulled back to 640 - 10 and 480 - 10.
    const Case cases[] = {
        {{100, 100}, {5, 7}, {98, 97}},
        {{2, 3}, {5, 7}, {0, 0}},
        {{640, 480}, {10, 10}, {630, 470}},
        {{639, 479}, {10, 10}, {630, 470}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TPianoNotes::Placement(c.middle, c.window, QSize(640, 480)), c.topLeft)
            << c.middle.x() << "," << c.middle.y();
}

TEST_F(NoteChooserTest, WindowWidensWithTheKeyboard)
{
    Choose(500, 400, 60, 12, 65, [](TPianoNotes& w) { w.reject(); });
    const int narrowKeyboard = keyboardWidth_;
    const int narrowCancel = cancelWidth_;
    // 38 white keys of 10 pixels plus 3. The 84 keys below are seven octaves, so 49 white keys and
    // 493 pixels.
    EXPECT_EQ(narrowKeyboard, 383);
    EXPECT_EQ(size_.width(), narrowKeyboard);

    Choose(500, 400, 60, 12, 84, [](TPianoNotes& w) { w.reject(); });
    EXPECT_EQ(keyboardWidth_, 493);
    EXPECT_EQ(size_.width(), keyboardWidth_);
    EXPECT_EQ(cancelWidth_ - narrowCancel, keyboardWidth_ - narrowKeyboard);

    // A bottom key f with 65 keys tops out at a#: rounded down to a, one key and one white key
    // fewer, though the key range asked for is the same as the window's first one.
    TPianoNotes w;
    // 17 + 65 = 82 is a#, so the top drops to 81, the range to 64 and the width to 37 * 10 + 3.
    w.Prepare(60, 17, 65);
    EXPECT_EQ(w.Keyboard()->KeyRange(), 64);
    EXPECT_EQ(w.Keyboard()->width(), 373);
    EXPECT_EQ(w.width(), 373);
}

TEST_F(NoteChooserTest, EveryTextShowsWholeAtTheProgramsFontAndALargerOne)
{
    // 0 keeps the font the window starts with. The larger font is set before Prepare, so the
    // layout has to allow for it.
    for (int pixels : {0, 24}) {
        TPianoNotes w;
        if (pixels > 0) {
            QFont large = w.font();
            large.setPixelSize(pixels);
            w.setFont(large);
        }
        w.Prepare(121, 12, 115); // c#10: the widest name
        EXPECT_EQ(w.windowTitle(), "Select A Note...");
        EXPECT_EQ(w.NamePanel()->text(), "c#10");
        for (QWidget* part : {static_cast<QWidget*>(w.NamePanel()), static_cast<QWidget*>(w.CancelButton())}) {
            const std::string name = part->objectName().toStdString() + " at " + std::to_string(pixels);
            EXPECT_GE(part->width(), part->sizeHint().width()) << name;
            EXPECT_GE(part->height(), part->sizeHint().height()) << name;
            // QRect::right() is left + width - 1, so width() - 1 is the last column inside the
            // window.
            EXPECT_LE(part->geometry().right(), w.width() - 1) << name;
            EXPECT_LE(part->geometry().bottom(), w.height() - 1) << name;
        }
        EXPECT_FALSE(w.NamePanel()->geometry().intersects(w.CancelButton()->geometry()));
        EXPECT_EQ(w.CancelButton()->focusPolicy(), Qt::NoFocus);
    }
}

} // namespace
