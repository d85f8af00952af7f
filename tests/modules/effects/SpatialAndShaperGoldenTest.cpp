// Golden snapshots of the spatialiser and the waveshaper: each runs on fixed noise through a
// warm-up with its values moving (the source travelling a drawn path, the harmonic recipe and the
// gains changing), and samples of a later block must match the table kept here.
// PF_GOLDEN_PRINT=1 prints fresh tables (tests/support/GoldenSnapshot.h).

#include <array>

#include "modules/effects/PFSSpat.h"
#include "modules/effects/PFShaper.h"
#include "tests/modules/effects/EffectTestSupport.h"
#include "tests/support/GoldenSnapshot.h"

namespace {

using namespace pf::test;

// Length of every snapshot and table. It has to stay even, because the spatialiser splits it
// between two outlets, and no greater than one block, because the waveshaper copies all of it from
// a single block. Raising it without new tables still compiles: the missing array entries become
// zeros, and the comparison then runs against those.
constexpr int kKept = 128;
using Snapshot = std::array<float, kKept>;

// The spatialiser's left and right outlets, 64 samples each, of block 300 after a path change at
// block 30.
Snapshot Spatialiser()
{
    auto h = ProcessorHarness::Make<PFSSpat>();
    PFSSpat& s = h->As<PFSSpat>();
    s.velocity.SetValue(2.25);
    s.scale.SetValue(2.5);
    h->Connect(0, WhiteNoise(61, 0.5f));
    // These blocks play the default path, so the change below reaches a source already in motion
    // instead of setting its starting state.
    h->Run(30);
    s.pathSegments.SetValue("0.3,0.8, -0.9,0.2, -0.4,-0.6, 0.6,-0.3");
    s.pathOriginX.SetValue(-0.2);
    s.pathRotation.SetValue(0.4);
    s.pathScale.SetValue(1.25);
    s.dopplerAmount.SetValue(1.5);
    s.separation.SetValue(3.0);
    // 30 + 270 makes 300 blocks, and LastBlock then holds the last of them. Changing either count
    // moves the kept samples and calls for a new table.
    h->Run(270); // the delayed sound has arrived
    Snapshot out{};
    // Outlet 0 fills entries 0 to 63 and outlet 1 entries 64 to 127, each from the start of the
    // same block. The third outlet is not part of the snapshot.
    std::copy(h->LastBlock(0).Samples(), h->LastBlock(0).Samples() + kKept / 2, out.begin());
    std::copy(h->LastBlock(1).Samples(), h->LastBlock(1).Samples() + kKept / 2, out.begin() + kKept / 2);
    return out;
}

// The waveshaper's block in which a new recipe blends in, after the drive and the recipe changed
// 20 blocks before.
Snapshot Shaper()
{
    auto h = ProcessorHarness::Make<PFShaper>();
    PFShaper& s = h->As<PFShaper>();
    h->Connect(0, WhiteNoise(62, 0.7f));
    s.inputGain.SetValue(0.9);
    s.outputGain.SetValue(0.8);
    h->Run(20);
    // Only the drive changes here; the output gain stays at 0.8 to the end.
    s.inputGain.SetValue(0.4);
    for (int l : {1, 4, 9, 16, 27})
        s.weight[static_cast<std::size_t>(l)].SetValue(0.1 + 0.03 * l);
    h->Run(19);
    // Set after 20 + 19 blocks and just before the single Run(1), so block 40 is the first to see
    // these two weights. A longer last run would keep samples from after the change instead of the
    // change itself.
    s.weight[2].SetValue(0.6);
    s.weight[0].SetValue(0.2);
    h->Run(1);
    Snapshot out{};
    std::copy(h->LastBlock(0).Samples(), h->LastBlock(0).Samples() + kKept, out.begin());
    return out;
}

// clang-format off
const Snapshot kShaper = {
    0.16786975f, 0.51873314f, -0.14541683f, 0.07247432f, 0.04959295f, -0.41268617f,
    0.12753083f, 0.1887005f, 0.2989883f, 0.13812588f, -0.099379264f, 0.4185509f,
    0.23235048f, -0.705966f, -0.2246018f, 0.08613058f, 0.1447535f, 0.52581954f,
    -0.16496938f, -0.18150559f, 0.1173638f, -0.2089768f, -0.22035679f, 0.07598216f,
    -0.33893576f, -0.41036177f, 0.23894188f, -0.60002357f, 0.17023245f, -0.0014658356f,
    0.27824128f, -0.09783596f, 0.22318618f, 0.022808705f, 0.43538186f, -0.21379028f,
    0.056426574f, 0.12358795f, -0.30994147f, -0.01374139f, -0.062111367f, 0.16906193f,
    -0.050622504f, 0.2738454f, 0.27700227f, -0.2039266f, -0.20530933f, 0.048200473f,
    0.2908379f, 0.29518622f, -0.20418186f, 0.15650167f, -0.22975591f, -0.18823177f,
    -0.08077459f, 0.2551274f, 0.36212733f, 0.26094958f, -0.0025012624f, 0.10120126f,
    -0.1723384f, 0.2050697f, 0.043084238f, 0.31966397f, -0.16386871f, 0.16276795f,
    -0.07090245f, 0.21794535f, 0.28455237f, -0.35440475f, 0.16407537f, 0.3298864f,
    -0.11949289f, 0.33093256f, 0.4215557f, 0.31136322f, -0.18723607f, 0.06328029f,
    -0.10670438f, 0.30280545f, 0.12601756f, 0.18136303f, 0.26452494f, 0.05416321f,
    -0.10502858f, 0.035791464f, -0.17906912f, 0.35730898f, -0.13862976f, -0.15053219f,
    -0.4155463f, 0.024832357f, -0.4856804f, -0.023916153f, 0.06359063f, -0.16616943f,
    -0.015911773f, 0.19819728f, -0.056178994f, 0.029239733f, -0.04470935f, 0.17691168f,
    0.10871265f, -0.067521974f, 0.026727473f, -0.16872574f, 0.31797662f, 0.03865359f,
    0.30566716f, -0.11335437f, 0.11900974f, -0.062263537f, 0.027705342f, -0.016409252f,
    0.108780235f, -0.02047111f, -0.09953848f, 0.40057513f, 0.017620878f, 0.28075472f,
    -0.1208278f, 0.40395314f, 0.1910949f, -0.11298792f, -0.058273386f, 0.018617976f,
    0.11433592f, 0.018186983f,
};
// Two signals end to end: the left outlet from -0.36260027, then the right from entry 64,
// -0.218763. A mismatch at index 70 is therefore sample 6 of the right outlet.
const Snapshot kSpatialiser = {
    -0.36260027f, -0.1944438f, 0.27951893f, -0.234575f, 0.3447556f, -0.1334322f,
    -0.004216256f, -0.06000297f, -0.22054213f, -0.100296296f, -0.24849838f, -0.2937685f,
    -0.07705581f, 0.23491149f, 0.15170714f, 0.074642494f, 0.15707108f, 0.050122835f,
    -0.27339175f, -0.29379264f, -0.2524882f, -0.118065804f, -0.09544458f, 0.061317656f,
    0.26155955f, -0.16820921f, -0.055155918f, -0.12035636f, 0.073447414f, 0.17013445f,
    0.24672636f, 0.29139188f, 0.19749843f, 0.14534305f, -0.16510111f, 0.21215485f,
    0.2167826f, 0.0789778f, 0.12771752f, 0.23599856f, -0.029680545f, -0.10602769f,
    -0.24259079f, -0.19277537f, 0.11966054f, 0.23747893f, 0.18426548f, 0.21643299f,
    0.031118518f, 0.31482676f, -0.09917257f, -0.13571113f, -0.26634613f, -0.21400811f,
    0.16182879f, 0.27661327f, -0.30038527f, 0.22438441f, 0.112495124f, 0.070358306f,
    0.20354514f, 0.1310879f, -0.11877059f, 0.38145512f, -0.218763f, -0.11732676f,
    0.16868304f, -0.14157909f, 0.20810665f, -0.080555f, -0.0025457519f, -0.03623423f,
    -0.1331972f, -0.06058228f, -0.15012102f, -0.17749266f, -0.046562657f, 0.1419691f,
    0.091696516f, 0.045122188f, 0.09496366f, 0.030307774f, -0.16533355f, -0.1776944f,
    -0.15273237f, -0.07142847f, -0.05775049f, 0.037106257f, 0.15830308f, -0.10181828f,
    -0.033390682f, -0.07287179f, 0.044475827f, 0.1030379f, 0.14944366f, 0.17652106f,
    0.119657494f, 0.088069946f, -0.10005543f, 0.1285881f, 0.1314103f, 0.04788144f,
    0.0774408f, 0.14311522f, -0.018001368f, -0.06431468f, -0.14717102f, -0.11696521f,
    0.072612815f, 0.14412673f, 0.111846045f, 0.13138846f, 0.018893389f, 0.19116999f,
    -0.060227774f, -0.08242858f, -0.1617953f, -0.13001902f, 0.09833081f, 0.16809855f,
    -0.18256888f, 0.13639484f, 0.06839055f, 0.04277942f, 0.12377627f, 0.07972534f,
    -0.07224368f, 0.2320553f,
};
// clang-format on

struct GoldenCase {
    const char* name;
    // Builds a new harness on each call, so it can be run repeatedly without state left from the
    // run before.
    Snapshot (*run)();
    // Points at a table of static lifetime, so copying a case as a test parameter does not copy
    // its samples.
    const Snapshot* expected;
};

// Both functions and both tables share the Snapshot type, so a row pairing the wrong two compiles
// and shows up only as a failed comparison. The tables must be defined above this array.
const GoldenCase kCases[] = {
    {"Spatialiser", Spatialiser, &kSpatialiser},
    {"Shaper", Shaper, &kShaper},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GoldenCase. Without it, a case would be printed as raw bytes, pointers included.
void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.name; }

class SpatialAndShaperGolden : public testing::TestWithParam<GoldenCase> {};

TEST_P(SpatialAndShaperGolden, TheSamplesAfterTheWarmUpMatchTheTable)
{
    const GoldenCase& c = GetParam();
    // The function itself is passed, not its result, so the helper decides when to run it. data()
    // drops the array's length, hence the separate count.
    ExpectGoldenWithEveryKernelSet(c.name, c.run, c.expected->data(), kKept);
}

// The case name ends the test name, as in ".../Shaper", in place of a bare index. GoogleTest needs
// these names unique and made of letters, digits or underscores, which limits what
// GoldenCase::name may hold.
INSTANTIATE_TEST_SUITE_P(Processors, SpatialAndShaperGolden, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

} // namespace
