#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fstream>

#include "IOTestSupport.h"
#include "SoundOutFixture.h"
#include "engine/PFIOContraptionPool.h"
#include "engine/PFSoundIn.h"
#include "engine/PFSoundOut.h"
#include "engine/RealTimeEngMeters.h"
#include "engine/SoundfileDisk.h"
#include "tests/support/FileSizeLimit.h"

namespace pf {
namespace {

using iotest::ReadWave;
using iotest::ScratchDir;
using iotest::TestSource;
using iotest::WriteWave;

TEST_F(SoundOutTest, NoFileMeansNoTransport)
{
    EXPECT_EQ(out->CurrentState(), PFSoundOut::kNoFile);
    out->action.SetValue(PFSoundOut::kRecord);
    Run(3);
    EXPECT_EQ(out->CurrentState(), PFSoundOut::kNoFile);
    Open(dir.File("no-such-folder/x.wav"));
    EXPECT_EQ(out->CurrentState(), PFSoundOut::kNoFile);
    Open(dir.File("new.wav"));
    EXPECT_EQ(out->CurrentState(), PFSoundOut::kStopped);
    EXPECT_EQ(out->length.Get(), 0.0);
}

// A recording goes only where its name says: a name holding a NUL, or a relative name that no
// search path resolves, makes no file (not one cut at the NUL, nor one in the current directory).
TEST_F(SoundOutTest, NameThatIsNoPathMakesNoFile)
{
    const std::string path = dir.File("take.wav");
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    for (const std::string& name : {path + std::string(1, '\0') + ".txt", std::string("take.wav")}) {
        Open(name);
        EXPECT_EQ(out->CurrentState(), PFSoundOut::kNoFile);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    std::filesystem::current_path(previous);
    Open(path);
    EXPECT_EQ(out->CurrentState(), PFSoundOut::kStopped);
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(SoundOutTest, TimedRecordingOfOneSecondWritesEveryFrame)
{
    const std::string path = dir.File("timed.wav");
    Open(path);
    source->ramp = true;
    out->punchMode.SetValue(PFSoundOut::kTimed);
    out->recordDuration.SetValue(1);
    out->action.SetValue(PFSoundOut::kRecord);
    const int blocks = RunUntilStopped();
    EXPECT_EQ(blocks, 173);  // the first whole block at or past 44100 frames
    EXPECT_EQ(out->action.Get(), PFSoundOut::kStop);
    const auto wave = ReadWave(path);
    EXPECT_EQ(wave.rate, 44100);
    EXPECT_EQ(wave.channels, 2);
    ASSERT_EQ(wave.samples.size(), 2u * 44288u);
    for (uint32_t f = 0; f < 44288; f += 97) {
        const float x = static_cast<float>(f % 32768) / 32768.0f;
        ASSERT_EQ(wave.samples[2 * f], FloatToDeviceSample(x)) << f;
        ASSERT_EQ(wave.samples[2 * f + 1], FloatToDeviceSample(-x)) << f;
    }
    EXPECT_NEAR(out->length.Get(), 44288 / 44.1, 1e-6);
}

TEST_F(SoundOutTest, FullScaleRecordsAsPlusMinus32767)
{
    const std::string path = dir.File("full.wav");
    Open(path);
    source->left = 1.0f;
    source->right = -1.0f;
    out->action.SetValue(PFSoundOut::kRecord);
    Run(2);
    out->action.SetValue(PFSoundOut::kStop);
    Run(1);
    EXPECT_EQ(out->CurrentState(), PFSoundOut::kStopped);
    const auto wave = ReadWave(path);
    ASSERT_EQ(wave.samples.size(), 2u * 512u);
    EXPECT_EQ(wave.samples[0], 32767);
    EXPECT_EQ(wave.samples[1], -32767);
}

TEST_F(SoundOutTest, AppendAddsAndOverwriteEmptiesFirst)
{
    for (int mode : {PFSoundOut::kAppend, PFSoundOut::kOverwrite}) {
        SCOPED_TRACE(mode);
        const std::string path = dir.File(mode == PFSoundOut::kAppend ? "append.wav" : "overwrite.wav");
        WriteWave(path, 44100, 2, std::vector<int16_t>(2000, 1234));
        Open(path);
        ASSERT_EQ(out->CurrentState(), PFSoundOut::kStopped);
        EXPECT_NEAR(out->length.Get(), 1000 / 44.1, 1e-6);
        source->left = 0.5f;
        out->fileMode.SetValue(mode);
        out->action.SetValue(PFSoundOut::kRecord);
        Run(2);
        out->action.SetValue(PFSoundOut::kStop);
        Run(1);
        const auto wave = ReadWave(path);
        if (mode == PFSoundOut::kAppend) {
            ASSERT_EQ(wave.samples.size(), 2u * 1512u);
            EXPECT_EQ(wave.samples[1999], 1234);
            EXPECT_EQ(wave.samples[2000], 16383);
        } else {
            ASSERT_EQ(wave.samples.size(), 2u * 512u);
            EXPECT_EQ(wave.samples[0], 16383);
        }
    }
}

TEST_F(SoundOutTest, PlaybackPlaysEveryFrameThenStops)
{
    const std::string path = dir.File("play.wav");
    std::vector<int16_t> samples(20000);
    for (int f = 0; f < 10000; ++f) {
        samples[2 * f] = static_cast<int16_t>(f + 1);
        samples[2 * f + 1] = static_cast<int16_t>(-(f + 1));
    }
    WriteWave(path, 44100, 2, samples);
    Open(path);
    source->left = 0.75f;  // what the inlets carry; playback replaces it
    out->action.SetValue(PFSoundOut::kPlay);
    std::vector<float> played;
    int blocks = 0;
    do {
        context.ProcessBlock();
        ++blocks;
        const SGSignal* l = nullptr;
        const SGSignal* r = nullptr;
        out->GetOutputBuffers(l, r);
        for (uint32_t i = 0; i < SGBlockLength; ++i) {
            played.push_back((*l)[i]);
            ASSERT_EQ((*r)[i], -(*l)[i]);
        }
    } while (out->CurrentState() == PFSoundOut::kPlaying && blocks < 100);
    EXPECT_EQ(blocks, 40);
    ASSERT_EQ(played.size(), 40u * 256u);
    for (int f = 0; f < 10000; ++f)
        ASSERT_EQ(played[f], static_cast<float>(f + 1) / 32768.0f) << f;
    for (size_t f = 10000; f < played.size(); ++f)
        ASSERT_EQ(played[f], 0.0f) << f;

    context.ProcessBlock();  // stopped: the inlets again
    const SGSignal* l = nullptr;
    const SGSignal* r = nullptr;
    out->GetOutputBuffers(l, r);
    EXPECT_EQ((*l)[0], 0.75f);
}

TEST_F(SoundOutTest, LongPlaybackCrossesBufferRefills)
{
    const std::string path = dir.File("long.wav");
    const int frames = 40000;  // more than two buffers of 16384 frames
    std::vector<int16_t> samples(2 * frames);
    for (int f = 0; f < frames; ++f)
        samples[2 * f] = samples[2 * f + 1] = static_cast<int16_t>(f % 30000);
    WriteWave(path, 44100, 2, samples);
    Open(path);
    out->action.SetValue(PFSoundOut::kPlay);
    std::vector<float> played;
    while (played.size() < 200u * 256u) {
        context.ProcessBlock();
        const SGSignal* l = nullptr;
        const SGSignal* r = nullptr;
        out->GetOutputBuffers(l, r);
        played.insert(played.end(), l->Samples(), l->Samples() + SGBlockLength);
        if (out->CurrentState() != PFSoundOut::kPlaying)
            break;
    }
    ASSERT_GE(played.size(), static_cast<size_t>(frames));
    for (int f = 0; f < frames; ++f)
        ASSERT_EQ(played[f], static_cast<float>(f % 30000) / 32768.0f) << f;
    EXPECT_EQ(played.size(), 157u * 256u);  // ceil(40000 / 256) blocks
}

TEST_F(SoundOutTest, SoundInSyncRecordsWhileTheSoundInFilePlays)
{
    const std::string inPath = dir.File("in.wav");
    WriteWave(inPath, 44100, 2, std::vector<int16_t>(20000, 100));  // 10000 frames
    PFSoundIn* in = pool->AcquireSoundIn();
    in->useADC.SetValue(false);
    in->inputFile.SetValue(inPath);
    in->PropertiesChanged();
    ASSERT_TRUE(in->fileIsGood.Get());

    const std::string path = dir.File("sync.wav");
    Open(path);
    out->punchMode.SetValue(PFSoundOut::kSoundInSync);
    out->action.SetValue(PFSoundOut::kRecord);
    float pl = 0, pr = 0;
    auto engineBlock = [&] {
        in->ProcessDeviceInput(nullptr, 0, 2, pl, pr);
        context.ProcessBlock();
    };
    for (int i = 0; i < 5; ++i)
        engineBlock();
    EXPECT_EQ(out->CurrentState(), PFSoundOut::kArmed);
    in->active.SetValue(true);
    int blocks = 0;
    while (out->CurrentState() != PFSoundOut::kStopped && blocks < 1000) {
        engineBlock();
        ++blocks;
        if (blocks == 1) {
            EXPECT_EQ(out->CurrentState(), PFSoundOut::kRecording);
        }
    }
    EXPECT_EQ(blocks, 40);  // the block in which the file ends is recorded too
    EXPECT_EQ(ReadWave(path).samples.size(), 2u * 40u * 256u);
}

// "Overwrite" empties the file when the first block is recorded, not when the recording is
// armed: a recording armed for the SoundIn file and disarmed before that file plays leaves the old
// take as it was; one that does record replaces it.
TEST_F(SoundOutTest, OverwriteArmedForTheSoundInEmptiesTheFileOnlyWhenItRecords)
{
    const std::string inPath = dir.File("in.wav");
    WriteWave(inPath, 44100, 2, std::vector<int16_t>(2 * 1000, 100));
    PFSoundIn* in = pool->AcquireSoundIn();
    in->useADC.SetValue(false);
    in->inputFile.SetValue(inPath);
    in->PropertiesChanged();
    ASSERT_TRUE(in->fileIsGood.Get());
    float pl = 0, pr = 0;
    auto engineBlock = [&] {
        in->ProcessDeviceInput(nullptr, 0, 2, pl, pr);
        context.ProcessBlock();
    };

    const std::string path = dir.File("take.wav");
    WriteWave(path, 44100, 2, std::vector<int16_t>(2 * 3000, 777));
    Open(path);
    source->left = 0.5f;
    out->fileMode.SetValue(PFSoundOut::kOverwrite);
    out->punchMode.SetValue(PFSoundOut::kSoundInSync);
    out->action.SetValue(PFSoundOut::kRecord);
    for (int i = 0; i < 5; ++i)
        engineBlock();
    ASSERT_EQ(out->CurrentState(), PFSoundOut::kArmed);
    EXPECT_EQ(ReadWave(path).samples.size(), 2u * 3000u) << "armed, nothing recorded yet";
    EXPECT_NEAR(out->length.Get(), 3000 / 44.1, 1e-6);
    out->action.SetValue(PFSoundOut::kStop);
    engineBlock();
    EXPECT_EQ(out->CurrentState(), PFSoundOut::kStopped);
    auto wave = ReadWave(path);
    ASSERT_EQ(wave.samples.size(), 2u * 3000u) << "disarmed: the old take stays";
    EXPECT_EQ(wave.samples[2 * 2999 + 1], 777);

    out->action.SetValue(PFSoundOut::kRecord);
    engineBlock();
    ASSERT_EQ(out->CurrentState(), PFSoundOut::kArmed);
    in->active.SetValue(true);
    int blocks = 0;
    while (out->CurrentState() != PFSoundOut::kStopped && blocks < 100) {
        engineBlock();
        ++blocks;
    }
    EXPECT_EQ(blocks, 4);  // 1000 frames of the SoundIn file
    wave = ReadWave(path);
    ASSERT_EQ(wave.samples.size(), 2u * 4u * 256u) << "the new take replaced the old one";
    EXPECT_EQ(wave.samples[0], 16383);
}

// The header states the frames recorded as the recording goes, once a second of the disk's clock
// (which the test sets): a program that dies while recording leaves a file whose header covers what
// reached the disk up to its last update, so the next "Append" adds after the take instead of
// writing over it.
TEST_F(SoundOutTest, TheHeaderFollowsTheRecordingOnceASecond)
{
    iotest::DiskClockInUse clockInUse;
    ManualMsClock& clock = iotest::TestDiskClock();
    const std::string path = dir.File("long.wav");
    WriteWave(path, 44100, 2, std::vector<int16_t>(2 * 44100, 1234));  // one second
    const uint32_t start = clock.Now();
    Open(path);
    source->left = 0.5f;
    out->action.SetValue(PFSoundOut::kRecord);
    auto stated = [&] {
        SoundfileDisk::Instance().WaitIdle();
        std::ifstream in(path, std::ios::binary);
        unsigned char header[44] = {};
        in.read(reinterpret_cast<char*>(header), sizeof header);
        return (header[40] | (header[41] << 8) | (header[42] << 16) | (uint32_t{header[43]} << 24)) / 4;
    };
    struct Step {
        int blocks;      // recorded and written
        uint32_t ms;     // the disk's clock then, since the file was opened
        bool updated;    // the header states every frame recorded (else what it stated before)
    } const steps[] = {{100, 500, false}, {100, 1000, true}, {100, 1900, false}, {100, 2000, true},
                       {290, 2999, false}, {0, 3000, true}};
    uint32_t recorded = 44100;
    uint32_t before = 44100;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.ms);
        Run(step.blocks);
        recorded += static_cast<uint32_t>(step.blocks) * 256;
        // Written, then the time passes.
        SoundfileDisk::Instance().WaitIdle();
        clock.Set(start + step.ms);
        ASSERT_EQ(out->CurrentState(), PFSoundOut::kRecording);
        const uint32_t now = stated();
        EXPECT_EQ(now, step.updated ? recorded : before);
        before = now;
    }
    // As if the program died here.
    const auto wave = ReadWave(path);
    ASSERT_EQ(wave.samples.size(), 2u * recorded);
    EXPECT_EQ(wave.samples[2 * 44099], 1234);
    EXPECT_EQ(wave.samples[2 * 44100], 16383);
    EXPECT_EQ(wave.samples[2 * recorded - 2], 16383);
    PFWaveOutFile reopened(path.c_str(), 44100, 2, false);
    ASSERT_TRUE(reopened.IsOpen());
    EXPECT_EQ(reopened.FrameCount(), recorded) << "a later Append starts after the take";
}

// Reading a document saved while recording, or recalling a preset holding a request, must not
// start anything: in "Overwrite" mode that would empty the file at once.
TEST_F(SoundOutTest, StoredRecordRequestDoesNotRearm)
{
    const std::string path = dir.File("keep.wav");
    WriteWave(path, 44100, 2, std::vector<int16_t>(2000, 777));
    Open(path);
    out->fileMode.SetValue(PFSoundOut::kOverwrite);
    out->action.SetValue(PFSoundOut::kRecord);
    pf::TextWriter text;
    out->WriteProperties(text);
    EXPECT_NE(text.Text().find("2"), std::string::npos);

    pool->ReleaseSoundOut();
    out = pool->AcquireSoundOut();
    out->SetContext(&context);
    pf::TextReader reader(text.Text());
    out->ReadProperties(reader);
    ASSERT_TRUE(reader.Good());
    EXPECT_EQ(out->outputFile.Get(), path);
    EXPECT_EQ(out->fileMode.Get(), PFSoundOut::kOverwrite);
    Run(5);
    EXPECT_EQ(out->CurrentState(), PFSoundOut::kStopped);
    EXPECT_EQ(ReadWave(path).samples.size(), 2000u);

    // A preset recall assigns the values (flagging them) and then announces the change.
    out->action.SetValue(PFSoundOut::kRecord);
    out->PropertiesChanged();
    Run(5);
    EXPECT_EQ(out->CurrentState(), PFSoundOut::kStopped);
    EXPECT_EQ(ReadWave(path).samples.size(), 2000u);
}

TEST_F(SoundOutTest, BufferedTailSurvivesEveryWayOut)
{
    source->left = 0.5f;
    struct Way {
        const char* what;
        void (*leave)(SoundOutTest&);
    };
    const Way ways[] = {
        {"contraption deleted", [](SoundOutTest& t) {
             t.pool->ReleaseSoundOut();
             t.out = t.pool->AcquireSoundOut();
             t.out->SetContext(&t.context);
             t.context.Connect(t.source.get(), 0, t.out, 0);
             t.context.Connect(t.source.get(), 1, t.out, 1);
         }},
        {"file changed", [](SoundOutTest& t) { t.Open(t.dir.File("other.wav")); }},
        {"file closed", [](SoundOutTest& t) { t.Open(""); }},
        {"switched to playback", [](SoundOutTest& t) {
             t.out->action.SetValue(PFSoundOut::kPlay);
             t.Run(1);
         }},
    };
    int n = 0;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        const std::string path = dir.File("tail" + std::to_string(n++) + ".wav");
        Open(path);
        out->action.SetValue(PFSoundOut::kRecord);
        Run(10);
        ASSERT_EQ(out->CurrentState(), PFSoundOut::kRecording);
        way.leave(*this);
        const auto wave = ReadWave(path);
        ASSERT_EQ(wave.samples.size(), 2u * 2560u);
        EXPECT_EQ(wave.samples[2 * 2559], 16383);
    }
}

// A file that takes no more stops the recording at once; the frames that reached the file stay,
// with a header that states them, and the file shows as unusable. Here the file size limit: the
// recording runs in a child process given a small limit, with SIGXFSZ as the program sets it at
// start-up, and the child must live through the write that fails. A limit that cuts a frame in two
// leaves the file ending on the last whole frame.
TEST_F(SoundOutTest, FileSizeLimitStopsTheRecordingAndKeepsWhatItHolds)
{
    source->left = 0.25f;
    constexpr uint64_t kFirstChunk = 44 + 16384 * 4;
    for (const uint64_t over : {1000u, 1002u}) {
        SCOPED_TRACE(::testing::Message() << "a limit " << over << " bytes past the first chunk");
        const std::string path = dir.File("limited" + std::to_string(over) + ".wav");
        context.Mutex().Unlock();  // the fixture's hold, taken again in the child
        const test::LimitedRun run = test::RunWithFileSizeLimit(kFirstChunk + over, [&] {
            SGLock edit(context.Mutex());
            // Opened here: the child's own disk thread writes the file.
            Open(path);
            out->action.SetValue(PFSoundOut::kRecord);
            int blocks = 0;
            while (out->CurrentState() != PFSoundOut::kNoFile && blocks < 300) {
                SoundfileDisk::Instance().WaitIdle();  // a disk that keeps up
                context.ProcessBlock();
                ++blocks;
            }
            const int error = static_cast<int>(out->WriteError());
            const int action = out->action.Get();
            out->action.SetValue(PFSoundOut::kRecord);
            Run(3);
            return std::to_string(blocks) + " " + std::to_string(error) + " " + std::to_string(action) + " " +
                   std::to_string(out->CurrentState());
        });
        context.Mutex().Lock();
        ASSERT_TRUE(run.Survived()) << run.Failure();
        // The 65th block did not fit whole; the block after it learns of the failure, and the
        // request to record again does nothing until a file is chosen again.
        EXPECT_EQ(run.report, "66 " + std::to_string(static_cast<int>(pf::WaveWriteError::FileSizeLimit)) + " " +
                                  std::to_string(PFSoundOut::kStop) + " " + std::to_string(PFSoundOut::kNoFile));

        // Every whole frame that fit, and a header that states them.
        const uint64_t frames = 16384 + over / 4;
        EXPECT_EQ(std::filesystem::file_size(path), 44 + frames * 4);
        std::ifstream in(path, std::ios::binary);
        unsigned char header[44];
        ASSERT_TRUE(in.read(reinterpret_cast<char*>(header), sizeof header));
        auto le32 = [&](int at) {
            return header[at] | (header[at + 1] << 8) | (header[at + 2] << 16) | (uint32_t{header[at + 3]} << 24);
        };
        EXPECT_EQ(le32(4), 36 + frames * 4);
        EXPECT_EQ(le32(40), frames * 4);
        const auto wave = ReadWave(path);
        ASSERT_EQ(wave.samples.size(), 2 * frames);
        EXPECT_EQ(wave.samples[0], 8191);
        EXPECT_EQ(wave.samples[2 * (frames - 1)], 8191);  // the left channel of the last frame
    }
}

} // namespace
} // namespace pf
