/*
 * Pins down how TextReader and TextWriter treat numbers, line breaks and errors. The number tests
 * run tables of input, where a refused text must leave the target as it was and a good one may be
 * followed by other characters. The reader tests after them take one reader through a series of
 * calls, so their order matters: what an earlier call consumed or failed at decides the next
 * result.
 */
#include <gtest/gtest.h>

#include <string>

#include "signal/SGTextStream.h"

using pf::TextReader;
using pf::TextWriter;

TEST(TextStream, NumbersUseThePointAndRefuseGarbage)
{
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    // Reading stops at the first character that cannot continue the number: "1,5" gives 1 and
    // "0x10" gives 0, with no decimal comma and no hex.
    const Case cases[] = {
        {"  1.5", true, 1.5},  {"-0.25x", true, -0.25}, {"+3", true, 3.0},   {"1e3", true, 1000.0},
        {"1,5", true, 1.0},    {"nan", false, 0},       {"inf", false, 0},   {"-inf", false, 0},
        {"1e999", false, 0},   {"", false, 0},          {"abc", false, 0},   {"0x10", true, 0.0},
        {".5", true, 0.5},     {"-", false, 0},         {"\n\t 7", true, 7.0},
    };
    for (const Case& c : cases) {
        TextReader in(c.text);
        // No case expects 42, so a write on failure would show.
        double value = 42.0;
        EXPECT_EQ(in.ReadDouble(value), c.ok) << c.text;
        EXPECT_EQ(in.Good(), c.ok) << c.text;
        EXPECT_DOUBLE_EQ(value, c.ok ? c.value : 42.0) << c.text;
    }
}

TEST(TextStream, IntegersRefuseOverflowAndLeaveTheTarget)
{
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    // 2147483647 is the largest 32-bit int; one more must fail, not wrap, and leave the 9 set
    // below.
    const Case cases[] = {
        {"12", true, 12},          {" -7 ", true, -7},         {"+5", true, 5},
        {"2147483647", true, 2147483647}, {"2147483648", false, 9}, {"-2147483649", false, 9},
        {"99999999999999999999999", false, 9}, {"x", false, 9}, {"+-1", false, 9}, {"", false, 9},
    };
    for (const Case& c : cases) {
        TextReader in(c.text);
        int value = 9;
        EXPECT_EQ(in.ReadInt(value), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(TextStream, FailedStreamStaysFailedAndConsumesNothing)
{
    TextReader in("abc 12");
    int value = 0;
    EXPECT_FALSE(in.ReadInt(value));
    EXPECT_EQ(in.Peek(), TextReader::kEnd);
    EXPECT_EQ(in.Get(), TextReader::kEnd);
    EXPECT_FALSE(in.ReadInt(value));
    std::string line;
    EXPECT_FALSE(in.ReadLine(line));
    EXPECT_EQ(in.Position(), 0u);
}

// Taking the last character is no failure; asking for one more is.
TEST(TextStream, GetAtTheEndFails)
{
    TextReader in("a");
    EXPECT_EQ(in.Get(), 'a');
    EXPECT_TRUE(in.Good());
    EXPECT_EQ(in.Get(), TextReader::kEnd);
    EXPECT_TRUE(in.Failed());
}

TEST(TextStream, LinesOfAnyLengthAndEitherBreak)
{
    std::string longLine(100000, 'x');
    // CR LF, LF and a lone CR must count as one break apiece, and the last line needs none.
    TextReader in("one\r\ntwo\nthree\r" + longLine + "\nlast");
    std::string line;
    ASSERT_TRUE(in.ReadLine(line));
    EXPECT_EQ(line, "one");
    ASSERT_TRUE(in.ReadLine(line));
    EXPECT_EQ(line, "two");
    ASSERT_TRUE(in.ReadLine(line));
    EXPECT_EQ(line, "three");
    ASSERT_TRUE(in.ReadLine(line));
    EXPECT_EQ(line, longLine);
    ASSERT_TRUE(in.ReadLine(line));
    EXPECT_EQ(line, "last");
    EXPECT_FALSE(in.ReadLine(line));
}

TEST(TextStream, SkipLineHasNoLimit)
{
    TextReader in(std::string(20000, 'y') + "\r\nnext");
    in.SkipLine();
    std::string line;
    ASSERT_TRUE(in.ReadLine(line));
    EXPECT_EQ(line, "next");
}

TEST(TextStream, WriterFormatsNumbersInTheGeneralFormat)
{
    TextWriter out;
    out << 0.6 << ' ' << 120.0 << ' ' << 1234.567 << ' ' << 1e-7 << ' ' << -3 << ' ' << 133.3333;
    // Six significant digits with trailing zeros dropped: 1234.567 becomes 1234.57.
    EXPECT_EQ(out.Text(), "0.6 120 1234.57 1e-07 -3 133.333");
}
