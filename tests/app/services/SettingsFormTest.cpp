// The settings dialog over a real engine on virtual sound devices (played in real time, so that
// audio really stops and starts): what it shows when it opens, what Apply, OK and Cancel change,
// and what happens when audio cannot start again with the new settings.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <variant>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "app/TDirectorySelectionForm.h"
#include "app/TSettingsForm.h"
#include "app/testing/FakePrompter.h"
#include "controls/KSNumberEdit.h"
#include "engine/PFIOContraptionPool.h"
#include "engine/PFSoundOut.h"
#include "engine/RealTimeEng.h"
#include "engine/SoundfileSearchPaths.h"
#include "patch/PFMidiControl.h"
#include "platform/devices/VirtualWave.h"
#include "platform/SGMutex.h"
#include "signal/SGDynSigContext.h"

namespace {

using pf::VirtualWaveSystem;
constexpr auto kOut = pf::WaveDirection::Output;

// Output devices: 1 "Main" (stereo), 2 "Quad" (four channels), 3 "Spare"; inputs: 1 "Line",
// 2 "Quad In". MIDI: "Keys" and "Clock".
class SettingsForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        pf::SetPrompter(&prompter);
        pf::SetSoundfileSearchList({});
        devices = std::make_shared<VirtualWaveSystem>(
            std::vector<VirtualWaveSystem::DeviceSetup>{{"Line", 2}, {"Quad In", 4}},
            std::vector<VirtualWaveSystem::DeviceSetup>{{"Main", 2}, {"Quad", 4}, {"Spare", 2}});
        engine = std::make_unique<TRealTimeEngine>(devices, std::vector<pf::MidiPortInfo>{{"Keys", 0}, {"Clock", 0}});
        engine->SetDocument(&document);
        engine->SetPool(&pool);
        engine->SetMidiControlServer(&server);
        engine->inDevice = {};
        engine->outDevice = {};
        engine->WaveStream().SetOutputBuffers(4, 2048);
        engine->WaveStream().SetInputBuffers(4, 2048);
        // The devices play in real time: a stopping stream drains at once.
        devices->RunRealTime(256);
    }

    void TearDown() override
    {
        form.reset();
        engine->DisableAudio();
        devices->StopRealTime();
        engine.reset();
        {
            SGLock lock(context.Mutex());
            pool.ReleaseSoundOut();
        }
        pf::SetSoundfileSearchList({});
        pf::SetPrompter(nullptr);
    }

    // The dialog as it opens (without running it modally).
    TSettingsForm& Open()
    {
        if (!form) {
            form = std::make_unique<TSettingsForm>(
                *engine, nullptr, [this](int context) { helpShown.push_back(context); },
                [this](QWidget*, const QString& start) {
                    starts.push_back(start);
                    std::optional<QString> answer = directories.empty() ? std::nullopt : directories.front();
                    if (!directories.empty())
                        directories.erase(directories.begin());
                    return answer;
                });
        }
        form->FormShow();
        return *form;
    }

    // SoundOut in use (output pair 0), so that audio opens a device; it joins the graph under the
    // graph lock, as a SoundOut contraption's does.
    void UseSoundOut()
    {
        SGLock lock(context.Mutex());
        pool.AcquireSoundOut()->SetContext(&context);
    }

    QString Row(QTableWidget* grid, int row) const { return grid->item(row, 1)->text(); }

    std::shared_ptr<VirtualWaveSystem> devices;
    SGDynSigContext context;
    pf::GraphOnlyDocument document{context};
    PFIOContraptionPool pool;
    PFMidiControlServer server;
    std::unique_ptr<TRealTimeEngine> engine;
    std::unique_ptr<TSettingsForm> form;
    pf::fake::Prompter prompter;
    std::vector<int> helpShown;
    std::vector<std::optional<QString>> directories;  // the directory chooser's answers
    std::vector<QString> starts;
};

