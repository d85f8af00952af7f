// The main window's transport over virtual sound devices: the buttons, checks and timers following
// the document and the engine, Play that cannot start audio, Space and Enter, the meter and
// CPU-load timers, the status bar when audio plays nothing, the meter and transport toolbars on
// other docks, and the level-meter dialog.

#include "MainWindowFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <rtmidi/RtMidi.h>

#include <cstdlib>

#include "app/CpuLoadPanel.h"
#include "app/StatusTextPanel.h"
#include "app/TransportText.h"
#include "app/TConfigLevelMetersForm.h"
#include "engine/SettingsStore.h"
#include "controls/KSMeter.h"
#include "controls/KSNumberEdit.h"
#include "engine/PFAux.h"
#include "modules/effects/MatrixFrm.h"
#include "modules/sources/PFTestSignalGenerator.h"
#include "platform/Clock.h"
#include "platform/Contracts.h"
#include "toolbars/Dock.h"
#include "toolbars/Toolbar.h"
#include "toolbars/ToolbarButton.h"

using namespace apptest;

namespace {

// A control of the window that takes the focus and keeps the keys it receives ("Ctrl+Space"; the
// modifier keys themselves left out).
struct KeyCounter : QWidget {
    explicit KeyCounter(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
    std::vector<std::string> keys;
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() != Qt::Key_Control)
            keys.push_back(QKeySequence(e->keyCombination()).toString().toStdString());
        e->accept();
    }
};

KeyCounter* FocusedControl(TMainForm& w)
{
    auto* control = new KeyCounter(w.Content());
    control->show();
    control->setFocus();
    EXPECT_EQ(QApplication::focusWidget(), control);
    return control;
}

class MainWindowTransport : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // One output device of four channels: SoundOut on its first pair, AuxOut1 on its second,
        // so the two pairs have meters of their own. A second one is not there yet.
        engine.reset();
        devices = std::make_shared<pf::VirtualWaveSystem>(
            std::vector<pf::VirtualWaveSystem::DeviceSetup>{},
            std::vector<pf::VirtualWaveSystem::DeviceSetup>{{"Out", 4}, {"Late Card", 2, true, false}});
        engine = std::make_unique<TRealTimeEngine>(devices, std::vector<pf::MidiPortInfo>{});
        engine->outDevice[1] = 1;
        log.engine = engine.get();
    }
    void TearDown() override
    {
        devices->StopRealTime();
        MainWindowFixture::TearDown();
    }

    TToolbarButtonKS* Button(const char* name) const { return window->ToolButton(name); }
    void Click(const char* button) const { QTest::mouseClick(Button(button), Qt::LeftButton, {}, QPoint(8, 8)); }

    // A test generator at an amplitude into an output pair (0 SoundOut, n AuxOut n).
    PFTestSignalGenerator& Tone(double amplitude, int pair)
    {
        PFContraption* gen = Doc().CreateContraptionByType("TestGen");
        PFContraption* out = Doc().CreateContraptionByType(pair == 0 ? "SoundOut" : "AuxOut" + std::to_string(pair));
        Doc().Connect(*gen, 0, *out, 0);
        Doc().Connect(*gen, 0, *out, 1);
        auto& tone = static_cast<PFTestSignalGenerator&>(gen->Processor());
        tone.amplitude.SetValue(amplitude);
        window->RebuildPatcherFromDocument();
        return tone;
    }

    // Runs the meter timer until the condition holds, the devices playing in real time.
    template <class Pred>
    bool TickUntil(Pred pred)
    {
        return QTest::qWaitFor(
            [&] {
                window->MeterUpdateTimerTimer();
                return pred();
            },
            10000);
    }

    struct State {
        bool playing;
        bool looping;
        bool audio;
    };
    void ExpectState(const State& s, const std::string& after) const
    {
        TMainForm& w = *window;
        SCOPED_TRACE(after);
        EXPECT_EQ(Doc().IsPlaying(), s.playing);
        EXPECT_EQ(Doc().IsLooping(), s.looping);
        EXPECT_EQ(engine->IsAudioEnabled(), s.audio);
        EXPECT_EQ(Button("PlayToolButton")->Down(), s.playing);
        EXPECT_EQ(w.Item("PlayItem")->isChecked(), s.playing);
        EXPECT_EQ(Button("LoopToolButton")->Down(), s.looping);
        EXPECT_EQ(w.Item("LoopItem")->isChecked(), s.looping);
        EXPECT_EQ(Button("EnableAudioToolButton")->Down(), s.audio);
        EXPECT_EQ(w.Item("EnableAudioItem")->isChecked(), s.audio);
        // Both timers run exactly while audio is on (no MIDI controllers here).
        EXPECT_EQ(w.MeterAndClockUpdate()->isActive(), s.audio);
        EXPECT_EQ(w.CPULoadUpdate()->isActive(), s.audio);
        EXPECT_EQ(w.CpuPanel()->OwnerDrawn(), s.audio);
        if (!s.audio) {
            EXPECT_TRUE(w.CpuPanel()->text().isEmpty());
            for (int i = 0; i < TMainForm::kMeters; ++i)
                EXPECT_EQ(w.Meter(i)->Values(0), 0.0f) << i;
        }
    }
};

} // namespace

