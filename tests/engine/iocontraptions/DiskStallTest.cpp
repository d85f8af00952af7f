// Soundfile streams on a disk that stalls: the blocks go on at their pace (the test counts them as
// its clock), nothing recorded is lost without a word, and playback goes on from where it stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <string>
#include <string_view>
#include <vector>

#include "IOTestSupport.h"
#include "SoundOutFixture.h"
#include "engine/PFIOContraptionPool.h"
#include "engine/PFSoundIn.h"
#include "engine/PFSoundOut.h"
#include "engine/RealTimeEngMeters.h"
#include "engine/SoundfileDisk.h"
#include "engine/SoundfilePath.h"
#include "engine/WaveFileIO.h"
#include "platform/Contracts.h"
#include "tests/support/StallLimit.h"
#include "tests/support/StalledDisk.h"

namespace pf {
namespace {

using iotest::DiskClockInUse;
using iotest::ReadWave;
using iotest::TestDiskClock;
using iotest::ScratchDir;
using iotest::TestSource;
using iotest::WriteWave;

constexpr int kBlocksPerSecond = 44100 / 256 + 1;  // 173 blocks: a little over one second

using DiskWatchdog = test::StallLimit;

// The ramp the test source writes on the left, as a recording's file holds it.
int16_t RampSample(uint32_t frame)
{
    return FloatToDeviceSample(static_cast<float>(frame % 32768) / 32768.0f);
}

// The recording at `path` holds `frames` frames, and they are the ramp from its first frame (every
// seventh looked at).
void ExpectRamp(const std::string& path, uint64_t frames)
{
    const auto wave = ReadWave(path);
    ASSERT_EQ(wave.samples.size(), 2u * frames);
    for (uint32_t f = 0; f < frames; f += 7)
        ASSERT_EQ(wave.samples[2 * f], RampSample(f)) << f;
}

// A block of `in` as the audio thread runs it, its left outlet added to `heard`.
void InBlockHeard(PFSoundIn* in, std::vector<float>& heard)
{
    ScopedThreadRole audio(ThreadRole::Audio);
    float pl = 0, pr = 0;
    in->ProcessDeviceInput(nullptr, 0, 2, pl, pr);
    const SGSignal& left = in->OutletSignal(0);
    heard.insert(heard.end(), left.Samples(), left.Samples() + SGBlockLength);
}

// Without its silence, what was heard is the file of Ramp(frames) from its start, frame after frame,
// each sample read as `fullScale` to one.
void ExpectFileHeard(const std::vector<float>& heard, int frames, float fullScale)
{
    std::vector<float> sound;
    for (float v : heard)
        if (v != 0.0f)
            sound.push_back(v);
    ASSERT_EQ(sound.size(), static_cast<size_t>(frames));
    for (size_t f = 0; f < sound.size(); ++f)
        ASSERT_EQ(sound[f], static_cast<float>(f % 30000 + 1) / fullScale) << f;
}

class DiskStallTest : public SoundOutTest {
public:
    // One block as the audio thread runs it: a file call there breaks a contract (counted).
    void Block()
    {
        ScopedThreadRole audio(ThreadRole::Audio);
        context.ProcessBlock();
    }

    // A block whose left output is added to `heard`.
    void BlockHeard(std::vector<float>& heard)
    {
        Block();
        const SGSignal* l = nullptr;
        const SGSignal* r = nullptr;
        out->GetOutputBuffers(l, r);
        heard.insert(heard.end(), l->Samples(), l->Samples() + SGBlockLength);
    }

    // A SoundIn that plays the file named `path` (not yet opened).
    PFSoundIn* SoundInOf(std::string_view path)
    {
        PFSoundIn* in = pool->AcquireSoundIn();
        in->useADC.SetValue(false);
        in->inputFile.SetValue(path);
        return in;
    }

