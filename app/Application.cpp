#include "app/Application.h"

#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QDialog>
#include <QLocale>
#include <QSocketNotifier>

#include "app/CommandLine.h"
#include "app/ModulationWindows.h"
#include "app/ContraptionTypes.h"
#include "app/ProgramPlugins.h"
#include "app/ProgramServices.h"
#include "app/ProgramWindows.h"
#include "app/Prompter.h"
#include "app/QtUiPost.h"
#include "app/QuitRequest.h"
#include "app/SettingsPort.h"
#include "app/ShellServices.h"
#include "app/TMainForm.h"
#include "appwindows/DiskQuitBox.h"
#include "appwindows/MessageBoxes.h"
#include "appwindows/SoundIoWindows.h"
#include "appwindows/SoundfilePreview.h"
#include "appwindows/TInitialHelpForm.h"
#include "appwindows/TSplashForm.h"
#include "controls/FileDialogs.h"
#include "engine/PFIOContraptionPool.h"
#include "engine/SoundfileDisk.h"
#include "engine/RealTimeEng.h"
#include "platform/FileLimits.h"

namespace pf {

namespace {

const QString kTitle = QStringLiteral("Pebblefuzz");

int quitPipe[2] = {-1, -1};

void QuitSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(quitPipe[1], &byte, 1);
}

// SIGTERM (the session ending, kill) and SIGINT (Ctrl+C in a terminal) call quit on the
// user-interface thread.
void WatchQuitSignals(QObject* owner, const std::function<void()>& quit)
{
    if (pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [quit] {
        char bytes[16];
        while (read(quitPipe[0], bytes, sizeof bytes) > 0) {
        }
        quit();
    });
    struct sigaction action {};
    action.sa_handler = QuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// Sleeps up to `limit`, or until a quit signal comes: then true. For the waits after the main loop,
// where no event loop watches the signals.
bool PauseForQuitSignal(std::chrono::milliseconds limit)
{
    if (quitPipe[0] < 0) {
        ::usleep(static_cast<useconds_t>(limit.count()) * 1000);
        return false;
    }
    pollfd p{quitPipe[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0)
        return false;  // also interrupted by the signal: the next pause finds its byte
    char bytes[16];
    while (read(quitPipe[0], bytes, sizeof bytes) > 0) {
    }
    return true;
}

// Lines on the error stream, each after the program's name.
void PrintLines(const std::string& lines)
{
    size_t from = 0;
    while (from <= lines.size()) {
        const size_t end = std::min(lines.find('\n', from), lines.size());
        std::fprintf(stderr, "pebblefuzz: %s\n", lines.substr(from, end - from).c_str());
        from = end + 1;
    }
    std::fflush(stderr);
}

void ShowError(const QString& text)
{
    CurrentPrompter().Inform(nullptr, kTitle, text, PromptIcon::Error);
}

// Writes the settings; a failure is told on the error stream and in a box, as a document's save
// that failed is.
bool SyncSettings(SettingsPort& settings)
{
    QString error;
    if (settings.Sync(&error))
        return true;
    std::fprintf(stderr, "pebblefuzz: %s\n", error.toLocal8Bit().constData());
    ShowError(error);
    return false;
}

// The services of the shell that are built so far.
ShellServices ProgramShellServices(TRealTimeEngine& engine, SettingsPort& settings, UiPostReceivers& receivers)
{
    ShellServices services = MakeApplicationServices(engine, settings, ProgramServicePlaces());
    services.plugins = MakeProgramPluginMenu();
    services.about = MakeAboutCommand();
    services.exportWave = MakeExportWaveCommand();
    services.modulation = MakeModulationCommand(engine, receivers, ChannelsOf(services.automation.get()));
    return services;
}

} // namespace

bool HasDisplay(const char* display, const char* waylandDisplay, const char* qtPlatform)
{
    auto set = [](const char* v) { return v != nullptr && *v != '\0'; };
    return set(display) || set(waylandDisplay) || set(qtPlatform);
}

bool NamesDisplay(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "-platform" || a == "--platform" || a == "-display" || a == "--display")
            return true;
    }
    return false;
}

const char* NoDisplayMessage()
{
    return "pebblefuzz: there is no display to show the window on; start it in a desktop session, or on a "
           "virtual display with: xvfb-run -a pebblefuzz";
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    // Qt takes the user's locale as it starts: numbers are read and written with '.' everywhere.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());
    setApplicationName(kTitle);
    setOrganizationName(QStringLiteral("Larkspurworks"));
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowError(QStringLiteral("An unexpected error occurred."));
    }
    return false;
}

