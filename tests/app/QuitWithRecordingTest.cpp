// The program's own quit (RunApplication, offscreen) while a recording still has frames waiting for
// a disk that holds its writes back. The main window's document records a known signal (a ramp on
// the left, its negative on the right) through its SoundOut, the test standing in for the audio
// thread and moving the disk's clock with its blocks; a second of it reaches the file, then the
// file's writes stall and more waits in the recording's ring; then the program is asked to quit, by
// SIGTERM or by File > Exit. File > Exit waits in a box that says what is left; a quit by signal
// shows no box and says it on standard error. The case decides how the wait ends: the disk stays
// stalled (no progress: the wait ends by itself), a second SIGTERM, the user's Stop waiting, the disk
// let go (the wait ends with everything written), or the disk back at a second per write of the
// disk's clock (the wait goes on while it writes, and ends with everything written).
//
// Each case is one run of the program in a child process of its own (the program registers its
// contraption types and installs its signal handlers once per process), its standard error
// captured. The child records what the program showed (the waiting box's text or the waiting line
// on standard error, the prompter's boxes) and keeps a copy of the file as it stood when the program
// returned (what the process's end leaves behind: the stalled write never lands); then it lets the
// disk go, so that a writer stuck in a write can end. The parent judges: the exit status, what the
// user was told (a box for File > Exit, standard error for a quit by signal), the file at quit and
// after, and that the header never stated more than the file held before any of its writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "app/Application.h"
#include "app/Prompter.h"
#include "app/TMainForm.h"
#include "app/testing/FakePrompter.h"
#include "appwindows/DiskQuitBox.h"
#include "appwindows/TSplashForm.h"
#include "engine/PFIOContraptionPool.h"
#include "engine/PFSoundOut.h"
#include "engine/RealTimeEngMeters.h"
#include "engine/SoundfileDisk.h"
#include "patch/PFContraption.h"
#include "patch/PFDocument.h"
#include "patch/testing/PFTestTypes.h"
#include "platform/Clock.h"
#include "platform/Contracts.h"
#include "signal/SGSignalProcessor.h"
#include "tests/app/ChildProgram.h"
#include "tests/support/StalledDisk.h"
#include "tests/support/TestFiles.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr int kBlocksPerSecond = kRate / 256 + 1;         // 173 blocks: a little over a second
constexpr int kBlocksBeforeStall = kBlocksPerSecond;      // reach the file
constexpr uint32_t kFramesBeforeStall = kBlocksBeforeStall * 256;
constexpr const char* kFileName = "take.wav";

// The disk's clock in the child: the monotonic clock, moved on by the test (its blocks, the writes
// of a slow disk).
class TestClock final : public pf::MsClock {
public:
    uint32_t Now() const override { return pf::ms32() + offset_.load(std::memory_order_relaxed); }
    void Advance(uint32_t ms) { offset_.fetch_add(ms, std::memory_order_relaxed); }

private:
    std::atomic<uint32_t> offset_{0};
};

TestClock& DiskClock()
{
    static TestClock clock;  // outlives the disk threads
    return clock;
}

// The known signal, by frame number: the ramp on the left, its negative on the right.
float Ramp(uint32_t frame)
{
    return static_cast<float>(frame % 32768) / 32768.0f;
}

// A source contraption of the known signal.
class RampSource : public SGSignalProcessor {
public:
    RampSource() : SGSignalProcessor(nullptr, 0, 2) {}
    void Process() override
    {
        SGSignal& l = OutletSignal(0);
        SGSignal& r = OutletSignal(1);
        for (uint32_t i = 0; i < SGBlockLength; ++i, ++frame_) {
            l[i] = Ramp(frame_);
            r[i] = -l[i];
        }
    }

private:
    uint32_t frame_ = 0;
};

pf::test::TestMaker<RampSource>& RampMaker()
{
    static pf::test::TestMaker<RampSource> maker{"QuitRamp", "Sources"};
    return maker;
}

enum class Quit { Signal, FileExit };
enum class During { Nothing, SecondSignal, StopWaiting, LetGo, SecondPerWrite };

