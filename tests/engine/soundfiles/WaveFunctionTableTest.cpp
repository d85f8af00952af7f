// Loading a 16-bit file into a function table: mono and stereo at 44100 Hz, resampled files that
// are shorter than the table, and files of shapes the loader does not understand.

#include "engine/WaveFile.h"
#include "signal/SGFunctionTable.h"

#include "WaveTestFiles.h"

#include <gtest/gtest.h>

using wavetest::WaveShape;

namespace {

class WaveFunctionTableTest : public ::testing::Test {
protected:
    std::string Make(uint16_t channels, uint32_t rate, uint16_t bits, const std::vector<uint8_t>& data)
    {
        WaveShape s;
        s.channels = channels;
        s.rate = rate;
        s.bits = bits;
        s.data = data;
        const std::string path = dir.Path("t.wav");
        wavetest::WriteFile(path, wavetest::BuildWave(s));
        return path;
    }
    // Runs to Count() inclusive, since a table has one guard entry past its last index: a table of
    // 4 is written at 0 to 4.
    static void Fill(SGFunctionTable& t, float v)
    {
        for (uint32_t i = 0; i <= t.Count(); ++i) {
            t[i] = v;
        }
    }
    wavetest::TempDir dir;
};

TEST_F(WaveFunctionTableTest, NativeRateMonoAndStereo)
{
    SGFunctionTable t(4);
    // 9.0 lies outside the -1 to 1 range of scaled samples, so an entry the loader failed to write
    // stands out.
    Fill(t, 9.0f);
    WaveFileStats st;
    // Samples are divided by 32768: 16384 gives 0.5 and -32768 gives -1. The two frames fill two
    // entries and the rest must be cleared.
    ReadWaveIntoFunctionTable(t, Make(1, 44100, 16, wavetest::Samples16({16384, -32768})).c_str(), &st);
    ASSERT_TRUE(st.ok);
    EXPECT_EQ(t[0], 0.5f);
    EXPECT_EQ(t[1], -1.0f);
    EXPECT_EQ(t[2], 0.0f);
    EXPECT_EQ(t[4], 0.0f);  // the guard entry too

    Fill(t, 9.0f);
    // Six frames for a table of 4. Both channels of the first are 0.5, and the expected 0.76 is
    // 0.76 times their sum. The guard entry stays 0 although the file has a fifth frame.
    ReadWaveIntoFunctionTable(t, Make(2, 44100, 16, wavetest::Samples16({16384, 16384, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}))
                                     .c_str(),
                              nullptr);
    EXPECT_FLOAT_EQ(t[0], 0.76f);
    EXPECT_EQ(t[4], 0.0f);
}

TEST_F(WaveFunctionTableTest, ResampledShortFileStaysWithinTheFramesRead)
{
    SGFunctionTable t(10);
    Fill(t, 9.0f);
    ReadWaveIntoFunctionTable(t, Make(1, 22050, 16, wavetest::Samples16({0, 16384, -16384})).c_str(), nullptr);
    // At half of 44100 Hz each frame spans two entries, with midpoints interpolated: 0.25 lies
    // between 0 and 0.5. Entry 5 has no next frame, so it repeats -0.5.
    const float expected[6] = {0.0f, 0.25f, 0.5f, 0.0f, -0.5f, -0.5f};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(t[i], expected[i]) << i;
    }
    for (uint32_t i = 6; i <= 10; ++i) {
        EXPECT_EQ(t[i], 0.0f) << i;
    }
}

TEST_F(WaveFunctionTableTest, OtherShapesLeaveTheTableUnchanged)
{
    SGFunctionTable t(4);
    for (const auto& path : {Make(1, 44100, 8, {1, 2, 3, 4}), Make(3, 44100, 16, std::vector<uint8_t>(24, 1)),
                             dir.Path("missing.wav")}) {
        Fill(t, 9.0f);
        ReadWaveIntoFunctionTable(t, path.c_str(), nullptr);
        for (uint32_t i = 0; i <= 4; ++i) {
            EXPECT_EQ(t[i], 9.0f);
        }
    }
}

} // namespace