TEST_F(SettingsForm, OpensWithTheEnginesSettingsAndCancelDropsTheChanges)
{
    // Saved settings that name a device no longer connected, for a pair and for the sync input.
    pf::MemorySettingsStore saved;
    saved.WriteText("WaveStream", "OutDevice0", "Main");
    saved.WriteText("WaveStream", "OutDevice1", "Quad");
    saved.WriteText("WaveStream", "OutDevice2", "Quad");
    saved.WriteText("WaveStream", "OutDevice3", "Quad");
    saved.WriteText("WaveStream", "OutDevice5", "Gone Card");
    saved.WriteText("WaveStream", "InDevice0", "Quad In");
    saved.WriteInteger("WaveStream", "OutputBufferSize", 16384);
    saved.WriteInteger("WaveStream", "OutputBufferCount", 4);
    saved.WriteInteger("WaveStream", "InputBufferSize", 32768);
    saved.WriteInteger("WaveStream", "Overdrive", 0);
    saved.WriteText("MidiAndSync", "ControllersDevice", "Keys");
    saved.WriteText("MidiAndSync", "SyncInDevice", "Old Clock");
    saved.WriteFloat("MidiAndSync", "SyncOffset", -12.5);
    engine->ReadSettings(saved);
    engine->WaveStream().SetInputBuffers(1, 32768);  // a count the dialog does not offer
    pf::SetSoundfileSearchList({"/srv/sounds/", "/home/me/samples/"});

    TSettingsForm& f = Open();
    EXPECT_EQ(f.windowTitle().toStdString(), "Settings");
    EXPECT_EQ(f.PageControl1()->currentIndex(), 0);
    EXPECT_FALSE(f.ApplyButton()->isEnabled());
    const char* outRows[] = {" Main", " Quad   (1:2*)", " Quad   (3:4)", " Quad   (1:2*)", " (None)",
                             " Gone Card  (not connected)", " (None)", " (None)"};
    for (int row = 0; row < 8; ++row)
        EXPECT_EQ(Row(f.OutputGrid(), row).toStdString(), outRows[row]) << row;
    EXPECT_EQ(f.OutputGrid()->item(7, 0)->text().toStdString(), " AuxOut7");
    EXPECT_EQ(Row(f.InputGrid(), 0).toStdString(), " Quad In   (1:2)");
    EXPECT_EQ(f.InputGrid()->item(0, 0)->text().toStdString(), " SoundIn");
    EXPECT_EQ(f.OutBufferSizeComboBox()->currentText().toStdString(), "16384");
    EXPECT_EQ(f.OutBufferCountComboBox()->currentText().toStdString(), "4");
    EXPECT_EQ(f.OutBufferDurationLabel()->text().toStdString(), "( 92 ms )");
    EXPECT_EQ(f.OutLatencyLabel()->text().toStdString(), "( Total latency = 371 ms )");
    EXPECT_EQ(f.InBufferSizeComboBox()->currentText().toStdString(), "32768");
    EXPECT_EQ(f.InBufferCountComboBox()->currentIndex(), -1);  // 1 is not offered
    EXPECT_EQ(f.InLatencyLabel()->text().toStdString(), "( Total latency = 185 ms )");
    EXPECT_FALSE(f.OverdriveCheckBox()->isChecked());
    EXPECT_EQ(f.MidiControllersDeviceComboBox()->currentText().toStdString(), "Keys");
    EXPECT_EQ(f.MidiSyncDeviceComboBox()->currentText().toStdString(), "(None): Old Clock is not connected");
    EXPECT_EQ(f.MidiSyncOffsetEdit()->Value(), -12.5);
    ASSERT_EQ(f.DirectoriesListBox()->count(), 2);
    EXPECT_EQ(f.DirectoriesListBox()->item(1)->text().toStdString(), "/home/me/samples/");

    // Changes everywhere, then Cancel: the engine is as it was, and the dialog shows it again.
    f.ChooseOutputDevice(0, 3);
    f.ChooseOutputDevice(5, 0);
    EXPECT_EQ(Row(f.OutputGrid(), 0).toStdString(), " Spare");
    EXPECT_EQ(Row(f.OutputGrid(), 5).toStdString(), " (None)");
    f.OutBufferSizeComboBox()->setCurrentIndex(0);
    f.ChooseControllersDevice(1);
    f.MidiSyncOffsetEdit()->SetValue(100.0);
    f.DirectoriesListBox()->setCurrentRow(0);
    f.RemoveDirectory();
    EXPECT_TRUE(f.ApplyButton()->isEnabled());
    f.CancelButton()->click();
    EXPECT_EQ(f.result(), QDialog::Rejected);
    EXPECT_EQ(engine->outDevice[0], 1);
    EXPECT_EQ(engine->MissingOutputDevice(5), "Gone Card");
    EXPECT_EQ(engine->WaveStream().OutputBufferSize(), 16384);
    EXPECT_EQ(engine->ControllersInput().DeviceIndex(), 0);
    EXPECT_EQ(engine->GetSyncOffset(), -12.5);
    EXPECT_EQ(pf::GetSoundfileSearchList().size(), 2u);
    Open();
    EXPECT_EQ(Row(f.OutputGrid(), 0).toStdString(), " Main");
    EXPECT_EQ(Row(f.OutputGrid(), 5).toStdString(), " Gone Card  (not connected)");
    EXPECT_EQ(f.OutBufferSizeComboBox()->currentText().toStdString(), "16384");
    EXPECT_EQ(f.DirectoriesListBox()->count(), 2);
    EXPECT_FALSE(f.ApplyButton()->isEnabled());
}