struct Case {
    const char* name;
    Quit quit;
    During during;
    int blocksStalled = 2 * kBlocksPerSecond;  // wait in the ring (eight seconds long)

    uint32_t FramesRecorded() const { return static_cast<uint32_t>(kBlocksBeforeStall + blocksStalled) * 256; }
    // Frames are left unwritten when the program ends.
    bool Unwritten() const { return during != During::LetGo && during != During::SecondPerWrite; }
};

uint32_t Le32(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24);
}

// ---------------------------------------------------------------------------------------------
// The child: one run of the program.

// The child's boxes are answered at once, but once a quit by signal waits for the disk, nobody may
// be there to answer: a box that only tells (OK) then waits as for a person who never comes (the
// parent ends a run that does not end by itself).
class ChildPrompter final : public pf::fake::Prompter {
public:
    std::atomic<bool> nobodyThere{false};

    pf::PromptAnswer Ask(QWidget* parent, const QString& title, const QString& text, pf::PromptButtons buttons,
                         pf::PromptIcon icon) override
    {
        const pf::PromptAnswer answer = pf::fake::Prompter::Ask(parent, title, text, buttons, icon);
        if (nobodyThere && buttons == pf::PromptButtons::Ok)
            std::this_thread::sleep_for(std::chrono::seconds(300));
        return answer;
    }
};

class Child {
public:
    Child(const Case& c, const std::string& dir) : case_(c), dir_(dir), path_(dir + "/" + kFileName) {}

    int Run()
    {
        pf::test::UseOwnHome(dir_);

        // The document the recording changed is not saved.
        prompter_.answers = {pf::PromptAnswer::No};
        pf::SetPrompter(&prompter_);
        // The introduction is not wanted.
        pf::SetInitialHelpRunner([](TInitialHelpForm&) { return 0; });
        disk_.BeforeWrite([this](int fd, const std::string& name, size_t) { LookAtHeader(fd, name); });

        pf::SoundfileDisk::Instance().SetClock(DiskClock());
        WatchStandardError();

        pf::AppOptions options;
        options.extraMakers = {&RampMaker()};
        options.started = [this](TMainForm& window) { RecordAndQuit(window); };
        char program[] = "pebblefuzz";
        char* argv[] = {program, nullptr};
        const int code = pf::RunApplication(1, argv, options);
        EndWatch();

        // What the process's end would leave: the stalled write never lands.
        std::error_code error;
        std::filesystem::copy_file(path_, dir_ + "/at-quit.wav", error);
        disk_.Resume();
        Line("finished", pf::SoundfileDisk::Instance().Shutdown(std::chrono::seconds(60)) ? "1" : "0");
        for (const auto& box : prompter_.boxes)
            Line("box", std::to_string(static_cast<int>(box.icon)) + " " + box.title.toStdString() + "\t" +
                            box.text.toStdString());
        {
            std::lock_guard<std::mutex> guard(faultLock_);
            for (const std::string& fault : headerFaults_)
                Line("header", fault);
        }
        pf::SetPrompter(nullptr);
        std::ofstream(dir_ + "/report.txt") << report_;
        return code;
    }

private:
    void Line(const std::string& key, const std::string& text)
    {
        std::lock_guard<std::mutex> guard(reportLock_);
        report_ += key + " " + pf::test::EscapeReportText(text) + "\n";
    }

