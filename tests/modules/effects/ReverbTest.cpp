// The reverb: decay times measured on its impulse responses, two different outlets of equal
// energy, the wet/dry mix and the composition of dither, reverb network and mix.

#include <cmath>
#include <vector>

#include "modules/effects/PFCmixReverb.h"
#include "tests/modules/effects/EffectTestSupport.h"

namespace {

using namespace pf::test;

std::unique_ptr<ProcessorHarness> Reverb(double seconds, double mix)
{
    auto h = ProcessorHarness::Make<PFCmixReverb>();
    SetDouble(*h, "ReverbTime", seconds);
    SetDouble(*h, "WetDryMix", mix);
    return h;
}

// Measured in the octave around 500 Hz, as decay times usually are: the loops read their rings
// between samples, and that interpolation damps the highest octaves a little on every pass, so
// the broadband decay of a long tail is up to a tenth shorter than the combs' own.
TEST(NastyReverb, ImpulseResponsesFallBy60DecibelsInTheReverbTime)
{
    for (double seconds : {0.5, 1.0, 2.0, 5.0, 10.0}) {
        auto h = Reverb(seconds, 1.0);
        h->Connect(0, Impulse());
        h->RunFrames(static_cast<int64_t>(1.3 * seconds * SGSampleRate));
        for (int k = 0; k < 2; ++k) {
            EXPECT_NEAR(Rt60Seconds(OctaveBand(h->Outlet(k), 500.0)), seconds, 0.05 * seconds)
                << "outlet " << k << " at " << seconds;
            const double broadband = Rt60Seconds(h->Outlet(k));
            EXPECT_LT(broadband, seconds);
            EXPECT_GT(broadband, 0.85 * seconds);
        }
    }
}

TEST(NastyReverb, TheTwoOutletsDifferButCarryTheSameEnergy)
{
    auto h = Reverb(2.0, 1.0);
    h->Connect(0, WhiteNoise(11, 0.5f));
    h->RunFrames(44100);
    EXPECT_LT(Correlation(h->Outlet(0), h->Outlet(1)), 0.99);
    const double ratio = Energy(h->Outlet(0)) / Energy(h->Outlet(1));
    EXPECT_NEAR(10.0 * std::log10(ratio), 0.0, 1.0);
}

TEST(NastyReverb, AllDryIsTheInputAtTheDryGainOnBothOutlets)
{
    auto h = Reverb(3.0, 0.0);
    h->Connect(0, Sine(440.0, 0.5));
    h->Run(100);
    const std::vector<float> in = SourceSamples(Sine(440.0, 0.5), h->Outlet(0).size());
    for (int k = 0; k < 2; ++k) {
        for (std::size_t i = 0; i < in.size(); ++i)
            ASSERT_NEAR(h->Outlet(k)[i], in[i] * 0.99985, 1e-6) << k << " " << i;
    }
}

TEST(NastyReverb, SilenceInLeavesOnlyDither)
{
    auto h = Reverb(10.0, 1.0);
    h->Connect(0, Constant(0.0f));
    h->Run(200);
    EXPECT_LT(Peak(h->Outlet(0)), 1e-6);
    EXPECT_LT(Peak(h->Outlet(1)), 1e-6);
}

TEST(NastyReverb, ANewReverbMixesDitheredInputThroughTheNetworkHalfAndHalfFromTheFirstBlock)
{
    auto h = ProcessorHarness::Make<PFCmixReverb>();
    h->Connect(0, WhiteNoise(5, 0.3f));
    // The same building blocks by hand, with the dither seeded as the processor's was.
    SGNoise dither = pf::MakeDitherSource();
    SGCmixReverb network;
    pf::WetDryPair wetDry;
    wetDry.Set(0.5);
    std::vector<float> expected0, expected1;
    const BlockSource input = WhiteNoise(5, 0.3f);
    SGSignal in, out0, out1;
    for (int b = 0; b < 20; ++b) {
        if (b == 0)
            network.SetReverbTime(1.0); // as the processor takes its first ReverbTime
        input(b * 256, in.Samples());
        dither.Generate(out0);
        out0 += in;
        network.Process(out0, out0, out1);
        wetDry.Apply(in, out0);
        wetDry.Apply(in, out1);
        expected0.insert(expected0.end(), out0.Samples(), out0.Samples() + 256);
        expected1.insert(expected1.end(), out1.Samples(), out1.Samples() + 256);
    }
    h->Run(20);
    EXPECT_EQ(h->Outlet(0), expected0) << DescribeBitDifference(h->Outlet(0), expected0);
    EXPECT_EQ(h->Outlet(1), expected1) << DescribeBitDifference(h->Outlet(1), expected1);
    EXPECT_NEAR(wetDry.Wet(), 0.707f, 1e-4);
}

TEST(NastyReverb, AReverbTimeBeyondItsRangeIsTakenAtItsEnd)
{
    auto longest = Reverb(1e6, 1.0);
    auto ten = Reverb(10.0, 1.0);
    auto shortest = Reverb(-4.0, 1.0);
    auto tenth = Reverb(0.1, 1.0);
    for (auto* h : {longest.get(), ten.get(), shortest.get(), tenth.get()}) {
        h->Connect(0, Impulse());
        h->Run(50);
    }
    EXPECT_EQ(longest->Outlet(0), ten->Outlet(0));
    EXPECT_EQ(shortest->Outlet(1), tenth->Outlet(1));
}

} // namespace
