// The first road a user walks, on the private JACK server of the device tests: the real main
// window (offscreen) over the system's sound devices, a test generator and a SoundOut made from
// the "New" menu and connected in the patcher pane, audio on and play from the transport, and a
// JACK client of the test listening to the loop-back device the SoundOut plays into. The mouse
// turns the generator's volume knob and drags its frequency; the output meter shows the level;
// the document is saved and opened again and plays the same. A second road: MIDI controllers and
// the clock chase from a JACK MIDI port reach the window. A third: a bass line's pattern, set in its
// window's step grid, plays at 120 bpm and its notes are heard on the ticks of their steps. A fourth:
// controllers mapped to the generator's frequency and volume in the mapping dialogs, by learning
// from a JACK MIDI port. And the sound server dying under the window and under the program itself:
// audio goes off without a wait, the window closes, audio comes back with a new server of the same
// name, and the program quits cleanly with its settings written.
//
// What is judged is what a wrong program would change (the frequency heard and its level), each
// measured on fresh sound and measured again until it holds or a generous time has passed, so a
// late period on a busy machine cannot fail a run.

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QTest>

#include "app/AutomationService.h"
#include "app/ContentArea.h"
#include "app/ContraptionTypes.h"
#include "app/ModulationWindows.h"
#include "app/CpuLoadPanel.h"
#include "app/QtUiPost.h"
#include "app/SettingsPort.h"
#include "app/ShellServices.h"
#include "app/StatusTextPanel.h"
#include "app/TMainForm.h"
#include "app/TSettingsForm.h"
#include "automation/MappingCurveEditor.h"
#include "automation/MidiSourceRow.h"
#include "automation/TConfigAutomationForm.h"
#include "automation/TQuickMapMIDIForm.h"
#include "app/testing/FakeDialogRunner.h"
#include "app/testing/FakePrompter.h"
#include "automation/PFAutomationChannelPanel.h"
#include "automation/TAutomationForm.h"
#include "controls/FileDialogs.h"
#include "controls/PFParameterMenuServices.h"
#include "controls/KSDWKnob.h"
#include "controls/KSMeter.h"
#include "controls/KSNumberEdit.h"
#include "controls/KSPatcherPanel.h"
#include "controls/TContraptionForm.h"
#include "controls/testing/FakeFileChooser.h"
#include "engine/PFIOContraptionPool.h"
#include "engine/RealTimeEng.h"
#include "modules/sources/PFBassline.h"
#include "modules/sources/PFTestSignalGenerator.h"
#include "modules/sources/TBasslineForm.h"
#include "modules/sources/TTestGenForm.h"
#include "patch/PFContraption.h"
#include "patch/PFContraptionFactory.h"
#include "patch/PFDocument.h"
#include "patch/PFMidiControl.h"
#include "patch/PFPropertyController.h"
#include "patch/PFPropertyControllerTable.h"
#include "tests/controls/ControlTestSupport.h"
#include "tests/engine/devices/JackTestSupport.h"
#include "toolbars/ToolbarButton.h"

namespace {

using Clock = std::chrono::steady_clock;
using pf::test::Move;
using pf::test::Press;
using pf::test::Release;

using jacktest::Ear;

// What was heard in a stretch of fresh sound: the amplitude at the frequency expected and at the
// one that must be gone.
struct Heard {
    double at = 0.0;
    double other = 0.0;
    std::string Text(double hz, double otherHz) const
    {
        char text[160];
        std::snprintf(text, sizeof text, "%.4f at %.1f Hz, %.4f at %.1f Hz", at, hz, other, otherHz);
        return text;
    }
};

class FirstSound : public ::testing::Test {
protected:
    static constexpr std::size_t kWindow = 8192;  // 0.19 s of sound: bins 5.4 Hz apart

    void SetUp() override
    {
        pf::SetPrompter(&prompter);
        pf::SetDialogRunner(&dialogs);
        pf::SetFileChooser(&chooser);
        pf::ForgetRememberedDirectories();
        makers = pf::ProgramContraptionMakers();
        ASSERT_EQ(pf::RegisterContraptionMakers(makers), 0);
        pf::InstallContraptionWindows();
        settings = std::make_unique<pf::SettingsPort>(dir.filePath("settings.conf"));
    }

    void TearDown() override
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        engine.reset();
        settings.reset();
        PFContraptionFactory& factory = PFContraptionFactory::Instance();
        while (factory.ContraptionCount() > 0)
            delete factory.GetContraption(factory.ContraptionCount() - 1);
        for (PFContraptionMaker* m : makers)
            factory.UnregisterMaker(*m);
        PFIOContraptionPool::DestroyInstance();
        pf::SetFileChooser(nullptr);
        pf::SetDialogRunner(nullptr);
        pf::SetPrompter(nullptr);
    }

    // The engine over the system's devices (the JACK server's clients among them), its main pair
    // on a loop-back device; then the window, shown.
    void Start(const std::string& device, pf::ShellServices services = {}, bool withModulation = false)
    {
        engine = std::make_unique<TRealTimeEngine>();
        engine->outDevice = {};
        engine->inDevice = {};
        engine->outDevice[0] = engine->WaveStream().FindOutputDevice(device);
        ASSERT_NE(engine->outDevice[0], 0) << device << " is not listed";
        engine->WaveStream().SetOutputBuffers(4, 4096);
        if (withModulation)
            services.modulation = pf::MakeModulationCommand(*engine, post);
        window = std::make_unique<TMainForm>(*engine, *settings, std::move(services), QStringList{}, dir.path(), &post);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    PFDocument& Doc() const { return *window->Document(); }
    KSPatcherPanel* Pane() const { return window->PatcherPanel(); }
    static PFContraption* Of(const KSPatcherNode* n) { return static_cast<PFContraption*>(n->Data()); }

    QAction* NewItem(const std::string& type) const
    {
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

    // A right press on empty space, then the type's "New" item: the new box.
    KSPatcherNode* Create(const std::string& type, QPoint at)
    {
        Press(Pane(), at, {}, Qt::RightButton);
        Release(Pane(), at, {}, Qt::RightButton);
        QAction* item = NewItem(type);
        EXPECT_TRUE(item && item->isEnabled()) << type;
        if (!item)
            return nullptr;
        item->trigger();
        return Pane()->GetNodes(Pane()->GetNodeCount() - 1);
    }

    static QPoint Body(const KSPatcherNode* n)
    {
        const pf::Rect r = n->Rectangle();
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }

    // A line drawn with the mouse from an outlet to an inlet.
    void Connect(KSPatcherNode* from, int outlet, KSPatcherNode* to, int inlet)
    {
        const QPoint a(from->GetLeft() + 12 + 20 * outlet, from->Rectangle().bottom - 2);
        const QPoint b(to->GetLeft() + 12 + 20 * inlet, to->GetTop() + 3);
        Press(Pane(), a);
        Move(Pane(), (a + b) / 2);
        Move(Pane(), b);
        Release(Pane(), b);
    }

    void Click(const char* button) const
    {
        QWidget* b = window->findChild<QWidget*>(QString::fromLatin1(button));
        ASSERT_NE(b, nullptr) << button;
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, 8));
    }

    // A vertical mouse drag on a control, in steps of a few pixels as a hand moves.
    static void Drag(QWidget* control, QPoint from, int up)
    {
        Press(control, from);
        const int step = up > 0 ? 3 : -3;
        QPoint at = from;
        for (int moved = 0; std::abs(moved) < std::abs(up); moved += step) {
            at.ry() -= step;
            Move(control, at);
        }
        Release(control, at);
    }

    // Listens until the tone at hz (amplitude within tolerance of level) is heard and otherHz is
    // not, on sound made after the call; the last measurement either way.
    bool HearTone(Ear& ear, double hz, double otherHz, double level, double tolerance, Heard& heard)
    {
        const auto end = Clock::now() + std::chrono::seconds(15);
        // Sound from before the call is passed over: the buffers between the patch and the ear
        // (four of 1024 frames) and the volume's glide (a time constant of 8 ms) take well under a
        // quarter of a second.
        const uint64_t from = ear.Frames() + 44100 / 4;
        while (Clock::now() < end) {
            if (ear.Frames() < from + kWindow) {
                QTest::qWait(20);
                continue;
            }
            const std::vector<float> x = ear.Last(kWindow);
            heard.at = jacktest::Amplitude(x.data(), x.size(), hz);
            heard.other = jacktest::Amplitude(x.data(), x.size(), otherHz);
            if (std::abs(heard.at - level) <= tolerance && heard.other < 0.1 * level)
                return true;
            QTest::qWait(100);
        }
        return false;
    }

