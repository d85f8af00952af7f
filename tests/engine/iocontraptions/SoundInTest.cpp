#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "IOTestSupport.h"
#include "engine/PFSoundIn.h"
#include "engine/SoundfileDisk.h"
#include "engine/SoundfilePath.h"

namespace pf {
namespace {

using iotest::ScratchDir;
using iotest::WriteWave;

// Runs the file path of a sound-in processor one block, on a disk that keeps up: the disk thread
// has read ahead as far as it can before each block.
void Block(PFSoundIn& in, float& pl, float& pr)
{
    ASSERT_TRUE(SoundfileDisk::Instance().WaitIdle());
    in.ProcessDeviceInput(nullptr, 0, 2, pl, pr);
}

std::vector<int16_t> Constant(int frames, int channels, int16_t value)
{
    return std::vector<int16_t>(static_cast<size_t>(frames * channels), value);
}

std::vector<int16_t> MonoRamp(int frames)
{
    std::vector<int16_t> s(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        s[i] = static_cast<int16_t>(i % 32768);
    return s;
}

void OpenFile(PFSoundIn& in, const std::string& path)
{
    in.useADC.SetValue(false);
    in.inputFile.SetValue(path);
    in.PropertiesChanged();
}

TEST(SoundIn, DevicePairToOutlets)
{
    PFSoundIn in;
    std::vector<int16_t> quad(1024);
    for (int i = 0; i < 256; ++i) {
        quad[4 * i + 0] = 1000;
        quad[4 * i + 1] = 1000;
        quad[4 * i + 2] = 16384;
        quad[4 * i + 3] = -16384;
    }
    float pl = 0, pr = 0;
    in.ProcessDeviceInput(quad.data(), 2, 4, pl, pr);
    EXPECT_EQ(in.OutletSignal(0)[17], 0.5f);
    EXPECT_EQ(in.OutletSignal(1)[17], -0.5f);
    EXPECT_FLOAT_EQ(pl, 16384.0f / 32766.0f);

    in.ProcessDeviceInput(nullptr, 0, 2, pl, pr);  // no device routed
    EXPECT_EQ(in.OutletSignal(0)[17], 0.0f);
    EXPECT_EQ(pl, 0.0f);
    EXPECT_EQ(pr, 0.0f);
}

TEST(SoundIn, RefusedHeaderLeavesNoFile)
{
    ScratchDir dir;
    const std::string path = dir.File("not-a-wave.wav");
    std::ofstream(path) << "this is no RIFF file at all, just some text of sufficient length";
    PFSoundIn in;
    OpenFile(in, path);
    EXPECT_FALSE(in.fileIsGood.Get());
    EXPECT_FALSE(in.HasStream());
    in.active.SetValue(true);
    float pl = 1, pr = 1;
    Block(in, pl, pr);
    EXPECT_EQ(in.OutletSignal(0)[0], 0.0f);
    EXPECT_EQ(pl, 0.0f);

    OpenFile(in, dir.File("missing.wav"));
    EXPECT_FALSE(in.fileIsGood.Get());
}

// A stored file name is opened only when it is a path: a name holding a NUL (from a document) is
// not cut at the NUL, and a relative name is looked up only where the search paths say, never in
// the current directory.
TEST(SoundIn, FileNamesAreOpenedOnlyAsTheSearchPathsAllow)
{
    ScratchDir dir;
    const std::string path = dir.File("found.wav");
    WriteWave(path, 44100, 2, Constant(100, 2, 8192));
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const auto searchFolder = [folder](std::string_view name) -> std::optional<std::string> {
        return folder + "/" + std::string(name);
    };
    const auto nameItself = [](std::string_view name) -> std::optional<std::string> {
        return std::string(name);
    };
    struct Case {
        const char* what;
        std::string name;
        SoundfileResolver resolver;
        bool opened;
    };
    const Case cases[] = {
        {"a full path", path, nullptr, true},
        {"a full path with a NUL after it", path + std::string(1, '\0') + "junk", nullptr, false},
        {"a NUL before the path", std::string(1, '\0') + path, searchFolder, false},
        {"a relative name without search paths", "found.wav", nullptr, false},
        {"a relative name in a search path", "found.wav", searchFolder, true},
        {"a relative name the search paths leave relative", "found.wav", nameItself, false},
    };
    // The file lies in the current directory too: it must not be found there.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetSoundfileResolver(c.resolver);
        PFSoundIn in;
        OpenFile(in, c.name);
        EXPECT_EQ(in.fileIsGood.Get(), c.opened);
        EXPECT_EQ(in.HasStream(), c.opened);
    }
    SetSoundfileResolver(nullptr);
    std::filesystem::current_path(previous);
}

TEST(SoundIn, FilePlaysToItsEnd)
{
    ScratchDir dir;
    const std::string path = dir.File("two-seconds.wav");
    WriteWave(path, 44100, 2, Constant(88200, 2, 8192));
    for (bool rewind : {false, true}) {
        SCOPED_TRACE(rewind ? "auto rewind" : "no rewind");
        PFSoundIn in;
        OpenFile(in, path);
        ASSERT_TRUE(in.fileIsGood.Get());
        EXPECT_DOUBLE_EQ(in.duration.Get(), 2000.0);
        in.autoRewind.SetValue(rewind);
        in.active.SetValue(true);
        int blocks = 0;
        float pl = 0, pr = 0;
        while (in.active.Get() && blocks < 1000) {
            Block(in, pl, pr);
            ++blocks;
            if (blocks == 10) {
                EXPECT_EQ(in.OutletSignal(0)[5], 8192.0f / 32767.0f);
                EXPECT_FLOAT_EQ(pl, 8192.0f / 32767.0f);
                EXPECT_NEAR(in.location.Get(), 2560.0 / 44.1, 0.03);
            }
        }
        EXPECT_EQ(blocks, 345);  // the block in which the 88200th frame is played
        if (rewind) {
            EXPECT_EQ(in.location.Get(), 0.0);
            EXPECT_TRUE(in.location.IsChanged());  // the next start seeks to 0
        } else {
            EXPECT_EQ(in.location.Get(), in.duration.Get());
            EXPECT_FALSE(in.location.IsChanged());
        }
        Block(in, pl, pr);  // stopped: silence
        EXPECT_EQ(in.OutletSignal(1)[0], 0.0f);
    }
}

TEST(SoundIn, LoopDelayPutsSilenceBetweenRepetitions)
{
    ScratchDir dir;
    const std::string path = dir.File("short.wav");
    WriteWave(path, 44100, 1, Constant(1000, 1, 16384));
    PFSoundIn in;
    OpenFile(in, path);
    in.loop.SetValue(true);
    in.loopDelay.SetValue(500.0);
    in.active.SetValue(true);
    const float kHalf = 16384.0f / 32767.0f;  // soundfiles read as sample / 32767
    std::vector<float> left;
    float pl = 0, pr = 0;
    for (int b = 0; b < 100; ++b) {
        Block(in, pl, pr);
        const SGSignal& l = in.OutletSignal(0);
        EXPECT_EQ(in.OutletSignal(1)[3], l[3]);  // a mono file feeds both outlets
        left.insert(left.end(), l.Samples(), l.Samples() + SGBlockLength);
    }
    EXPECT_TRUE(in.active.Get());
    // 1000 frames of sound, 22050 of silence, then the file again.
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(left[i], kHalf) << i;
    for (int i = 1000; i < 23050; ++i)
        ASSERT_EQ(left[i], 0.0f) << i;
    size_t next = 1000;
    while (next < left.size() && left[next] == 0.0f)
        ++next;
    EXPECT_EQ(next, 23050u);
    EXPECT_EQ(left[23050], kHalf);
    EXPECT_EQ(left[24049], kHalf);
    EXPECT_EQ(left[24050], 0.0f);
}

// A looping file's location follows the frame played next through each restart (here within
// blocks, many times per buffer of the stream), the gap counting as the end; and a loop delay set
// right after a restart goes on from there, with the new gap heard at the next end.
TEST(SoundIn, LoopingLocationFollowsTheRestartsAndALoopChangeGoesOnFromIt)
{
    ScratchDir dir;
    const std::string path = dir.File("ramp.wav");
    constexpr int kFrames = 1000;  // frame f holds f
    WriteWave(path, 44100, 1, MonoRamp(kFrames));
    PFSoundIn in;
    OpenFile(in, path);
    in.loop.SetValue(true);
    in.active.SetValue(true);
    float pl = 0, pr = 0;
    long played = 0;       // frames played since the start of the current pattern
    long start = 0;        // the file frame it started from
    long period = kFrames; // the data and the gap
    auto play = [&](int blocks) {
        for (int b = 0; b < blocks; ++b) {
            const long at = (start + played) % period;  // the frame heard next
            Block(in, pl, pr);
            const float heard = in.OutletSignal(0)[0];
            EXPECT_EQ(heard, at < kFrames ? static_cast<float>(at) / 32767.0f : 0.0f) << "played " << played;
            played += SGBlockLength;
            const long next = (start + played) % period;
            const double ms = static_cast<double>(std::min<long>(next, kFrames)) / 44.1;
            EXPECT_NEAR(in.location.Get(), ms, 1e-6) << "played " << played;
        }
    };
    play(4);  // the first restart is at frame 1000, within the fourth block: 24 frames after it
    EXPECT_EQ(std::lround(in.location.Get() * 44.1), 24);
    in.loopDelay.SetValue(10.0);  // 441 frames
    start = 24;
    played = 0;
    period = kFrames + 441;
    play(20);
    EXPECT_TRUE(in.active.Get());
}

TEST(SoundIn, LocationSeeksAtTheNextBlockAndStaysInsideTheFile)
{
    ScratchDir dir;
    const std::string path = dir.File("ramp.wav");
    WriteWave(path, 44100, 1, MonoRamp(44100));
    PFSoundIn in;
    OpenFile(in, path);
    in.active.SetValue(true);
    float pl = 0, pr = 0;
    Block(in, pl, pr);
    in.location.SetValue(500.0);  // the middle of the file
    Block(in, pl, pr);
    EXPECT_EQ(in.OutletSignal(0)[0], 22050.0f / 32767.0f);
    EXPECT_NEAR(in.location.Get(), (22050.0 + 256.0) / 44.1, 0.03);

    in.location.SetValue(-300.0);  // as a document or preset might hold it
    Block(in, pl, pr);
    EXPECT_EQ(in.OutletSignal(0)[1], 1.0f / 32767.0f);

    in.location.SetValue(1e12);
    Block(in, pl, pr);
    EXPECT_FALSE(in.active.Get());
    EXPECT_EQ(in.location.Get(), in.duration.Get());
}

TEST(SoundIn, StartingWithAutoRewindStartsAtTheBeginning)
{
    ScratchDir dir;
    const std::string path = dir.File("ramp.wav");
    WriteWave(path, 44100, 1, MonoRamp(44100));
    PFSoundIn in;
    OpenFile(in, path);
    in.autoRewind.SetValue(true);
    in.active.SetValue(true);
    float pl = 0, pr = 0;
    for (int b = 0; b < 20; ++b)
        Block(in, pl, pr);
    in.active.SetValue(false);
    Block(in, pl, pr);
    in.active.SetValue(true);
    Block(in, pl, pr);
    EXPECT_EQ(in.OutletSignal(0)[10], 10.0f / 32767.0f);
}

TEST(SoundIn, ResetToDefaultsClosesTheFile)
{
    ScratchDir dir;
    const std::string path = dir.File("ramp.wav");
    WriteWave(path, 44100, 1, MonoRamp(4410));
    PFSoundIn in;
    OpenFile(in, path);
    ASSERT_TRUE(in.HasStream());
    in.ResetToDefaults();
    EXPECT_FALSE(in.HasStream());
    EXPECT_TRUE(in.useADC.Get());
    EXPECT_TRUE(in.inputFile.IsEmpty());
    EXPECT_FALSE(in.fileIsGood.Get());
    EXPECT_EQ(in.duration.Get(), 0.0);
}

} // namespace
} // namespace pf
