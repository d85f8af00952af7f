/*
 * Checks number formatting and parsing that must give the same text and values under any process
 * locale. The formatters write a '.' as separator, and the parsers return an optional, so a
 * refused text is empty rather than zero. ParseDouble and ParseInt want the whole text to be a
 * number, while ParseDoublePrefix stops after the number and tells how far it read.
 */
#include "platform/NumberText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

TEST(NumberText, GeneralFormatMatchesSixDigitG)
{
    struct Case {
        double value;
        const char* text;
    };
    // Six significant digits decide the form: 123456 fits, while 1234567 needs seven and becomes
    // 1.23457e+06. Likewise 0.999999 stays as it is, but 0.9999995 rounds up to 1.
    const Case cases[] = {
        {0.0, "0"},          {0.5, "0.5"},         {-0.25, "-0.25"},      {440.0, "440"},
        {1.0 / 3.0, "0.333333"}, {123456.0, "123456"}, {1234567.0, "1.23457e+06"},
        {1e-7, "1e-07"},     {0.0001, "0.0001"},   {2.5e10, "2.5e+10"},   {-1e300, "-1e+300"},
        {44100.0, "44100"},  {0.999999, "0.999999"}, {0.9999995, "1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pf::FormatNumber(c.value), c.text) << c.value;
    EXPECT_EQ(pf::FormatNumber(3.14159265, 3), "3.14");
}

TEST(NumberText, FixedFormat)
{
    EXPECT_EQ(pf::FormatFixed(440.0, 2), "440.00");
    EXPECT_EQ(pf::FormatFixed(-6.0206, 2, true), "-6.02");
    EXPECT_EQ(pf::FormatFixed(6.0206, 2, true), "+6.02");
    EXPECT_EQ(pf::FormatFixed(0.0, 2, true), "+0.00");
    // 2.5 is an exact tie in binary and goes to the even neighbour, 2, not up to 3.
    EXPECT_EQ(pf::FormatFixed(2.5, 0), "2");
    EXPECT_EQ(pf::FormatInt(-1200), "-1200");
}

TEST(NumberText, ParsesWholeNumbersOnly)
{
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    // Blanks, tabs and line ends around the number are skipped, but anything else left over
    // refuses the text. One leading plus is accepted, a second sign is not. 1e999 exceeds the
    // range of a double and is refused instead of becoming infinity.
    const Case cases[] = {
        {"0.5", true, 0.5},       {" 440 ", true, 440.0}, {"-1e-07", true, -1e-7},
        {"+3", true, 3.0},        {".5", true, 0.5},      {"1.", true, 1.0},
        {"\t2\r\n", true, 2.0},
        {"", false, 0},           {"  ", false, 0},       {"0,5", false, 0},
        {"12abc", false, 0},      {"abc", false, 0},      {"nan", false, 0},
        {"inf", false, 0},        {"-inf", false, 0},     {"1e999", false, 0},
        {"--1", false, 0},        {"+-1", false, 0},      {"1 2", false, 0},
        {".", false, 0},          {"e5", false, 0},
    };
    for (const auto& c : cases) {
        auto parsed = pf::ParseDouble(c.text);
        EXPECT_EQ(parsed.has_value(), c.ok) << '"' << c.text << '"';
        if (parsed && c.ok) {
            EXPECT_DOUBLE_EQ(*parsed, c.value) << c.text;
        }
    }
}

TEST(NumberText, ParsesIntegers)
{
    EXPECT_EQ(pf::ParseInt("42"), 42);
    EXPECT_EQ(pf::ParseInt(" -7 "), -7);
    EXPECT_EQ(pf::ParseInt("+7"), 7);
    EXPECT_FALSE(pf::ParseInt("7.5"));
    // Too large for 64 bits: an overflow gives no value, not a clamped or wrapped one.
    EXPECT_FALSE(pf::ParseInt("99999999999999999999999"));
    EXPECT_FALSE(pf::ParseInt(""));
    EXPECT_FALSE(pf::ParseInt("+"));
    EXPECT_FALSE(pf::ParseInt("0x10"));
}

TEST(NumberText, PrefixReportsLengthUsed)
{
    auto parsed = pf::ParseDoublePrefix("  1.5, 2");
    ASSERT_TRUE(parsed);
    EXPECT_DOUBLE_EQ(parsed->value, 1.5);
    // The length includes the two skipped blanks, 2 + 3 = 5, so a caller can go on at the comma.
    EXPECT_EQ(parsed->length, 5u);
    EXPECT_FALSE(pf::ParseDoublePrefix(", 2"));
    EXPECT_FALSE(pf::ParseDoublePrefix("nan"));
}

TEST(NumberText, RoundTripsSixDigits)
{
    for (double v : {0.1, 1.0 / 7.0, 12345.6789, -9.87654e-12, 3.0e38}) {
        auto back = pf::ParseDouble(pf::FormatNumber(v));
        ASSERT_TRUE(back);
        // Rounding to six significant digits changes a value by at most 5e-6 of its size, so 1e-5
        // leaves a margin.
        EXPECT_NEAR(*back, v, std::fabs(v) * 1e-5);
    }
}

TEST(NumberText, AFloatReadsAsItsShortestDecimal)
{
    struct Case {
        float value;
        double decimal;
    };
    // Widening 0.2f directly gives about 0.200000003; the expected result is the double nearest to
    // the shortest decimal that still reads back as the same float. For 1.4e-45f, the smallest
    // denormal, the single digit of 1e-45 is enough.
    for (const Case& c : {Case{0.2f, 0.2}, Case{0.1f, 0.1}, Case{-2.5f, -2.5}, Case{60.0f, 60.0}, Case{0.0f, 0.0},
                          Case{1e-7f, 1e-7}, Case{3.4028235e38f, 3.4028235e38}, Case{16777216.0f, 16777216.0},
                          Case{1.4e-45f, 1e-45}, Case{0.33333334f, 0.33333334}}) {
        EXPECT_EQ(pf::DecimalOfFloat(c.value), c.decimal) << c.value;
        EXPECT_EQ(static_cast<float>(pf::DecimalOfFloat(c.value)), c.value) << "reads back to the float";
    }
    EXPECT_TRUE(std::isnan(pf::DecimalOfFloat(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_EQ(pf::DecimalOfFloat(-std::numeric_limits<float>::infinity()), -std::numeric_limits<double>::infinity());
}

// Under a comma-decimal locale (the de_DE run of this program) the C library itself writes a
// comma; ours must not.
TEST(NumberText, IgnoresTheProcessLocale)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", 0.5);
    // In the text of 0.5 the separator is the character at index 1, right after the zero.
    const bool commaLocale = buffer[1] == ',';
    EXPECT_EQ(pf::FormatNumber(0.5), "0.5");
    EXPECT_EQ(pf::FormatFixed(0.5, 1), "0.5");
    EXPECT_EQ(pf::ParseDouble("0.5"), 0.5);
    EXPECT_FALSE(pf::ParseDouble("0,5"));
    // The checks above pass or fail in either locale, but only a comma locale shows that it is
    // ignored, so the log says when that was not tried.
    if (!commaLocale)
        GTEST_LOG_(INFO) << "process locale writes '.'; run with LC_ALL=de_DE.UTF-8 to test a comma";
}

} // namespace
