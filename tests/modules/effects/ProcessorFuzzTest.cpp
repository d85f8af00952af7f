// Every processor type, fed random property values (inside and far outside their ranges, set in
// code and read from record texts), random inlet signals and random song clocks: every output
// sample stays finite, and the block that takes new values allocates nothing. Run in the
// sanitizer builds too, where any read out of bounds or undefined arithmetic stops it.

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "modules/effects/EffectMakers.h"
#include "modules/sources/SourceMakers.h"
#include "patch/PFContraption.h"
#include "patch/testing/PFFakes.h"
#include "tests/modules/effects/EffectTestSupport.h"
#include "tests/support/AllocationCounter.h"

namespace {

using namespace pf::test;

// The makers of every processor type there is. Each library's list joins here.
std::vector<PFContraptionMaker*> AllProcessorMakers()
{
    std::vector<PFContraptionMaker*> makers = pf::EffectMakers();
    for (PFContraptionMaker* maker : pf::SourceMakers())
        makers.push_back(maker);
    return makers;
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

TEST_P(ProcessorFuzz, RandomPropertiesInletsAndClocksKeepEveryOutputFinite)
{
    constexpr int kSets = 200;
    constexpr int kBlocks = 20;
    pf::fake::ScopedPorts ports;
    PFContraptionMaker* maker = MakerOf(GetParam());
    ASSERT_NE(maker, nullptr);
    PFContraption* contraption = maker->CreateContraption("");
    ASSERT_NE(contraption, nullptr);
    const uint32_t seed = static_cast<uint32_t>(std::hash<std::string>()(GetParam()));
    {
        ProcessorHarness h(contraption->Processor());
        h.KeepOutlets(false);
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
            // The block that takes the new values allocates nothing (the inlets as the harness
            // last filled them).
            pf::test::CountAllocationsOnThisThread();
            pf::test::StartCountingAllocations();
            p.Process();
            pf::test::StopCountingAllocations();
            pf::test::CountAllocationsOnThisThread(false);
            ASSERT_EQ(pf::test::CountedAllocations(), 0) << GetParam() << " seed " << seed << " set " << set;
            for (int b = 0; b < kBlocks; ++b) {
                h.Run();
                for (int k = 0; k < p.OutletCount(); ++k) {
                    const SGSignal& out = h.LastBlock(k);
                    for (uint32_t i = 0; i < SGBlockLength; ++i)
                        ASSERT_TRUE(std::isfinite(out[i]))
                            << GetParam() << " seed " << seed << " set " << set << " block " << b << " outlet " << k
                            << " sample " << i << ": " << out[i];
                }
            }
        }
    }
    delete contraption;
}

INSTANTIATE_TEST_SUITE_P(EveryType, ProcessorFuzz, ::testing::ValuesIn(TypeNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
