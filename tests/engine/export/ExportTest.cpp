// The offline export's render core: its arithmetic (frames, pre-roll, chunks, the dialog's bars and
// seconds), whole exports of small patches (what the file holds, where the song clock stood, what
// the progress window was told), the state restored afterwards, and every way an export can end
// without a file: refused, cancelled, a full disk, a failing sync or rename.

#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../iocontraptions/IOTestSupport.h"
#include "engine/PFAux.h"
#include "engine/PFIOContraptionMakers.h"
#include "engine/PFIOContraptionPool.h"
#include "engine/PFSoundIn.h"
#include "engine/PFWaveExport.h"
#include "engine/RealTimeEngMeters.h"
#include "engine/SoundfileLoader.h"
#include "patch/PFContraptionFactory.h"
#include "patch/PFDocument.h"
#include "patch/testing/PFFakes.h"
#include "patch/testing/PFTestTypes.h"
#include "platform/Contracts.h"
#include "platform/NumberText.h"
#include "platform/SafeFile.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/StallLimit.h"
#include "tests/support/StalledDisk.h"

namespace pf {
namespace {

namespace fs = std::filesystem;
using iotest::ReadWave;
using iotest::ScratchDir;

constexpr double kSamplesPerTick120 = 918.75;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The time the export's cancel is judged by: it stands still, or moves on 100 ms at every look.
struct TestClock {
    static std::chrono::steady_clock::time_point Now()
    {
        const long long ms = moving ? now.fetch_add(100) + 100 : now.load();
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms));
    }
    static inline std::atomic<long long> now{0};
    static inline std::atomic<bool> moving{false};
};

// Waits (many seconds at most) until the condition holds.
bool Eventually(const std::function<bool()>& condition)
{
    for (int i = 0; i < 6000 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
}

// ---------------------------------------------------------------------------------------------
// The arithmetic

TEST(ExportArithmetic, LengthsInFrames)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        bool bars;
        double samplesPerTick;
        std::optional<uint64_t> frames;
    };
    const Case cases[] = {
        {2.0, true, kSamplesPerTick120, 176400},
        {1.0, true, kSamplesPerTick120, 88200},
        {0.001, true, kSamplesPerTick120, 88},      // 88.2, truncated
        {1.0, true, 1102.5, 105840},                 // 100 beats a minute
        {1.5, false, 0.0, 66150},                    // seconds ignore the tempo
        {0.00001, false, kSamplesPerTick120, 0},
        {0.0, true, kSamplesPerTick120, 0},
        {24347.0, false, 0.0, 1073702700},           // fits a wave file
        {24348.0, false, 0.0, std::nullopt},         // does not
        {10000.0, true, 1837.5, std::nullopt},       // 10000 bars at 60 beats a minute
        {1e300, false, 0.0, std::nullopt},
        {-1.0, false, 0.0, std::nullopt},
        {nan, false, 0.0, std::nullopt},
        {1.0, true, 0.0, std::nullopt},
        {1.0, true, nan, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExportLengthFrames(c.value, c.bars, c.samplesPerTick), c.frames) << c.value << (c.bars ? " bars" : " s");
}

TEST(ExportArithmetic, SwitchingUnitsInTheDialog)
{
    // 4 bars at 120 beats a minute are 8 s; a recording gets a thousandth more; and back.
    EXPECT_DOUBLE_EQ(ExportPreRollBarsToSeconds(4.0, kSamplesPerTick120), 8.0);
    EXPECT_DOUBLE_EQ(ExportRecordBarsToSeconds(4.0, kSamplesPerTick120), 8.001);
    EXPECT_DOUBLE_EQ(ExportSecondsToBars(8.0, kSamplesPerTick120), 4.0);
    EXPECT_DOUBLE_EQ(ExportSecondsToBars(8.001, kSamplesPerTick120), 4.0);
    // Three decimals, rounded down.
    EXPECT_DOUBLE_EQ(ExportSecondsToBars(1.0, kSamplesPerTick120), 0.5);
    EXPECT_DOUBLE_EQ(ExportSecondsToBars(0.9999, kSamplesPerTick120), 0.499);
    EXPECT_DOUBLE_EQ(ExportPreRollBarsToSeconds(0.3333, kSamplesPerTick120), 0.666);
}

TEST(ExportArithmetic, PreRollInWholeChunksAndTheRecordingInChunks)
{
    struct Case {
        uint64_t preRoll, record;
        uint64_t rendered;
        uint64_t wholeChunks;
        uint32_t lastFrames;
        double step;
    };
    const Case cases[] = {
        {88200, 176400, 131072, 1, 45328, 1.0 / 3.0},  // 1 bar and 2 bars at 120 beats a minute
        {0, 176400, 0, 1, 45328, 1.0 / 2.0},
        {131072, 131072, 262144, 1, 0, 1.0 / 3.0},     // a whole chunk of pre-roll renders one more
        {1, 131071, 131072, 0, 131071, 1.0 / 2.0},
        {0, 0, 0, 0, 0, 1.0},
        {8820000, 2646000, 8912896, 20, 24560, 1.0 / 88.0},
    };
    for (const Case& c : cases) {
        const ExportPlan plan = PlanExport(c.preRoll, c.record, kSamplesPerTick120);
        SCOPED_TRACE(testing::Message() << c.preRoll << " + " << c.record);
        EXPECT_EQ(plan.preRollRendered, c.rendered);
        EXPECT_EQ(plan.wholeChunks, c.wholeChunks);
        EXPECT_EQ(plan.lastChunkFrames, c.lastFrames);
        EXPECT_DOUBLE_EQ(plan.progressStep, c.step);
        EXPECT_EQ(plan.wholeChunks * kExportChunkFrames + plan.lastChunkFrames, c.record);
        // Recording starts at tick 7680 after a pre-roll, at 0 without one; a long pre-roll
        // starts before 0.
        const double start = c.rendered ? 7680.0 - static_cast<double>(c.rendered) / kSamplesPerTick120 : 0.0;
        EXPECT_DOUBLE_EQ(plan.startPosition, start);
    }
}

