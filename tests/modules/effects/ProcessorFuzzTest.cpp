// Every processor type, fed random property values (inside and far outside their ranges, set in
// code and read from record texts), random inlet signals and random song clocks: every output
// sample stays finite, and the block step, run on a stand-in audio thread, neither allocates nor
// makes a call that can block (the graph lock held per block aside). The same holds for every type
// in the document's block step, with its properties automated. Run in the sanitizer builds too,
// where any read out of bounds, undefined arithmetic or data race stops it.
//
// The types are every maker the libraries hand out and every test plug-in (each library in the
// test plug-in folder is a type of its own), so a type that lands later joins by itself. A test
// plug-in the host refuses to load (those made to misbehave when they load) is passed over.

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/PFIOContraptionMakers.h"
#include "modules/effects/EffectMakers.h"
#include "modules/sources/SourceMakers.h"
#include "patch/PFContraption.h"
#include "patch/PFContraptionFactory.h"
#include "patch/PFDocument.h"
#include "patch/PFPropertyController.h"
#include "patch/PFPropertyControllerTable.h"
#include "patch/testing/PFFakes.h"
#include "signal/SGNoise.h"
#include "tests/modules/effects/EffectTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "patch/testing/PFTestTypes.h"
#include "tests/modules/effects/EffectTestSupport.h"
#include "tests/support/RealTimeCheck.h"
#include "tests/vst/plugins/TestPluginProbe.h"
#include "vst/VSTContraptionMaker.h"
#include "vst/VSTMessages.h"
#include "vst/VSTPluginScan.h"

