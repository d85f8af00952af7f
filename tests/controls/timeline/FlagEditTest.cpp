// The preset and bool breakpoint editors under real mouse drags. Geometry: 410 x 50 pixels and
// time window 0..400, so time t stands at column t + 5; flags stand on row 35.

#include <gtest/gtest.h>

#include "controls/KSBoolBreakpointEdit.h"
#include "controls/KSPresetBreakpointEdit.h"
#include "tests/controls/timeline/TimelineTestSupport.h"

namespace {

using pf::test::EditorHost;
using pf::test::EditorWatch;
using pf::test::ListOf;
using pf::test::Move;
using pf::test::Press;
using pf::test::Release;

using Presets = std::vector<PFPresetTimepoint>;
using Bools = std::vector<PFBoolTimepoint>;

// These tests click and drag flags on a preset editor and a bool editor, then compare the bound
// list, the logged events and sometimes drawn pixels with what the gesture should have done. Both
// fixtures work alike: Use fills the fixture's own list, installs the watch and binds the editor,
// so a test calls it before any mouse event. Press, Move and Release then change the list through
// the editor, and TearDown runs the watch's check. PresetAtTime is also tested alone, without an
// editor.
TEST(PresetAtTime, AnswersThePresetInForce)
{
    const Presets three{{10, 4}, {20, 7}, {30, 9}};
    struct Case {
        Presets items;
        double t;
        int preset;
    };
    // A time equal to an inner flag still gets the preset before it (20 gives 4, not 7), while the
    // last flag's own time gets its own preset (30 gives 9). Times before the first flag take the
    // first preset, and an empty list gives 0.
    for (const Case& c : {Case{{}, 5, 0}, Case{three, 0, 4}, Case{three, 10, 4}, Case{three, 15, 4},
                          Case{three, 20, 4}, Case{three, 25, 7}, Case{three, 30, 9}, Case{three, 99, 9}})
        EXPECT_EQ(PresetAtTime(c.items, c.t), c.preset) << c.t;
}

class PresetEdit : public ::testing::Test {
protected:
    // The editor gets a pointer to the member, so a second Use refills the same list object in
    // place.
    void Use(PFPresetTimepointList l)
    {
        list = std::move(l);
        watch.Install(*host.editor, list);
        host.editor->SetTimepoints(&list);
    }
    void TearDown() override { watch.Check(); }