TEST(ExportArithmetic, FreeSpaceOfAFolder)
{
    ScratchDir dir;
    const uint64_t space = QueryFreeDiskSpace(dir.File("not-yet.wav"));
    EXPECT_GT(space, 0u);
    EXPECT_NE(space, ~uint64_t{0});
    EXPECT_EQ(QueryFreeDiskSpace(dir.File("no-such-folder/x.wav")), ~uint64_t{0}) << "unknown, so never refused";
}

// A volume that does not answer the free-space query (a stalled share) holds the window for the
// deadline only: the space counts as unknown, so the export is not refused and goes on to meet the
// disk on its own thread. The query left behind ends when the volume answers.
namespace stuckvolume {
std::mutex lock;
std::condition_variable changed;
bool released = false;
bool returned = false;
std::string asked;

int Stuck(const char* folder, struct statvfs* fs)
{
    std::unique_lock<std::mutex> guard(lock);
    asked = folder;
    changed.wait(guard, [] { return released; });
    fs->f_bavail = 10;
    fs->f_frsize = 4096;
    returned = true;
    changed.notify_all();
    return 0;
}
int Answers(const char* folder, struct statvfs* fs)
{
    std::lock_guard<std::mutex> guard(lock);
    asked = folder;
    fs->f_bavail = 1000;
    fs->f_frsize = 512;
    return 0;
}
} // namespace stuckvolume

TEST(ExportArithmetic, AVolumeThatDoesNotAnswerTheFreeSpaceQueryCountsAsUnknown)
{
    namespace sv = stuckvolume;
    EXPECT_EQ(QueryFreeDiskSpace("/share/take.wav", std::chrono::seconds(60), &sv::Answers), 512000u);
    EXPECT_EQ(sv::asked, "/share");
    EXPECT_EQ(QueryFreeDiskSpace("/share/take.wav", std::chrono::milliseconds(20), &sv::Stuck), ~uint64_t{0});
    std::unique_lock<std::mutex> guard(sv::lock);
    sv::released = true;
    sv::changed.notify_all();
    sv::changed.wait(guard, [] { return sv::returned; });
}

// ---------------------------------------------------------------------------------------------
// Whole exports

// Holds the render in one block until the test lets it go.
class BlockGate {
public:
    explicit BlockGate(uint64_t block) : block_(block) {}
    // In the render.
    void Pass(uint64_t block)
    {
        if (block != block_)
            return;
        std::unique_lock<std::mutex> guard(lock_);
        held_ = true;
        changed_.wait(guard, [&] { return released_; });
    }
    bool Held() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return held_;
    }
    void Release()
    {
        std::lock_guard<std::mutex> guard(lock_);
        released_ = true;
        changed_.notify_all();
    }

private:
    const uint64_t block_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

// Two outlets: the left counts the frames since the last reset, as (n % 16384) / 16384; the right
// holds `level`. It notes where the song clock stood in every block.
class Probe final : public SGSignalProcessor {
public:
    Probe() : SGSignalProcessor(nullptr, 0, 2) {}
    void Reset() override
    {
        frame = 0;
        positions.clear();
    }
    void Process() override
    {
        if (gate)
            gate->Pass(frame / SGBlockLength);
        positions.push_back(Context()->SongPosition());
        running = Context()->IsRunning();
        role = CurrentThreadRole();
        SGSignal& l = OutletSignal(0);
        SGSignal& r = OutletSignal(1);
        for (uint32_t i = 0; i < SGBlockLength; ++i, ++frame) {
            l[i] = static_cast<float>(frame % 16384) / 16384.0f;
            r[i] = level;
        }
    }
    static int16_t Sample(uint64_t frame) { return FloatToDeviceSample(static_cast<float>(frame % 16384) / 16384.0f); }

    uint64_t frame = 0;
    float level = 0.0f;
    BlockGate* gate = nullptr;
    bool running = false;
    ThreadRole role = ThreadRole::Unassigned;
    std::vector<double> positions;
};

// Records what the export tells the progress window; cancels once `cancelWhen` says so, and runs
// `onMessages` at each turn of the user interface.
class FakeProgress final : public ExportProgress {
public:
    void Start(const std::string& caption, const std::string& label1, const std::string& label2) override
    {
        log.push_back("Start " + caption + " | " + label1 + " | " + label2);
    }
    void SetLabels(const std::string& label1, const std::string& label2) override
    {
        log.push_back("Labels " + label1 + " | " + label2);
    }
    void SetProgress(double fraction) override { fractions.push_back(fraction); }
    void ProcessMessages() override
    {
        ++messages;
        if (onMessages)
            onMessages();
    }
    bool Cancelled() override
    {
        if (!cancelled && cancelWhen && cancelWhen())
            cancelled = true;
        return cancelled;
    }
    void End() override { log.push_back("End"); }

    std::vector<std::string> log;
    std::vector<double> fractions;
    int messages = 0;
    bool cancelled = false;
    std::function<bool()> cancelWhen;
    std::function<void()> onMessages;
};

class ExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(PFContraptionFactory::Instance().RegisterMaker(probeMaker), 0);
        ASSERT_EQ(RegisterIOContraptionMakers(), 0);
        doc = PFDocument::CreateInstance(dialogs, std::make_unique<fake::AppData>());
        path = dir.File("out.wav");
    }
    void TearDown() override
    {
        PFDocument::DestroyInstance();
        PFContraptionFactory& factory = PFContraptionFactory::Instance();
        while (factory.MakerCount() > 0)
            factory.UnregisterMaker(*factory.GetMaker(factory.MakerCount() - 1));
        PFIOContraptionPool::DestroyInstance();
    }

    // Probe -> SoundOut, both channels.
    Probe& Patch()
    {
        PFContraption* probe = doc->CreateContraptionByType("Probe");
        PFContraption* out = doc->CreateContraptionByType("SoundOut");
        doc->Connect(*probe, 0, *out, 0);
        doc->Connect(*probe, 1, *out, 1);
        return static_cast<Probe&>(probe->Processor());
    }
    ExportResult Export(ExportKind kind, double preRoll, double record)
    {
        ExportRequest request;
        request.path = path;
        request.kind = kind;
        request.preRoll = preRoll;
        request.record = record;
        return ExportAsWave(*doc, PFIOContraptionPool::Instance(), request, progress);
    }
    // The names in the scratch folder: the export leaves nothing but its file.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TestMaker<Probe> probeMaker{"Probe", "Sources"};
    fake::DocDialogs dialogs;
    fake::ScopedPorts ports;
    PFDocument* doc = nullptr;
    ScratchDir dir;
    std::string path;
    FakeProgress progress;
};

// 1 bar of pre-roll and 2 bars at 120 beats a minute: 131072 frames rendered and thrown away,
// then 176400 frames recorded from tick 7680, one whole chunk and 45328 frames.
TEST_F(ExportTest, PatternOfTwoBarsAfterOneBarOfPreRoll)
{
    Probe& probe = Patch();
    doc->SetSongPosition(333.0);
    const ExportResult result = Export(ExportKind::Pattern, 1.0, 2.0);
    ASSERT_EQ(result.status, ExportStatus::Done) << result.detail;
    EXPECT_EQ(result.framesWritten, 176400u);

    const iotest::WaveContents wave = ReadWave(path);
    EXPECT_EQ(wave.rate, 44100);
    EXPECT_EQ(wave.channels, 2);
    ASSERT_EQ(wave.samples.size(), 2u * 176400u);
    // Every frame once, in order, across the chunk boundary: the file starts right after the
    // pre-roll's 131072 frames.
    for (uint64_t f = 0; f < 176400; ++f)
        ASSERT_EQ(wave.samples[2 * f], Probe::Sample(131072 + f)) << f;

    const double start = 7680.0 - 131072.0 / kSamplesPerTick120;
    ASSERT_GE(probe.positions.size(), 512u + 1u);
    EXPECT_DOUBLE_EQ(probe.positions[0], start) << "the pre-roll starts so that recording starts at 7680";
    EXPECT_NEAR(probe.positions[512], 7680.0, 1e-6) << "the first recorded block";
    EXPECT_TRUE(probe.running);

    EXPECT_EQ(progress.log, (std::vector<std::string>{"Start Exporting Wave File... | Pre-rolling... | ",
                                                      "Labels Exporting to: | " + path, "End"}));
    // A step after the pre-roll chunk and after the whole recorded chunk; the window shows the
    // latest it finds.
    ASSERT_FALSE(progress.fractions.empty());
    for (double fraction : progress.fractions)
        EXPECT_TRUE(fraction == 1.0 / 3.0 || fraction == 2.0 / 3.0) << fraction;
    EXPECT_TRUE(std::is_sorted(progress.fractions.begin(), progress.fractions.end()));
    EXPECT_EQ(progress.fractions.back(), 2.0 / 3.0);
    EXPECT_GE(progress.messages, 1);
    EXPECT_EQ(Files(), std::vector<std::string>{"out.wav"});
}

// The export runs from the user-interface thread; its render is the audio thread to every
// processor and to the checks of the thread contracts.
TEST_F(ExportTest, TheRenderStandsInForTheAudioThread)
{
    Probe& probe = Patch();
    ScopedThreadRole ui(ThreadRole::UserInterface);
    ASSERT_EQ(Export(ExportKind::TimedSegment, 0.0, 0.1).status, ExportStatus::Done);
    EXPECT_EQ(probe.role, ThreadRole::Audio);
    EXPECT_EQ(CurrentThreadRole(), ThreadRole::UserInterface);
}

TEST_F(ExportTest, WithoutPreRollRecordingStartsAtPositionZero)
{
    Probe& probe = Patch();
    doc->SetSongPosition(333.0);
    ASSERT_EQ(Export(ExportKind::TimedSegment, 0.0, 0.5).status, ExportStatus::Done);
    const iotest::WaveContents wave = ReadWave(path);
    ASSERT_EQ(wave.samples.size(), 2u * 22050u);
    EXPECT_EQ(wave.samples[0], Probe::Sample(0));
    EXPECT_EQ(wave.samples[2 * 22049], Probe::Sample(22049));
    EXPECT_EQ(probe.positions.front(), 0.0);
}