namespace {

using namespace pf::test;

// The test plug-ins as contraption types: the folder is scanned once.
const std::vector<std::unique_ptr<VSTContraptionMaker>>& PluginMakers()
{
    static const bool scanned = [] {
        VSTMenuItem menu;
        RegisterVSTPluginFolder(PF_TEST_PLUGIN_DIR, pf::kVSTPluginExtension, menu);
        return true;
    }();
    (void)scanned;
    return pf::VSTPluginMakers();
}

// The makers of every processor type there is. Each library's list joins here.
std::vector<PFContraptionMaker*> AllProcessorMakers()
{
    std::vector<PFContraptionMaker*> makers = {&pf::SoundInMaker(), &pf::SoundOutMaker()};
    for (PFContraptionMaker* maker : pf::AuxOutMakers())
        makers.push_back(maker);
    for (PFContraptionMaker* maker : pf::AuxInMakers())
        makers.push_back(maker);
    for (PFContraptionMaker* maker : pf::EffectMakers())
        makers.push_back(maker);
    for (PFContraptionMaker* maker : pf::SourceMakers())
        makers.push_back(maker);
    for (const auto& maker : PluginMakers())
        makers.push_back(maker.get());
    return makers;
}

// The sound-card and aux types, whose contraptions come from the program's pool.
bool IsPooled(PFContraptionMaker& maker)
{
    std::vector<PFContraptionMaker*> pooled = {&pf::SoundInMaker(), &pf::SoundOutMaker()};
    for (PFContraptionMaker* m : pf::AuxOutMakers())
        pooled.push_back(m);
    for (PFContraptionMaker* m : pf::AuxInMakers())
        pooled.push_back(m);
    return std::find(pooled.begin(), pooled.end(), &maker) != pooled.end();
}

PFContraptionMaker* MakerOf(const std::string& type)
{
    for (PFContraptionMaker* maker : AllProcessorMakers()) {
        if (maker->TypeName() == type)
            return maker;
    }
    return nullptr;
}

std::vector<std::string> TypeNames()
{
    std::vector<std::string> names;
    for (PFContraptionMaker* maker : AllProcessorMakers())
        names.push_back(maker->TypeName());
    return names;
}

// What the host said when it refused to load a plug-in.
class MessageRecorder : public pf::VSTMessageSink {
public:
    MessageRecorder() { pf::SetVSTMessageSink(this); }
    ~MessageRecorder() override { pf::SetVSTMessageSink(nullptr); }
    void Show(const pf::VSTMessage& message) override { text += message.text + "\n"; }
    std::string text;
};

// A test plug-in, once loaded, keeps no log of its calls (the log locks and allocates, which would
// be counted against the host) and automates its first parameter from its process routine, as
// plug-ins do when their own controls move while audio runs.
void QuietenPlugin(PFContraptionMaker& maker, PFContraption& contraption)
{
    auto* plugin = dynamic_cast<VSTContraptionMaker*>(&maker);
    if (!plugin)
        return;
    void* library = dlopen(plugin->LibraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    auto probe = reinterpret_cast<TestPluginProbeProc>(dlsym(library, "tp_probe"));
    ASSERT_NE(probe, nullptr);
    probe()->keepLog = false;
    probe()->automateInProcessValue = 0.375f;
    probe()->automateInProcessIndex = contraption.Properties().Count() > 0 ? 0 : -1;
    dlclose(library); // the host's own reference keeps it loaded
}

// A new contraption of the type, or none when the host refused a test plug-in (skipped).
PFContraption* Create(PFContraptionMaker& maker, const std::function<PFContraption*()>& create)
{
    MessageRecorder messages;
    PFContraption* contraption = create();
    if (!contraption && dynamic_cast<VSTContraptionMaker*>(&maker) && !messages.text.empty())
        return nullptr;
    EXPECT_NE(contraption, nullptr) << maker.TypeName();
    if (contraption)
        QuietenPlugin(maker, *contraption);
    return contraption;
}

class Fuzzer {
public:
    explicit Fuzzer(uint32_t seed) : rng_(seed) {}

    bool Chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < p; }
    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    double Uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng_); }

    double AnyDouble(const SGPropertyInfo& info)
    {
        const double lo = info.Minimum();
        const double hi = info.Maximum();
        const double span = std::max(1.0, hi - lo);
        switch (Below(10)) {
        case 0: return lo;
        case 1: return hi;
        case 2: return lo - Uniform(0.0, 10.0) * span;
        case 3: return hi + Uniform(0.0, 10.0) * span;
        case 4: return Chance(0.5) ? 1e300 : -1e300;
        case 5: return Chance(0.5) ? 1e-300 : -0.0;
        case 6: return Uniform(-1e6, 1e6);
        default: return lo < hi ? Uniform(lo, hi) : lo;
        }
    }
    int32_t AnyInt(const SGPropertyInfo& info)
    {
        switch (Below(6)) {
        case 0: return std::numeric_limits<int32_t>::min();
        case 1: return std::numeric_limits<int32_t>::max();
        case 2: return static_cast<int32_t>(rng_());
        case 3: return -1;
        default: {
            const double lo = std::max(info.Minimum(), -1e6);
            const double hi = std::min(info.Maximum(), 1e6);
            return static_cast<int32_t>(lo < hi ? Uniform(lo, hi + 1) : lo) + Below(3) - 1;
        }
        }
    }
    float AnyFloat(const SGPropertyInfo& info)
    {
        const double v = AnyDouble(info);
        return static_cast<float>(std::clamp(v, -1e38, 1e38));
    }

    void SetAny(SGProperty& property, const SGPropertyInfo& info)
    {
        switch (property.Kind()) {
        case SGKindBool: static_cast<SGBoolProperty&>(property).SetValue(Chance(0.5)); break;
        case SGKindInt: static_cast<SGIntProperty&>(property).SetValue(AnyInt(info)); break;
        case SGKindDouble: static_cast<SGDoubleProperty&>(property).SetValue(AnyDouble(info)); break;
        case SGKindRange:
            static_cast<SGRangeProperty&>(property).SetValue(AnyFloat(info), AnyFloat(info));
            break;
        case SGKindCString: {
            static const char* const texts[] = {"", "x", "/no/such/file.wav", "..", "a\"b\\c", "\t \r\n"};
            static_cast<SGCStringProperty&>(property).SetValue(texts[Below(6)]);
            break;
        }
        case SGKind8Chars: {
            SG8CharsProperty::Chars chars{};
            for (int8_t& c : chars)
                c = static_cast<int8_t>(rng_());
            static_cast<SG8CharsProperty&>(property).Set(chars);
            break;
        }
        default: break;
        }
    }

    // New values for the table's properties, set in code or read as a record text.
    void Shake(SGPropertyTable& table)
    {
        if (Chance(0.3)) {
            std::vector<std::unique_ptr<SGProperty>> clones;
            std::vector<SGProperty*> saved;
            for (int i = 0; i < table.Count(); ++i) {
                if (!table.GetPropertyInfo(i).IsSaved())
                    continue;
                clones.push_back(table.GetProperty(i).Clone());
                SetAny(*clones.back(), table.GetPropertyInfo(i));
                saved.push_back(clones.back().get());
            }
            pf::TextWriter out;
            pf::WritePropertyRecord(out, saved);
            pf::TextReader in(out.Take());
            table.Read(in);
            return;
        }
        for (int i = 0; i < table.Count(); ++i) {
            if (Chance(0.7))
                SetAny(table.GetProperty(i), table.GetPropertyInfo(i));
        }
    }

    BlockSource AnySignal()
    {
        switch (Below(7)) {
        case 0: return Constant(0.0f);
        case 1: return Constant(static_cast<float>(Uniform(-1e3, 1e3)));
        case 2: return Constant(1e-40f); // below the smallest normal float
        case 3: return WhiteNoise(static_cast<uint32_t>(rng_()), static_cast<float>(std::pow(10.0, Below(7) - 3)));
        case 4: return Impulse(static_cast<float>(Uniform(-100.0, 100.0)), Below(4096));
        default: return Sine(Uniform(1.0, 22050.0), Uniform(0.0, 10.0));
        }
    }

    void ShakeClock(ProcessorHarness& h)
    {
        if (Chance(0.7))
            return;
        const double clocks[] = {918.75, 110.36, 0.0, -1.0, std::nan(""), 1e300, 1e-3, 1.0, Uniform(1.0, 5000.0)};
        h.Graph().SetSamplesPerTick(clocks[Below(9)]);
        const double positions[] = {0.0, -5.5, 1e12, Uniform(0.0, 10000.0)};
        h.Graph().SetSongPosition(positions[Below(4)]);
        h.Graph().SetRunning(Chance(0.5));
    }