    // Listens until nothing is heard at hz.
    bool HearSilence(Ear& ear, double hz, Heard& heard)
    {
        const auto end = Clock::now() + std::chrono::seconds(15);
        const uint64_t from = ear.Frames() + 44100 / 4;
        while (Clock::now() < end) {
            if (ear.Frames() < from + kWindow) {
                QTest::qWait(20);
                continue;
            }
            const std::vector<float> x = ear.Last(kWindow);
            heard.at = jacktest::Amplitude(x.data(), x.size(), hz);
            float peak = 0.0f;
            for (float v : x)
                peak = std::max(peak, std::abs(v));
            heard.other = peak;
            if (peak < 1e-3f)
                return true;
            QTest::qWait(100);
        }
        return false;
    }

    // A test generator played at half amplitude into both channels of a SoundOut: its processor,
    // or none when either could not be made.
    PFTestSignalGenerator* ToneIntoSoundOut(double frequency)
    {
        PFContraption* gen = Doc().CreateContraptionByType("TestGen");
        PFContraption* out = Doc().CreateContraptionByType("SoundOut");
        if (!gen || !out)
            return nullptr;
        Doc().Connect(*gen, 0, *out, 0);
        Doc().Connect(*gen, 0, *out, 1);
        auto& tone = static_cast<PFTestSignalGenerator&>(gen->Processor());
        tone.frequency.SetValue(frequency);
        tone.amplitude.SetValue(0.5);
        return &tone;
    }

    TTestGenForm* GeneratorWindow() const
    {
        for (TContraptionForm* f : TContraptionForm::LiveForms()) {
            if (auto* g = qobject_cast<TTestGenForm*>(f))
                return g;
        }
        return nullptr;
    }

    QTemporaryDir dir;
    pf::fake::Prompter prompter;
    pf::fake::DialogRunner dialogs;
    pf::fake::FileChooser chooser;
    pf::QtUiPost post;
    pf::ScopedUiPostSink postSink{&post};
    std::vector<PFContraptionMaker*> makers;
    std::unique_ptr<pf::SettingsPort> settings;
    std::unique_ptr<TRealTimeEngine> engine;
    std::unique_ptr<TMainForm> window;
};

TEST_F(FirstSound, ATestToneIsMadeHeardTurnedSavedAndOpenedAgain)
{
    Ear ear("pf_first_sound_ear");
    ASSERT_TRUE(ear.Ok());
    ASSERT_NO_FATAL_FAILURE(Start("loopdev6"));
    ASSERT_TRUE(ear.Listen("loopdev6:out_1"));

    // The patch, made with the mouse: a generator and a SoundOut from "New", joined in the pane.
    KSPatcherNode* gen = Create("TestGen", {30, 20});
    KSPatcherNode* out = Create("SoundOut", {30, 140});
    ASSERT_TRUE(gen && out);
    Connect(gen, 0, out, 0);
    Connect(gen, 0, out, 1);
    ASSERT_EQ(Of(out)->InputConnectionCount(), 2);
    auto& tone = static_cast<PFTestSignalGenerator&>(Of(gen)->Processor());

    // Its window, opened by a double click on its box.
    QTest::mouseClick(Pane(), Qt::LeftButton, {}, Body(gen));
    QTest::mouseDClick(Pane(), Qt::LeftButton, {}, Body(gen));
    TTestGenForm* form = GeneratorWindow();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->isVisible());

    // Audio on and play, from the transport toolbar.
    Click("EnableAudioToolButton");
    ASSERT_TRUE(engine->IsAudioEnabled()) << (prompter.boxes.empty() ? "" : prompter.boxes[0].text.toStdString());
    ASSERT_TRUE(engine->WaveStream().Running());
    Click("PlayToolButton");
    EXPECT_TRUE(Doc().IsPlaying());
    EXPECT_TRUE(window->StatusPanel(1)->text().isEmpty()) << window->StatusPanel(1)->text().toStdString();

    // A new generator is silent until its volume is turned up.
    Heard heard;
    EXPECT_TRUE(HearSilence(ear, 440.0, heard)) << "peak " << heard.other;

    // The volume knob, turned up by the mouse to 0.6.
    KSDWKnob* knob = form->VolumeKnob();
    Drag(knob, QPoint(knob->width() / 2, knob->height() / 2), 60);
    EXPECT_NEAR(tone.amplitude.Get(), 0.6, 0.011);
    EXPECT_TRUE(HearTone(ear, 440.0, 550.0, 0.6, 0.06, heard)) << heard.Text(440.0, 550.0);

    // The output meter shows the level, read by the window's own timer.
    KSMeter* meter = window->Meter(8);
    EXPECT_TRUE(QTest::qWaitFor([&] { return meter->Values(0) > 0.5f && meter->Values(1) > 0.5f; }, 5000))
        << meter->Values(0);
    EXPECT_LT(meter->Values(0), 0.7f);
    EXPECT_EQ(window->Meter(0)->Values(0), 0.0f);
    EXPECT_TRUE(window->CPULoadUpdate()->isActive());

    // The frequency, dragged up by the mouse on the field's drag button: the new tone and no other.
    KSNumberEdit* frequency = form->FrequencyEdit();
    QWidget* dragButton = nullptr;
    for (QWidget* child : frequency->findChildren<QWidget*>()) {
        if (child->metaObject()->className() == QByteArray("KSEditUpDownButton"))
            dragButton = child;
    }
    ASSERT_NE(dragButton, nullptr);
    Drag(dragButton, QPoint(dragButton->width() / 2, dragButton->height() / 2), 120);
    const double hz = tone.frequency.Get();
    ASSERT_GE(hz, 500.0);
    EXPECT_EQ(frequency->Value(), hz);
    EXPECT_TRUE(HearTone(ear, hz, 440.0, 0.6, 0.06, heard)) << heard.Text(hz, 440.0);

    // Stop stops the song's clock; the test generator follows no clock and sounds on until audio
    // goes off, which silences the device.
    Click("StopToolButton");
    EXPECT_FALSE(Doc().IsPlaying());
    const double stoppedAt = Doc().SongPosition();
    QTest::qWait(200);
    EXPECT_EQ(Doc().SongPosition(), stoppedAt);
    EXPECT_FALSE(window->ToolButton("PlayToolButton")->Down());
    EXPECT_TRUE(HearTone(ear, hz, 440.0, 0.6, 0.06, heard)) << heard.Text(hz, 440.0);
    Click("EnableAudioToolButton");
    EXPECT_FALSE(engine->IsAudioEnabled());
    EXPECT_EQ(meter->Values(0), 0.0f);
    EXPECT_TRUE(HearSilence(ear, hz, heard)) << "peak " << heard.other;

    // Saved, a new document, and the saved one opened again: it plays the same.
    chooser.answers.push_back(dir.filePath("first sound.pfz"));
    window->FileSaveAs();
    ASSERT_FALSE(Doc().IsModified());
    window->FileNew();
    ASSERT_EQ(Doc().ContraptionCount(), 0);
    EXPECT_EQ(GeneratorWindow(), nullptr);
    chooser.answers.push_back(dir.filePath("first sound.pfz"));
    window->FileOpen();
    ASSERT_EQ(Doc().ContraptionCount(), 2);
    ASSERT_EQ(Pane()->GetNodeCount(), 2);
    EXPECT_EQ(Pane()->GetConnectionCount(), 2);
    form = GeneratorWindow();
    ASSERT_NE(form, nullptr) << "the window was open when the document was saved";
    EXPECT_EQ(form->FrequencyEdit()->Value(), hz);
    EXPECT_NEAR(form->VolumeKnob()->Value(), 0.6, 0.011);
    Click("PlayToolButton");
    ASSERT_TRUE(engine->IsAudioEnabled());
    EXPECT_TRUE(Doc().IsPlaying());
    EXPECT_TRUE(HearTone(ear, hz, 440.0, 0.6, 0.06, heard)) << heard.Text(hz, 440.0);
    EXPECT_TRUE(prompter.boxes.empty()) << prompter.boxes[0].text.toStdString();
    Click("EnableAudioToolButton");
}

