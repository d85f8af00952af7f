// Start-up of the program: the time from starting a process to an idle, shown main window, first
// with nothing to open, then with a document of 200 contraptions (each feeding the next) named on
// the command line. Every run is a new process (this program in its child role, which runs the
// program's own start-up with one more contraption type for the document) with a fresh home. The
// child reports when its window has been painted and the event queue has run dry, with what its
// patcher pane shows; the run counts only when the pane shows the whole document and the child
// then closes with exit code 0.
//
// Runs on the display of the environment (under xvfb-run, the X11 path), else offscreen.
//
//   startup_bench                         the benchmarks
//   startup_bench --child [doc.pfz]       one start-up (what each run starts)

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QEvent>
#include <QTimer>

#include "app/Application.h"
#include "app/ContentArea.h"
#include "app/TMainForm.h"
#include "controls/KSPatcherPanel.h"
#include "patch/PFContraptionFactory.h"
#include "patch/PFDocument.h"
#include "patch/testing/PFFakes.h"
#include "patch/testing/PFTestTypes.h"

extern char** environ;

namespace {

constexpr int kContraptions = 200;

pf::test::TestMaker<pf::test::TestProcessor>& BenchGain()
{
    static pf::test::TestMaker<pf::test::TestProcessor> maker{"BenchGain", "Effects"};
    return maker;
}

// ---------------------------------------------------------------------------------------------
// The child: one start-up of the program.

// Once the window has painted, the next turn of an empty event queue reports and closes it.
class ReadyProbe : public QObject {
public:
    explicit ReadyProbe(TMainForm& window) : window_(window) { window.PatcherPanel()->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            QTimer::singleShot(0, this, [this] {
                KSPatcherPanel* pane = window_.PatcherPanel();
                std::printf("ready %d %d %d\n", window_.Document()->ContraptionCount(), pane->GetNodeCount(),
                            pane->GetConnectionCount());
                std::fflush(stdout);
                window_.close();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TMainForm& window_;
    bool painted_ = false;
};

int RunChild(int argc, char** argv)
{
    // The program's arguments: the child-role switch goes.
    std::vector<char*> args{argv[0]};
    for (int i = 2; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    pf::AppOptions options;
    options.extraMakers = {&BenchGain()};
    std::unique_ptr<ReadyProbe> probe;
    options.started = [&](TMainForm& window) { probe = std::make_unique<ReadyProbe>(window); };
    const int code = pf::RunApplication(static_cast<int>(args.size()) - 1, args.data(), options);
    probe.reset();
    return code;
}

// The document: a chain of gains in a grid, written as the program writes documents.
bool WriteDocument(const std::string& path)
{
    PFContraptionFactory& factory = PFContraptionFactory::Instance();
    if (factory.RegisterMakers({&BenchGain()}) != 0)
        return false;
    pf::fake::DocDialogs dialogs;
    dialogs.savePaths.push_back(path);
    PFDocument* doc = PFDocument::CreateInstance(dialogs, std::make_unique<pf::fake::AppData>());
    PFContraption* previous = nullptr;
    for (int i = 0; i < kContraptions; ++i) {
        PFContraption* c = doc->CreateContraptionByType("BenchGain");
        c->SetPatcherPosition(10 + (i % 10) * 90, 10 + (i / 10) * 60);
        if (previous)
            doc->Connect(*previous, 0, *c, 0);
        previous = c;
    }
    const bool saved = doc->SaveAs();
    PFDocument::DestroyInstance();
    factory.UnregisterMaker(BenchGain());
    return saved;
}

// ---------------------------------------------------------------------------------------------
// The parent: start children and time them.

std::string Self()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    path[n] = '\0';
    return path;
}

struct Run {
    bool ok = false;
    double seconds = 0.0;
    std::string error;
};

// One child with a fresh home; the time until its "ready" line.
Run StartOnce(const std::string& document, int contraptions)
{
    Run run;
    char home[] = "/tmp/pf-startup.XXXXXX";
    if (!mkdtemp(home)) {
        run.error = "no temporary folder";
        return run;
    }
    const std::string homeDir = home;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string var = *e;
        if (var.rfind("HOME=", 0) == 0 || var.rfind("XDG_CONFIG_HOME=", 0) == 0 || var.rfind("XDG_DATA_HOME=", 0) == 0)
            continue;
        env.push_back(var);
    }
    env.push_back("HOME=" + homeDir);
    env.push_back("XDG_CONFIG_HOME=" + homeDir + "/config");
    env.push_back("XDG_DATA_HOME=" + homeDir + "/data");
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        env.push_back("QT_QPA_PLATFORM=offscreen");
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        const std::string runtime = homeDir + "/runtime";
        mkdir(runtime.c_str(), 0700);
        env.push_back("XDG_RUNTIME_DIR=" + runtime);
    }
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const std::string self = Self();
    std::string role = "--child";
    std::string doc = document;
    std::vector<char*> argv{const_cast<char*>(self.c_str()), role.data()};
    if (!doc.empty())
        argv.push_back(doc.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0) {
        run.error = "no pipe";
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        run.error = "cannot start the program";
        return run;
    }
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    const auto ready = std::chrono::steady_clock::now();
    while (read(out[0], &c, 1) == 1) {
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::error_code ignored;
    std::filesystem::remove_all(homeDir, ignored);

    int count = -1, nodes = -1, lines = -1;
    if (std::sscanf(line.c_str(), "ready %d %d %d", &count, &nodes, &lines) != 3) {
        run.error = "the program did not report a shown window: \"" + line + "\"";
        return run;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        run.error = "the program did not end with exit code 0";
        return run;
    }
    const int expectedLines = contraptions > 0 ? contraptions - 1 : 0;
    if (count != contraptions || nodes != contraptions || lines != expectedLines) {
        run.error = "the window showed " + std::to_string(nodes) + " boxes and " + std::to_string(lines) +
                    " lines for " + std::to_string(count) + " contraptions";
        return run;
    }
    run.ok = true;
    run.seconds = std::chrono::duration<double>(ready - start).count();
    return run;
}

void Measure(benchmark::State& state, const std::string& document, int contraptions)
{
    double worst = 0.0;
    for (auto _ : state) {
        const Run run = StartOnce(document, contraptions);
        if (!run.ok) {
            state.SkipWithError(run.error.c_str());
            return;
        }
        worst = std::max(worst, run.seconds);
        state.SetIterationTime(run.seconds);
    }
    state.counters["worst_ms"] = worst * 1000.0;
}

void BM_StartupToIdleWindow(benchmark::State& state)
{
    Measure(state, {}, 0);
}
BENCHMARK(BM_StartupToIdleWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_StartupWith200Contraptions(benchmark::State& state)
{
    static const std::string document = [] {
        const std::string path = "/tmp/pf-startup-200-" + std::to_string(getpid()) + ".pfz";
        return WriteDocument(path) ? path : std::string();
    }();
    if (document.empty()) {
        state.SkipWithError("the document could not be written");
        return;
    }
    Measure(state, document, kContraptions);
}
BENCHMARK(BM_StartupWith200Contraptions)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--child") == 0)
        return RunChild(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const std::string leftover = "/tmp/pf-startup-200-" + std::to_string(getpid()) + ".pfz";
    std::remove(leftover.c_str());
    return 0;
}
