// The conversion between the program's 44100 Hz and a sound server's rate, without a server: a
// stepped sine sweep through it in both directions. A tone in the band both sides carry flat (70 %
// of the lower half rate) comes through at its frequency and level with everything else below
// -80 dB; a tone it cannot carry (above its
// half rate) leaves nothing above -80 dB (no aliasing). An output pulls program frames at 44100 a
// second of the server's clock.

#include "platform/devices/RateConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using pf::RateConverter;
constexpr double kPi = 3.14159265358979323846;
constexpr double kAmplitude = 0.5;
constexpr std::size_t kSettle = 4096; // frames left out while the filter fills
constexpr std::size_t kMeasure = 16384;

// A sine at the program's rate, pulled by an output (two channels, the same on both).
struct ProgramTone {
    double hz;
    std::size_t pulled = 0;
    static void Pull(void* context, int16_t* frames, std::size_t count)
    {
        auto* self = static_cast<ProgramTone*>(context);
        for (std::size_t i = 0; i < count; ++i) {
            const double t = static_cast<double>(self->pulled++) / RateConverter::kProgramRate;
            const auto v = static_cast<int16_t>(std::lround(kAmplitude * 32767.0 * std::sin(2 * kPi * self->hz * t)));
            frames[2 * i] = frames[2 * i + 1] = v;
        }
    }
};

struct Taken {
    std::vector<double> left;
    static void Push(void* context, const int16_t* frames, std::size_t count)
    {
        auto* self = static_cast<Taken*>(context);
        for (std::size_t i = 0; i < count; ++i)
            self->left.push_back(frames[2 * i] / 32768.0);
    }
};

// Least-squares fit of a sine at `hz` (with an offset): its amplitude and the level of the rest,
// relative to `reference`, in dB.
struct Fit {
    double amplitude;
    double restDb;
};
Fit FitTone(const std::vector<double>& x, double hz, double rate, double reference)
{
    double m[3][4] = {};
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = 2 * kPi * hz * static_cast<double>(i) / rate;
        const double b[3] = {std::cos(w), std::sin(w), 1.0};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                m[r][c] += b[r] * b[c];
            m[r][3] += b[r] * x[i];
        }
    }
    for (int p = 0; p < 3; ++p) { // Gauss-Jordan on a well-conditioned 3x3
        for (int r = 0; r < 3; ++r) {
            if (r == p)
                continue;
            const double f = m[r][p] / m[p][p];
            for (int c = 0; c < 4; ++c)
                m[r][c] -= f * m[p][c];
        }
    }
    const double a = m[0][3] / m[0][0], s = m[1][3] / m[1][1], o = m[2][3] / m[2][2];
    double rest = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = 2 * kPi * hz * static_cast<double>(i) / rate;
        const double e = x[i] - (a * std::cos(w) + s * std::sin(w) + o);
        rest += e * e;
    }
    const double restRms = std::sqrt(rest / static_cast<double>(x.size()));
    return {std::hypot(a, s), 20 * std::log10(std::max(restRms, 1e-12) / (reference / std::sqrt(2.0)))};
}

std::vector<double> ThroughOutput(int serverRate, double hz, std::size_t& pulled)
{
    std::string error;
    auto converter = RateConverter::Make(2, serverRate, error);
    EXPECT_TRUE(converter) << error;
    std::vector<double> heard;
    if (!converter)
        return heard;
    ProgramTone tone{hz};
    std::vector<float> period(2 * 256);
    // Periods of the sizes a server may use, one after another.
    const std::size_t sizes[] = {256, 64, 1000, 128};
    for (std::size_t k = 0; heard.size() < kSettle + kMeasure; ++k) {
        const std::size_t n = sizes[k % 4];
        converter->Output(period.data(), std::min<std::size_t>(n, 256), &ProgramTone::Pull, &tone);
        for (std::size_t i = 0; i < std::min<std::size_t>(n, 256); ++i)
            heard.push_back(period[2 * i]);
    }
    pulled = tone.pulled;
    return {heard.begin() + kSettle, heard.begin() + kSettle + kMeasure};
}

std::vector<double> ThroughInput(int serverRate, double hz)
{
    std::string error;
    auto converter = RateConverter::Make(2, serverRate, error);
    EXPECT_TRUE(converter) << error;
    Taken taken;
    if (!converter)
        return {};
    std::vector<float> period(2 * 256);
    std::size_t at = 0;
    while (taken.left.size() < kSettle + kMeasure) {
        for (std::size_t i = 0; i < 256; ++i, ++at) {
            const double v = kAmplitude * std::sin(2 * kPi * hz * static_cast<double>(at) / serverRate);
            period[2 * i] = period[2 * i + 1] = static_cast<float>(v);
        }
        converter->Input(period.data(), 256, &Taken::Push, &taken);
    }
    return {taken.left.begin() + kSettle, taken.left.begin() + kSettle + kMeasure};
}

TEST(RateConversion, ASineSweepComesThroughWithoutAliasingInBothDirections)
{
    for (const int serverRate : {48000, 22050, 96000}) {
        for (const bool output : {true, false}) {
            const double from = output ? RateConverter::kProgramRate : serverRate;
            const double to = output ? serverRate : RateConverter::kProgramRate;
            for (double hz = 50; hz < 0.97 * from / 2; hz *= 1.25) {
                SCOPED_TRACE(std::to_string(serverRate) + (output ? " Hz output, " : " Hz input, ") +
                             std::to_string(hz) + " Hz");
                std::size_t pulled = 0;
                const std::vector<double> heard =
                    output ? ThroughOutput(serverRate, hz, pulled) : ThroughInput(serverRate, hz);
                ASSERT_EQ(heard.size(), kMeasure);
                const Fit fit = FitTone(heard, hz, to, kAmplitude);
                if (hz < 0.35 * std::min(from, to)) {
                    // Carried: at its level, and nothing else above -80 dB.
                    EXPECT_NEAR(fit.amplitude, kAmplitude, 0.01);
                    EXPECT_LT(fit.restDb, -80.0);
                } else if (hz > 0.5 * to) {
                    // Not carried: nothing folds back.
                    EXPECT_LT(fit.restDb, -80.0);
                }
                if (output) {
                    // Pulled at the program's rate of the server's clock, at most a block ahead.
                    const double heardFrames = static_cast<double>(kSettle + kMeasure);
                    const double expected = heardFrames * RateConverter::kProgramRate / serverRate;
                    EXPECT_NEAR(static_cast<double>(pulled), expected, static_cast<double>(RateConverter::kBlock));
                }
            }
        }
    }
}

TEST(RateConversion, RatesThatCannotBeConvertedAreRefusedWithBothRatesNamed)
{
    for (const int rate : {0, 1000, 1000000}) {
        std::string error;
        EXPECT_FALSE(RateConverter::Make(2, rate, error));
        EXPECT_NE(error.find(std::to_string(rate) + " Hz"), std::string::npos) << error;
        EXPECT_NE(error.find("44100 Hz"), std::string::npos) << error;
    }
}

} // namespace
