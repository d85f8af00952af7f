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

// One row of the header table. A refused row stops at ok = false and leaves the rest at zero,
// because the test compares those fields only for accepted rows.
struct StatsCase {
    const char* name;
    // Changes a fresh Base() shape before it is turned into bytes, so a row states only what
    // differs from plain 16-bit stereo.
    std::function<void(WaveShape&)> edit;
    bool ok;
    // The expected sampleFormat: 2 in the rows with 16-bit samples and 1 in those with 8-bit
    // samples.
    int format = 0;
    int channels = 0;
    uint32_t frames = 0;
    uint32_t dataOffset = 0;
};

// Block align stays unset here, so BuildWave derives it from the edited channels and bits. An edit
// to mono therefore turns the same 4000 bytes into 2000 frames without touching the data.
WaveShape Base()
{
    WaveShape s;
    s.data.assign(4000, 0x11);  // 1000 frames of 16-bit stereo
    return s;
}

class WaveFileStatsTest : public ::testing::Test {
protected:
    // Writes the bytes to a real file and reads its header back. Each call reuses the name f.wav;
    // WriteFile truncates it, so a shorter image keeps no tail of the one before.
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

// Runs each row through BuildWave and the reader. The plain data offset of 44 is 12 bytes of RIFF
// header, 8 + 16 of "fmt " and 8 of the "data" header. Anything placed before the samples moves
// it: a 10-byte LIST adds 18 and gives 62, a 7-byte junk chunk adds 8 + 7 + 1 pad byte and gives
// 60, and the 24 bytes of an extension give 68.
TEST_F(WaveFileStatsTest, HeaderTable)
{
    // Columns after the edit are ok, format, channels, frames and data offset. A stated data size
    // of 0 gives 1000 frames in the unfinished row, where 4000 bytes follow, but 0 frames in the
    // empty row, where none do. The rows with 0 and 65535 channels set blockAlign by hand, since
    // the derived value would be 0 for the first and would be cut to 16 bits for the second.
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
        // The extensible tag with the PCM sub-format is the same PCM.
        {"extensible 16-bit stereo", [](WaveShape& s) { s.tag = 0xFFFE; s.fmtExtension = wavetest::Extension(22, 16); },
         true, 2, 2, 1000, 68},
        {"extensible 8-bit mono",
         [](WaveShape& s) { s.tag = 0xFFFE; s.channels = 1; s.bits = 8; s.fmtExtension = wavetest::Extension(22, 8); },
         true, 1, 1, 4000, 68},
        {"extensible 16-bit holding 12 valid bits",
         [](WaveShape& s) { s.tag = 0xFFFE; s.fmtExtension = wavetest::Extension(22, 12); }, true, 2, 2, 1000, 68},
        {"extensible 6 channels",
         [](WaveShape& s) { s.tag = 0xFFFE; s.channels = 6; s.data.assign(1200, 0); s.fmtExtension = wavetest::Extension(22, 16); },
         true, 2, 6, 100, 68},
        {"extensible with a longer extension",
         [](WaveShape& s) { s.tag = 0xFFFE; s.fmtExtension = wavetest::Extension(24, 16); s.fmtExtra = 2; }, true, 2,
         2, 1000, 70},
        {"extensible without extension", [](WaveShape& s) { s.tag = 0xFFFE; s.fmtExtra = 24; }, false},
        {"extensible, 18-byte fmt", [](WaveShape& s) { s.tag = 0xFFFE; s.fmtExtra = 2; }, false},
        {"extensible, extension size 21",
         [](WaveShape& s) { s.tag = 0xFFFE; s.fmtExtension = wavetest::Extension(21, 16); }, false},
        {"extensible, extension larger than its chunk",
         [](WaveShape& s) { s.tag = 0xFFFE; s.fmtExtension = wavetest::Extension(30, 16); }, false},
        {"extensible, chunk cut inside the GUID",
         [](WaveShape& s) { s.tag = 0xFFFE; s.fmtExtension = wavetest::Extension(22, 16); s.fmtExtension.resize(20); },
         false},
        {"extensible float", [](WaveShape& s) {
             // Extension takes its third argument in place of the PCM GUID; this one starts with
             // 0x03 instead of 0x01.
             s.tag = 0xFFFE;
             s.bits = 32;
             s.fmtExtension = wavetest::Extension(22, 32, {0x03, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71});
         }, false},
        {"extensible float sub-format with 16 bits", [](WaveShape& s) {
             // The container stays at 16 bits, a size the reader accepts for PCM, so only the
             // sub-format can cause the refusal.
             s.tag = 0xFFFE;
             s.fmtExtension = wavetest::Extension(22, 16, {0x03, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71});
         }, false},
        {"extensible PCM GUID differing in its last byte", [](WaveShape& s) {
             // Only the last byte differs from the PCM GUID, 0x72 against 0x71. A reader that
             // compared just the leading bytes would accept this file.
             s.tag = 0xFFFE;
             s.fmtExtension = wavetest::Extension(22, 16, {0x01, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x72});
         }, false},
        {"extensible 24-bit PCM", [](WaveShape& s) { s.tag = 0xFFFE; s.bits = 24; s.fmtExtension = wavetest::Extension(22, 24); },
         false},
        {"extensible with more valid bits than the container",
         [](WaveShape& s) { s.tag = 0xFFFE; s.fmtExtension = wavetest::Extension(22, 17); }, false},
        {"extensible with no valid bits",
         [](WaveShape& s) { s.tag = 0xFFFE; s.fmtExtension = wavetest::Extension(22, 0); }, false},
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
    // The table is run in one test, so the trace names the row that failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, so one row's edits cannot leak into the next.
        WaveShape shape = Base();
        c.edit(shape);
        const WaveFileStats st = Read(wavetest::BuildWave(shape));
        // An ASSERT, because the fields below mean nothing when ok is wrong. It ends the whole
        // test, so rows after the first mismatch are not run.
        ASSERT_EQ(st.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(st.sampleFormat, c.format);
            EXPECT_EQ(st.channels, c.channels);
            EXPECT_EQ(st.frameCount, c.frames);
            EXPECT_EQ(st.dataOffset, c.dataOffset);
            // Taken from the edited shape rather than from a column. The 8000 Hz row is the
            // accepted one where this differs from 44100. A double holds any 32-bit rate exactly,
            // so plain equality works.
            EXPECT_EQ(st.sampleRate, static_cast<double>(shape.rate));
        }
    }
}

