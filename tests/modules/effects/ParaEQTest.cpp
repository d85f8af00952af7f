// The parametric equalisers: flat bands pass the input (with its dither, DC-blocked) untouched;
// the gain at a peaking band's centre and on a shelf's plateau is the band's gain, and half of it
// at a shelf's corner, within 0.1 dB; a band's centre, bandwidth and gain changed in one block are
// all taken; the stereo type keeps its channels apart.

#include <cmath>
#include <string>
#include <vector>

#include "modules/effects/PFMonoParametric.h"
#include "signal/DCBlocker.h"
#include "signal/Recipes.h"
#include "tests/modules/effects/EffectTestSupport.h"

namespace {

using namespace pf::test;

constexpr std::size_t kSecond = 44100;

// The level of a sine at hz through an equaliser set up by `set`, over the equaliser left flat, in
// dB: one second of warm-up, one measured. The flat run's blocker and dither cancel out.
template <class Set>
double GainAt(double hz, Set set)
{
    auto level = [hz](bool shaped, auto& setUp) {
        auto h = ProcessorHarness::Make<PFMonoParametric>();
        h->Connect(0, Sine(hz, 0.25));
        h->RunFrames(kSecond / 2);
        if (shaped)
            setUp(*h); // after a warm-up, so that the changes arrive together in one block
        h->RunFrames(kSecond);
        h->ClearOutlets();
        h->RunFrames(kSecond);
        return GoertzelAmplitude(std::vector<float>(h->Outlet(0).begin(), h->Outlet(0).begin() + kSecond), hz);
    };
    return 20.0 * std::log10(level(true, set) / level(false, set));
}

TEST(ParaEQ, WithEveryGainAtZeroTheOutputIsTheBlockedInputWithItsDither)
{
    auto h = ProcessorHarness::Make<PFMonoParametric>();
    auto in = [] { return WhiteNoise(3u, 0.5f); }; // a source plays on from where it was
    h->Connect(0, in());
    // Frequencies and bandwidths off their defaults change nothing while the gains are 0 dB.
    SetDouble(*h, "BP1CenterFrequency", 3000.0);
    SetDouble(*h, "BP2Bandwidth", 700.0);
    SetDouble(*h, "LSCutoffFrequency", 300.0);
    h->Run(20);

    pf::SetNoiseSeedSeconds(ProcessorHarness::kDefaultNoiseSeconds);
    SGNoise dither = pf::MakeDitherSource();
    pf::SetNoiseSeedSeconds(-1);
    const std::vector<float> x = SourceSamples(in(), 20 * SGBlockLength);
    DCBlockerState blocker;
    double worst = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const float expected = DCBlockerStep(blocker, dither.Next() + x[i]);
        worst = std::max(worst, static_cast<double>(std::fabs(h->Outlet(0)[i] - expected)));
    }
    EXPECT_LT(worst, 1e-6);
}

TEST(ParaEQ, APeakingBandHasItsGainAtTheCentreAndNoneFarAway)
{
    struct Case {
        int band;
        double centre, bandwidth, gain;
    } const cases[] = {
        {1, 1000.0, 100.0, -12.0}, {1, 1000.0, 100.0, 6.0}, {1, 1000.0, 100.0, 12.0},
        {2, 5000.0, 500.0, 30.0},  {2, 200.0, 85.0, -30.0}, {2, 12000.0, 2000.0, 9.5},
    };
    for (const Case& c : cases) {
        const std::string band = "BP" + std::to_string(c.band);
        auto set = [&](ProcessorHarness& h) {
            SetDouble(h, band + "CenterFrequency", c.centre);
            SetDouble(h, band + "Bandwidth", c.bandwidth);
            SetDouble(h, band + "Gain", c.gain);
        };
        EXPECT_NEAR(GainAt(c.centre, set), c.gain, 0.1) << band << " at " << c.centre;
        // Far away (eight times the bandwidth and more) the skirts of a moderate band are gone.
        if (std::fabs(c.gain) <= 12.0) {
            const double far = c.centre > 2000.0 ? c.centre / 8.0 : c.centre * 8.0;
            EXPECT_NEAR(GainAt(far, set), 0.0, 0.1) << band << " far from " << c.centre;
        }
    }
}

TEST(ParaEQ, AShelfHasHalfItsGainAtTheCornerAndAllOfItOnThePlateau)
{
    struct Case {
        const char* shelf;
        double corner, gain, plateau, opposite;
    } const cases[] = {
        {"LS", 100.0, 6.0, 20.0, 2000.0},   {"LS", 400.0, -12.0, 20.0, 8000.0}, {"LS", 1000.0, 24.0, 30.0, 15000.0},
        {"HS", 5000.0, 6.0, 21000.0, 300.0}, {"HS", 2000.0, -12.0, 20000.0, 100.0}, {"HS", 4000.0, 12.0, 21000.0, 100.0},
    };
    for (const Case& c : cases) {
        const std::string shelf = c.shelf;
        auto set = [&](ProcessorHarness& h) {
            SetDouble(h, shelf + "CutoffFrequency", c.corner);
            SetDouble(h, shelf + "Gain", c.gain);
        };
        SCOPED_TRACE(shelf + " " + std::to_string(c.corner) + " Hz " + std::to_string(c.gain) + " dB");
        EXPECT_NEAR(GainAt(c.corner, set), c.gain / 2.0, 0.1) << "at the corner";
        EXPECT_NEAR(GainAt(c.plateau, set), c.gain, 0.1) << "on the plateau";
        EXPECT_NEAR(GainAt(c.opposite, set), 0.0, 0.1) << "on the other side";
    }
}

TEST(ParaEQ, TheStereoTypeKeepsItsChannelsApartWithTheSameBands)
{
    auto h = ProcessorHarness::Make<PFStereoParametric>();
    h->Connect(0, WhiteNoise(8u, 0.5f));
    SetDouble(*h, "BP1Gain", 12.0);
    SetDouble(*h, "HSGain", -6.0);
    h->Run(40);
    EXPECT_GT(Peak(h->Outlet(0)), 0.3);
    EXPECT_LT(Peak(h->Outlet(1)), 1e-6) << "the right outlet carries its dither alone";

    // The same sine on both inlets comes out the same on both outlets, but for the dither.
    auto both = ProcessorHarness::Make<PFStereoParametric>();
    both->Connect(0, Sine(1000.0, 0.5));
    both->Connect(1, Sine(1000.0, 0.5));
    SetDouble(*both, "BP1Gain", 12.0);
    SetDouble(*both, "BP1Bandwidth", 300.0);
    SetDouble(*both, "LSGain", 9.0);
    both->RunFrames(kSecond);
    double worst = 0.0;
    for (std::size_t i = 0; i < kSecond; ++i)
        worst = std::max(worst, static_cast<double>(std::fabs(both->Outlet(0)[i] - both->Outlet(1)[i])));
    EXPECT_LT(worst, 1e-4) << "the narrow start bandwidth lets rounding linger";
    EXPECT_GT(Peak(both->Outlet(0), kSecond / 2), 1.5) << "12 dB on a 0.5 sine";
}

} // namespace