private:
    std::mt19937 rng_;
};

class ProcessorFuzz : public ::testing::TestWithParam<std::string> {};

TEST_P(ProcessorFuzz, RandomPropertiesInletsAndClocksKeepEveryOutputFiniteWithoutAllocatingOrBlocking)
{
    constexpr int kSets = 200;
    constexpr int kBlocks = 20;
    pf::fake::ScopedPorts ports;
    PFContraptionMaker* maker = MakerOf(GetParam());
    ASSERT_NE(maker, nullptr);
    PFContraption* contraption = Create(*maker, [&] { return maker->CreateContraption(""); });
    if (!contraption) {
        if (!HasFailure())
            GTEST_SKIP() << "the host refuses this test plug-in";
        return;
    }
    const uint32_t seed = static_cast<uint32_t>(std::hash<std::string>()(GetParam()));
    {
        ProcessorHarness h(contraption->Processor());
        h.KeepOutlets(false);
        RealTimeChecker audio;
        audio.ExpectLocksOf(h.Graph().Mutex());
        Fuzzer fuzz(seed);
        SGSignalProcessor& p = h.Processor();
        for (int set = 0; set < kSets; ++set) {
            fuzz.Shake(p.GetPropertyTable());
            for (int i = 0; i < p.InletCount(); ++i) {
                if (fuzz.Chance(0.3))
                    h.Disconnect(i);
                else
                    h.Connect(i, fuzz.AnySignal());
            }
            fuzz.ShakeClock(h);
            // The first sample that is not finite: block, outlet, sample, value.
            struct { int block = -1, outlet = 0, sample = 0; float value = 0.0f; } bad;
            const RealTimeFaults faults = audio.Run([&] {
                for (int b = 0; b < kBlocks; ++b) {
                    h.Run();
                    for (int k = 0; k < p.OutletCount() && bad.block < 0; ++k) {
                        const SGSignal& out = h.LastBlock(k);
                        for (uint32_t i = 0; i < SGBlockLength && bad.block < 0; ++i) {
                            if (!std::isfinite(out[i]))
                                bad = {b, k, static_cast<int>(i), out[i]};
                        }
                    }
                }
            });
            ASSERT_LT(bad.block, 0) << GetParam() << " seed " << seed << " set " << set << " block " << bad.block
                                    << " outlet " << bad.outlet << " sample " << bad.sample << ": " << bad.value;
            ASSERT_FALSE(faults.Any()) << GetParam() << " seed " << seed << " set " << set
                                       << ", the block step on the audio thread: " << faults.Describe();
        }
    }
    delete contraption;
}