// First come paths with no readable file behind them, then damaged copies of a good one. ok is set
// to true again before each direct call; otherwise the false left by the previous call would let a
// reader that writes nothing pass.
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
    // The path of a directory exists, and on POSIX systems it can even be opened for reading, so a
    // successful open alone does not show that there is a file to read.
    ReadWaveFileStats(dir.Dir().c_str(), st);
    EXPECT_FALSE(st.ok);

    // The uncut image must be accepted first. That ties each refusal below to the cut or the
    // changed byte, not to a fault in the image itself.
    std::vector<uint8_t> good = wavetest::BuildWave(Base());
    EXPECT_TRUE(Read(good).ok);
    // The cuts fall at and between the boundaries of a 44-byte header: 11 is one byte short of the
    // RIFF header, 12 is just after it, 20 is after the "fmt " chunk's id and size, 35 is one byte
    // short of the end of its body, and 43 is one byte short of the end of the "data" header.
    for (size_t cut : {0u, 4u, 11u, 12u, 20u, 35u, 43u}) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(Read(std::vector<uint8_t>(good.begin(), good.begin() + cut)).ok);
    }
    std::vector<uint8_t> notRiff = good;
    // Byte 0 lies in "RIFF" and byte 8, changed below, in "WAVE". Each change is made to its own
    // copy of the good image, so each refusal has a single cause.
    notRiff[0] = 'X';
    EXPECT_FALSE(Read(notRiff).ok);
    std::vector<uint8_t> notWave = good;
    notWave[8] = 'A';
    EXPECT_FALSE(Read(notWave).ok);
}

