// The test signal generator, measured through its processor: the frequency it plays, its level and
// glide, its noise, how it takes parameter changes, its presets, and its maker.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

#include "modules/sources/PFTestSignalGenerator.h"
#include "modules/sources/SourceMakers.h"
#include "patch/PFContraption.h"
#include "patch/PFContraptionFactory.h"
#include "patch/PFDocument.h"
#include "patch/testing/PFFakes.h"
#include "signal/SGNoise.h"
#include "signal/SGTextStream.h"
#include "tests/modules/sources/SourceTypeCheck.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kBlocksPerSecond = 173;  // 44288 frames, a little over one second
constexpr int kOneSecond = 44100;
// The 20 Hz glide's state weight at 44100 Hz.
constexpr double kGlide = 0.997154;

// The outlet's samples of `blocks` blocks.
std::vector<float> Render(PFTestSignalGenerator& gen, int blocks)
{
    std::vector<float> out;
    out.reserve(static_cast<std::size_t>(blocks) * SGBlockLength);
    for (int b = 0; b < blocks; ++b) {
        gen.Process();
        const SGSignal& s = gen.OutletSignal(0);
        out.insert(out.end(), s.Samples(), s.Samples() + SGBlockLength);
    }
    return out;
}

// Upward zero crossings among the first n samples.
int UpwardCrossings(const std::vector<float>& x, std::size_t n)
{
    int count = 0;
    for (std::size_t i = 1; i < std::min(n, x.size()); ++i)
        count += x[i - 1] < 0.0f && x[i] >= 0.0f;
    return count;
}

// Amplitude of the component at hz among the first n samples (Goertzel).
double AmplitudeAt(const std::vector<float>& x, std::size_t n, double hz)
{
    const double c = 2.0 * std::cos(2.0 * kPi * hz / SGSampleRate);
    double s1 = 0.0;
    double s2 = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double s0 = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return 2.0 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2)) / static_cast<double>(n);
}

float PeakOf(const float* x, std::size_t n)
{
    float peak = 0.0f;
    for (std::size_t i = 0; i < n; ++i)
        peak = std::max(peak, std::fabs(x[i]));
    return peak;
}

// A generator already gliding at full volume.
std::unique_ptr<PFTestSignalGenerator> Loud(double hz, int waveform = PFTestSignalGenerator::kSine)
{
    auto gen = std::make_unique<PFTestSignalGenerator>();
    gen->amplitude.SetValue(1.0);
    gen->frequency.SetValue(hz);
    gen->waveform.SetValue(waveform);
    Render(*gen, 20);
    return gen;
}

// ---------------------------------------------------------------------------------------------
// The type

TEST(TestGenType, MakerAndPropertyTable)
{
    PFContraptionMaker& maker = pf::TestGenMaker();
    pf::test::ExpectMaker(maker, "TestGen", "Signal Generators", 1002);
    const std::vector<PFContraptionMaker*> makers = pf::SourceMakers();
    EXPECT_NE(std::find(makers.begin(), makers.end(), &maker), makers.end());

    PFTestSignalGenerator gen;
    EXPECT_EQ(gen.InletCount(), 0);
    EXPECT_EQ(gen.OutletCount(), 1);
    pf::test::ExpectPropertyTable(gen.GetPropertyTable(), {
        {"Amplitude", SGKindDouble, &SGGainUnits::Instance(), 0.0, 1.0, "0"},
        {"Frequency", SGKindDouble, &SGFrequencyUnits::Instance(), 10.0, 20000.0, "440"},
        {"Waveform", SGKindInt, &SGAbstractUnits::Instance(), 0.0, 1.0, "1"},
    });
}

// ---------------------------------------------------------------------------------------------
// Level: silent at first, then the 20 Hz glide

TEST(TestGenLevel, NewGeneratorIsSilentUntilTheAmplitudeIsRaised)
{
    for (int waveform : {PFTestSignalGenerator::kSine, PFTestSignalGenerator::kNoise}) {
        PFTestSignalGenerator gen;
        gen.waveform.SetValue(waveform);
        const std::vector<float> out = Render(gen, 50);
        EXPECT_EQ(PeakOf(out.data(), out.size()), 0.0f) << "waveform " << waveform;
    }
}