TEST_F(ExportTest, SamplesAreScaledTruncatedAndLimited)
{
    Probe& probe = Patch();
    struct Case {
        float level;
        int16_t sample;
    };
    const Case cases[] = {
        {1.5f, 32767}, {-1.5f, -32767}, {1.0f, 32767}, {-1.0f, -32767}, {0.5f, 16383}, {-0.5f, -16383},
        {1e-5f, 0},    {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        probe.level = c.level;
        ASSERT_EQ(Export(ExportKind::TimedSegment, 0.0, 0.01).status, ExportStatus::Done);
        const iotest::WaveContents wave = ReadWave(path);
        ASSERT_EQ(wave.samples.size(), 2u * 441u);
        EXPECT_EQ(wave.samples[1], c.sample) << c.level;
        EXPECT_EQ(wave.samples[2 * 440 + 1], c.sample) << c.level;
    }
}

TEST_F(ExportTest, TransportIsRestored)
{
    Patch();
    struct Case {
        bool playing;
        double position;
        double positionAfter;
    };
    // A playing transport goes on from its whole tick; a stopped one stands at 0.
    for (Case c : {Case{true, 100.7, 100.0}, Case{false, 50.0, 0.0}, Case{true, -3.5, -3.0}}) {
        c.playing ? doc->Play() : doc->Stop();
        doc->SetSongPosition(c.position);
        doc->EnableLoop();
        ASSERT_EQ(Export(ExportKind::Pattern, 0.5, 0.5).status, ExportStatus::Done);
        EXPECT_EQ(doc->IsPlaying(), c.playing) << c.position;
        EXPECT_EQ(doc->SongPosition(), c.positionAfter) << c.position;
        EXPECT_TRUE(doc->IsLooping());
    }
}

TEST_F(ExportTest, AnExistingFileIsReplacedWholeAndKeepsItsPermissions)
{
    Patch();
    WriteAll(path, std::string(1000000, 'x'));
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(Export(ExportKind::TimedSegment, 0.0, 0.1).status, ExportStatus::Done);
    EXPECT_EQ(fs::file_size(path), 44u + 4410u * 4u);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(Files(), std::vector<std::string>{"out.wav"});
}

TEST_F(ExportTest, AuxInputsAreSilentWithoutTheirDevices)
{
    PFContraption* aux = doc->CreateContraptionByType("AuxIn1");
    PFContraption* out = doc->CreateContraptionByType("SoundOut");
    doc->Connect(*aux, 0, *out, 0);
    doc->Connect(*aux, 1, *out, 1);
    // What the device gave last.
    aux->Processor().OutletSignal(0) = 0.5f;
    aux->Processor().OutletSignal(1) = -0.5f;
    ASSERT_EQ(Export(ExportKind::TimedSegment, 0.0, 0.1).status, ExportStatus::Done);
    const iotest::WaveContents wave = ReadWave(path);
    ASSERT_EQ(wave.samples.size(), 2u * 4410u);
    for (int16_t s : wave.samples)
        ASSERT_EQ(s, 0);
}

// ---------------------------------------------------------------------------------------------
// Soundfiles read by the loader thread

// Plays the first sample of its file on both outlets while it has one.
class FileProbe final : public SGSignalProcessor {
public:
    FileProbe() : SGSignalProcessor(nullptr, 0, 2) {}
    void Process() override
    {
        slot.TakeLoaded();
        slot.RequestIfChanged(file);
        const LoadedSoundfile* sound = slot.Sound();
        const float v = sound ? sound->samples[0] / 32768.0f : 0.0f;
        for (uint32_t i = 0; i < SGBlockLength; ++i) {
            OutletSignal(0)[i] = v;
            OutletSignal(1)[i] = v;
        }
    }
    SGCStringProperty file;
    SoundfileSlot slot{file, {}};
};

// However long the file takes to read, it sounds from the block after the one that asked for it,
// in every export.
TEST_F(ExportTest, ASoundfileSoundsFromTheBlockAfterItWasAskedFor)
{
    static test::TestMaker<FileProbe> fileMaker{"FileProbe", "Sources"};
    ASSERT_GE(PFContraptionFactory::Instance().RegisterMaker(fileMaker), 0);
    iotest::WriteWave(dir.File("big.wav"), 44100, 2, std::vector<int16_t>(2u * 44100u * 20u, 16384));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        PFContraption* player = doc->CreateContraptionByType("FileProbe");
        PFContraption* out = doc->CreateContraptionByType("SoundOut");
        doc->Connect(*player, 0, *out, 0);
        doc->Connect(*player, 1, *out, 1);
        static_cast<FileProbe&>(player->Processor()).file.SetValue(dir.File("big.wav"));
        ASSERT_EQ(Export(ExportKind::TimedSegment, 0.0, 0.1).status, ExportStatus::Done);
        const iotest::WaveContents wave = ReadWave(path);
        ASSERT_EQ(wave.samples.size(), 2u * 4410u);
        for (std::size_t i = 0; i < wave.samples.size(); ++i)
            ASSERT_EQ(wave.samples[i], i < 2u * SGBlockLength ? 0 : 16383) << i;
        doc->DeleteContraption(player);
        doc->DeleteContraption(out);
    }
}

// ---------------------------------------------------------------------------------------------
// The SoundIn file

class ExportSoundInTest : public ExportTest {
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        // 2 s of stereo: the left a ramp, the right constant.
        std::vector<int16_t> samples;
        for (int f = 0; f < 88200; ++f) {
            samples.push_back(static_cast<int16_t>(f % 20000 - 10000));
            samples.push_back(1234);
        }
        input = dir.File("in.wav");
        iotest::WriteWave(input, 44100, 2, samples);
        in = doc->CreateContraptionByType("SoundIn");
        out = doc->CreateContraptionByType("SoundOut");
        doc->Connect(*in, 0, *out, 0);
        doc->Connect(*in, 1, *out, 1);
        soundIn = static_cast<PFSoundIn*>(&in->Processor());
        soundIn->useADC.SetValue(false);
        soundIn->inputFile.SetValue(input);
        soundIn->PropertiesChanged();
        ASSERT_TRUE(soundIn->fileIsGood.Get());
    }

    std::string input;
    PFContraption* in = nullptr;
    PFContraption* out = nullptr;
    PFSoundIn* soundIn = nullptr;
};

