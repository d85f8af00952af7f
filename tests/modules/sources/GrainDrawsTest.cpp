// The granulators' draws: each range generator of an instance starts from a seed of its own,
// derived from the one clock seed, so that the values a grain draws are independent of each other.
// No two ranges' draws correlate, whatever second an instance is made in, and grains spread over
// the whole stereo field, of random length and pitch, are heard as loud on the left as on the
// right.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "modules/sources/PFBubbleBlower.h"
#include "modules/sources/PFDLGranulator.h"
#include "modules/sources/PFNebuliser.h"
#include "signal/SGNoise.h"
#include "tests/support/ProcessorHarness.h"

namespace {

using namespace pf::test;

// Clock seconds the instances are made at: both ends of the 15 bits the clock seed keeps, and a
// few between.
constexpr int64_t kSeconds[] = {0, 1, 2, 4242, 12345, 32767};

// A processor made while the noise clock reads `seconds`, in a harness that keeps it there.
template <class P>
std::unique_ptr<ProcessorHarness> MadeAt(int64_t seconds)
{
    pf::SetNoiseSeedSeconds(seconds);
    return std::make_unique<ProcessorHarness>(std::make_unique<P>(), seconds);
}

struct Range {
    const char* name;
    SGNoise generator; // a copy, drawing fractions of its range (0 .. 1)
};

SGNoise Fractions(const SGNoise& generator)
{
    SGNoise copy = generator;
    copy.offset = 0.0;
    copy.scale = 1.0;
    return copy;
}

template <class P>
std::vector<Range> DelayGrainRanges(P& g)
{
    const char* names[] = {"Amplitude", "Panning", "PitchScaler", "DelayTime",
                           "InteronsetTime", "GrainDuration", "AttDecRatio", "GrainSkew"};
    static_assert(std::size(names) == pf::kGrainRanges);
    std::vector<Range> ranges;
    for (int r = 0; r < pf::kGrainRanges; ++r)
        ranges.push_back({names[r], Fractions(g.Generator(r))});
    return ranges;
}

struct TypeRanges {
    const char* type;
    std::vector<Range> ranges;
};

// The range generators of every type that draws several ranges per grain, as an instance made at
// `seconds` holds them.
std::vector<TypeRanges> EveryGrainType(int64_t seconds)
{
    std::vector<TypeRanges> types;
    {
        auto h = MadeAt<PFDLGranulator>(seconds);
        types.push_back({"DLGranulator", DelayGrainRanges(h->As<PFDLGranulator>())});
    }
    {
        auto h = MadeAt<PFNebuliser>(seconds);
        PFNebuliser& n = h->As<PFNebuliser>();
        std::vector<Range> ranges = DelayGrainRanges(n);
        ranges.push_back({"FilterFrequency", Fractions(n.FrequencyGenerator())});
        ranges.push_back({"FilterQ", Fractions(n.QGenerator())});
        types.push_back({"Nebuliser", std::move(ranges)});
    }
    {
        auto h = MadeAt<PFBubbleBlower>(seconds);
        PFBubbleBlower& b = h->As<PFBubbleBlower>();
        const char* names[] = {"Amplitude", "Panning", "PitchScaler", "Inskip",
                               "onset gaps", "GrainDuration", "AttDecRatio", "GrainSkew"};
        static_assert(std::size(names) == PFBubbleBlower::kRanges);
        std::vector<Range> ranges;
        for (int r = 0; r < PFBubbleBlower::kRanges; ++r)
            ranges.push_back({names[r], Fractions(b.Generator(r))});
        types.push_back({"BubbleBlower", std::move(ranges)});
    }
    return types;
}

double Pearson(const std::vector<double>& a, const std::vector<double>& b)
{
    const double n = static_cast<double>(a.size());
    double ma = 0.0, mb = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= n;
    mb /= n;
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return ab / std::sqrt(aa * bb);
}

// A grain takes one draw of each of its ranges (GranulatorTest checks that every per-grain generator
// of the delay-line granulators advances once a grain; the onsets' generator draws once an onset):
// the k-th draws of the generators are the k-th grain's values. Over 2000 grains no two ranges move
// together.
TEST(GrainDraws, NoTwoRangesOfAnInstanceDrawTogether)
{
    constexpr int kGrains = 2000;
    for (int64_t seconds : kSeconds) {
        for (TypeRanges& type : EveryGrainType(seconds)) {
            std::vector<std::vector<double>> draws;
            for (Range& range : type.ranges) {
                std::vector<double> values;
                for (int k = 0; k < kGrains; ++k)
                    values.push_back(range.generator.Next());
                draws.push_back(std::move(values));
            }
            // The pair that moves most together.
            double worst = 0.0;
            std::string pair;
            for (std::size_t i = 0; i < draws.size(); ++i) {
                for (std::size_t j = i + 1; j < draws.size(); ++j) {
                    const double r = Pearson(draws[i], draws[j]);
                    if (std::fabs(r) >= std::fabs(worst)) {
                        worst = r;
                        pair = std::string(type.ranges[i].name) + " and " + type.ranges[j].name;
                    }
                }
            }
            EXPECT_LT(std::fabs(worst), 0.1) << type.type << ", " << pair << ", made at second " << seconds;
        }
    }
}

// The left outlet's energy over the right's, in dB, of 30 s of grains over a 440 Hz sine: panned
// 0 .. 1, 10 .. 200 ms long, pitched 0.5 .. 2, the other ranges as made.
template <class P>
double LeftOverRightDb(int64_t seconds)
{
    auto h = MadeAt<P>(seconds);
    P& g = h->template As<P>();
    g.panning.SetValue(0.0f, 1.0f);
    g.grainDuration.SetValue(10.0f, 200.0f);
    g.pitchScaler.SetValue(0.5f, 2.0f);
    h->Connect(0, Sine(440.0, 0.5));
    h->KeepOutlets(false);
    double left = 0.0, right = 0.0;
    const int blocks = static_cast<int>(30.0 * SGSampleRate / SGBlockLength);
    for (int b = 0; b < blocks; ++b) {
        h->Run();
        const float* l = h->LastBlock(0).Samples();
        const float* r = h->LastBlock(1).Samples();
        for (uint32_t i = 0; i < SGBlockLength; ++i) {
            left += static_cast<double>(l[i]) * l[i];
            right += static_cast<double>(r[i]) * r[i];
        }
    }
    EXPECT_GT(left + right, 1.0) << "the grains sound";
    return 10.0 * std::log10(left / right);
}

TEST(GrainDraws, GrainsOfRandomPanLengthAndPitchAreBalancedLeftAndRight)
{
    for (int64_t seconds : {int64_t{1}, int64_t{4242}, int64_t{12345}}) {
        EXPECT_LT(std::fabs(LeftOverRightDb<PFDLGranulator>(seconds)), 1.0) << "DLGranulator at second " << seconds;
        EXPECT_LT(std::fabs(LeftOverRightDb<PFNebuliser>(seconds)), 1.0) << "Nebuliser at second " << seconds;
    }
}

} // namespace