TEST_F(MainWindowTransport, ButtonsChecksAndTimersFollowTheDocumentAndTheEngine)
{
    TMainForm& w = Start({}, LoggingServices());
    Tone(0.5, 0);
    ExpectState({false, false, false}, "start");

    struct Step {
        const char* what;
        std::function<void()> command;
        State after;
    };
    const Step steps[] = {
        // Play with audio off switches audio on first.
        {"Play button", [&] { Click("PlayToolButton"); }, {true, false, true}},
        // A second click on the down Play button keeps it down: the song plays on.
        {"Play button again", [&] { Click("PlayToolButton"); }, {true, false, true}},
        {"Loop button", [&] { Click("LoopToolButton"); }, {true, true, true}},
        {"Stop button", [&] { Click("StopToolButton"); }, {false, true, true}},
        {"Loop button again", [&] { Click("LoopToolButton"); }, {false, false, true}},
        {"Enable Audio button", [&] { Click("EnableAudioToolButton"); }, {false, false, false}},
        {"Play item", [&] { w.Item("PlayItem")->trigger(); }, {true, false, true}},
        {"Stop item", [&] { w.Item("StopItem")->trigger(); }, {false, false, true}},
        {"Enable Audio item", [&] { w.Item("EnableAudioItem")->trigger(); }, {false, false, false}},
        {"Enable Audio item again", [&] { w.Item("EnableAudioItem")->trigger(); }, {false, false, true}},
        {"Go to Start", [&] { Click("GTSToolButton"); }, {false, false, true}},
    };
    for (const Step& s : steps) {
        // A meter showing a level, which audio going off must clear.
        w.Meter(3)->SetValues(0, 0.5f);
        s.command();
        ExpectState(s.after, s.what);
    }
    // The loop command tells the automation window each time.
    EXPECT_EQ(std::count(automation->cursor.begin(), automation->cursor.end(), "loop"), 2);
    // Play from the start and Go to Start put the play cursor at 0.
    EXPECT_EQ(std::count(automation->cursor.begin(), automation->cursor.end(), "at 0 fixed"), 2);
    // Buttons that do nothing yet.
    EXPECT_FALSE(Button("RecordToolButton")->isEnabled());
    EXPECT_FALSE(Button("GTEToolButton")->isEnabled());
}

TEST_F(MainWindowTransport, GoToStartStopsAndRewindsTheClock)
{
    TMainForm& w = Start();
    Doc().SetSongPosition(440.0);  // beat 18
    w.UpdateTimecode();
    EXPECT_EQ(w.TimecodePanel()->text().toStdString(), "5 \u00B7 3");
    Doc().Play();
    Click("GTSToolButton");
    EXPECT_FALSE(Doc().IsPlaying());
    EXPECT_EQ(Doc().SongPosition(), 0.0);
    EXPECT_EQ(w.TimecodePanel()->text().toStdString(), "1 \u00B7 1");
}

// Each way of playing, with a sound device that refuses to open: audio is reported and stays off,
// and the transport stays stopped, as the buttons say.
class PlayWithoutDevice : public MainWindowTransport,
                          public ::testing::WithParamInterface<std::pair<const char*, void (*)(TMainForm&)>> {};

TEST_P(PlayWithoutDevice, LeavesTheTransportStoppedAndSaysWhy)
{
    TMainForm& w = Start();
    Doc().CreateContraptionByType("SoundOut");
    devices->SetFailure(pf::WaveDirection::Output, 0, pf::VirtualWaveSystem::Call::Open, pf::kWaveBadDeviceId);
    GetParam().second(w);
    ASSERT_EQ(prompter.boxes.size(), 1u);
    EXPECT_EQ(prompter.boxes[0].icon, pf::PromptIcon::Error);
    EXPECT_TRUE(prompter.boxes[0].text.startsWith("Audio could not be started.")) << prompter.boxes[0].text.toStdString();
    ExpectState({false, false, false}, GetParam().first);
}

INSTANTIATE_TEST_SUITE_P(
    EachPlayCommand, PlayWithoutDevice,
    ::testing::Values(
        std::make_pair("PlayButton",
                       +[](TMainForm& w) { QTest::mouseClick(w.ToolButton("PlayToolButton"), Qt::LeftButton, {}, {8, 8}); }),
        std::make_pair("PlayFromStartButton",
                       +[](TMainForm& w) {
                           QTest::mouseClick(w.ToolButton("PlayFromStartToolButton"), Qt::LeftButton, {}, {8, 8});
                       }),
        std::make_pair("PlayItem", +[](TMainForm& w) { w.Item("PlayItem")->trigger(); }),
        std::make_pair("Space", +[](TMainForm& w) { QTest::keyClick(FocusedControl(w), Qt::Key_Space); })),
    [](const auto& info) { return std::string(info.param.first); });

