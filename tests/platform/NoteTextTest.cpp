/*
 * Checks the conversions between note numbers, note names and frequencies, and the decimal texts
 * of values. Notes and frequencies convert both ways around note 69 near 440 Hz, with twelve notes
 * to a doubling. FloatToDecimalText and SecondsToText cut surplus decimals, whereas
 * pf::FormatGeneral rounds to a number of significant digits and drops trailing zeros.
 */
#include "platform/NoteText.h"
#include "platform/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(NoteText, NamesSharpsOnlyWithTheOctaveAfter)
{
    // The octave is the note divided by 12, rounded down, also below zero: 60 is 5 * 12 + 0, so
    // c5, and -1 is -1 * 12 + 11, so b-1.
    const std::pair<int, const char*> cases[] = {
        {60, "c5"}, {61, "c#5"}, {0, "c0"}, {127, "g10"}, {69, "a5"}, {11, "b0"}, {12, "c1"}, {-1, "b-1"}, {-12, "c-1"},
    };
    for (const auto& [note, name] : cases)
        EXPECT_EQ(NoteName(note), name) << note;
}

TEST(NoteText, NoteFrequenciesFollowTheStoredConstant)
{
    // The tolerance is smaller than the 0.00006 by which the result differs from 440, so an exact
    // 440 would fail here.
    EXPECT_NEAR(NoteToFrequency(69), 440.00006, 0.000005);
    EXPECT_GT(NoteToFrequency(69), 440.0);
    EXPECT_NEAR(NoteToFrequency(0), 8.1758, 0.00001);
    EXPECT_NEAR(NoteToFrequency(60), 261.6256, 0.0001);
    EXPECT_NEAR(NoteToFrequency(81) / NoteToFrequency(69), 2.0, 1e-12);
}

TEST(NoteText, NearestNoteSwitchesHalfwayInPitch)
{
    // The switch from 69 to 70 lies at 440 * 2^(0.5/12), about 452.893, so 452.89 still gives 69
    // and 452.90 gives 70. The middle in hertz would be about 453.08.
    const std::pair<double, int> cases[] = {
        {440.0, 69}, {452.0, 69}, {452.89, 69}, {452.90, 70}, {453.5, 70}, {8.1758, 0}, {261.6256, 60},
        {12543.85, 127},
        // Below note 0 the +0.5 rounds toward zero: half a semitone down still says 0.
        {7.95, 0},
    };
    for (const auto& [frequency, note] : cases)
        EXPECT_EQ(FrequencyToNote(frequency), note) << frequency;
}

TEST(NoteText, FrequenciesNoCallerPassesGiveABoundedNote)
{
    // Zero, negative values and NaN have no usable logarithm and give note 0. The extremes are
    // limited instead: 1e-300 would come out near note -11995 and is held at -10000.
    EXPECT_EQ(FrequencyToNote(0.0), 0);
    EXPECT_EQ(FrequencyToNote(-5.0), 0);
    EXPECT_EQ(FrequencyToNote(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(FrequencyToNote(std::numeric_limits<double>::infinity()), 10000);
    EXPECT_EQ(FrequencyToNote(1e-300), -10000);
}

TEST(NoteText, InTuneWithinFiveHundredthsOfAPercent)
{
    struct Case {
        double frequency;
        int note;
        bool inTune;
    };
    const Case cases[] = {
        {440.1, 69, true},   // 0.1 < 0.22
        {441.0, 69, false},  // 1.0 >= 0.2205
        {439.0, 69, false},  // 1.0 >= 0.2195
        {440.0, 69, true},
        {261.6256, 60, true},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected answer, so a call that leaves the output
        // untouched fails.
        bool inTune = !c.inTune;
        EXPECT_EQ(FrequencyToNoteInTune(c.frequency, inTune), c.note) << c.frequency;
        EXPECT_EQ(inTune, c.inTune) << c.frequency;
    }
}

TEST(NoteText, DecimalTextIsCutNotRounded)
{
    struct Case {
        double value;
        int digits;
        const char* text;
    };
    // The digit count is an upper limit, not a width: 2.5 stays "2.5" with two digits. A whole
    // value gets ".00" whatever the count, as 3.0 with 5 and 440.0 with 0 show. In the exponent
    // form the cut applies to the part before the E.
    const Case cases[] = {
        {3.14159, 2, "3.14"}, {2.5, 2, "2.5"},     {3.0, 2, "3.00"},       {2.999, 1, "2.9"},
        {3.0, 5, "3.00"},     {-1.275, 2, "-1.27"}, {0.00005, 6, "0.00005"}, {0.00005, 2, "0.00"},
        {440.0, 0, "440.00"}, {1.23456e-7, 2, "1.23E-7"}, {1e-7, 2, "1.00E-7"}, {12345678901.0, 3, "1.234E10"},
        // Ten significant digits first: the eleventh rounds before the cut.
        {0.99999999999, 3, "1.00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToDecimalText(c.value, c.digits), c.text) << c.value << " " << c.digits;
}

TEST(NoteText, SecondsWithTwoDecimalsCut)
{
    EXPECT_EQ(SecondsToText(12.345), "12.34 (sec)");
    EXPECT_EQ(SecondsToText(7.0), "7.00 (sec)");
    EXPECT_EQ(SecondsToText(0.5), "0.5 (sec)");
    EXPECT_EQ(SecondsToText(59.999), "59.99 (sec)");
}

TEST(NumberText, GeneralFormatOfDialogs)
{
    struct Case {
        double value;
        int precision;
        const char* text;
    };
    // Rounding comes before the choice of form: 9999999999.5 rounded to ten digits carries to
    // 10000000000, which has eleven, so it is written as 1E10. On the small side 0.00001 is still
    // plain and 0.0000099 is not. Negative zero loses its sign.
    const Case cases[] = {
        {0.0, 10, "0"},           {-0.0, 10, "0"},           {3.14159, 10, "3.14159"},
        {1.0 / 3.0, 10, "0.3333333333"}, {0.1 + 0.2, 10, "0.3"}, {2.0 / 3.0, 10, "0.6666666667"},
        {1234567890.0, 10, "1234567890"}, {12345678901.0, 10, "1.23456789E10"},
        {0.00001, 10, "0.00001"}, {0.0000099, 10, "9.9E-6"}, {-2.5e-9, 10, "-2.5E-9"}, {100.0, 10, "100"},
        {9999999999.5, 10, "1E10"}, {1e300, 10, "1E300"}, {123.456, 4, "123.5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pf::FormatGeneral(c.value, c.precision), c.text) << c.value;
    EXPECT_EQ(pf::FormatGeneral(std::numeric_limits<double>::quiet_NaN(), 10), "NAN");
    EXPECT_EQ(pf::FormatGeneral(-std::numeric_limits<double>::infinity(), 10), "-INF");
}

} // namespace