// The device box lies over the row being chosen, and its choice goes to that row's pair.
TEST_F(SettingsForm, TheDeviceBoxChoosesForTheCurrentRow)
{
    engine->outDevice[2] = 2;
    TSettingsForm& f = Open();
    f.show();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    QTableWidget* grid = f.OutputGrid();
    grid->setFocus();
    grid->setCurrentCell(2, 1);
    QComboBox* box = f.OutputDeviceComboBox();
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->currentText().toStdString(), "Quad");
    EXPECT_EQ(box->geometry().top(), grid->visualRect(grid->model()->index(2, 1)).top());
    emit box->activated(1);
    EXPECT_EQ(f.OutDevices()[2], 1);
    EXPECT_EQ(Row(grid, 2).toStdString(), " Main");
    EXPECT_TRUE(f.ApplyButton()->isEnabled());
    // Elsewhere in the dialog the row's text shows again.
    f.OkButton()->setFocus();
    EXPECT_FALSE(box->isVisible());
    f.hide();
}

TEST_F(SettingsForm, ApplyRestartsAudioOnlyForAChangeOfDevicesOrBuffers)
{
    UseSoundOut();
    engine->outDevice[0] = 1;
    engine->EnableAudio();
    ASSERT_TRUE(devices->IsOpen(kOut, 0));
    TSettingsForm& f = Open();

    // A directory alone: audio goes on as it was.
    directories = {QStringLiteral("/srv/sounds")};
    f.AddDirectory();
    int opens = devices->OpenCalls();
    EXPECT_TRUE(f.Apply());
    EXPECT_EQ(devices->OpenCalls(), opens);
    EXPECT_EQ(pf::GetSoundfileSearchList(), std::vector<std::string>{"/srv/sounds/"});
    EXPECT_FALSE(f.ApplyButton()->isEnabled());

    // SoundOut moves to the four-channel device with larger buffers: audio stops and starts there.
    f.ChooseOutputDevice(0, 2);
    TSettingsForm::SelectComboItemByValue(f.OutBufferSizeComboBox(), 8192);
    TSettingsForm::SelectComboItemByValue(f.InBufferSizeComboBox(), 8192);
    f.OverdriveCheckBox()->setChecked(false);
    EXPECT_TRUE(f.Apply());
    EXPECT_TRUE(engine->IsAudioEnabled());
    EXPECT_EQ(engine->outDevice[0], 2);
    EXPECT_FALSE(devices->IsOpen(kOut, 0));
    EXPECT_TRUE(devices->IsOpen(kOut, 1));
    EXPECT_EQ(engine->WaveStream().OutputBufferSize(), 8192);
    EXPECT_FALSE(engine->WaveStream().Overdrive());
    EXPECT_TRUE(prompter.boxes.empty());

    // OK without a change restarts nothing and closes.
    Open();
    opens = devices->OpenCalls();
    f.OkButton()->click();
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_EQ(devices->OpenCalls(), opens);

    // With audio off, a change is kept for the next start and starts nothing.
    engine->DisableAudio();
    Open();
    f.ChooseOutputDevice(0, 3);
    f.OkButton()->click();
    EXPECT_FALSE(engine->IsAudioEnabled());
    EXPECT_EQ(engine->outDevice[0], 3);
    EXPECT_EQ(devices->OpenDeviceCount(), 0);
}

