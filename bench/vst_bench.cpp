// The plug-in host's cost per 256-frame block around a plug-in that does nothing (two inputs, two
// outputs, eight parameters, a replacing routine that only counts the frames it is given):
// the parameter send, the copies of the inputs, the channel pointers and the guarded call. Reported
// as a fraction of the block's duration (256 / 44100 s = 5.8 ms), with no parameter changed and with
// one changed every block. Each run checks that the plug-in was handed every frame.
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <memory>
#include <string>

#include "patch/PFContraption.h"
#include "patch/PFContraptionFactory.h"
#include "tests/vst/plugins/TestPluginProbe.h"
#include "vst/VSTContraptionMaker.h"
#include "vst/VSTSignalProcessor.h"

namespace {

const std::string kNullPlugin = std::string(PF_TEST_PLUGIN_DIR) + "/tp_null.so";
constexpr double kBlockSeconds = SGBlockLength / SGSampleRate;

struct NullPlugin {
    NullPlugin()
    {
        PFContraptionFactory::Instance().RegisterMaker(maker);
        contraption = maker.CreateContraption("");
        if (!contraption)
            return;
        processor = static_cast<VSTSignalProcessor*>(&contraption->Processor());
        void* library = dlopen(kNullPlugin.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (auto probeOf = library ? reinterpret_cast<pf::test::TestPluginProbeProc>(dlsym(library, "tp_probe")) : nullptr)
            probe = probeOf();
    }
    ~NullPlugin()
    {
        delete contraption;
        PFContraptionFactory::Instance().UnregisterMaker(maker);
    }

    VSTContraptionMaker maker{"Null", kNullPlugin};
    PFContraption* contraption = nullptr;
    VSTSignalProcessor* processor = nullptr;
    pf::test::TestPluginProbe* probe = nullptr;
};

void Run(benchmark::State& state, bool changeParameter)
{
    NullPlugin plugin;
    if (!plugin.processor || !plugin.probe) {
        state.SkipWithError("the null test plug-in could not be loaded");
        return;
    }
    const int64_t framesBefore = plugin.probe->framesProcessed.load();
    double value = 0.0;
    for (auto _ : state) {
        if (changeParameter) {
            value = value < 0.5 ? 0.75 : 0.25;
            plugin.processor->Parameter(3).SetValue(value);
        }
        plugin.processor->Process();
    }
    const int64_t frames = plugin.probe->framesProcessed.load() - framesBefore;
    if (frames != static_cast<int64_t>(state.iterations()) * SGBlockLength) {
        state.SkipWithError("the plug-in was not handed every frame");
        return;
    }
    state.counters["block_fraction"] = benchmark::Counter(
        kBlockSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(frames);
}

void BM_HostAroundNullPlugin(benchmark::State& state) { Run(state, false); }
BENCHMARK(BM_HostAroundNullPlugin);

void BM_HostAroundNullPluginOneParameterChanged(benchmark::State& state) { Run(state, true); }
BENCHMARK(BM_HostAroundNullPluginOneParameterChanged);

} // namespace

BENCHMARK_MAIN();