TEST_F(ExportSoundInTest, TheChoiceNeedsAConnectedSoundInPlayingAGoodFile)
{
    SoundInExportChoice choice = SoundInFileForExport(PFIOContraptionPool::Instance());
    EXPECT_TRUE(choice.available);
    EXPECT_EQ(choice.durationText, "SoundIn file duration is 2.00 seconds");

    soundIn->useADC.SetValue(true);
    EXPECT_FALSE(SoundInFileForExport(PFIOContraptionPool::Instance()).available) << "device input";
    soundIn->useADC.SetValue(false);
    doc->Disconnect(*in, 0, *out, 0);
    doc->Disconnect(*in, 1, *out, 1);
    choice = SoundInFileForExport(PFIOContraptionPool::Instance());
    EXPECT_FALSE(choice.available) << "not connected";
    EXPECT_EQ(choice.durationText, "");
    doc->Connect(*in, 0, *out, 0);
    soundIn->inputFile.SetValue(dir.File("missing.wav"));
    soundIn->PropertiesChanged();
    EXPECT_FALSE(SoundInFileForExport(PFIOContraptionPool::Instance()).available) << "no good file";
    doc->DeleteContraption(in);
    EXPECT_FALSE(SoundInFileForExport(PFIOContraptionPool::Instance()).available) << "no SoundIn";
}

TEST_F(ExportSoundInTest, TheFileIsProcessedFromItsStartAndTheSoundInIsRestored)
{
    soundIn->location.SetValue(500.0);
    soundIn->active.SetValue(true);
    ASSERT_EQ(Export(ExportKind::SoundInFile, 1.0, 1.5).status, ExportStatus::Done);
    const iotest::WaveContents wave = ReadWave(path);
    ASSERT_EQ(wave.samples.size(), 2u * 66150u);
    // The file from its first frame, after a pre-roll during which it did not play; 16 bits in
    // and out may differ by the last bit.
    for (int f = 0; f < 66150; ++f) {
        ASSERT_NEAR(wave.samples[2 * f], f % 20000 - 10000, 1) << f;
        ASSERT_NEAR(wave.samples[2 * f + 1], 1234, 1) << f;
    }
    EXPECT_EQ(soundIn->location.Get(), 500.0);
    EXPECT_TRUE(soundIn->active.Get());
}