TEST_F(MainWindowTransport, SpaceAndEnterDriveTheTransportAndStopThere)
{
    TMainForm& w = Start();
    Tone(0.5, 0);

    KeyCounter* counter = FocusedControl(w);
    ASSERT_EQ(QApplication::focusWidget(), counter);

    QTest::keyClick(counter, Qt::Key_Space);
    EXPECT_TRUE(Doc().IsPlaying());
    EXPECT_TRUE(engine->IsAudioEnabled());
    EXPECT_TRUE(Button("PlayToolButton")->Down());
    QTest::keyClick(counter, Qt::Key_Space);
    EXPECT_FALSE(Doc().IsPlaying());
    EXPECT_TRUE(engine->IsAudioEnabled());

    Doc().SetSongPosition(200.0);
    Doc().Play();
    QTest::keyClick(counter, Qt::Key_Return);
    EXPECT_FALSE(Doc().IsPlaying());
    EXPECT_EQ(Doc().SongPosition(), 0.0);
    EXPECT_EQ(w.TimecodePanel()->text().toStdString(), "1 \u00B7 1");
    QTest::keyClick(counter, Qt::Key_Enter);
    EXPECT_TRUE(counter->keys.empty()) << "the transport keys are the transport's alone";
    // Any other key, and Space with Ctrl, is the control's.
    QTest::keyClick(counter, Qt::Key_A);
    QTest::keyClick(counter, Qt::Key_Space, Qt::ControlModifier);
    const std::vector<std::string> others{"A", "Ctrl+Space"};
    EXPECT_EQ(counter->keys, others);
    EXPECT_FALSE(Doc().IsPlaying());

    // A held key repeats without starting and stopping the song each time, nor reaching the
    // control.
    QTest::keyPress(counter, Qt::Key_Space);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    QApplication::sendEvent(counter, &repeat);
    EXPECT_TRUE(Doc().IsPlaying());
    QTest::keyRelease(counter, Qt::Key_Space);
    EXPECT_EQ(counter->keys, others);

    // Text typed into a field keeps its spaces, and Enter confirms the field, not the transport.
    Doc().SetSongPosition(200.0);
    QLineEdit* tempo = w.TempoNumberEdit()->Edit();
    tempo->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), tempo);
    QTest::keyClick(tempo, Qt::Key_Space);
    QTest::keyClick(tempo, Qt::Key_Return);
    EXPECT_TRUE(Doc().IsPlaying());
    EXPECT_EQ(Doc().SongPosition() >= 200.0, true);
}

// The controls of an editor window: Space and Enter drive the transport and leave a focused check
// box and button alone; a text field types its space, and a step grid toggles its cell with it.
TEST_F(MainWindowTransport, TheTransportKeysChangeNoParameterInAnEditorWindow)
{
    pf::InstallContraptionWindows();
    TMainForm& w = Start();
    PFContraption* g = Doc().CreateContraptionByType("Gain");
    g->ShowForm();
    auto* form = w.findChild<GainForm*>();
    ASSERT_NE(form, nullptr);
    auto& gain = static_cast<pf::test::TestProcessor&>(g->Processor());
    auto* mute = new QCheckBox(QStringLiteral("Mute"), form);
    form->BindCheckBox(mute, "On", false);
    mute->setGeometry(60, 20, 55, 17);
    mute->show();
    auto* button = new QPushButton(QStringLiteral("Go"), form);
    button->setGeometry(60, 40, 40, 20);
    button->show();
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    auto* field = new QLineEdit(form);
    field->setGeometry(10, 60, 80, 20);
    field->show();

    // The box clicked a moment before: the source is muted, and stays so through Space and Enter.
    QTest::mouseClick(mute, Qt::LeftButton, {}, QPoint(6, mute->height() / 2));
    ASSERT_TRUE(mute->isChecked());
    ASSERT_FALSE(gain.on.Get());
    auto unchanged = [&](const char* after) {
        EXPECT_TRUE(mute->isChecked()) << after;
        EXPECT_FALSE(gain.on.Get()) << after << ": the muted source sounds again";
        EXPECT_EQ(clicks, 0) << after;
    };
    for (QWidget* control : std::initializer_list<QWidget*>{mute, button}) {
        SCOPED_TRACE(control == mute ? "the box focused" : "the button focused");
        control->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), control);
        QTest::keyClick(control, Qt::Key_Space);
        EXPECT_TRUE(Doc().IsPlaying());
        unchanged("Space started the clock");
        QTest::keyClick(control, Qt::Key_Space);
        EXPECT_FALSE(Doc().IsPlaying());
        unchanged("Space stopped the clock");
        Doc().Play();
        QTest::keyClick(control, Qt::Key_Return);
        EXPECT_FALSE(Doc().IsPlaying());
        QTest::keyClick(control, Qt::Key_Enter);
        unchanged("Enter");
    }

    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("a b"));
    EXPECT_EQ(field->text().toStdString(), "a b");
    EXPECT_FALSE(Doc().IsPlaying());

    // A gate grid's space bar toggles its cell and leaves the transport; Enter is the transport's.
    PFContraption* matrix = Doc().CreateContraptionByType("4x4Matrix");
    ASSERT_NE(matrix, nullptr);
    matrix->ShowForm();
    auto* matrixForm = w.findChild<TMatrixForm*>();
    ASSERT_NE(matrixForm, nullptr);
    PFGatesGrid* grid = matrixForm->GatesDrawGrid();
    grid->setFocus();
    grid->SetFocusedCell(1, 2);
    ASSERT_EQ(QApplication::focusWidget(), grid);
    const bool gate = matrixForm->Gate(1, 2).Get();
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_NE(matrixForm->Gate(1, 2).Get(), gate);
    EXPECT_FALSE(Doc().IsPlaying());
    Doc().Play();
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_FALSE(Doc().IsPlaying());
    EXPECT_NE(matrixForm->Gate(1, 2).Get(), gate);
}

TEST_F(MainWindowTransport, TheTempoBoxSetsTheDocumentsTempoAndShowsAnOpenedOne)
{
    TMainForm& w = Start();
    chooser.answers.push_back(Path("tempo.pfz"));
    w.FileSaveAs();
    ASSERT_FALSE(Doc().IsModified());

    // A typed tempo is the document's (and a change of it).
    QLineEdit* edit = w.TempoNumberEdit()->Edit();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, "90");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(Doc().Tempo(), 90.0);
    EXPECT_TRUE(Doc().IsModified());
    w.FileSave();

    // A new document has the tempo of a new document; reopening shows the saved one.
    w.FileNew();
    EXPECT_DOUBLE_EQ(w.TempoNumberEdit()->Value(), 120.0);
    w.ReopenDocument(Path("tempo.pfz"));
    EXPECT_DOUBLE_EQ(w.TempoNumberEdit()->Value(), 90.0);
    EXPECT_FALSE(Doc().IsModified()) << "showing the tempo is no edit";
}

