// The WAVE header reader: accepted shapes, refused and hostile headers, clamped sizes.

#include "engine/PFSoundfileStream.h"
#include "engine/WaveFile.h"

#include "WaveTestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using wavetest::Chunk;
using wavetest::WaveShape;

namespace {

struct StatsCase {
    const char* name;
    std::function<void(WaveShape&)> edit;
    bool ok;
    int format = 0;
    int channels = 0;
    uint32_t frames = 0;
    uint32_t dataOffset = 0;
};

WaveShape Base()
{
    WaveShape s;
    s.data.assign(4000, 0x11);  // 1000 frames of 16-bit stereo
    return s;
}

class WaveFileStatsTest : public ::testing::Test {
protected:
    WaveFileStats Read(const std::vector<uint8_t>& bytes)
    {
        const std::string path = dir.Path("f.wav");
        wavetest::WriteFile(path, bytes);
        WaveFileStats stats;
        stats.ok = true;  // must be overwritten on every path
        ReadWaveFileStats(path.c_str(), stats);
        return stats;
    }
    wavetest::TempDir dir;
};

TEST_F(WaveFileStatsTest, HeaderTable)
{
    const std::vector<StatsCase> cases = {
        {"16-bit stereo", [](WaveShape&) {}, true, 2, 2, 1000, 44},
        {"16-bit mono", [](WaveShape& s) { s.channels = 1; }, true, 2, 1, 2000, 44},
        {"8-bit mono 5000 bytes", [](WaveShape& s) { s.channels = 1; s.bits = 8; s.data.assign(5000, 128); },
         true, 1, 1, 5000, 44},
        {"8-bit stereo", [](WaveShape& s) { s.bits = 8; }, true, 1, 2, 2000, 44},
        {"16-bit stereo 4002 bytes", [](WaveShape& s) { s.data.assign(4002, 1); }, true, 2, 2, 1000, 44},
        {"LIST before fmt", [](WaveShape& s) { s.before.push_back({"LIST", std::vector<uint8_t>(10, 'x'), {}}); },
         true, 2, 2, 1000, 62},
        {"odd chunk padded", [](WaveShape& s) { s.between.push_back({"junk", std::vector<uint8_t>(7, 'x'), {}}); },
         true, 2, 2, 1000, 60},
        {"18-byte fmt", [](WaveShape& s) { s.fmtExtra = 2; }, true, 2, 2, 1000, 46},
        {"chunk after data", [](WaveShape& s) { s.after.push_back({"LIST", std::vector<uint8_t>(9, 'y'), {}}); },
         true, 2, 2, 1000, 44},
        {"6 channels", [](WaveShape& s) { s.channels = 6; s.data.assign(1200, 0); }, true, 2, 6, 100, 44},
        {"8000 Hz", [](WaveShape& s) { s.rate = 8000; }, true, 2, 2, 1000, 44},
        {"data size past the end is clamped", [](WaveShape& s) { s.dataStatedSize = 400000; }, true, 2, 2,
         1000, 44},
        {"data size 0xFFFFFFFF is clamped", [](WaveShape& s) { s.dataStatedSize = 0xFFFFFFFFu; }, true, 2, 2,
         1000, 44},
        {"unfinished header plays to the end",
         [](WaveShape& s) { s.dataStatedSize = 0; s.riffStatedSize = 0; }, true, 2, 2, 1000, 44},
        {"empty data", [](WaveShape& s) { s.data.clear(); }, true, 2, 2, 0, 44},
        {"float tag 3", [](WaveShape& s) { s.tag = 3; s.bits = 32; }, false},
        {"extensible tag", [](WaveShape& s) { s.tag = 0xFFFE; s.fmtExtra = 24; }, false},
        {"tag 3 with 16 bits", [](WaveShape& s) { s.tag = 3; }, false},
        {"24-bit", [](WaveShape& s) { s.bits = 24; }, false},
        {"32-bit PCM", [](WaveShape& s) { s.bits = 32; }, false},
        {"missing data", [](WaveShape& s) { s.omitData = true; }, false},
        {"missing fmt", [](WaveShape& s) { s.omitFmt = true; }, false},
        {"0 channels", [](WaveShape& s) { s.channels = 0; s.blockAlign = 4; }, false},
        {"33 channels", [](WaveShape& s) { s.channels = 33; }, false},
        {"65535 channels", [](WaveShape& s) { s.channels = 65535; s.blockAlign = 2; }, false},
        {"rate 0", [](WaveShape& s) { s.rate = 0; }, false},
        {"rate 999", [](WaveShape& s) { s.rate = 999; }, false},
        {"rate 768001", [](WaveShape& s) { s.rate = 768001; }, false},
        {"rate 0xFFFFFFFF", [](WaveShape& s) { s.rate = 0xFFFFFFFFu; }, false},
        {"fmt of 14 bytes", [](WaveShape& s) { s.fmtStatedSize = 14; }, false},
        {"fmt claiming 4 GiB", [](WaveShape& s) { s.fmtStatedSize = 0xFFFFFFFFu; }, false},
        {"chunk before fmt claiming 4 GiB",
         [](WaveShape& s) { s.before.push_back({"JUNK", std::vector<uint8_t>(4, 0), 0xFFFFFFFEu}); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WaveShape shape = Base();
        c.edit(shape);
        const WaveFileStats st = Read(wavetest::BuildWave(shape));
        ASSERT_EQ(st.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(st.sampleFormat, c.format);
            EXPECT_EQ(st.channels, c.channels);
            EXPECT_EQ(st.frameCount, c.frames);
            EXPECT_EQ(st.dataOffset, c.dataOffset);
            EXPECT_EQ(st.sampleRate, static_cast<double>(shape.rate));
        }
    }
}

TEST_F(WaveFileStatsTest, RefusesWhatIsNotAWaveFile)
{
    WaveFileStats st;
    st.ok = true;
    ReadWaveFileStats(nullptr, st);
    EXPECT_FALSE(st.ok);
    st.ok = true;
    ReadWaveFileStats("", st);
    EXPECT_FALSE(st.ok);
    st.ok = true;
    ReadWaveFileStats(dir.Path("missing.wav").c_str(), st);
    EXPECT_FALSE(st.ok);
    st.ok = true;
    ReadWaveFileStats(dir.Dir().c_str(), st);
    EXPECT_FALSE(st.ok);

    std::vector<uint8_t> good = wavetest::BuildWave(Base());
    EXPECT_TRUE(Read(good).ok);
    for (size_t cut : {0u, 4u, 11u, 12u, 20u, 35u, 43u}) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(Read(std::vector<uint8_t>(good.begin(), good.begin() + cut)).ok);
    }
    std::vector<uint8_t> notRiff = good;
    notRiff[0] = 'X';
    EXPECT_FALSE(Read(notRiff).ok);
    std::vector<uint8_t> notWave = good;
    notWave[8] = 'A';
    EXPECT_FALSE(Read(notWave).ok);
}

TEST_F(WaveFileStatsTest, ANamedPipeIsRefusedWithoutWaitingForAWriter)
{
    // A document may name any path; opening a pipe for reading would wait for a writer forever,
    // and the header is read with the graph lock held.
    const std::string fifo = dir.Path("pipe.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto reading = std::async(std::launch::async, [&] {
        WaveFileStats st;
        st.ok = true;
        ReadWaveFileStats(fifo.c_str(), st);
        return st.ok;
    });
    if (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Release the reader (a writer appears and goes) so the test can end.
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd >= 0)
            ::close(fd);
        FAIL() << "reading the header of a pipe waits for a writer";
    }
    EXPECT_FALSE(reading.get());
    // The same for the streams: a pipe gives silence at once.
    WaveFileStats stats;
    stats.ok = true;
    stats.sampleRate = 44100.0;
    stats.sampleFormat = 2;
    stats.channels = 2;
    stats.frameCount = 1000;
    stats.dataOffset = 44;
    auto streaming = std::async(std::launch::async, [&] {
        PFSoundfileStream<PFInterleavedBufferIterator<short>> stream(fifo.c_str(), stats);
        return stream.IsOpen();
    });
    if (streaming.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd >= 0)
            ::close(fd);
        FAIL() << "opening a stream on a pipe waits for a writer";
    }
    EXPECT_FALSE(streaming.get());
}

TEST_F(WaveFileStatsTest, HeaderCutInsideTheDataKeepsTheWholeFramesThere)
{
    // A recording that stopped mid-write: the header claims 1000 frames, 250.5 are there.
    std::vector<uint8_t> bytes = wavetest::BuildWave(Base());
    bytes.resize(44 + 1002);
    const WaveFileStats st = Read(bytes);
    ASSERT_TRUE(st.ok);
    EXPECT_EQ(st.frameCount, 250u);
}

} // namespace