    // The program's standard error passes through a thread of the child on its way to the parent:
    // a quit by signal says there what it waits for, and the case acts on it then.
    void WatchStandardError()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        forward_ = dup(STDERR_FILENO);
        dup2(fds[1], STDERR_FILENO);
        close(fds[1]);
        watcher_ = std::thread([this, in = fds[0]] {
            std::string line;
            char c;
            while (read(in, &c, 1) == 1) {
                [[maybe_unused]] const ssize_t n = write(forward_, &c, 1);
                if (c != '\n') {
                    line += c;
                    continue;
                }
                static const std::string kWaiting = "pebblefuzz: Writing the recording to ";
                if (line.rfind(kWaiting, 0) == 0) {
                    // The quit by signal waits for the disk: its window is gone, and nobody may be
                    // there to answer a box.
                    prompter_.nobodyThere = true;
                    Line("waiting", line.substr(std::string("pebblefuzz: ").size()));
                    Act();
                }
                line.clear();
            }
            close(in);
        });
    }
    void EndWatch()
    {
        if (forward_ < 0)
            return;
        std::fflush(stderr);
        dup2(forward_, STDERR_FILENO);  // the pipe's last writer goes: the thread ends
        close(forward_);
        watcher_.join();
    }

    // Before each write to the recording's file: the header states whole frames, and no more than
    // the file holds.
    void LookAtHeader(int fd, const std::string& name)
    {
        if (name != kFileName)
            return;
        unsigned char header[44];
        struct stat st {};
        if (::pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) || ::fstat(fd, &st) != 0)
            return;  // the header is not written yet
        const uint32_t stated = Le32(header + 40);
        if (stated % 4 != 0 || 44 + static_cast<uint64_t>(stated) > static_cast<uint64_t>(st.st_size)) {
            std::lock_guard<std::mutex> guard(faultLock_);
            headerFaults_.push_back("states " + std::to_string(stated) + " data bytes in a file of " +
                                    std::to_string(st.st_size) + " bytes");
        }
    }

    // Once the window shows: the recording, the stall, the quit asked, and the watch on the box.
    void RecordAndQuit(TMainForm& window)
    {
        PFDocument* doc = window.Document();
        PFContraption* source = doc ? doc->CreateContraptionByType("QuitRamp") : nullptr;
        PFContraption* sound = doc ? doc->CreateContraptionByType("SoundOut") : nullptr;
        if (!source || !sound || !doc->Connect(*source, 0, *sound, 0) || !doc->Connect(*source, 1, *sound, 1)) {
            Line("setup", "the ramp and the SoundOut could not be made and joined");
            return;
        }
        PFSoundOut* out = PFIOContraptionPool::Instance().GetSoundOut();
        {
            SGLock hold(doc->GraphLock());
            out->outputFile.SetValue(path_);
            out->PropertiesChanged();
            out->action.SetValue(PFSoundOut::kRecord);
        }
        // Blocks as the audio thread runs them.
        auto blocks = [&](int n) {
            for (int b = 0; b < n; ++b) {
                SGLock hold(doc->GraphLock());
                pf::ScopedThreadRole audio(pf::ThreadRole::Audio);
                doc->ProcessBlock();
                // The disk's clock moves with the sound.
                blockTime_ += 256 * 1000;
                DiskClock().Advance(static_cast<uint32_t>(blockTime_ / kRate));
                blockTime_ %= kRate;
            }
        };
        blocks(kBlocksBeforeStall);
        // Written, then a second of the disk's clock passes: the header states it all.
        bool idle = pf::SoundfileDisk::Instance().WaitIdle(std::chrono::seconds(60));
        DiskClock().Advance(1000);
        idle = idle && pf::SoundfileDisk::Instance().WaitIdle(std::chrono::seconds(60));
        if (!idle) {
            Line("setup", "the first second did not reach the file");
            return;
        }
        disk_.StallFile(kFileName, pf::test::StalledDisk::kWrites);
        blocks(case_.blocksStalled);
        if (out->CurrentState() != PFSoundOut::kRecording) {
            Line("setup", "the recording stopped");
            return;
        }
        // The disk thread is stuck in a write of the file.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (disk_.Waiting(kFileName) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (disk_.Waiting(kFileName) == 0) {
            Line("setup", "no write of the file waited in the stalled disk");
            return;
        }
        Line("recorded", std::to_string(case_.FramesRecorded()));

        // The box of the wait, looked at while the program waits in it.
        auto* watch = new QTimer(QApplication::instance());
        QObject::connect(watch, &QTimer::timeout, watch, [this] { WatchBox(); });
        watch->start(10);

        if (case_.quit == Quit::Signal) {
            ::kill(::getpid(), SIGTERM);
        } else {
            QAction* exit = window.findChild<QAction*>(QStringLiteral("FileExitItem"));
            if (!exit) {
                Line("setup", "File > Exit was not found");
                return;
            }
            QTimer::singleShot(0, exit, &QAction::trigger);
        }
    }

    void WatchBox()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box->objectName() != QLatin1String(pf::kDiskQuitBoxName))
            return;
        const std::string text = box->text().toStdString();
        if (waiting_.empty() || waiting_.back() != text) {
            waiting_.push_back(text);
            Line("waiting", text);
        }
        if (case_.during == During::StopWaiting && !acted_.exchange(true)) {
            for (QAbstractButton* button : box->buttons())
                if (box->buttonRole(button) == QMessageBox::RejectRole)
                    button->click();
            return;
        }
        Act();
    }

    // Once the quit waits for the disk (a box shows, or a quit by signal says so).
    void Act()
    {
        if (acted_.exchange(true))
            return;
        switch (case_.during) {
        case During::Nothing:
        case During::StopWaiting:
            break;
        case During::SecondSignal:
            ::kill(::getpid(), SIGTERM);
            break;
        case During::LetGo:
            disk_.Resume();
            break;
        case During::SecondPerWrite:
            // A second of the disk's clock per write, and a little real time, so that the wait
            // looks at the file between two writes as it would on such a disk.
            disk_.SlowFile(kFileName, 1000, [](uint32_t ms) {
                DiskClock().Advance(ms);
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
            });
            disk_.Resume();
            break;
        }
    }

    const Case case_;
    const std::string dir_;
    const std::string path_;
    ChildPrompter prompter_;
    pf::test::StalledDisk disk_;
    std::mutex faultLock_;
    std::vector<std::string> headerFaults_;
    std::vector<std::string> waiting_;
    std::atomic<bool> acted_{false};
    std::mutex reportLock_;
    std::string report_;
    uint64_t blockTime_ = 0;  // the part of a millisecond the blocks ran beyond the clock (in 1/44100 ms)
    int forward_ = -1;        // the standard error the parent reads
    std::thread watcher_;
};

