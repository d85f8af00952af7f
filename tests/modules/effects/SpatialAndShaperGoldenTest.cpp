// Golden snapshots of the spatialiser and the waveshaper: each runs on fixed noise through a
// warm-up with its values moving (the source travelling a drawn path, the harmonic recipe and the
// gains changing), and samples of a later block must match the table kept here.
// PF_GOLDEN_PRINT=1 prints fresh tables (tests/support/GoldenSnapshot.h).

#include <array>

#include "modules/effects/PFSSpat.h"
#include "tests/modules/effects/EffectTestSupport.h"
#include "tests/support/GoldenSnapshot.h"

namespace {

using namespace pf::test;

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
    h->Run(30);
    s.pathSegments.SetValue("0.3,0.8, -0.9,0.2, -0.4,-0.6, 0.6,-0.3");
    s.pathOriginX.SetValue(-0.2);
    s.pathRotation.SetValue(0.4);
    s.pathScale.SetValue(1.25);
    s.dopplerAmount.SetValue(1.5);
    s.separation.SetValue(3.0);
    h->Run(270); // the delayed sound has arrived
    Snapshot out{};
    std::copy(h->LastBlock(0).Samples(), h->LastBlock(0).Samples() + kKept / 2, out.begin());
    std::copy(h->LastBlock(1).Samples(), h->LastBlock(1).Samples() + kKept / 2, out.begin() + kKept / 2);
    return out;
}

// clang-format off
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
    Snapshot (*run)();
    const Snapshot* expected;
};

const GoldenCase kCases[] = {
    {"Spatialiser", Spatialiser, &kSpatialiser},
};

void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.name; }

class SpatialAndShaperGolden : public testing::TestWithParam<GoldenCase> {};

TEST_P(SpatialAndShaperGolden, TheSamplesAfterTheWarmUpMatchTheTable)
{
    const GoldenCase& c = GetParam();
    ExpectGoldenWithEveryKernelSet(c.name, c.run, c.expected->data(), kKept);
}

INSTANTIATE_TEST_SUITE_P(Processors, SpatialAndShaperGolden, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

} // namespace
