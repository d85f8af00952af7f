// The whole program on a real X display, driven as a user drives it: the built pebblefuzz runs on
// a private Xvfb display with a fresh home (its settings start empty) over the private JACK server
// of the device tests, and every step is synthetic input (the XTEST extension of the X server).
// One contraption of every built-in type is made from the patcher's "New" menus, a chain from the
// test generator through an effect to the SoundOut is drawn with the mouse, every editor window is opened, the generator's
// volume knob is turned, audio is enabled and played and the tone is heard by a JACK client of the
// test; the volume is automated from the knob's parameter menu and its line pulled down in the
// automation pane; two bars are exported through the export dialog; the document is saved, the
// program quits and starts again with the document on its command line. Then the document (saved
// again), the export (a WAVE file of two bars whose tone follows the automation) and the windows
// (which editor windows are open, and where) must be as they were.
//
// Places on the screen come from what the program lays out deterministically: a new box lies where
// the patcher's menu was opened, a box's lower edge and the automation line are read from the
// screen, and the saved document confirms what was made, joined and drawn. Every wait polls with a
// generous limit.

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/ContraptionTypes.h"
#include "patch/PFContraptionMaker.h"
#include "tests/app/wholeprogram/XSession.h"
#include "tests/engine/devices/JackTestSupport.h"
#include "tests/engine/iocontraptions/IOTestSupport.h"

#ifndef PF_PROGRAM
#error "PF_PROGRAM names the program under test"
#endif

namespace {

using namespace std::chrono_literals;
using xsession::Display;
using xsession::Program;
using xsession::WaitFor;
using xsession::Window;

constexpr int kScreenWidth = 1600;
constexpr int kScreenHeight = 3600;  // a box of every type fits one under another
constexpr int kRow = 33;  // the boxes' spacing in the patcher pane
constexpr double kTone = 440.0;  // the test generator's frequency as made

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The section of a saved document that follows `heading` ("contraptions:"), one entry a line.
std::vector<std::string> Section(const std::string& document, const std::string& heading)
{
    std::vector<std::string> lines;
    std::istringstream in(document);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\t'))
            line.pop_back();  // the file's lines end in CR LF, a contraption's after a tab
        if (!line.empty() && line[0] != '\t') {
            inside = line == heading;
            continue;
        }
        if (inside)
            lines.push_back(line.substr(1));
    }
    return lines;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    return all;
}

// The breakpoint lists in controller texts: "{ {0, 0.6}, {95.1603, 0.202247} }".
std::vector<std::string> BreakpointLists(const std::string& text)
{
    std::vector<std::string> lists;
    for (std::size_t at = text.find("{ {"); at != std::string::npos; at = text.find("{ {", at + 1)) {
        const std::size_t end = text.find("} }", at);
        if (end != std::string::npos)
            lists.push_back(text.substr(at, end + 3 - at));
    }
    return lists;
}

// A contraption line of a saved document: its type, name and the place of its box.
struct SavedBox {
    std::string type, name;
    std::string values;  // the first group: the parameters' values
    int x = -1, y = -1;
    bool open = false;  // its editor window
    int formTop = -1, formLeft = -1;
};

std::vector<SavedBox> SavedBoxes(const std::string& document)
{
    std::vector<SavedBox> boxes;
    for (const std::string& line : Section(document, "contraptions:")) {
        SavedBox box;
        std::istringstream fields(line);
        std::getline(fields, box.type, '\t');
        std::getline(fields, box.name, '\t');
        std::getline(fields, box.values, '\t');
        // The last group: the box's place, whether the window is open, and the window's place,
        // "{ 20 27 T Z Z 0 0 Z Z Z Z  }".
        const std::size_t open = line.rfind("{ ");
        char flag = 'F';
        if (open != std::string::npos)
            std::sscanf(line.c_str() + open + 2, "%d %d %c Z Z %d %d", &box.x, &box.y, &flag, &box.formTop,
                        &box.formLeft);
        box.open = flag == 'T';
        boxes.push_back(box);
    }
    return boxes;
}

// Where the program's types sit in the patcher's "New" menu: the category's place among the
// enabled categories and the type's place in its category.
struct MenuPlace {
    std::string type;
    int category = 0;
    int item = 0;
};

