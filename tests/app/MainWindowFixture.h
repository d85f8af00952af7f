/*
 * Builds a complete main window for each test and takes it down again in an order that respects
 * who refers to whom. SetUp() installs the fakes in the program's global hooks, registers the
 * contraption types and makes the engine and settings; the window comes later, when the test calls
 * Start(). A test queues answers in the fakes, runs a command, then reads what the fakes recorded.
 * The service fakes share one Log, so the order of calls across different services can be
 * compared.
 */
#pragma once
// The main window as the program makes it, offscreen: the program's contraption types plus three
// test types (a source, a gain with an editor window, a sink) and one of a category of its own,
// an engine over virtual sound devices (one output, no MIDI), settings in a file of the test's
// own, and fakes for message boxes, the shell's dialogs and file dialogs. Shell services are fakes that log their calls
// into one list, with what the engine and the document were like at that moment.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include "app/ContentArea.h"
#include "app/ContraptionTypes.h"
#include "app/SettingsPort.h"
#include "app/ShellServices.h"
#include "app/TMainForm.h"
#include "app/testing/FakeDialogRunner.h"
#include "app/testing/FakePrompter.h"
#include "controls/FileDialogs.h"
#include "controls/KSDWKnob.h"
#include "controls/TContraptionForm.h"
#include "controls/testing/FakeFileChooser.h"
#include "engine/PFIOContraptionPool.h"
#include "engine/RealTimeEng.h"
#include "patch/PFContraption.h"
#include "patch/PFContraptionFactory.h"
#include "patch/PFDocument.h"
#include "patch/testing/PFTestTypes.h"
#include "platform/devices/VirtualWave.h"

namespace apptest {

// The gain's editor window: one knob on its gain.
class GainForm : public TContraptionForm {
public:
    explicit GainForm(PFContraption& c) : TContraptionForm(c)
    {
        SetClientSize(120, 60);
        BindKnob(Add<KSDWKnob>(10, 20, 35, 35), "Gain");
    }
};

// Every call of the fake services, with the state around it.
struct Log {
    std::vector<std::string> calls;
    // Not owned, and null until SetUp() has made the engine. State() reports a null engine as
    // audio off.
    TRealTimeEngine* engine = nullptr;

    void Add(const std::string& call) { calls.push_back(call); }
    // " audio on|off, document yes|no"
    std::string State() const
    {
        // Begins with a space so that it can be appended to a call's name, as in "paths save audio
        // off, no document".
        return std::string(engine && engine->IsAudioEnabled() ? " audio on" : " audio off") +
               (PFDocument::Instance() ? ", document" : ", no document");
    }
};

class FakeRecent : public pf::RecentDocuments {
public:
    explicit FakeRecent(Log& log) : log_(log) {}
    void Add(const std::string& path) override
    {
        // Logs the file name alone, since the temporary directory differs on each run:
        // "/tmp/x/a.pfz" gives "a.pfz". Without a slash rfind() returns npos, npos + 1 wraps to 0,
        // and the whole string is kept.
        log_.Add("recent add " + path.substr(path.rfind('/') + 1));
        // The newest goes first. Duplicates are not removed and the length has no limit.
        paths.insert(paths.begin(), path);
    }
    void BuildMenu(QMenu& menu, const std::function<void(const std::string&)>& open) override
    {
        // The lambda holds copies of the callback and the path, because an action may be triggered
        // long after this call's references have ended. Items are added to what the menu already
        // holds.
        for (const std::string& p : paths)
            QObject::connect(menu.addAction(QString::fromStdString(p)), &QAction::triggered, [open, p] { open(p); });
    }
    void Save() override { log_.Add("recent save"); }
    std::vector<std::string> paths;  // bytes

private:
    Log& log_;
};

class FakePlacement : public pf::WindowPlacement {
public:
    explicit FakePlacement(Log& log) : log_(log) {}
    void Load(QMainWindow&) override { log_.Add("placement load"); }
    void Save(const QMainWindow&) override { log_.Add("placement save" + log_.State()); }

private:
    Log& log_;
};

class FakePaths : public pf::SoundfilePathStore {
public:
    explicit FakePaths(Log& log) : log_(log) {}
    void Load() override { log_.Add("paths load" + log_.State()); }
    void Save() override { log_.Add("paths save" + log_.State()); }

private:
    Log& log_;
};

class FakeDesktop : public pf::DesktopIntegration {
public:
    explicit FakeDesktop(Log& log) : log_(log) {}
    void RegisterDocumentType() override { log_.Add("document type"); }
    void SetHelpFile() override { log_.Add("help file"); }

private:
    Log& log_;
};

class FakeAutomation : public pf::AutomationView {
public:
    explicit FakeAutomation(Log& log) : log_(log) {}
    QWidget* CreateWidget(QWidget* pane) override
    {
        log_.Add("automation window");
        // Parented to the pane, which therefore deletes it.
        return new QWidget(pane);
    }
    void RemoveAllChannels() override { log_.Add("automation clear" + log_.State()); }
    void RebuildChannels() override { log_.Add("automation rebuild"); }
    void RemoveContraptionChannels(PFContraption& c) override
    {
        // Notes whether the caller holds the document's graph lock at this moment, so a test can
        // check the locking around a removal. With no document it says "graph free".
        PFDocument* doc = PFDocument::Instance();
        log_.Add("automation remove " + c.Name() +
                 (doc && doc->GraphLock().HeldByCurrentThread() ? " (graph locked)" : " (graph free)"));
    }
    bool HasChannels() const override { return hasChannels; }
    void AddChannel(PFPropertyController&) override { log_.Add("automation add"); }
    void RemoveChannel(PFPropertyController&) override { log_.Add("automation remove channel"); }
    void SetScrollWithPlayback(bool on) override { log_.Add(on ? "scroll on" : "scroll off"); }
    // The play cursor's calls are kept apart from the log: "at <ticks> scroll|fixed", "show",
    // "hide", "loop".
    void SetPlayPosition(double ticks, bool scroll) override
    {
        // The cast drops the fraction: 200.75 ticks scrolling is recorded as "at 200 scroll".
        cursor.push_back("at " + std::to_string(static_cast<long long>(ticks)) + (scroll ? " scroll" : " fixed"));
    }
    // The last place the play cursor was put ("at <ticks>"), "" for none.
    std::string LastPlayPosition() const
    {
        // Searches from the newest entry back, passing over "show", "hide" and "loop". The search
        // for a space starts at index 3, behind "at ", so "at 200 scroll" is cut to "at 200".
        for (auto it = cursor.rbegin(); it != cursor.rend(); ++it)
            if (it->rfind("at ", 0) == 0)
                return it->substr(0, it->find(' ', 3));
        return "";
    }
    void ShowPlayCursor() override { cursor.push_back("show"); }
    void HidePlayCursor() override { cursor.push_back("hide"); }
    void RefreshLoopRange() override { cursor.push_back("loop"); }

