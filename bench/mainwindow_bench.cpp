// The main window's 50 ms timer, per tick: the meter-and-clock snapshot taken from the engine,
// sixteen level meters set (all shown, every level changing), the clock display, and the refresh
// of eight open editor windows whose volumes changed (as automation playing would change them).
// Target: well under 1 ms a tick. Offscreen unless QT_QPA_PLATFORM says otherwise.
//
// Between ticks (not timed) the engine's block callback is run by hand for sixteen blocks on a
// patch of eight test generators and the eight input pairs (fed from a device) into the eight
// output pairs, so each tick finds a new snapshot; the generators' volumes and the inputs' levels
// alternate between high and low, so every meter moves. After the run the meters, the clock and
// the knobs must show what the last tick was given.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>

#include "app/ContraptionTypes.h"
#include "app/Prompter.h"
#include "app/SettingsPort.h"
#include "app/ShellServices.h"
#include "app/TMainForm.h"
#include "app/TransportText.h"
#include "controls/KSDWKnob.h"
#include "controls/KSMeter.h"
#include "controls/TContraptionForm.h"
#include "engine/PFIOContraptionPool.h"
#include "engine/PFSoundIn.h"
#include "engine/RealTimeEng.h"
#include "modules/sources/PFTestSignalGenerator.h"
#include "modules/sources/TTestGenForm.h"
#include "patch/PFContraption.h"
#include "patch/PFContraptionFactory.h"
#include "patch/PFDocument.h"
#include "platform/Clock.h"
#include "platform/devices/VirtualWave.h"

namespace {

constexpr int kPairs = 8;
constexpr int kChannels = 2 * kPairs;
// Two snapshots' worth of blocks a tick: the later snapshot is stored at least eight blocks into
// the tick, when the meters have settled on the tick's levels.
constexpr int kFrames = 16 * 256;

// The automation window as far as the timer sees it: playing, so the editor windows refresh.
class PlayingAutomation final : public pf::AutomationView {
public:
    QWidget* CreateWidget(QWidget* pane) override { return new QWidget(pane); }
    void RemoveAllChannels() override {}
    void RebuildChannels() override {}
    void RemoveContraptionChannels(PFContraption&) override {}
    bool HasChannels() const override { return true; }
    void AddChannel(PFPropertyController&) override {}
    void RemoveChannel(PFPropertyController&) override {}
    void SetScrollWithPlayback(bool) override {}
    void SetPlayPosition(double ticks, bool) override { position = ticks; }
    void ShowPlayCursor() override {}
    void HidePlayCursor() override {}
    void RefreshLoopRange() override {}
    double position = -1.0;
};

// Answers every box with OK and keeps its text (none is expected).
class CountingPrompter final : public pf::Prompter {
public:
    pf::PromptAnswer Ask(QWidget*, const QString&, const QString& text, pf::PromptButtons, pf::PromptIcon) override
    {
        last = text;
        ++count;
        return pf::PromptAnswer::Ok;
    }
    int count = 0;
    QString last;
};

struct Setup {
    Setup()
    {
        pf::SetPrompter(&prompter);
        makers = pf::ProgramContraptionMakers();
        pf::RegisterContraptionMakers(makers);
        pf::InstallContraptionWindows();
        devices = std::make_shared<pf::VirtualWaveSystem>(
            std::vector<pf::VirtualWaveSystem::DeviceSetup>{{"In", kChannels}},
            std::vector<pf::VirtualWaveSystem::DeviceSetup>{{"Out", kChannels}});
        engine = std::make_unique<TRealTimeEngine>(devices, std::vector<pf::MidiPortInfo>{});
        for (int pair = 0; pair < kPairs; ++pair) {
            engine->inDevice[static_cast<std::size_t>(pair)] = 1;
            engine->outDevice[static_cast<std::size_t>(pair)] = 1;
        }
        settings = std::make_unique<pf::SettingsPort>(dir.filePath("settings.conf"));
        pf::ShellServices services;
        auto a = std::make_unique<PlayingAutomation>();
        automation = a.get();
        services.automation = std::move(a);
        window = std::make_unique<TMainForm>(*engine, *settings, std::move(services), QStringList{}, dir.path());
        window->resize(1400, 900);
        window->show();
        QApplication::processEvents();

        PFDocument& doc = *window->Document();
        for (int pair = 0; pair < kPairs; ++pair) {
            PFContraption* gen = doc.CreateContraptionByType("TestGen");
            PFContraption* out = doc.CreateContraptionByType(pair == 0 ? "SoundOut" : "AuxOut" + std::to_string(pair));
            PFContraption* in = doc.CreateContraptionByType(pair == 0 ? "SoundIn" : "AuxIn" + std::to_string(pair));
            // Each output pair plays its generator and what its input pair hears.
            for (int side = 0; side < 2; ++side) {
                doc.Connect(*gen, 0, *out, side);
                doc.Connect(*in, side, *out, side);
            }
            gen->ShowForm();
            generators.push_back(gen);
        }
        window->RebuildPatcherFromDocument();
        for (int i = 0; i < TMainForm::kMeters; ++i)
            window->Meter(i)->setVisible(true);
        doc.Play();
        window->EnableAudioCommand();
        QApplication::processEvents();
        input.assign(static_cast<std::size_t>(kFrames * kChannels), 0);
        output.assign(static_cast<std::size_t>(kFrames * kChannels), 0);
    }