// What a user or a session manager connects to the program's own ports stays connected when audio
// restarts: the ports keep their names, and a listener connected straight to the program's left
// output (not to the device it plays into) hears the tone after audio went off and on from the
// toolbar, and again after the engine restarted as applied settings restart it.
TEST_F(FirstSound, ConnectionsToTheProgramsPortsOutliveAudioRestarts)
{
    Ear ear("pf_restart_ear");
    ASSERT_TRUE(ear.Ok());
    ASSERT_NO_FATAL_FAILURE(Start("loopdev5"));
    ASSERT_TRUE(ToneIntoSoundOut(660.0));

    Click("EnableAudioToolButton");
    ASSERT_TRUE(engine->IsAudioEnabled());
    // The program's ports, found by what they feed: the loop-back device's two inputs.
    std::vector<std::string> ports;
    for (const char* input : {"loopdev5:in_1", "loopdev5:in_2"}) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return ear.ConnectionsOf(input).size() == 1; }, 15000)) << input;
        ports.push_back(ear.ConnectionsOf(input)[0]);
    }
    ASSERT_NE(ports[0], ports[1]);
    ASSERT_TRUE(ear.Listen(ports[0])) << ports[0];
    Heard heard;
    EXPECT_TRUE(HearTone(ear, 660.0, 440.0, 0.5, 0.05, heard)) << heard.Text(660.0, 440.0);

    const std::function<void()> restarts[] = {
        [&] {
            Click("EnableAudioToolButton");
            ASSERT_FALSE(engine->IsAudioEnabled());
            Click("EnableAudioToolButton");
        },
        [&] {
            engine->DisableAudio();
            engine->EnableAudio();
        },
    };
    for (const auto& restart : restarts) {
        SCOPED_TRACE(&restart - restarts);
        ASSERT_NO_FATAL_FAILURE(restart());
        ASSERT_TRUE(engine->IsAudioEnabled());
        EXPECT_TRUE(HearTone(ear, 660.0, 440.0, 0.5, 0.05, heard)) << heard.Text(660.0, 440.0);
        EXPECT_TRUE(ear.Hears(ports[0])) << ports[0];
        EXPECT_EQ(ear.ConnectionsOf("loopdev5:in_1"), std::vector<std::string>{ports[0]});
        EXPECT_EQ(ear.ConnectionsOf("loopdev5:in_2"), std::vector<std::string>{ports[1]});
    }
    Click("EnableAudioToolButton");
    EXPECT_FALSE(engine->IsAudioEnabled());
    EXPECT_TRUE(prompter.boxes.empty()) << prompter.boxes[0].text.toStdString();
}

TEST_F(FirstSound, MidiControllersAndTheClockChaseReachTheWindow)
{
    jacktest::ClockSender sender;
    ASSERT_TRUE(sender.Ok());
    ASSERT_NO_FATAL_FAILURE(Start("loopdev7"));  // the MIDI inputs are listed now, the sender's among them
    const int port = engine->ControllersInput().FindDevice(sender.PortName());
    ASSERT_GE(port, 0);
    engine->SetMidiDevices(port, port);

    PFContraption* gen = Doc().CreateContraptionByType("TestGen");
    PFContraption* out = Doc().CreateContraptionByType("SoundOut");
    Doc().Connect(*gen, 0, *out, 0);
    window->RebuildPatcherFromDocument();
    gen->ShowForm();
    TTestGenForm* form = GeneratorWindow();
    ASSERT_NE(form, nullptr);
    // The volume follows control change 7 on channel 1.
    {
        SGLock lock(Doc().GraphLock());
        PFPropertyController* volume = gen->Controllers().GetController(gen->Properties().IndexOf("Amplitude"));
        ASSERT_NE(volume, nullptr);
        volume->PrimaryClient()->SetSource(MidiSourceControl7, 0, 7);
    }
    chooser.answers.push_back(dir.filePath("chase.pfz"));
    window->FileSaveAs();
    ASSERT_FALSE(Doc().IsModified());

    window->ControlMenuAboutToShow();
    ASSERT_TRUE(window->Item("EnableMIDIControllersItem")->isEnabled());
    window->Item("EnableMIDIControllersItem")->trigger();
    ASSERT_TRUE(engine->IsMidiControllersEnabled());
    EXPECT_TRUE(window->ToolButton("EnableMidiControllersToolButton")->Down());
    // The editor windows follow MIDI even while audio is off.
    EXPECT_TRUE(window->MeterAndClockUpdate()->isActive());
    EXPECT_FALSE(window->CPULoadUpdate()->isActive());

    // A controller moved: the knob follows on the window's timer.
    Click("EnableAudioToolButton");
    ASSERT_TRUE(engine->IsAudioEnabled());
    EXPECT_TRUE(jacktest::SendUntilSeen([&] { sender.Control(7, 100); },
                                        [&] {
                                            QApplication::processEvents();
                                            return std::abs(form->VolumeKnob()->Value() - 100.0 / 127.0) < 0.02;
                                        }))
        << form->VolumeKnob()->Value();

    // The clock starts the transport, the window follows, and the tempo box shows the clock's
    // tempo without making it the document's edit.
    window->Item("ChaseSyncItem")->trigger();
    ASSERT_TRUE(engine->IsChaseSyncEnabled());
    EXPECT_TRUE(window->Item("ChaseSyncItem")->isChecked());
    EXPECT_TRUE(jacktest::SendUntilSeen([&] { sender.Start(100.0); },
                                        [&] {
                                            QApplication::processEvents();
                                            return window->ToolButton("PlayToolButton")->Down();
                                        }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(window->TempoNumberEdit()->Value() - 100.0) < 15.0; }, 10000))
        << window->TempoNumberEdit()->Value();
    EXPECT_FALSE(Doc().IsModified());
    EXPECT_TRUE(jacktest::SendUntilSeen([&] { sender.Stop(); },
                                        [&] {
                                            QApplication::processEvents();
                                            return !window->ToolButton("PlayToolButton")->Down();
                                        }));

    // Audio off with the controllers still on: the timer runs on for the editor windows, the
    // meters and the CPU load are cleared.
    Click("EnableAudioToolButton");
    EXPECT_FALSE(engine->IsAudioEnabled());
    EXPECT_TRUE(window->MeterAndClockUpdate()->isActive());
    EXPECT_FALSE(window->CPULoadUpdate()->isActive());
    EXPECT_TRUE(window->CpuPanel()->text().isEmpty());
    for (int i = 0; i < TMainForm::kMeters; ++i)
        EXPECT_EQ(window->Meter(i)->Values(0), 0.0f) << i;
    window->Item("ChaseSyncItem")->trigger();
    window->Item("EnableMIDIControllersItem")->trigger();
    EXPECT_FALSE(engine->IsMidiControllersEnabled());
    EXPECT_FALSE(window->MeterAndClockUpdate()->isActive());
}

// The sound device of SoundOut and the JACK MIDI port that gives both the controllers and the
// clock go away while the transport chases the clock, and come back: the status bar names both
// while they are away and the chase stops; once they are back the tone reaches the device again,
// the status bar has nothing more to say, and the clock starts the transport again.
TEST_F(FirstSound, ADeviceAndAMidiInputThatGoAwayAreNamedAndTakenAgain)
{
    const char* const kDevice = "pf_window_comeback";
    auto device = std::make_unique<jacktest::LoopClient>(kDevice);
    ASSERT_TRUE(device->Ok());
    auto sender = std::make_optional<jacktest::ClockSender>();
    ASSERT_TRUE(sender->Ok());
    const std::string midiPort = sender->PortName();
    Ear ear("pf_window_comeback_ear");
    ASSERT_TRUE(ear.Ok());
    ASSERT_TRUE(ear.Listen(std::string(kDevice) + ":out_1"));
    ASSERT_NO_FATAL_FAILURE(Start(kDevice));
    const int port = engine->ControllersInput().FindDevice(midiPort);
    ASSERT_GE(port, 0);
    engine->SetMidiDevices(port, port);

    ASSERT_TRUE(ToneIntoSoundOut(660.0));

    Click("EnableAudioToolButton");
    ASSERT_TRUE(engine->IsAudioEnabled());
    window->Item("EnableMIDIControllersItem")->trigger();
    ASSERT_TRUE(engine->IsMidiControllersEnabled());
    window->Item("ChaseSyncItem")->trigger();
    ASSERT_TRUE(engine->IsChaseSyncEnabled());
    auto playing = [&] {
        QApplication::processEvents();
        return window->ToolButton("PlayToolButton")->Down();
    };
    ASSERT_TRUE(jacktest::SendUntilSeen([&] { sender->Start(100.0); }, playing));
    Heard heard;
    EXPECT_TRUE(HearTone(ear, 660.0, 440.0, 0.5, 0.05, heard)) << heard.Text(660.0, 440.0);
    // The whole words, as the tooltip gives them where the panel shows them cut.
    StatusTextPanel* status = window->StatusText();
    EXPECT_TRUE(status->FullText().isEmpty()) << status->FullText().toStdString();

    // Both go away.
    sender.reset();
    device.reset();
    const QString deviceGone = QStringLiteral("The sound device \"pf_window_comeback\" (SoundOut) has gone");
    // Named as listed: a JACK port with its mark.
    const QString inputGone =
        QStringLiteral("The MIDI input \"JACK: %1\" has gone").arg(QString::fromStdString(midiPort));
    EXPECT_TRUE(QTest::qWaitFor([&] { return status->FullText().contains(deviceGone) && status->FullText().contains(inputGone); },
                                20000))
        << status->FullText().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !playing(); }, 20000)) << "the chase runs on without its clock";
    EXPECT_TRUE(engine->IsMidiControllersEnabled());
    EXPECT_TRUE(engine->IsChaseSyncEnabled());

    // Both come back.
    device = std::make_unique<jacktest::LoopClient>(kDevice);
    ASSERT_TRUE(device->Ok());
    sender.emplace();
    ASSERT_TRUE(sender->Ok());
    ASSERT_EQ(sender->PortName(), midiPort);
    ASSERT_TRUE(ear.Listen(std::string(kDevice) + ":out_1"));
    EXPECT_TRUE(HearTone(ear, 660.0, 440.0, 0.5, 0.05, heard)) << heard.Text(660.0, 440.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return status->FullText().isEmpty(); }, 20000)) << status->FullText().toStdString();
    EXPECT_TRUE(jacktest::SendUntilSeen([&] { sender->Start(100.0); }, playing, std::chrono::seconds(20)))
        << "the clock does not start the transport after its port came back";
    EXPECT_TRUE(prompter.boxes.empty()) << prompter.boxes[0].text.toStdString();
    Click("EnableAudioToolButton");
}