// ---------------------------------------------------------------------------------------------
// The parent: runs a child and judges.

using pf::test::ChildRun;

// A run that never ends is ended after a long while, so that it fails instead of hanging.
ChildRun RunChild(const Case& c, const std::string& dir)
{
    return pf::test::RunChild(
        [&] {
            Child child(c, dir);
            return child.Run();
        },
        dir, std::chrono::seconds(100), "\n(the run did not end: killed)");
}

// A recording's file as it reads back: the frames its header states, the bytes it holds.
struct Wave {
    bool read = false;
    uint32_t statedBytes = 0;
    uint32_t riffBytes = 0;
    size_t dataBytes = 0;  // after the header
    std::vector<int16_t> samples;  // the stated frames that are there
};

// Read here, not with the I/O tests' reader, which waits for the disk threads: this process makes
// no disk threads of its own, so that each child starts its own.
Wave ReadRecording(const std::string& path)
{
    Wave w;
    const std::string s = pf::test::ReadAll(path);
    if (s.size() < 44)
        return w;
    const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
    w.read = true;
    w.riffBytes = Le32(bytes + 4);
    w.statedBytes = Le32(bytes + 40);
    w.dataBytes = s.size() - 44;
    w.samples.resize(std::min<size_t>(w.statedBytes, w.dataBytes) / 2);
    std::memcpy(w.samples.data(), s.data() + 44, w.samples.size() * 2);
    return w;
}

