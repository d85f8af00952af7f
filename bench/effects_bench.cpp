// The effects:
// - Processor/<type>/default and /heaviest: ns per block of each effect processor, as created (its
//   inlets fed with noise) and in its most expensive setting (every inlet connected, every ramp
//   gliding, every value that costs a recomputation changed every block); "x_realtime" is the
//   block's 5.805 ms over that. Each run checks the samples it produced: finite, and, as created,
//   what the type played before timing began (sound, silence or a quiet hiss) goes on.
// - ReferencePatch: tests/data/reference-patch.pfz (test generator -> reverb -> stereo delay with
//   feedback -> SoundOut) rendered for 60 s of audio through the document's block step, converted
//   to 16-bit and written to a WAVE file the way the export does; it checks the frame count and
//   that the output peaks below full scale. "render_ms" is the render time of the 60 s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "ReferencePatch.h"
#include "engine/PFIOContraptionMakers.h"
#include "engine/WaveFile.h"
#include "modules/effects/EffectMakers.h"
#include "patch/PFContraption.h"
#include "patch/PFContraptionFactory.h"
#include "patch/PFDocument.h"
#include "patch/testing/PFFakes.h"
#include "platform/RealTime.h"
#include "signal/SGNoise.h"
#include "signal/SGQuadratureOscillator.h"
#include "signal/SGSmoothedGain.h"
#include "tests/support/ProcessorHarness.h"
#include "tests/support/SignalMeasures.h"
#ifdef PF_BENCH_HAS_SOURCES
#include "modules/sources/SourceMakers.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;
using pf::test::ProcessorHarness;

constexpr double kBlockSeconds = SGBlockLength / SGSampleRate;

// ---------------------------------------------------------------------------------------------
// ns per block

// How a case sets a processor up, and what it changes before every block.
struct Setting {
    bool heaviest;
};

void SetNamed(SGSignalProcessor& p, const std::string& name, double value)
{
    SGPropertyTable& table = p.GetPropertyTable();
    const int index = table.IndexOf(name);
    if (index < 0)
        return;
    SGProperty& property = table.GetProperty(index);
    if (property.Kind() == SGKindInt) {
        const int32_t v = static_cast<int32_t>(value);
        property.SetValue(&v);
    } else if (property.Kind() == SGKindDouble) {
        property.SetValue(&value);
    }
}

// Every double property between two values inside its range, by block: each change starts a
// glide (gains, pans) or a recomputation (reverb time, wet/dry mix).
void MoveEveryValue(SGSignalProcessor& p, int64_t block)
{
    SGPropertyTable& table = p.GetPropertyTable();
    for (int i = 0; i < table.Count(); ++i) {
        const SGPropertyInfo& info = table.GetPropertyInfo(i);
        if (info.Kind() != SGKindDouble || !(info.Minimum() < info.Maximum()))
            continue;
        const double v = info.Minimum() + (info.Maximum() - info.Minimum()) * ((block & 1) ? 0.4 : 0.8);
        table.GetProperty(i).SetValue(&v);
    }
}

// ---- The crossfader, the matrices and the ring modulator
// As created, the crossfader passes side A and a matrix is silent (every gate closed). At their
// heaviest, every gate of a matrix is open or closed by turns every 64 blocks with long fades, so
// all its levels glide all the time, and the ring modulator multiplies by its own sine (inlet 1
// unconnected), in the AM mode.
bool IsRoutingType(const std::string& type)
{
    return type == "Crossfader" || type == "4x4Matrix" || type == "8x8Matrix" || type == "RingAM";
}

void SetEveryGate(SGSignalProcessor& p, bool on)
{
    SGPropertyTable& table = p.GetPropertyTable();
    for (int i = 0; i < table.Count(); ++i) {
        if (table.GetPropertyInfo(i).Kind() == SGKindBool && table.GetPropertyInfo(i).Name().rfind("Gate", 0) == 0)
            table.GetProperty(i).SetValue(&on);
    }
}

// Sets a routing type up for the case; answers whether it then passes sound.
bool SetUpRoutingType(const std::string& type, SGSignalProcessor& p, ProcessorHarness& h, bool heaviest)
{
    if (type == "RingAM" && heaviest) {
        h.Disconnect(1);
        const bool on = true;
        p.GetPropertyTable().FindProperty("AM").SetValue(&on);
    }
    if (type.find("Matrix") != std::string::npos) {
        if (!heaviest)
            return false;
        SetEveryGate(p, true);
        SetNamed(p, "FadeTime", 5000.0);
    }
    return true;
}