TEST_F(MainWindowTransport, TheMeterTimerShowsEachPairOnItsMeterTheClockAndThePlayCursor)
{
    TMainForm& w = Start({}, LoggingServices());
    Tone(0.5, 0);
    Tone(0.25, 1);  // AuxOut1, whose meter is hidden as designed
    ASSERT_TRUE(w.Meter(9)->isHidden());
    Doc().SetSongPosition(90.0);
    w.PlayCommand();
    ASSERT_TRUE(engine->IsAudioEnabled());
    devices->RunRealTime(256);

    // Sines of 0.5 and 0.25 at full swing: the meters of their pairs, and no other.
    EXPECT_TRUE(TickUntil([&] { return w.Meter(8)->Values(0) > 0.45f && w.Meter(9)->Values(1) > 0.2f; }))
        << w.Meter(8)->Values(0) << " " << w.Meter(9)->Values(1);
    EXPECT_LT(w.Meter(8)->Values(1), 0.55f);
    EXPECT_LT(w.Meter(9)->Values(0), 0.3f);
    for (int i : {0, 1, 7, 10, 15})
        EXPECT_EQ(w.Meter(i)->Values(0), 0.0f) << i;
    // The clock runs on from bar 1, beat 4.
    EXPECT_TRUE(TickUntil([&] { return w.TimecodePanel()->text() == QStringLiteral("2 \u00B7 1"); }))
        << w.TimecodePanel()->text().toStdString();
    // The play cursor is shown once and follows the song.
    EXPECT_EQ(std::count(automation->cursor.begin(), automation->cursor.end(), "show"), 1);
    EXPECT_EQ(automation->cursor.back().rfind("at ", 0), 0u);

    w.StopCommand();
    EXPECT_TRUE(TickUntil([&] { return !automation->cursor.empty() && automation->cursor.back() == "hide"; }));
    w.MeterUpdateTimerTimer();
    EXPECT_EQ(std::count(automation->cursor.begin(), automation->cursor.end(), "hide"), 1);

    // The CPU load shows as a figure while audio is on.
    w.CPULoadUpdateTimer();
    EXPECT_TRUE(w.CpuPanel()->text().startsWith("CPU Load: ")) << w.CpuPanel()->text().toStdString();
    EXPECT_TRUE(w.CpuPanel()->OwnerDrawn());
}

// A snapshot of the meters and the clock is stored ahead of its time (when its block will be
// heard) and shown once its time has come. One stored while the song played at bar 11 must not
// be shown after a transport change made meanwhile: the clock and the play cursor stay where the
// change put them. A snapshot stored after the change is shown. The engine's clock and its block
// callback are the test's: no real time passes.
TEST_F(MainWindowTransport, ASnapshotStoredBeforeATransportChangeIsNotShownAfterIt)
{
    TMainForm& w = Start({}, LoggingServices());
    Doc().CreateContraptionByType("TestGen");  // a patch that plays nothing: audio keeps running
    pf::ManualMsClock clock(100000);
    engine->SetClock(clock);
    std::vector<std::vector<int16_t>> buffers(8, std::vector<int16_t>(8 * 2048));
    // One buffer of 8 blocks as the stream's output thread computes it, to be heard `ahead` ms on.
    auto buffer = [&](uint32_t ahead) {
        int16_t* out[8];
        const int16_t* in[8] = {};
        for (int i = 0; i < 8; ++i)
            out[i] = buffers[static_cast<std::size_t>(i)].data();
        pf::ScopedThreadRole audio(pf::ThreadRole::Audio);
        engine->ProcessDeviceBlock(engine->WaveStream(), in, out, 2048, clock.Now() + ahead);
    };
    const QString start = pf::TimecodeText(0.0);
    const struct {
        const char* change;
        std::function<void()> make;
    } changes[] = {
        {"Return", [&] { QTest::keyClick(FocusedControl(w), Qt::Key_Return); }},
        {"Go to Start", [&] { Click("GTSToolButton"); }},
        {"File > New", [&] {
             prompter.answers = {pf::PromptAnswer::No};  // not saved
             w.Item("FileNewItem")->trigger();
             ASSERT_FALSE(Doc().IsModified());
         }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        Doc().SetSongPosition(1000.0);
        w.PlayCommand();
        ASSERT_TRUE(Doc().IsPlaying());
        automation->cursor.clear();
        buffer(300);  // stored at bar 11, to be heard in 300 ms
        c.make();
        ASSERT_FALSE(Doc().IsPlaying());
        ASSERT_EQ(w.TimecodePanel()->text(), start);
        EXPECT_EQ(automation->LastPlayPosition(), "at 0") << "the ruler's marker stayed where it was";
        clock.Set(clock.Now() + 1000);
        w.MeterUpdateTimerTimer();
        EXPECT_EQ(w.TimecodePanel()->text().toStdString(), start.toStdString()) << "the clock went back";
        EXPECT_TRUE(std::none_of(automation->cursor.begin(), automation->cursor.end(),
                                 [](const std::string& call) { return call.rfind("at 10", 0) == 0; }))
            << "the play cursor went back";
    }

    // The automation window's ruler moves the song while it plays on.
    {
        SCOPED_TRACE("the ruler");
        Doc().SetSongPosition(1000.0);
        w.PlayCommand();
        automation->cursor.clear();
        buffer(300);
        Doc().SetSongPosition(0.0);
        w.SongPositionMoved();
        ASSERT_TRUE(Doc().IsPlaying());
        ASSERT_EQ(w.TimecodePanel()->text(), start);
        clock.Set(clock.Now() + 1000);
        w.MeterUpdateTimerTimer();
        EXPECT_EQ(w.TimecodePanel()->text().toStdString(), start.toStdString()) << "the clock went back";
        w.StopCommand();
    }

    // Played again from bar 11: what is stored now is shown when its time comes.
    Doc().SetSongPosition(1000.0);
    w.PlayCommand();
    buffer(300);
    clock.Set(clock.Now() + 1000);
    w.MeterUpdateTimerTimer();
    EXPECT_EQ(w.TimecodePanel()->text().toStdString(), pf::TimecodeText(1000.0).toStdString());
    EXPECT_TRUE(std::any_of(automation->cursor.begin(), automation->cursor.end(),
                            [](const std::string& call) { return call.rfind("at 10", 0) == 0; }))
        << "the play cursor follows";
}

TEST_F(MainWindowTransport, ADropoutTurnsTheCpuLoadRedUntilTheNextFigure)
{
    TMainForm& w = Start();
    Tone(0.5, 0);
    w.EnableAudioCommand();
    KSWaveStream& stream = engine->WaveStream();
    ASSERT_TRUE(stream.Running());
    // Every queued buffer plays while the output thread is held out: the device runs dry.
    const std::size_t frames = static_cast<std::size_t>(stream.OutputBufferSize() / 4);
    stream.Lock();
    devices->Advance(frames * static_cast<std::size_t>(stream.OutputBufferCount()));
    stream.Unlock();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            w.CPULoadUpdateTimer();
            return w.CpuPanel()->Alarm();
        },
        10000));
    EXPECT_EQ(w.CpuPanel()->TextColor(), QColor(255, 0, 0));
    // No dropout since: the next figure is in the text colour again.
    w.CPULoadUpdateTimer();
    EXPECT_FALSE(w.CpuPanel()->Alarm());
    EXPECT_NE(w.CpuPanel()->TextColor(), QColor(255, 0, 0));
}

