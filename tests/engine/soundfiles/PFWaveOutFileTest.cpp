// The 16-bit WAVE writer: creating, reopening, reading back, header sizes, and write failures.

#include "engine/PFWaveOutFile.h"
#include "engine/WaveFile.h"

#include "WaveTestFiles.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/StalledDisk.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

using wavetest::WaveShape;

namespace {

std::vector<int16_t> Ramp(size_t samples, int16_t start)
{
    std::vector<int16_t> v(samples);
    for (size_t i = 0; i < samples; ++i) {
        v[i] = static_cast<int16_t>(start + static_cast<int>(i));
    }
    return v;
}

class PFWaveOutFileTest : public ::testing::Test {
protected:
    // An existing 44.1 kHz 16-bit stereo file of 1000 frames, samples 0, 1, 2, ...
    std::string MakeThousandFrames(const std::function<void(WaveShape&)>& edit = {})
    {
        WaveShape s;
        s.data = wavetest::Samples16(Ramp(2000, 0));
        if (edit) {
            edit(s);
        }
        const std::string path = dir.Path("existing.wav");
        wavetest::WriteFile(path, wavetest::BuildWave(s));
        return path;
    }
    wavetest::TempDir dir;
};

TEST_F(PFWaveOutFileTest, FreshFileHasTheExactHeaderAndSizesAfterClose)
{
    const std::string path = dir.Path("new.wav");
    {
        PFWaveOutFile w(path.c_str(), 44100, 2, true);
        ASSERT_TRUE(w.IsOpen());
        EXPECT_EQ(wavetest::ReadFile(path).size(), 44u);
        const auto samples = Ramp(2 * 300, -100);
        EXPECT_EQ(w.Write(samples.data(), 300), 300u);
        EXPECT_EQ(w.Position(), 300u);
        EXPECT_EQ(w.FrameCount(), 300u);
    }
    const auto b = wavetest::ReadFile(path);
    ASSERT_EQ(b.size(), 44u + 1200u);
    const std::vector<uint8_t> head(b.begin(), b.begin() + 44);
    const std::vector<uint8_t> expected = {
        'R', 'I', 'F', 'F', 0xD4, 0x04, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0,
        0x44, 0xAC, 0, 0, 0x10, 0xB1, 0x02, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a', 0xB0, 0x04, 0, 0};
    EXPECT_EQ(head, expected);
    EXPECT_EQ(b[44], static_cast<uint8_t>(-100 & 0xFF));

    WaveFileStats st;
    ReadWaveFileStats(path.c_str(), st);
    ASSERT_TRUE(st.ok);
    EXPECT_EQ(st.frameCount, 300u);
}

TEST_F(PFWaveOutFileTest, ReopenedFileIsOverwrittenFromTheStartAndAppendedAfterSeek)
{
    const std::string path = MakeThousandFrames();
    PFWaveOutFile w(path.c_str(), 44100, 2, false);
    ASSERT_TRUE(w.IsOpen());
    EXPECT_EQ(w.FrameCount(), 1000u);
    EXPECT_EQ(w.Position(), 0u);
    const std::vector<int16_t> ten(20, 7777);
    EXPECT_EQ(w.Write(ten.data(), 10), 10u);
    EXPECT_EQ(w.FrameCount(), 1000u);
    w.Seek(1000);
    EXPECT_EQ(w.Write(ten.data(), 10), 10u);
    EXPECT_EQ(w.FrameCount(), 1010u);
    ASSERT_TRUE(w.UpdateHeader());
    const auto b = wavetest::ReadFile(path);
    EXPECT_EQ(wavetest::LE32At(b, 40), 4040u);
    EXPECT_EQ(wavetest::LE32At(b, 4), b.size() - 8);

    std::vector<int16_t> back(2 * 12);
    w.Seek(0);
    EXPECT_EQ(w.Read(back.data(), 12), 12u);
    EXPECT_EQ(back[0], 7777);
    EXPECT_EQ(back[19], 7777);
    EXPECT_EQ(back[20], 20);  // frame 10 kept its old samples
    EXPECT_EQ(back[21], 21);
}

TEST_F(PFWaveOutFileTest, ExistingFileOfAnotherFormatIsRefusedAndLeftUntouched)
{
    struct Case {
        const char* name;
        int rate;
        int16_t channels;
        std::function<void(WaveShape&)> edit;
    };
    const std::vector<Case> cases = {
        {"other rate", 22050, 2, {}},
        {"other channels", 44100, 1, {}},
        {"18-byte fmt", 44100, 2, [](WaveShape& s) { s.fmtExtra = 2; }},
        {"8-bit", 44100, 2, [](WaveShape& s) { s.bits = 8; }},
        {"wrong byte rate", 44100, 2, [](WaveShape& s) { s.byteRate = 1; }},
        {"wrong block align", 44100, 2, [](WaveShape& s) { s.blockAlign = 2; }},
        {"no data chunk", 44100, 2, [](WaveShape& s) { s.omitData = true; }},
        {"no chunks at all", 44100, 2, [](WaveShape& s) { s.omitFmt = true; s.omitData = true; }},
        // Readers play the first data chunk, here the one before the format: appending to the
        // later one would record what no reader plays, and growing the first would overwrite the
        // format.
        {"data before the format", 44100, 2,
         [](WaveShape& s) { s.before = {wavetest::Chunk{"data", std::vector<uint8_t>(16, 0x11), {}}}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = MakeThousandFrames(c.edit);
        const auto before = wavetest::ReadFile(path);
        {
            PFWaveOutFile w(path.c_str(), c.rate, c.channels, false);
            EXPECT_FALSE(w.IsOpen());
        }
        EXPECT_EQ(wavetest::ReadFile(path), before);
    }
}

TEST_F(PFWaveOutFileTest, OverwriteReplacesAFileOfAnyFormat)
{
    const std::string path = MakeThousandFrames([](WaveShape& s) { s.bits = 8; });
    {
        PFWaveOutFile w(path.c_str(), 44100, 2, true);
        ASSERT_TRUE(w.IsOpen());
        EXPECT_EQ(w.FrameCount(), 0u);
    }
    EXPECT_EQ(wavetest::ReadFile(path).size(), 44u);
}

TEST_F(PFWaveOutFileTest, ReadSeekAndTruncate)
{
    const std::string path = MakeThousandFrames();
    PFWaveOutFile w(path.c_str(), 44100, 2, false);
    ASSERT_TRUE(w.IsOpen());

    w.Seek(970);
    std::vector<int16_t> buf(200, -1);
    EXPECT_EQ(w.Read(buf.data(), 100), 30u);
    EXPECT_EQ(buf[0], 1940);
    EXPECT_EQ(buf[59], 1999);
    for (size_t i = 60; i < 200; ++i) {
        ASSERT_EQ(buf[i], 0) << i;
    }
    EXPECT_EQ(w.Position(), w.FrameCount());

    w.Seek(5000);
    EXPECT_EQ(w.Position(), 1000u);

    w.Truncate();
    EXPECT_TRUE(w.IsOpen());
    EXPECT_EQ(w.FrameCount(), 0u);
    EXPECT_EQ(w.Position(), 0u);
    EXPECT_EQ(wavetest::ReadFile(path).size(), 44u);
    const std::vector<int16_t> two = {5, 6};
    EXPECT_EQ(w.Write(two.data(), 1), 1u);
    w.UpdateHeader();
    EXPECT_EQ(wavetest::ReadFile(path).size(), 48u);
}

TEST_F(PFWaveOutFileTest, TruncateOfAnEmptyWriterDoesNothing)
{
    const std::string path = dir.Path("empty.wav");
    PFWaveOutFile w(path.c_str(), 44100, 2, true);
    ASSERT_TRUE(w.IsOpen());
    const auto before = wavetest::ReadFile(path);
    w.Truncate();
    EXPECT_TRUE(w.IsOpen());
    EXPECT_EQ(wavetest::ReadFile(path), before);
}

TEST_F(PFWaveOutFileTest, UnfinishedRecordingIsReopenedWithTheFramesItHolds)
{
    // A writer that never closed: both sizes are still 0 but 500 frames follow the header.
    const std::string path = MakeThousandFrames([](WaveShape& s) {
        s.data.resize(2000);
        s.dataStatedSize = 0;
        s.riffStatedSize = 0;
    });
    PFWaveOutFile w(path.c_str(), 44100, 2, false);
    ASSERT_TRUE(w.IsOpen());
    EXPECT_EQ(w.FrameCount(), 500u);
}

TEST_F(PFWaveOutFileTest, PathThatCannotBeCreatedGivesNoFile)
{
    PFWaveOutFile w(dir.Path("no/such/folder/x.wav").c_str(), 44100, 2, true);
    EXPECT_FALSE(w.IsOpen());
    PFWaveOutFile bad(dir.Path("y.wav").c_str(), 44100, 0, true);
    EXPECT_FALSE(bad.IsOpen());
}

// A writer without a file says why, so that a window can tell the user: the error of the open
// that failed, or that an existing file is of another format; a file that opens has no error.
TEST_F(PFWaveOutFileTest, AFileThatCannotBeOpenedSaysWhy)
{
    wavetest::WriteFile(dir.Path("notes.txt"), {'x'});
    WaveShape mono;
    mono.channels = 1;
    mono.data.assign(200, 0);
    wavetest::WriteFile(dir.Path("mono.wav"), wavetest::BuildWave(mono));
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {dir.Path("no/such/folder/x.wav"), ENOENT},
        {dir.Path("notes.txt") + "/x.wav", ENOTDIR},
        {dir.Dir(), EISDIR},
        {dir.Path("mono.wav"), PFWaveOutFile::kOtherFormat},
        {MakeThousandFrames(), 0},
        {dir.Path("new.wav"), 0},
    };
    for (const auto& c : cases) {
        PFWaveOutFile w(c.path.c_str(), 44100, 2, false);
        EXPECT_EQ(w.IsOpen(), c.error == 0) << c.path;
        EXPECT_EQ(w.OpenError(), c.error) << c.path;
    }
}

// A write that does not reach the disk is reported with its cause, the frame cut in two is cut off,
// and the header counts only what was written. The file size limit stands in for a full disk: the
// writer runs in a child process with SIGXFSZ as the program sets it.
TEST_F(PFWaveOutFileTest, FullDiskIsReportedAndTheHeaderMatchesTheFramesWritten)
{
    const std::string path = dir.Path("full.wav");
    const pf::test::LimitedRun run = pf::test::RunWithFileSizeLimit(44 + 4 * 1000 + 2, [&] {  // room for 1000.5 frames
        PFWaveOutFile w(path.c_str(), 44100, 2, true);
        if (!w.IsOpen())
            return std::string("not open");
        const auto samples = Ramp(2 * 4096, 0);
        const uint32_t written = w.Write(samples.data(), 4096);
        const auto error = static_cast<int>(w.Error());
        const uint32_t counted = w.FrameCount();
        const uint32_t more = w.Write(samples.data(), 10);
        const bool stated = w.UpdateHeader();
        return std::to_string(written) + " " + std::to_string(counted) + " " + std::to_string(more) + " " +
               std::to_string(error) + (stated ? " stated" : " not stated");
    });
    ASSERT_TRUE(run.Survived()) << run.Failure();
    EXPECT_EQ(run.report,
              "1000 1000 0 " + std::to_string(static_cast<int>(pf::WaveWriteError::FileSizeLimit)) + " stated");
    const auto b = wavetest::ReadFile(path);
    EXPECT_EQ(b.size(), 44u + 4000u);
    EXPECT_EQ(wavetest::LE32At(b, 40), 4000u);
    EXPECT_EQ(wavetest::LE32At(b, 4), b.size() - 8);
}

// What each error number of a failed write is reported as.
TEST(WaveWriteErrorOf, NamesTheFullDiskAndTheSizeLimit)
{
    EXPECT_EQ(pf::WaveWriteErrorOf(ENOSPC), pf::WaveWriteError::DiskFull);
    EXPECT_EQ(pf::WaveWriteErrorOf(EDQUOT), pf::WaveWriteError::DiskFull);
    EXPECT_EQ(pf::WaveWriteErrorOf(EFBIG), pf::WaveWriteError::FileSizeLimit);
    EXPECT_EQ(pf::WaveWriteErrorOf(EIO), pf::WaveWriteError::Io);
}

// Sizes past the 32-bit limit of the header are refused before they wrap. The file is sparse, so
// nearly 4 GiB of data cost no disk space.
TEST_F(PFWaveOutFileTest, GrowingPastTheHeaderLimitIsRefused)
{
    const std::string path = dir.Path("huge.wav");
    const uint32_t maxFrames = 1073741814u;  // (0xFFFFFFFF - 36) / 4
    {
        WaveShape s;
        s.dataStatedSize = (maxFrames - 100) * 4u;
        wavetest::WriteFile(path, wavetest::BuildWave(s));
        ASSERT_EQ(::truncate(path.c_str(), 44 + static_cast<off_t>(maxFrames - 100) * 4), 0);
    }
    PFWaveOutFile w(path.c_str(), 44100, 2, false);
    ASSERT_TRUE(w.IsOpen());
    EXPECT_EQ(w.MaxFrames(), maxFrames);
    EXPECT_EQ(w.FrameCount(), maxFrames - 100);
    w.Seek(w.FrameCount());
    const std::vector<int16_t> samples(2 * 300, 1);
    EXPECT_EQ(w.Write(samples.data(), 300), 100u);
    EXPECT_EQ(w.Error(), pf::WaveWriteError::SizeLimit);
    EXPECT_EQ(w.FrameCount(), maxFrames);
    EXPECT_EQ(w.Write(samples.data(), 1), 0u);
    ASSERT_TRUE(w.UpdateHeader());
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    uint8_t h[44];
    ASSERT_EQ(::pread(fd, h, 44, 0), 44);
    ::close(fd);
    const std::vector<uint8_t> head(h, h + 44);
    EXPECT_EQ(wavetest::LE32At(head, 40), maxFrames * 4u);
    EXPECT_EQ(wavetest::LE32At(head, 4), maxFrames * 4u + 36u);
}

// A header update costs one write where the bytes between the two sizes are few: the file's own
// header, and a reopened file with a short chunk between the format and the data, whose bytes are
// written back as they were. A long chunk there is left alone: the sizes go in two writes. Either
// way the file then reads back as the frames written, and ReadBack reads the header from the file.
TEST_F(PFWaveOutFileTest, TheHeaderIsUpdatedInOneWriteAndReadBack)
{
    struct Case {
        const char* name;
        uint32_t between;  // bytes of a chunk between the format and the data (0: the writer's own file)
        std::vector<std::pair<off_t, size_t>> writes;  // of each header update
    } const cases[] = {
        {"a fresh file", 0, {{4, 40}}},
        {"a short chunk between", 100, {{4, 140}}},
        {"a long chunk between", 5000, {{4, 4}, {5040, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string("sizes-") + std::to_string(c.between) + ".wav";
        const std::string path = dir.Path(name);
        const bool fresh = c.between == 0;
        if (!fresh) {
            WaveShape s;
            s.data = wavetest::Samples16(Ramp(2000, 0));
            s.between.push_back({"LIST", std::vector<uint8_t>(c.between - 8, 'x'), std::nullopt});
            wavetest::WriteFile(path, wavetest::BuildWave(s));
        }
        const std::vector<uint8_t> before = fresh ? std::vector<uint8_t>() : wavetest::ReadFile(path);
        pf::test::StalledDisk disk;
        PFWaveOutFile w(path.c_str(), 44100, 2, fresh);
        ASSERT_TRUE(w.IsOpen());
        const uint32_t start = w.FrameCount();
        w.Seek(start);
        const auto samples = Ramp(2 * 500, 7);
        ASSERT_EQ(w.Write(samples.data(), 500), 500u);
        disk.SlowFile(name, 0);
        ASSERT_TRUE(w.UpdateHeader());
        const auto writes = disk.Writes(name);
        std::vector<std::pair<off_t, size_t>> seen;
        for (const auto& call : writes)
            seen.emplace_back(call.offset, call.bytes);
        EXPECT_EQ(seen, c.writes);
        uint32_t readBack = 0;
        ASSERT_TRUE(w.ReadBack(readBack));
        EXPECT_EQ(readBack, start + 500);
        w.CloseAsItStands();

        const std::vector<uint8_t> after = wavetest::ReadFile(path);
        WaveFileStats st;
        ReadWaveFileStats(path.c_str(), st);
        ASSERT_TRUE(st.ok);
        EXPECT_EQ(st.frameCount, start + 500);
        EXPECT_EQ(wavetest::LE32At(after, 4), after.size() - 8);
        if (!fresh) {
            // Every byte but the two sizes and the frames added is as it was.
            const size_t dataSizeAt = 40 + c.between;
            ASSERT_GE(after.size(), before.size());
            for (size_t i = 0; i < before.size(); ++i) {
                if ((i >= 4 && i < 8) || (i >= dataSizeAt && i < dataSizeAt + 4))
                    continue;
                ASSERT_EQ(after[i], before[i]) << "byte " << i;
            }
        }
    }
}

// ReadBack reads the header as it stands in the file: sizes not yet updated state less than was
// written, a header stating more than the file holds is held to what the file holds.
TEST_F(PFWaveOutFileTest, ReadBackTellsWhatTheHeaderStates)
{
    const std::string path = dir.Path("back.wav");
    PFWaveOutFile w(path.c_str(), 44100, 2, true);
    const auto samples = Ramp(2 * 300, 1);
    ASSERT_EQ(w.Write(samples.data(), 300), 300u);
    uint32_t frames = 99;
    ASSERT_TRUE(w.ReadBack(frames));
    EXPECT_EQ(frames, 0u) << "nothing stated yet";
    ASSERT_TRUE(w.UpdateHeader());
    ASSERT_TRUE(w.ReadBack(frames));
    EXPECT_EQ(frames, 300u);
    ASSERT_EQ(::truncate(path.c_str(), 44 + 100 * 4 + 2), 0);
    ASSERT_TRUE(w.ReadBack(frames));
    EXPECT_EQ(frames, 100u) << "whole frames the file holds";
}

} // namespace