// Inlets for every outlet a type may have, so that the document's graph processes what feeds it.
class Sink : public SGSignalProcessor {
public:
    Sink() : SGSignalProcessor(nullptr, kInlets, 0) {}
    void Process() override {}
    static constexpr int kInlets = 32;
};

// Every property of the contraption automated over the first two bars.
void AutomateEveryProperty(PFDocument& doc, PFContraption& contraption)
{
    SGLock lock(doc.GraphLock());
    for (int i = 0; i < contraption.Properties().Count(); ++i) {
        PFPropertyController* controller = contraption.Controllers().GetController(i);
        if (!controller)
            continue;
        controller->AddBreakpoint(0.0);
        controller->AddBreakpoint(48.0);
        controller->SetMode(AutomationPlay);
    }
}

TEST_P(ProcessorFuzz, TheDocumentsBlockStepWithEveryPropertyAutomatedNeitherAllocatesNorBlocks)
{
    constexpr int kBlocks = 200;
    pf::fake::ScopedPorts ports;
    pf::fake::DocDialogs dialogs;
    PFContraptionMaker* maker = MakerOf(GetParam());
    ASSERT_NE(maker, nullptr);
    PFContraptionFactory& factory = PFContraptionFactory::Instance();
    const bool registered = maker->Index() < 0;
    if (registered) {
        ASSERT_GE(factory.RegisterMaker(*maker), 0);
    }
    TestMaker<Sink> sinkMaker{"FuzzSink", "Outputs"};
    ASSERT_GE(factory.RegisterMaker(sinkMaker), 0);
    PFDocument* doc = PFDocument::CreateInstance(dialogs, std::make_unique<pf::fake::AppData>());
    PFContraption* sink = doc->CreateContraptionByType("FuzzSink");
    ASSERT_NE(sink, nullptr);
    PFContraption* first = Create(*maker, [&] { return doc->CreateContraptionByType(GetParam()); });
    // A second one fed by the first, where the type makes a second one (one-instance types do not;
    // a plug-in may refuse).
    PFContraption* second = first && maker->CanCreate()
                                ? Create(*maker, [&] { return doc->CreateContraptionByType(GetParam()); })
                                : nullptr;
    if (first) {
        for (PFContraption* c : {first, second}) {
            if (c)
                AutomateEveryProperty(*doc, *c);
        }
        for (int k = 0; second && k < std::min(first->OutletCount(), second->InletCount()); ++k)
            doc->Connect(*first, k, *second, k);
        PFContraption* last = second ? second : first;
        for (int k = 0; k < std::min(last->OutletCount(), Sink::kInlets); ++k)
            doc->Connect(*last, k, *sink, k);
        if (second) {
            // The first one's outlets reach the sink even where the second one has no inlets.
            for (int k = 0; k < std::min(first->OutletCount(), Sink::kInlets); ++k)
                doc->Connect(*first, k, *sink, k);
        }
        doc->SetTempo(140.0);
        doc->EnableAutomationPlay();
        doc->Play();
        RealTimeChecker audio;
        audio.ExpectLocksOf(doc->GraphLock());
        const RealTimeFaults faults = audio.Run([&] {
            for (int b = 0; b < kBlocks; ++b)
                doc->ProcessBlock();
        });
        EXPECT_FALSE(faults.Any()) << GetParam() << ", the document's block step: " << faults.Describe();
        EXPECT_GT(doc->SongPosition(), 48.0) << "the automation ran to its end";
    }
    const bool skipped = !first && !HasFailure();
    PFDocument::DestroyInstance();
    factory.UnregisterMaker(sinkMaker);
    if (registered)
        factory.UnregisterMaker(*maker);
    if (skipped)
        GTEST_SKIP() << "the host refuses this test plug-in";
}