    // Opens `path` and records the ramp into it from the ramp's first frame.
    void RecordRamp(const std::string& path)
    {
        Open(path);
        source->ramp = true;
        source->frame = 0;
        out->action.SetValue(PFSoundOut::kRecord);
    }
};

// Two seconds of stall fit in the recording's ring: the blocks go on meanwhile (a block that
// waited for the disk would never return here), and once the disk is back the file holds every
// frame, in order, with a header that states them.
TEST_F(DiskStallTest, RecordingAcrossAStallKeepsEveryFrame)
{
    const std::string path = dir.File("take.wav");
    RecordRamp(path);
    ContractRecorder contracts;
    test::StalledDisk disk;
    for (int b = 0; b < 20; ++b)
        Block();
    ASSERT_TRUE(SoundfileDisk::Instance().WaitIdle());
    disk.Stall();
    int blocks = 20;
    for (int b = 0; b < 2 * kBlocksPerSecond; ++b, ++blocks) {
        Block();
        ASSERT_EQ(out->CurrentState(), PFSoundOut::kRecording) << b;
    }
    disk.WaitForWaiter();  // the disk thread is stuck in a write
    EXPECT_NEAR(out->length.Get(), blocks * 256 / 44.1, 1e-6) << "the window sees the recording go on";
    disk.Resume();
    out->action.SetValue(PFSoundOut::kStop);
    Block();
    EXPECT_EQ(contracts.Count(), 0) << contracts.Last();
    ASSERT_NO_FATAL_FAILURE(ExpectRamp(path, static_cast<uint32_t>(blocks) * 256));
    EXPECT_EQ(out->WriteError(), WaveWriteError::None);
}

// A stall longer than the ring holds: the block that finds the ring full stops the recording and
// says why; the file keeps every frame before it, with a correct header, and stays usable.
TEST_F(DiskStallTest, RecordingThatFindsItsRingFullStopsAndKeepsWhatItHas)
{
    const std::string path = dir.File("long.wav");
    Open(path);
    source->left = 0.25f;
    out->action.SetValue(PFSoundOut::kRecord);
    test::StalledDisk disk;
    disk.Stall();
    int blocks = 0;
    do {
        Block();
        ++blocks;
    } while (out->CurrentState() == PFSoundOut::kRecording && blocks < 20 * kBlocksPerSecond);
    const int kept = PFSoundOutDisk::kRecordRingFrames / 256;  // whole blocks the ring holds
    EXPECT_EQ(blocks, kept + 1);
    EXPECT_EQ(out->CurrentState(), PFSoundOut::kStopped);
    EXPECT_EQ(out->WriteError(), WaveWriteError::DiskBehind);
    EXPECT_EQ(out->action.Get(), PFSoundOut::kStop);
    disk.Resume();
    ASSERT_TRUE(SoundfileDisk::Instance().WaitIdle());
    std::ifstream in(path, std::ios::binary);
    unsigned char header[44];
    ASSERT_TRUE(in.read(reinterpret_cast<char*>(header), sizeof header));
    auto le32 = [&](int at) {
        return header[at] | (header[at + 1] << 8) | (header[at + 2] << 16) | (uint32_t{header[at + 3]} << 24);
    };
    const uint32_t bytes = static_cast<uint32_t>(kept) * 256u * 4u;
    EXPECT_EQ(le32(40), bytes);
    EXPECT_EQ(le32(4), 36 + bytes);
    const auto wave = ReadWave(path);
    ASSERT_EQ(wave.samples.size(), 2u * kept * 256u);
    EXPECT_EQ(wave.samples.back(), 0);
    EXPECT_EQ(wave.samples[wave.samples.size() - 2], 8191);

    // The file is still the SoundOut's: a new recording appends to it.
    out->action.SetValue(PFSoundOut::kRecord);
    Block();
    EXPECT_EQ(out->CurrentState(), PFSoundOut::kRecording);
    EXPECT_EQ(out->WriteError(), WaveWriteError::None);
}

// A ramp of `frames` stereo frames: both channels hold the frame number (modulo 30000).
std::vector<int16_t> Ramp(int frames)
{
    std::vector<int16_t> s(2 * static_cast<size_t>(frames));
    for (int f = 0; f < frames; ++f)
        s[2 * f] = s[2 * f + 1] = static_cast<int16_t>(f % 30000 + 1);
    return s;
}

// A stall longer than the read-ahead: the playback plays silence for what has not arrived,
// counts it, and goes on from the very frame where it stopped once the disk is back.
TEST_F(DiskStallTest, SoundInPlaybackAcrossAStallResumesInPlace)
{
    const std::string path = dir.File("ramp.wav");
    const int frames = 44100 * 12;
    WriteWave(path, 44100, 2, Ramp(frames));
    PFSoundIn* in = SoundInOf(path);
    in->PropertiesChanged();
    ASSERT_TRUE(in->fileIsGood.Get());
    in->active.SetValue(true);
    std::vector<float> heard;
    auto block = [&] { InBlockHeard(in, heard); };
    ContractRecorder contracts;
    test::StalledDisk disk;
    for (int b = 0; b < kBlocksPerSecond; ++b) {
        ASSERT_TRUE(SoundfileDisk::Instance().WaitIdle());
        block();
    }
    disk.Stall();
    for (int b = 0; b < 8 * kBlocksPerSecond; ++b)
        block();
    const uint64_t missed = in->MissedFrames();
    EXPECT_GT(missed, 0u) << "the stall outlasted the read-ahead";
    const double stuckAt = in->location.Get();
    block();
    EXPECT_EQ(in->location.Get(), stuckAt) << "the position waits for the disk";
    disk.Resume();
    for (int b = 0; b < 4 * kBlocksPerSecond; ++b) {
        ASSERT_TRUE(SoundfileDisk::Instance().WaitIdle());
        block();
    }
    EXPECT_EQ(contracts.Count(), 0) << contracts.Last();
    EXPECT_EQ(in->MissedFrames(), missed + 256) << "counted once, not again after the disk came back";
    // Without the silence, what was heard is the file from its start, frame after frame.
    std::vector<float> sound;
    size_t silent = 0;
    for (float v : heard) {
        if (v == 0.0f)
            ++silent;
        else
            sound.push_back(v);
    }
    EXPECT_EQ(silent, missed + 256);
    ASSERT_GT(sound.size(), 8u * 44100u);
    for (size_t f = 0; f < sound.size(); ++f)
        ASSERT_EQ(sound[f], static_cast<float>(f % 30000 + 1) / 32767.0f) << f;
}

// SoundOut's own playback on a stalled disk: the first second plays from memory, then silence
// for what has not arrived (counted for the window), then the file goes on where it stopped.
TEST_F(DiskStallTest, SoundOutPlaybackAcrossAStallResumesInPlace)
{
    const std::string path = dir.File("take.wav");
    const int frames = 44100 * 8;
    WriteWave(path, 44100, 2, Ramp(frames));
    Open(path);
    test::StalledDisk disk;
    disk.Stall();
    out->action.SetValue(PFSoundOut::kPlay);
    std::vector<float> heard;
    auto block = [&] { BlockHeard(heard); };
    for (int b = 0; b < 3 * kBlocksPerSecond; ++b)
        block();
    EXPECT_EQ(out->CurrentState(), PFSoundOut::kPlaying);
    const uint64_t missed = out->MissedPlaybackFrames();
    EXPECT_GT(missed, 0u);
    disk.Resume();
    while (out->CurrentState() == PFSoundOut::kPlaying && heard.size() < 40u * 44100u) {
        ASSERT_TRUE(SoundfileDisk::Instance().WaitIdle());
        block();
    }
    EXPECT_EQ(out->MissedPlaybackFrames(), missed);
    ASSERT_NO_FATAL_FAILURE(ExpectFileHeard(heard, frames, 32768.0f));
}

// A SoundOut file whose open stalls (a share that stopped answering): choosing it returns while the
// open still waits (a chooser that waited for the disk would leave the watchdog to let it go), and
// the SoundOut stands stopped with its file opening. Meanwhile a recording goes into its ring and a
// playback plays silence, counted as late. Once the disk answers the file is taken up: the file
// holds the recording after its frames ("Append") or alone ("Overwrite"), and the playback plays
// the whole file in order.
TEST_F(DiskStallTest, AFileWhoseOpenStallsIsTakenUpOnceTheDiskAnswers)
{
    struct Case {
        const char* name;
        int action;
        int mode;
    };
    const Case cases[] = {{"append.wav", PFSoundOut::kRecord, PFSoundOut::kAppend},
                          {"overwrite.wav", PFSoundOut::kRecord, PFSoundOut::kOverwrite},
                          {"play.wav", PFSoundOut::kPlay, PFSoundOut::kAppend}};
    const int existing = 44100 * 2;  // more than the first second the processor keeps
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        WriteWave(path, 44100, 2, Ramp(existing));
        out->fileMode.SetValue(c.mode);
        ContractRecorder contracts;
        test::StalledDisk disk;
        disk.StallFile(c.name, test::StalledDisk::kOpens);
        {
            DiskWatchdog watchdog(disk);
            Open(path);
            ASSERT_FALSE(watchdog.Fired()) << "the open was waited for";
        }
        disk.WaitForWaiter(c.name);  // the disk thread hangs in the open
        EXPECT_TRUE(out->FileOpening());
        EXPECT_EQ(out->CurrentState(), PFSoundOut::kStopped);
        EXPECT_EQ(out->OpenError(), 0);

        source->ramp = true;
        source->frame = 0;
        out->action.SetValue(c.action);
        std::vector<float> heard;
        auto block = [&] { BlockHeard(heard); };
        int blocks = 0;
        for (; blocks < 2 * kBlocksPerSecond; ++blocks) {
            block();
            ASSERT_EQ(out->CurrentState(), c.action == PFSoundOut::kPlay ? PFSoundOut::kPlaying : PFSoundOut::kRecording);
        }
        EXPECT_TRUE(out->FileOpening());
        EXPECT_EQ(disk.Waiting(c.name), 1);
        if (c.action == PFSoundOut::kPlay) {
            EXPECT_EQ(out->MissedPlaybackFrames(), 2u * kBlocksPerSecond * SGBlockLength) << "shown as late";
        }

        disk.Resume();
        for (int b = 0; b < 1000 && out->FileOpening(); ++b, ++blocks) {
            ASSERT_TRUE(SoundfileDisk::Instance().WaitIdle());
            block();
        }
        ASSERT_FALSE(out->FileOpening());
        if (c.action == PFSoundOut::kPlay) {
            while (out->CurrentState() == PFSoundOut::kPlaying && heard.size() < 40u * 44100u) {
                ASSERT_TRUE(SoundfileDisk::Instance().WaitIdle());
                block();
            }
            ASSERT_NO_FATAL_FAILURE(ExpectFileHeard(heard, existing, 32768.0f));
        } else {
            for (int b = 0; b < kBlocksPerSecond; ++b, ++blocks)
                Block();
            out->action.SetValue(PFSoundOut::kStop);
            Block();
            ASSERT_TRUE(SoundfileDisk::Instance().WaitIdle());
            const uint32_t recorded = static_cast<uint32_t>(blocks) * 256;
            const uint32_t before = c.mode == PFSoundOut::kAppend ? existing : 0;
            EXPECT_NEAR(out->length.Get(), (before + recorded) / 44.1, 1e-6);
            const auto wave = ReadWave(path);
            ASSERT_EQ(wave.samples.size(), 2u * (before + recorded));
            for (uint32_t f = 0; f < before; f += 7)
                ASSERT_EQ(wave.samples[2 * f], static_cast<int16_t>(f % 30000 + 1)) << f;
            for (uint32_t f = 0; f < recorded; f += 7)
                ASSERT_EQ(wave.samples[2 * (before + f)], RampSample(f)) << f;
            // The first second plays from memory after the take: the head is the file's.
            out->action.SetValue(PFSoundOut::kPlay);
            Block();
            const SGSignal* l = nullptr;
            const SGSignal* r = nullptr;
            out->GetOutputBuffers(l, r);
            EXPECT_EQ(l->Samples()[5] * 32768.0f, static_cast<float>(wave.samples[10]));
            out->action.SetValue(PFSoundOut::kStop);
            Block();
        }
        EXPECT_EQ(out->WriteError(), WaveWriteError::None);
        EXPECT_EQ(contracts.Count(), 0) << contracts.Last();
        source->ramp = false;
    }
}

// A SoundIn file whose open stalls: choosing it returns while the open waits, and the file shows
// as opening, not good yet, while the blocks play silence. Once the disk answers the file is taken
// up in the next block (its duration known) and plays whole, in order.
TEST_F(DiskStallTest, ASoundInFileWhoseOpenStallsIsTakenUpOnceTheDiskAnswers)
{
    const std::string path = dir.File("late.wav");
    const int frames = 44100 * 3;
    WriteWave(path, 44100, 2, Ramp(frames));
    PFSoundIn* in = SoundInOf(path);
    test::StalledDisk disk;
    disk.StallFile("late.wav", test::StalledDisk::kOpens);
    {
        DiskWatchdog watchdog(disk);
        in->PropertiesChanged();
        ASSERT_FALSE(watchdog.Fired()) << "the open was waited for";
    }
    disk.WaitForWaiter("late.wav");
    EXPECT_TRUE(in->FileOpening());
    EXPECT_FALSE(in->fileIsGood.Get());
    in->active.SetValue(true);
    std::vector<float> heard;
    auto block = [&] { InBlockHeard(in, heard); };
    ContractRecorder contracts;
    for (int b = 0; b < kBlocksPerSecond; ++b)
        block();
    EXPECT_TRUE(in->FileOpening());
    EXPECT_EQ(disk.Waiting("late.wav"), 1);
    disk.Resume();
    ASSERT_TRUE(SoundfileDisk::Instance().WaitIdle());
    block();
    EXPECT_FALSE(in->FileOpening());
    EXPECT_TRUE(in->fileIsGood.Get());
    EXPECT_DOUBLE_EQ(in->duration.Get(), 3000.0);
    while (in->active.Get() && heard.size() < 20u * 44100u) {
        ASSERT_TRUE(SoundfileDisk::Instance().WaitIdle());
        block();
    }
    EXPECT_EQ(contracts.Count(), 0) << contracts.Last();
    ASSERT_NO_FATAL_FAILURE(ExpectFileHeard(heard, frames, 32767.0f));
}

// A relative name is looked up in the search paths on the disk thread too: a search path on a
// share that does not answer (here a resolver that waits until the test lets it answer, or 60 s)
// leaves the file opening, and never the thread that named it waiting. Then the file is found.
TEST_F(DiskStallTest, ARelativeNameIsLookedUpWithTheOpen)
{
    WriteWave(dir.File("take.wav"), 44100, 2, Ramp(44100));
    std::mutex lock;
    std::condition_variable changed;
    bool asked = false;
    bool answer = false;
    bool gaveUp = false;
    SetSoundfileResolver([&](std::string_view name) -> std::optional<std::string> {
        std::unique_lock<std::mutex> guard(lock);
        asked = true;
        changed.notify_all();
        gaveUp = gaveUp || !changed.wait_for(guard, std::chrono::seconds(60), [&] { return answer; });
        return dir.File(std::string(name));
    });
    const auto waitAsked = [&] {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return asked; });
    };
    const auto letAnswer = [&] {
        std::lock_guard<std::mutex> guard(lock);
        answer = true;
        changed.notify_all();
    };
    const auto reset = [&] {
        std::lock_guard<std::mutex> guard(lock);
        asked = answer = false;
    };

    Open("take.wav");
    waitAsked();
    EXPECT_TRUE(out->FileOpening());
    letAnswer();
    ASSERT_TRUE(SoundfileDisk::Instance().WaitIdle());
    Block();
    EXPECT_FALSE(out->FileOpening());
    EXPECT_EQ(out->CurrentState(), PFSoundOut::kStopped);
    EXPECT_NEAR(out->length.Get(), 1000.0, 1e-6);

    reset();
    PFSoundIn* in = SoundInOf("take.wav");
    in->PropertiesChanged();
    waitAsked();
    EXPECT_TRUE(in->FileOpening());
    letAnswer();
    ASSERT_TRUE(SoundfileDisk::Instance().WaitIdle());
    float pl = 0, pr = 0;
    in->ProcessDeviceInput(nullptr, 0, 2, pl, pr);
    EXPECT_FALSE(in->FileOpening());
    EXPECT_TRUE(in->fileIsGood.Get());
    SetSoundfileResolver({});
    EXPECT_FALSE(gaveUp) << "a name was looked up on the thread that named it";
}

