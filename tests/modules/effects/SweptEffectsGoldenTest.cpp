// Golden snapshots of the flanger, the phaser and the five combs: each runs on fixed noise through
// a warm-up with its values moving (so the comb delays glide and the gains ramp), and 128 samples
// of a later block must match the table kept here, with every set of kernels the program runs.
// PF_GOLDEN_PRINT=1 prints fresh tables (tests/support/GoldenSnapshot.h).

#include <array>

#include "modules/effects/PF5Combs.h"
#include "modules/effects/PFFlanger.h"
#include "modules/effects/PFPhaser.h"
#include "signal/VectorKernels.h"
#include "tests/modules/effects/EffectTestSupport.h"
#include "tests/support/GoldenSnapshot.h"

namespace {

using namespace pf::test;

// Sets the length of each table, of the copy in Run and of the comparison at the end. It must not
// exceed the samples of one block, since Run copies this many from the last block alone.
constexpr int kKept = 128;
using Snapshot = std::array<float, kKept>;

// 40 blocks of the harness; values change at block 20; block 40's first samples are kept.
template <class P, class Change>
Snapshot Run(Change change)
{
    // A new processor is built on each call, so no delay line, gain or sweep position carries over
    // from an earlier run. That matters because the same function is run again for each set of
    // kernels and has to start from the same state each time.
    auto h = ProcessorHarness::Make<P>();
    h->Connect(0, WhiteNoise(77, 0.4f));
    h->Run(20);
    // The change comes between the two runs, while the processor already holds 20 blocks of
    // signal. Setting the values before the first block would test a plain start instead of a move
    // from one setting to another. The word template is needed because the type of h depends on P.
    change(h->template As<P>());
    h->Run(20);
    const SGSignal& last = h->LastBlock(0);
    Snapshot s{};
    // The samples are copied out because last refers to a signal held by the harness, which is
    // destroyed when this function returns.
    std::copy(last.Samples(), last.Samples() + kKept, s.begin());
    return s;
}

Snapshot Flanger()
{
    // P is named here because it cannot be deduced from the lambda, whose own type is deduced as
    // Change. The lambda captures nothing, so the settings are fixed and the result depends on no
    // state outside Run.
    return Run<PFFlanger>([](PFFlanger& f) {
        f.frequencyRange.SetValue(150.0f, 900.0f);
        f.rate.SetValue(4.5);
        f.feedback.SetValue(0.75);
        f.wetDryMix.SetValue(0.6);
    });
}

Snapshot Phaser()
{
    return Run<PFPhaser>([](PFPhaser& p) {
        // The larger frequency is passed first, the reverse of the flanger's call, so the two
        // cases give their ranges in opposite orders. Swapping the arguments means a different
        // setting and calls for a new table.
        p.frequencyRange.SetValue(3000.0f, 200.0f);
        p.rate.SetValue(2.5);
        p.feedback.SetValue(0.9);
        p.depth.SetValue(0.8);
    });
}

Snapshot Combs()
{
    return Run<PF5Combs>([](PF5Combs& c) {
        // One input gain is set for the whole module, whereas frequency and reverb time are set
        // for each of the five combs in the loop below.
        c.inputGain.SetValue(0.5);
        for (std::size_t k = 0; k < 5; ++k) {
            // The five frequencies run from 63.37 for k = 0 to 315.37 for k = 4. None is a whole
            // number and none is an exact multiple of the first, since the 0.37 is added after the
            // multiplication.
            c.frequency[k].SetValue(63.0 * (k + 1) + 0.37);
            // Each comb gets its own decay, from 0.3 for the first to 4.3 for the fifth, so mixing
            // up two combs would alter the output.
            c.reverbTime[k].SetValue(0.3 + k);
        }
    });
}

// clang-format off
const Snapshot kFlanger = {
    0.05743487f, 0.30803323f, 0.10873697f, -0.34590375f, -0.12649775f, 0.31534314f,
    0.17961253f, -0.44734418f, -0.48593786f, -0.080647305f, -0.31871694f, -0.11404357f,
    -0.17052464f, 0.11909739f, 0.25856665f, 0.260492f, 0.04186572f, 0.39739013f,
    0.6609344f, 0.27473733f, 0.21909046f, -0.12959866f, -0.12318363f, -0.32518706f,
    -0.12891778f, -0.3110568f, 0.1263766f, 0.1508256f, 0.15439172f, 0.38576537f,
    -0.16768114f, 0.31188282f, 0.4481932f, 0.25529572f, -0.07277509f, -0.42485803f,
    -0.36863104f, -0.21801752f, -0.026246458f, 0.114365324f, 0.24029991f, 0.19736896f,
    0.033516273f, -0.17281622f, 0.12165457f, -0.08747699f, 0.2003729f, -0.1411492f,
    -0.24751419f, -0.22082129f, -0.2614486f, -0.20045646f, 0.16830163f, -0.24358788f,
    -0.23553488f, -0.21495974f, -0.15764563f, -0.057826772f, 0.270407f, -0.06630634f,
    0.5396751f, 0.20054062f, 0.36140242f, 0.040642478f, -0.5243126f, -0.188646f,
    -0.0020913929f, 0.15251552f, 0.20796262f, 0.10361462f, 0.11517547f, -0.05131626f,
    -0.42749757f, -0.2126912f, -0.13503736f, 0.23306395f, 0.22051367f, -0.20872024f,
    -0.29176408f, -0.08333858f, 0.07782081f, 0.3426631f, 0.16470145f, 0.26516342f,
    0.29694545f, -0.10132389f, 0.11512089f, 0.1933814f, 0.042310506f, 0.35510838f,
    0.28610826f, 0.30742526f, 0.27625567f, 0.061122473f, 0.07103758f, 0.3394426f,
    0.49885416f, 0.3017805f, 0.15274328f, 0.120181575f, 0.36790934f, -0.013626754f,
    0.011650763f, -0.13750257f, -0.08450063f, -0.03399252f, 0.12653068f, -0.22757928f,
    0.3145982f, 0.11067705f, 0.010653432f, -0.25658295f, 0.08392235f, -0.055188797f,
    -0.25194803f, 0.1589957f, 0.26886293f, -0.029643312f, 0.16710734f, 0.25806707f,
    0.14933486f, -0.28592166f, -0.17206234f, -0.027497321f, -0.37367022f, -0.09927392f,
    -0.41742244f, -0.44450933f,
};
// The table belongs to the exact settings in Phaser and to the noise arguments and block counts in
// Run. Changing one of those calls for fresh numbers; a change in Run affects all three tables.
const Snapshot kPhaser = {
    0.616784f, 0.5443145f, -0.23552042f, -0.8633132f, -0.3765428f, 0.45492637f,
    0.89743876f, 0.38530034f, -0.2756619f, -0.33463675f, -0.028188776f, -0.24971788f,
    -0.36095485f, 0.016166374f, 0.7494403f, 1.2105101f, 0.09873508f, -0.11162681f,
    0.10883926f, -0.7178756f, 0.10630728f, -0.17764024f, 0.11212033f, 0.12695602f,
    0.015406042f, -0.3647906f, 0.81628966f, 0.5145744f, 0.056819845f, 0.26142538f,
    -0.022748262f, 0.05433595f, 0.16965733f, -0.53060377f, -0.35988665f, 0.05480825f,
    -0.07735039f, -0.33526155f, 0.36126384f, 0.9151951f, 0.80187213f, 0.25371364f,
    -0.98663527f, -1.3777528f, -1.1233598f, 0.034336567f, 1.0236455f, 0.3952814f,
    0.09333739f, -0.3697256f, -0.6534604f, -0.8930669f, -0.33612052f, -0.4795193f,
    -0.15282437f, -0.28511405f, 0.02098225f, -0.34099603f, 0.6917096f, -0.46235275f,
    -0.21876386f, -0.9854822f, -0.20058857f, -0.3724788f, -0.66999936f, -0.5281074f,
    -0.3557254f, 0.33551827f, 0.8980645f, 0.50433475f, -0.42760903f, -1.3112401f,
    -1.3894023f, -0.9455621f, -0.46930316f, 0.7918559f, 1.5826355f, 0.732486f,
    -0.15024708f, -0.98558176f, -1.4264436f, -0.24962586f, 0.3166752f, 0.82697153f,
    1.1531892f, 0.31276f, -0.31810942f, -0.34331778f, -0.7281476f, 0.24362662f,
    0.8127588f, 0.9787282f, 0.69982463f, 0.269759f, -0.09323854f, -0.042384863f,
    0.17680573f, -0.32688203f, 0.7051455f, 0.14158979f, 0.69000286f, -0.07805598f,
    0.122295626f, -0.071731955f, -0.06780131f, -0.047275156f, 0.9347427f, 0.1711668f,
    0.04365872f, 0.6555117f, 0.4065286f, -0.37892568f, -0.1921681f, -0.10200584f,
    -0.014099881f, 0.26991472f, 0.7650156f, -0.06999478f, 0.41500324f, 0.2156448f,
    0.2772619f, -0.59331256f, -0.7897484f, 0.14329904f, 0.12599617f, 0.8369813f,
    -0.13073057f, -0.32827324f,
};
// Like the others, this table has 21 rows of six values and a last row of two, which makes 128. A
// row too many would not compile, but a missing one would be filled with zeros and show up as a
// mismatch at the end of the block.
const Snapshot kCombs = {
    0.61677253f, 0.23489742f, 0.70113623f, 0.10717522f, 0.62677485f, 0.38566318f,
    0.28484377f, -0.04143648f, 0.24262935f, 0.15634109f, 0.101885036f, 0.49115866f,
    0.35297272f, -0.011069916f, 0.0950397f, -0.18729457f, 0.04765426f, -0.01627119f,
    -0.27159804f, 0.07339795f, 0.31050894f, -0.10298372f, 0.17903458f, 0.06363093f,
    0.00232232f, -0.41875222f, -0.09905927f, -0.2395535f, -0.32999253f, -0.15183586f,
    0.43560493f, 0.1859967f, -0.24833792f, 0.06590198f, 0.11148589f, -0.21200374f,
    -0.14122742f, 0.057063513f, 0.26363593f, 0.19184676f, 0.086566955f, -0.020813914f,
    0.102124564f, 0.18842013f, 0.16187294f, 0.25513408f, 0.06115288f, 0.20211467f,
    -0.05431258f, -0.03676891f, 0.47380623f, 0.08205707f, 0.24811463f, 0.3951667f,
    0.18879019f, 0.21957996f, 0.030054796f, 0.16740671f, -0.026928436f, 0.26696798f,
    0.07271503f, 0.20597717f, 0.17979334f, -0.13134329f, -0.2982954f, -0.04894008f,
    -0.11668044f, -0.57236725f, 0.005757233f, -0.2764904f, 0.01939965f, -0.049889468f,
    0.27735493f, -0.15604524f, -0.107084915f, 0.13556403f, 0.025993f, -0.053410903f,
    0.41978768f, 0.2392368f, -0.061471693f, -0.468048f, -0.033521123f, -0.059562087f,
    0.30475634f, 0.048285887f, -0.25394252f, 0.17450354f, 0.053269193f, 0.010513114f,
    -0.27171046f, 0.014427749f, 0.08282757f, -0.05585435f, -0.05596039f, -0.009468937f,
    0.30211395f, 0.18586856f, -0.17729034f, 0.0626617f, -0.06617345f, -0.28007826f,
    -0.2829171f, -0.039300535f, 0.04906447f, -0.012573985f, 0.0022124532f, 0.43093288f,
    0.20945275f, 0.26798558f, 0.31257343f, -0.17730695f, -0.2660677f, 0.092614055f,
    -0.1777264f, -0.21019135f, -0.016434059f, -0.156566f, 0.03733006f, -0.20287293f,
    0.10496942f, 0.25587288f, 0.02876402f, 0.019446686f, 0.16558866f, -0.0371195f,
    0.27547795f, -0.2134788f,
};
// clang-format on

struct GoldenCase {
    const char* name;
    // A plain function pointer, so a case has to be a function without arguments or captured
    // state; the settings live inside the function.
    Snapshot (*run)();
    // Points at the table instead of copying it, which works because the tables are constants at
    // namespace scope and last as long as the program.
    const Snapshot* expected;
};

// Each function is paired with its table by hand. All tables have the same type, so a wrong
// pairing compiles and is noticed only when the samples differ.
const GoldenCase kCases[] = {
    {"Flanger", Flanger, &kFlanger},
    {"Phaser", Phaser, &kPhaser},
    {"Combs", Combs, &kCombs},
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of GoldenCase.
// Without it a case would be printed as raw bytes, which are pointer values.
void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.name; }

class SweptEffectsGolden : public testing::TestWithParam<GoldenCase> {};

TEST_P(SweptEffectsGolden, TheSamplesAfterTheWarmUpMatchTheTable)
{
    const GoldenCase& c = GetParam();
    // The length is passed separately because data() gives a bare pointer that no longer knows its
    // size.
    pf::test::ExpectGoldenWithEveryKernelSet(c.name, c.run, c.expected->data(), kKept);
}

// The lambda turns the case name into the last part of the test name, as in
// Processors/SweptEffectsGolden.TheSamplesAfterTheWarmUpMatchTheTable/Flanger. GoogleTest accepts
// only letters, digits and underscores there, and each name must be unique.
INSTANTIATE_TEST_SUITE_P(Processors, SweptEffectsGolden, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

} // namespace
