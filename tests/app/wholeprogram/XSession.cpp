#include "tests/app/wholeprogram/XSession.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace xsession {

namespace {

std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// Stops a child by its process id: TERM, a wait of up to ten seconds, then KILL.
void Stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Starts a child: standard input from /dev/null, output and errors into files (errors appended
// to the output when both name one file), `pass` (when not negative) as its descriptor 3, and
// nothing else of the test's inherited (a lock the test runs under must not outlive it in a
// child). The child's process id, or -1.
pid_t Spawn(const std::vector<std::string>& args, char* const* envp, const std::string& out, const std::string& err,
            int pass = -1)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | (err == out ? O_APPEND : O_TRUNC),
                                     0644);
    if (pass >= 0)
        posix_spawn_file_actions_adddup2(&actions, pass, 3);
    posix_spawn_file_actions_addclosefrom_np(&actions, pass >= 0 ? 4 : 3);
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

} // namespace

std::string Capture(const std::string& command, int* status)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (status)
            *status = -1;
        return out;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int rc = pclose(pipe);
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

Display::Display(const std::string& dir, int width, int height)
{
    int fds[2];
    if (pipe(fds) != 0)
        return;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string log = dir + "/xvfb.log";
    // The write end becomes descriptor 3 of the server.
    pid_ = Spawn({"Xvfb", "-displayfd", "3", "-noreset", "-screen", "0", screen, "-nolisten", "tcp"}, environ, log, log, fds[1]);
    close(fds[1]);
    if (pid_ > 0) {
        // Xvfb writes the display's number once it takes clients (or closes the pipe when it fails).
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        if (!number.empty())
            name_ = ":" + number;
    }
    close(fds[0]);
    if (!name_.empty()) {
        // A window of the program can go between listing it and reading it: not a failure.
        XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
        x_ = XOpenDisplay(name_.c_str());
        int event = 0, error = 0, major = 0, minor = 0;
        if (x_ && !XTestQueryExtension(x_, &event, &error, &major, &minor)) {
            XCloseDisplay(x_);
            x_ = nullptr;
        }
        if (!x_)
            name_.clear();
    }
}

Display::~Display()
{
    if (x_)
        XCloseDisplay(x_);
    Stop(pid_);
}

std::string Display::Run(const std::string& command, int* status) const
{
    return Capture("DISPLAY=" + name_ + " " + command + " 2>/dev/null", status);
}

namespace {

struct Shown {
    Window window;
    bool overrides = false;  // a menu or a hint: placed by the program itself
    bool tip = false;        // a tool tip, which comes and goes with the pointer's rest
};

// Whether the window says it is a tool tip (its _NET_WM_WINDOW_TYPE).
bool IsToolTip(::Display* x, ::Window w)
{
    const Atom type = XInternAtom(x, "_NET_WM_WINDOW_TYPE", False);
    const Atom tip = XInternAtom(x, "_NET_WM_WINDOW_TYPE_TOOLTIP", False);
    Atom actual = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(x, w, type, 0, 16, False, XA_ATOM, &actual, &format, &items, &after, &data) == Success &&
        data) {
        if (actual == XA_ATOM && format == 32) {
            const auto* atoms = reinterpret_cast<const Atom*>(data);
            for (unsigned long i = 0; i < items; ++i)
                found = found || atoms[i] == tip;
        }
        XFree(data);
    }
    return found;
}

// The program's top-level windows that are shown, with their kinds.
std::vector<Shown> ShownWindows(::Display* x)
{
    std::vector<Shown> shown;
    if (!x)
        return shown;
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count))
        return shown;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes a;
        XClassHint hint{};
        if (!XGetWindowAttributes(x, children[i], &a) || a.map_state != IsViewable ||
            !XGetClassHint(x, children[i], &hint))
            continue;
        const bool ours = hint.res_name && std::strcmp(hint.res_name, "pebblefuzz") == 0;
        if (hint.res_name)
            XFree(hint.res_name);
        if (hint.res_class)
            XFree(hint.res_class);
        if (!ours)
            continue;
        Shown s;
        s.window.id = children[i];
        char* name = nullptr;
        if (XFetchName(x, children[i], &name) && name) {
            s.window.name = name;
            XFree(name);
        }
        s.window.x = a.x;
        s.window.y = a.y;
        s.window.width = a.width;
        s.window.height = a.height;
        s.overrides = a.override_redirect;
        s.tip = s.overrides && IsToolTip(x, children[i]);
        shown.push_back(s);
    }
    if (children)
        XFree(children);
    return shown;
}

} // namespace