std::vector<MenuPlace> NewMenuPlaces()
{
    const std::vector<PFContraptionMaker*> makers = pf::ProgramContraptionMakers();
    std::vector<std::string> categories = {"Input / Output", "Signal Generators", "Effects", "Filters", "Mixers", "Busses"};
    for (PFContraptionMaker* m : makers) {
        if (std::find(categories.begin(), categories.end(), m->Category()) == categories.end())
            categories.push_back(m->Category());
    }
    // A category no type fills is greyed, and the keys pass over it.
    std::vector<std::string> shown;
    for (const std::string& c : categories) {
        if (std::any_of(makers.begin(), makers.end(), [&](PFContraptionMaker* m) { return m->Category() == c; }))
            shown.push_back(c);
    }
    std::vector<MenuPlace> places;
    for (int c = 0; c < static_cast<int>(shown.size()); ++c) {
        int item = 0;
        for (PFContraptionMaker* m : makers) {
            if (m->Category() == shown[static_cast<std::size_t>(c)])
                places.push_back({m->TypeName(), c, item++});
        }
    }
    return places;
}

// A JACK port of the program: an audio output of a client that is neither the server's, the
// loop-back devices' nor the test's.
std::vector<std::string> ProgramOutputs(jack_client_t* client)
{
    std::vector<std::string> ports;
    const char** list = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    for (std::size_t i = 0; list && list[i]; ++i) {
        const std::string name = list[i];
        if (name.rfind("system:", 0) != 0 && name.rfind("loopdev", 0) != 0 && name.rfind("pf_whole", 0) != 0)
            ports.push_back(name);
    }
    if (list)
        jack_free(list);
    return ports;
}