// Why a file was refused decides what the user is told: a file that is not a WAVE file at all, or
// whose header is damaged, is not one of an unsupported encoding.
TEST_F(WaveFileStatsTest, SaysWhyAFileWasRefused)
{
    using pf::WaveRefusal;
    const std::vector<uint8_t> good = wavetest::BuildWave(Base());
    // Returns finished bytes instead of a shape, because the table also holds images that no
    // WaveShape can describe, such as plain text.
    auto edited = [](std::function<void(WaveShape&)> edit) {
        WaveShape shape = Base();
        edit(shape);
        return wavetest::BuildWave(shape);
    };
    std::vector<uint8_t> notRiff = good;
    notRiff[0] = 'X';
    // 57 characters, more than the 44 bytes of a plain header, so the content and not the length
    // must give NotWave.
    const std::string text = "Not a soundfile at all, but long enough to hold a header.";
    // Used by the extensible float row, whose lambda captures it by reference. That is sound
    // because edited() runs the lambda before it returns.
    const std::vector<uint8_t> floatGuid = {0x03, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    // The defaults after why stand for "no detail", which the None, NotWave and Encoding rows
    // expect. The SampleSize rows fill in everything that applies, while the Layout rows keep
    // samples empty but still give channels, rate and bits.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        WaveRefusal why;
        const char* samples = "";  // what a file of PCM or float samples of another size holds
        int channels = 0;          // and the layout and sample size of that one and of one with
        uint32_t rate = 0;         // too many channels or another rate
        int bits = 0;
        bool floating = false;
    } cases[] = {
        {"PCM", good, WaveRefusal::None},
        {"extensible PCM", edited([](WaveShape& s) { s.tag = 0xFFFE; s.fmtExtension = wavetest::Extension(22, 16); }),
         WaveRefusal::None},
        {"text", std::vector<uint8_t>(text.begin(), text.end()), WaveRefusal::NotWave},
        {"not RIFF", notRiff, WaveRefusal::NotWave},
        {"missing data", edited([](WaveShape& s) { s.omitData = true; }), WaveRefusal::NotWave},
        {"fmt of 14 bytes", edited([](WaveShape& s) { s.fmtStatedSize = 14; }), WaveRefusal::NotWave},
        {"extensible, extension size 21",
         edited([](WaveShape& s) { s.tag = 0xFFFE; s.fmtExtension = wavetest::Extension(21, 16); }),
         WaveRefusal::NotWave},
        {"ADPCM", edited([](WaveShape& s) { s.tag = 2; s.bits = 4; }), WaveRefusal::Encoding},
        {"MPEG layer 3", edited([](WaveShape& s) { s.tag = 0x55; s.bits = 0; }), WaveRefusal::Encoding},
        {"extensible, an unknown sub-format", edited([](WaveShape& s) {
             // The samples are 16 bits wide, yet the answer is Encoding and not SampleSize: an
             // unknown sub-format is reported as such whatever its bit count.
             s.tag = 0xFFFE;
             s.fmtExtension = wavetest::Extension(22, 16, {0x02, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71});
         }), WaveRefusal::Encoding},
        {"extensible float", edited([&](WaveShape& s) {
             // The same reason and the same detail as the "32-bit float" row with tag 3, so the
             // two ways of writing the format must be told to the user alike.
             s.tag = 0xFFFE;
             s.bits = 32;
             s.fmtExtension = wavetest::Extension(22, 32, floatGuid);
         }), WaveRefusal::SampleSize, "32-bit float", 2, 44100, 32, true},
        {"extensible 24-bit PCM", edited([](WaveShape& s) {
             // Must match the plain "24-bit PCM" row in the same way.
             s.tag = 0xFFFE;
             s.bits = 24;
             s.fmtExtension = wavetest::Extension(22, 24);
         }), WaveRefusal::SampleSize, "24-bit PCM", 2, 44100, 24},
        {"24-bit PCM", edited([](WaveShape& s) { s.bits = 24; }), WaveRefusal::SampleSize, "24-bit PCM", 2, 44100, 24},
        {"24-bit PCM, mono at 96000 Hz", edited([](WaveShape& s) { s.bits = 24; s.channels = 1; s.rate = 96000; }),
         WaveRefusal::SampleSize, "24-bit PCM", 1, 96000, 24},
        {"32-bit PCM", edited([](WaveShape& s) { s.bits = 32; }), WaveRefusal::SampleSize, "32-bit PCM", 2, 44100, 32},
        {"32-bit float", edited([](WaveShape& s) { s.tag = 3; s.bits = 32; }), WaveRefusal::SampleSize, "32-bit float",
         2, 44100, 32, true},
        {"64-bit float", edited([](WaveShape& s) { s.tag = 3; s.bits = 64; }), WaveRefusal::SampleSize, "64-bit float",
         2, 44100, 64, true},
        {"33 channels", edited([](WaveShape& s) { s.channels = 33; }), WaveRefusal::Layout, "", 33, 44100, 16},
        {"a rate of 800 Hz", edited([](WaveShape& s) { s.rate = 800; }), WaveRefusal::Layout, "", 2, 800, 16},
        {"no channels", edited([](WaveShape& s) { s.channels = 0; }), WaveRefusal::NotWave},
        // A header that names no layout is damaged, whatever its samples.
        {"24-bit PCM, no channels", edited([](WaveShape& s) { s.bits = 24; s.channels = 0; }), WaveRefusal::NotWave},
        {"32-bit float, a rate of 0", edited([](WaveShape& s) { s.tag = 3; s.bits = 32; s.rate = 0; }),
         WaveRefusal::NotWave},
    };
    // One file is written per row and read through the variant that also returns a reason.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path("why.wav");
        wavetest::WriteFile(path, c.bytes);
        // stats and detail are new for each row, so the detail of a SampleSize row cannot show up
        // in a later row that expects none.
        WaveFileStats stats;
        pf::WaveRefusalDetail detail;
        EXPECT_EQ(pf::ReadWaveFileStatsWhy(path.c_str(), stats, &detail), c.why);
        // The two results must agree: ok is true exactly when there is no reason for a refusal.
        EXPECT_EQ(stats.ok, c.why == WaveRefusal::None);
        EXPECT_EQ(detail.samples, c.samples);
        EXPECT_EQ(detail.channels, c.channels);
        EXPECT_EQ(detail.sampleRate, c.rate);
        EXPECT_EQ(detail.bits, c.bits);
        EXPECT_EQ(detail.floating, c.floating);
    }
    // A file that cannot be opened has its own reason, apart from NotWave. This call also leaves
    // out the detail argument, which is optional.
    WaveFileStats stats;
    EXPECT_EQ(pf::ReadWaveFileStatsWhy(dir.Path("missing.wav").c_str(), stats), WaveRefusal::Unreadable);
}