// Where notes begin in a stretch of sound: the first sample above a small level after at least
// `quiet` samples below it.
std::vector<std::size_t> Onsets(const std::vector<float>& x, float level, std::size_t quiet)
{
    std::vector<std::size_t> onsets;
    std::size_t silent = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (std::abs(x[i]) > level) {
            if (silent >= quiet)
                onsets.push_back(i);
            silent = 0;
        } else {
            ++silent;
        }
    }
    return onsets;
}

// The bass line's pattern, its gates clicked in the grid of its window: steps 0, 3, 4 and 9 of the
// bar, which start on ticks 0, 18, 24 and 54; at 120 bpm a tick is 918.75 frames. The notes are
// heard on the loop-back device and placed by the frames the JACK server counted: the gaps between
// onsets must be those of the ticks (18, 6, 30 and 42 ticks, a bar in all) to a few frames, and
// each untied note must sound for half a step and its 700-frame release. A stretch in which the
// server or the program was late is passed over and the next one measured, up to a generous time.
TEST_F(FirstSound, ABassLinePatternIsHeardOnTheTicksOfItsSteps)
{
    Ear ear("pf_bassline_ear");
    ASSERT_TRUE(ear.Ok());
    ASSERT_NO_FATAL_FAILURE(Start("loopdev4"));
    ASSERT_TRUE(ear.Listen("loopdev4:out_1"));
    ASSERT_TRUE(Doc().SetTempo(120.0));

    KSPatcherNode* bassNode = Create("Bassline", {30, 20});
    KSPatcherNode* out = Create("SoundOut", {30, 140});
    ASSERT_TRUE(bassNode && out);
    Connect(bassNode, 0, out, 0);
    ASSERT_EQ(Of(out)->InputConnectionCount(), 1);
    auto& bass = static_cast<PFBassline&>(Of(bassNode)->Processor());
    bass.volume.SetValue(1.0);
    bass.cutoffFreq.SetValue(1.0);
    bass.envMod.SetValue(0.0);
    bass.waveform.SetValue(PFBassline::kSquare);

    QTest::mouseClick(Pane(), Qt::LeftButton, {}, Body(bassNode));
    QTest::mouseDClick(Pane(), Qt::LeftButton, {}, Body(bassNode));
    TBasslineForm* form = nullptr;
    for (TContraptionForm* f : TContraptionForm::LiveForms()) {
        if (auto* b = qobject_cast<TBasslineForm*>(f))
            form = b;
    }
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->isVisible());
    TBasslineGrid* grid = form->SequenceGrid();
    for (int step = 0; step < PFBassline::kSteps; ++step) {
        if (step != 0 && step != 3 && step != 4 && step != 9)
            QTest::mouseClick(grid, Qt::LeftButton, {}, grid->CellRect(step, 0).center());
    }
    ASSERT_EQ(bass.gates.Get(), 0x0219);

    Click("EnableAudioToolButton");
    ASSERT_TRUE(engine->IsAudioEnabled()) << (prompter.boxes.empty() ? "" : prompter.boxes[0].text.toStdString());
    Click("PlayToolButton");
    ASSERT_TRUE(Doc().IsPlaying());

    constexpr double kTick = 918.75;
    const int gaps[4] = {18, 6, 30, 42};
    constexpr double kTolerance = 8.0;    // frames: where the attack first shows varies a little
    const std::size_t window = 2 * 88200 + 6000; // two bars: a whole one begins in it
    const uint64_t from = ear.Frames() + 44100 / 2;
    std::string last = "nothing heard";
    bool heard = false;
    const auto end = Clock::now() + std::chrono::seconds(40);
    uint64_t next = from;
    while (!heard && Clock::now() < end) {
        if (ear.Frames() < next + window) {
            QTest::qWait(50);
            continue;
        }
        const std::vector<float> x = ear.Last(window);
        next = ear.Frames();
        const std::vector<std::size_t> onsets = Onsets(x, 2e-3f, 1000);
        last = "onsets at";
        for (std::size_t o : onsets)
            last += " " + std::to_string(o);
        for (std::size_t j = 0; j + 4 < onsets.size() && !heard; ++j) {
            bool fits = true;
            for (int g = 0; g < 4; ++g) {
                const double gap = static_cast<double>(onsets[j + g + 1] - onsets[j + g]);
                fits = fits && std::abs(gap - gaps[g] * kTick) <= kTolerance;
            }
            // Each note lasts three ticks and its release: the sound ends before the next onset.
            for (int g = 0; g < 4 && fits; ++g) {
                std::size_t i = onsets[j + g];
                std::size_t lastLoud = i;
                for (; i < onsets[j + g + 1]; ++i) {
                    if (std::abs(x[i]) > 2e-3f)
                        lastLoud = i;
                }
                const double length = static_cast<double>(lastLoud - onsets[j + g]);
                fits = length >= 3 * kTick - kTolerance && length <= 3 * kTick + 700 + kTolerance;
                if (!fits)
                    last += "; a note of " + std::to_string(lastLoud - onsets[j + g]) + " frames";
            }
            heard = fits;
        }
    }
    EXPECT_TRUE(heard) << last;

    // Stopped, the bass line is silent.
    Click("StopToolButton");
    EXPECT_FALSE(Doc().IsPlaying());
    Heard silence;
    EXPECT_TRUE(HearSilence(ear, 110.0, silence)) << "peak " << silence.other;
    Click("EnableAudioToolButton");
    EXPECT_FALSE(engine->IsAudioEnabled());
    EXPECT_TRUE(prompter.boxes.empty()) << prompter.boxes[0].text.toStdString();
}

} // namespace

namespace {

// A click on a tree item, as the user selects it.
void ClickItem(QTreeWidget* tree, QTreeWidgetItem* item)
{
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}

} // namespace