INSTANTIATE_TEST_SUITE_P(EveryType, ProcessorFuzz, ::testing::ValuesIn(TypeNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace

namespace {

using namespace pf::test;

// A sine whose phase counts from a frame the test moves, so a processor reset later hears what a
// new one hears from its first block.
BlockSource SineFrom(double hz, std::shared_ptr<int64_t> start)
{
    return [hz, start](int64_t firstFrame, float* block) {
        for (uint32_t i = 0; i < SGBlockLength; ++i) {
            const double t = static_cast<double>(firstFrame - *start + i) / SGSampleRate;
            block[i] = static_cast<float>(0.5 * std::sin(2 * 3.14159265358979323846 * hz * t));
        }
    };
}

// Every property its type lets a user change, moved off the value a new processor has, from the
// type's own table: numbers to other values inside their ranges (a fixed int inside the range its
// class holds texts to), note rows to other notes and, with `flipSwitches`, every switch to the
// other side (gates open, mutes on). The same seed gives the same values.
void SetOffDefaults(SGPropertyTable& table, Fuzzer& fuzz, bool flipSwitches)
{
    for (int i = 0; i < table.Count(); ++i) {
        SGProperty& property = table.GetProperty(i);
        const SGPropertyInfo& info = table.GetPropertyInfo(i);
        double lo = info.Minimum();
        double hi = info.Maximum();
        if (!(lo < hi) && property.Kind() == SGKindInt) {
            lo = info.StoredLow();
            hi = info.StoredHigh();
        }
        switch (property.Kind()) {
        case SGKindBool: {
            auto& p = static_cast<SGBoolProperty&>(property);
            if (flipSwitches)
                p.SetValue(!p.Get());
            break;
        }
        case SGKindInt: {
            auto& p = static_cast<SGIntProperty&>(property);
            const double first = std::ceil(lo);
            const double last = std::floor(hi);
            if (!(first < last))
                break;
            auto v = static_cast<int32_t>(std::min(last, first + std::floor(fuzz.Uniform(0.0, last - first + 1))));
            if (v == p.Get())
                v = v < last ? v + 1 : v - 1;
            p.SetValue(v);
            break;
        }
        case SGKindDouble: {
            auto& p = static_cast<SGDoubleProperty&>(property);
            if (!(lo < hi))
                break;
            double v = fuzz.Uniform(lo, hi);
            if (v == p.Get())
                v = (lo + hi) / 2 == v ? hi : (lo + hi) / 2;
            p.SetValue(v);
            break;
        }
        case SGKindRange: {
            auto& p = static_cast<SGRangeProperty&>(property);
            if (!(lo < hi))
                break;
            const auto a = static_cast<float>(fuzz.Uniform(lo, hi));
            const auto b = static_cast<float>(fuzz.Uniform(lo, hi));
            p.SetValue(std::min(a, b), std::max(a, b));
            break;
        }
        case SGKind8Chars: {
            auto& p = static_cast<SG8CharsProperty&>(property);
            SG8CharsProperty::Chars chars = p.Get();
            for (std::size_t k = 0; k < chars.size(); ++k)
                chars[k] = static_cast<int8_t>(chars[k] + 1 + static_cast<int>(k % 5));
            p.Set(chars);
            break;
        }
        default: break;  // texts name files
        }
    }
}

class ProcessorReset : public ::testing::TestWithParam<std::string> {};

// The export resets every processor before it renders: a processor that has run for a while and
// is reset then plays, sample for sample, what a new one with the same properties plays (delay
// lines and reverb rings empty, glides, fades and oscillators from their start, noise from its
// seed). Every property is moved off the value a new one has, the switches once as created and
// once all turned, so state that only moves off its start value with a switch turned (a gate
// fading open, a voice switched on) is heard too.
TEST_P(ProcessorReset, AResetProcessorPlaysAsANewOne)
{
    pf::fake::ScopedPorts ports;
    PFContraptionMaker* maker = MakerOf(GetParam());
    ASSERT_NE(maker, nullptr);
    // A plug-in's state is its own: the host can only suspend and resume it.
    if (dynamic_cast<VSTContraptionMaker*>(maker))
        GTEST_SKIP() << GetParam() << " is a plug-in";
    // Every inlet connected, and the first one alone (where a processor's own oscillator stands in
    // for an unconnected inlet).
    const struct {
        bool flipSwitches, firstAlone;
    } runs[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const auto& run : runs) {
        const bool firstAlone = run.firstAlone;
        SCOPED_TRACE(firstAlone ? "the first inlet connected" : "every inlet connected");
        SCOPED_TRACE(run.flipSwitches ? "every switch turned" : "the switches as created");
        pf::SetNoiseSeedSeconds(2024);
        std::unique_ptr<PFContraption> used(maker->CreateContraption(""));
        std::unique_ptr<PFContraption> fresh(used ? maker->CreateContraption("") : nullptr);
        pf::SetNoiseSeedSeconds(-1);
        ASSERT_TRUE(used);
        // The sound-card and aux contraptions come from a pool of one each: a second is never made,
        // so there is no new one to hear beside it.
        if (!fresh && IsPooled(*maker))
            GTEST_SKIP() << GetParam() << " has one instance at most";
        ASSERT_TRUE(fresh);
        const uint32_t seed = static_cast<uint32_t>(std::hash<std::string>()(GetParam()));
        for (PFContraption* c : {used.get(), fresh.get()}) {
            Fuzzer fuzz(seed);
            SetOffDefaults(c->Processor().GetPropertyTable(), fuzz, run.flipSwitches);
        }
        {
            ProcessorHarness u(used->Processor());
            ProcessorHarness f(fresh->Processor());
            auto usedStart = std::make_shared<int64_t>(0);
            auto freshStart = std::make_shared<int64_t>(0);
            const int connected = firstAlone ? std::min(1, u.Processor().InletCount()) : u.Processor().InletCount();
            for (int i = 0; i < connected; ++i) {
                u.Connect(i, SineFrom(220.0 * (i + 1), usedStart));
                f.Connect(i, SineFrom(220.0 * (i + 1), freshStart));
            }
            u.KeepOutlets(false);
            u.Run(300);  // 1.7 s: longer than any delay line is read behind
            u.Graph().ResetAll();
            *usedStart = u.Frame();
            u.KeepOutlets(true);
            u.ClearOutlets();
            u.Run(200);
            f.Run(200);
            for (int k = 0; k < u.Processor().OutletCount(); ++k) {
                const std::vector<float>& a = u.Outlet(k);
                const std::vector<float>& b = f.Outlet(k);
                ASSERT_EQ(a.size(), b.size());
                const auto differ = std::mismatch(a.begin(), a.end(), b.begin());
                EXPECT_TRUE(differ.first == a.end())
                    << GetParam() << " outlet " << k << " differs at frame " << (differ.first - a.begin()) << ": "
                    << *differ.first << " after a reset, " << *differ.second << " when new";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryType, ProcessorReset, ::testing::ValuesIn(TypeNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