// A file that stalls holds up its own stream only: SoundIn loops a file whose reads stop
// answering for 20 s (by the blocks' clock) while SoundOut records to another file. The recording
// goes on all along and reaches its file as it goes (each second of blocks is waited for until it
// is on the disk, which a disk thread stuck on the other file would never do), and the file holds
// every frame.
TEST_F(DiskStallTest, ARecordingGoesOnThroughAnotherFilesStall)
{
    const std::string loopPath = dir.File("loop.wav");
    WriteWave(loopPath, 44100, 2, Ramp(44100 * 12));
    PFSoundIn* in = SoundInOf(loopPath);
    in->PropertiesChanged();
    ASSERT_TRUE(in->fileIsGood.Get());
    in->loop.SetValue(true);
    in->active.SetValue(true);
    const std::string path = dir.File("take.wav");
    RecordRamp(path);
    test::StalledDisk disk;
    disk.StallFile("loop.wav");
    auto onDisk = [&] {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? (st.st_size - 44) / 4 : 0;
    };
    int blocks = 0;
    for (int second = 0; second < 20; ++second) {
        for (int b = 0; b < kBlocksPerSecond; ++b, ++blocks) {
            ScopedThreadRole audio(ThreadRole::Audio);
            float pl = 0, pr = 0;
            in->ProcessDeviceInput(nullptr, 0, 2, pl, pr);
            context.ProcessBlock();
            ASSERT_EQ(out->CurrentState(), PFSoundOut::kRecording) << second << " s";
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (onDisk() < blocks * 256 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GE(onDisk(), blocks * 256) << "the recording did not reach its file after " << second + 1 << " s";
    }
    disk.WaitForWaiter("loop.wav");  // the other file's disk thread hangs in a read
    EXPECT_GT(in->MissedFrames(), 10u * 44100u);
    disk.Resume();
    out->action.SetValue(PFSoundOut::kStop);
    Block();
    ASSERT_TRUE(SoundfileDisk::Instance().WaitIdle());
    EXPECT_EQ(out->WriteError(), WaveWriteError::None);
    ASSERT_NO_FATAL_FAILURE(ExpectRamp(path, static_cast<uint32_t>(blocks) * 256));
}

// A slow disk catching up with an eight-second backlog, each write of it taking a set time on the
// disk's clock. The header updates cost little: they come once ten writes of sound and a second of
// the clock have passed since the last, so at least nine writes in ten carry sound (the stop's own
// update included), and each states both sizes in one write. The file, looked at before every
// write (where it would stand were the program killed then), reads back whole up to its last header
// update: the header never states more than the file holds, and, while the clock moves, lags at
// most the writes of sound since the last update and the one about to be made.
TEST_F(DiskStallTest, OnASlowDiskTheHeaderFollowsTheBacklogAtLittleCost)
{
    struct Case {
        const char* name;
        uint32_t msPerWrite;
        int sinceUpdate;  // the writes of sound between two updates (or one more), the stop's aside
    } const cases[] = {
        {"a second per write", 1000, 10},
        {"200 ms per write: ten writes between updates", 200, 10},
        {"50 ms per write: a second of the clock between updates", 50, 20},
        {"the clock stands: the stop's update only", 0, 0},
    };
    constexpr uint32_t kChunkBytes = PFSoundOutDisk::kChunkFrames * 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiskClockInUse clockInUse;
        const std::string name = std::string("slow-") + std::to_string(c.msPerWrite) + ".wav";
        const std::string path = dir.File(name);
        RecordRamp(path);
        test::StalledDisk disk;
        int cuts = 0;
        int64_t worst = 0;  // the most frames the file held beyond its header, with the next write
        std::string wrong;
        disk.BeforeWrite([&](int fd, const std::string& file, size_t bytes) {
            if (file != name)
                return;
            struct stat st {};
            uint8_t header[44];
            if (::fstat(fd, &st) != 0 || ::pread(fd, header, sizeof header, 0) != sizeof header)
                return;
            int64_t stated = GetLE32(header + 40) / 4;
            const int64_t held = (st.st_size - 44) / 4;
            ++cuts;
            // A fresh header (both sizes 0) is unfinished: a reader takes every frame after it.
            const uint32_t riff = GetLE32(header + 4);
            const bool fresh = riff == 0 && stated == 0;
            if (fresh)
                stated = held;
            if (stated > held || GetLE32(header + 40) % 4 != 0 || (!fresh && riff != 36 + GetLE32(header + 40)))
                wrong = "the header states " + std::to_string(stated) + " frames of " + std::to_string(held);
            worst = std::max(worst, held - stated + static_cast<int64_t>(bytes / 4));
        });
        disk.SlowFile(name, c.msPerWrite, [](uint32_t ms) { TestDiskClock().Advance(ms); });
        disk.StallFile(name);
        constexpr int kBlocks = PFSoundOutDisk::kRecordRingFrames / 256 - 2;  // eight seconds wait for the disk
        for (int b = 0; b < kBlocks; ++b)
            Block();
        ASSERT_EQ(out->CurrentState(), PFSoundOut::kRecording);
        out->action.SetValue(PFSoundOut::kStop);
        Block();
        disk.ResumeFile(name);
        ASSERT_TRUE(SoundfileDisk::Instance().WaitIdle());
        disk.BeforeWrite(nullptr);

        // The writes of sound between two header updates; the last run ends with the update that
        // states the whole take (the stop's, or the last one due when it came right before).
        const std::vector<test::StalledDisk::WriteCall> writes = disk.Writes(name);
        ASSERT_FALSE(writes.empty());
        int sound = 0;
        int run = 0;
        std::vector<int> runs;
        for (const auto& w : writes) {
            if (w.offset < 44) {
                EXPECT_EQ(w.offset, 4);
                EXPECT_EQ(w.bytes, 40u) << "both sizes in one write";
                runs.push_back(run);
                run = 0;
            } else {
                ++sound;
                ++run;
            }
        }
        ASSERT_EQ(run, 0) << "the take ends stated";
        const int last = runs.back();
        runs.pop_back();
        // An update due as a batch of the disk thread's ends waits for the next write.
        for (const int r : runs) {
            EXPECT_GE(r, c.sinceUpdate) << "writes of sound between two updates";
            EXPECT_LE(r, c.sinceUpdate + 1) << "writes of sound between two updates";
        }
        if (c.sinceUpdate > 0) {
            EXPECT_LE(last, c.sinceUpdate + 1) << "the last writes of sound may be left to the take's update";
        } else {
            EXPECT_TRUE(runs.empty());
        }
        // While the backlog is written (the take's last update aside), nine writes in ten at least
        // carry sound.
        EXPECT_GE(sound * 10, (sound + static_cast<int>(runs.size())) * 9)
            << sound << " writes of sound, " << runs.size() << " header updates";
        if (c.sinceUpdate > 0)
            EXPECT_GE(runs.size(), 1u) << "the backlog was stated as it went";
        EXPECT_GT(cuts, 15);
        EXPECT_EQ(wrong, "");
        if (c.msPerWrite > 0)
            EXPECT_LE(worst, (c.sinceUpdate + 1) * static_cast<int64_t>(kChunkBytes / 4)) << "frames held beyond the header";
        ASSERT_NO_FATAL_FAILURE(ExpectRamp(path, static_cast<uint32_t>(kBlocks) * 256));
    }
}

// At quit, a recording given up (SoundfileDisk::StopRecordings, the disk's wait over) stops once the
// write it is in returns: its header then states what reached the file, and what it reports is read
// back from the file; what was recorded and is not in the file is what it says is lost. A writer
// still stuck in a write when the stop's wait ends reports what its header stated last, and that
// header is never written again, also once the disk answers: what the user is told stays true.
TEST_F(DiskStallTest, ARecordingGivenUpAtQuitSaysWhatItsFileHolds)
{
    struct Case {
        const char* name;
        bool answers;  // the disk answers while the stop waits
    } const cases[] = {{"the disk answers during the stop", true}, {"the disk does not answer", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiskClockInUse clockInUse;
        const std::string name = std::string("given-up-") + (c.answers ? "a" : "b") + ".wav";
        const std::string path = dir.File(name);
        RecordRamp(path);
        test::StalledDisk disk;
        // A second reaches the file and its header.
        for (int b = 0; b < kBlocksPerSecond; ++b)
            Block();
        ASSERT_TRUE(SoundfileDisk::Instance().WaitIdle());
        TestDiskClock().Advance(1000);
        ASSERT_TRUE(SoundfileDisk::Instance().WaitIdle());
        constexpr uint32_t kStated = kBlocksPerSecond * 256;
        constexpr uint32_t kRecorded = 3 * kBlocksPerSecond * 256;
        // Two more wait for a disk whose writes stall.
        disk.StallFile(name, test::StalledDisk::kWrites);
        for (int b = 0; b < 2 * kBlocksPerSecond; ++b)
            Block();
        disk.WaitForWaiter(name);

        int pauses = 0;
        const std::vector<DiskBacklog> told = SoundfileDisk::Instance().StopRecordings(
            c.answers ? std::chrono::seconds(60) : std::chrono::milliseconds(200), [&](std::chrono::milliseconds ms) {
                if (pauses++ == 0 && c.answers)
                    disk.Resume();
                std::this_thread::sleep_for(ms);
                return false;
            });
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].path, path);
        EXPECT_EQ(told[0].framesStated + told[0].framesLeft, kRecorded) << "what the file holds and what was lost";
        if (c.answers) {
            EXPECT_GT(told[0].framesStated, kStated) << "the write under way reached the file and its header";
            EXPECT_LT(told[0].framesStated, kRecorded) << "the rest was given up";
        } else {
            EXPECT_EQ(told[0].framesStated, kStated) << "the header as it stood";
            disk.Resume();
        }
        // The file reads back as told, once the disk has answered.
        ASSERT_TRUE(SoundfileDisk::Instance().WaitIdle());
        ASSERT_NO_FATAL_FAILURE(ExpectRamp(path, told[0].framesStated));
        EXPECT_EQ(SoundfileDisk::Instance().Backlogs().size(), 0u) << "nothing left to write";
    }
}

} // namespace
} // namespace pf