    EditorHost<KSPresetBreakpointEdit> host{410, 50, 400.0, 1.0, 20.0};
    PFPresetTimepointList list;
    EditorWatch<PFPresetTimepoint> watch;
};

TEST_F(PresetEdit, PlantingCopiesThePresetInForce)
{
    Use({});
    Press(host.editor, QPoint(105, 35));
    Release(host.editor, QPoint(105, 35));
    EXPECT_EQ(list.Items(), (Presets{{100, 0}})) << "an empty list plants slot 1";
    Use(ListOf<PFPresetTimepoint>({{100, 4}, {200, 7}}));
    // Rows 36 and 34 show that a plant need not hit row 35 exactly. Column 305 is time 300, after
    // the flag at 200, so it copies 7; column 55 is time 50, before every flag, so it copies the
    // first preset, 4.
    Press(host.editor, QPoint(305, 36));
    Release(host.editor, QPoint(305, 36));
    Press(host.editor, QPoint(55, 34));
    Release(host.editor, QPoint(55, 34));
    EXPECT_EQ(list.Items(), (Presets{{50, 4}, {100, 4}, {200, 7}, {300, 7}}));
    EXPECT_EQ(watch.events, (std::vector<std::string>{"begin", "end", "begin", "end"}));
}

TEST_F(PresetEdit, FlagsSwapPastNeighboursStopAtZeroAndDeleteOffThePanel)
{
    Use(ListOf<PFPresetTimepoint>({{100, 1}, {200, 2}, {300, 3}}));
    Press(host.editor, QPoint(105, 30)); // the pole of the first flag
    // The later moves mean nothing unless the press caught the flag, so a miss ends the test here.
    ASSERT_EQ(host.editor->DragIndex(), 0);
    Move(host.editor, QPoint(255, 30));
    // Column 255 is time 250, past the flag at 200, so the dragged flag is now second and the drag
    // index follows it.
    EXPECT_EQ(host.editor->DragIndex(), 1);
    Move(host.editor, QPoint(355, 30));
    Release(host.editor, QPoint(355, 30));
    EXPECT_EQ(list.Items(), (Presets{{200, 2}, {300, 3}, {350, 1}})) << "the flag keeps its preset";

    Press(host.editor, QPoint(355, 30));
    // Column -40 would be time -45, which is held at 0. Leaving sideways keeps the flag, unlike
    // row 60 below, which lies under the 50-row panel and deletes it.
    Move(host.editor, QPoint(-40, 30));
    Release(host.editor, QPoint(-40, 30));
    EXPECT_EQ(list.Items(), (Presets{{0, 1}, {200, 2}, {300, 3}}));

    Press(host.editor, QPoint(5, 30)); // the first flag deletes like any other
    Move(host.editor, QPoint(5, 60));
    Release(host.editor, QPoint(5, 60));
    EXPECT_EQ(list.Items(), (Presets{{200, 2}, {300, 3}}));
}

TEST_F(PresetEdit, TheNumberBoxChoosesAStoredPreset)
{
    Use(ListOf<PFPresetTimepoint>({{100, 1}}));
    host.editor->OnGetStoredPresets = [](unsigned& mask) { mask = 0x30; }; // slots 4 and 5 stored
    unsigned offered = 0;
    int answer = 4;
    // The answer is captured by reference, so changing it later changes what the same callback
    // returns.
    host.editor->ChoosePreset = [&](QPoint, unsigned mask) {
        offered = mask;
        return answer;
    };
    Move(host.editor, QPoint(120, 22));
    EXPECT_TRUE(host.editor->BoxRaised()) << "hovering the number raises its box";
    Move(host.editor, QPoint(106, 30));
    EXPECT_FALSE(host.editor->BoxRaised()) << "the pole lowers it";
    Press(host.editor, QPoint(120, 22));
    Release(host.editor, QPoint(120, 22));
    EXPECT_EQ(offered, 0x30u);
    EXPECT_EQ(list.Items(), (Presets{{100, 4}}));
    // A click on the number must not leave a drag running.
    EXPECT_EQ(host.editor->DragIndex(), -1);
    answer = -1;
    Press(host.editor, QPoint(120, 22));
    Release(host.editor, QPoint(120, 22));
    EXPECT_EQ(list.Items(), (Presets{{100, 4}})) << "no choice leaves the flag";
    EXPECT_TRUE(watch.events.empty()) << "no handle event for a changed preset";
}

TEST_F(PresetEdit, ASlotOutsideTheGridIsDrawnAndNeverCrashes)
{
    // 57 is past the last bit of a 32-bit mask, so even a mask with every bit set says nothing
    // about this slot.
    Use(ListOf<PFPresetTimepoint>({{100, 57}}));
    host.editor->OnGetStoredPresets = [](unsigned& mask) { mask = ~0u; };
    const QImage shown = pf::test::Grab(host.editor);
    EXPECT_EQ(shown.pixelColor(103, 25), pf::ColorOf(pf::SysColor::BtnFace)) << "the flag's pole";
}

class BoolEdit : public ::testing::Test {
protected:
    void Use(PFBoolTimepointList l)
    {
        list = std::move(l);
        watch.Install(*host.editor, list);
        host.editor->SetTimepoints(&list);
    }
    void TearDown() override { watch.Check(); }