// Controllers moved on a JACK MIDI port of the test are learned in the mapping dialogs: one bound
// to the generator's frequency by the quick-map dialog and shaped by limits, smoothing and a curve
// point on the modulation dialog's mapping page; one bound to its volume by learning in the
// modulation dialog. What is heard on the loop-back device follows each, through the curve, and
// does so again once the document was saved and opened.
TEST_F(FirstSound, ControllersLearnedInTheMappingDialogsTurnTheToneAndAreSavedWithTheDocument)
{
    jacktest::ClockSender sender;
    ASSERT_TRUE(sender.Ok());
    Ear ear("pf_mapping_ear");
    ASSERT_TRUE(ear.Ok());
    ASSERT_NO_FATAL_FAILURE(Start("loopdev4", {}, true));
    ASSERT_TRUE(ear.Listen("loopdev4:out_1"));
    const int port = engine->ControllersInput().FindDevice(sender.PortName());
    ASSERT_GE(port, 0);
    engine->SetMidiDevices(port, port);
    window->ControlMenuAboutToShow();
    window->Item("EnableMIDIControllersItem")->trigger();
    ASSERT_TRUE(engine->IsMidiControllersEnabled());

    PFContraption* gen = Doc().CreateContraptionByType("TestGen");
    PFContraption* out = Doc().CreateContraptionByType("SoundOut");
    ASSERT_TRUE(gen && out);
    Doc().Connect(*gen, 0, *out, 0);
    window->RebuildPatcherFromDocument();
    auto* tone = &static_cast<PFTestSignalGenerator&>(gen->Processor());
    tone->amplitude.SetValue(0.5);
    tone->frequency.SetValue(440.0);
    gen->ShowForm();
    TTestGenForm* form = GeneratorWindow();
    ASSERT_NE(form, nullptr);
    Click("EnableAudioToolButton");
    ASSERT_TRUE(engine->IsAudioEnabled());
    Heard heard;
    ASSERT_TRUE(HearTone(ear, 440.0, 700.0, 0.5, 0.05, heard)) << heard.Text(440.0, 700.0);

    // Quick-map on the frequency field: the next controller moved (70, a 7-bit one) is learned
    // and the dialog closes by itself.
    bool learned = false;
    dialogs.actions.push_back([&](QDialog& d) {
        auto* dialog = qobject_cast<TQuickMapMIDIForm*>(&d);
        ASSERT_NE(dialog, nullptr);
        d.show();
        ASSERT_TRUE(dialog->AutoLearn());
        learned = jacktest::SendUntilSeen([&] { sender.Control(70, 64); },
                                          [&] {
                                              QApplication::processEvents();
                                              return !dialog->isVisible();
                                          });
    });
    ASSERT_TRUE(pf::test::PickFromPopupMenu(form->FrequencyEdit(), "Quick-map MIDI Controller..."));
    ASSERT_TRUE(learned);
    EXPECT_EQ(dialogs.shown.back(), "QuickMapMIDIForm");
    const int frequencyIndex = gen->Properties().IndexOf("Frequency");
    auto* frequency =
        dynamic_cast<PFContinuousPropertyController*>(gen->Controllers().ExistingController(frequencyIndex));
    ASSERT_NE(frequency, nullptr);
    EXPECT_EQ(frequency->PrimaryClient()->Kind(), MidiSourceControl7);
    EXPECT_EQ(frequency->PrimaryClient()->Number(), 70);

    // Its mapping page: limits 300 to 1100 Hz, a glide of a fifth of a second, and the curve bent
    // down to a quarter at mid height (a point added on the diagonal and dragged left).
    dialogs.actions.push_back([&](QDialog& d) {
        auto* dialog = qobject_cast<TConfigAutomationForm*>(&d);
        ASSERT_NE(dialog, nullptr);
        d.show();
        dialog->Pages()->setCurrentIndex(1);
        EXPECT_EQ(dialog->Continuous(), frequency);
        KSNumberEdit* upper = dialog->UpperLimitEdit();
        upper->OnChange(upper, 1100.0);
        KSNumberEdit* lower = dialog->LowerLimitEdit();
        lower->OnChange(lower, 300.0);
        dialog->SmoothingEdit()->OnChange(dialog->SmoothingEdit(), 0.2);
        pf::MappingCurveEditor* curve = dialog->CurveEditor();
        QWidget* box = curve->PaintBox();
        const QPoint middle(curve->OffX() + 64, curve->OffY() + 64);
        QTest::mousePress(box, Qt::LeftButton, {}, middle);
        QTest::mouseMove(box, middle - QPoint(32, 0));
        QTest::mouseRelease(box, Qt::LeftButton, {}, middle - QPoint(32, 0));
        dialog->CloseClick();
    });
    ASSERT_TRUE(pf::test::PickFromPopupMenu(form->FrequencyEdit(), "Setup Modulation..."));
    EXPECT_EQ(frequency->Curve().Points(), (std::vector<MIDIMappingPoint>{{0, 0.0}, {8192, 0.25}, {16384, 1.0}}));
    EXPECT_EQ(frequency->SmoothingTime(), 0.2f);
    EXPECT_TRUE(Doc().IsModified());

    // Controller 70 at 64 (8192 of 16384) is a quarter of the way, 500 Hz; straight it would be
    // 700 Hz.
    auto frequencyNear = [&](double hz) {
        return jacktest::SendUntilSeen([&] { sender.Control(70, 64); },
                                       [&] { return std::abs(tone->frequency.Get() - hz) < 0.5; });
    };
    EXPECT_TRUE(frequencyNear(500.0)) << tone->frequency.Get();
    EXPECT_TRUE(HearTone(ear, 500.0, 700.0, 0.5, 0.05, heard)) << heard.Text(500.0, 700.0);

    // The volume, learned in the modulation dialog from the main menu: controller 21 (a 14-bit
    // pair), down to a quarter.
    learned = false;
    dialogs.actions.push_back([&](QDialog& d) {
        auto* dialog = qobject_cast<TConfigAutomationForm*>(&d);
        ASSERT_NE(dialog, nullptr);
        d.show();
        QTreeWidgetItem* volume = dialog->ItemOf(*gen, gen->Properties().IndexOf("Amplitude"));
        ASSERT_NE(volume, nullptr);
        ClickItem(dialog->Tree(), volume->parent());
        volume->parent()->setExpanded(true);
        ClickItem(dialog->Tree(), volume);
        ASSERT_EQ(dialog->Tree()->currentItem(), volume);
        dialog->PrimaryRow()->QuickMapButton()->Click();
        learned = jacktest::SendUntilSeen([&] { sender.Control(21, 32); },
                                          [&] {
                                              QApplication::processEvents();
                                              return !dialog->PrimaryRow()->QuickMapButton()->Down();
                                          });
        dialog->CloseClick();
    });
    window->Item("ConfigureModulationItem")->trigger();
    ASSERT_TRUE(learned);
    PFPropertyController* amplitude = gen->Controllers().ExistingController(gen->Properties().IndexOf("Amplitude"));
    ASSERT_NE(amplitude, nullptr);
    EXPECT_EQ(amplitude->PrimaryClient()->Kind(), MidiSourceControl14);
    EXPECT_EQ(amplitude->PrimaryClient()->Number(), 21);
    EXPECT_TRUE(jacktest::SendUntilSeen([&] { sender.Control(21, 32); },
                                        [&] { return std::abs(tone->amplitude.Get() - 0.25) < 0.01; }))
        << tone->amplitude.Get();
    EXPECT_TRUE(HearTone(ear, 500.0, 700.0, 0.25, 0.03, heard)) << heard.Text(500.0, 700.0);

    // Saved, a new document, the saved one opened: both bindings and the frequency's mapping hold.
    chooser.answers.push_back(dir.filePath("mapped.pfz"));
    window->FileSaveAs();
    ASSERT_FALSE(Doc().IsModified());
    window->FileNew();
    ASSERT_EQ(Doc().ContraptionCount(), 0);
    chooser.answers.push_back(dir.filePath("mapped.pfz"));
    window->FileOpen();
    ASSERT_EQ(Doc().ContraptionCount(), 2);
    gen = Doc().GetContraption(0);
    ASSERT_EQ(gen->TypeName(), "TestGen");
    tone = &static_cast<PFTestSignalGenerator&>(gen->Processor());
    ASSERT_TRUE(engine->IsAudioEnabled());
    // Controller 70 at 127 (16256): 0.25 + 0.75 x 8064 / 8192 of the way from 300 to 1100 Hz.
    const double top = 300.0 + (0.25 + 0.75 * 8064.0 / 8192.0) * 800.0;
    EXPECT_TRUE(jacktest::SendUntilSeen([&] { sender.Control(70, 127); },
                                        [&] { return std::abs(tone->frequency.Get() - top) < 0.5; }))
        << tone->frequency.Get();
    EXPECT_TRUE(jacktest::SendUntilSeen([&] { sender.Control(21, 96); },
                                        [&] { return std::abs(tone->amplitude.Get() - 0.75) < 0.01; }))
        << tone->amplitude.Get();
    EXPECT_TRUE(HearTone(ear, top, 500.0, 0.75, 0.06, heard)) << heard.Text(top, 500.0);
    EXPECT_TRUE(prompter.boxes.empty()) << prompter.boxes[0].text.toStdString();
    Click("EnableAudioToolButton");
    window->Item("EnableMIDIControllersItem")->trigger();
}

