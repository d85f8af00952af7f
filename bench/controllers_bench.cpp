// Cost of the per-block controller pass (200 contraptions x 16 controllers, as the document's block
// step runs it) and of the MIDI control server's dispatch.
//
//   controllers_bench --benchmark_filter=ControllerPass   one iteration = one block
//   controllers_bench --benchmark_filter=Dispatch         one iteration = one full ring delivered

#include "patch/PFMidiControl.h"
#include "patch/PFPropertyController.h"
#include "patch/PFPropertyControllerTable.h"
#include "signal/SGProperty.h"
#include "signal/SGPropertyTable.h"
#include "signal/SGPropertyUnits.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kContraptions = 200;
constexpr int kControllers = 16;
constexpr double kTicksPerBlock = 256.0 / 918.75; // 120 beats a minute

// A contraption as the controllers see it: 16 double properties in 0..1 and no presets.
class BenchContraption final : public pf::ControllerHost, public SGPropertyTable {
public:
    BenchContraption()
    {
        for (int i = 0; i < kControllers; ++i) {
            properties_.push_back(std::make_unique<SGDoubleProperty>(0.0));
            infos_.push_back(std::make_unique<SGPropertyInfo>("P" + std::to_string(i), SGKindDouble,
                                                              SGAbstractUnits::Instance(), 0.0, 1.0, true));
        }
    }

    SGPropertyTable& PropertyTable() override { return *this; }
    bool IsPresetStored(int) override { return false; }
    void RecallPreset(int) override {}
    int CurrentPreset() override { return -1; }
    void PropertyChanged(SGProperty&, bool) override { ++changes_; }
    void RefreshForm(bool) override {}

    SGProperty& GetProperty(int index) const override { return *properties_[static_cast<std::size_t>(index)]; }
    SGProperty& FindProperty(std::string_view) const override { return DummyProperty(); }
    int Count() const override { return kControllers; }
    int IndexOf(std::string_view) const override { return -1; }
    const SGPropertyInfo& GetPropertyInfo(int index) const override { return *infos_[static_cast<std::size_t>(index)]; }

    long changes_ = 0;

private:
    std::vector<std::unique_ptr<SGDoubleProperty>> properties_;
    std::vector<std::unique_ptr<SGPropertyInfo>> infos_;
};

struct Patch {
    explicit Patch(PFMidiControlServer& server)
    {
        for (int c = 0; c < kContraptions; ++c) {
            contraptions.push_back(std::make_unique<BenchContraption>());
            tables.push_back(std::make_unique<PFPropertyControllerTable>(*contraptions.back(), &server));
            for (int i = 0; i < kControllers; ++i)
                controllers.push_back(static_cast<PFDoublePropertyController*>(tables.back()->GetController(i)));
        }
    }
    ~Patch()
    {
        tables.clear(); // before the contraptions they point at
    }
    void Block(double time, PFTransportState state)
    {
        for (auto& table : tables)
            table->Update(time, state);
    }

    std::vector<std::unique_ptr<BenchContraption>> contraptions;
    std::vector<std::unique_ptr<PFPropertyControllerTable>> tables;
    std::vector<PFDoublePropertyController*> controllers;
};

void ControllerPass_Idle(benchmark::State& state)
{
    PFMidiControlServer server;
    Patch patch(server);
    double t = 0.0;
    for (auto _ : state) {
        patch.Block(t, TransportPlaying);
        t += kTicksPerBlock;
    }
}
BENCHMARK(ControllerPass_Idle);

// Every controller glides (smoothing 1 s) toward a MIDI target that flips every 128 blocks.
void ControllerPass_Smoothing(benchmark::State& state)
{
    PFMidiControlServer server;
    Patch patch(server);
    for (auto* c : patch.controllers)
        c->SetSmoothing(1.0f);
    long block = 0;
    for (auto _ : state) {
        if ((block & 127) == 0) {
            const int value = (block & 128) ? 2000 : 15000;
            for (auto* c : patch.controllers)
                c->HandleMidiValue(value);
        }
        patch.Block(0.0, TransportStopped);
        ++block;
    }
}
BENCHMARK(ControllerPass_Smoothing);

// Every controller plays a list of N breakpoints 96 ticks apart; playback starts at the given
// percentage of the list and advances one block's worth of ticks per iteration.
void ControllerPass_Playing(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const double span = 96.0 * (n - 1);
    PFMidiControlServer server;
    Patch patch(server);
    int k = 0;
    for (auto* c : patch.controllers) {
        for (int i = 0; i < n; ++i)
            c->Breakpoints().Insert({96.0 * i, ((i + k) % 7) / 7.0});
        c->SetMode(AutomationPlay);
        ++k;
    }
    const double start = span * static_cast<double>(state.range(1)) / 100.0;
    double t = start;
    for (auto _ : state) {
        patch.Block(t, TransportPlaying);
        t += kTicksPerBlock;
        if (t > span)
            t = start;
    }
    state.SetLabel(std::to_string(n) + " breakpoints from " + std::to_string(state.range(1)) + "% of the song");
}
BENCHMARK(ControllerPass_Playing)->Args({10, 0})->Args({1000, 0})->Args({1000, 50})->Args({1000, 99});

// One dispatch delivering a full ring (1999 events) to 100 registered clients.
void Dispatch_FullRing100Clients(benchmark::State& state)
{
    struct Sink {
        long sum = 0;
        void OnValue(int v) { sum += v; }
    } sink;
    PFMidiControlServer server;
    std::vector<std::unique_ptr<PFMidiControlCallback<Sink>>> clients;
    for (int i = 0; i < 100; ++i) {
        clients.push_back(std::make_unique<PFMidiControlCallback<Sink>>(&sink, &Sink::OnValue, &server));
        clients.back()->SetSource(MidiSourceControl7, i / 50, 64 + i % 50); // 7-bit only controllers
    }
    constexpr int kEvents = PFMidiControlServer::kRingSize - 1;
    for (auto _ : state) {
        state.PauseTiming();
        for (int e = 0; e < kEvents; ++e) {
            const int i = e % 100;
            server.MidiMessageAt(1000, static_cast<uint8_t>(0xB0 | (i / 50)), static_cast<uint8_t>(64 + i % 50),
                                 static_cast<uint8_t>(e & 0x7F));
        }
        state.ResumeTiming();
        server.Dispatch(1000);
    }
    benchmark::DoNotOptimize(sink.sum);
    state.counters["per_event"] =
        benchmark::Counter(static_cast<double>(kEvents), benchmark::Counter::kIsIterationInvariantRate |
                                                              benchmark::Counter::kInvert);
}
BENCHMARK(Dispatch_FullRing100Clients);

// A block with nothing due: the common case, which must not take the lock.
void Dispatch_NothingDue(benchmark::State& state)
{
    PFMidiControlServer server;
    server.MidiMessageAt(5000, 0xB0, 70, 1);
    for (auto _ : state)
        server.Dispatch(1000);
}
BENCHMARK(Dispatch_NothingDue);

// The driver-thread side: one control change (two events) queued and freed again.
void MidiMessage_ControlChange(benchmark::State& state)
{
    PFMidiControlServer server;
    int i = 0;
    for (auto _ : state) {
        server.MidiMessageAt(1000, 0xB0, 7, static_cast<uint8_t>(i++ & 0x7F));
        if (server.PendingEvents() > 1900)
            server.ClearEvents();
    }
}
BENCHMARK(MidiMessage_ControlChange);

} // namespace

BENCHMARK_MAIN();
