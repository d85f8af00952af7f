// The ring and amplitude modulator: the spectra of ring and amplitude modulation by the internal
// sine, the product of the two DC-blocked inputs when the second inlet is connected (with the
// dither drawn inlet 0 first), each input's own DC blocker, and a golden snapshot of the composite
// (dither, blockers, wavetable oscillator) after a warm-up.
//
// After a change meant to alter the sound, run with PF_GOLDEN_PRINT=1 to print the table afresh.

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "modules/effects/PFRingAM.h"
#include "signal/DCBlocker.h"
#include "signal/Recipes.h"
#include "tests/modules/effects/EffectTestSupport.h"

namespace {

using namespace pf::test;

// Renders a ring modulator block by block through a harness and judges what comes out of outlet 0.
// The spectral tests let the start-up transient die away, clear the outlet and then measure tone
// amplitudes over exactly one second, in which every whole-numbered frequency completes whole
// cycles and so does not leak into the others. The product test rebuilds the processor's
// arithmetic by hand and demands the same bits, which works only if dither seed, draw order and
// filter state all agree. The snapshot test compares one late block with a stored table, within a
// tolerance tied to the table's own level.
constexpr std::size_t kSecond = 44100;

// Rendered: 1 s of warm-up, then one second measured.
std::vector<float> MeasuredSecond(ProcessorHarness& h)
{
    h.RunFrames(kSecond);
    // Dropping the warm-up makes index 0 of the outlet the start of the measured stretch; the
    // return below then trims to kSecond samples, since a longer window would no longer hold whole
    // cycles.
    h.ClearOutlets();
    h.RunFrames(kSecond);
    return std::vector<float>(h.Outlet(0).begin(), h.Outlet(0).begin() + kSecond);
}

TEST(RingAM, RingModulationGivesTheSumAndDifferenceAndNoCarrier)
{
    auto h = ProcessorHarness::Make<PFRingAM>();
    h->Connect(0, Sine(1000.0));
    const std::vector<float> out = MeasuredSecond(*h);
    // The product of two unit sines is half the cosine of the difference minus half the cosine of
    // the sum, so 1000 Hz against the oscillator's 440 Hz leaves 0.5 at 560 Hz and 0.5 at 1440 Hz.
    EXPECT_NEAR(GoertzelAmplitude(out, 560.0), 0.5, 0.005);
    EXPECT_NEAR(GoertzelAmplitude(out, 1440.0), 0.5, 0.005);
    EXPECT_LT(GoertzelAmplitude(out, 1000.0), 1e-3) << "the carrier is below -60 dB";
    EXPECT_LT(GoertzelAmplitude(out, 440.0), 1e-3);
}

// The expected figures follow from carrier x (1 + sine) / 2: half the carrier passes unchanged,
// and the other half splits into two sidebands of a quarter each.
TEST(RingAM, AmplitudeModulationKeepsHalfTheCarrierAndQuarterSidebands)
{
    struct Case {
        double frequency, carrier;
    } const cases[] = {{440.0, 1000.0}, {20.0, 3000.0}, {1500.0, 2000.0}, {5000.0, 1000.0}};
    for (const Case& c : cases) {
        auto h = ProcessorHarness::Make<PFRingAM>();
        h->Connect(0, Sine(c.carrier));
        SetDouble(*h, "Frequency", c.frequency);
        bool on = true;
        PropertyOf(h->Processor(), "AM").SetValue(&on);
        const std::vector<float> out = MeasuredSecond(*h);
        // The last case asks for 5000 Hz and gets 1500 Hz, so its sidebands are expected at 1000 -
        // 1500 = -500 Hz and at 2500 Hz. The negative frequency needs no special care, because a
        // real signal has the same amplitude at -500 Hz as at 500 Hz.
        const double f = std::min(c.frequency, 1500.0); // taken within its range
        EXPECT_NEAR(GoertzelAmplitude(out, c.carrier), 0.5, 0.005) << c.frequency;
        EXPECT_NEAR(GoertzelAmplitude(out, c.carrier - f), 0.25, 0.003) << c.frequency;
        EXPECT_NEAR(GoertzelAmplitude(out, c.carrier + f), 0.25, 0.003) << c.frequency;
    }
}

// The second inlet's signal is the modulator: the product of the two inputs, each with its dither
// and its own DC blocker, the dither of inlet 0 drawn first in every block. The switch and the
// frequency change nothing, and the oscillator stands still.
TEST(RingAM, WithTheSecondInletConnectedTheOutputIsTheProductOfTheBlockedInputs)
{
    // A function rather than one shared source, so that both renders and the expected samples each
    // get noise started afresh from seed 5.
    auto carrier = [] { return WhiteNoise(5u, 0.5f); };
    const BlockSource modulator = Sine(333.0, 0.8, 0.3);
    std::vector<std::vector<float>> renders;
    for (bool am : {false, true}) {
        auto h = ProcessorHarness::Make<PFRingAM>();
        h->Connect(0, carrier());
        h->Connect(1, modulator);
        PropertyOf(h->Processor(), "AM").SetValue(&am);
        // Both settings differ between the two renders, so a trace of either in the output would
        // break the bitwise comparison after the loop.
        SetDouble(*h, "Frequency", am ? 1234.0 : 440.0);
        h->Run(20);
        EXPECT_EQ(h->As<PFRingAM>().Oscillator().phase, 0.0);
        renders.push_back(h->Outlet(0));
    }
    EXPECT_EQ(DescribeBitDifference(renders[0], renders[1]), "identical");

    // The same arithmetic written out: dither + x, the blocker, then the product.
    pf::SetNoiseSeedSeconds(ProcessorHarness::kDefaultNoiseSeconds);
    // Has to stand between the two seed calls: the source must start from the same seed as the
    // harness's processor, or no sample of the expected product would match.
    SGNoise dither = pf::MakeDitherSource();
    pf::SetNoiseSeedSeconds(-1);
    const std::vector<float> x = SourceSamples(carrier(), 20 * SGBlockLength);
    const std::vector<float> m = SourceSamples(modulator, 20 * SGBlockLength);
    // Declared outside the block loop because each blocker's memory runs on from block to block;
    // resetting them per block would put a step at every block edge.
    DCBlockerState xs, ms;
    std::vector<float> expected;
    for (std::size_t block = 0; block < 20; ++block) {
        // The whole block of a is filled before b is begun, so in the first block a takes dither
        // draws 0 to 255 and b takes 256 to 511. Merging the two loops would interleave the draws
        // and change every product.
        std::array<float, SGBlockLength> a{}, b{};
        for (std::size_t i = 0; i < SGBlockLength; ++i)
            a[i] = DCBlockerStep(xs, dither.Next() + x[block * SGBlockLength + i]);
        for (std::size_t i = 0; i < SGBlockLength; ++i)
            b[i] = DCBlockerStep(ms, dither.Next() + m[block * SGBlockLength + i]);
        for (std::size_t i = 0; i < SGBlockLength; ++i)
            expected.push_back(a[i] * b[i]);
    }
    EXPECT_EQ(DescribeBitDifference(renders[0], expected), "identical");
}

TEST(RingAM, EachInputLosesItsOwnDCOffset)
{
    // Alone: a DC carrier dies away with the blocker (corner near 2.4 Hz).
    auto alone = ProcessorHarness::Make<PFRingAM>();
    alone->Connect(0, Constant(1.0f));
    alone->RunFrames(3 * kSecond);
    // A 2.4 Hz corner means a time constant of about 66 ms. The internal 440 Hz sine reaches its
    // first peak after some 25 samples, when the blocked step has lost only about 1 percent.
    EXPECT_GT(Peak(alone->Outlet(0), 0, 1000), 0.9) << "the step passes at first";
    // Two seconds are about 30 time constants, so the offset itself has vanished and the limit
    // only has to leave room for the dither.
    EXPECT_LT(Peak(alone->Outlet(0), 2 * kSecond), 1e-4);

    // Two tones on different offsets: only the sum and difference remain.
    auto h = ProcessorHarness::Make<PFRingAM>();
    const BlockSource a = Sine(1000.0);
    const BlockSource b = Sine(300.0);
    // With the offsets left in, the product would hold the 1000 Hz tone at 0.7 and the 300 Hz tone
    // at 0.3, far above the limits checked below.
    h->Connect(0, [a](int64_t first, float* block) {
        a(first, block);
        for (uint32_t i = 0; i < SGBlockLength; ++i)
            block[i] += 0.3f;
    });
    h->Connect(1, [b](int64_t first, float* block) {
        b(first, block);
        for (uint32_t i = 0; i < SGBlockLength; ++i)
            block[i] -= 0.7f;
    });
    h->RunFrames(4 * kSecond);
    h->ClearOutlets();
    h->RunFrames(kSecond);
    const std::vector<float> out(h->Outlet(0).begin(), h->Outlet(0).begin() + kSecond);
    EXPECT_NEAR(GoertzelAmplitude(out, 700.0), 0.5, 0.005);
    EXPECT_NEAR(GoertzelAmplitude(out, 1300.0), 0.5, 0.005);
    EXPECT_LT(GoertzelAmplitude(out, 1000.0), 1e-3) << "the carrier times the modulator's offset";
    EXPECT_LT(GoertzelAmplitude(out, 300.0), 1e-3) << "the modulator times the carrier's offset";
}

TEST(RingAM, ASteadyToneHasNoClickAtTheBlockEdges)
{
    for (bool am : {false, true}) {
        auto h = ProcessorHarness::Make<PFRingAM>();
        h->Connect(0, Sine(200.0));
        SetDouble(*h, "Frequency", 37.0);
        PropertyOf(h->Processor(), "AM").SetValue(&am);
        h->RunFrames(kSecond);
        // The largest step between neighbouring samples at a block edge is no larger than inside.
        const std::vector<float>& out = h->Outlet(0);
        double edge = 0.0, inside = 0.0;
        // Starting half a second in keeps the blocker's settling out of the comparison. Index i is
        // the first sample of a block when it divides by SGBlockLength, so the step from i - 1 to
        // i is then the one across the edge.
        for (std::size_t i = 22050; i < out.size(); ++i) {
            const double step = std::fabs(out[i] - out[i - 1]);
            (i % SGBlockLength == 0 ? edge : inside) = std::max(i % SGBlockLength == 0 ? edge : inside, step);
        }
        EXPECT_LE(edge, inside * 1.0001) << am;
        // Silence would give 0 for both maxima and pass the check above; this one makes sure there
        // was a moving signal to compare.
        EXPECT_GT(inside, 0.01);
    }
}

// ---- Golden snapshot

constexpr int kKept = 256;
using Snapshot = std::array<float, kKept>;

// Ring modulation of noise by the internal sine at 1 kHz, then amplitude modulation, 40 blocks in.
Snapshot RingThenAM()
{
    auto h = ProcessorHarness::Make<PFRingAM>();
    h->Connect(0, WhiteNoise(99u, 0.7f));
    SetDouble(*h, "Frequency", 1000.0);
    h->Run(20);
    bool on = true;
    PropertyOf(h->Processor(), "AM").SetValue(&on);
    // The same processor runs on, so the kept block also depends on the state the first 20 blocks
    // left behind. Changing either count invalidates the table.
    h->Run(20);
    Snapshot s{};
    // Only the 40th block is kept, so kKept must not exceed the block length.
    const SGSignal& last = h->LastBlock(0);
    for (int i = 0; i < kKept; ++i)
        s[static_cast<std::size_t>(i)] = last[static_cast<uint32_t>(i)];
    return s;
}

// The amplitude modulation shows in the numbers: the envelope touches zero once per 1 kHz cycle,
// about every 44 samples, hence the tiny values at indices 16, 60, 104, 148, 192 and 236.
const Snapshot kRingThenAM = {
    -0.5416472f, 0.32761168f, 0.31542477f, 0.41597715f, -0.15602605f, 0.315907f,
    0.1715209f, -0.09924512f, -0.12902565f, 0.105477914f, 0.047657993f, 0.054441866f,
    -0.007366234f, -0.01299147f, -0.0021220304f, -0.00052175124f, -5.1277595e-05f, -0.00025959997f,
    -0.015036557f, -0.030404564f, 0.05493525f, 0.01077341f, 0.06919233f, -0.1651373f,
    0.04288777f, 0.22888884f, -0.30541024f, -0.14855081f, -0.24290843f, 0.4199591f,
    -0.17526159f, 0.405914f, -0.21851437f, 0.47403163f, -0.4671633f, -0.6147134f,
    0.6470976f, 0.31164187f, 0.21735722f, -0.4675261f, 0.56540835f, -0.019655947f,
    0.47354347f, 0.005369839f, -0.38448092f, 0.018961702f, 0.37852672f, 0.2585345f,
    0.3814002f, -0.31508502f, 0.08408139f, 0.23055853f, 0.08559569f, -0.14174527f,
    0.0065056407f, -0.059231326f, 0.030286722f, -0.018940765f, 0.002747709f, 0.00034044395f,
    -0.00013608456f, -0.0028984677f, -0.00065829675f, 0.028559742f, -0.0012009747f, 0.011355895f,
    0.040916666f, 0.14639059f, 0.111220755f, -0.18278989f, -0.024097499f, -0.15625091f,
    -0.34537846f, -0.062382624f, 0.09562835f, 0.5192842f, -0.45435506f, -0.27910513f,
    0.24084936f, 0.5769373f, -0.21373098f, -0.34866038f, 0.51120746f, 0.41751313f,
    0.34454307f, -0.084826745f, 0.4838911f, -0.52253824f, -0.05420781f, -0.22675157f,
    -0.086934954f, 0.05523298f, -0.27873355f, -0.12675242f, 0.05742664f, 0.11633424f,
    -0.03233622f, 0.035230137f, 0.094545305f, -0.0086344f, -0.024076542f, -0.00088263105f,
    0.009152836f, -0.002725063f, -1.2923043e-05f, 0.0016104254f, -0.005980482f, 0.013940447f,
    -0.053117644f, -0.08455789f, -0.09250875f, -0.072940886f, 0.088612884f, -0.02215956f,
    0.12489795f, 0.17563364f, 0.0772977f, 0.17919475f, -0.0057370975f, 0.25696552f,
    0.43394214f, -0.4400983f, -0.045554128f, -0.25842515f, -0.3153f, 0.24288343f,
    -0.249666f, 0.27970308f, -0.44766518f, -0.08679881f, 0.31916052f, 0.19128309f,
    0.05432918f, 0.37006792f, -0.391675f, -0.28933474f, -0.18179555f, -0.10521289f,
    -0.13410361f, 0.19411872f, 0.07955782f, 0.055493258f, 0.037387736f, -0.01644113f,
    0.0018564599f, 0.007455342f, -0.0018352552f, -0.0015479488f, -1.6846228e-06f, 0.00094921264f,
    0.004075053f, -0.00071225106f, -0.044326268f, 0.027342439f, 0.048310343f, 0.045585927f,
    -0.018220482f, -0.17420813f, -0.07619984f, -0.2822588f, -0.37466908f, -0.39192382f,
    -0.13755389f, 0.4221588f, -0.46152538f, -0.31978664f, 0.6014111f, -0.40766212f,
    0.5177931f, 0.27808163f, 0.085233815f, -0.013199507f, 0.32822245f, 0.019005649f,
    0.35687345f, 0.4579478f, -0.12678918f, -0.161827f, 0.15001501f, -0.37357765f,
    -0.17184065f, 0.3029939f, -0.20540042f, -0.14365882f, 0.16143388f, 0.13536026f,
    0.08791451f, -0.05965618f, 0.012396708f, 0.032599308f, 0.0015645849f, -0.0020075198f,
    -1.1837146e-06f, -0.0019702215f, -0.006326282f, 0.014974031f, 0.04139121f, 0.011033116f,
    0.08009927f, 0.14164312f, -0.18193597f, -0.1810561f, -0.25011083f, -0.1836975f,
    0.2448192f, -0.24013479f, -0.41477692f, -0.24046439f, -0.385949f, 0.4832861f,
    -0.2784845f, -0.43562788f, 0.0702399f, -0.41760728f, -0.035594057f, -0.24313311f,
    0.23875873f, -0.4935217f, 0.012675832f, -0.3451285f, 0.10454535f, 0.35194626f,
    0.23652188f, 0.02090236f, -0.26007587f, -0.29000664f, -0.13391228f, -0.20888454f,
    -0.07529758f, 0.040061094f, 0.047625344f, 0.0655015f, -0.02089412f, -0.021541584f,
    0.0019725577f, 0.0011084853f, -3.624128e-07f, 0.0019168559f, -0.0064354436f, -0.015869968f,
    0.037775453f, -0.056274403f, 0.01921323f, 0.08519382f, -0.0145554375f, 0.20466775f,
    0.046747472f, 0.15918636f, 0.08108665f, 0.15246016f, -0.43236855f, 0.47771034f,
    -0.32869422f, 0.19689642f, 0.48445365f, -0.31822684f,
};

TEST(RingAM, GoldenSnapshotAfterTheWarmUp)
{
    const Snapshot actual = RingThenAM();
    const char* print = std::getenv("PF_GOLDEN_PRINT");
    // Unset, empty and "0" all leave printing off. Printing does not skip the comparison, so the
    // run that prints a new table still fails against the old one.
    if (print && *print && std::string(print) != "0") {
        std::printf("const Snapshot kRingThenAM = {\n");
        for (int i = 0; i < kKept; ++i) {
            char number[32];
            // Gives the shortest digits that read back as the same float, so a pasted table loses
            // nothing. No terminating zero is written, which is why the string is built from the
            // end pointer.
            const auto end = std::to_chars(number, number + sizeof number, actual[static_cast<std::size_t>(i)]).ptr;
            std::string item(number, end);
            // A whole number comes out bare, and "1f" is not a valid literal; it becomes "1.0f",
            // while "1e-05" already passes.
            if (item.find_first_of(".e") == std::string::npos)
                item += ".0";
            std::printf("%s%sf,%s", i % 6 == 0 ? "    " : " ", item.c_str(), i % 6 == 5 || i == kKept - 1 ? "\n" : "");
        }
        std::printf("};\n");
    }
    // The root mean square of the table serves as the floor of the tolerance below.
    double level = 0.0;
    for (float v : kRingThenAM)
        level += static_cast<double>(v) * v;
    level = std::sqrt(level / kKept);
    EXPECT_GT(level, 1e-3) << "a table of silence guards nothing";
    int wrong = 0, first = -1;
    for (int i = 0; i < kKept; ++i) {
        const double want = kRingThenAM[static_cast<std::size_t>(i)];
        const double got = actual[static_cast<std::size_t>(i)];
        // The floor matters near the envelope's zeros: index 236 holds about -3.6e-7, and a purely
        // relative limit of 3.6e-12 would fail on rounding alone. The negated <= also counts a NaN
        // as wrong, which a plain > would let through.
        if (!(std::fabs(got - want) <= 1e-5 * std::max(std::fabs(want), level))) {
            ++wrong;
            if (first < 0)
                first = i;
        }
    }
    EXPECT_EQ(wrong, 0) << "first difference at sample " << first;
}

} // namespace
