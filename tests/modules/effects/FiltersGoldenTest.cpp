// Golden snapshots of the stereo equaliser and the Risset filter bank: each runs on fixed noise
// through a warm-up, its values changed halfway (every band of the equaliser moved; the bank's
// glide reversed and its range, spacing and count changed), and 128 samples of a later block must
// match the table kept here, with every set of kernels the program runs. PF_GOLDEN_PRINT=1 prints
// fresh tables (tests/support/GoldenSnapshot.h).

#include <array>

#include "modules/effects/PFMonoParametric.h"
#include "modules/effects/PFRissetFilters.h"
#include "tests/modules/effects/EffectTestSupport.h"
#include "tests/support/GoldenSnapshot.h"

namespace {

using namespace pf::test;

// Length of both the snapshots and the tables below. Changing it means printing the tables afresh,
// as does any change to the seeds, block counts or values used in the runs.
constexpr int kKept = 128;
using Snapshot = std::array<float, kKept>;

// 40 blocks; values change at block 20; the first samples of block 40 of each outlet are kept
// (half the snapshot each for two outlets).
template <class P, class Change>
Snapshot Run(Change change)
{
    // A new harness for every call, so no filter state is carried from one run to the next and
    // repeated runs start alike.
    auto h = ProcessorHarness::Make<P>();
    // The outlet count also decides how many inputs are fed: input k gets noise with the seed 91 +
    // k. Differing seeds keep the channels apart, so swapped or mixed channels would alter the
    // snapshot.
    const int outlets = h->Processor().OutletCount();
    for (int k = 0; k < outlets; ++k)
        h->Connect(k, WhiteNoise(91u + static_cast<uint32_t>(k), 0.4f));
    // The first 20 blocks run with the starting values, so the change meets filters that already
    // hold a signal rather than empty ones.
    h->Run(20);
    change(h->template As<P>());
    // Another 20 blocks follow the change, and only the last of them is kept. What the filters
    // carried over from before can still influence it, so the order of run, change, run is part of
    // the expected result.
    h->Run(20);
    Snapshot s{};
    // Two outlets give 64 samples each: outlet 0 fills places 0 to 63 and outlet 1 places 64 to
    // 127. The count has to divide 128, or the remaining places stay at zero, and a block must
    // hold at least this many samples.
    const int each = kKept / outlets;
    for (int k = 0; k < outlets; ++k) {
        const SGSignal& last = h->LastBlock(k);
        std::copy(last.Samples(), last.Samples() + each, s.begin() + k * each);
    }
    return s;
}

// Sets all ten values between two blocks. The gains mix cuts and boosts (-9, 12, -15 and 6), so
// both directions are exercised in one run.
Snapshot StereoEQ()
{
    return Run<PFStereoParametric>([](PFStereoParametric& p) {
        p.hsCutoffFrequency.SetValue(6000.0);
        p.hsGain.SetValue(-9.0);
        p.bp1CenterFrequency.SetValue(1800.0);
        p.bp1Bandwidth.SetValue(240.0);
        p.bp1Gain.SetValue(12.0);
        p.bp2CenterFrequency.SetValue(330.0);
        p.bp2Bandwidth.SetValue(95.0);
        p.bp2Gain.SetValue(-15.0);
        p.lsCutoffFrequency.SetValue(150.0);
        p.lsGain.SetValue(6.0);
    });
}

// Like StereoEQ a plain function without arguments, so that the case table can hold its address
// and the check can run it again.
Snapshot Bank()
{
    return Run<PFRissetFilters>([](PFRissetFilters& p) {
        p.rate.SetValue(-3.5);
        p.spacing.SetValue(1.25);
        p.range.SetValue(60.0f, 7000.0f);
        // By the count the Risset window shows, 60 to 7000 Hz at 1.25 would require 22 filters (ln
        // 116.7 / ln 1.25 is about 21.3), so this limit of 17 lies below what the range asks for.
        p.maxFilters.SetValue(17);
        p.filterQ.SetValue(0.6);
    });
}

// clang-format off
const Snapshot kStereoEQ = {
    0.37037277f, 0.21215951f, 0.02292224f, -0.07067219f, -0.22261617f, -0.3123315f,
    -0.16961738f, -0.06671888f, 0.11796597f, 0.031707164f, -0.07430937f, -0.038027067f,
    -0.2713743f, -0.10987506f, -0.13680777f, -0.2522927f, -0.3104731f, -0.3763298f,
    -0.3315649f, -0.031674437f, -0.035578053f, 0.11445465f, 0.27437624f, 0.1177553f,
    0.18457541f, 0.30615252f, 0.1616529f, 0.21678856f, 0.26199552f, 0.063223906f,
    -0.086245574f, 0.045350816f, -0.22356738f, -0.09419128f, -0.12341034f, 0.034656037f,
    -0.17272721f, -0.08128021f, -0.07304815f, -0.04758761f, 0.11044294f, 0.036633275f,
    -0.091537304f, 0.122886874f, 0.021771712f, 0.15110382f, 0.2785013f, 0.15103073f,
    0.35507354f, 0.42173707f, 0.26800305f, 0.04498288f, -0.14194013f, -0.20686334f,
    -0.23868725f, -0.030775152f, -0.115621224f, -0.015559927f, -0.07522316f, -0.1200023f,
    -0.25413993f, -0.20946531f, -0.03417392f, -0.210619f, -0.046210323f, -0.17930774f,
    -0.3497309f, -0.1199937f, 0.037953846f, 0.1806769f, 0.34660956f, 0.32261345f,
    0.13547744f, 0.18425258f, 0.1764042f, 0.13240166f, 0.05262061f, 0.036766987f,
    0.19553904f, 0.025225613f, 0.069257f, -0.084653236f, -0.10844974f, -0.21651971f,
    -0.29417494f, -0.22007316f, -0.12635829f, -0.21739905f, -0.11799119f, 0.10112414f,
    0.19940147f, 0.13223222f, 0.0065332027f, -0.042120114f, 0.005895f, -0.061077114f,
    -0.095754124f, -0.12855037f, -0.20742539f, 0.03464329f, -0.1587095f, -0.052754745f,
    -0.1728348f, 0.024492951f, -0.043203745f, 0.07392768f, 0.23091237f, 0.029841295f,
    0.09864918f, 0.22605623f, 0.08314884f, 0.18161282f, 0.15407066f, -0.03405623f,
    -0.1840731f, -0.34557357f, -0.13031161f, -0.014614977f, -0.02215967f, -0.07808414f,
    0.085595585f, 0.16266094f, 0.06778651f, 0.2468798f, 0.28170753f, 0.4109718f,
    0.44975042f, 0.35916442f,
};
const Snapshot kBank = {
    -0.0029805843f, -0.0016317036f, -0.0018197008f, -0.0021501482f, -0.0023238964f, -0.0027489634f,
    -0.0017682087f, 0.00067786756f, 0.0036366235f, 0.0055117663f, 0.0054439646f, 0.0060634185f,
    0.0064919624f, 0.0073484797f, 0.009212819f, 0.009110618f, 0.0077449232f, 0.0064401454f,
    0.0059517473f, 0.007934261f, 0.010113812f, 0.01104935f, 0.012909063f, 0.013788858f,
    0.014085743f, 0.016331838f, 0.017950114f, 0.01854151f, 0.019973006f, 0.02016267f,
    0.018525818f, 0.018445548f, 0.018122487f, 0.01714181f, 0.017122263f, 0.017456373f,
    0.016499776f, 0.014559278f, 0.013836098f, 0.01312957f, 0.013021113f, 0.01221479f,
    0.009129907f, 0.0072477087f, 0.006257116f, 0.004781072f, 0.0043786736f, 0.002768619f,
    0.0013543456f, 0.0017410433f, 0.00071050855f, -0.0026908668f, -0.006781084f, -0.009727391f,
    -0.011434093f, -0.0115417745f, -0.011944285f, -0.013303302f, -0.014388174f, -0.015699599f,
    -0.01730903f, -0.018415695f, -0.01748126f, -0.017595826f, -0.017987857f, -0.0163111f,
    -0.016325276f, -0.01665082f, -0.016011719f, -0.015977066f, -0.015985144f, -0.014751081f,
    -0.01250832f, -0.010628333f, -0.009177324f, -0.007938211f, -0.0077087223f, -0.007488935f,
    -0.006963329f, -0.008337296f, -0.008742164f, -0.00906636f, -0.0094403075f, -0.008637704f,
    -0.008683456f, -0.0076492107f, -0.0060853576f, -0.0061667343f, -0.005150572f, -0.0023830503f,
    0.0008619684f, 0.003723995f, 0.004597362f, 0.0051139803f, 0.007690014f, 0.009451023f,
    0.009505018f, 0.011679361f, 0.015389357f, 0.017763488f, 0.01800211f, 0.01774215f,
    0.01824793f, 0.01865267f, 0.018437847f, 0.01889124f, 0.01917816f, 0.01836719f,
    0.016836999f, 0.015614851f, 0.015706271f, 0.017074961f, 0.016951347f, 0.015581766f,
    0.015361689f, 0.013607793f, 0.012118952f, 0.011714477f, 0.011433367f, 0.010631402f,
    0.007832711f, 0.0042593805f, 0.0026080399f, 0.0019174534f, -0.0009763707f, -0.0027337894f,
    -0.0028798557f, -0.002912434f,
};
// clang-format on

struct GoldenCase {
    // Becomes the last part of the test's name, so it must be unique among the cases and made of
    // characters GoogleTest accepts there: letters and digits.
    const char* name;
    // The function and not its finished result, because the samples have to be computed anew under
    // each set of kernels.
    Snapshot (*run)();
    // Points to a table at namespace scope, which outlives every test; copying a case copies the
    // pointer and not the 128 floats.
    const Snapshot* expected;
};

// A further processor needs a run function, a table and a row here; the test body stays as it is.
const GoldenCase kCases[] = {
    {"StereoEQ", StereoEQ, &kStereoEQ},
    {"Bank", Bank, &kBank},
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name for a parameter,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.name; }

class FiltersGolden : public testing::TestWithParam<GoldenCase> {};

TEST_P(FiltersGolden, TheSamplesAfterTheWarmUpMatchTheTable)
{
    const GoldenCase& c = GetParam();
    // Passes the bare pointer of the table along with kKept as its length, which holds because
    // Snapshot is an array of exactly that size.
    pf::test::ExpectGoldenWithEveryKernelSet(c.name, c.run, c.expected->data(), kKept);
}

// Without the name generator the cases would be numbered; with it a failure reads as
// ".../StereoEQ" or ".../Bank" and can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Processors, FiltersGolden, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

} // namespace