// Unlike a mixer's level, which takes its first value at once, the generator's first amplitude
// glides up from silence like every later one: no click when a saved patch is opened.
TEST(TestGenLevel, FirstAmplitudeGlidesUpFromSilence)
{
    PFTestSignalGenerator gen;
    gen.amplitude.SetValue(1.0);
    const std::vector<float> out = Render(gen, 4);
    const double w = static_cast<float>(440.0f * 6.283185f / SGSampleRate);
    EXPECT_NEAR(out[0], static_cast<float>(std::sin(w)) * (1.0 - kGlide), 1e-7)
        << "the first sample is sin w (the phasor starts at (1, 0)) times the first glide step";
    for (std::size_t n = 0; n < out.size(); ++n) {
        const double envelope = 1.0 - std::pow(kGlide, static_cast<double>(n + 1));
        ASSERT_NEAR(out[n], std::sin(w * static_cast<double>(n + 1)) * envelope, 3e-4) << n;
    }
    // About 0.94 of full scale after 1000 samples: read it where the sine is near its crest.
    std::size_t crest = 990;
    while (std::fabs(std::sin(w * static_cast<double>(crest + 1))) < 0.95)
        ++crest;
    EXPECT_NEAR(out[crest] / std::sin(w * static_cast<double>(crest + 1)), 0.942, 0.005) << crest;
}

TEST(TestGenLevel, AmplitudeChangeGlidesFromTheNextBlockAndReachesTheTarget)
{
    auto gen = Loud(1000.0);
    gen->amplitude.SetValue(0.25);
    EXPECT_TRUE(gen->amplitude.IsChanged());
    std::vector<float> out = Render(*gen, 1);
    EXPECT_FALSE(gen->amplitude.IsChanged()) << "the block took the change";
    EXPECT_GT(PeakOf(out.data(), 64), 0.9f) << "a glide, not a jump";
    EXPECT_LT(PeakOf(out.data() + 192, 64), 0.75f) << "already on its way down in the same block";
    out = Render(*gen, 40);
    EXPECT_NEAR(PeakOf(out.data() + out.size() - kOneSecond / 10, kOneSecond / 10), 0.25f, 1e-3f);
    gen->amplitude.SetValue(0.0);
    out = Render(*gen, 200);
    EXPECT_EQ(PeakOf(out.data() + out.size() - 256, 256), 0.0f) << "a fade to silence ends at exact silence";
}

// Left alone for ten minutes, a tone keeps its level. (A phasor that is never renormalised
// drifts by several dB in that time; the bare oscillator below shows it.)
TEST(TestGenLevel, TenMinuteToneKeepsItsLevel)
{
    const int blocks = 600 * kOneSecond / static_cast<int>(SGBlockLength);
    for (double hz : {1000.0, 10000.0}) {
        auto gen = Loud(hz);
        SGQuadratureOscillator bare;  // the same step, from (1, 0)
        bare.sinW = gen->oscillator.sinW;
        bare.cosW = gen->oscillator.cosW;
        SGSignal block;
        float firstGen = 0.0f, lastGen = 0.0f, firstBare = 0.0f, lastBare = 0.0f;
        for (int b = 0; b < blocks; ++b) {
            gen->Process();
            bare.Process(block);
            const bool first = b < kBlocksPerSecond;
            if (!first && b < blocks - kBlocksPerSecond)
                continue;
            float& genPeak = first ? firstGen : lastGen;
            float& barePeak = first ? firstBare : lastBare;
            genPeak = std::max(genPeak, PeakOf(gen->OutletSignal(0).Samples(), SGBlockLength));
            barePeak = std::max(barePeak, PeakOf(block.Samples(), SGBlockLength));
        }
        EXPECT_NEAR(20.0 * std::log10(lastGen / firstGen), 0.0, 0.1) << hz << " Hz";
        EXPECT_GT(std::fabs(20.0 * std::log10(lastBare / firstBare)), 1.0) << hz << " Hz, bare phasor";
    }
}

// ---------------------------------------------------------------------------------------------
// Frequency

TEST(TestGenFrequency, PlaysTheTypedFrequency)
{
    for (double hz : {10.0, 100.0, 440.0, 1000.0, 15000.0}) {
        auto gen = Loud(hz);
        const std::vector<float> out = Render(*gen, kBlocksPerSecond);
        EXPECT_NEAR(UpwardCrossings(out, kOneSecond), hz, 1.0) << hz << " Hz";
        EXPECT_NEAR(AmplitudeAt(out, kOneSecond, hz), 1.0, 0.01) << hz << " Hz";
    }
}