TEST_F(WaveFileStatsTest, ANamedPipeIsRefusedWithoutWaitingForAWriter)
{
    // A document may name any path; opening a pipe for reading would wait for a writer forever,
    // and the header is read with the graph lock held.
    const std::string fifo = dir.Path("pipe.wav");
    // An ASSERT, since without the pipe the later checks would merely test a missing file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Runs on a second thread so that a blocked open shows up as a timeout here instead of hanging
    // the whole test run.
    auto reading = std::async(std::launch::async, [&] {
        WaveFileStats st;
        st.ok = true;
        ReadWaveFileStats(fifo.c_str(), st);
        return st.ok;
    });
    // The destructor of a future from std::async waits for its task. Without the release below,
    // FAIL would return from the test and then hang in that destructor.
    if (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Release the reader (a writer appears and goes) so the test can end.
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        // The open for writing meets the reader waiting in its own open, so both return; closing
        // at once gives the reader an end of file.
        if (fd >= 0)
            ::close(fd);
        FAIL() << "reading the header of a pipe waits for a writer";
    }
    EXPECT_FALSE(reading.get());
    // The same for the streams: a pipe gives silence at once.
    WaveFileStats stats;
    // These values are filled in by hand and describe a sound 1000-frame, 16-bit stereo file, so
    // the stream cannot refuse because of its stats and has to notice what the path leads to.
    stats.ok = true;
    stats.sampleRate = 44100.0;
    stats.sampleFormat = 2;
    stats.channels = 2;
    stats.frameCount = 1000;
    stats.dataOffset = 44;
    // Captures fifo and stats by reference. Both are declared before the future, so they are
    // destroyed after it has waited for the task.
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
    // Keeps the 44-byte header and 1002 data bytes. At 4 bytes a frame that is 250 whole frames
    // and 2 bytes over, and the half frame must not be counted.
    bytes.resize(44 + 1002);
    const WaveFileStats st = Read(bytes);
    ASSERT_TRUE(st.ok);
    EXPECT_EQ(st.frameCount, 250u);
}

} // namespace