TEST_F(SettingsForm, AnInputBufferSmallerThanTheOutputBufferIsCorrectedAndReported)
{
    TSettingsForm& f = Open();
    TSettingsForm::SelectComboItemByValue(f.OutBufferSizeComboBox(), 16384);
    TSettingsForm::SelectComboItemByValue(f.InBufferSizeComboBox(), 4096);
    f.Apply();
    ASSERT_EQ(prompter.boxes.size(), 1u);
    EXPECT_EQ(prompter.boxes[0].title.toStdString(), "Invalid Audio Input Buffer Size");
    EXPECT_TRUE(prompter.boxes[0].text.startsWith("You have selected an invalid Audio Input buffer size.\n"));
    EXPECT_EQ(f.InBufferSizeComboBox()->currentText().toStdString(), "16384");
    EXPECT_EQ(engine->WaveStream().InputBufferSize(), 16384);
    EXPECT_EQ(engine->WaveStream().OutputBufferSize(), 16384);
    EXPECT_FALSE(f.ApplyButton()->isEnabled());
}

// Audio cannot start again on the chosen device: everything else is applied all the same, the
// error is shown, OK keeps the dialog open, and the next Apply starts audio again.
TEST_F(SettingsForm, AudioThatCannotStartAgainLeavesTheOtherSettingsApplied)
{
    UseSoundOut();
    engine->outDevice[0] = 1;
    engine->EnableAudio();
    devices->SetFailure(kOut, 1, VirtualWaveSystem::Call::Open, pf::kWaveError);
    TSettingsForm& f = Open();
    f.ChooseOutputDevice(0, 2);
    directories = {QStringLiteral("/srv/sounds/")};
    f.AddDirectory();
    f.ChooseControllersDevice(1);
    f.ChooseSyncDevice(0);
    f.MidiSyncOffsetEdit()->SetValue(35.0);
    f.OkButton()->click();

    EXPECT_NE(f.result(), QDialog::Accepted);
    ASSERT_EQ(prompter.boxes.size(), 1u);
    EXPECT_EQ(prompter.boxes[0].icon, pf::PromptIcon::Error);
    EXPECT_TRUE(prompter.boxes[0].text.startsWith("Audio could not be started with the new settings:\n"));
    EXPECT_TRUE(f.ApplyButton()->isEnabled());
    EXPECT_FALSE(engine->IsAudioEnabled());
    EXPECT_EQ(engine->outDevice[0], 2);
    EXPECT_EQ(pf::GetSoundfileSearchList(), std::vector<std::string>{"/srv/sounds/"});
    EXPECT_EQ(engine->ControllersInput().DeviceIndex(), 1);
    EXPECT_EQ(engine->SyncInput().DeviceIndex(), 0);
    EXPECT_EQ(engine->GetSyncOffset(), 35.0);

    // Back to the device that works: Apply starts audio again.
    f.ChooseOutputDevice(0, 1);
    EXPECT_TRUE(f.Apply());
    EXPECT_TRUE(engine->IsAudioEnabled());
    EXPECT_TRUE(devices->IsOpen(kOut, 0));
    EXPECT_FALSE(f.ApplyButton()->isEnabled());
    EXPECT_EQ(prompter.boxes.size(), 1u);
    // The device repaired: choosing it again works too, with no restart pending.
    devices->SetFailure(kOut, 1, VirtualWaveSystem::Call::Open, pf::kWaveOk);
    f.ChooseOutputDevice(0, 2);
    f.OkButton()->click();
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_TRUE(devices->IsOpen(kOut, 1));
}