TEST_F(MainWindowTransport, AudioOnThatPlaysNothingSaysWhyInTheStatusBar)
{
    TMainForm& w = Start();
    QLabel* status = w.StatusPanel(1);
    w.EnableAudioCommand();
    ASSERT_TRUE(engine->IsAudioEnabled());
    EXPECT_NE(status->text().indexOf("no SoundOut or AuxOut"), -1) << status->text().toStdString();

    // A SoundOut from the menu: audio restarts on the device and nothing is left to say.
    w.SetPopupPoint({20, 20});
    ASSERT_TRUE(NewItem("SoundOut"));
    NewItem("SoundOut")->trigger();
    EXPECT_TRUE(engine->WaveStream().Running());
    EXPECT_TRUE(status->text().isEmpty()) << status->text().toStdString();

    // No device chosen for it: audio does not show on, and waits, saying so.
    w.EnableAudioItemClick();
    engine->outDevice[0] = 0;
    w.EnableAudioItemClick();
    EXPECT_FALSE(engine->IsAudioEnabled());
    EXPECT_TRUE(engine->IsAudioWaiting());
    EXPECT_FALSE(w.Item("EnableAudioItem")->isChecked());
    EXPECT_FALSE(Button("EnableAudioToolButton")->Down());
    EXPECT_EQ(w.StatusText()->FullText().toStdString(),
              "Audio waits for a sound device. No sound device is chosen "
              "for the patch's outputs (Edit > Settings).");

    // A device chosen for it that is not connected now: nothing would play, so audio stays off
    // (the item and the button up, Play too) and the box and the status bar name the device. The
    // click ends the wait first.
    w.EnableAudioItemClick();
    EXPECT_FALSE(engine->IsAudioWaiting());
    pf::MemorySettingsStore saved;
    saved.WriteText("WaveStream", "OutDevice0", "Late Card");
    engine->ReadSettings(saved);
    prompter.boxes.clear();
    w.EnableAudioItemClick();
    EXPECT_FALSE(engine->IsAudioEnabled());
    EXPECT_FALSE(w.Item("EnableAudioItem")->isChecked());
    EXPECT_FALSE(Button("EnableAudioToolButton")->Down());
    ASSERT_EQ(prompter.boxes.size(), 1u);
    EXPECT_EQ(prompter.boxes[0].text.toStdString(),
              "Audio could not be started.\n\nThe sound device \"Late Card\" is not connected (Edit > Settings).");
    const QString gone = QStringLiteral("Audio waits for a sound device. The "
                                        "sound device \"Late Card\" is not connected (Edit > Settings).");
    EXPECT_EQ(w.StatusText()->FullText(), gone);
    EXPECT_EQ(status->toolTip(), gone);
    // Shown whole where the window has room, else cut with "..." (the whole text in the tooltip).
    EXPECT_TRUE(status->text() == gone ||
                (status->text().endsWith(QChar(0x2026)) && gone.startsWith(status->text().chopped(1))))
        << status->text().toStdString();
    prompter.boxes.clear();
    Click("PlayToolButton");
    EXPECT_FALSE(Doc().IsPlaying());
    EXPECT_FALSE(Button("PlayToolButton")->Down());
    EXPECT_FALSE(w.Item("PlayItem")->isChecked());
    EXPECT_FALSE(Button("EnableAudioToolButton")->Down());
    prompter.boxes.clear();
    // Once it is there, the watch starts audio on it.
    devices->SetPresent(pf::WaveDirection::Output, 1, true);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            w.DeviceWatchTimer();
            return engine->IsAudioEnabled();
        },
        10000));
    ASSERT_TRUE(engine->IsAudioEnabled());
    EXPECT_TRUE(devices->IsOpen(pf::WaveDirection::Output, 1));
    EXPECT_TRUE(w.Item("EnableAudioItem")->isChecked());
    EXPECT_TRUE(status->text().isEmpty()) << status->text().toStdString();

    // A device that fails while playing.
    w.EnableAudioItemClick();
    engine->outDevice[0] = 1;
    w.EnableAudioItemClick();
    devices->SetFailure(pf::WaveDirection::Output, 0, pf::VirtualWaveSystem::Call::Queue, pf::kWaveBadDeviceId);
    devices->RunRealTime(256);
    // The device returns nothing more: first said by the CPU-load figure's timer ("A sound device
    // stopped: "), or at once by the meter timer, which turns audio off. Whichever sees it first,
    // the words end up naming the cause.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            w.CPULoadUpdateTimer();
            return status->text().startsWith("A sound device stopped: ") || !engine->IsAudioEnabled();
        },
        10000))
        << status->text().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !engine->IsAudioEnabled(); }, 10000)) << "audio stays on";
    EXPECT_EQ(w.StatusText()->FullText().toStdString(),
              "Audio turned itself off. Sound output: " +
                  devices->ErrorText(pf::kWaveStalled));

    // Audio on again, and off: nothing to say.
    devices->SetFailure(pf::WaveDirection::Output, 0, pf::VirtualWaveSystem::Call::Queue, 0);
    w.EnableAudioItemClick();
    EXPECT_TRUE(engine->IsAudioEnabled());
    w.EnableAudioItemClick();
    EXPECT_FALSE(engine->IsAudioEnabled());
    EXPECT_TRUE(status->text().isEmpty()) << status->text().toStdString();
}

