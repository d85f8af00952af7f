/*
 * Checks how KSPianoKeyboard sizes itself, finds the key under a point, keeps its selection in
 * three input modes and draws it. ChooserKeyboard builds a shown keyboard of known geometry, On
 * turns a key number into a point on it, and the mouse helpers act at that point; Selection and
 * Recorder then show the outcome. Mouse input reports changes, while calls from code alter the
 * selection silently. The pixel numbers here depend on a height of 65 and a bottom key of 12, so
 * changing ChooserKeyboard means working out On and the expected offsets again.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "controls/KSPianoKeyboard.h"
#include "tests/controls/ControlTestSupport.h"

using namespace pf::test;

namespace {

// The note chooser's keyboard: 65 high, keys 12..77, AutoSize. White keys are 10 wide and the
// view starts 70 pixels into the strip, so key 12 is hit from x = 0 to 9.
std::unique_ptr<KSPianoKeyboard> ChooserKeyboard(KSDWKeyboardMode mode = kbSingle)
{
    auto k = std::make_unique<KSPianoKeyboard>();
    k->SetBounds(0, 0, 383, 65);
    k->SetAutoSize(true);
    k->SetBottomKey(12);
    k->SetKeyRange(65);
    // The mode comes last. Raising the bottom key to 12 in single mode has dropped the initial key
    // 1 and selected 12, so kbMultiple starts with 12 selected, while kbMomentary clears it.
    k->SetInputMode(mode);
    k->show();
    return k;
}

// A point inside a key of the chooser keyboard: low on a white key, high on a black one.
QPoint On(int key)
{
    // Both tables give x within an octave, indexed by semitone. A 0 marks a semitone of the other
    // colour, which works because no probe point lies at x 0.
    static const int kWhiteX[12] = {5, 0, 15, 0, 25, 35, 0, 45, 0, 55, 0, 65};
    static const int kBlackX[12] = {0, 9, 0, 21, 0, 0, 39, 0, 50, 0, 61, 0};
    // Octaves are counted from key 12, so key must not be lower. Key 60 gives octave 4 and
    // semitone 0, hence 285,50; key 13 gives 9,10.
    const int octave = (key - 12) / 12;
    const int s = key % 12;
    const bool white = kWhiteX[s] != 0;
    return {70 * octave + (white ? kWhiteX[s] : kBlackX[s]), white ? 50 : 10};
}

// The handlers capture this, so a Recorder must stay alive and in place while events are sent to
// its keyboard.
struct Recorder {
    int changes = 0;
    int downs = 0;
    int moves = 0;
    void Attach(KSPianoKeyboard& k)
    {
        k.OnChange = [this](QWidget*) { ++changes; };
        k.OnMouseDown = [this](QWidget*, pf::MouseButton, pf::ShiftState, int, int) { ++downs; };
        k.OnMouseMove = [this](QWidget*, pf::ShiftState, int, int) { ++moves; };
    }
};

// The keyboard holds its selection in ascending order, so tests compare with a sorted list
// whatever order the keys were pressed in.
std::vector<int> Selection(const KSPianoKeyboard& k)
{
    std::vector<int> keys;
    for (int i = 0; i < k.SelectedKeysCount(); ++i)
        keys.push_back(k.SelectedKeys(i));
    return keys;
}

TEST(KSPianoKeyboard, NewKeyboardHasKeyOneSelectedInSingleMode)
{
    KSPianoKeyboard k;
    EXPECT_EQ(k.SelectedKey(), 1);
    EXPECT_EQ(k.SelectedKeysCount(), 1);
    EXPECT_EQ(k.BottomKey(), 1);
    EXPECT_EQ(k.KeyRange(), 64);
    EXPECT_EQ(k.InputMode(), kbSingle);
    EXPECT_FALSE(k.AutoSize());
}

TEST(KSPianoKeyboard, AutoSizeFollowsHeightAndRoundsTheTopKeyDownToWhite)
{
    struct Case {
        int height, bottom, range;
        int white, black, blackHeight, rangeAfter, width;
    };
    // The top key is bottom + range: 12 + 25 = 37 is c#, so the range drops to 24, while 12 + 23 =
    // 35 is b and stays. 12 + 200 is cut at 127, leaving 115. The width is the white keys times
    // their width plus 3, as in 38 * 10 + 3 = 383.
    const Case cases[] = {
        {65, 12, 65, 10, 7, 37, 65, 383},
        {53, 12, 24, 8, 7, 30, 24, 115},
        {53, 12, 25, 8, 7, 30, 24, 115}, // top key c# becomes c
        {53, 12, 23, 8, 7, 30, 23, 115}, // top key b stays
        {65, 12, 200, 10, 7, 37, 115, 10 * 67 + 3}, // nothing above key 127
        // Squeezed flat: every measure stays at least one pixel.
        {5, 12, 24, 1, 1, 1, 24, 14 + 3},
        {2, 12, 24, 1, 1, 1, 24, 14 + 3},
    };
    for (const Case& c : cases) {
        KSPianoKeyboard k;
        k.SetBottomKey(c.bottom);
        k.SetKeyRange(c.range);
        // The width of 50 does not survive: AutoSize replaces it and leaves the height alone.
        k.SetBounds(0, 0, 50, c.height);
        k.SetAutoSize(true);
        EXPECT_EQ(k.WhiteKeyWidth(), c.white) << c.height;
        EXPECT_EQ(k.BlackKeyWidth(), c.black) << c.height;
        EXPECT_EQ(k.BlackKeyHeight(), c.blackHeight) << c.height;
        EXPECT_EQ(k.KeyRange(), c.rangeAfter) << c.height << " " << c.range;
        EXPECT_EQ(k.width(), c.width) << c.height << " " << c.range;
        EXPECT_EQ(k.height(), c.height);
    }
}

TEST(KSPianoKeyboard, BlackKeysSitBesideTheMiddleOfTheirGaps)
{
    auto k = ChooserKeyboard();
    // White keys meet at multiples of 10, and a black key 7 wide centred there would start about 3
    // pixels earlier, as g# does at 47. c# and f# start one pixel further left, at 6 and 36, d#
    // and a# one further right, at 18 and 58.
    const int expected[12] = {0, 6, 10, 18, 20, 30, 36, 40, 47, 50, 58, 60};
    for (int s = 0; s < 12; ++s)
        EXPECT_EQ(k->KeyOffset(s), expected[s]) << "semitone " << s;
    // Key 12 lies seven white keys of 10 pixels above key 0.
    EXPECT_EQ(k->ViewOffset(), 70);
}

TEST(KSPianoKeyboard, HitTestFindsBlackKeysOverWhiteOnes)
{
    auto k = ChooserKeyboard();
    struct Case {
        int x, y, key;
    };
    // For white keys, x plus the view of 70 is divided by 10: 379 gives 44, six octaves and an e,
    // which is key 76. The outermost 2 pixels on the left and 3 on the right hit nothing. 76 at y
    // 10 is 70 + 6, the c# of the next octave.
    const Case cases[] = {
        {1, 50, 0},   {2, 50, 12},  {9, 50, 12},  {10, 50, 14}, // white keys, left edge
        {5, 10, 12},  {6, 10, 13},  {13, 10, 13}, {14, 10, 14}, // c# spans 6..13 above the line
        {6, 36, 13},  {6, 37, 12},                               // below the black keys: white
        {18, 10, 15}, {25, 10, 15}, {26, 10, 16},               // d# and e
        {36, 10, 18}, {47, 10, 20}, {54, 10, 20}, {58, 10, 22}, {65, 10, 22}, {66, 10, 23},
        {76, 10, 25}, {285, 50, 60},                             // next octave; c5
        {379, 50, 76}, {380, 50, 0},                             // right edge: width - 4
    };
    for (const Case& c : cases)
        EXPECT_EQ(k->HitTest(c.x, c.y), c.key) << "(" << c.x << ", " << c.y << ")";
    for (int key : {12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 37, 60, 70})
        EXPECT_EQ(k->HitTest(On(key).x(), On(key).y()), key) << "probe point of key " << key;

    // Key 0 and keys past 127 are no keys.
    KSPianoKeyboard low;
    low.SetBounds(0, 0, 2000, 65);
    // 0 is also the answer for no key, so key 0 itself cannot be hit.
    EXPECT_EQ(low.HitTest(5, 50), 0);
    EXPECT_EQ(low.HitTest(1300, 50), 0); // 137 white keys in
    low.SetBottomKey(120);
    // The view now starts at white key 70, and 45 / 10 adds 4. White key 74 is ten octaves and a
    // g, which is key 127.
    EXPECT_EQ(low.HitTest(45, 50), 127);
    EXPECT_EQ(low.HitTest(55, 50), 0); // a above 127
}

TEST(KSPianoKeyboard, FlatKeyboardTakesPressesSafely)
{
    KSPianoKeyboard k;
    k.SetBounds(0, 0, 100, 4);
    k.show();
    Recorder r;
    r.Attach(k);
    // The black keys are one pixel high here, so y 2 is already below them and a white key is hit.
    Press(&k, {20, 2});
    Release(&k, {20, 2});
    EXPECT_EQ(k.SelectedKey(), 35); // one pixel per white key: white key 20 from key 0 is b2
    EXPECT_EQ(r.changes, 1);
}

TEST(KSPianoKeyboard, SingleModeReportsEveryPressAndFollowsAGlide)
{
    auto k = ChooserKeyboard();
    Recorder r;
    r.Attach(*k);
    Press(k.get(), On(14));
    EXPECT_EQ(k->SelectedKey(), 14);
    EXPECT_EQ(r.changes, 1);
    EXPECT_EQ(r.downs, 1);
    Release(k.get(), On(14));
    Press(k.get(), On(14));
    EXPECT_EQ(k->SelectedKey(), 14);
    EXPECT_EQ(r.changes, 2) << "pressing the selected key again still reports";
    // The button is still down from the second press, so these moves glide.
    Move(k.get(), On(15));
    Move(k.get(), On(15));
    Move(k.get(), On(17));
    EXPECT_EQ(k->SelectedKey(), 17);
    EXPECT_EQ(Selection(*k), std::vector<int>{17});
    EXPECT_EQ(r.changes, 4) << "a move onto the selected key changes nothing";
    Release(k.get(), On(17));
    EXPECT_EQ(k->SelectedKey(), 17);

    // Off the keys nothing happens, not even the mouse-down event; moves without a press only
    // reach the move event.
    const int moves = r.moves;
    // x 1 and x 381 fall in the edge strips beside the keys.
    Press(k.get(), {1, 50});
    EXPECT_EQ(r.downs, 2);
    EXPECT_EQ(r.changes, 4);
    Move(k.get(), {381, 50});
    EXPECT_EQ(r.moves, moves);
    Release(k.get(), {381, 50});
    // The button is up by now, so the move is reported but selects nothing.
    Move(k.get(), On(24));
    EXPECT_EQ(k->SelectedKey(), 17);
    EXPECT_EQ(r.moves, moves + 1);
}

TEST(KSPianoKeyboard, MultipleModeTogglesOnPressesOnly)
{
    auto k = ChooserKeyboard(kbMultiple);
    Recorder r;
    r.Attach(*k);
    Press(k.get(), On(20));
    Release(k.get(), On(20));
    Press(k.get(), On(14));
    Move(k.get(), On(16));
    Move(k.get(), On(17));
    Release(k.get(), On(17));
    // Key 12 was selected from the start. The presses added 20 and 14, and gliding over 16 and 17
    // with the button down added nothing.
    EXPECT_EQ(Selection(*k), (std::vector<int>{12, 14, 20}));
    EXPECT_EQ(k->SelectedKey(), 0) << "more than one key";
    Press(k.get(), On(14));
    Release(k.get(), On(14));
    EXPECT_EQ(Selection(*k), (std::vector<int>{12, 20}));
    // Three presses make three reports; the releases and the glide make none.
    EXPECT_EQ(r.changes, 3);
}

TEST(KSPianoKeyboard, MomentaryModeHoldsOneKeyWhileTheButtonIsDown)
{
    auto k = ChooserKeyboard(kbMomentary);
    // Entering momentary mode clears the key 12 that the setup had selected.
    EXPECT_EQ(k->SelectedKeysCount(), 0);
    Recorder r;
    r.Attach(*k);
    Press(k.get(), On(12));
    EXPECT_EQ(Selection(*k), std::vector<int>{12});
    for (int key : {13, 14, 16}) {
        // Each move swaps the held key for the new one, so two keys are not held at once.
        Move(k.get(), On(key));
        EXPECT_EQ(Selection(*k), std::vector<int>{key});
    }
    Release(k.get(), On(16));
    EXPECT_EQ(k->SelectedKeysCount(), 0);
    EXPECT_EQ(r.changes, 5); // press, three glides, release
}

TEST(KSPianoKeyboard, CodeChangesFollowTheSelectionRulesWithoutReporting)
{
    KSPianoKeyboard k;
    Recorder r;
    r.Attach(k);
    k.SetInputMode(kbMultiple);
    EXPECT_EQ(Selection(k), std::vector<int>{1});
    // The second 40 does not toggle the key off, and 0, 128 and -3 are outside 1 to 127 and
    // ignored.
    for (int key : {50, 40, 60, 40, 0, 128, -3})
        k.SelectKey(key);
    EXPECT_EQ(Selection(k), (std::vector<int>{1, 40, 50, 60}));
    EXPECT_TRUE(k.IsKeySelected(40));
    EXPECT_FALSE(k.IsKeySelected(0));
    EXPECT_FALSE(k.IsKeySelected(200));
    k.SetSelectedKey(70); // more than one selected: ignored
    EXPECT_EQ(Selection(k), (std::vector<int>{1, 40, 50, 60}));
    k.DeselectKey(1);
    k.DeselectKey(41);
    EXPECT_EQ(Selection(k), (std::vector<int>{40, 50, 60}));
    EXPECT_EQ(k.SelectedKeys(-1), 0);
    EXPECT_EQ(k.SelectedKeys(3), 0);

    k.SetBottomKey(45); // keys below the bottom go
    EXPECT_EQ(Selection(k), (std::vector<int>{50, 60}));
    k.SetInputMode(kbSingle); // keeps the lowest
    EXPECT_EQ(Selection(k), std::vector<int>{50});
    // Key 50 is now below the bottom and goes.
    k.SetBottomKey(55); // nothing left: single mode selects the bottom key
    EXPECT_EQ(Selection(k), std::vector<int>{55});
    k.SetSelectedKey(70);
    k.SetSelectedKey(128);
    EXPECT_EQ(Selection(k), std::vector<int>{70});
    // 0 is not a valid bottom key, so the call is ignored and 55 stays.
    k.SetBottomKey(0);
    EXPECT_EQ(k.BottomKey(), 55);
    k.SetInputMode(kbMomentary);
    EXPECT_EQ(k.SelectedKeysCount(), 0);
    // Momentary mode left nothing selected, so single mode again falls back on the bottom key, 55,
    // and not on the earlier 70.
    k.SetInputMode(kbSingle);
    EXPECT_EQ(Selection(k), std::vector<int>{55});
    EXPECT_EQ(r.changes, 0);
}

TEST(KSPianoKeyboard, SwitchingToSingleKeepsTheLowestSelectedKey)
{
    KSPianoKeyboard k;
    k.SetInputMode(kbMultiple);
    // Removes the initial key 1, which would otherwise be the lowest. 50 then goes in before 40,
    // so keeping the first key added would fail the test.
    k.ClearSelection();
    k.SelectKey(50);
    k.SelectKey(40);
    k.SetInputMode(kbSingle);
    EXPECT_EQ(Selection(k), std::vector<int>{40});
}

TEST(KSPianoKeyboard, SelectedKeysAreDrawnInTheHighlightColour)
{
    auto k = ChooserKeyboard(kbMultiple);
    const QPoint white14(15, 50), black13(9, 10), black15(21, 10), white12(5, 50);
    QImage before = Grab(k.get());
    EXPECT_EQ(PixelName(before, white12.x(), white12.y()), Name(pf::SysColor::Highlight)) << "key 12 starts selected";
    EXPECT_EQ(PixelName(before, white14.x(), white14.y()), Name(QColor(Qt::white)));
    EXPECT_EQ(PixelName(before, black13.x(), black13.y()), Name(QColor(Qt::black)));
    // Shadow at the top left and highlight at the bottom right make the edge look sunken.
    EXPECT_EQ(PixelName(before, 0, 0), Name(pf::SysColor::BtnShadow));
    EXPECT_EQ(PixelName(before, k->width() - 1, k->height() - 1), Name(pf::SysColor::BtnHighlight));

    // The presses toggle 14 and 13 on and 12 off, so the second image covers both directions of
    // redrawing.
    Press(k.get(), On(14));
    Release(k.get(), On(14));
    Press(k.get(), On(13));
    Release(k.get(), On(13));
    Press(k.get(), On(12));
    Release(k.get(), On(12));
    QImage after = Grab(k.get());
    EXPECT_EQ(PixelName(after, white14.x(), white14.y()), Name(pf::SysColor::Highlight));
    EXPECT_EQ(PixelName(after, black13.x(), black13.y()), Name(pf::SysColor::Highlight));
    EXPECT_EQ(PixelName(after, white12.x(), white12.y()), Name(QColor(Qt::white)));
    // Redrawing white key 14 keeps its black neighbour d# on top.
    EXPECT_EQ(PixelName(after, black15.x(), black15.y()), Name(QColor(Qt::black)));
    // At y 20 the black keys cover x 6 to 13 and 18 to 25, so x 15 is in the strip of white key 14
    // left between them.
    EXPECT_EQ(PixelName(after, 15, 20), Name(pf::SysColor::Highlight)) << "white key 14 beside the black keys";
}

} // namespace
