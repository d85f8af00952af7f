/*
 * Drives a KSNumberEdit as a user would, with keystrokes, pasted text and drags on its button, and
 * checks the resulting value, text, validity mark and OnChange calls. The fixture builds a shown
 * 80 by 21 field and records reported values in changes. Range sets limits and value through
 * setters that report nothing, so what stands in changes afterwards came from the simulated input.
 * Typed and pasted text goes through the parser, which clamps or refuses the number but leaves the
 * text alone, while steps from the arrows or the button rewrite it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "controls/KSNumberEdit.h"
#include "tests/controls/ControlTestSupport.h"

using namespace pf::test;
using pf::SysColor;

namespace {

const QColor kRed(255, 0, 0);

class NumberEditTest : public ::testing::Test {
protected:
    NumberEditTest()
    {
        edit = std::make_unique<KSNumberEdit>();
        edit->resize(80, 21);
        edit->show();
        edit->OnChange = [this](KSNumberEdit* sender, double v) {
            EXPECT_EQ(sender, edit.get());
            changes.push_back(v);
        };
    }

    void Range(double min, double max, double value)
    {
        // Max goes in before Min because a Min above the current Max pushes Max up with it: with
        // Max 50, SetMin(60) leaves both at 60. The closing ShowValue gives the tests a text that
        // matches the value.
        edit->SetMax(max);
        edit->SetMin(min);
        edit->SetValue(value);
        edit->ShowValue();
    }

    void Paste(const QString& text)
    {
        // Selecting everything first makes the insert replace the old text in one edit, so the
        // parser gets the pasted number whole and not digit by digit as with keyClicks.
        edit->Edit()->selectAll();
        edit->Edit()->insert(text); // as a paste: past the character filter, into the parser
    }

    void Key(Qt::Key key, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(edit->Edit(), key, mods); }

    std::string Text() const { return edit->Text().toStdString(); }

    // The validity mark sits between the edit and the button, centred at (cx, cy).
    int MarkX() const { return 2 + (edit->width() - 4) - 18; }
    // For the 80 by 21 field this is 2 + 17 / 2 = 10 in integer division, and MarkX gives 2 + 76 -
    // 18 = 60.
    int MarkY() const { return 2 + (edit->height() - 4) / 2; }

    std::unique_ptr<KSNumberEdit> edit;
    std::vector<double> changes;
};

TEST(NumberEditStepTest, AutomaticStepFollowsTheRange)
{
    struct Case {
        double min, max, step;
        int decimals;
    };
    // The step is about a hundredth of the range, brought to 1 or 2 times a power of ten: 1..240
    // spans 239, a hundredth is 2.39, and the step is 2. The decimals are one more than the step
    // itself needs: 0.01 needs two and gives 3, while whole steps give 1.
    for (Case c : {Case{0, 100, 1, 1}, Case{1, 240, 2, 1}, Case{0, 1, 0.01, 3}, Case{0, 1000, 10, 1},
                   Case{0, 10000, 100, 1}, Case{0, 10, 0.1, 2}, Case{-512, 512, 10, 1},
                   Case{0.1, 10000, 100, 1}, Case{0, 0.001, 0.00001, 6}}) {
        // The 7 is the number of decimals to fall back on. No row expects 7, so a row mistaken for
        // an empty range fails on its decimals too.
        const auto r = KSNumberEdit::ComputeAutoStep(c.min, c.max, 7);
        EXPECT_DOUBLE_EQ(r.step, c.step) << c.min << ".." << c.max;
        EXPECT_EQ(r.decimals, c.decimals) << c.min << ".." << c.max;
    }
    const auto empty = KSNumberEdit::ComputeAutoStep(5, 5, 3);
    EXPECT_EQ(empty.step, 0.0);
    EXPECT_EQ(empty.decimals, 3) << "an empty range keeps the decimals";
    const double big = std::numeric_limits<double>::max();
    // The width of this range overflows to infinity, which has no usable hundredth, so the step is
    // 0, as for the reversed range below.
    EXPECT_EQ(KSNumberEdit::ComputeAutoStep(-big, big, 1).step, 0.0) << "a range past the double range";
    EXPECT_EQ(KSNumberEdit::ComputeAutoStep(1, 0, 1).step, 0.0);
}

TEST_F(NumberEditTest, ShowsTheValueWithoutHidingDigits)
{
    struct Case {
        double min, max, value;
        const char* text;
    };
    // The step's decimals are a minimum, not a limit: 0..1 steps by 0.01 with 3 decimals, so 0.5
    // is padded to 0.500, while 33.25 in 0..100 keeps both its digits although the step asks for
    // one.
    for (Case c : {Case{0, 100, 100, "100.0"}, Case{0, 100, 0.123456, "0.123456"}, Case{1, 240, 120, "120.0"},
                   Case{0, 1, 0.5, "0.500"}, Case{0, 100, 33.25, "33.25"}, Case{-512, 512, -3, "-3.0"},
                   Case{0, 100000, 12345.5, "12345.5"}}) {
        Range(c.min, c.max, c.value);
        EXPECT_EQ(Text(), c.text);
    }
    edit->SetIntegersOnly(true);
    Range(-512, 512, -2.7);
    EXPECT_EQ(Text(), "-2") << "integers are cut toward zero";
    EXPECT_TRUE(changes.empty());
}

TEST_F(NumberEditTest, TypingAboveMaxTakesMaxAndMarksAPlus)
{
    Range(0, 100, 50);
    edit->Edit()->clear();
    // Emptying the field is a change of text too, so the list is cleared after it to leave just
    // the three keystrokes.
    changes.clear();
    QTest::keyClicks(edit->Edit(), "150");
    EXPECT_EQ(Text(), "150") << "the text stays as typed";
    EXPECT_DOUBLE_EQ(edit->Value(), 100);
    // The text is parsed after each key: 1 and 15 are in range, and 150 is cut to Max.
    EXPECT_EQ(changes, (std::vector<double>{1, 15, 100}));
    EXPECT_EQ(edit->Validity(), 3);
    QImage image = Grab(edit.get());
    const int cx = MarkX();
    const int cy = MarkY();
    for (QPoint p : {QPoint(cx - 2, cy), QPoint(cx + 2, cy), QPoint(cx, cy - 2), QPoint(cx, cy + 2)})
        EXPECT_EQ(PixelName(image, p.x(), p.y()), Name(kRed)) << p.x() << "," << p.y();

    Key(Qt::Key_Up); // clears the mark without stepping
    EXPECT_EQ(Text(), "100.0");
    EXPECT_EQ(edit->Validity(), 0);
    EXPECT_DOUBLE_EQ(edit->Value(), 100);
    // The value was 100 already, so Key_Up replaced the text 150 and removed the mark without a
    // fourth report.
    EXPECT_EQ(changes.size(), 3u);
    image = Grab(edit.get());
    EXPECT_EQ(PixelName(image, cx, cy), Name(SysColor::Window));
}

struct PasteCase {
    const char* text;
    // 0 is a number within the limits, 1 is no number, 2 is below Min and 3 is above Max.
    int validity;
    double value; // Value afterwards (starting from 50 in 0..100)
};

// Takes WithParamInterface and not TestWithParam, because NumberEditTest already brings in
// ::testing::Test and a second copy of that base would be ambiguous.
class NumberEditPasteTest : public NumberEditTest, public ::testing::WithParamInterface<PasteCase> {};

TEST_P(NumberEditPasteTest, ParsesOnlyPlainFiniteNumbers)
{
    const PasteCase& c = GetParam();
    Range(0, 100, 50);
    Paste(c.text);
    EXPECT_EQ(edit->Validity(), c.validity);
    EXPECT_DOUBLE_EQ(edit->Value(), c.value);
    EXPECT_FALSE(std::isnan(edit->Value()));
    EXPECT_EQ(Text(), c.text) << "the text stays as typed";
    // 50 is the starting value, so these rows are the refused texts and must report nothing. The
    // others report once, with the clamped number: -5 gives 0.
    if (c.value == 50)
        EXPECT_TRUE(changes.empty());
    else
        EXPECT_EQ(changes, (std::vector<double>{c.value}));
}

// Blanks around a number are accepted, a comma or trailing letters are not. 1e5 is finite and
// merely above Max, so it gives 100 with mark 3, but 1e999 does not fit a double and counts as no
// number.
INSTANTIATE_TEST_SUITE_P(Texts, NumberEditPasteTest,
                         ::testing::Values(PasteCase{"abc", 1, 50}, PasteCase{"nan", 1, 50},
                                           PasteCase{"NaN", 1, 50}, PasteCase{"inf", 1, 50},
                                           PasteCase{"-infinity", 1, 50}, PasteCase{"0x10", 1, 50},
                                           PasteCase{"", 1, 50}, PasteCase{"12abc", 1, 50},
                                           PasteCase{"4,5", 1, 50}, PasteCase{"-", 1, 50},
                                           PasteCase{"7.25", 0, 7.25}, PasteCase{" 42", 0, 42},
                                           PasteCase{"42 ", 0, 42}, PasteCase{"1e5", 3, 100},
                                           PasteCase{"-5", 2, 0}, PasteCase{"1e999", 1, 50}));

TEST_F(NumberEditTest, NoNumberShowsARedCrossThatGreysWhenDisabled)
{
    Range(0, 100, 50);
    Paste("abc");
    const int cx = MarkX();
    const int cy = MarkY();
    QImage image = Grab(edit.get());
    // The cross is centred at (60, 10), so these three pixels are columns 57, 58 and 61 of row 8.
    EXPECT_EQ(PixelName(image, cx - 3, cy - 2), Name(kRed));
    EXPECT_EQ(PixelName(image, cx - 2, cy - 2), Name(kRed));
    EXPECT_EQ(PixelName(image, cx + 1, cy - 2), Name(kRed));
    EXPECT_EQ(PixelName(image, cx + 3, cy + 3), Name(SysColor::Window)) << "lines leave out their ends";
    edit->setEnabled(false);
    image = Grab(edit.get());
    EXPECT_EQ(PixelName(image, cx - 3, cy - 2), Name(SysColor::GrayText));
    EXPECT_FALSE(edit->Edit()->isEnabled());
    EXPECT_FALSE(edit->UpDownButton()->isEnabled());
}

TEST_F(NumberEditTest, BelowMinShowsAMinus)
{
    Range(0, 100, 50);
    Paste("-5");
    const QImage image = Grab(edit.get());
    const int cx = MarkX();
    const int cy = MarkY();
    EXPECT_EQ(PixelName(image, cx - 2, cy), Name(kRed));
    EXPECT_EQ(PixelName(image, cx + 2, cy), Name(kRed));
    // This pixel tells the minus from the plus, whose upright runs through it.
    EXPECT_EQ(PixelName(image, cx, cy - 2), Name(SysColor::Window));
}

TEST_F(NumberEditTest, CharacterFilter)
{
    struct Case {
        bool integersOnly;
        double min;
        const char* accepted; // of "-+.5a"
    };
    // The filter judges single characters, not the whole text, so -+5 gets through. Both signs
    // need a negative Min, the point needs IntegersOnly off, and the letter is dropped in all four
    // rows.
    for (Case c : {Case{true, 0, "5"}, Case{true, -512, "-+5"}, Case{false, 0, ".5"}, Case{false, -512, "-+.5"}}) {
        edit->SetIntegersOnly(c.integersOnly);
        Range(c.min, 512, 0);
        edit->Edit()->clear();
        QTest::keyClicks(edit->Edit(), "-+.5a");
        EXPECT_EQ(Text(), c.accepted) << c.integersOnly << " " << c.min;
        QTest::keyClick(edit->Edit(), Qt::Key_Backspace);
        EXPECT_EQ(Text().size(), std::string(c.accepted).size() - 1) << "backspace passes";
    }
}

TEST_F(NumberEditTest, ArrowsStepFromTheValueRoundedToTheStep)
{
    edit->SetAutoIncrement(false);
    Range(0, 100, 3.3);
    // 3.3 is first rounded to the step of 1, giving 3, and then stepped, so Up reaches 4 and Down
    // reaches 2, not 3.
    Key(Qt::Key_Up);
    EXPECT_DOUBLE_EQ(edit->Value(), 4);
    edit->SetValue(3.3);
    Key(Qt::Key_Down);
    EXPECT_DOUBLE_EQ(edit->Value(), 2);
    edit->SetValue(3.3);
    // The rounding uses the smaller step as well. Rounded to a whole step first, the result would
    // be 3.1.
    Key(Qt::Key_Up, Qt::ControlModifier);
    EXPECT_NEAR(edit->Value(), 3.4, 1e-12) << "Control: a tenth of a step";
    edit->SetValue(99.5);
    Key(Qt::Key_Up);
    EXPECT_DOUBLE_EQ(edit->Value(), 100) << "clamped to Max";
    Key(Qt::Key_Up);
    EXPECT_EQ(changes.size(), 4u) << "no change at the end, no OnChange";
    EXPECT_EQ(edit->Edit()->selectedText(), edit->Edit()->text()) << "the stepped text is selected";
    // With everything selected, a cursor at 0 means the selection was made from the end back to
    // the start.
    EXPECT_EQ(edit->Edit()->cursorPosition(), 0) << "a text wider than the field shows its first digits";
}

TEST_F(NumberEditTest, IntegersOnlyStepsByWholeNumbers)
{
    Range(0, 21, 7); // automatic step 0.2
    edit->SetIntegersOnly(true);
    // A hundredth of 21 gives 0.2, less than one whole number. IntegersOnly has to raise it to 1,
    // and with Control too, or the arrows would leave the value where it is.
    ASSERT_DOUBLE_EQ(edit->AutoStep(), 0.2);
    Key(Qt::Key_Up);
    EXPECT_DOUBLE_EQ(edit->Value(), 8);
    Key(Qt::Key_Down);
    Key(Qt::Key_Down);
    EXPECT_DOUBLE_EQ(edit->Value(), 6);
    Key(Qt::Key_Up, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(edit->Value(), 7);
    EXPECT_EQ(changes, (std::vector<double>{8, 7, 6, 7}));
}

TEST_F(NumberEditTest, DraggingTheButtonStepsOnePerPixel)
{
    Range(0, 100, 50);
    KSEditUpDownButton* button = edit->UpDownButton();
    EXPECT_EQ(PixelName(Grab(button), 0, 0), Name(SysColor::BtnFace));
    Press(button, {6, 10});
    EXPECT_TRUE(button->Pressed());
    EXPECT_EQ(PixelName(Grab(button), 0, 0), Name(SysColor::BtnShadow)) << "drawn sunken";
    Move(button, {6, 5});
    EXPECT_DOUBLE_EQ(edit->Value(), 55);
    // A move to the same place adds no report. The next one goes down five pixels at a tenth of a
    // step, 55 - 0.5 = 54.5, so distances count from the last mouse position; from the press at y
    // 10 it would be zero.
    Move(button, {6, 5});
    Move(button, {6, 10}, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(edit->Value(), 54.5);
    Release(button, {6, 10});
    EXPECT_FALSE(button->Pressed());
    EXPECT_EQ(PixelName(Grab(button), 0, 0), Name(SysColor::BtnFace));
    EXPECT_EQ(changes, (std::vector<double>{55, 54.5}));
    EXPECT_EQ(Text(), "54.5");
}

TEST_F(NumberEditTest, SettersNeverFireOnChange)
{
    Range(1, 240, 120);
    edit->SetValue(300);
    EXPECT_DOUBLE_EQ(edit->Value(), 240);
    EXPECT_EQ(Text(), "240.0");
    edit->SetValue(80);
    edit->SetMax(50);
    EXPECT_DOUBLE_EQ(edit->Value(), 50);
    // Min wins over the older Max of 50: Max and the value both rise to 60.
    edit->SetMin(60);
    EXPECT_DOUBLE_EQ(edit->Value(), 60);
    EXPECT_DOUBLE_EQ(edit->Max(), 60);
    edit->SetValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ(edit->Value(), 60) << "NaN is no value";
    edit->SetIncrement(0.25);
    EXPECT_EQ(edit->IncrementDecimals(), 2);
    edit->SetIncrement(5);
    EXPECT_EQ(edit->IncrementDecimals(), 1);
    EXPECT_TRUE(changes.empty());
}

TEST_F(NumberEditTest, ZeroStepLeavesTheValue)
{
    Range(5, 5, 5);
    ASSERT_EQ(edit->AutoStep(), 0.0);
    Key(Qt::Key_Up);
    Key(Qt::Key_Down, Qt::ControlModifier);
    Press(edit->UpDownButton(), {6, 10});
    Move(edit->UpDownButton(), {6, 2});
    Release(edit->UpDownButton(), {6, 2});
    EXPECT_DOUBLE_EQ(edit->Value(), 5);

    // There is now room to move from 5 to 100, so it is the zero increment alone that holds the
    // value. The rounding up to whole steps for IntegersOnly must not turn 0 into 1.
    edit->SetMax(100);
    edit->SetAutoIncrement(false);
    edit->SetIncrement(0);
    edit->SetIntegersOnly(true);
    Key(Qt::Key_Up);
    EXPECT_DOUBLE_EQ(edit->Value(), 5);
    EXPECT_TRUE(changes.empty());
}

TEST_F(NumberEditTest, IntegersOnlyKeepsTheValueInRange)
{
    // Cutting 0.7 to an integer gives 0, which is below Min, so the limits have to be applied
    // after the cut.
    Range(0.5, 10, 0.7);
    edit->SetIntegersOnly(true);
    EXPECT_GE(edit->Value(), 0.5);
    EXPECT_LE(edit->Value(), 10);
    Range(0, 10, 3.9);
    edit->SetIntegersOnly(false);
    edit->SetIntegersOnly(true);
    EXPECT_DOUBLE_EQ(edit->Value(), 3);
}

TEST_F(NumberEditTest, InnerPartsPassTheirPressesOn)
{
    std::vector<QWidget*> downs;
    std::vector<QWidget*> ups;
    edit->OnMouseDown = [&](QWidget* sender, pf::MouseButton, pf::ShiftState, int, int) { downs.push_back(sender); };
    edit->OnMouseUp = [&](QWidget* sender, pf::MouseButton, pf::ShiftState, int, int) { ups.push_back(sender); };
    QTest::mouseClick(edit->Edit(), Qt::LeftButton, {}, QPoint(5, 5));
    Press(edit->UpDownButton(), {6, 10});
    Release(edit->UpDownButton(), {6, 10});
    // The sender is the inner part that was pressed, not the KSNumberEdit around it.
    EXPECT_EQ(downs, (std::vector<QWidget*>{edit->Edit(), edit->UpDownButton()}));
    EXPECT_EQ(ups, (std::vector<QWidget*>{edit->Edit(), edit->UpDownButton()}));
}

TEST_F(NumberEditTest, LayoutOfTheParts)
{
    EXPECT_EQ(edit->height(), 21);
    edit->resize(100, 40);
    EXPECT_EQ(edit->height(), 21) << "the field's height is fixed";
    // With cw = 96 the edit fills columns 3..75 and the button starts at 85. The gap 76..84 holds
    // the validity mark, whose centre 2 + 96 - 18 = 80 is the middle of it.
    const int cw = 100 - 4;
    EXPECT_EQ(edit->Edit()->geometry(), QRect(3, 3, cw - 23, 16));
    EXPECT_EQ(edit->UpDownButton()->geometry(), QRect(2 + cw - 13, 2, 13, 17));
}

} // namespace