void StepRoutingType(const std::string& type, SGSignalProcessor& p, int64_t block)
{
    if (type.find("Matrix") != std::string::npos) {
        if (block % 64 == 0)
            SetEveryGate(p, (block / 64) % 2 == 1);
        return;
    }
    if (type != "RingAM") // the ring modulator's frequency change costs one division
        MoveEveryValue(p, block);
}

// ---- The spatialiser
// At its heaviest, beside every value moving, its path text changes every block between two paths
// of 100 points (each change samples the whole path afresh); its Scale moves with the other values,
// so the source passes far and near (long delays wrapped round the ring).
// A coordinate as the path text writes it: '.' whatever the locale.
std::string PathNumber(double v)
{
    const int thousandths = static_cast<int>(std::lround(v * 1000.0));
    char text[32];
    std::snprintf(text, sizeof text, "%s%d.%03d", thousandths < 0 ? "-" : "", std::abs(thousandths) / 1000,
                  std::abs(thousandths) % 1000);
    return text;
}

const std::string& SpatialiserPath(int64_t block)
{
    static const std::array<std::string, 2> texts = [] {
        std::array<std::string, 2> made;
        for (std::size_t t = 0; t < 2; ++t) {
            for (int k = 0; k < 100; ++k) {
                const double a = 6.283185307 * k / 100.0;
                made[t] += (k ? ", " : "") + PathNumber(std::cos(a) * (0.5 + 0.3 * t)) + "," +
                           PathNumber(std::sin(3.0 * a) * 0.7);
            }
        }
        return made;
    }();
    return texts[static_cast<std::size_t>(block & 1)];
}

void StepSpatialiser(SGSignalProcessor& p, int64_t block)
{
    static_cast<SGCStringProperty&>(p.GetPropertyTable().FindProperty("PathSegments")).SetValue(SpatialiserPath(block));
}

// ---- The Risset filter bank
// At its heaviest all 50 filters run, each designed afresh every block as always, gliding at the
// fastest rate with the sharpest Q: over the widest range, at a spacing that lets all 50 spread
// over it (a narrower one runs as many, but huddled where the bell leaves them almost silent).
void SetUpHeaviestBank(SGSignalProcessor& p)
{
    SetNamed(p, "MaxFilters", 50);
    SetNamed(p, "Spacing", 1.12);
    SetNamed(p, "Rate", 5.0);
    SetNamed(p, "FilterQ", 1.0);
    static_cast<SGRangeProperty&>(p.GetPropertyTable().FindProperty("Range")).SetValue(20.0f, 10000.0f);
}

// What a processor plays, told by the energy of a block of all its outlets: above kAudibleEnergy
// sound; exactly 0 silence; below kHissEnergy a quiet hiss (dither); in between unclear.
constexpr double kAudibleEnergy = 1e-6;
constexpr double kHissEnergy = 1e-10;
constexpr int kWarmBlocksHeard = 16;
enum class Heard { Sound, Silence, Hiss, Unclear };

Heard HeardFrom(double energyPerBlock)
{
    if (energyPerBlock > kAudibleEnergy)
        return Heard::Sound;
    if (energyPerBlock == 0.0)
        return Heard::Silence;
    return energyPerBlock < kHissEnergy ? Heard::Hiss : Heard::Unclear;
}

// The energy of the block every outlet holds now (NaN stays NaN).
double OutletEnergy(SGSignalProcessor& p)
{
    double energy = 0.0;
    for (int k = 0; k < p.OutletCount(); ++k) {
        const SGSignal& out = p.OutletSignal(k);
        for (uint32_t i = 0; i < SGBlockLength; ++i)
            energy += static_cast<double>(out[i]) * out[i];
    }
    return energy;
}

