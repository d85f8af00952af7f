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
#include "tests/support/StalledDisk.h"

namespace pf {
namespace {

using iotest::ReadWave;
using iotest::ScratchDir;
using iotest::TestSource;
using iotest::WriteWave;

constexpr int kBlocksPerSecond = 44100 / 256 + 1;  // 173 blocks: a little over one second

// Lets a stalled disk go after a generous time, so that code that waits for the disk makes its test
// fail instead of hang; Fired tells whether it had to.
class DiskWatchdog {
public:
    explicit DiskWatchdog(test::StalledDisk& disk)
        : thread_([this, &disk] {
              std::unique_lock<std::mutex> guard(lock_);
              if (changed_.wait_for(guard, std::chrono::seconds(60), [&] { return done_; }))
                  return;
              fired_ = true;
              guard.unlock();
              disk.Resume();
          })
    {
    }
    ~DiskWatchdog()
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    bool Fired()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return fired_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool done_ = false;
    bool fired_ = false;
    std::thread thread_;  // last: it uses the members above
};

class DiskStallTest : public SoundOutTest {
public:
    // One block as the audio thread runs it: a file call there breaks a contract (counted).
    void Block()
    {
        ScopedThreadRole audio(ThreadRole::Audio);
        context.ProcessBlock();
    }
};

// Two seconds of stall fit in the recording's ring: the blocks go on meanwhile (a block that
// waited for the disk would never return here), and once the disk is back the file holds every
// frame, in order, with a header that states them.
TEST_F(DiskStallTest, RecordingAcrossAStallKeepsEveryFrame)
{
    const std::string path = dir.File("take.wav");
    Open(path);
    source->ramp = true;
    out->action.SetValue(PFSoundOut::kRecord);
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
    const auto wave = ReadWave(path);
    ASSERT_EQ(wave.samples.size(), 2u * blocks * 256u);
    for (uint32_t f = 0; f < static_cast<uint32_t>(blocks) * 256; f += 7)
        ASSERT_EQ(wave.samples[2 * f], FloatToDeviceSample(static_cast<float>(f % 32768) / 32768.0f)) << f;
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
    PFSoundIn* in = pool->AcquireSoundIn();
    in->useADC.SetValue(false);
    in->inputFile.SetValue(path);
    in->PropertiesChanged();
    ASSERT_TRUE(in->fileIsGood.Get());
    in->active.SetValue(true);
    std::vector<float> heard;
    auto block = [&] {
        ScopedThreadRole audio(ThreadRole::Audio);
        float pl = 0, pr = 0;
        in->ProcessDeviceInput(nullptr, 0, 2, pl, pr);
        heard.insert(heard.end(), in->OutletSignal(0).Samples(), in->OutletSignal(0).Samples() + SGBlockLength);
    };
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
    auto block = [&] {
        Block();
        const SGSignal* l = nullptr;
        const SGSignal* r = nullptr;
        out->GetOutputBuffers(l, r);
        heard.insert(heard.end(), l->Samples(), l->Samples() + SGBlockLength);
    };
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
    std::vector<float> sound;
    for (float v : heard)
        if (v != 0.0f)
            sound.push_back(v);
    ASSERT_EQ(sound.size(), static_cast<size_t>(frames));
    for (size_t f = 0; f < sound.size(); ++f)
        ASSERT_EQ(sound[f], static_cast<float>(f % 30000 + 1) / 32768.0f) << f;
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
        auto block = [&] {
            Block();
            const SGSignal* l = nullptr;
            const SGSignal* r = nullptr;
            out->GetOutputBuffers(l, r);
            heard.insert(heard.end(), l->Samples(), l->Samples() + SGBlockLength);
        };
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
            std::vector<float> sound;
            for (float v : heard)
                if (v != 0.0f)
                    sound.push_back(v);
            ASSERT_EQ(sound.size(), static_cast<size_t>(existing));
            for (size_t f = 0; f < sound.size(); ++f)
                ASSERT_EQ(sound[f], static_cast<float>(f % 30000 + 1) / 32768.0f) << f;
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
                ASSERT_EQ(wave.samples[2 * (before + f)], FloatToDeviceSample(static_cast<float>(f % 32768) / 32768.0f)) << f;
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
    PFSoundIn* in = pool->AcquireSoundIn();
    in->useADC.SetValue(false);
    in->inputFile.SetValue(path);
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
    auto block = [&] {
        ScopedThreadRole audio(ThreadRole::Audio);
        float pl = 0, pr = 0;
        in->ProcessDeviceInput(nullptr, 0, 2, pl, pr);
        SGSignal* l = nullptr;
        SGSignal* r = nullptr;
        in->GetOutletSignals(l, r);
        heard.insert(heard.end(), l->Samples(), l->Samples() + SGBlockLength);
    };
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
    std::vector<float> sound;
    for (float v : heard)
        if (v != 0.0f)
            sound.push_back(v);
    ASSERT_EQ(sound.size(), static_cast<size_t>(frames));
    for (size_t f = 0; f < sound.size(); ++f)
        ASSERT_EQ(sound[f], static_cast<float>(f % 30000 + 1) / 32767.0f) << f;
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
    PFSoundIn* in = pool->AcquireSoundIn();
    in->useADC.SetValue(false);
    in->inputFile.SetValue(std::string_view("take.wav"));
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
    PFSoundIn* in = pool->AcquireSoundIn();
    in->useADC.SetValue(false);
    in->inputFile.SetValue(loopPath);
    in->PropertiesChanged();
    ASSERT_TRUE(in->fileIsGood.Get());
    in->loop.SetValue(true);
    in->active.SetValue(true);
    const std::string path = dir.File("take.wav");
    Open(path);
    source->ramp = true;
    out->action.SetValue(PFSoundOut::kRecord);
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
    const auto wave = ReadWave(path);
    ASSERT_EQ(wave.samples.size(), 2u * blocks * 256u);
    for (uint32_t f = 0; f < static_cast<uint32_t>(blocks) * 256; f += 7)
        ASSERT_EQ(wave.samples[2 * f], FloatToDeviceSample(static_cast<float>(f % 32768) / 32768.0f)) << f;
}

// A slow disk catching up with a backlog: the file, looked at before every write (where it would
// stand were the program killed then), states in its header all but less than a second of what it
// holds, also counting the write about to be made; the header never states more than it holds.
TEST_F(DiskStallTest, AFileCutWhileABacklogIsWrittenReadsBackAllButLessThanASecond)
{
    const std::string path = dir.File("slow.wav");
    Open(path);
    source->ramp = true;
    out->action.SetValue(PFSoundOut::kRecord);
    test::StalledDisk disk;
    int cuts = 0;
    int64_t worst = 0;  // the most frames the file held beyond its header, with the next write
    std::string wrong;
    disk.BeforeWrite([&](int fd, const std::string& name, size_t bytes) {
        if (name != "slow.wav")
            return;
        struct stat st {};
        uint8_t header[44];
        if (::fstat(fd, &st) != 0 || ::pread(fd, header, sizeof header, 0) != sizeof header)
            return;
        const int64_t stated = GetLE32(header + 40) / 4;
        const int64_t held = (st.st_size - 44) / 4;
        ++cuts;
        if (stated > held)
            wrong = "the header states " + std::to_string(stated) + " frames of " + std::to_string(held);
        worst = std::max(worst, held - stated + static_cast<int64_t>(bytes / 4));
    });
    disk.StallFile("slow.wav");
    for (int b = 0; b < 6 * kBlocksPerSecond; ++b)
        Block();  // six seconds wait for the disk
    ASSERT_EQ(out->CurrentState(), PFSoundOut::kRecording);
    disk.ResumeFile("slow.wav");
    for (int b = 0; b < kBlocksPerSecond; ++b)
        Block();
    out->action.SetValue(PFSoundOut::kStop);
    Block();
    ASSERT_TRUE(SoundfileDisk::Instance().WaitIdle());
    disk.BeforeWrite(nullptr);
    EXPECT_GT(cuts, 20);
    EXPECT_EQ(wrong, "");
    EXPECT_LT(worst, 44100) << "frames held beyond the header";
    EXPECT_EQ(ReadWave(path).samples.size(), 2u * 7u * kBlocksPerSecond * 256u);
}

} // namespace
} // namespace pf