int RunApplication(int argc, char** argv, const AppOptions& options)
{
    if (!HasDisplay(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"), std::getenv("QT_QPA_PLATFORM")) &&
        !NamesDisplay(argc, argv)) {
        std::fprintf(stderr, "%s\n", NoDisplayMessage());
        return 1;
    }
    // A write past the file size limit fails like one to a full disk, and ends nothing else.
    SetUpProgramProcess();
    Application app(argc, argv);
    // What Qt left of the command line (it takes its own options out), as the system passed it:
    // a document's name need not be valid text.
    const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    // A quit signal from here on: while the program starts, a box waiting for the user (a bad
    // command line, a start that failed) holds nothing of the user's and is closed, and the
    // program ends once it is done; later the main window is asked to close.
    bool starting = true;
    bool quitAsked = false;
    bool quitBySignal = false;
    TMainForm* mainWindow = nullptr;
    std::unique_ptr<QuitRequest> quitRequest;
    WatchQuitSignals(&app, [&] {
        quitBySignal = true;
        // The offer of the introduction asks nothing about the user's work: a quit declines it
        // for this start.
        if (auto* offer = qobject_cast<TInitialHelpForm*>(QApplication::activeModalWidget()))
            offer->reject();
        if (starting || !mainWindow) {
            quitAsked = true;
            if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                box->reject();
            return;
        }
        // Once the window runs, boxes and dialogs waiting for the user close as Cancel would.
        if (quitRequest)
            quitRequest->Ask();
    });
    QtUiPost post;
    ScopedUiPostSink sink(&post);
    SettingsPort settings;
    // The splash for two seconds, then the offer of the introduction (unless declined for good).
    ShowSplashWindow(settings);
    RouteWindowBoxesToPrompter();
    int code = 0;
    bool settingsSaved = true;
    {
        std::unique_ptr<TRealTimeEngine> engine;
        std::unique_ptr<EngineSoundfilePreviewer> previewer;
        std::unique_ptr<TMainForm> window;
        try {
            const int refused = RegisterContraptionMakers(ProgramContraptionMakers(options.extraMakers));
            if (refused > 0)
                throw std::logic_error("Two contraption types of one name were registered.");
            InstallContraptionWindows();
            InitProgramDirectory();
            engine = std::make_unique<TRealTimeEngine>();
            // A missing or damaged value keeps its default; reading never throws.
            engine->ReadSettings(settings);
            // The soundfile dialogs preview through the engine.
            previewer = std::make_unique<EngineSoundfilePreviewer>(*engine, post);
            SetSoundfilePreviewer(previewer.get());
            window = std::make_unique<TMainForm>(*engine, settings, ProgramShellServices(*engine, settings, post), arguments,
                                                 WorkingDirectoryBytes(), &post);
            InstallSoundIoWindows({[e = engine.get()] { e->UpdateDeviceRouting(); },
                                   [w = window.get()] { w->UpdateTransportControls(); }});
            mainWindow = window.get();
            quitRequest = std::make_unique<QuitRequest>(*window);
            if (!quitAsked) {
                window->show();
                // The splash stays above the main window while it shows, also where no window
                // manager keeps it on top.
                if (TSplashForm* splash = SplashWindow())
                    splash->raise();
                if (options.started)
                    options.started(*window);
            }
        } catch (const std::exception& e) {
            // A start that failed offers no introduction.
            CloseSplashWithoutOffer();
            mainWindow = nullptr;
            ShowError(QString::fromUtf8(e.what()));
            code = 1;
        }
        starting = false;
        if (code == 0 && quitAsked) {
            // Asked to quit while it started: it ends as File > Exit would.
            window->close();
        } else if (code == 0) {
            code = app.exec();
        }
        mainWindow = nullptr;
        quitRequest.reset();
        window.reset();
        UninstallSoundIoWindows();
        SetSoundfilePreviewer(nullptr);
        previewer.reset();
        if (engine) {
            try {
                engine->WriteSettings(settings);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "pebblefuzz: %s\n", e.what());
            }
        }
        // The settings reach the disk before the sound libraries are let go, which a sound server
        // that went away can make fail.
        settingsSaved = SyncSettings(settings);
        engine.reset();
    }
    // Ended within two seconds: the splash goes without its offer.
    CloseSplashWithoutOffer();
    SetMessageBoxRunner({});
    PFIOContraptionPool::DestroyInstance();
    // The disk threads write the last recorded frames and headers. A recording that still has
    // frames to write is waited for while the disk makes progress: for a quit by File > Exit in a
    // box that says how much is left and offers Stop waiting; for a quit by signal (the session
    // ending, which waits a few seconds only) without a box, at most ten seconds, and a second
    // signal ends the wait at once. When the wait ends with frames unwritten, the recordings stop
    // (each once the file call it is in returns, at most a few seconds), and the user is told what
    // their files hold, read back: for a quit by signal on the error stream only. The main loop has
    // ended: a box that closes must not post a quit that would close the next one at once.
    QApplication::setQuitOnLastWindowClosed(false);
    const DiskQuitSources sources{[] { return SoundfileDisk::Instance().Backlogs(); }, DiskClockNow};
    const auto pause = [&quitBySignal](std::chrono::milliseconds limit) {
        if (!PauseForQuitSignal(limit))
            return false;
        quitBySignal = true;
        return true;
    };
    const DiskQuitWait waited =
        quitBySignal ? WaitForRecordingsUnattended(
                           sources, pause, [](const std::vector<DiskBacklog>& left) { PrintLines(DiskQuitWait::WaitingText(left, true)); })
                     : WaitForRecordingsAtQuit(sources, kTitle);
    // A second quit signal, or one that closed the box, ends everything at once.
    const bool atOnce = quitBySignal && waited.Current() == DiskQuitWait::State::GivenUp;
    if (waited.Current() != DiskQuitWait::State::Done) {
        using std::chrono::milliseconds;
        const std::vector<DiskBacklog> unwritten = SoundfileDisk::Instance().StopRecordings(
            atOnce ? milliseconds(0) : quitBySignal ? milliseconds(2500) : milliseconds(3000), pause);
        if (!unwritten.empty() && quitBySignal) {
            PrintLines(DiskQuitWait::UnwrittenText(unwritten, true));
        } else if (!unwritten.empty()) {
            CurrentPrompter().Inform(nullptr, kTitle, QString::fromStdString(DiskQuitWait::UnwrittenText(unwritten)),
                                     PromptIcon::Warning);
        }
    }
    // What is left ends with the process: a stalled disk is not waited for longer than this.
    pf::SoundfileDisk::Instance().Shutdown(atOnce ? std::chrono::seconds(0)
                                           : quitBySignal ? std::chrono::seconds(1)
                                                          : std::chrono::seconds(3));
    // Told once: what changed since is the same settings.
    if (settingsSaved)
        SyncSettings(settings);
    return code;
}

} // namespace pf