void BM_Processor(benchmark::State& state, PFContraptionMaker* maker, Setting setting)
{
    pf::EnableDenormalFlush();
    pf::fake::ScopedPorts ports;
    std::unique_ptr<PFContraption> contraption(maker->CreateContraption(""));
    if (!contraption) {
        state.SkipWithError("the maker made nothing");
        return;
    }
    SGSignalProcessor& p = contraption->Processor();
    {
        ProcessorHarness h(p);
        h.KeepOutlets(false);
        for (int i = 0; i < p.InletCount(); ++i)
            h.Connect(i, pf::test::WhiteNoise(17u + static_cast<uint32_t>(i), 0.25f));
        if (setting.heaviest) {
            SetNamed(p, "DelayUnits", 1); // the song clock read and converted every block
            SetNamed(p, "LeftDelay", 3);
            SetNamed(p, "RightDelay", 7);
        }
        const std::string& type = maker->TypeName();
        const bool routing = IsRoutingType(type);
        const bool bank = type == "RissetFilters";
        if (bank && setting.heaviest)
            SetUpHeaviestBank(p);
        bool heaviestPassesSound = true;
        if (routing)
            heaviestPassesSound = SetUpRoutingType(type, p, h, setting.heaviest);
        // The feeder fills the inlets once; the blocks below reuse them. Two seconds first, so that
        // delay lines and reverb rings are full when timing starts; what the last of them play
        // tells what the type plays as created.
        h.Run();
        double warmEnergy = 0.0;
        for (int b = 0; b < 400; ++b) {
            p.Process();
            if (b >= 400 - kWarmBlocksHeard)
                warmEnergy += OutletEnergy(p);
        }
        // As created, what the type played above is what it must go on playing: sound, silence (a
        // new mixer or gain passes nothing until raised) or a quiet hiss (a resonator whose input
        // gain starts at 0 rings only with its dither). At its heaviest, sound.
        const Heard heard = setting.heaviest ? (heaviestPassesSound ? Heard::Sound : Heard::Silence)
                                             : HeardFrom(warmEnergy / kWarmBlocksHeard);
        if (!std::isfinite(warmEnergy)) {
            state.SkipWithError("an output is not finite");
            return;
        }
        if (!setting.heaviest && heard == Heard::Unclear) {
            state.SkipWithError("as created it plays neither sound nor silence nor a quiet hiss");
            return;
        }
        int64_t block = 0;
        for (auto _ : state) {
            if (setting.heaviest && routing)
                StepRoutingType(type, p, block);
            else if (setting.heaviest && !bank)
                MoveEveryValue(p, block);
            if (setting.heaviest && type == "SSpat")
                StepSpatialiser(p, block);
            p.Process();
            ++block;
        }
        // What the runs produced: finite (a sample that is not makes the energy not finite), and
        // what the setting plays.
        const double energy = OutletEnergy(p);
        if (!std::isfinite(energy)) {
            state.SkipWithError("an output is not finite");
            return;
        }
        if (p.OutletCount() > 0 && heard == Heard::Sound && !(energy > kAudibleEnergy)) {
            state.SkipWithError("no sound came out");
            return;
        }
        if (heard == Heard::Silence && energy != 0.0) {
            state.SkipWithError("a type silent as created is not silent");
            return;
        }
        if (heard == Heard::Hiss && !(energy < kHissEnergy)) {
            state.SkipWithError("a type that only hissed as created plays louder than its hiss");
            return;
        }
        state.counters["frames"] = static_cast<double>(block * SGBlockLength);
    }
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBlockSeconds, benchmark::Counter::kIsRate);
}

// ---------------------------------------------------------------------------------------------
// The reference patch

#ifndef PF_BENCH_HAS_SOURCES
// The test generator, built as its type is, for a branch without the sources library: a sine from a
// rotating phasor (or noise) through a 20 Hz gain glide.
class StandInTestGen final : public SGSignalProcessor {
public:
    StandInTestGen() : SGSignalProcessor(nullptr, 0, 1)
    {
        noise_.seed = SGNoiseSeedFromClock();
        noise_.offset = -1.0;
        noise_.scale = 2.0;
        osc_.SetStep(static_cast<float>(440.0f * 6.283185f) / SGSampleRate);
    }
    SGPropertyTable& GetPropertyTable() override
    {
        static SGStaticPropertyTable::ClassInfo classInfo;
        return table_.Bind(classInfo, {
            {amplitude_, "Amplitude", SGGainUnits::Instance(), 0.0, 1.0, true},
            {frequency_, "Frequency", SGFrequencyUnits::Instance(), 10.0, 20000.0, true},
            {waveform_, "Waveform", SGAbstractUnits::Instance(), 0.0, 1.0, true},
        });
    }
    void Process() override
    {
        SGSignal& out = OutletSignal(0);
        if (waveform_.Get() == 1) {
            if (frequency_.TestAndClearChanged())
                osc_.SetStep(static_cast<float>(static_cast<float>(frequency_.Get()) * 6.283185f) / SGSampleRate);
            osc_.Process(out);
        } else {
            noise_.Generate(out);
        }
        if (amplitude_.TestAndClearChanged())
            gain_.SetTarget(static_cast<float>(amplitude_.Get()));
        gain_.Process(out);
    }

private:
    SGDoubleProperty amplitude_{0.0};
    SGDoubleProperty frequency_{440.0};
    SGIntProperty waveform_{1};
    SGStaticPropertyTable table_;
    SGQuadratureOscillator osc_;
    SGNoise noise_;
    SGSmoothedGain gain_;
};
#endif