// While audio is on, an output pair in use whose device (chosen by name) is not there plays
// nothing; once the device is there, audio takes it by itself, at the next look of the meter
// timer a second or more after the last (on the engine's clock).
TEST_F(MainWindowTransport, ADeviceThatArrivesWhileAudioIsOnIsTaken)
{
    TMainForm& w = Start();
    pf::ManualMsClock clock(5000);
    engine->SetClock(clock);
    pf::MemorySettingsStore saved;
    saved.WriteText("WaveStream", "OutDevice0", "Out");
    saved.WriteText("WaveStream", "OutDevice1", "Late Card");
    engine->ReadSettings(saved);
    Tone(0.5, 0);
    Tone(0.5, 1);
    w.EnableAudioItemClick();
    ASSERT_TRUE(engine->IsAudioEnabled()) << (prompter.boxes.empty() ? "" : prompter.boxes[0].text.toStdString());
    EXPECT_FALSE(devices->IsOpen(pf::WaveDirection::Output, 1));
    w.DeviceWatchTimer();
    EXPECT_FALSE(devices->IsOpen(pf::WaveDirection::Output, 1));

    devices->SetPresent(pf::WaveDirection::Output, 1, true);
    clock.Advance(1000);
    w.DeviceWatchTimer();
    EXPECT_TRUE(devices->IsOpen(pf::WaveDirection::Output, 1)) << "the device that arrived is not taken";
    EXPECT_TRUE(engine->IsAudioEnabled());
    EXPECT_TRUE(w.Item("EnableAudioItem")->isChecked());
    EXPECT_TRUE(prompter.boxes.empty());
    w.EnableAudioItemClick();
    engine->SetClock(pf::SystemMsClock());
}

// Outputs that stop for good (their sound server went away, or they no longer call back, seen on
// the stream's clock) turn audio off by themselves: the item and the button go up, the status bar
// says why, no box waits for the user and no call waits on the dead device. Enable Audio then says
// the server is not running, and works again once it runs.
TEST_F(MainWindowTransport, OutputsThatStopForGoodTurnAudioOffAndSayWhy)
{
    struct Case {
        const char* what;
        bool serverGone;  // else the device stops calling back
        const char* said;
    };
    const Case cases[] = {
        {"the sound server goes away", true, "Audio turned itself off. Sound output: The sound server has stopped."},
        {"the device stops calling back", false,
         "Audio turned itself off. Sound output: The sound device stopped returning buffers."},
    };
    TMainForm& w = Start();
    Tone(0.5, 0);
    pf::ManualMsClock clock(1000);
    engine->WaveStream().SetClock(clock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompter.boxes.clear();
        Click("EnableAudioToolButton");
        ASSERT_TRUE(engine->WaveStream().Running());
        devices->RunRealTime(256);
        ASSERT_TRUE(TickUntil([&] { return devices->Played(0).size() > 8192; }));
        if (c.serverGone) {
            devices->SetLost(true);
        } else {
            devices->SetStalled(pf::WaveDirection::Output, 0, true);
            // Every buffer waits on the device: the last came back before the clock moves.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return devices->Queued(pf::WaveDirection::Output, 0) ==
                           static_cast<std::size_t>(engine->WaveStream().OutputBufferCount());
                },
                20000));
            clock.Advance(static_cast<uint32_t>(KSWaveStream::StallMs(engine->WaveStream().OutputBufferDuration())));
        }
        // The window's own timer notices.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !engine->IsAudioEnabled(); }, 20000));
        ExpectState({false, false, false}, "audio gone");
        EXPECT_FALSE(engine->WaveStream().Running());
        EXPECT_EQ(w.StatusPanel(1)->text().toStdString(), c.said);
        EXPECT_TRUE(prompter.boxes.empty());
        EXPECT_EQ(devices->CallsOnLostDevices(), 0);
        EXPECT_EQ(devices->OpenDeviceCount(), 0);
        devices->StopRealTime();
        devices->SetStalled(pf::WaveDirection::Output, 0, false);

        if (c.serverGone) {
            w.Item("EnableAudioItem")->trigger();
            ExpectState({false, false, false}, "no server");
            ASSERT_EQ(prompter.boxes.size(), 1u);
            EXPECT_EQ(prompter.boxes[0].text.toStdString(),
                      "Audio could not be started.\n\nThe sound server is not running.");
            devices->SetLost(false);
        }
        w.Item("EnableAudioItem")->trigger();
        ExpectState({false, false, true}, "audio back");
        EXPECT_TRUE(engine->WaveStream().Running());
        EXPECT_TRUE(w.StatusPanel(1)->text().isEmpty()) << w.StatusPanel(1)->text().toStdString();
        w.Item("EnableAudioItem")->trigger();
    }
}