// A saved device that is not connected stays saved until the user chooses for its pair; choosing
// "(None)" there forgets it.
TEST_F(SettingsForm, ChoosingNoneForAMissingDeviceForgetsItAndOnlyThere)
{
    pf::MemorySettingsStore saved;
    saved.WriteText("WaveStream", "OutDevice0", "Gone A");
    saved.WriteText("WaveStream", "OutDevice1", "Gone B");
    saved.WriteText("WaveStream", "InDevice2", "Gone In");
    engine->ReadSettings(saved);
    TSettingsForm& f = Open();
    EXPECT_EQ(Row(f.OutputGrid(), 1).toStdString(), " Gone B  (not connected)");
    EXPECT_EQ(Row(f.InputGrid(), 2).toStdString(), " Gone In  (not connected)");
    f.ChooseOutputDevice(0, 0);
    f.ChooseOutputDevice(3, 1);
    EXPECT_TRUE(f.Apply());
    EXPECT_EQ(engine->MissingOutputDevice(0), "");
    EXPECT_EQ(engine->MissingOutputDevice(1), "Gone B");
    EXPECT_EQ(engine->MissingInputDevice(2), "Gone In");
    EXPECT_EQ(engine->outDevice[3], 1);
    EXPECT_EQ(Row(f.OutputGrid(), 0).toStdString(), " (None)");
    EXPECT_EQ(Row(f.OutputGrid(), 1).toStdString(), " Gone B  (not connected)");

    pf::MemorySettingsStore written;
    engine->WriteSettings(written);
    EXPECT_EQ(written.ReadText("WaveStream", "OutDevice0"), "");
    EXPECT_EQ(written.ReadText("WaveStream", "OutDevice1"), "Gone B");
    EXPECT_EQ(written.ReadText("WaveStream", "OutDevice3"), "Main");
}

// The program's MIDI inputs over a run and its restarts: the settings written at the end of a run
// are read by the next one, whose MIDI ports may differ. "(None)" stays none, a device not
// connected binds no other one and is taken again once it is back, and a first start (also one
// after a run with no port at all) takes the first port.
class SettingsFormMidi : public SettingsForm {
protected:
    // Ends the run (its settings written) and starts the next one over these ports.
    void Restart(std::vector<pf::MidiPortInfo> ports)
    {
        form.reset();
        engine->WriteSettings(store);
        StartRun(std::move(ports));
    }
    // A run over these ports, reading the store.
    void StartRun(std::vector<pf::MidiPortInfo> ports)
    {
        form.reset();
        engine = std::make_unique<TRealTimeEngine>(devices, std::move(ports));
        engine->SetDocument(&document);
        engine->SetPool(&pool);
        engine->SetMidiControlServer(&server);
        engine->ReadSettings(store);
    }
    // The dialog opened and closed with OK: the MIDI boxes' texts as it showed them.
    std::pair<std::string, std::string> ShownAndOk()
    {
        TSettingsForm& f = Open();
        std::pair<std::string, std::string> shown{f.MidiControllersDeviceComboBox()->currentText().toStdString(),
                                                  f.MidiSyncDeviceComboBox()->currentText().toStdString()};
        f.OkButton()->click();
        return shown;
    }
    std::pair<int, int> Bound() { return {engine->ControllersInput().DeviceIndex(), engine->SyncInput().DeviceIndex()}; }
    std::optional<std::string> Stored(const char* name) const
    {
        const pf::MemorySettingsStore::Value* v = store.Find("MidiAndSync", name);
        return v && std::holds_alternative<std::string>(*v) ? std::optional(std::get<std::string>(*v)) : std::nullopt;
    }