    // Set by the test to choose what HasChannels() answers.
    bool hasChannels = false;
    std::vector<std::string> cursor;

private:
    Log& log_;
};

// One plug-in type, registered when the menu is filled (or none).
class FakePlugins : public pf::PluginMenu {
public:
    FakePlugins(Log& log, PFContraptionMaker* plugin) : log_(log), plugin_(plugin) {}
    bool Fill(QMenu& menu, const std::function<void(int)>& create) override
    {
        // Logged before the check, so the call shows even when there is no plug-in. The maker is
        // registered here and unregistered in TearDown(), and the menu item passes on the index
        // that registration returned.
        log_.Add("plugins");
        if (!plugin_)
            return false;
        const int index = PFContraptionFactory::Instance().RegisterMaker(*plugin_);
        QAction* item = menu.addAction(QString::fromStdString(plugin_->TypeName()));
        item->setData(index);
        QObject::connect(item, &QAction::triggered, [create, index] { create(index); });
        return true;
    }

private:
    Log& log_;
    PFContraptionMaker* plugin_;
};

class MainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        pf::SetPrompter(&prompter);
        pf::SetDialogRunner(&dialogs);
        pf::SetFileChooser(&chooser);
        // The remembered directories outlive a single test, so one test's file dialogs would
        // otherwise affect where the next one's start.
        pf::ForgetRememberedDirectories();
        gain.SetFormFactory(&MakeContraptionForm<GainForm>);
        // The plug-in's maker is left out because FakePlugins registers it when the menu is
        // filled.
        makers = pf::ProgramContraptionMakers({&source, &gain, &sink, &beta});
        ASSERT_EQ(pf::RegisterContraptionMakers(makers), 0);
        devices = std::make_shared<pf::VirtualWaveSystem>(std::vector<pf::VirtualWaveSystem::DeviceSetup>{},
                                                          std::vector<pf::VirtualWaveSystem::DeviceSetup>{{"Out", 2}});
        engine = std::make_unique<TRealTimeEngine>(devices, std::vector<pf::MidiPortInfo>{});
        log.engine = engine.get();
        settings = std::make_unique<pf::SettingsPort>(SettingsFile());
    }

    void TearDown() override
    {
        // The window goes first, as it was built with references to the engine and the settings.
        // Its services also ask the log for the engine's state.
        window.reset();
        // Carries out pending deleteLater() calls now, while the engine still exists, since no
        // event loop runs between here and the end of the test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        engine.reset();
        settings.reset();
        PFContraptionFactory& factory = PFContraptionFactory::Instance();
        // Takes the last contraption each time and relies on its destructor to remove it from the
        // factory, which is what ends the loop. They go before the makers are unregistered.
        while (factory.ContraptionCount() > 0)
            delete factory.GetContraption(factory.ContraptionCount() - 1);
        for (PFContraptionMaker* m : makers)
            factory.UnregisterMaker(*m);
        // The index is negative unless the menu was filled with the plug-in.
        if (plugin.Index() >= 0)
            factory.UnregisterMaker(plugin);
        PFIOContraptionPool::DestroyInstance();
        // The fakes are members of this fixture, so the global hooks must let go of them before it
        // is destroyed.
        pf::SetFileChooser(nullptr);
        pf::SetDialogRunner(nullptr);
        pf::SetPrompter(nullptr);
    }

    // Every service as a logging fake.
    pf::ShellServices LoggingServices(bool withPlugin = false)
    {
        pf::ShellServices s;
        auto r = std::make_unique<FakeRecent>(log);
        // The raw pointer is taken before ownership moves into the services. It stays valid while
        // they live, in practice until the window is destroyed. The export command is not set
        // here; a test that needs it adds it to the result.
        recent = r.get();
        s.recentDocuments = std::move(r);
        s.windowPlacement = std::make_unique<FakePlacement>(log);
        s.soundfilePaths = std::make_unique<FakePaths>(log);
        s.desktop = std::make_unique<FakeDesktop>(log);
        auto a = std::make_unique<FakeAutomation>(log);
        automation = a.get();
        s.automation = std::move(a);
        s.plugins = std::make_unique<FakePlugins>(log, withPlugin ? &plugin : nullptr);
        return s;
    }

    TMainForm& Start(const QStringList& arguments = {}, pf::ShellServices services = {})
    {
        return StartWithBytes(pf::ArgumentBytes(arguments), std::move(services));
    }
    // The command line as the bytes the system passes.
    TMainForm& StartWithBytes(const std::vector<std::string>& arguments, pf::ShellServices services = {})
    {
        // The new window is constructed before the assignment destroys an old one. A test that
        // starts the program a second time calls window.reset() first, so that two never exist
        // together.
        window = std::make_unique<TMainForm>(*engine, *settings, std::move(services), arguments,
                                             QFile::encodeName(dir.path()).toStdString());
        window->show();
        window->activateWindow();
        // Key presses and shortcuts need an active window. A timeout is recorded as a failure, but
        // the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return *window;
    }

    QString SettingsFile() const { return dir.filePath("settings.conf"); }
    QString Path(const char* name) const { return dir.filePath(name); }
    // Dereferences the window, so it is valid after Start() and not before.
    PFDocument& Doc() const { return *window->Document(); }
    KSPatcherPanel* Pane() const { return window->PatcherPanel(); }

    // The "New" item of a type, anywhere under "New".
    QAction* NewItem(const std::string& type) const
    {
        // Walks the submenus with a stack in place of recursion. An action that opens a submenu is
        // pushed and never matched by its own text; the others must match the type exactly. Null
        // means that no item has this text.
        std::vector<QMenu*> menus{window->NewMenu()};
        while (!menus.empty()) {
            QMenu* m = menus.back();
            menus.pop_back();
            for (QAction* a : m->actions()) {
                if (a->menu())
                    menus.push_back(a->menu());
                else if (a->text().toStdString() == type)
                    return a;
            }
        }
        return nullptr;
    }

    // Declared first and so destroyed last: the directory with the settings and saved files is
    // removed after the other members are gone.
    QTemporaryDir dir;
    pf::fake::Prompter prompter;
    pf::fake::DialogRunner dialogs;
    pf::fake::FileChooser chooser;
    pf::test::TestMaker<pf::test::TestSource> source{"Source", "Signal Generators"};
    pf::test::TestMaker<pf::test::TestProcessor> gain{"Gain", "Effects"};
    pf::test::TestMaker<pf::test::TestSink> sink{"Sink", "Busses"};
    pf::test::TestMaker<pf::test::TestProcessor> beta{"Beta", "Beta"};
    pf::test::TestMaker<pf::test::TestProcessor> plugin{"Plugged", "VST"};
    // The program's makers together with the four test makers, kept so that TearDown() unregisters
    // the same ones.
    std::vector<PFContraptionMaker*> makers;
    std::shared_ptr<pf::VirtualWaveSystem> devices;
    std::unique_ptr<TRealTimeEngine> engine;
    std::unique_ptr<pf::SettingsPort> settings;
    std::unique_ptr<TMainForm> window;
    Log log;
    FakeRecent* recent = nullptr;
    FakeAutomation* automation = nullptr;
};

} // namespace apptest
