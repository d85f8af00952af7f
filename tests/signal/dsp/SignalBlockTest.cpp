// Signal blocks and function tables.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "signal/SGFunctionTable.h"
#include "signal/SGSignal.h"

namespace {

// Builds blocks and tables with small known contents, runs one operation and compares single
// entries with values worked out by hand. The signal tests share this ramp, whose samples all
// differ, so a result taken from the wrong index shows up. The table tests turn on the guard, the
// extra entry at index Count() that interpolation reads beyond the last regular one; they pin down
// which operations write it and which leave it alone. The raw-file tests go through a fixture that
// writes a small 16-bit file before each test and deletes it afterwards.
SGSignal Ramp(float start, float step)
{
    SGSignal s;
    for (uint32_t i = 0; i < SGBlockLength; ++i)
        s[i] = start + step * i;
    return s;
}

TEST(SGSignal, ConstructionAndAssignmentCopySamples)
{
    SGSignal filled(0.5f);
    for (uint32_t i = 0; i < SGBlockLength; ++i)
        ASSERT_EQ(filled[i], 0.5f);
    SGSignal ramp = Ramp(1.0f, 1.0f);
    SGSignal copy(ramp);
    EXPECT_NE(copy.Samples(), ramp.Samples());
    EXPECT_EQ(copy[255], 256.0f);
    // Assignment has to write into the existing block, so a sample pointer taken earlier stays
    // valid and sees the new values.
    const float* before = filled.Samples();
    filled = ramp;
    EXPECT_EQ(filled.Samples(), before) << "assignment keeps the block";
    EXPECT_EQ(filled[10], 11.0f);
    filled = -2.0f;
    EXPECT_EQ(filled[255], -2.0f);
}

TEST(SGSignal, BlockArithmetic)
{
    const SGSignal a = Ramp(1.0f, 1.0f); // 1, 2, 3, ...
    const SGSignal b(2.0f);
    struct Case {
        const char* name;
        void (*apply)(SGSignal&, const SGSignal&, const SGSignal&);
        float expected3; // sample 3 (a = 4, b = 2, target starting at 10)
    };
    // Starting the target at 10 separates accumulating from overwriting: with a = 4 and b = 2,
    // MultiplyAdd(a, b) gives 10 + 8 = 18, while Multiply(a, b) discards the 10 and gives 8.
    const Case cases[] = {
        {"+= signal", [](SGSignal& t, const SGSignal& a, const SGSignal&) { t += a; }, 14.0f},
        {"+= value", [](SGSignal& t, const SGSignal&, const SGSignal&) { t += 1.5f; }, 11.5f},
        {"-= signal", [](SGSignal& t, const SGSignal& a, const SGSignal&) { t -= a; }, 6.0f},
        {"-= value", [](SGSignal& t, const SGSignal&, const SGSignal&) { t -= 1.5f; }, 8.5f},
        {"*= signal", [](SGSignal& t, const SGSignal& a, const SGSignal&) { t *= a; }, 40.0f},
        {"*= value", [](SGSignal& t, const SGSignal&, const SGSignal&) { t *= 0.5f; }, 5.0f},
        {"/= signal", [](SGSignal& t, const SGSignal& a, const SGSignal&) { t /= a; }, 2.5f},
        {"/= value", [](SGSignal& t, const SGSignal&, const SGSignal&) { t /= 4.0f; }, 2.5f},
        {"MultiplyAdd(s, g)", [](SGSignal& t, const SGSignal& a, const SGSignal&) { t.MultiplyAdd(a, 0.5f); }, 12.0f},
        {"MultiplyAdd(g, s)", [](SGSignal& t, const SGSignal& a, const SGSignal&) { t.MultiplyAdd(0.5f, a); }, 12.0f},
        {"MultiplyAdd(s, s)", [](SGSignal& t, const SGSignal& a, const SGSignal& b) { t.MultiplyAdd(a, b); }, 18.0f},
        {"Multiply(s, g)", [](SGSignal& t, const SGSignal& a, const SGSignal&) { t.Multiply(a, 0.5f); }, 2.0f},
        {"Multiply(g, s)", [](SGSignal& t, const SGSignal& a, const SGSignal&) { t.Multiply(0.5f, a); }, 2.0f},
        {"Multiply(s, s)", [](SGSignal& t, const SGSignal& a, const SGSignal& b) { t.Multiply(a, b); }, 8.0f},
    };
    for (const Case& c : cases) {
        // A fresh target for every case, since the operations change it in place.
        SGSignal target(10.0f);
        c.apply(target, a, b);
        EXPECT_FLOAT_EQ(target[3], c.expected3) << c.name;
    }
}

TEST(SGSignal, OwnOperand)
{
    SGSignal x = Ramp(1.0f, 1.0f);
    x += x;
    EXPECT_EQ(x[0], 2.0f);
    EXPECT_EQ(x[255], 512.0f);
    // The target is also both factors, so each sample must be read in full before it is
    // overwritten: sample 0 is 2 here and becomes 2 + 2 * 2 = 6.
    x.MultiplyAdd(x, x); // x + x*x
    EXPECT_EQ(x[0], 6.0f);
    x /= x;
    EXPECT_EQ(x[7], 1.0f);
}

TEST(SGSignal, DivisionByZeroGivesTheFloatingPointResult)
{
    SGSignal x(1.0f);
    x /= 0.0f;
    EXPECT_TRUE(std::isinf(x[0]));
}

TEST(SGFunctionTable, StartsClearedWithAGuardEntry)
{
    SGFunctionTable table(8);
    EXPECT_EQ(table.Count(), 8u);
    for (uint32_t i = 0; i <= 8; ++i)
        EXPECT_EQ(table[i], 0.0f);
    table[0] = 3.0f;
    table[7] = 5.0f;
    // Wrapping copies entry 0 (3) into the guard, which suits a table read as a cycle; extending
    // copies the last regular entry (5), which suits one read from end to end.
    table.WrapGuardPoint();
    EXPECT_EQ(table[8], 3.0f);
    table.ExtendGuardPoint();
    EXPECT_EQ(table[8], 5.0f);
    table.Clear();
    EXPECT_EQ(table[8], 0.0f);
    EXPECT_EQ(table[0], 0.0f);
}

TEST(SGFunctionTable, Normalize)
{
    // The peak is zero here, so scaling by target over peak would turn the entries into NaN.
    SGFunctionTable zero(4);
    zero.Normalize(1.0f);
    for (uint32_t i = 0; i <= 4; ++i)
        EXPECT_EQ(zero[i], 0.0f) << "an all-zero table stays zero";

    // The peak is taken by magnitude: -0.5 is the largest, the factor is 1 / 0.5 = 2, and signs
    // are kept. The guard was never set here, yet it must end up equal to the scaled entry 0.
    SGFunctionTable table(4);
    table[0] = 0.25f;
    table[1] = -0.5f;
    table[2] = 0.1f;
    table.Normalize(1.0f);
    EXPECT_FLOAT_EQ(table[1], -1.0f);
    EXPECT_FLOAT_EQ(table[0], 0.5f);
    EXPECT_FLOAT_EQ(table[4], table[0]);
}

TEST(SGFunctionTable, AddSinePartial)
{
    SGFunctionTable table(4);
    // The arguments are partial number, amplitude, phase in degrees and offset. Starting at 90
    // degrees, four entries step a quarter cycle each: 1, 0, -1, 0, and the guard completes the
    // cycle at 1.
    table.AddSinePartial(1.0f, 1.0f, 90.0f, 0.0f);
    EXPECT_NEAR(table[0], 1.0f, 1e-6f);
    EXPECT_NEAR(table[1], 0.0f, 1e-6f);
    EXPECT_NEAR(table[2], -1.0f, 1e-6f);
    EXPECT_NEAR(table[3], 0.0f, 1e-6f);
    EXPECT_NEAR(table[4], 1.0f, 1e-6f);
    table.AddSinePartial(2.0f, 0.0f, 0.0f, 0.25f); // the offset goes on every entry
    EXPECT_NEAR(table[1], 0.25f, 1e-6f);
    EXPECT_NEAR(table[4], table[0], 1e-6f);
}

TEST(SGFunctionTable, PanCurveAndSquareRoot)
{
    SGFunctionTable two(2);
    two.FillPanCurve();
    EXPECT_NEAR(two[0], 1.0f, 1e-6f);
    EXPECT_NEAR(two[1], 1.0f, 1e-6f);
    EXPECT_NEAR(two[2], 0.0f, 1e-7f);

    SGFunctionTable pan(1024);
    pan.FillEqualPower();
    // A quarter of the way along, the curve is sqrt(0.5) + 0.5 = 1.2071, above its value of 1 at
    // both the start and the middle.
    EXPECT_NEAR(pan[256], 1.2071f, 1e-4f);
    EXPECT_NEAR(pan[512], 1.0f, 1e-6f);

    SGFunctionTable root(4);
    // Entry i holds sqrt(i / 4), so entry 1 is 0.5 and the guard reaches exactly 1.
    root.FillSquareRoot();
    EXPECT_FLOAT_EQ(root[1], 0.5f);
    EXPECT_FLOAT_EQ(root[4], 1.0f);
}

TEST(SGFunctionTable, FillNeverPassesTheGuard)
{
    SGFunctionTable table(4);
    // The count is cut to what fits: from entry 2 the fill covers 2, 3 and the guard at 4, however
    // many are asked for.
    table.Fill(2, 100, 7.0f);
    EXPECT_EQ(table[1], 0.0f);
    EXPECT_EQ(table[2], 7.0f);
    EXPECT_EQ(table[4], 7.0f);
    table.Fill(9, 1, 1.0f); // past the end: nothing
    table.Fill(0, 1, 2.0f);
    EXPECT_EQ(table[0], 2.0f);
    EXPECT_EQ(table[1], 0.0f);
}

TEST(SGFunctionTable, LookupAtTheGuardAndClamped)
{
    SGFunctionTable table(4);
    for (uint32_t i = 0; i <= 4; ++i)
        table[i] = static_cast<float>(i * 10);
    EXPECT_EQ(SGInterpLookup(table.Data(), 4.0f), 40.0f);
    // Halfway between entry 3 (30) and the guard (40), so a stale guard would spoil the last
    // interval.
    EXPECT_FLOAT_EQ(SGInterpLookup(table.Data(), 3.5f), 35.0f);
    EXPECT_EQ(table.LookupClamped(-3.0f), 0.0f);
    // NaN fails every ordered comparison, so clamping has to send it somewhere definite; here it
    // reads entry 0.
    EXPECT_EQ(table.LookupClamped(std::nanf("")), 0.0f);
    EXPECT_EQ(table.LookupClamped(4.0f), 40.0f);
    EXPECT_EQ(table.LookupClamped(1e30f), 40.0f);
    EXPECT_FLOAT_EQ(table.LookupClamped(1.25f), 12.5f);
}

class ReadRaw16Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One file per process and test: ctest runs the tests of this suite side by side.
        path = (std::filesystem::temp_directory_path() /
                ("pf_raw16_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".raw"))
                   .string();
        // 8 header bytes, then 3 stereo frames: (1000, -1000), (16384, -32768), (-1, 32767).
        const int16_t samples[] = {1000, -1000, 16384, -32768, -1, 32767};
        std::ofstream file(path, std::ios::binary);
        file.write("HEADER..", 8);
        for (int16_t s : samples) {
            // Bytes are split by hand, low byte first, so the file is little-endian whatever the
            // host: 1000 = 0x03E8 is written as E8 03.
            const char bytes[2] = {static_cast<char>(s & 0xFF), static_cast<char>((s >> 8) & 0xFF)};
            file.write(bytes, 2);
        }
    }
    // Runs even when an ASSERT ends the test body early, so the temporary file does not stay
    // behind.
    void TearDown() override { std::remove(path.c_str()); }
    std::string path;
};

TEST_F(ReadRaw16Test, ReadsOneChannelAndZeroFillsTheRest)
{
    SGFunctionTable table(5);
    table.Fill(0, 6, 9.0f);
    // The arguments after the path are start frame, channel, channels per frame and header bytes.
    // Reading starts at byte 8 + (1 * 2 + 1) * 2 = 14, the -32768 of the second frame, and two
    // frames are left for five entries. The earlier fill with 9 proves that the zeros are written
    // and that the guard is not.
    ASSERT_EQ(table.ReadRaw16(path, 1, 1, 2, 8), 1);
    EXPECT_FLOAT_EQ(table[0], -1.0f);
    EXPECT_FLOAT_EQ(table[1], 32767 / 32768.0f);
    for (uint32_t i = 2; i < 5; ++i)
        EXPECT_EQ(table[i], 0.0f) << "a file shorter than the table";
    EXPECT_EQ(table[5], 9.0f) << "the guard is not touched";

    ASSERT_EQ(table.ReadRaw16(path, 0, 0, 2, 8), 1);
    EXPECT_FLOAT_EQ(table[0], 1000 / 32768.0f);
    EXPECT_FLOAT_EQ(table[1], 0.5f);
}

TEST_F(ReadRaw16Test, RefusesWhatItCannotRead)
{
    SGFunctionTable table(3);
    table.Fill(0, 4, 9.0f);
    EXPECT_EQ(table.ReadRaw16(path + ".missing", 0, 0, 2, 0), 0);
    // Channels count from 0, so a stereo frame has 0 and 1 and index 2 is refused.
    EXPECT_EQ(table.ReadRaw16(path, 0, 2, 2, 0), 0) << "channel beyond the frame";
    EXPECT_EQ(table.ReadRaw16(path, 0, 0, 0, 0), 0);
    EXPECT_EQ(table.ReadRaw16(path, 0, -1, 2, 0), 0);
    for (uint32_t i = 0; i <= 3; ++i)
        EXPECT_EQ(table[i], 9.0f) << "unchanged";
    // Running out of data is not a failure: the call returns 1 and clears the entries, unlike the
    // refusals above, which return 0 and leave the table as it was.
    EXPECT_EQ(table.ReadRaw16(path, 1000000, 0, 2, 0), 1) << "starting past the end reads zeros";
    EXPECT_EQ(table[0], 0.0f);
}

} // namespace