    pf::MemorySettingsStore store;
    const std::vector<pf::MidiPortInfo> keysAndClock{{"Keys", 0}, {"Clock", 0}};
};

TEST_F(SettingsFormMidi, NoneStaysNoneAndAMissingPortBindsNoOther)
{
    // A first start: both inputs on the first port.
    StartRun(keysAndClock);
    EXPECT_EQ(ShownAndOk(), std::make_pair(std::string("Keys"), std::string("Keys")));
    EXPECT_EQ(Bound(), std::make_pair(0, 0));

    // "(None)" for both, kept over two restarts, the second with the ports the other way round.
    TSettingsForm& f = Open();
    emit f.MidiControllersDeviceComboBox()->activated(0);
    emit f.MidiSyncDeviceComboBox()->activated(0);
    f.OkButton()->click();
    ASSERT_EQ(Bound(), std::make_pair(-1, -1));
    for (const auto& ports : {keysAndClock, std::vector<pf::MidiPortInfo>{{"Clock", 0}, {"Keys", 0}}}) {
        Restart(ports);
        EXPECT_EQ(Stored("SyncInDevice"), std::optional<std::string>("(None)"));
        EXPECT_EQ(Bound(), std::make_pair(-1, -1));
        EXPECT_EQ(ShownAndOk(), std::make_pair(std::string("(None)"), std::string("(None)")));
        EXPECT_EQ(Bound(), std::make_pair(-1, -1)) << "OK binds no device";
        EXPECT_FALSE(engine->CanChaseSync());
    }

    // "Clock" for the sync input; at a start without it, no device, and OK binds none; back
    // again at the next start where it is.
    QComboBox* sync = Open().MidiSyncDeviceComboBox();
    emit sync->activated(sync->findText(QStringLiteral("Clock")));
    form->OkButton()->click();
    ASSERT_EQ(Bound(), std::make_pair(-1, 0));  // the ports are Clock, Keys
    Restart({{"Keys", 0}});
    EXPECT_EQ(Bound(), std::make_pair(-1, -1));
    EXPECT_EQ(ShownAndOk(), std::make_pair(std::string("(None)"), std::string("(None): Clock is not connected")));
    EXPECT_EQ(Bound(), std::make_pair(-1, -1));
    Restart({{"Keys", 0}, {"Other", 0}, {"Clock", 0}});
    EXPECT_EQ(ShownAndOk(), std::make_pair(std::string("(None)"), std::string("Clock")));
    EXPECT_EQ(Bound(), std::make_pair(-1, 2));
}

TEST_F(SettingsFormMidi, AFirstStartTakesTheFirstPortAlsoAfterARunWithoutAny)
{
    StartRun({});
    EXPECT_EQ(ShownAndOk(), std::make_pair(std::string("(None)"), std::string("(None)")));
    EXPECT_EQ(Bound(), std::make_pair(-1, -1));
    Restart(keysAndClock);
    EXPECT_EQ(Stored("SyncInDevice"), std::nullopt) << "a run with nothing to choose from chose nothing";
    EXPECT_EQ(ShownAndOk(), std::make_pair(std::string("Keys"), std::string("Keys")));
    EXPECT_EQ(Bound(), std::make_pair(0, 0));
}

