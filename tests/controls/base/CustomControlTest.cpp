/*
 * Sends synthetic mouse and key events to a CustomControl subclass and checks what arrives at its
 * overrides, its callbacks and its painted surface. The probe notes each call on entry and then
 * hands it to the base, so a test sees both the state before the base's own handling and the
 * callbacks that handling fires. Each test builds a fresh probe, so logs, capture and paint counts
 * start from nothing.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include <string>
#include <vector>

#include "controls/CustomControl.h"
#include "tests/controls/ControlTestSupport.h"

using namespace pf;
using namespace pf::test;

namespace {

// Records what the base hands on, and paints a marker pixel.
class Probe : public CustomControl {
public:
    // The 50 by 40 size decides which test points count as outside: (80, 90) and (200, 12) do,
    // (12, 30) does not.
    Probe()
    {
        resize(50, 40);
        show();
    }

    std::vector<std::string> log;
    // Gains an entry for key presses too, while captureSeen is filled by the mouse handlers only;
    // the two share indices only as long as no key is logged.
    std::vector<ShiftState> shifts;
    std::vector<bool> captureSeen;
    int paints = 0;

protected:
    // Sets a single pixel, so the rest of the surface shows what was there before Paint ran. That
    // is how a test tells an erased background from leftovers.
    void Paint(Canvas& canvas) override
    {
        ++paints;
        canvas.SetPixel(1, 1, QColor(9, 9, 9));
    }
    void MouseDown(MouseButton b, ShiftState s, int x, int y) override
    {
        log.push_back(b == MouseButton::Left ? "down L" : "down R");
        shifts.push_back(s);
        // Read before the base call, so it tells whether capture was already set when the override
        // was entered.
        captureSeen.push_back(MouseCapture());
        CustomControl::MouseDown(b, s, x, y);
    }
    void MouseMove(ShiftState s, int x, int y) override
    {
        log.push_back("move");
        shifts.push_back(s);
        captureSeen.push_back(MouseCapture());
        CustomControl::MouseMove(s, x, y);
    }
    void MouseUp(MouseButton b, ShiftState s, int x, int y) override
    {
        log.push_back("up");
        shifts.push_back(s);
        captureSeen.push_back(MouseCapture());
        CustomControl::MouseUp(b, s, x, y);
    }
    void KeyDown(int& key, ShiftState s) override
    {
        log.push_back("key");
        shifts.push_back(s);
        CustomControl::KeyDown(key, s);
    }
};

TEST(CustomControlTest, LeftPressCapturesUntilItsRelease)
{
    Probe p;
    Press(&p, {10, 10});
    Move(&p, {12, 30});
    Move(&p, {80, 90}); // outside: the capture still holds
    Release(&p, {80, 90});
    ASSERT_EQ(p.log, (std::vector<std::string>{"down L", "move", "move", "up"}));
    // The press itself already sees the capture, so it is taken before MouseDown runs, not by the
    // base's MouseDown.
    EXPECT_EQ(p.captureSeen, (std::vector<bool>{true, true, true, false}))
        << "the capture ends before the release is handled";
    EXPECT_FALSE(p.MouseCapture());
}

TEST(CustomControlTest, RightPressDoesNotCapture)
{
    Probe p;
    Press(&p, {10, 10}, {}, Qt::RightButton);
    Move(&p, {10, 20});
    Release(&p, {10, 20}, {}, Qt::RightButton);
    EXPECT_EQ(p.captureSeen, (std::vector<bool>{false, false, false}));
}

TEST(CustomControlTest, EveryMouseEventCarriesItsOwnModifiers)
{
    Probe p;
    Press(&p, {10, 10}, Qt::ShiftModifier);
    Move(&p, {10, 11}, Qt::ControlModifier);
    Move(&p, {10, 12}, Qt::AltModifier | Qt::ShiftModifier);
    Move(&p, {10, 13});
    Release(&p, {10, 13}, Qt::ControlModifier);
    ASSERT_EQ(p.shifts.size(), 5u);
    // Masks out the button bits: the first state also holds ssLeft, so comparing it whole with
    // ssShift would fail.
    const unsigned mods = ssShift | ssCtrl | ssAlt;
    EXPECT_EQ(p.shifts[0] & mods, ssShift);
    EXPECT_TRUE(p.shifts[0] & ssLeft);
    EXPECT_EQ(p.shifts[1] & mods, ssCtrl);
    EXPECT_TRUE(p.shifts[1] & ssLeft) << "the held button shows during the drag";
    EXPECT_EQ(p.shifts[2] & mods, ssAlt | ssShift);
    EXPECT_EQ(p.shifts[3] & mods, 0u);
    EXPECT_EQ(p.shifts[4] & mods, ssCtrl);
    // LastShift keeps the state of the latest event, here the release with Ctrl, not that of the
    // press.
    EXPECT_EQ(p.LastShift() & mods, ssCtrl);
}

TEST(CustomControlTest, ClickOnlyForAReleaseInside)
{
    Probe p;
    int clicks = 0;
    std::vector<std::string> order;
    p.OnClick = [&](QWidget* sender) {
        EXPECT_EQ(sender, &p);
        ++clicks;
        order.push_back("click");
    };
    p.OnMouseUp = [&](QWidget*, MouseButton, ShiftState, int, int) { order.push_back("OnMouseUp"); };
    Press(&p, {10, 10});
    Release(&p, {12, 12});
    EXPECT_EQ(clicks, 1);
    // Compared before the later presses, whose releases append further entries. The click comes
    // ahead of OnMouseUp.
    EXPECT_EQ(order, (std::vector<std::string>{"click", "OnMouseUp"}));
    Press(&p, {10, 10});
    // Only x is outside: 200 is beyond the width of 50, while 12 is within the height.
    Release(&p, {200, 12});
    EXPECT_EQ(clicks, 1) << "released outside";
    Press(&p, {10, 10}, {}, Qt::RightButton);
    Release(&p, {10, 10}, {}, Qt::RightButton);
    EXPECT_EQ(clicks, 1) << "right button";
}

TEST(CustomControlTest, EventsFireFromTheBaseHandling)
{
    Probe p;
    std::vector<std::string> seen;
    p.OnMouseDown = [&](QWidget*, MouseButton, ShiftState s, int x, int y) {
        seen.push_back("down " + std::to_string(x) + "," + std::to_string(y) + ((s & ssCtrl) ? " ctrl" : ""));
    };
    p.OnMouseMove = [&](QWidget*, ShiftState, int x, int y) {
        seen.push_back("move " + std::to_string(x) + "," + std::to_string(y));
    };
    Press(&p, {3, 4}, Qt::ControlModifier);
    Move(&p, {5, 6});
    Release(&p, {5, 6});
    // The release leaves no entry because OnMouseUp and OnClick are not set here; the base has to
    // cope with unset callbacks.
    EXPECT_EQ(seen, (std::vector<std::string>{"down 3,4 ctrl", "move 5,6"}));
}

TEST(CustomControlTest, ModifierKeyEventsIncludeTheirOwnKey)
{
    Probe p;
    // Window systems differ on whether a modifier key's own event carries that modifier.
    QKeyEvent altDown(QEvent::KeyPress, Qt::Key_Alt, Qt::NoModifier);
    QApplication::sendEvent(&p, &altDown);
    EXPECT_EQ(p.LastShift() & (ssAlt | ssShift), ssAlt);
    // The event reports Alt only, and the Shift being pressed must be added from the key itself.
    QKeyEvent shiftDown(QEvent::KeyPress, Qt::Key_Shift, Qt::AltModifier);
    QApplication::sendEvent(&p, &shiftDown);
    EXPECT_EQ(p.LastShift() & (ssAlt | ssShift), ssAlt | ssShift);
    // The opposite case: the event still reports Alt and Shift, and the key being released must be
    // taken out, which leaves Shift.
    QKeyEvent altUp(QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier | Qt::ShiftModifier);
    QApplication::sendEvent(&p, &altUp);
    EXPECT_EQ(p.LastShift() & (ssAlt | ssShift), ssShift) << "the released key is no longer held";
}

TEST(CustomControlTest, InvalidatePaintsOnceOnAnErasedSurface)
{
    Probe p;
    p.SetBackgroundColor(QColor(100, 150, 200));
    const QImage& first = p.Surface();
    EXPECT_EQ(first.size(), QSize(50, 40));
    EXPECT_EQ(first.pixelColor(1, 1), QColor(9, 9, 9));
    EXPECT_EQ(first.pixelColor(30, 30), QColor(100, 150, 200));
    // Taken after the first Surface call, so the test does not depend on how many paints creating
    // and showing the control needed.
    const int paints = p.paints;
    p.Surface();
    EXPECT_EQ(p.paints, paints) << "nothing pending, nothing painted";

    p.Invalidate();
    // The invalidation and the resize are both pending when the picture is grabbed, and together
    // they may cost one paint only. Pixel (59, 19) is the last corner of the new size and lies
    // beyond the old width, so it proves that the grown part was erased too.
    p.resize(60, 20);
    const QImage grabbed = Grab(&p);
    EXPECT_EQ(grabbed.size(), QSize(60, 20));
    EXPECT_EQ(grabbed.pixelColor(59, 19), QColor(100, 150, 200));
    EXPECT_EQ(grabbed.pixelColor(1, 1), QColor(9, 9, 9));
    EXPECT_EQ(p.paints, paints + 1);
}

TEST(CustomControlTest, HidingEndsADrag)
{
    Probe p;
    Press(&p, {10, 10});
    ASSERT_TRUE(p.MouseCapture());
    // No release is sent, so hiding alone has to end the capture.
    p.hide();
    EXPECT_FALSE(p.MouseCapture());
}

} // namespace