TEST(TestGenFrequency, NewFrequencyContinuesThePhase)
{
    auto gen = Loud(440.0);
    std::vector<float> out = Render(*gen, 3);
    gen->frequency.SetValue(1000.0);
    const std::vector<float> after = Render(*gen, 3);
    EXPECT_FALSE(gen->frequency.IsChanged());
    out.insert(out.end(), after.begin(), after.end());
    // The steepest a unit sine of 1000 Hz can move in one sample; a phase jump would exceed it.
    const double slope = 2.0 * kPi * 1000.0 / SGSampleRate;
    for (std::size_t i = 1; i < out.size(); ++i)
        ASSERT_LE(std::fabs(out[i] - out[i - 1]), slope * 1.001) << i;
    EXPECT_NEAR(UpwardCrossings(after, after.size()), 1000.0 * after.size() / SGSampleRate, 1.0);
}

TEST(TestGenFrequency, FrequencyTypedDuringNoiseWaitsForTheSine)
{
    auto gen = Loud(440.0, PFTestSignalGenerator::kNoise);
    gen->frequency.SetValue(3000.0);
    Render(*gen, 10);
    EXPECT_TRUE(gen->frequency.IsChanged()) << "noise leaves the new frequency flagged";
    gen->waveform.SetValue(PFTestSignalGenerator::kSine);
    const std::vector<float> first = Render(*gen, 1);
    // 256 samples of 3000 Hz hold 17 cycles; of 440 Hz under 3.
    EXPECT_GE(UpwardCrossings(first, first.size()), 16) << "the very first sine block has the new frequency";
    const std::vector<float> rest = Render(*gen, kBlocksPerSecond);
    EXPECT_NEAR(UpwardCrossings(rest, kOneSecond), 3000.0, 1.0);
}

// ---------------------------------------------------------------------------------------------
// Noise

TEST(TestGenNoise, SpansMinusOneToJustBelowOneAndIsCentred)
{
    auto gen = Loud(440.0, PFTestSignalGenerator::kNoise);
    // The glide has settled to within float precision of 1 after these blocks.
    Render(*gen, 200);
    const std::vector<float> out = Render(*gen, 10 * kBlocksPerSecond);
    double sum = 0.0;
    double sumAbs = 0.0;
    float lo = 1.0f;
    float hi = -1.0f;
    for (float x : out) {
        sum += x;
        sumAbs += std::fabs(x);
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
    EXPECT_GE(lo, -1.0f);
    EXPECT_LT(lo, -0.999f);
    EXPECT_LT(hi, 1.0f);
    EXPECT_GT(hi, 0.999f);
    EXPECT_NEAR(sum / out.size(), 0.0, 0.005);
    EXPECT_NEAR(sumAbs / out.size(), 0.5, 0.005);
}

TEST(TestGenNoise, SameSeedSameNoise)
{
    auto a = Loud(440.0, PFTestSignalGenerator::kNoise);
    auto b = Loud(440.0, PFTestSignalGenerator::kNoise);
    a->noise.seed = b->noise.seed = 0x12340000;
    EXPECT_EQ(Render(*a, 20), Render(*b, 20));
    b->noise.seed = 0x12350000;
    EXPECT_NE(Render(*a, 1), Render(*b, 1));
}

TEST(TestGenNoise, GeneratorsMadeInOneSecondShareTheirSeed)
{
    // Retried when the clock's second turns over between the two.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::time_t before = std::time(nullptr);
        PFTestSignalGenerator a;
        PFTestSignalGenerator b;
        if (std::time(nullptr) != before)
            continue;
        EXPECT_EQ(a.noise.seed, static_cast<int32_t>((static_cast<uint32_t>(before) & 0x7FFFu) << 16));
        EXPECT_EQ(a.noise.seed, b.noise.seed);
        return;
    }
    FAIL() << "the clock never held still for two constructions";
}

// ---------------------------------------------------------------------------------------------
// Parameters from outside: documents, presets, the transport

