// The soundfile slots: a file named by a property is read on the loader thread, found through the
// soundfile search paths, kept in the form its slot asks for, and taken over by the block step
// without allocating, freeing, locking or waiting; files that cannot be played leave the slot
// silent with a status that says why.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <filesystem>
#include <vector>

#include "engine/SoundfileLoader.h"
#include "engine/SoundfileSearchPaths.h"
#include "signal/SGFunctionTable.h"
#include "signal/SGProperty.h"
#include "tests/engine/soundfiles/WaveTestFiles.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/RealTimeCheck.h"

namespace pf {
namespace {

using wavetest::BuildWave;
using wavetest::Samples16;
using wavetest::WaveShape;

class SoundfileLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SoundfileSearchState state;
        state.documentDirectory = dir.Dir() + "/";
        SetSoundfileSearchState(state);
    }
    void TearDown() override
    {
        WaitForSoundfileLoads();
        SetSoundfileSearchState({});
    }

    void Write(const std::string& name, const WaveShape& shape) { wavetest::WriteFile(dir.Path(name), BuildWave(shape)); }
    static WaveShape Pcm16(uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples)
    {
        WaveShape shape;
        shape.channels = channels;
        shape.rate = rate;
        shape.data = Samples16(samples);
        return shape;
    }

    // What a block step does when the name changed, then the blocks until the result is taken.
    static void Settle(SoundfileSlot& slot, SGCStringProperty& file)
    {
        slot.RequestIfChanged(file);
        WaitForSoundfileLoads();
        slot.TakeLoaded();
    }

    wavetest::TempDir dir;
};

TEST_F(SoundfileLoaderTest, AFileFoundThroughTheSearchPathsIsTakenOverInALaterBlock)
{
    Write("loop.wav", Pcm16(2, 22050, {100, -100, 200, -200, 300, -300}));
    SGCStringProperty file("loop.wav");
    SoundfileSlot slot(file, {});
    EXPECT_EQ(slot.Status(), SoundfileStatus::NoFile);

    ASSERT_TRUE(slot.RequestIfChanged(file));
    EXPECT_FALSE(file.IsChanged()) << "the request takes the change";
    EXPECT_EQ(slot.Status(), SoundfileStatus::Loading);
    EXPECT_EQ(slot.Current(), nullptr);
    EXPECT_FALSE(slot.RequestIfChanged(file)) << "no change, no new request";

    WaitForSoundfileLoads();
    EXPECT_EQ(slot.Status(), SoundfileStatus::Loading) << "only the block step takes the result over";
    ASSERT_TRUE(slot.TakeLoaded());
    EXPECT_FALSE(slot.TakeLoaded());
    EXPECT_EQ(slot.Status(), SoundfileStatus::Loaded);
    const LoadedSoundfile* sound = slot.Sound();
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->frames, 3u);
    EXPECT_EQ(sound->channels, 2);
    EXPECT_EQ(sound->sampleRate, 22050.0);
    const std::vector<int16_t> expected = {100, -100, 200, -200, 300, -300, 100, -100};  // the first frame again
    EXPECT_EQ(std::vector<int16_t>(sound->samples.get(), sound->samples.get() + 8), expected);
}