// The render waits for the disk: for the SoundIn file's next buffer, or for a soundfile that a
// processor asked for. Meanwhile the user interface keeps its turns and can take the graph lock (the
// automation pane draws under it), and Cancel ends the export while the disk still hangs.
TEST_F(ExportSoundInTest, CancelWhileTheRenderWaitsForTheDisk)
{
    static test::TestMaker<FileProbe> fileMaker{"FileProbe", "Sources"};
    ASSERT_GE(PFContraptionFactory::Instance().RegisterMaker(fileMaker), 0);
    iotest::WriteWave(dir.File("loaded.wav"), 44100, 2, std::vector<int16_t>(2u * 44100u, 1000));
    struct Case {
        const char* what;
        ExportKind kind;
        double preRoll;
        bool loads;
    };
    const Case cases[] = {
        {"the SoundIn file", ExportKind::SoundInFile, 0.0, false},
        {"a soundfile being loaded", ExportKind::TimedSegment, 1.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(path, "old");
        PFContraption* player = nullptr;
        if (c.loads) {
            player = doc->CreateContraptionByType("FileProbe");
            ASSERT_TRUE(player);
            doc->Connect(*player, 0, *out, 0);
            static_cast<FileProbe&>(player->Processor()).file.SetValue(dir.File("loaded.wav"));
        }
        test::StalledDisk disk;
        test::StallLimit limit(disk);
        TestClock::moving = true;
        progress = FakeProgress();
        // Cancelled once the user interface took the graph lock five times in a row while the disk
        // stalled and the song clock stood still: the render waits for the disk without the lock.
        int graphFreeWhileWaiting = 0;
        double standing = 0.0;
        progress.cancelWhen = [&] { return graphFreeWhileWaiting >= 5; };
        progress.onMessages = [&] {
            if (disk.Waiting() == 0 || !doc->GraphLock().TryLock())
                return;
            const double position = doc->SongPosition();
            doc->GraphLock().Unlock();
            graphFreeWhileWaiting = graphFreeWhileWaiting > 0 && position == standing ? graphFreeWhileWaiting + 1 : 1;
            standing = position;
        };
        disk.StallReads();
        ExportRequest request;
        request.path = path;
        request.kind = c.kind;
        request.preRoll = c.preRoll;
        request.record = 2.0;
        request.clock = &TestClock::Now;
        const ExportResult result = ExportAsWave(*doc, PFIOContraptionPool::Instance(), request, progress);
        const bool stillStalled = disk.Waiting() > 0;
        disk.Resume();
        TestClock::moving = false;
        EXPECT_EQ(result.status, ExportStatus::Cancelled) << "the render held the graph lock while it waited";
        EXPECT_TRUE(stillStalled) << "the export waited for the disk";
        EXPECT_TRUE(Eventually([&] { return ReadAll(path) == "old" && Files().size() == 3u; }));
        pf::WaitForSoundfileLoads();
        if (player)
            doc->DeleteContraption(player);
    }
}

// ---------------------------------------------------------------------------------------------
// Ending without a file

// The render held in a block of the pre-roll, or of the recording, while the user cancels: the
// export stops there.
TEST_F(ExportTest, CancelLeavesNoFileAndAnOldFileUntouched)
{
    Probe& probe = Patch();
    WriteAll(path, "old");
    struct Case {
        const char* when;
        double preRoll;
        uint64_t block;  // where the render is held
    };
    const Case cases[] = {
        {"during the pre-roll", 5.0, 3},
        {"while recording", 0.0, 600},  // in the second chunk
    };
    for (const Case& c : cases) {
        BlockGate gate(c.block);
        probe.gate = &gate;
        progress = FakeProgress();
        progress.cancelWhen = [&] { return gate.Held(); };
        progress.onMessages = [&] {
            if (progress.cancelled)
                gate.Release();
        };
        doc->Play();
        doc->SetSongPosition(48.0);
        const ExportResult result = Export(ExportKind::TimedSegment, c.preRoll, 12.0);
        probe.gate = nullptr;
        EXPECT_EQ(result.status, ExportStatus::Cancelled) << c.when;
        EXPECT_FALSE(ExportMessageFor(result)) << c.when;
        EXPECT_EQ(probe.frame, (c.block + 1) * SGBlockLength) << c.when << ": stops after the block it is in";
        EXPECT_EQ(ReadAll(path), "old") << c.when;
        EXPECT_EQ(Files(), std::vector<std::string>{"out.wav"}) << c.when;
        EXPECT_TRUE(doc->IsPlaying()) << c.when;
        EXPECT_EQ(doc->SongPosition(), 48.0) << c.when;
        const auto cancelling = std::find(progress.log.begin(), progress.log.end(), "Labels Cancelling... | ");
        EXPECT_NE(cancelling, progress.log.end()) << c.when;
        EXPECT_EQ(progress.log.back(), "End") << c.when;
        EXPECT_EQ(progress.fractions.back(), 1.0) << c.when;
    }
}

// ---------------------------------------------------------------------------------------------
// A disk that does not answer

// The export's file writes stall: the user interface keeps its turns meanwhile, Cancel ends the
// export, and the file that was there stays byte for byte. A disk that answers while the export
// waits for it gets its temporary file removed before the export returns; one that does not answer
// within the wait leaves the worker behind, and the export returns while the disk still hangs (the
// temporary file goes once the disk answers).
TEST_F(ExportTest, CancelWhileTheDiskStallsReturnsAndKeepsTheOldFile)
{
    Patch();
    const std::string old = "the export of yesterday";
    struct Case {
        const char* what;
        bool diskAnswers;  // within the wait
    };
    for (const Case c : {Case{"the disk answers while the export waits", true},
                         Case{"the disk never answers", false}}) {
        SCOPED_TRACE(c.what);
        WriteAll(path, old);
        test::StalledDisk disk;
        test::StallLimit limit(disk);
        TestClock::moving = !c.diskAnswers;
        progress = FakeProgress();
        int messagesWhileStalled = 0;
        long long cancelledAt = -1;
        progress.cancelWhen = [&] {
            if (messagesWhileStalled < 5)
                return false;
            cancelledAt = TestClock::now.load();
            return true;
        };
        progress.onMessages = [&] {
            if (disk.Waiting() > 0)
                ++messagesWhileStalled;
            if (c.diskAnswers && progress.cancelled)
                disk.Resume();
        };
        disk.Stall();
        ExportRequest request;
        request.path = path;
        request.kind = ExportKind::TimedSegment;
        request.record = 20.0;
        request.clock = &TestClock::Now;
        const ExportResult result = ExportAsWave(*doc, PFIOContraptionPool::Instance(), request, progress);
        const bool stillStalled = disk.Waiting() > 0;
        const long long returnedAt = TestClock::now.load();

        EXPECT_EQ(result.status, ExportStatus::Cancelled);
        EXPECT_GE(messagesWhileStalled, 5) << "the user interface had its turns while the disk stalled";
        EXPECT_EQ(ReadAll(path), old);
        EXPECT_EQ(progress.log.back(), "End");
        if (c.diskAnswers) {
            EXPECT_EQ(Files(), std::vector<std::string>{"out.wav"}) << "the worker removed its file before the end";
        } else {
            EXPECT_TRUE(stillStalled) << "the export waited for the disk";
            // Judged by the test's clock: a second after the cancel, not before, not much later.
            EXPECT_GE(returnedAt - cancelledAt, 1000);
            EXPECT_LE(returnedAt - cancelledAt, 1200);
            EXPECT_EQ(Files().size(), 2u) << "the temporary file stays while the disk hangs";
            disk.Resume();
            EXPECT_TRUE(Eventually([&] { return Files() == std::vector<std::string>{"out.wav"}; }))
                << "the worker left behind removes its file once the disk answers";
        }
        EXPECT_EQ(ReadAll(path), old);
    }
    TestClock::moving = false;
}

// The final sync hangs: a cancel meanwhile ends the export, and the file never takes the name,
// even when the sync comes back after the export gave up on it.
TEST_F(ExportTest, CancelWhileTheFinalSyncHangsKeepsTheOldFile)
{
    Patch();
    WriteAll(path, "old");
    static std::mutex syncLock;
    static std::condition_variable syncChanged;
    static bool syncHangs = true;
    static int syncsWaiting = 0;
    static const FileSystemCalls& posix = CurrentFileSystemCalls();
    static const FileSystemCalls hangingSync = {posix.write,
                                                [](int fd) {
                                                    std::unique_lock<std::mutex> guard(syncLock);
                                                    ++syncsWaiting;
                                                    syncChanged.wait(guard, [] { return !syncHangs; });
                                                    --syncsWaiting;
                                                    return posix.fsync(fd);
                                                },
                                                posix.close, posix.rename};
    auto waiting = [] {
        std::lock_guard<std::mutex> guard(syncLock);
        return syncsWaiting > 0;
    };
    auto release = [] {
        std::lock_guard<std::mutex> guard(syncLock);
        syncHangs = false;
        syncChanged.notify_all();
    };
    syncHangs = true;
    const FileSystemCalls* previous = SetFileSystemCallsForTesting(&hangingSync);
    TestClock::moving = true;
    progress.cancelWhen = waiting;
    ExportRequest request;
    request.path = path;
    request.kind = ExportKind::TimedSegment;
    request.record = 0.5;
    request.clock = &TestClock::Now;
    const ExportResult result = ExportAsWave(*doc, PFIOContraptionPool::Instance(), request, progress);
    const bool stillHanging = waiting();
    release();
    TestClock::moving = false;
    EXPECT_EQ(result.status, ExportStatus::Cancelled);
    EXPECT_TRUE(stillHanging);
    EXPECT_TRUE(Eventually([&] { return Files() == std::vector<std::string>{"out.wav"}; }));
    SetFileSystemCallsForTesting(previous);
    EXPECT_EQ(ReadAll(path), "old");
}

// Temporary files beside the target that exports to that name left: this program's and those of
// programs that have ended go at the next export of that name; the rest stays.
TEST_F(ExportTest, TheNextExportRemovesTheTemporaryFilesOfItsNameThatWereLeftBehind)
{
    Patch();
    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const std::string self = std::to_string(::getpid());
    struct Case {
        std::string name;
        bool removed;
    };
    const Case cases[] = {
        {".out.wav.exporting-" + self + "-7", true},
        {".out.wav.exporting-" + std::to_string(ended) + "-0", true},
        {".out.wav.exporting-1-3", false},                  // a program that runs
        {".other.wav.exporting-" + self + "-2", false},     // another name
        {".out.wav.exporting-" + self, false},              // not an export's name
        {".out.wav.exporting-" + self + "-2.bak", false},
    };
    for (const Case& c : cases)
        WriteAll(dir.File(c.name), "left");
    ASSERT_EQ(Export(ExportKind::TimedSegment, 0.0, 0.1).status, ExportStatus::Done);
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(dir.File(c.name)), !c.removed) << c.name;
    EXPECT_TRUE(fs::exists(path));
}

