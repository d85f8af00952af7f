// The waveshaper: its properties; the harmonics each polynomial makes of a full-scale sine; the
// identity recipe (with the negative half one table entry off); the rectifying square; silence
// from an empty recipe; the blend from the old function into the new one over one block; no level
// burst when the drive jumps; and inputs that are not numbers or far beyond full scale.

#include <cmath>
#include <limits>
#include <vector>

#include "modules/effects/PFShaper.h"
#include "tests/modules/effects/EffectTestSupport.h"

namespace {

using namespace pf::test;

std::unique_ptr<ProcessorHarness> Shaper(double in, double out, std::initializer_list<std::pair<int, double>> weights)
{
    auto h = ProcessorHarness::Make<PFShaper>();
    PFShaper& s = h->As<PFShaper>();
    s.inputGain.SetValue(in);
    s.outputGain.SetValue(out);
    for (auto& w : s.weight)
        w.SetValue(0.0);
    for (const auto& [l, v] : weights)
        s.weight[static_cast<std::size_t>(l)].SetValue(v);
    return h;
}

// The recipe as floats, for S computed directly.
std::vector<float> Recipe(std::initializer_list<std::pair<int, double>> weights)
{
    std::vector<float> w(PFShaper::kWeights, 0.0f);
    for (const auto& [l, v] : weights)
        w[static_cast<std::size_t>(l)] = static_cast<float>(v);
    return w;
}

// One over the largest |S| on the table's grid within -k/1024 .. k/1024.
double Normalisation(const std::vector<float>& w, int k)
{
    double peak = 0.0;
    for (int i = 0; i <= k; ++i) {
        const float x = static_cast<float>(i) / 1024.0f;
        peak = std::max({peak, static_cast<double>(std::fabs(PFShaper::Shape(w.data(), x))),
                         static_cast<double>(std::fabs(PFShaper::Shape(w.data(), -x)))});
    }
    return peak > 0.0 ? 1.0 / peak : 0.0;
}

TEST(Shaper, PropertiesInDocumentOrderWithTheirRangesAndDefaults)
{
    PFShaper shaper;
    SGPropertyTable& table = shaper.GetPropertyTable();
    ASSERT_EQ(table.Count(), 30);
    EXPECT_EQ(table.GetPropertyInfo(0).Name(), "InputGain");
    EXPECT_EQ(table.GetPropertyInfo(1).Name(), "OutputGain");
    for (int i = 0; i < 30; ++i) {
        const SGPropertyInfo& info = table.GetPropertyInfo(i);
        if (i >= 2) {
            EXPECT_EQ(info.Name(), "Weight_" + std::to_string(i - 2));
        }
        EXPECT_EQ(info.Kind(), SGKindDouble);
        EXPECT_EQ(info.Minimum(), 0.0) << info.Name();
        EXPECT_EQ(info.Maximum(), 1.0) << info.Name();
        EXPECT_TRUE(info.IsSaved());
        EXPECT_TRUE(table.GetProperty(i).IsChanged()) << "the first block takes every value";
        EXPECT_EQ(static_cast<SGDoubleProperty&>(table.GetProperty(i)).Get(), i == 2 ? 1.0 : 0.0) << info.Name();
    }
    EXPECT_EQ(&table.GetPropertyInfo(0).Units(), &SGGainUnits::Instance());
    EXPECT_EQ(&table.GetPropertyInfo(2).Units(), &SGAbstractUnits::Instance());
}

TEST(Shaper, EachPolynomialMakesHarmonicsUpToItsOwnOfItsOwnParity)
{
    // A 441 Hz sine of amplitude a at full drive: polynomial l gives harmonic l + 1 at amplitude
    // a^(l + 1) before the normalisation, which divides by the function's peak on the table (at its
    // last entry). Harmonics above l + 1 or of the other parity stay below what the negative half's
    // one-entry offset lets through (the slope, at most (l + 1)^2, over 1024, normalised).
    const double a = 0.99;
    for (int l : {0, 1, 2, 3, 6, 11, 27}) {
        SCOPED_TRACE(l);
        auto h = Shaper(1.0, 0.9, {{l, 1.0}});
        h->Connect(0, Sine(441.0, a));
        h->Run(300);
        const std::vector<float>& out = h->Outlet(0);
        const std::size_t first = 100 * SGBlockLength;
        const std::size_t count = 44100;
        const double peak = std::fabs(PFShaper::Shape(Recipe({{l, 1.0}}).data(), 1023.0f / 1024.0f));
        const double top = GoertzelAmplitude(out, 441.0 * (l + 1), first, count);
        const double expected = 0.9 * std::pow(a, l + 1) / peak;
        EXPECT_NEAR(top, expected, 0.02 * expected) << "harmonic " << l + 1;
        for (int k = 1; k <= l + 6; ++k) {
            if (k == l + 1)
                continue;
            const double h = GoertzelAmplitude(out, 441.0 * k, first, count);
            if ((k - (l + 1)) % 2 != 0 || k > l + 1) {
                EXPECT_LT(h, 0.9 * (l + 1) / 1024.0) << "harmonic " << k << " above or of the other parity";
            }
        }
        double mean = 0.0;
        for (std::size_t i = first; i < first + count; ++i)
            mean += out[i];
        mean /= count;
        if (l % 2 == 0) {
            EXPECT_LT(std::fabs(mean), 0.9 * (l + 1) / 1024.0) << "an odd function has no DC";
        } else {
            EXPECT_GT(std::fabs(mean), 0.01) << "an even function has DC";
        }
    }
}

TEST(Shaper, TheFirstPolynomialAloneScalesTheInputByTheOutputGain)
{
    // S(x) = x: the drive cancels against its normalisation. The negative half reads the function
    // one table entry higher: an input -v gives S(-v + 1/1024).
    const double drive = 0.75;
    const double gain = 0.6;
    auto h = Shaper(drive, gain, {{0, 1.0}});
    h->Connect(0, WhiteNoise(12, 1.0f));
    h->Run(100);
    const std::vector<float> in = SourceSamples(WhiteNoise(12, 1.0f), h->Outlet(0).size());
    const std::vector<float>& out = h->Outlet(0);
    for (std::size_t i = 50 * SGBlockLength; i < out.size(); ++i) {
        const double v = drive * in[i];
        if (v >= 0.0) {
            ASSERT_NEAR(out[i], in[i] * gain, 1e-5) << i;
        } else if (v <= -1.0 / 1024.0) {
            ASSERT_NEAR(out[i], (v + 1.0 / 1024.0) / drive * gain, 1e-5) << i;
        }
    }
}

TEST(Shaper, TheSquareRectifiesASineToPeakAtTheOutputGain)
{
    auto h = Shaper(1.0, 0.7, {{1, 1.0}});
    h->Connect(0, Sine(300.0, 1.0));
    h->Run(100);
    const std::vector<float>& out = h->Outlet(0);
    double peak = 0.0;
    for (std::size_t i = 20 * SGBlockLength; i < out.size(); ++i) {
        ASSERT_GE(out[i], -1e-6) << i;
        peak = std::max(peak, static_cast<double>(out[i]));
    }
    EXPECT_NEAR(peak, 0.7, 0.007);
}

TEST(Shaper, AnEmptyRecipeIsSilent)
{
    auto h = Shaper(0.8, 1.0, {});
    h->Connect(0, WhiteNoise(3, 1.0f));
    h->Run(20);
    for (float v : h->Outlet(0))
        ASSERT_EQ(v, 0.0f);
    for (uint32_t k = 0; k <= PFShaper::kNormEntries; ++k)
        ASSERT_EQ(h->As<PFShaper>().NormalisationTable()[k], 0.0f) << k;
}

TEST(Shaper, AWeightChangeBlendsFromTheOldFunctionIntoTheNewOneOverOneBlock)
{
    const double drive = 0.75; // entry 768 of the normalisation
    const double gain = 0.8;
    auto h = Shaper(drive, gain, {{0, 1.0}});
    h->Connect(0, Sine(200.0, 0.9));
    h->Run(60); // both gains settled
    PFShaper& s = h->As<PFShaper>();
    ASSERT_NEAR(s.InputGainNow(), drive, 1e-5);
    s.weight[0].SetValue(0.25);
    s.weight[2].SetValue(1.0);
    h->ClearOutlets();
    h->Run(2);
    const std::vector<float> oldW = Recipe({{0, 1.0}});
    const std::vector<float> newW = Recipe({{0, 0.25}, {2, 1.0}});
    const double norm = Normalisation(newW, 768);
    const std::vector<float>& out = h->Outlet(0);
    const int64_t start = h->Frame() - 2 * SGBlockLength;
    for (std::size_t k = 0; k < 2 * SGBlockLength; ++k) {
        const double t = static_cast<double>(start + static_cast<int64_t>(k)) / 44100.0;
        const float v = static_cast<float>(drive * 0.9 * std::sin(2.0 * M_PI * 200.0 * t));
        // Both functions as the table holds them: the negative half one entry higher.
        const float x = v < 0.0f ? std::min(v + 1.0f / 1024.0f, 0.0f) : v;
        const double before = PFShaper::Shape(oldW.data(), x);
        const double after = PFShaper::Shape(newW.data(), x);
        const double w = k < SGBlockLength ? static_cast<double>(k) / SGBlockLength : 1.0;
        ASSERT_NEAR(out[k], (w * after + (1.0 - w) * before) * gain * norm, 2e-4) << k;
    }
}

TEST(Shaper, AJumpOfTheDriveNeverRaisesTheLevelAboveWhereItSettles)
{
    // With S(x) = x the level is OutputGain whatever the drive; while the drive glides to its new
    // value the level must not burst.
    struct Case {
        double from, to;
    } const cases[] = {{1.0, 0.01}, {0.01, 1.0}, {0.9, 0.002}, {0.3, 0.05}};
    for (const Case& c : cases) {
        auto h = Shaper(c.from, 0.5, {{0, 1.0}});
        h->Connect(0, Constant(0.9f));
        h->Run(100);
        h->As<PFShaper>().inputGain.SetValue(c.to);
        h->ClearOutlets();
        h->Run(100);
        const std::vector<float>& out = h->Outlet(0);
        const double settled = out.back();
        EXPECT_NEAR(settled, 0.45, 0.02) << c.from << " -> " << c.to;
        EXPECT_LE(Peak(out), 1.05 * settled) << c.from << " -> " << c.to;
    }
}

TEST(Shaper, InputsThatAreNotNumbersOrFarBeyondFullScaleGiveFiniteOutput)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto h = Shaper(1.0, 1.0, {{0, 0.5}, {1, 0.5}, {4, 1.0}});
    h->Connect(0, Samples(std::vector<float>(SGBlockLength * 40, 0.0f)));
    h->Run(40);
    h->Connect(0, [=](int64_t, float* block) {
        const float values[] = {nan, inf, -inf, 1e30f, -1e30f, 3.0f, -3.0f, 0.0f};
        for (uint32_t i = 0; i < SGBlockLength; ++i)
            block[i] = values[i % 8];
    });
    h->ClearOutlets();
    h->Run(2);
    const std::vector<float>& out = h->Outlet(0);
    const SGFunctionTable& table = h->As<PFShaper>().ShapingTable();
    const float g = h->As<PFShaper>().OutputGainNow() * PFShaper::NormLookup(h->As<PFShaper>().NormalisationTable(), 1.0f);
    for (std::size_t i = SGBlockLength; i < out.size(); ++i) {
        ASSERT_TRUE(std::isfinite(out[i])) << i;
        switch (i % 8) {
        case 0:
        case 7: EXPECT_EQ(out[i], 0.0f) << "not a number reads S(0)"; break;
        case 1:
        case 3:
        case 5: EXPECT_NEAR(out[i], table[PFShaper::kShapeEntries] * g, 1e-6) << "the top clips"; break;
        default: EXPECT_NEAR(out[i], table[0] * g, 1e-6) << "the bottom clips"; break;
        }
    }
}

} // namespace