class WholeProgram : public ::testing::Test {
protected:
    // A line in the log at each step, with the time since the test began: where a run that ran out
    // of time spent it.
    void Step(const char* what) const
    {
        const double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        std::fprintf(stderr, "[whole program %6.1f s] %s\n", at, what);
    }

    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "import"}) {
            int status = 0;
            xsession::Capture(std::string("command -v ") + tool + " >/dev/null", &status);
            ASSERT_EQ(status, 0) << tool << " is not installed (tools/install-deps.sh installs it)";
        }
        const std::string base = std::filesystem::temp_directory_path().string() + "/pf-wholeprogram-" +
                                 std::to_string(getpid());
        std::filesystem::remove_all(base);
        home = base + "/home";
        for (const char* sub : {"/.config", "/.local/share", "/.cache", "/run"})
            std::filesystem::create_directories(home + sub);
        std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        work = base;
        shots = std::getenv("PF_WHOLEPROGRAM_SHOTS") ? std::getenv("PF_WHOLEPROGRAM_SHOTS") : "";
        display = std::make_unique<Display>(work, kScreenWidth, kScreenHeight);
        ASSERT_TRUE(display->Ok()) << ReadFile(work + "/xvfb.log");
    }

    void TearDown() override
    {
        if (display) {
            EXPECT_EQ(display->InputErrors(), "") << "input the display could not give";
        }
        if (HasFailure()) {
            Shoot("failure");
            // Where the program's threads stand, for a program that stopped answering.
            if (program && program->Running())
                xsession::Capture("gdb -p " + std::to_string(program->Pid()) +
                                  " -batch -ex 'thread apply all bt' >" + work + "/program-threads.txt 2>&1");
        }
        program.reset();
        display.reset();
        if (!HasFailure())
            std::filesystem::remove_all(work);
        else
            std::fprintf(stderr, "the run's files are kept in %s\n", work.c_str());
    }

    void Start(const std::vector<std::string>& args)
    {
        ++runs;
        program = std::make_unique<Program>(
            PF_PROGRAM, args,
            std::map<std::string, std::string>{{"DISPLAY", display->Name()},
                                               {"HOME", home},
                                               {"XDG_CONFIG_HOME", home + "/.config"},
                                               {"XDG_DATA_HOME", home + "/.local/share"},
                                               {"XDG_CACHE_HOME", home + "/.cache"},
                                               {"XDG_RUNTIME_DIR", home + "/run"},
                                               {"QT_QPA_PLATFORM", "xcb"},
                                               {"JACK_NO_START_SERVER", "1"}},
            work + "/program" + std::to_string(runs));
    }

    // A picture of the screen at each step when PF_WHOLEPROGRAM_SHOTS names a folder for them, and
    // of a failure always (kept with the run's files).
    void Shoot(const std::string& what) const
    {
        if (!shots.empty())
            display->Shoot(shots + "/" + std::to_string(runs) + "-" + what + ".png");
        else if (what == "failure")
            display->Shoot(work + "/" + what + ".png");
    }

    // The main window, once shown with the title it should have.
    Window Main(const std::string& title)
    {
        Window main;
        EXPECT_TRUE(WaitFor([&] { return (main = display->Find(title)).id != 0; }, 60s))
            << "no window '" << title << "'\n" << program->ErrorTail();
        return main;
    }

    int Popups() const { return display->Menus(); }

    // Returns once the program has handled all input before: a menu of the menu bar opened and
    // closed again answers only then.
    void Settle(const Window& main) const
    {
        display->Focus(main.id);
        display->Key("alt+h");
        ASSERT_TRUE(PopupsAre(1)) << "the Help menu did not open";
        display->Key("Escape");
        ASSERT_TRUE(PopupsAre(0)) << "the Help menu did not close";
    }

    bool PopupsAre(int n) const
    {
        return WaitFor([&] { return Popups() == n; }, 20s);
    }

    // Waits until a window of the name is shown.
    Window WaitForWindow(const std::string& name, std::chrono::milliseconds timeout = 30s) const
    {
        Window w;
        WaitFor([&] { return (w = display->Find(name)).id != 0; }, timeout);
        return w;
    }

    // Waits until a window of the name is shown and holds the keyboard, so that what is typed next
    // goes to it (keys that reach the window under a dialog are dropped).
    Window WaitForKeyboard(const std::string& name) const
    {
        Window w;
        WaitFor([&] { return (w = display->Find(name)).id != 0 && display->HasKeyboard(w.id); }, 30s);
        return w;
    }

    // The lower edge of a box whose top left corner is at (x, y) on the screen: the last pixel
    // of its face above the next row of boxes, read from the screen.
    int BoxBottom(int x, int y) const
    {
        const std::vector<int> grey = display->Column(x + 6, y, kRow);
        int last = -1;
        for (int i = 0; i < static_cast<int>(grey.size()); ++i) {
            if (grey[static_cast<std::size_t>(i)] < 250)
                last = i;
            else if (last >= 0 && i - last > 2)
                break;
        }
        return last < 0 ? -1 : y + last;
    }

    // A line drawn with the mouse from an outlet of one box to an inlet of another.
    void Join(const std::pair<int, int>& from, int outlet, const std::pair<int, int>& to, int inlet) const
    {
        const int bottom = BoxBottom(from.first, from.second);
        ASSERT_GT(bottom, from.second + 10);
        display->Drag(from.first + 12 + 20 * outlet, bottom - 3, to.first + 12 + 20 * inlet, to.second + 2);
    }

    // Saves through File > Save As... under a path typed into the file dialog.
    void SaveAs(const Window& main, const std::string& path, const std::string& title)
    {
        display->Focus(main.id);
        display->Key("alt+f");
        ASSERT_TRUE(PopupsAre(1)) << "the File menu did not open";
        display->Key("a");
        ASSERT_NE(WaitForKeyboard("Save").id, 0u) << "no file dialog";
        display->Type(path);
        display->Key("Return");
        ASSERT_NE(WaitForWindow(title).id, 0u) << "the document was not saved as " << path;
    }

    std::unique_ptr<Display> display;
    std::unique_ptr<Program> program;
    std::string home, work, shots;
    int runs = 0;
    const std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
};