namespace {

// The automation of a test generator's frequency, drawn with the mouse in the automation window:
// the tone heard follows the breakpoints as the song plays through them (each stretch held by the
// loop, so the sound is judged on steady tones); the volume knob turned while recording is armed
// leaves breakpoints; saved and opened again, the lists and the panels are the same.
TEST_F(FirstSound, DrawnAutomationIsHeardRecordedSavedAndOpenedAgain)
{
    Ear ear("pf_automation_ear");
    ASSERT_TRUE(ear.Ok());
    pf::ShellServices services;
    services.automation = pf::MakeAutomationView();
    ASSERT_NO_FATAL_FAILURE(Start("loopdev4", std::move(services)));
    ASSERT_TRUE(ear.Listen("loopdev4:out_1"));
    window->resize(1000, 900);
    window->SetAutomationPaneVisible(true);
    window->Content()->Layout().SetAutomationHeight(420);
    window->Content()->Apply();
    QCoreApplication::processEvents();
    auto* automation = window->findChild<TAutomationForm*>();
    ASSERT_NE(automation, nullptr);

    KSPatcherNode* gen = Create("TestGen", {30, 20});
    KSPatcherNode* out = Create("SoundOut", {30, 140});
    ASSERT_TRUE(gen && out);
    Connect(gen, 0, out, 0);
    Connect(gen, 0, out, 1);
    PFContraption* generator = Of(gen);
    auto& tone = static_cast<PFTestSignalGenerator&>(generator->Processor());
    QTest::mouseClick(Pane(), Qt::LeftButton, {}, Body(gen));
    QTest::mouseDClick(Pane(), Qt::LeftButton, {}, Body(gen));
    TTestGenForm* form = GeneratorWindow();
    ASSERT_NE(form, nullptr);
    KSDWKnob* knob = form->VolumeKnob();
    Drag(knob, QPoint(knob->width() / 2, knob->height() / 2), 60);
    ASSERT_NEAR(tone.amplitude.Get(), 0.6, 0.011);

    // "Automate" on the frequency, as the parameter menu runs it.
    const int frequencyIndex = 1;
    ASSERT_EQ(generator->Properties().GetPropertyInfo(frequencyIndex).Name(), "Frequency");
    PFPropertyController* controller = nullptr;
    {
        SGLock lock(Doc().GraphLock());
        controller = generator->Controllers().GetController(frequencyIndex);
    }
    auto* frequency = dynamic_cast<PFDoublePropertyController*>(controller);
    ASSERT_NE(frequency, nullptr);
    ASSERT_TRUE(pf::GetParameterMenuServices().addAutomationChannel);
    pf::GetParameterMenuServices().addAutomationChannel(*frequency);
    ASSERT_EQ(automation->Panels().size(), 1u);
    KSTimelinePanel* editor = automation->Panels()[0]->Editor();
    ASSERT_TRUE(editor->isVisible());

    // Three breakpoints with the mouse: the first (at time 0) dragged to a row, one planted on
    // the level line at beat 4 (the same row, so the same value), one planted at beat 6 and
    // dragged up: a steady tone, then a glide to a higher steady tone.
    const int rowA = editor->ValueToRow(1000.0);
    const int rowB = editor->ValueToRow(3000.0);
    const QPoint first(editor->TimeToColumn(0.0), editor->ValueToRow(frequency->Breakpoints()[0].value));
    Press(editor, first);
    Move(editor, QPoint(first.x(), rowA));
    Release(editor, QPoint(first.x(), rowA));
    for (const QPoint at : {QPoint(editor->TimeToColumn(96.0), rowA), QPoint(editor->TimeToColumn(144.0), rowA)}) {
        Press(editor, at);
        Release(editor, at);
    }
    ASSERT_EQ(frequency->Breakpoints().Count(), 3);
    const QPoint last(editor->TimeToColumn(144.0), rowA);
    Press(editor, last);
    Move(editor, QPoint(last.x(), (rowA + rowB) / 2));
    Move(editor, QPoint(last.x(), rowB));
    Release(editor, QPoint(last.x(), rowB));
    const std::vector<PFDoubleBreakpoint> drawn = frequency->Breakpoints().Items();
    ASSERT_EQ(drawn.size(), 3u);
    const double fA = drawn[0].value, fB = drawn[2].value;
    EXPECT_EQ(drawn[1].value, fA);
    EXPECT_GT(fB - fA, 1000.0);
    EXPECT_TRUE(Doc().IsModified());

    // Played: looping the steady first stretch, the tone is the first value; looping a stretch
    // after the last breakpoint, it is the last.
    Doc().SetLoopRange(0.0, 72.0);
    Doc().EnableLoop();
    Click("EnableAudioToolButton");
    ASSERT_TRUE(engine->IsAudioEnabled());
    Click("PlayToolButton");
    ASSERT_TRUE(Doc().IsPlaying());
    Heard heard;
    EXPECT_TRUE(HearTone(ear, fA, fB, 0.6, 0.06, heard)) << heard.Text(fA, fB);
    Doc().SetLoopRange(192.0, 288.0);
    Doc().SetSongPosition(192.0);
    EXPECT_TRUE(HearTone(ear, fB, fA, 0.6, 0.06, heard)) << heard.Text(fB, fA);
    EXPECT_TRUE(QTest::qWaitFor([&] { return automation->PlayTime() >= 192.0; }, 5000))
        << "the play cursor follows the song";

    // Recording armed on the volume's channel: the knob turned while playing leaves breakpoints.
    PFPropertyController* volumeController = nullptr;
    {
        SGLock lock(Doc().GraphLock());
        volumeController = generator->Controllers().GetController(0);
    }
    auto* volume = dynamic_cast<PFDoublePropertyController*>(volumeController);
    ASSERT_NE(volume, nullptr);
    window->Services().automation->AddChannel(*volume);
    ASSERT_EQ(automation->Panels().size(), 2u);
    TToolbarButtonKS* record = automation->Panels()[1]->RecordButton();
    record->SetDown(true);
    record->OnClick(record);
    ASSERT_EQ(volume->Mode(), AutomationRecord);
    Doc().EnableAutomationRecord();
    Drag(knob, QPoint(knob->width() / 2, knob->height() / 2), -30);
    const double turned = tone.amplitude.Get();
    ASSERT_LT(turned, 0.55);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            SGLock lock(Doc().GraphLock());
            return volume->Breakpoints().Count() >= 2 && volume->Breakpoints().Back().value == turned;
        },
        10000))
        << volume->Breakpoints().Count();
    EXPECT_EQ(volume->DroppedRecords(), 0u);
    Doc().DisableAutomationRecord();
    record->SetDown(false);
    record->OnClick(record);
    Click("StopToolButton");
    Click("EnableAudioToolButton");
    ASSERT_FALSE(engine->IsAudioEnabled());

    // Saved and opened again: the same lists, the same panels in the same order and heights.
    const std::vector<PFDoubleBreakpoint> frequencyList = frequency->Breakpoints().Items();
    const std::vector<PFDoubleBreakpoint> volumeList = volume->Breakpoints().Items();
    std::vector<std::pair<QString, int>> panels;
    for (const PFAutomationChannelPanel* p : automation->Panels())
        panels.emplace_back(p->Editor()->Caption(), p->height());
    chooser.answers.push_back(dir.filePath("automation.pfz"));
    window->FileSaveAs();
    ASSERT_FALSE(Doc().IsModified());
    window->FileNew();
    EXPECT_TRUE(automation->Panels().empty());
    chooser.answers.push_back(dir.filePath("automation.pfz"));
    window->FileOpen();
    ASSERT_EQ(Doc().ContraptionCount(), 2);
    std::vector<std::pair<QString, int>> reopened;
    for (const PFAutomationChannelPanel* p : automation->Panels())
        reopened.emplace_back(p->Editor()->Caption(), p->height());
    EXPECT_EQ(reopened, panels);
    ASSERT_EQ(automation->Panels().size(), 2u);
    auto* frequencyAgain = dynamic_cast<PFDoublePropertyController*>(&automation->Panels()[0]->Controller());
    auto* volumeAgain = dynamic_cast<PFDoublePropertyController*>(&automation->Panels()[1]->Controller());
    ASSERT_TRUE(frequencyAgain && volumeAgain);
    // The document keeps numbers to six significant digits.
    const auto same = [](const std::vector<PFDoubleBreakpoint>& a, const std::vector<PFDoubleBreakpoint>& b) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::abs(a[i].time - b[i].time) > 1e-5 * std::max(1.0, std::abs(b[i].time)) ||
                std::abs(a[i].value - b[i].value) > 1e-5 * std::max(1.0, std::abs(b[i].value)))
                return false;
        return true;
    };
    EXPECT_TRUE(same(frequencyAgain->Breakpoints().Items(), frequencyList));
    EXPECT_TRUE(same(volumeAgain->Breakpoints().Items(), volumeList));
    EXPECT_EQ(volumeAgain->Mode(), AutomationPlay);
    EXPECT_TRUE(prompter.boxes.empty()) << prompter.boxes[0].text.toStdString();
}

using jacktest::FixtureServer;

// The server dies while the tone plays. Switching audio off right then returns (a hang would run
// into the test's time limit); Enable Audio says the server is not running and waits; a new server
// of the same name is taken by itself and the tone is heard again; the server dies once more while
// the transport plays and audio turns itself off, the window saying why, the transport stopped
// (Play not down), and the window closes.
std::string ServerDownText()
{
    return "The JACK server \"" + std::string(std::getenv("JACK_DEFAULT_SERVER")) + "\" is not running.";
}