TEST_F(MainWindowTransport, EditorWindowsFollowOutsideChangesOnlyWhileSomethingMakesThem)
{
    TMainForm& w = Start({}, LoggingServices());
    PFContraption* g = Doc().CreateContraptionByType("Gain");
    g->ShowForm();
    auto* form = w.findChild<GainForm*>();
    ASSERT_NE(form, nullptr);
    auto* knob = form->findChild<KSDWKnob*>();
    auto& gain = static_cast<pf::test::TestProcessor&>(g->Processor()).gain;

    // A value changed from outside (as automation or MIDI would, on the audio thread).
    std::thread([&] {
        gain.SetValue(1.5);
        g->PropertyChanged(gain);
    }).join();
    w.MeterUpdateTimerTimer();
    EXPECT_NE(knob->Value(), 1.5) << "neither MIDI controllers nor automation: no refresh";
    automation->hasChannels = true;
    w.MeterUpdateTimerTimer();
    EXPECT_EQ(knob->Value(), 1.5);
}

TEST_F(MainWindowTransport, MetersAndTheTransportFollowTheirDock)
{
    TMainForm& w = Start();
    struct Place {
        const char* where;
        TDockKS* dock;
        bool across;
    };
    const Place places[] = {
        {"left", w.LeftDock(), false},     {"top", w.TopDock(), true},    {"right", w.RightDock(), false},
        {"bottom", w.BottomDock(), true}, {"floating", nullptr, false},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.where);
        w.OutputMetersToolbar()->SetDockedTo(p.dock);
        w.TransportToolbar()->SetDockedTo(p.dock);
        for (int i = 8; i < 16; ++i) {
            EXPECT_EQ(w.Meter(i)->Orientation(), p.across ? trHorizontal : trVertical) << i;
            EXPECT_EQ(w.Meter(i)->size(), p.across ? QSize(77, 22) : QSize(22, 77)) << i;
        }
        // The input meters stay as they were.
        EXPECT_EQ(w.Meter(0)->size(), QSize(77, 22));
        // The clock and the tempo show on a horizontal or floating transport bar only.
        const bool wide = p.across || !p.dock;
        EXPECT_EQ(!w.TimecodePanel()->isHidden(), wide);
        EXPECT_EQ(!w.TempoNumberEdit()->isHidden(), wide);
        EXPECT_EQ(!w.TempoImage()->isHidden(), wide);
        for (TDockKS* d : {w.TopDock(), w.BottomDock(), w.LeftDock(), w.RightDock()})
            EXPECT_FALSE(d->Updating()) << "every dock arranges again";
    }
}

TEST_F(MainWindowTransport, TheLevelMeterDialogShowsAndSetsWhichMetersShow)
{
    TMainForm& w = Start();
    // Opened from the meters' popup: the boxes show the meters; SoundIn off and AuxOut3 on, OK.
    dialogs.actions.push_back([&](QDialog& d) {
        auto& f = static_cast<TConfigLevelMetersForm&>(d);
        for (int i = 0; i < TMainForm::kMeters; ++i)
            EXPECT_EQ(f.CheckBox(i)->isChecked(), i == 0 || i == 8) << i;
        EXPECT_EQ(f.CheckBox(11)->text().toStdString(), "AuxOut3");
        f.CheckBox(0)->setChecked(false);
        f.CheckBox(11)->setChecked(true);
        QTest::mouseClick(f.OKButton(), Qt::LeftButton);
    });
    ASSERT_EQ(w.MetersPopup()->actions().size(), 1);
    w.MetersPopup()->actions()[0]->trigger();
    EXPECT_TRUE(w.Meter(0)->isHidden());
    EXPECT_FALSE(w.Meter(11)->isHidden());
    EXPECT_FALSE(w.Meter(8)->isHidden());

    // From the Toolbars menu, changed and cancelled: nothing changes.
    dialogs.actions.push_back([&](QDialog& d) {
        auto& f = static_cast<TConfigLevelMetersForm&>(d);
        EXPECT_TRUE(f.CheckBox(11)->isChecked());
        f.CheckBox(8)->setChecked(false);
        QTest::mouseClick(f.CancelButton(), Qt::LeftButton);
    });
    w.Item("ConfigureLevelMetersItem")->trigger();
    EXPECT_FALSE(w.Meter(8)->isHidden());
    EXPECT_EQ(dialogs.shown, (std::vector<std::string>{"ConfigLevelMetersForm", "ConfigLevelMetersForm"}));

    // The choice outlives the program.
    window.reset();
    settings->Sync();
    QSettings raw(SettingsFile(), QSettings::IniFormat);
    EXPECT_EQ(raw.value("0.8/Meters/InputMeters").toString(), "0");
    EXPECT_EQ(raw.value("0.8/Meters/OutputMeters").toString(), "9");
}