// Values written by earlier versions: the list position -1 was their "(None)"; "" was written both
// for "(None)" and by a run that listed no port, so it chooses nothing and the first port is taken.
TEST_F(SettingsFormMidi, ValuesOfEarlierVersionsReadConservatively)
{
    struct Case {
        const char* what;
        std::function<void(pf::MemorySettingsStore&)> write;
        int bound;
        const char* shown;
    };
    const Case cases[] = {
        {"empty name", [](pf::MemorySettingsStore& s) { s.WriteText("MidiAndSync", "SyncInDevice", ""); }, 0, "Keys"},
        {"position -1", [](pf::MemorySettingsStore& s) { s.WriteInteger("MidiAndSync", "SyncInDevice", -1); }, -1,
         "(None)"},
        {"position 1", [](pf::MemorySettingsStore& s) { s.WriteInteger("MidiAndSync", "SyncInDevice", 1); }, 1, "Clock"},
        {"position past the list", [](pf::MemorySettingsStore& s) { s.WriteInteger("MidiAndSync", "SyncInDevice", 7); },
         0, "Keys"},
        {"absent name", [](pf::MemorySettingsStore& s) { s.WriteText("MidiAndSync", "SyncInDevice", "Gone"); }, -1,
         "(None): Gone is not connected"},
        {"no value", [](pf::MemorySettingsStore& s) { s.WriteFloat("MidiAndSync", "SyncOffset", 0.0); }, 0, "Keys"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store = {};
        c.write(store);
        StartRun(keysAndClock);
        EXPECT_EQ(engine->SyncInput().DeviceIndex(), c.bound);
        EXPECT_EQ(ShownAndOk().second, c.shown);
        EXPECT_EQ(engine->SyncInput().DeviceIndex(), c.bound);
        form.reset();
    }
}

TEST_F(SettingsForm, DirectoriesAreAddedWithOneTrailingSlashAndRemovedBySelection)
{
    TSettingsForm& f = Open();
    directories = {QStringLiteral("/"), QStringLiteral("/srv/a//b/"), std::nullopt, QStringLiteral("/srv/c d")};
    for (int i = 0; i < 4; ++i)
        f.AddDirectory();
    ASSERT_EQ(f.DirectoriesListBox()->count(), 3);
    EXPECT_EQ(f.DirectoriesListBox()->item(0)->text().toStdString(), "/");
    EXPECT_EQ(f.DirectoriesListBox()->item(1)->text().toStdString(), "/srv/a/b/");
    EXPECT_EQ(f.DirectoriesListBox()->item(2)->text().toStdString(), "/srv/c d/");
    // Each "Add..." starts where the last one ended.
    EXPECT_EQ(starts[0], QDir::homePath());
    EXPECT_EQ(starts[1].toStdString(), "/");
    // Remove without a selection removes nothing.
    f.DirectoriesListBox()->clearSelection();
    f.RemoveDirectory();
    EXPECT_EQ(f.DirectoriesListBox()->count(), 3);
    f.DirectoriesListBox()->setCurrentRow(0);
    f.RemoveDirectory();
    EXPECT_TRUE(f.Apply());
    EXPECT_EQ(pf::GetSoundfileSearchList(), (std::vector<std::string>{"/srv/a/b/", "/srv/c d/"}));

    f.HelpButton()->click();
    EXPECT_EQ(helpShown, std::vector<int>{2003});
}

// "Select A Directory...": the directory made current is the one OK gives, written above the tree;
// a path that is no directory is refused and OK cannot give none.
TEST(DirectorySelection, TheCurrentDirectoryIsTheChoice)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("sounds/drums"));
    TDirectorySelectionForm form;
    EXPECT_EQ(form.windowTitle().toStdString(), "Select A Directory...");
    const QString drums = QDir(dir.path()).filePath("sounds/drums");
    ASSERT_TRUE(form.SetDirectory(drums));
    EXPECT_EQ(form.Directory(), std::optional<QString>(drums));
    EXPECT_EQ(form.Label1()->text(), drums);
    EXPECT_TRUE(form.OkButton()->isEnabled());
    EXPECT_FALSE(form.SetDirectory(QDir(dir.path()).filePath("nothing here")));
    EXPECT_EQ(form.Directory(), std::optional<QString>(drums));
}

} // namespace