// A worker left behind on a stalled disk: the next export of that name, the disk still stalled,
// removes the temporary file the first one holds.
TEST_F(ExportTest, AnExportOnTheSameStalledDiskRemovesTheFileOfTheOneLeftBehind)
{
    Patch();
    WriteAll(path, "old");
    test::StalledDisk disk;
    test::StallLimit limit(disk);
    TestClock::moving = true;
    disk.Stall();
    progress.cancelWhen = [&] { return disk.Waiting() > 0; };
    ASSERT_EQ(Export(ExportKind::TimedSegment, 0.0, 1.0).status, ExportStatus::Cancelled);
    std::vector<std::string> files = Files();
    ASSERT_EQ(files.size(), 2u);
    const std::string first = files[0] == "out.wav" ? files[1] : files[0];

    progress = FakeProgress();
    progress.cancelWhen = [&] { return disk.Waiting() > 1; };
    ASSERT_EQ(Export(ExportKind::TimedSegment, 0.0, 1.0).status, ExportStatus::Cancelled);
    EXPECT_FALSE(fs::exists(dir.File(first)));
    disk.Resume();
    TestClock::moving = false;
    EXPECT_TRUE(Eventually([&] { return Files() == std::vector<std::string>{"out.wav"}; }));
    EXPECT_EQ(ReadAll(path), "old");
}

// A full disk, simulated by a file size limit: the export stops at the first write that does not
// fit, removes what it wrote and says why; the file that was there stays as it was. It runs in a
// child process given the limit, with SIGXFSZ as the program sets it, which must live through it.
TEST_F(ExportTest, FullDiskLeavesNoFileAndSaysWhatHappened)
{
    Patch();
    WriteAll(path, "old");
    doc->Play();
    doc->SetSongPosition(10.0);
    // The first chunk (524332 bytes with the header) fits, the second not.
    const test::LimitedRun run = test::RunWithFileSizeLimit(600000, [&] {
        const ExportResult result = Export(ExportKind::TimedSegment, 0.0, 10.0);
        const std::optional<ExportMessage> message = ExportMessageFor(result);
        std::string report = std::to_string(static_cast<int>(result.status)) + "|" +
                             std::to_string(result.Refused()) + "|" + std::to_string(result.framesWritten) + "|" +
                             result.detail + "|";
        if (message)
            report += message->text + "|" + message->title + "|";
        return report + FormatNumber(doc->SongPosition(), 6) + "|" + progress.log.back();
    });
    ASSERT_TRUE(run.Survived()) << run.Failure();
    EXPECT_EQ(run.report, std::to_string(static_cast<int>(ExportStatus::WriteFailed)) +
                              "|0|0|the file size limit was reached|An error occurred while saving the file.\n\n"
                              "The file size limit was reached.\nThe file on the disk was left as it was.|"
                              "Pebblefuzz|10|End");
    EXPECT_EQ(ReadAll(path), "old");
    EXPECT_EQ(Files(), std::vector<std::string>{"out.wav"});
}

