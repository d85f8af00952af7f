#pragma once
// A private X display (Xvfb) and the program started on it, for the whole-program check: the
// display is found through -displayfd, the program runs as a child process with its own
// environment, and the test's own connection reads the windows and pixels on the display back and
// gives the synthetic input (the XTEST extension, as xdotool gives it, without a process a step:
// on a loaded machine starting one costs more than the step).
//
// Every wait polls with a generous limit; nothing judges how long a step took.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct _XDisplay;

namespace xsession {

// Runs a shell command; its standard output, and its exit status in `status` when given.
std::string Capture(const std::string& command, int* status = nullptr);
// Polls `pred` every 20 ms until it holds or `timeout` passes.
bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout);

// A top-level window of the program, as the X server has it.
struct Window {
    unsigned long id = 0;
    std::string name;
    int x = 0, y = 0, width = 0, height = 0;
};

class Display {
public:
    // Starts Xvfb on a free display of the size given; writes its log into `dir`.
    Display(const std::string& dir, int width, int height);
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    bool Ok() const { return !name_.empty(); }
    const std::string& Name() const { return name_; }
    // A command with DISPLAY set to this display.
    std::string Run(const std::string& command, int* status = nullptr) const;
    // The program's top-level windows that are shown, in stacking order (bottom first); menus
    // and hints (windows the program places itself, unmanaged) left out.
    std::vector<Window> Windows() const;
    // How many of the program's menus and hints are shown.
    int Menus() const;
    // The shown window of that exact name, or one with id 0.
    Window Find(const std::string& name) const;
    // A picture of the whole screen.
    void Shoot(const std::string& png) const;
    // The grey levels (0-255) of a column of pixels of the screen, from (x, y) downward.
    std::vector<int> Column(int x, int y, int length) const;

    // Synthetic input at screen coordinates, in order. Keys are keysym names joined by '+' to
    // modifiers (alt, ctrl, shift), several separated by spaces: "alt+f", "Down Right Return".
    // Pauses inside a gesture are the X server's (it holds the events back), so a loaded machine
    // stretches none of them and the test's own process sleeps in none.
    void Key(const std::string& keys) const;
    void Type(const std::string& text) const;
    void Click(int x, int y, int button = 1, int repeat = 1) const;
    // A press at (x0, y0), `steps` moves in even steps `pause` ms apart, a release at (x1, y1).
    void Drag(int x0, int y0, int x1, int y1, int steps = 8, int pause = 30) const;
    // Gives the window the keyboard; returns once the server has it there.
    void Focus(unsigned long window) const;
    // Whether the window (or one inside it) has the keyboard: keys typed go to it. A window just
    // shown takes it only once the program asks for it, and keys before that go elsewhere.
    bool HasKeyboard(unsigned long window) const;
    // What input the display could not give ("no key for ..."); empty when all went.
    std::string InputErrors() const { return inputErrors_; }

private:
    // A key pressed and released with the modifiers held around it.
    void Stroke(unsigned long keysym, std::vector<unsigned long> modifiers) const;

    pid_t pid_ = -1;
    std::string name_;
    _XDisplay* x_ = nullptr;
    mutable std::string inputErrors_;
    mutable unsigned char lastReleased_ = 0;  // the key code released last
};

// The program as a child process: its arguments and the variables set on top of the test's
// environment.
class Program {
public:
    Program(const std::string& path, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& environment, const std::string& logPrefix);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Running();
    pid_t Pid() const { return pid_; }
    // Waits for the process to end by itself; its exit status, or -1 when it did not end.
    int WaitForExit(std::chrono::milliseconds timeout);
    // The last lines of what it wrote to its standard error.
    std::string ErrorTail() const;

private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string errPath_;
};

} // namespace xsession