// The file states `frames` whole frames, holds them, and they read back as the recorded signal.
void ExpectRecording(const std::string& path, uint32_t frames)
{
    SCOPED_TRACE(path);
    const Wave w = ReadRecording(path);
    ASSERT_TRUE(w.read) << "no header";
    EXPECT_EQ(w.statedBytes % 4, 0u) << "a whole number of frames";
    EXPECT_EQ(w.statedBytes, frames * 4) << "frames stated";
    EXPECT_EQ(w.riffBytes, 36 + w.statedBytes);
    ASSERT_GE(w.dataBytes, w.statedBytes) << "the header states more than the file holds";
    // What is stated reads back as the signal (up to `frames`).
    const uint32_t stated = static_cast<uint32_t>(std::min<size_t>(frames, w.samples.size() / 2));
    for (uint32_t f = 0; f < stated; ++f) {
        ASSERT_EQ(w.samples[2 * f], pf::FloatToDeviceSample(Ramp(f))) << "left, frame " << f;
        ASSERT_EQ(w.samples[2 * f + 1], pf::FloatToDeviceSample(-Ramp(f))) << "right, frame " << f;
    }
}

// The amounts of seconds a text gives ("1.16 s").
std::vector<double> Seconds(const std::string& text)
{
    static const std::regex number(R"(([0-9]+\.[0-9]+) s\b)");
    std::vector<double> values;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it)
        values.push_back(std::strtod((*it)[1].str().c_str(), nullptr));
    return values;
}

double SecondsOf(uint32_t frames)
{
    return static_cast<double>(frames) / kRate;
}

// An amount told in seconds for `frames` frames: what a file holds cut to hundredths (never more
// than it holds), what is lost rounded up (never less than was lost).
void ExpectCut(double told, uint32_t frames, const std::string& text)
{
    EXPECT_LE(told, SecondsOf(frames) + 1e-9) << text;
    EXPECT_GT(told, SecondsOf(frames) - 0.01) << text;
}

void ExpectRoundedUp(double told, uint32_t frames, const std::string& text)
{
    EXPECT_GE(told, SecondsOf(frames) - 1e-9) << text;
    EXPECT_LT(told, SecondsOf(frames) + 0.01) << text;
}

struct ScratchFolder : pf::test::ScratchFolder {
    ScratchFolder() : pf::test::ScratchFolder("/tmp/pf-quit-rec.XXXXXX") {}
};