    EditorHost<KSBoolBreakpointEdit> host{410, 50, 400.0, 1.0, 20.0};
    PFBoolTimepointList list;
    EditorWatch<PFBoolTimepoint> watch;
};

TEST_F(BoolEdit, PlantingInvertsTheValueInForce)
{
    Use({});
    Press(host.editor, QPoint(105, 35));
    Release(host.editor, QPoint(105, 35));
    EXPECT_EQ(list.Items(), (Bools{{100, true}}));
    // The flag at 100 turned the value on, so planting at 200 stores off; on the empty list the
    // value in force was off.
    Press(host.editor, QPoint(205, 37));
    Release(host.editor, QPoint(205, 37));
    EXPECT_EQ(list.Items(), (Bools{{100, true}, {200, false}}));
    const QImage shown = pf::test::Grab(host.editor);
    const QColor bar = KSTimelinePanel::Lightened(pf::ColorOf(pf::SysColor::BtnFace));
    EXPECT_EQ(shown.pixelColor(150, 33), bar) << "on between the flags";
    EXPECT_NE(shown.pixelColor(250, 33), bar) << "the bar stops at the off flag";
}

TEST_F(BoolEdit, TheLastFlagOnDrawsItsBarToTheRightEdge)
{
    Use(ListOf<PFBoolTimepoint>({{100, false}}));
    const QColor bar = KSTimelinePanel::Lightened(pf::ColorOf(pf::SysColor::BtnFace));
    // Column 409 is the panel's last; with the only flag off, no bar may reach it.
    EXPECT_NE(pf::test::Grab(host.editor).pixelColor(409, 33), bar);
    Press(host.editor, QPoint(112, 22)); // the check box
    Release(host.editor, QPoint(112, 22));
    EXPECT_EQ(list.Items(), (Bools{{100, true}}));
    EXPECT_EQ(pf::test::Grab(host.editor).pixelColor(409, 33), bar);
}

TEST_F(BoolEdit, TheCheckBoxTogglesOnlyWhenReleasedOverIt)
{
    Use(ListOf<PFBoolTimepoint>({{100, false}}));
    struct Step {
        QPoint at;
        bool pushed;
    };
    Press(host.editor, QPoint(112, 22));
    EXPECT_TRUE(host.editor->BoxPressed());
    // The pushed look follows the pointer off the box, back on and off again while the button
    // stays down. Row 45 is still inside the panel, so the last step leaves the box without
    // dragging anything away.
    for (const Step& s : {Step{QPoint(150, 22), false}, Step{QPoint(115, 20), true}, Step{QPoint(100, 45), false}}) {
        Move(host.editor, s.at);
        EXPECT_EQ(host.editor->BoxPressed(), s.pushed) << s.at.x() << "," << s.at.y();
    }
    Release(host.editor, QPoint(100, 45));
    EXPECT_EQ(list.Items(), (Bools{{100, false}})) << "released off the box: unchanged";
    EXPECT_EQ(watch.changes, 0);
    Press(host.editor, QPoint(112, 22));
    // The release is one pixel from the press but still on the box, which is enough to toggle.
    Release(host.editor, QPoint(113, 21));
    EXPECT_EQ(list.Items(), (Bools{{100, true}}));
    EXPECT_TRUE(watch.events.empty()) << "no handle event for a toggle";
}

TEST_F(BoolEdit, TheBannerZoneReachesSixColumnsBeyondTheFlag)
{
    Use(ListOf<PFBoolTimepoint>({{100, true}, {300, false}}));
    int part = 0;
    EXPECT_EQ(host.editor->HitTestFlag(105 + 27, 20, part), 0);
    EXPECT_EQ(part, 1);
    EXPECT_EQ(host.editor->HitTestFlag(105 + 28, 20, part), -1);
    // The press lands 26 columns right of the pole at 105, inside the 27 just tested. That offset
    // is dropped in the drag: column 351 gives time 346, where keeping it would give 320.
    Press(host.editor, QPoint(131, 15));
    Move(host.editor, QPoint(351, 15));
    Release(host.editor, QPoint(351, 15));
    EXPECT_EQ(list.Items(), (Bools{{300, false}, {346, true}})) << "dragged past its neighbour, the pole to the pointer";
    const QImage shown = pf::test::Grab(host.editor);
    const QColor bar = KSTimelinePanel::Lightened(pf::ColorOf(pf::SysColor::BtnFace));
    // Column 200 lay between the on flag and the off flag; now it is left of both, so its bar must
    // be gone.
    EXPECT_NE(shown.pixelColor(200, 33), bar) << "the bars follow the new order";
    EXPECT_EQ(shown.pixelColor(380, 33), bar);
}

} // namespace