TEST_F(FirstSound, AudioLetsGoOfADeadServerAndTakesANewOneOfItsName)
{
    FixtureServer server;
    ASSERT_TRUE(server.Known()) << "the fixture's script, folder and loop-back program are not given";
    auto ear = std::make_unique<Ear>("pf_server_death_ear");
    ASSERT_TRUE(ear->Ok());
    ASSERT_NO_FATAL_FAILURE(Start("loopdev5"));
    ASSERT_TRUE(ear->Listen("loopdev5:out_1"));
    ASSERT_TRUE(ToneIntoSoundOut(440.0));
    window->RebuildPatcherFromDocument();
    QAction* audioItem = window->Item("EnableAudioItem");
    auto* audioButton = window->findChild<TToolbarButtonKS*>(QStringLiteral("EnableAudioToolButton"));
    ASSERT_TRUE(audioItem && audioButton);

    Click("EnableAudioToolButton");
    ASSERT_TRUE(engine->IsAudioEnabled()) << (prompter.boxes.empty() ? "" : prompter.boxes[0].text.toStdString());
    Heard heard;
    ASSERT_TRUE(HearTone(*ear, 440.0, 550.0, 0.5, 0.05, heard)) << heard.Text(440.0, 550.0);

    ASSERT_TRUE(server.Kill());
    ear.release();  // NOLINT: its client belongs to the dead server and is left as it is
    // No event is handled in between: audio is still on when the item switches it off.
    ASSERT_TRUE(engine->IsAudioEnabled());
    audioItem->trigger();
    EXPECT_FALSE(engine->IsAudioEnabled());
    EXPECT_FALSE(audioItem->isChecked());
    EXPECT_FALSE(audioButton->Down());
    EXPECT_TRUE(prompter.boxes.empty()) << prompter.boxes[0].text.toStdString();

    audioItem->trigger();
    EXPECT_FALSE(engine->IsAudioEnabled());
    ASSERT_EQ(prompter.boxes.size(), 1u);
    EXPECT_EQ(prompter.boxes[0].text.toStdString(), "Audio could not be started.\n\n" + ServerDownText());
    prompter.boxes.clear();

    ASSERT_TRUE(server.Restart());
    ear = std::make_unique<Ear>("pf_server_death_ear");
    ASSERT_TRUE(ear->Ok());
    ASSERT_TRUE(ear->Listen("loopdev5:out_1"));
    // Audio was asked for and waits: it takes the new server by itself.
    EXPECT_TRUE(engine->IsAudioWaiting());
    EXPECT_TRUE(QTest::qWaitFor([&] { return engine->IsAudioEnabled(); }, 30000));
    ASSERT_TRUE(engine->IsAudioEnabled()) << (prompter.boxes.empty() ? "" : prompter.boxes[0].text.toStdString());
    EXPECT_TRUE(audioItem->isChecked());
    EXPECT_TRUE(HearTone(*ear, 440.0, 550.0, 0.5, 0.05, heard)) << heard.Text(440.0, 550.0);
    Click("PlayToolButton");
    ASSERT_TRUE(Doc().IsPlaying());

    ASSERT_TRUE(server.Kill());
    ear.release();  // NOLINT: as above
    EXPECT_TRUE(QTest::qWaitFor([&] { return !engine->IsAudioEnabled(); }, 30000));
    EXPECT_FALSE(audioItem->isChecked());
    EXPECT_FALSE(audioButton->Down());
    EXPECT_FALSE(Doc().IsPlaying());
    EXPECT_FALSE(window->ToolButton("PlayToolButton")->Down()) << "Play stays down without the devices";
    EXPECT_EQ(window->StatusPanel(1)->text().toStdString(),
              "Audio turned itself off. Sound output: The sound server has stopped.");
    EXPECT_TRUE(prompter.boxes.empty()) << prompter.boxes[0].text.toStdString();
    prompter.answers.push_back(pf::PromptAnswer::No);  // the new patch is not saved
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
}

// The program started while its server is not running, its output device and its MIDI controllers'
// source saved by name (the source as stored before JACK's were marked): Enable Audio and Play stay
// off (the item and the buttons up), the box names the server, the status bar says that audio waits
// for its device, and Settings names the server that is not running. Once the server runs, with the
// MIDI source started after the program, audio starts by itself on the saved device (the tone is
// heard, the status bar clears) and the Control menu offers Enable MIDI Controllers, which takes the
// source.
TEST_F(FirstSound, AServerStartedAfterTheProgramPlaysOnEnableAudio)
{
    FixtureServer server;
    ASSERT_TRUE(server.Known()) << "the fixture's script, folder and loop-back program are not given";
    ASSERT_TRUE(server.Kill());
    engine = std::make_unique<TRealTimeEngine>();
    pf::MemorySettingsStore saved;
    saved.WriteText("WaveStream", "OutDevice0", "loopdev5");
    saved.WriteText("MidiAndSync", "ControllersDevice", "pf_late_keys:clock");
    engine->ReadSettings(saved);
    engine->WaveStream().SetOutputBuffers(4, 4096);
    ASSERT_EQ(engine->MissingOutputDevice(0), "loopdev5");
    EXPECT_EQ(engine->WaveStream().SoundServerText(), ServerDownText()) << "Settings would not name the server";
    window = std::make_unique<TMainForm>(*engine, *settings, pf::ShellServices{}, QStringList{}, dir.path(), &post);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(ToneIntoSoundOut(440.0));
    window->RebuildPatcherFromDocument();
    QAction* audioItem = window->Item("EnableAudioItem");
    auto* audioButton = window->findChild<TToolbarButtonKS*>(QStringLiteral("EnableAudioToolButton"));
    ASSERT_TRUE(audioItem && audioButton);

    Click("EnableAudioToolButton");
    EXPECT_FALSE(engine->IsAudioEnabled());
    EXPECT_TRUE(engine->IsAudioWaiting());
    EXPECT_FALSE(audioItem->isChecked());
    EXPECT_FALSE(audioButton->Down());
    ASSERT_EQ(prompter.boxes.size(), 1u);
    EXPECT_EQ(prompter.boxes[0].text.toStdString(), "Audio could not be started.\n\n" + ServerDownText());
    EXPECT_EQ(window->StatusText()->FullText().toStdString(),
              "Audio waits for a sound device. " + ServerDownText());
    prompter.boxes.clear();
    Click("PlayToolButton");
    EXPECT_FALSE(Doc().IsPlaying());
    EXPECT_FALSE(window->ToolButton("PlayToolButton")->Down()) << "Play shows on while nothing plays";
    EXPECT_FALSE(window->Item("PlayItem")->isChecked());
    EXPECT_FALSE(audioButton->Down());
    prompter.boxes.clear();

    ASSERT_TRUE(server.Restart());
    jacktest::ClockSender late("pf_late_keys");
    ASSERT_TRUE(late.Ok());
    auto ear = std::make_unique<Ear>("pf_late_server_ear");
    ASSERT_TRUE(ear->Ok());
    ASSERT_TRUE(ear->Listen("loopdev5:out_1"));
    // No click: the window's watch takes the server, the device and the source.
    EXPECT_TRUE(QTest::qWaitFor([&] { return engine->IsAudioEnabled(); }, 30000)) << "audio does not start by itself";
    EXPECT_TRUE(audioItem->isChecked());
    EXPECT_TRUE(audioButton->Down());
    Heard heard;
    EXPECT_TRUE(HearTone(*ear, 440.0, 550.0, 0.5, 0.05, heard)) << heard.Text(440.0, 550.0);
    EXPECT_TRUE(window->StatusText()->FullText().isEmpty()) << window->StatusText()->FullText().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return engine->ControllersInput().DeviceIndex() >= 0; }, 30000))
        << "the MIDI source is not taken";
    window->ControlMenuAboutToShow();
    EXPECT_TRUE(window->Item("EnableMIDIControllersItem")->isEnabled()) << "Enable MIDI Controllers is greyed";
    Click("EnableMidiControllersToolButton");
    ASSERT_TRUE(engine->IsMidiControllersEnabled()) << (prompter.boxes.empty() ? "" : prompter.boxes[0].text.toStdString());
    const KSMidiIn& keys = engine->ControllersInput();
    ASSERT_GE(keys.DeviceIndex(), 0);
    EXPECT_EQ(keys.DeviceNames()[static_cast<std::size_t>(keys.DeviceIndex())], "JACK: " + late.PortName());
    Click("EnableMidiControllersToolButton");
    Click("EnableAudioToolButton");
    prompter.answers.push_back(pf::PromptAnswer::No);  // the new patch is not saved
    EXPECT_TRUE(window->close());
}