// Each form and limit, on the files each is meant for.
TEST_F(SoundfileLoaderTest, SamplesAreKeptInTheSlotsForm)
{
    WaveShape eightBit;
    eightBit.channels = 1;
    eightBit.bits = 8;
    eightBit.data = {0x80, 0xFF, 0x00};
    Write("mono.wav", Pcm16(1, 44100, {1000, 2000, 3000}));
    Write("stereo.wav", Pcm16(2, 44100, {1000, 3000, -1000, -3000}));
    Write("three.wav", Pcm16(3, 44100, {10, 20, 30, 40, 50, 60}));
    Write("eight.wav", eightBit);
    std::vector<int16_t> long1000(3000, 7);
    Write("long.wav", Pcm16(1, 1000, long1000));

    const float k = 1.0f / 32767.0f;
    struct Case {
        const char* name;
        SoundfileLoadOptions options;
        uint32_t frames;
        int channels;
        std::vector<int16_t> samples;  // Interleaved16: the first frames and the copy of the first
        std::vector<float> table;      // MonoTable: the entries
    } cases[] = {
        {"mono.wav", {}, 3, 1, {1000, 2000, 3000, 1000}, {}},
        {"three.wav", {}, 2, 1, {}, {}},
        {"eight.wav", {}, 3, 1, {0, 127 * 255, -128 * 255, 0}, {}},
        {"long.wav", {SoundfileForm::Interleaved16, 1.5}, 1500, 1, {7, 7}, {}},
        {"stereo.wav", {SoundfileForm::MonoTable, 0.0}, 2, 1, {}, {2000 * k, -2000 * k, 0.0f}},
        {"mono.wav", {SoundfileForm::MonoTable, 0.0}, 3, 1, {}, {1000 * k, 2000 * k, 3000 * k, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SGCStringProperty file(c.name);
        SoundfileSlot slot(file, c.options);
        Settle(slot, file);
        ASSERT_EQ(slot.Status(), SoundfileStatus::Loaded);
        const LoadedSoundfile* sound = slot.Sound();
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(sound->frames, c.frames);
        EXPECT_EQ(sound->channels, c.channels);
        if (c.options.form == SoundfileForm::Interleaved16) {
            ASSERT_NE(sound->samples, nullptr);
            EXPECT_EQ(sound->table, nullptr);
            for (std::size_t i = 0; i + 1 < c.samples.size(); ++i)
                EXPECT_EQ(sound->samples[i], c.samples[i]) << i;
            if (!c.samples.empty()) {
                EXPECT_EQ(sound->samples[sound->frames], c.samples.back()) << "the frame after the last";
            }
        } else {
            ASSERT_NE(sound->table, nullptr);
            ASSERT_EQ(sound->table->Count(), c.frames);
            for (std::size_t i = 0; i < c.table.size(); ++i)
                EXPECT_FLOAT_EQ((*sound->table)[static_cast<uint32_t>(i)], c.table[i]) << i;
        }
    }
}

TEST_F(SoundfileLoaderTest, FilesThatCannotPlayLeaveTheSlotSilentAndSayWhy)
{
    WaveShape floats = Pcm16(1, 44100, {1, 2});
    floats.tag = 3;
    floats.bits = 32;
    WaveShape bits24 = Pcm16(1, 44100, {1, 2, 3});
    bits24.bits = 24;
    Write("float.wav", floats);
    Write("24.wav", bits24);
    Write("empty.wav", Pcm16(2, 44100, {}));
    wavetest::WriteFile(dir.Path("text.wav"), {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e'});
    wavetest::WriteFile(dir.Path("locked.wav"), BuildWave(Pcm16(1, 44100, {1, 2})));
    std::filesystem::permissions(dir.Path("locked.wav"), std::filesystem::perms::none);
    const bool rootReads = ::access(dir.Path("locked.wav").c_str(), R_OK) == 0;

    struct Case {
        std::string name;
        SoundfileStatus status;
    } cases[] = {
        {"", SoundfileStatus::NoFile},
        {"nowhere.wav", SoundfileStatus::Missing},
        {std::string("loop\0.wav", 9), SoundfileStatus::Missing},
        {dir.Dir(), SoundfileStatus::Missing},  // a folder is no file
        {"text.wav", SoundfileStatus::Unreadable},
        {"float.wav", SoundfileStatus::NotPcm},
        {"24.wav", SoundfileStatus::NotPcm},
        {"empty.wav", SoundfileStatus::Loaded},
        {"locked.wav", rootReads ? SoundfileStatus::Loaded : SoundfileStatus::Unreadable},
    };
    Write("good.wav", Pcm16(1, 44100, {5, 6}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SGCStringProperty file("good.wav");
        SoundfileSlot slot(file, {});
        Settle(slot, file);
        ASSERT_NE(slot.Sound(), nullptr);

        file.SetValue(c.name);
        file.SetChanged();
        Settle(slot, file);
        EXPECT_EQ(slot.Status(), c.status);
        ASSERT_NE(slot.Current(), nullptr);
        if (c.name != "locked.wav" || !rootReads) {
            EXPECT_EQ(slot.Sound(), nullptr) << "the good file's sample is given up";
        }
    }
}

// The name may change again before the loader is done: the newest name wins, and until its result
// is taken the status stays "loading".
TEST_F(SoundfileLoaderTest, TheNewestNameWins)
{
    Write("a.wav", Pcm16(2, 44100, std::vector<int16_t>(2u * 44100u * 20u, 1)));
    Write("b.wav", Pcm16(1, 44100, {2, 2, 2}));
    for (int round = 0; round < 20; ++round) {
        SGCStringProperty file("b.wav");
        SoundfileSlot slot(file, {});
        slot.RequestIfChanged(file);
        WaitForSoundfileLoads();
        // b's result waits; a is asked for and takes a while to read.
        file.SetValue("a.wav");
        slot.RequestIfChanged(file);
        ASSERT_TRUE(slot.TakeLoaded());
        if (slot.Current()->frames == 3u) {
            EXPECT_EQ(slot.Status(), SoundfileStatus::Loading) << "an older result is no answer to the newest request";
        }
        file.SetValue("b.wav");
        slot.RequestIfChanged(file);
        WaitForSoundfileLoads();
        slot.TakeLoaded();
        ASSERT_EQ(slot.Status(), SoundfileStatus::Loaded);
        ASSERT_NE(slot.Sound(), nullptr);
        ASSERT_EQ(slot.Sound()->frames, 3u);
    }
}

// The block step's part: the request, and the take-over that hands the old sample back, on a
// stand-in audio thread that counts allocations and blocking calls.
TEST_F(SoundfileLoaderTest, TheBlockStepNeitherAllocatesNorBlocks)
{
    Write("a.wav", Pcm16(2, 44100, std::vector<int16_t>(88200, 3)));
    Write("b.wav", Pcm16(1, 44100, std::vector<int16_t>(44100, 4)));
    SGCStringProperty file("a.wav");
    SoundfileSlot slot(file, {});
    test::RealTimeChecker checker;
    for (const char* name : {"a.wav", "b.wav", "nowhere.wav", "a.wav"}) {
        SCOPED_TRACE(name);
        file.SetValue(name);
        file.SetChanged();
        test::RealTimeFaults faults = checker.Run([&] { EXPECT_TRUE(slot.RequestIfChanged(file)); });
        EXPECT_FALSE(faults.Any()) << faults.Describe();
        WaitForSoundfileLoads();
        long frees = -1;
        faults = checker.Run([&] {
            EXPECT_TRUE(slot.TakeLoaded());
            frees = test::CountedFrees();  // the sample given up is freed on the loader thread
        });
        EXPECT_FALSE(faults.Any()) << faults.Describe();
        EXPECT_EQ(frees, 0);
    }
    EXPECT_EQ(slot.Sound()->frames, 44100u);
}

TEST_F(SoundfileLoaderTest, ASlotMayGoWhileItsFileIsRead)
{
    Write("big.wav", Pcm16(2, 44100, std::vector<int16_t>(2 * 441000, 9)));
    for (int round = 0; round < 10; ++round) {
        SGCStringProperty file("big.wav");
        {
            SoundfileSlot slot(file, {});
            slot.RequestIfChanged(file);
            if (round % 2 == 1) {
                WaitForSoundfileLoads();
                slot.TakeLoaded();  // destroyed with a sample in use
            }
        }
        WaitForSoundfileLoads();
        EXPECT_FALSE(SoundfileLoadsPending());
    }
}

// One thread keeps renaming, another plays the block step; once both stop, the last name is loaded.
TEST_F(SoundfileLoaderTest, RenamingWhileTheBlockStepRuns)
{
    const char* names[] = {"a.wav", "b.wav", "c.wav"};
    for (int i = 0; i < 3; ++i)
        Write(names[i], Pcm16(1, 44100, std::vector<int16_t>(1000 * (i + 1), static_cast<int16_t>(i))));
    SGCStringProperty file("a.wav");
    SoundfileSlot slot(file, {});
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        while (!stop.load()) {
            slot.TakeLoaded();
            slot.RequestIfChanged(file);
            if (const LoadedSoundfile* sound = slot.Sound()) {
                ASSERT_EQ(sound->samples[sound->frames], sound->samples[0]);
            }
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 3000; ++i)
        file.SetValue(names[i % 3]);
    file.SetValue("b.wav");
    stop = true;
    audio.join();
    Settle(slot, file);
    WaitForSoundfileLoads();
    slot.TakeLoaded();
    EXPECT_EQ(slot.Status(), SoundfileStatus::Loaded);
    ASSERT_NE(slot.Sound(), nullptr);
    EXPECT_EQ(slot.Sound()->frames, 2000u);
}

} // namespace
} // namespace pf