TEST_F(WholeProgram, EveryTypeIsMadeJoinedHeardExportedSavedAndOpenedAgain)
{
    Step("begun");
    jacktest::Ear ear("pf_whole_ear");
    ASSERT_TRUE(ear.Ok()) << "no JACK server (the device tests' fixture starts it)";
    const std::vector<MenuPlace> places = NewMenuPlaces();
    ASSERT_GT(places.size(), 20u);

    Step("1. a fresh start");
    // 1. A fresh start: the main window and the first-start question, answered "No" with the
    // question turned off for the future.
    Start({});
    Window main = Main("Untitled - Pebblefuzz");
    ASSERT_NE(main.id, 0u);
    const Window welcome = WaitForWindow("Welcome to Pebblefuzz");
    ASSERT_NE(welcome.id, 0u) << "a fresh home did not greet the user";
    Shoot("fresh-start");
    display->Click(welcome.x + 18, welcome.y + welcome.height - 26);
    display->Focus(welcome.id);
    display->Key("alt+n");
    ASSERT_TRUE(WaitFor([&] { return display->Find("Welcome to Pebblefuzz").id == 0; }, 20s));

    // The patcher pane widened by its splitter. (The main window starts maximized on a fresh
    // home; with no window manager on the display it keeps the size the platform gives it.)
    display->Drag(main.x + 182, main.y + 400, main.x + 900, main.y + 400);

    Step("2. one contraption of every type");
    // 2. One contraption of every type from the patcher's "New" menus, each box where the menu was
    // opened. A category's types are made from its last upward, so that the types above the one
    // chosen are still offered (a type of which one only may exist is greyed once made).
    std::map<std::string, std::pair<int, int>> boxAt;  // screen places of the boxes' corners
    std::vector<MenuPlace> order = places;
    std::stable_sort(order.begin(), order.end(), [](const MenuPlace& a, const MenuPlace& b) {
        return a.category != b.category ? a.category < b.category : a.item > b.item;
    });
    for (std::size_t i = 0; i < order.size(); ++i) {
        const MenuPlace& p = order[i];
        const int x = main.x + 20;
        const int y = main.y + 85 + kRow * static_cast<int>(i);
        display->Click(x, y, 3);
        ASSERT_TRUE(PopupsAre(1)) << "the patcher's menu did not open for " << p.type;
        // Once the menu holds the keyboard, the keys go to it in order, and a submenu opened by a
        // key takes the keys that follow: "New", the category, the type.
        std::string keys = "Down Right ";
        for (int k = 0; k < p.category; ++k)
            keys += "Down ";
        keys += "Right ";
        for (int k = 0; k < p.item; ++k)
            keys += "Down ";
        display->Key(keys + "Return");
        ASSERT_TRUE(PopupsAre(0)) << "the menus did not close after " << p.type;
        boxAt[p.type] = {x, y};
    }
    Shoot("every-type");

    Step("3. the chain drawn");
    // 3. The chain: the test generator into the inverter, the inverter into both of the SoundOut's
    // inlets.
    ASSERT_NO_FATAL_FAILURE(Join(boxAt["TestGen"], 0, boxAt["Invert"], 0));
    ASSERT_NO_FATAL_FAILURE(Join(boxAt["Invert"], 0, boxAt["SoundOut"], 0));
    ASSERT_NO_FATAL_FAILURE(Join(boxAt["Invert"], 0, boxAt["SoundOut"], 1));

    Step("4. the generator's window, the first save");
    // 4. The generator's window, opened by a double click on its box, and the document saved
    // under a name: it tells where the window lies in the properties pane, beside the patcher pane
    // (as wide as the splitter says) at the height of the boxes' origin.
    const auto gen = boxAt["TestGen"];
    display->Click(gen.first + 20, gen.second + 10, 1, 2);
    ASSERT_NO_FATAL_FAILURE(Settle(main));
    Shoot("generator-opened");
    const std::string document = work + "/whole.pfz";
    display->Key("ctrl+s");
    ASSERT_NE(WaitForKeyboard("Save").id, 0u) << "no file dialog for the first save";
    display->Type(document);
    display->Key("Return");
    ASSERT_NE(WaitForWindow("whole - Pebblefuzz").id, 0u) << "the document was not saved";
    main = display->Find("whole - Pebblefuzz");
    std::map<std::string, SavedBox> firstSave;
    for (const SavedBox& b : SavedBoxes(ReadFile(document)))
        firstSave[b.type] = b;
    ASSERT_TRUE(firstSave["TestGen"].open) << ReadFile(document);
    const std::vector<std::string> splitter = Section(ReadFile(document), "splitter:");
    ASSERT_EQ(splitter.size(), 1u);
    const int paneLeft = gen.first - firstSave["TestGen"].x + std::stoi(splitter[0]) + 3;
    const int paneTop = gen.second - firstSave["TestGen"].y;

    Step("5. the volume knob turned");
    // 5. Its volume knob turned up with the mouse: a 60-pixel drag gives 0.6.
    const int kx = paneLeft + firstSave["TestGen"].formLeft + 64 + 17;
    const int ky = paneTop + firstSave["TestGen"].formTop + 21 + 17;
    display->Drag(kx, ky, kx, ky - 60, 20, 20);
    Shoot("generator-window");

    Step("every editor window opened");
    // Every editor window: all boxes selected (a click on the patcher's empty space gives it the
    // keyboard, then Select All), then "Edit" from a box's menu.
    display->Focus(main.id);
    display->Click(main.x + 800, main.y + 100);
    display->Key("ctrl+a");
    display->Click(gen.first + 20, gen.second + 10, 3);
    ASSERT_TRUE(PopupsAre(1)) << "no menu on the generator's box";
    display->Key("Down Return");
    ASSERT_TRUE(PopupsAre(0));
    ASSERT_NO_FATAL_FAILURE(Settle(main));
    Shoot("editor-windows");

    Step("6. audio on, played and heard");
    // 6. Audio on and play from the Control menu; the tone is heard on the program's port.
    display->Focus(main.id);
    display->Key("alt+c");
    ASSERT_TRUE(PopupsAre(1));
    display->Key("a");
    ASSERT_TRUE(PopupsAre(0));
    std::vector<std::string> outputs;
    ASSERT_TRUE(WaitFor([&] { return !(outputs = ProgramOutputs(ear.Client())).empty(); }, 30s))
        << "the program made no JACK output\n" << program->ErrorTail();
    ASSERT_TRUE(ear.Listen(outputs[0])) << outputs[0];
    display->Key("alt+c");
    ASSERT_TRUE(PopupsAre(1));
    display->Key("p");
    ASSERT_TRUE(PopupsAre(0));
    double at = 0.0, other = 0.0;
    const bool heard = WaitFor(
        [&] {
            if (ear.Frames() < 44100)
                return false;
            const std::vector<float> x = ear.Last(8192);
            at = jacktest::Amplitude(x.data(), x.size(), kTone);
            other = jacktest::Amplitude(x.data(), x.size(), kTone * 1.25);
            return std::abs(at - 0.6) < 0.06 && other < 0.06;
        },
        30s);
    EXPECT_TRUE(heard) << at << " at " << kTone << " Hz, " << other << " at " << kTone * 1.25 << " Hz on " << outputs[0];
    Shoot("playing");

    Step("the volume automated");
    // The volume automated: "Automate" from the knob's parameter menu gives it a channel in the
    // automation pane (at the foot of the main window), whose line at the present value (0.6) is
    // pulled down at the start of bar 2 to the bottom: the tone fades out over the first bar.
    display->Click(kx, ky, 3);
    ASSERT_TRUE(PopupsAre(1)) << "no parameter menu on the volume knob";
    display->Key("Up Return");  // the last item, "Automate"
    ASSERT_TRUE(PopupsAre(0));
    ASSERT_NO_FATAL_FAILURE(Settle(main));
    {
        const int bottom = main.y + main.height;
        const int bar2 = main.x + 109;  // bar 2 on the automation pane's ruler
        const std::vector<int> column = display->Column(bar2 + 40, bottom - 106, 66);
        int line = -1;
        for (int i = 0; i < static_cast<int>(column.size()) && line < 0; ++i) {
            if (column[static_cast<std::size_t>(i)] < 120)
                line = bottom - 106 + i;
        }
        ASSERT_GE(line, 0) << "no breakpoint line in the automation pane";
        display->Drag(bar2, line, bar2, bottom - 30);
    }
    ASSERT_NO_FATAL_FAILURE(Settle(main));
    Shoot("automated");

    Step("7. two bars exported");
    // 7. Two bars exported through the export dialog: "Record" set to 2, the file named in the file
    // dialog.
    const std::string wave = work + "/two-bars.wav";
    const std::size_t shownBefore = display->Windows().size();
    display->Focus(main.id);
    display->Key("alt+f");
    ASSERT_TRUE(PopupsAre(1));
    display->Key("e");
    const Window exportDialog = WaitForKeyboard("Export as Wave File");
    ASSERT_NE(exportDialog.id, 0u) << "no export dialog";
    Shoot("export-dialog");
    display->Click(exportDialog.x + 110, exportDialog.y + 154);
    display->Key("ctrl+a");
    display->Type("2");
    display->Key("Return");
    ASSERT_NE(WaitForKeyboard("Save Pattern as...").id, 0u) << "no file dialog for the export";
    display->Type(wave);
    display->Key("Return");
    // Done once the file is there and its progress window gone: the main window has the keyboard
    // again (keys meanwhile would reach the main window under the progress window, and be dropped).
    ASSERT_TRUE(WaitFor(
        [&] {
            return display->Find("Save Pattern as...").id == 0 && display->Find("Export as Wave File").id == 0 &&
                   std::filesystem::exists(wave) && display->Windows().size() == shownBefore &&
                   display->HasKeyboard(main.id);
        },
        60s))
        << "the export did not end with the main window in front";

    Step("8. saved and quit");
    // 8. Saved, quit, started again with the document.
    const auto savedAt = std::filesystem::last_write_time(document);
    display->Focus(main.id);
    display->Key("ctrl+s");
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::last_write_time(document) != savedAt; }, 30s))
        << "the document was not saved again";
    ASSERT_NO_FATAL_FAILURE(Settle(main));
    std::vector<Window> before = display->Windows();
    const std::string saved = ReadFile(document);
    display->Focus(main.id);
    display->Key("alt+f");
    ASSERT_TRUE(PopupsAre(1));
    display->Key("x");
    EXPECT_EQ(program->WaitForExit(60s), 0) << program->ErrorTail();

    Step("the saved document and the export read");
    // What was saved: one contraption of every type, the boxes where they were made, the chain.
    const std::vector<SavedBox> boxes = SavedBoxes(saved);
    std::map<std::string, SavedBox> byType;
    for (const SavedBox& b : boxes)
        EXPECT_TRUE(byType.emplace(b.type, b).second) << "two contraptions of type " << b.type;
    for (const MenuPlace& p : places) {
        ASSERT_TRUE(byType.count(p.type)) << p.type << " was not made";
        const auto screen = boxAt[p.type];
        const auto first = boxAt[order[0].type];
        EXPECT_EQ(byType[p.type].y - byType[order[0].type].y, screen.second - first.second) << p.type;
        EXPECT_EQ(byType[p.type].x, byType[order[0].type].x) << p.type;
    }
    EXPECT_EQ(boxes.size(), places.size());
    // The volume's automation: from the knob's 0.6 at time 0 to a lower value at the start of
    // bar 2 (times in clock ticks, 24 a beat: 48 a second at 120 bpm).
    double t1 = 0.0, v0 = 0.0, v1 = 0.0;
    {
        const std::string controllers = Joined(Section(saved, "controllers:"));
        const std::size_t at = controllers.find("{ {0, ");
        ASSERT_NE(at, std::string::npos) << "the volume was not automated\n" << controllers;
        ASSERT_EQ(std::sscanf(controllers.c_str() + at, "{ {0, %lf}, {%lf, %lf} }", &v0, &t1, &v1), 3)
            << controllers.substr(at, 80);
    }
    EXPECT_NEAR(v0, 0.6, 0.011) << "the knob was not turned to 0.6";
    EXPECT_NEAR(t1 / 48.0, 2.0, 0.1) << "the breakpoint is not at the start of bar 2";
    EXPECT_LT(v1, 0.4) << "the breakpoint was not pulled down";
    int open = 0;
    for (const SavedBox& b : boxes)
        open += b.open;
    EXPECT_GE(open, static_cast<int>(places.size()) / 2) << "few editor windows were open";
    const std::vector<std::string> joins = Section(saved, "connections:");
    const std::string gen1 = byType["TestGen"].name, inv = byType["Invert"].name, out = byType["SoundOut"].name;
    const std::set<std::string> joined(joins.begin(), joins.end());
    EXPECT_EQ(joined, (std::set<std::string>{inv + "\t0\t" + out + "\t0", inv + "\t0\t" + out + "\t1",
                                              gen1 + "\t0\t" + inv + "\t0"}));

    // The export: two bars at 120 bpm, stereo, the tone in it.
    const pf::iotest::WaveContents contents = pf::iotest::ReadWave(wave);
    EXPECT_EQ(contents.rate, 44100);
    ASSERT_EQ(contents.channels, 2);
    EXPECT_EQ(contents.samples.size() / 2, 4u * 44100u);
    // Its sound follows the automation: the knob's level at the start, falling in a straight line
    // to the breakpoint's at the start of bar 2, and that level through bar 2.
    auto levelAt = [&](std::size_t frame) {
        std::vector<float> left;
        for (std::size_t i = 2 * frame; i + 1 < contents.samples.size() && left.size() < 4096; i += 2)
            left.push_back(static_cast<float>(contents.samples[i]) / 32768.0f);
        return left.size() < 4096 ? -1.0 : jacktest::Amplitude(left.data(), left.size(), kTone);
    };
    auto automated = [&](std::size_t frame) {
        const double t = (static_cast<double>(frame) + 2048.0) / 44100.0;
        const double end = t1 / 48.0;
        return t >= end ? v1 : v0 + (v1 - v0) * t / end;
    };
    for (std::size_t frame : {2048u, 22050u, 44100u, 66150u, 100000u, 150000u})
        EXPECT_NEAR(levelAt(frame), automated(frame), 0.03) << "at frame " << frame;

    Step("9. started again with the document");
    // 9. Started again with the document: the same windows in the same places.
    Start({document});
    main = Main("whole - Pebblefuzz");
    ASSERT_NE(main.id, 0u);
    ASSERT_NO_FATAL_FAILURE(Settle(main));
    // The splash window closes by itself two seconds after the start.
    EXPECT_TRUE(WaitFor([&] { return display->Find("").id == 0; }, 30s)) << "the splash window stayed";
    std::vector<Window> after = display->Windows();
    Shoot("opened-again");
    auto places_of = [](const std::vector<Window>& windows) {
        std::map<std::string, std::string> m;
        for (const Window& w : windows) {
            m[w.name] = std::to_string(w.x) + "," + std::to_string(w.y) + " " + std::to_string(w.width) + "x" +
                        std::to_string(w.height);
        }
        return m;
    };
    EXPECT_EQ(places_of(after), places_of(before));

    Step("saved again under another name");
    // The document saved again under another name holds the same patch.
    const std::string again = work + "/again.pfz";
    ASSERT_NO_FATAL_FAILURE(SaveAs(main, again, "again - Pebblefuzz"));
    // Opening a document gives every contraption its controllers (the automation window asks for
    // them to find the automated ones), and the document then lists them: they are left out here,
    // apart from those the first save held.
    auto withoutControllers = [](const std::string& text) {
        std::string kept;
        std::istringstream in(text);
        bool inside = false;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line[0] != '\t')
                inside = line.rfind("controllers:", 0) == 0;
            if (!inside || line[0] != '\t')
                kept += line + "\n";
        }
        return kept;
    };
    const std::string resaved = ReadFile(again);
    EXPECT_EQ(withoutControllers(resaved), withoutControllers(saved));
    // The automation drawn is kept: the breakpoint lists of the first save are in the new one.
    const std::string resavedControllers = Joined(Section(resaved, "controllers:"));
    for (const std::string& list : BreakpointLists(Joined(Section(saved, "controllers:"))))
        EXPECT_NE(resavedControllers.find(list), std::string::npos) << list;
    display->Focus(main.id);
    display->Key("alt+f");
    ASSERT_TRUE(PopupsAre(1));
    display->Key("x");
    EXPECT_EQ(program->WaitForExit(60s), 0) << program->ErrorTail();
    Step("done");
}

} // namespace