// Values from a document must not make the generator play louder than full scale, or NaN. Reading
// takes each value at the nearest end of its range; the generator clamps what it takes as well.
TEST(TestGenParameters, ValuesOutsideTheRangesAreTakenAtTheNearestEnd)
{
    struct Case {
        const char* record;
        float peak;       // expected peak after the glide
        double crossings; // per second, -1 for noise
    };
    const Case cases[] = {
        {"{ 5, 440, 1 }", 1.0f, 440.0},
        {"{ -3, 440, 1 }", 0.0f, 0.0},
        {"{ 1, 1e+300, 1 }", 1.0f, 20000.0},
        {"{ 1, -50, 1 }", 1.0f, 10.0},
        {"{ 1, 0, 1 }", 1.0f, 10.0},
        {"{ 1, 440, 7 }", 1.0f, 440.0},
        {"{ 1, 440, -1 }", 1.0f, -1.0},
    };
    for (const Case& c : cases) {
        PFTestSignalGenerator gen;
        pf::TextReader in(c.record);
        gen.GetPropertyTable().Read(in);
        ASSERT_FALSE(in.Failed()) << c.record;
        Render(gen, 200);
        const std::vector<float> out = Render(gen, kBlocksPerSecond);
        for (float x : out)
            ASSERT_TRUE(std::isfinite(x)) << c.record;
        EXPECT_NEAR(PeakOf(out.data(), out.size()), c.peak, 1e-3) << c.record;
        if (c.crossings >= 0.0)
            EXPECT_NEAR(UpwardCrossings(out, kOneSecond), c.crossings, 1.0) << c.record;
        else
            EXPECT_GT(UpwardCrossings(out, kOneSecond), 5000) << c.record << " plays noise";
    }
}

// The graph is reset before an export: a generator that has played for a while then plays what a
// new one with its properties plays (silent, gliding in, the sine from its start, the noise from
// its seed), so the export does not depend on what ran before it.
TEST(TestGenParameters, AGraphResetMakesItPlayAsANewGenerator)
{
    for (int waveform : {PFTestSignalGenerator::kSine, PFTestSignalGenerator::kNoise}) {
        pf::SetNoiseSeedSeconds(99);
        auto gen = Loud(440.0, waveform);
        auto twin = std::make_unique<PFTestSignalGenerator>();
        pf::SetNoiseSeedSeconds(-1);
        twin->amplitude.SetValue(1.0);
        twin->frequency.SetValue(440.0);
        twin->waveform.SetValue(waveform);
        gen->Reset();
        const std::vector<float> reset = Render(*gen, 5);
        EXPECT_EQ(reset, Render(*twin, 5)) << waveform;
        // Gliding in: a twentieth of its level after 16 samples.
        EXPECT_LT(PeakOf(reset.data(), 16), 0.1f) << waveform;
    }
}

class TestGenPresets : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(PFContraptionFactory::Instance().RegisterMakers({&pf::TestGenMaker()}), 0);
        doc = PFDocument::CreateInstance(dialogs, std::make_unique<pf::fake::AppData>());
    }
    void TearDown() override
    {
        PFDocument::DestroyInstance();
        PFContraptionFactory::Instance().UnregisterMaker(pf::TestGenMaker());
    }

    pf::fake::DocDialogs dialogs;
    pf::fake::ScopedPorts ports;
    PFDocument* doc = nullptr;
};

TEST_F(TestGenPresets, RecallBringsBackEveryParameterAndTheSoundFollows)
{
    PFContraption* c = doc->CreateContraptionByType("TestGen");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Name(), "TestGen_1");
    auto& gen = static_cast<PFTestSignalGenerator&>(c->Processor());
    gen.amplitude.SetValue(0.5);
    gen.frequency.SetValue(1000.0);
    gen.waveform.SetValue(PFTestSignalGenerator::kSine);
    c->StorePreset(3);
    EXPECT_EQ(c->PresetClipboardText(3), "preset: TestGen { 0.5, 1000, 1 }");
    gen.amplitude.SetValue(0.1);
    gen.frequency.SetValue(200.0);
    gen.waveform.SetValue(PFTestSignalGenerator::kNoise);
    c->ClearCurrentPreset();  // as an edit in the window does
    Render(gen, 100);

    c->RecallPreset(3);
    EXPECT_EQ(gen.amplitude.Get(), 0.5);
    EXPECT_EQ(gen.frequency.Get(), 1000.0);
    EXPECT_EQ(gen.waveform.Get(), PFTestSignalGenerator::kSine);
    EXPECT_EQ(c->GetCurrentPreset(), 3);
    Render(gen, 100);
    const std::vector<float> out = Render(gen, kBlocksPerSecond);
    EXPECT_NEAR(UpwardCrossings(out, kOneSecond), 1000.0, 1.0);
    EXPECT_NEAR(PeakOf(out.data(), out.size()), 0.5f, 1e-3f);
}

} // namespace