    ~Setup()
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        engine.reset();
        PFContraptionFactory& factory = PFContraptionFactory::Instance();
        for (PFContraptionMaker* m : makers)
            factory.UnregisterMaker(*m);
        PFIOContraptionPool::DestroyInstance();
        pf::SetPrompter(nullptr);
    }

    // Volumes and input levels of this tick: generator k at high or low in turn, the inputs the
    // other way round.
    static double Volume(int tick, int k) { return ((tick + k) % 2 == 0) ? 0.9 : 0.1; }
    static double InputLevel(int tick, int k) { return ((tick + k) % 2 == 0) ? 0.1 : 0.8; }

    // What the audio thread and automation would do between two ticks.
    void Between(int tick)
    {
        for (int k = 0; k < kPairs; ++k) {
            auto& tone = static_cast<PFTestSignalGenerator&>(generators[static_cast<std::size_t>(k)]->Processor());
            tone.amplitude.SetValue(Volume(tick, k));
            generators[static_cast<std::size_t>(k)]->PropertyChanged(tone.amplitude);
            // The generators glide at once for the benchmark: the meters see the new level.
            tone.gain.SetTarget(static_cast<float>(Volume(tick, k)));
            tone.gain.gain = static_cast<float>(Volume(tick, k));
        }
        for (int f = 0; f < kFrames; ++f) {
            for (int c = 0; c < kChannels; ++c) {
                const double level = InputLevel(tick, c / 2);
                input[static_cast<std::size_t>(f * kChannels + c)] =
                    static_cast<int16_t>(level * 32767.0 * std::sin(0.05 * f));
            }
        }
        const int16_t* in[KSWaveStream::kSlots] = {input.data()};
        int16_t* out[KSWaveStream::kSlots] = {output.data()};
        KSWaveStream& stream = engine->WaveStream();
        KSWaveStreamLock hold(stream);
        // Stamped in the past, so the snapshot is due at once.
        engine->ProcessDeviceBlock(stream, in, out, kFrames, pf::ms32() - 1000);
    }

    // The window shows what the last tick was given.
    std::string Check(int lastTick) const
    {
        for (int k = 0; k < kPairs; ++k) {
            // The output is the generator's sine and the input's, at other frequencies: its peak
            // lies between the louder one and their sum.
            const float out = window->Meter(kPairs + k)->Values(0);
            const double loud = std::max(Volume(lastTick, k), InputLevel(lastTick, k));
            if (out < loud - 0.05 || out > Volume(lastTick, k) + InputLevel(lastTick, k) + 0.05)
                return "output meter " + std::to_string(k) + " shows " + std::to_string(out);
            const float in = window->Meter(k)->Values(0);
            if (std::abs(in - InputLevel(lastTick, k)) > 0.05)
                return "input meter " + std::to_string(k) + " shows " + std::to_string(in);
            const auto* form = static_cast<TTestGenForm*>(generators[static_cast<std::size_t>(k)]->FormState().Form());
            if (!form || std::abs(form->VolumeKnob()->Value() - Volume(lastTick, k)) > 1e-9)
                return "editor window " + std::to_string(k) + " does not show its volume";
        }
        // The clock and the play cursor show the snapshot's whole ticks, at most eight blocks
        // (2.23 ticks at 120 beats a minute) behind the song.
        const double song = window->Document()->SongPosition();
        if (automation->position < 0.0 || song - automation->position > 3.3 || song < automation->position ||
            window->TimecodePanel()->text() != pf::TimecodeText(static_cast<int>(automation->position)))
            return "the clock shows " + window->TimecodePanel()->text().toStdString() + " at " + std::to_string(song);
        if (prompter.count > 0)
            return "a box: " + prompter.last.toStdString();
        return {};
    }

    QTemporaryDir dir;
    CountingPrompter prompter;
    std::vector<PFContraptionMaker*> makers;
    std::shared_ptr<pf::VirtualWaveSystem> devices;
    std::unique_ptr<TRealTimeEngine> engine;
    std::unique_ptr<pf::SettingsPort> settings;
    std::unique_ptr<TMainForm> window;
    PlayingAutomation* automation = nullptr;
    std::vector<PFContraption*> generators;
    std::vector<int16_t> input;
    std::vector<int16_t> output;
};

std::unique_ptr<Setup> setup;

Setup& TheSetup()
{
    if (!setup)
        setup = std::make_unique<Setup>();
    return *setup;
}

void RunTicks(benchmark::State& state, bool paint)
{
    Setup& s = TheSetup();
    if (!s.engine->IsAudioEnabled() || static_cast<int>(TContraptionForm::LiveForms().size()) != kPairs) {
        state.SkipWithError("audio is off or the eight editor windows are not open");
        return;
    }
    int tick = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.Between(++tick);
        state.ResumeTiming();
        s.window->MeterUpdateTimerTimer();
        // The meters draw as they are set; the knobs and the clock when the loop paints.
        if (paint)
            QApplication::processEvents();
    }
    QApplication::processEvents();
    const std::string wrong = s.Check(tick);
    if (!wrong.empty())
        state.SkipWithError(wrong.c_str());
    state.counters["ticks"] = tick;
}

void BM_MeterTimerTick(benchmark::State& state)
{
    RunTicks(state, false);
}
BENCHMARK(BM_MeterTimerTick)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_MeterTimerTickAndPaint(benchmark::State& state)
{
    RunTicks(state, true);
}
BENCHMARK(BM_MeterTimerTickAndPaint)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    setup.reset();
    return 0;
}