std::vector<Window> Display::Windows() const
{
    std::vector<Window> windows;
    for (const Shown& s : ShownWindows(x_)) {
        if (!s.overrides)
            windows.push_back(s.window);
    }
    return windows;
}

int Display::Menus() const
{
    int n = 0;
    // A tool tip is no menu: counted as one, it would let a wait for a menu that has not opened yet
    // end, and the key meant for the menu go to the window under it.
    for (const Shown& s : ShownWindows(x_))
        n += s.overrides && !s.tip;
    return n;
}

Window Display::Find(const std::string& name) const
{
    for (const Window& w : Windows()) {
        if (w.name == name)
            return w;
    }
    return {};
}

void Display::Shoot(const std::string& png) const { Run("import -window root " + Quote(png)); }

std::vector<int> Display::Column(int x, int y, int length) const
{
    std::vector<int> grey;
    if (!x_)
        return grey;
    XImage* image = XGetImage(x_, DefaultRootWindow(x_), x, y, 1, static_cast<unsigned>(length), AllPlanes, ZPixmap);
    if (!image)
        return grey;
    for (int i = 0; i < length; ++i) {
        const unsigned long p = XGetPixel(image, 0, i);
        const int r = static_cast<int>((p >> 16) & 0xFF), g = static_cast<int>((p >> 8) & 0xFF),
                  b = static_cast<int>(p & 0xFF);
        grey.push_back((r + g + b) / 3);
    }
    XDestroyImage(image);
    return grey;
}

namespace {

// A press of the key just released follows the release by this much (ms): the server stamps them
// apart, so two strokes of one key are never taken for the key held down and repeating.
constexpr unsigned long kStrokeGap = 2;
// The spacing of the keys of a chord ("alt+f"), as xdotool spaces them.
constexpr unsigned long kChordGap = 8;

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) {
        if (!part.empty())
            parts.push_back(part);
    }
    return parts;
}

} // namespace

void Display::Stroke(unsigned long keysym, std::vector<unsigned long> modifiers) const
{
    const KeyCode code = x_ ? XKeysymToKeycode(x_, keysym) : 0;
    if (code == 0) {
        const char* name = XKeysymToString(keysym);
        inputErrors_ += std::string("no key for ") + (name ? name : std::to_string(keysym)) + "\n";
        return;
    }
    // A character on a key's second level (':' over ';') is typed with shift.
    if (XkbKeycodeToKeysym(x_, code, 0, 0) != keysym && XkbKeycodeToKeysym(x_, code, 0, 1) == keysym)
        modifiers.push_back(XK_Shift_L);
    // A chord's keys go down and up a few milliseconds apart, as a hand (and xdotool) plays them.
    const unsigned long within = modifiers.empty() ? 0 : kChordGap;
    auto press = [&](KeyCode c) { XTestFakeKeyEvent(x_, c, True, c == lastReleased_ ? kStrokeGap : within); };
    auto release = [&](KeyCode c) {
        XTestFakeKeyEvent(x_, c, False, within);
        lastReleased_ = c;
    };
    std::vector<KeyCode> held;
    for (unsigned long m : modifiers) {
        if (const KeyCode c = XKeysymToKeycode(x_, m)) {
            press(c);
            held.push_back(c);
        }
    }
    press(code);
    release(code);
    for (auto c = held.rbegin(); c != held.rend(); ++c)
        release(*c);
}

