#pragma once
// The program: its entry point and the application object.
//
// Start-up, in order: a display is required (without one the program says how to run it and
// ends); the application object; numbers always with '.'; the contraption types registered in the
// program's order; the engine (which opens no device and reads its settings); the main window with
// its panes and dialogs (reading its command line and meter choice); then the message loop.
// Shut-down, in order: the main window closes (the document may refuse; devices closed, document
// deleted), the main window writes its settings, the engine writes its settings, the settings file
// is written. SIGTERM and SIGINT close the main window as File > Exit does; while the program
// starts they close any box shown meanwhile (a bad command line, a document that cannot be opened,
// a start that failed) and the program ends once it is up. Recordings still on their way to a slow
// disk are waited for at the end: after File > Exit in a box, after a quit signal without one, ten
// seconds at most, what was not written told on the error stream (a second signal ends it at once).
//
// A write past the file size limit (`ulimit -f`) does not end the program: it fails like a write to
// a full disk and is reported as such.
//
// An exception that escapes an event handler is shown in a box and the program goes on; one that
// escapes start-up is shown and ends the program.

#include <functional>
#include <vector>

#include <QApplication>

class PFContraptionMaker;
class TMainForm;

namespace pf {

// Whether the program has a display to show its window on: an X display, a Wayland display, or a
// Qt platform named outright (in the environment, or with Qt's own -platform or -display argument).
bool HasDisplay(const char* display, const char* waylandDisplay, const char* qtPlatform);
bool NamesDisplay(int argc, char** argv);
// The one line printed when there is none.
const char* NoDisplayMessage();

class Application final : public QApplication {
    Q_OBJECT

public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

struct AppOptions {
    // Contraption types beyond the program's own (tools and benchmarks); registered after them.
    std::vector<PFContraptionMaker*> extraMakers;
    // Called once the main window has been shown, before the message loop runs.
    std::function<void(TMainForm& window)> started;
};

// The whole program; returns the process's exit code.
int RunApplication(int argc, char** argv, const AppOptions& options = {});

} // namespace pf