// The last steps: the data must reach the disk before the file takes the target's name.
TEST_F(ExportTest, FailedSyncOrRenameLeavesTheOldFile)
{
    Patch();
    WriteAll(path, "old");
    static const FileSystemCalls& posix = CurrentFileSystemCalls();
    static const FileSystemCalls failingSync = {posix.write, [](int) { errno = EIO; return -1; }, posix.close,
                                                posix.rename};
    static const FileSystemCalls failingRename = {posix.write, posix.fsync, posix.close,
                                                  [](const char*, const char*) { errno = EXDEV; return -1; }};
    for (const FileSystemCalls* calls : {&failingSync, &failingRename}) {
        const FileSystemCalls* previous = SetFileSystemCallsForTesting(calls);
        const ExportResult result = Export(ExportKind::TimedSegment, 0.0, 0.1);
        SetFileSystemCallsForTesting(previous);
        EXPECT_EQ(result.status, ExportStatus::WriteFailed);
        EXPECT_EQ(result.detail, std::strerror(calls == &failingSync ? EIO : EXDEV));
        EXPECT_EQ(ReadAll(path), "old");
        EXPECT_EQ(Files(), std::vector<std::string>{"out.wav"});
    }
}

TEST_F(ExportTest, AFileThatCannotBeCreatedIsReportedAndTheStateRestored)
{
    Patch();
    doc->Play();
    doc->SetSongPosition(20.0);
    path = dir.File("no-such-folder/out.wav");
    const ExportResult result = Export(ExportKind::Pattern, 1.0, 1.0);
    EXPECT_EQ(result.status, ExportStatus::CannotCreate);
    EXPECT_EQ(result.detail, std::strerror(ENOENT));
    // A whole sentence for the reason, and that the file on the disk was kept, as a failed save says.
    EXPECT_EQ(ExportMessageFor(result)->text, "An error occurred while saving the file.\n\n" +
                                                  std::string(std::strerror(ENOENT)) +
                                                  ".\nThe file on the disk was left as it was.");
    EXPECT_EQ(doc->SongPosition(), 20.0);
    EXPECT_TRUE(doc->IsPlaying());
    EXPECT_EQ(progress.log.back(), "End");

    path = dir.File("folder.wav");
    fs::create_directory(path);
    EXPECT_EQ(Export(ExportKind::Pattern, 0.0, 1.0).status, ExportStatus::CannotCreate) << "a folder of that name";
}

// Refusals come before anything happens: no progress window, no reset, no file.
TEST_F(ExportTest, RefusedExportsChangeNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        ExportKind kind;
        double preRoll, record;
        uint64_t freeBytes;  // all bits: unknown
        ExportStatus status;
        const char* title;
    };
    const uint64_t unknown = ~uint64_t{0};
    const uint64_t oneSecond = 44100u * 4u + 2048u;  // what 1 s needs
    const Case cases[] = {
        {"no room", ExportKind::TimedSegment, 0.0, 1.0, oneSecond - 1, ExportStatus::NotEnoughSpace,
         "Not enough disk space"},
        {"10000 bars at 60 beats a minute", ExportKind::Pattern, 0.0, 10000.0, unknown, ExportStatus::TooLong,
         "Export too long"},
        {"a pre-roll of a week", ExportKind::TimedSegment, 604800.0, 1.0, unknown, ExportStatus::TooLong,
         "Export too long"},
        {"negative", ExportKind::TimedSegment, -1.0, 1.0, unknown, ExportStatus::BadLength, "Pebblefuzz"},
        {"not a number", ExportKind::Pattern, 1.0, nan, unknown, ExportStatus::BadLength, "Pebblefuzz"},
        {"no SoundIn file", ExportKind::SoundInFile, 0.0, 1.0, unknown, ExportStatus::NoSoundInFile, "Pebblefuzz"},
    };
    Probe& probe = Patch();
    ASSERT_TRUE(doc->SetTempo(60.0));
    for (const Case& c : cases) {
        static uint64_t freeBytes;
        freeBytes = c.freeBytes;
        ExportRequest request;
        request.path = path;
        request.kind = c.kind;
        request.preRoll = c.preRoll;
        request.record = c.record;
        request.freeSpace = [](const std::string&) { return freeBytes; };
        doc->Stop();
        doc->SetSongPosition(12.0);
        probe.frame = 777;
        progress = FakeProgress();
        const ExportResult result = ExportAsWave(*doc, PFIOContraptionPool::Instance(), request, progress);
        EXPECT_EQ(result.status, c.status) << c.what;
        EXPECT_TRUE(result.Refused()) << c.what;
        EXPECT_TRUE(progress.log.empty()) << c.what;
        EXPECT_EQ(probe.frame, 777u) << c.what << ": nothing reset or rendered";
        EXPECT_EQ(doc->SongPosition(), 12.0) << c.what;
        EXPECT_FALSE(fs::exists(path)) << c.what;
        const std::optional<ExportMessage> message = ExportMessageFor(result);
        ASSERT_TRUE(message) << c.what;
        EXPECT_EQ(message->title, c.title) << c.what;
        EXPECT_FALSE(message->text.empty()) << c.what;
    }
    EXPECT_EQ(ExportMessageFor({ExportStatus::NotEnoughSpace, 0, {}})->text,
              "There is not enough space on the specified drive to export\rthe file. Reduce the export duration or "
              "select another drive.");

    // Exactly the room needed is enough.
    static uint64_t exact = oneSecond;
    ExportRequest request;
    request.path = path;
    request.kind = ExportKind::TimedSegment;
    request.record = 1.0;
    request.freeSpace = [](const std::string&) { return exact; };
    EXPECT_EQ(ExportAsWave(*doc, PFIOContraptionPool::Instance(), request, progress).status, ExportStatus::Done);
}

TEST_F(ExportTest, NoSoundOutNothingToExport)
{
    doc->CreateContraptionByType("Probe");
    const ExportResult result = Export(ExportKind::TimedSegment, 0.0, 1.0);
    EXPECT_EQ(result.status, ExportStatus::NoSoundOut);
    EXPECT_TRUE(progress.log.empty());
    EXPECT_FALSE(fs::exists(path));
}

} // namespace
} // namespace pf