// One run of the program, judged.
void RunAndJudge(const Case& c)
{
    ScratchFolder dir;
    ASSERT_FALSE(dir.Path().empty());
    const ChildRun run = RunChild(c, dir.Path());
    const std::string path = dir.Path() + "/" + kFileName;
    const bool unwritten = c.Unwritten();
    const bool bySignal = c.quit == Quit::Signal;
    const uint32_t recorded = c.FramesRecorded();
    const std::string context = run.Context();

    EXPECT_TRUE(run.exited) << context;
    EXPECT_EQ(run.status, 0) << context;
    EXPECT_TRUE(run.All("setup").empty()) << run.All("setup")[0];
    ASSERT_EQ(run.All("recorded").size(), 1u) << context;

    // The wait said how much was left to write, what waited in the ring: in its box, or for a quit
    // by signal (no box) on standard error, naming the file's path.
    const std::vector<std::string> waiting = run.All("waiting");
    if (waiting.empty()) {
        ADD_FAILURE() << "the quit did not wait for the disk\n" << context;
    } else {
        const std::string name = bySignal ? '"' + path + '"' : std::string("\"take.wav\"");
        EXPECT_EQ(waiting[0].rfind("Writing the recording to " + name + ": ", 0), 0u) << waiting[0];
        const std::vector<double> left = Seconds(waiting[0]);
        EXPECT_EQ(left.size(), 1u) << waiting[0];
        if (left.size() == 1)
            ExpectCut(left[0], recorded - kFramesBeforeStall, waiting[0]);
        if (bySignal)
            EXPECT_EQ(waiting.size(), 1u) << "a quit by signal says it once";
    }

    // What the user was told: for File > Exit one box (besides the offer to save the changed
    // document); for a quit by signal no box at all, and the same on standard error with the file's
    // path.
    std::vector<std::string> told;
    for (const std::string& box : run.All("box"))
        if (box.find("Do you want to save the changes?") == std::string::npos)
            told.push_back(box);
    const bool byText = run.err.find("pebblefuzz: The recording to") != std::string::npos;
    if (!unwritten) {
        EXPECT_TRUE(told.empty()) << told[0];
        EXPECT_FALSE(byText) << context;
    } else if (bySignal) {
        EXPECT_TRUE(told.empty()) << "a quit by signal shows no box: " << told[0];
        const std::string line = "pebblefuzz: The recording to \"" + path +
                                 "\" was not written to its end: the file holds ";
        const size_t at = run.err.find(line);
        ASSERT_NE(at, std::string::npos) << context;
        const std::string said = run.err.substr(at, run.err.find('\n', at) - at);
        EXPECT_EQ(run.err.find(line, at + 1), std::string::npos) << "said once\n" << context;
        const std::vector<double> amounts = Seconds(said);
        ASSERT_EQ(amounts.size(), 2u) << said;
        ExpectCut(amounts[0], kFramesBeforeStall, said);
        ExpectRoundedUp(amounts[1], recorded - kFramesBeforeStall, said);
        // What the file holds at quit is what the user was told.
        ExpectCut(amounts[0], ReadRecording(dir.Path() + "/at-quit.wav").statedBytes / 4, said);
    } else {
        ASSERT_EQ(told.size(), 1u) << context;
        const std::string& box = told[0];
        EXPECT_EQ(box.rfind(std::to_string(static_cast<int>(pf::PromptIcon::Warning)) + " Pebblefuzz\t", 0), 0u)
            << box;
        static const std::regex boxText(
            R"(\tThe recording to "take\.wav" was not written to its end: the file holds [0-9.]+ s; the last )"
            R"([0-9.]+ s recorded are lost\.$)");
        EXPECT_TRUE(std::regex_search(box, boxText)) << box;
        const std::vector<double> amounts = Seconds(box);
        ASSERT_EQ(amounts.size(), 2u) << box;
        ExpectCut(amounts[0], kFramesBeforeStall, box);
        ExpectRoundedUp(amounts[1], recorded - kFramesBeforeStall, box);
        ExpectCut(amounts[0], ReadRecording(dir.Path() + "/at-quit.wav").statedBytes / 4, box);
        EXPECT_FALSE(byText) << context;
    }

    // The file as the program left it: everything, or what was written before the stall. Once the
    // disk is back, a writer that was stuck ends without stating more than the user was told.
    ExpectRecording(dir.Path() + "/at-quit.wav", unwritten ? kFramesBeforeStall : recorded);
    EXPECT_EQ(run.All("finished"), std::vector<std::string>{"1"}) << "the writer did not end once the disk was back";
    ExpectRecording(path, unwritten ? kFramesBeforeStall : recorded);
    const std::vector<std::string> faults = run.All("header");
    EXPECT_TRUE(faults.empty()) << faults[0];
}

// The quit waits while the disk is behind and then tells the user what each file holds (File >
// Exit: a box; a quit by signal: standard error only, the program ending by itself) when frames
// stay unwritten; with the disk back during the wait, also at a second per write, it waits until
// everything is written and tells nothing. The program ends with status 0 either way, and the file
// never states more than it holds.
TEST(QuitWithRecording, TheQuitWaitsForTheDiskAndTellsWhatTheFileHolds)
{
    const Case cases[] = {
        {"SIGTERM, the disk stalled for good", Quit::Signal, During::Nothing},
        {"SIGTERM, a second SIGTERM during the wait", Quit::Signal, During::SecondSignal},
        {"File > Exit, Stop waiting", Quit::FileExit, During::StopWaiting},
        {"SIGTERM, the disk back during the wait", Quit::Signal, During::LetGo},
        {"File > Exit, the disk back during the wait", Quit::FileExit, During::LetGo},
        // Two seconds of sound wait: six writes of sound and the header's at most, a second of the
        // disk's clock each, within the ten seconds a quit by signal waits; a header update comes
        // only with the last, so the frames left shrink only then.
        {"SIGTERM, the disk back at a second per write", Quit::Signal, During::SecondPerWrite},
        {"File > Exit, the disk back at a second per write", Quit::FileExit, During::SecondPerWrite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunAndJudge(c);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The program makes its own application object in each child; this process makes none.
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