TEST_F(MainWindowTransport, TheControlMenuOffersWhatTheEngineCanDo)
{
    TMainForm& w = Start();
    w.ControlMenuAboutToShow();
    EXPECT_TRUE(w.Item("EnableAudioItem")->isEnabled());
    // No MIDI input on this machine.
    EXPECT_FALSE(w.Item("EnableMIDIControllersItem")->isEnabled());
    EXPECT_FALSE(w.Item("ChaseSyncItem")->isEnabled());
    // The Transport toolbar comes and goes from the Toolbars menu.
    w.ToolbarsMenuAboutToShow();
    EXPECT_TRUE(w.Item("TransportItem")->isChecked());
    w.Item("TransportItem")->trigger();
    EXPECT_FALSE(w.TransportToolbar()->Visible());
    EXPECT_FALSE(w.Item("TransportItem")->isChecked());
}

// A failed Enable MIDI Controllers (the toolbar button is there even when the menu item is
// disabled) or Chase Sync says why: there is no MIDI input at all, or the input is a JACK server's
// and no server runs.
TEST_F(MainWindowTransport, AFailedEnableOfMidiSaysWhy)
{
    struct Case {
        std::vector<pf::MidiPortInfo> inputs;
        const char* why;
    };
    const Case cases[] = {
        {{}, "There is no MIDI input"},
        {{{"pf_no_server:out", RtMidi::UNIX_JACK}}, "The MIDI input \"pf_no_server:out\" cannot be opened: the JACK "
                                                    "sound server is not running."},
    };
    // A server of a name no test starts.
    const char* const saved = std::getenv("JACK_DEFAULT_SERVER");
    const std::string server = saved ? saved : "";
    setenv("JACK_DEFAULT_SERVER", "pf_no_such_server", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        engine = std::make_unique<TRealTimeEngine>(devices, c.inputs);
        log.engine = engine.get();
        prompter.boxes.clear();
        TMainForm& w = Start();
        Click("EnableMidiControllersToolButton");
        EXPECT_FALSE(engine->IsMidiControllersEnabled());
        EXPECT_FALSE(Button("EnableMidiControllersToolButton")->Down());
        w.ChaseSyncItemClick();
        EXPECT_FALSE(engine->IsChaseSyncEnabled());
        ASSERT_EQ(prompter.boxes.size(), 2u);
        EXPECT_TRUE(prompter.boxes[0].text.startsWith("MIDI controllers could not be enabled."));
        EXPECT_TRUE(prompter.boxes[1].text.startsWith("Chase Sync could not be enabled."));
        for (const auto& box : prompter.boxes) {
            EXPECT_TRUE(box.text.contains(QString::fromUtf8(c.why))) << box.text.toStdString();
            EXPECT_EQ(box.icon, pf::PromptIcon::Error);
        }
    }
    if (saved)
        setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
    else
        unsetenv("JACK_DEFAULT_SERVER");
}

TEST_F(MainWindowTransport, ClosingStopsTheTimersBeforeTheDocumentGoes)
{
    TMainForm& w = Start({}, LoggingServices());
    PFContraption* g = Doc().CreateContraptionByType("Gain");
    g->ShowForm();
    Tone(0.5, 0);
    automation->hasChannels = true;
    w.PlayCommand();
    ASSERT_TRUE(w.MeterAndClockUpdate()->isActive());
    prompter.answers.push_back(pf::PromptAnswer::No);
    ASSERT_TRUE(w.close());
    EXPECT_EQ(PFDocument::Instance(), nullptr);
    EXPECT_FALSE(w.MeterAndClockUpdate()->isActive());
    EXPECT_FALSE(w.CPULoadUpdate()->isActive());
    // A tick that was already on its way finds nothing to read.
    w.MeterUpdateTimerTimer();
    w.CPULoadUpdateTimer();
    QTest::qWait(120);
}

TEST_F(MainWindowTransport, TheMeterTimerWaitsWhileThisThreadHoldsTheGraphLock)
{
    // An edit that shows a box while it holds the graph lock (the box runs the event loop, and
    // the timer with it): the audio thread holds the stream's lock while it waits for the graph
    // lock, so a snapshot taken now would wait for ever. The tick leaves the meters alone.
    TMainForm& w = Start();
    Tone(0.5, 0);
    w.EnableAudioCommand();
    devices->RunRealTime(256);
    ASSERT_TRUE(TickUntil([&] { return w.Meter(8)->Values(0) > 0.4f; }));
    w.Meter(8)->SetValues(0, 0.01f);
    {
        SGLock lock(Doc().GraphLock());
        QTest::qWait(50);  // the audio thread now waits for the lock
        w.MeterUpdateTimerTimer();
        EXPECT_EQ(w.Meter(8)->Values(0), 0.01f);
    }
    EXPECT_TRUE(TickUntil([&] { return w.Meter(8)->Values(0) > 0.4f; }));
}