void Display::Key(const std::string& keys) const
{
    if (!x_)
        return;
    for (const std::string& chord : Split(keys, ' ')) {
        std::vector<std::string> parts = Split(chord, '+');
        if (parts.empty())
            continue;
        std::vector<unsigned long> modifiers;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            const std::string& m = parts[i];
            const KeySym sym = m == "alt" ? XK_Alt_L : m == "ctrl" ? XK_Control_L : m == "shift" ? XK_Shift_L : NoSymbol;
            if (sym == NoSymbol)
                inputErrors_ += "no modifier " + m + "\n";
            else
                modifiers.push_back(sym);
        }
        const KeySym sym = XStringToKeysym(parts.back().c_str());
        if (sym == NoSymbol)
            inputErrors_ += "no key named " + parts.back() + "\n";
        else
            Stroke(sym, modifiers);
    }
    XSync(x_, False);
}

void Display::Type(const std::string& text) const
{
    if (!x_)
        return;
    for (unsigned char c : text) {
        // The printable ASCII characters are their own keysyms.
        if (c >= 0x20 && c < 0x7f)
            Stroke(c, {});
        else
            inputErrors_ += "no key for character " + std::to_string(c) + "\n";
    }
    XSync(x_, False);
}

void Display::Click(int x, int y, int button, int repeat) const
{
    if (!x_)
        return;
    XTestFakeMotionEvent(x_, -1, x, y, 0);
    for (int i = 0; i < repeat; ++i) {
        // Clicks of a double click 80 ms apart, well inside a double click's time.
        XTestFakeButtonEvent(x_, static_cast<unsigned>(button), True, i == 0 ? 0 : 80);
        XTestFakeButtonEvent(x_, static_cast<unsigned>(button), False, 0);
    }
    XSync(x_, False);
}

void Display::Drag(int x0, int y0, int x1, int y1, int steps, int pause) const
{
    if (!x_)
        return;
    XTestFakeMotionEvent(x_, -1, x0, y0, 0);
    XTestFakeButtonEvent(x_, 1, True, 100);
    for (int i = 1; i <= steps; ++i)
        XTestFakeMotionEvent(x_, -1, x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps,
                             static_cast<unsigned long>(pause));
    XTestFakeButtonEvent(x_, 1, False, 100);
    XSync(x_, False);
}

void Display::Focus(unsigned long window) const
{
    if (!x_)
        return;
    XSetInputFocus(x_, window, RevertToParent, CurrentTime);
    XSync(x_, False);
    WaitFor([&] { return HasKeyboard(window); }, std::chrono::seconds(10));
}

bool Display::HasKeyboard(unsigned long window) const
{
    if (!x_ || window == 0)
        return false;
    ::Window at = 0;
    int revert = 0;
    XGetInputFocus(x_, &at, &revert);
    const ::Window top = DefaultRootWindow(x_);
    while (at != window && at != top && at != None && at != PointerRoot) {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(x_, at, &root, &parent, &children, &count))
            return false;
        if (children)
            XFree(children);
        at = parent;
    }
    return at == window;
}

Program::Program(const std::string& path, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& environment, const std::string& logPrefix)
    : errPath_(logPrefix + ".err")
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string key = entry.substr(0, entry.find('='));
        if (!environment.count(key))
            env.push_back(entry);
    }
    for (const auto& [key, value] : environment)
        env.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> all = {path};
    all.insert(all.end(), args.begin(), args.end());
    pid_ = Spawn(all, envp.data(), logPrefix + ".out", errPath_);
}

Program::~Program()
{
    if (pid_ > 0 && Running())
        Stop(pid_);
}

bool Program::Running()
{
    if (pid_ <= 0 || status_ != -1)
        return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

int Program::WaitForExit(std::chrono::milliseconds timeout)
{
    WaitFor([&] { return !Running(); }, timeout);
    return status_;
}

std::string Program::ErrorTail() const
{
    std::ifstream in(errPath_);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.size() > 3000 ? all.substr(all.size() - 3000) : all;
}

} // namespace xsession