// The program started while its server is not running, SoundOut's device saved by name: Enable
// Audio shows off and the status bar says that audio waits and why, naming the server, and so
// does the Settings window. Once the server runs, Settings shows SoundOut on the device, with
// nothing to apply: OK starts audio (the window's own watch is held still here, so that only OK
// can), and the tone is heard on the device.
TEST_F(FirstSound, SettingsOkStartsAudioThatWaitsOnTheDeviceItShows)
{
    FixtureServer server;
    ASSERT_TRUE(server.Known()) << "the fixture's script, folder and loop-back program are not given";
    ASSERT_TRUE(server.Kill());
    engine = std::make_unique<TRealTimeEngine>();
    pf::MemorySettingsStore saved;
    saved.WriteText("WaveStream", "OutDevice0", "loopdev6");
    engine->ReadSettings(saved);
    engine->WaveStream().SetOutputBuffers(4, 4096);
    window = std::make_unique<TMainForm>(*engine, *settings, pf::ShellServices{}, QStringList{}, dir.path(), &post);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto* watch = window->findChild<QTimer*>(QStringLiteral("DeviceWatch"));
    ASSERT_NE(watch, nullptr);
    watch->stop();
    ASSERT_TRUE(ToneIntoSoundOut(440.0));
    window->RebuildPatcherFromDocument();
    QAction* audioItem = window->Item("EnableAudioItem");

    Click("EnableAudioToolButton");
    prompter.boxes.clear();
    EXPECT_TRUE(engine->IsAudioWaiting());
    EXPECT_FALSE(audioItem->isChecked()) << "audio shows on while nothing plays";
    EXPECT_EQ(window->StatusText()->FullText().toStdString(),
              "Audio waits for a sound device. " + ServerDownText());
    {
        TSettingsForm form(*engine, window.get());
        form.FormShow();
        EXPECT_FALSE(form.OutServerLabel()->isHidden());
        EXPECT_EQ(form.OutServerLabel()->text().toStdString(), ServerDownText());
        EXPECT_EQ(form.InServerLabel()->text().toStdString(), ServerDownText());
        form.OkButton()->click();
        EXPECT_FALSE(engine->IsAudioEnabled());
        EXPECT_TRUE(prompter.boxes.empty()) << "OK with no device there complains";
    }

    ASSERT_TRUE(server.Restart());
    auto ear = std::make_unique<Ear>("pf_settings_ok_ear");
    ASSERT_TRUE(ear->Ok());
    ASSERT_TRUE(ear->Listen("loopdev6:out_1"));
    TSettingsForm form(*engine, window.get());
    form.FormShow();
    EXPECT_TRUE(form.OutServerLabel()->isHidden()) << form.OutServerLabel()->text().toStdString();
    EXPECT_EQ(form.OutputGrid()->item(0, 1)->text().toStdString(), " loopdev6");
    EXPECT_FALSE(form.ApplyButton()->isEnabled());
    EXPECT_TRUE(engine->IsAudioWaiting());
    form.OkButton()->click();
    EXPECT_TRUE(prompter.boxes.empty()) << prompter.boxes[0].text.toStdString();
    window->UpdateTransportControls();
    ASSERT_TRUE(engine->IsAudioEnabled()) << "OK does not start the device it shows";
    EXPECT_TRUE(audioItem->isChecked());
    Heard heard;
    EXPECT_TRUE(HearTone(*ear, 440.0, 550.0, 0.5, 0.05, heard)) << heard.Text(440.0, 550.0);
    EXPECT_TRUE(window->StatusText()->FullText().isEmpty()) << window->StatusText()->FullText().toStdString();
    Click("EnableAudioToolButton");
    prompter.answers.push_back(pf::PromptAnswer::No);  // the new patch is not saved
    EXPECT_TRUE(window->close());
}

// True once a client of that name is on the server, within a generous time.
bool AwaitClient(const char* name)
{
    jack_status_t status{};
    jack_client_t* probe = jack_client_open("pf_client_probe", JackNoStartServer, &status);
    if (!probe)
        return false;
    bool seen = false;
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (!seen && Clock::now() < end) {
        char* uuid = jack_get_uuid_for_client_name(probe, name);
        seen = uuid != nullptr;
        jack_free(uuid);
        if (!seen)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    jack_client_close(probe);
    return seen;
}

// The built program, in a fresh home whose settings have Overdrive off, its standard error kept.
class ProgramRun {
public:
    ProgramRun()
    {
        const char* program = std::getenv("PF_PEBBLEFUZZ");
        if (!program || !*program || !home_.isValid())
            return;
        const std::string root = home_.path().toStdString();
        const std::string config = root + "/config";
        settingsFile_ = config + "/Larkspurworks/Pebblefuzz.conf";
        errors_ = root + "/stderr.txt";
        if (!QDir().mkpath(QString::fromStdString(config + "/Larkspurworks")))
            return;
        {
            std::ofstream seed(settingsFile_);
            seed << "[WaveStream]\nOverdrive=0\n";
        }
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_", 0) != 0)
                env.push_back(entry);
        }
        env.push_back("HOME=" + root);
        env.push_back("XDG_CONFIG_HOME=" + config);
        env.push_back("XDG_DATA_HOME=" + root + "/data");
        env.push_back("XDG_CACHE_HOME=" + root + "/cache");
        env.push_back("QT_QPA_PLATFORM=offscreen");
        std::vector<char*> envp;
        for (std::string& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        std::string programPath = program;
        char* argv[] = {programPath.data(), nullptr};
        if (posix_spawn(&child_, program, &actions, nullptr, argv, envp.data()) != 0)
            child_ = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ProgramRun()
    {
        if (child_ > 0 && !ended_) {
            ::kill(child_, SIGKILL);
            waitpid(child_, &status_, 0);
        }
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    bool Started() const { return child_ > 0; }
    // Sends SIGTERM; true when the program ended within `limit` (only a hang runs out of it).
    bool Terminate(std::chrono::seconds limit)
    {
        ::kill(child_, SIGTERM);
        const auto end = Clock::now() + limit;
        while (!ended_ && Clock::now() < end) {
            ended_ = waitpid(child_, &status_, WNOHANG) == child_;
            if (!ended_)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return ended_;
    }
    int Status() const { return status_; }
    std::string Printed() const
    {
        std::ifstream file(errors_);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    std::string Settings() const
    {
        std::ifstream file(settingsFile_);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    QTemporaryDir home_;
    std::string settingsFile_, errors_;
    pid_t child_ = 0;
    int status_ = 0;
    bool ended_ = false;
};

// The program's end after SIGTERM: by itself, with status 0 and its settings written.
void ExpectCleanEnd(ProgramRun& run, std::chrono::seconds limit)
{
    const bool ended = run.Terminate(limit);
    const int status = run.Status();
    EXPECT_TRUE(ended) << "SIGTERM did not end the program";
    if (!ended)
        return;
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n"
                                   << run.Printed();
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << run.Printed();
    const std::string settings = run.Settings();
    EXPECT_NE(settings.find("OutputBufferCount="), std::string::npos) << settings;
    EXPECT_NE(settings.find("Overdrive=0"), std::string::npos) << settings;
}

// The program itself, audio and MIDI off: its server dies (and in the second run a new one of the
// same name starts meanwhile), and SIGTERM still ends it with status 0 and its settings written.
TEST(ServerDeath, TheProgramQuitsCleanlyWithItsSettingsWrittenAfterItsServerDied)
{
    FixtureServer server;
    ASSERT_TRUE(server.Known());
    for (bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "a new server meanwhile" : "no server");
        ProgramRun run;
        ASSERT_TRUE(run.Started()) << "PF_PEBBLEFUZZ names no program that starts";
        // Up once its client of the server is.
        const bool up = AwaitClient("Pebblefuzz");
        EXPECT_TRUE(up) << "the program's client did not show on the server";
        ASSERT_TRUE(server.Kill());
        if (restarted) {
            ASSERT_TRUE(server.Restart());
        }
        ExpectCleanEnd(run, std::chrono::seconds(60));  // a minute: only a hang runs out of it
        if (!restarted) {
            ASSERT_TRUE(server.Restart());
        }
    }
}

// The program started while its server is stopped (it does not answer, and never does during the
// test): the program does not wait on it without end, so SIGTERM ends it with status 0 and its
// settings written, within 10 s. A start that waited on the server would never end meanwhile.
TEST(ServerHang, TheProgramStartsAndEndsOnSigtermWhileItsServerIsStopped)
{
    FixtureServer server;
    ASSERT_TRUE(server.Known());
    ASSERT_TRUE(server.Stop());
    {
        ProgramRun run;
        ASSERT_TRUE(run.Started()) << "PF_PEBBLEFUZZ names no program that starts";
        // Time to get past the start (the deadline on the server is two seconds a call) and show.
        std::this_thread::sleep_for(std::chrono::seconds(5));
        ExpectCleanEnd(run, std::chrono::seconds(10));
    }
    ASSERT_TRUE(server.Continue());
    // A server that was stopped may have dropped its clients: the next tests get a fresh one.
    ASSERT_TRUE(server.Kill());
    ASSERT_TRUE(server.Restart());
}

} // namespace