std::string ScratchPath(const std::string& name)
{
    const char* dir = std::getenv("PF_BENCH_DIR");
    return std::string(dir != nullptr ? dir : "/var/tmp") + "/pf-effects-bench-" + std::to_string(::getpid()) + "-" +
           name;
}

// The program's document with the reference patch's types registered once.
struct Program {
#ifndef PF_BENCH_HAS_SOURCES
    PFFormlessContraptionMakerTemplate<StandInTestGen> testGen{"TestGen", "Signal Generators", 1002};
#endif
    pf::fake::DocDialogs dialogs;
    pf::fake::ScopedPorts ports;
    PFDocument* doc = nullptr;

    Program()
    {
        PFContraptionFactory& factory = PFContraptionFactory::Instance();
#ifdef PF_BENCH_HAS_SOURCES
        for (PFContraptionMaker* maker : pf::SourceMakers())
            factory.RegisterMaker(*maker);
#else
        factory.RegisterMaker(testGen);
#endif
        pf::RegisterIOContraptionMakers();
        for (PFContraptionMaker* maker : pf::EffectMakers())
            factory.RegisterMaker(*maker);
        doc = PFDocument::CreateInstance(dialogs, std::make_unique<pf::fake::AppData>());
    }
    static Program& Get()
    {
        static Program program;
        return program;
    }
};

void BM_ReferencePatch(benchmark::State& state)
{
    pf::EnableDenormalFlush();
    Program& program = Program::Get();
    PFDocument& doc = *program.doc;
    const std::string document = std::string(PF_SOURCE_DIR) + "/tests/data/reference-patch.pfz";
    const double seconds = 60.0;
    const uint32_t totalFrames = static_cast<uint32_t>(seconds * SGSampleRate);
    const std::string path = ScratchPath("render.wav");
    double renderSeconds = 0.0;
    int64_t renders = 0;
    float peak = 0.0f;
    for (auto _ : state) {
        state.PauseTiming();
        if (doc.IsModified())
            program.dialogs.saveChanges.push_back(pf::fake::DocDialogs::Answer::No);
        if (!doc.Open(document) || doc.ContraptionCount() != 4) {
            state.SkipWithError("the reference patch did not load");
            return;
        }
        std::remove(path.c_str());
        state.ResumeTiming();

        const auto t0 = Clock::now();
        peak = std::max(peak, pf::bench::PlainRender(doc, path, totalFrames));
        renderSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        ++renders;
    }
    WaveFileStats stats;
    ReadWaveFileStats(path.c_str(), stats);
    std::remove(path.c_str());
    if (!stats.ok || stats.frameCount != totalFrames) {
        state.SkipWithError("the render stopped short");
        return;
    }
    // What came out: the frames asked for, a level well above silence and below full scale.
    if (!(peak > 0.05f && peak < 1.0f)) {
        state.SkipWithError(("the output peaks at " + std::to_string(peak)).c_str());
        return;
    }
    state.counters["render_ms"] = renders ? renderSeconds / renders * 1e3 : 0.0;
    state.counters["realtime_factor"] = renders ? seconds * renders / renderSeconds : 0.0;
    state.counters["peak"] = peak;
    state.counters["frames"] = totalFrames;
}
BENCHMARK(BM_ReferencePatch)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    for (PFContraptionMaker* maker : pf::EffectMakers()) {
        for (bool heaviest : {false, true}) {
            const std::string name = "Processor/" + maker->TypeName() + (heaviest ? "/heaviest" : "/default");
            benchmark::RegisterBenchmark(name.c_str(), BM_Processor, maker, Setting{heaviest});
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
