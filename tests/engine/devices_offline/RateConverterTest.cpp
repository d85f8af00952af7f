// The conversion between the program's 44100 Hz and a sound server's rate, without a server: a
// stepped sine sweep through it in both directions. A tone in the band both sides carry flat (70 %
// of the lower half rate) comes through at its frequency and level with everything else below
// -80 dB; a tone it cannot carry (above its
// half rate) leaves nothing above -80 dB (no aliasing). An output pulls program frames at 44100 a
// second of the server's clock. A program that queues its next buffer only at the period after the
// last one ended (two buffers) is heard without a gap.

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
    static std::size_t Pull(void* context, int16_t* frames, std::size_t count)
    {
        auto* self = static_cast<ProgramTone*>(context);
        for (std::size_t i = 0; i < count; ++i) {
            const double t = static_cast<double>(self->pulled++) / RateConverter::kProgramRate;
            const auto v = static_cast<int16_t>(std::lround(kAmplitude * 32767.0 * std::sin(2 * kPi * self->hz * t)));
            frames[2 * i] = frames[2 * i + 1] = v;
        }
        return count;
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
        converter->TopUp(std::min<std::size_t>(n, 256), &ProgramTone::Pull, &tone);
        converter->Output(period.data(), std::min<std::size_t>(n, 256));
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
                    // Pulled at the program's rate of the server's clock, two periods (of at most 256
                    // frames) ahead and what the filter holds.
                    const double heardFrames = static_cast<double>(kSettle + kMeasure);
                    const double expected = heardFrames * RateConverter::kProgramRate / serverRate;
                    EXPECT_NEAR(static_cast<double>(pulled), expected,
                                2.0 * 256 * RateConverter::kProgramRate / serverRate + 64);
                }
            }
        }
    }
}

// The program's side just in time: buffers of a sine, one queued at a time; one that ends inside a
// period is followed by the next only at the next period (without conversion, where buffers end
// with periods, such a program is heard without a gap), or, while the program is late, after
// `late` more periods.
struct JustInTime {
    std::size_t frames;        // a buffer's
    double hz;
    std::size_t written = 0;   // frames of the sine computed
    std::size_t queued = 0;    // frames queued and not yet pulled
    bool ended = false;        // the buffer ended in this period
    std::size_t late = 0;      // periods the program is late for the next buffer
    std::size_t pulled = 0;
    std::vector<int16_t> buffer;

    JustInTime(std::size_t frames, double hz) : frames(frames), hz(hz), buffer(2 * frames) { Compute(); }
    void Compute()
    {
        for (std::size_t i = 0; i < frames; ++i, ++written) {
            const double t = static_cast<double>(written) / RateConverter::kProgramRate;
            const auto v = static_cast<int16_t>(std::lround(kAmplitude * 32767.0 * std::sin(2 * kPi * hz * t)));
            buffer[2 * i] = buffer[2 * i + 1] = v;
        }
        queued = frames;
    }
    // Between two periods: the buffer handed back is followed by the next.
    void BetweenPeriods()
    {
        if (late > 0) {
            --late;
            return;
        }
        if (ended)
            Compute();
        ended = false;
    }
    static std::size_t Pull(void* context, int16_t* out, std::size_t count)
    {
        auto* self = static_cast<JustInTime*>(context);
        const std::size_t n = std::min(count, self->queued);
        const std::size_t from = self->frames - self->queued;
        std::copy_n(self->buffer.begin() + static_cast<std::ptrdiff_t>(2 * from), 2 * n, out);
        self->queued -= n;
        self->pulled += n;
        self->ended = self->ended || (n > 0 && self->queued == 0);
        return n;
    }
};

// Periods of `period` server frames converted as the server's callback does (the reserve topped
// up once, then chunks of at most a block), the left channel in full.
std::vector<double> PlayPeriods(RateConverter& converter, JustInTime& program, std::size_t period, std::size_t count,
                                std::size_t lateAt = 0)
{
    std::vector<double> heard;
    std::vector<float> chunk(2 * RateConverter::kBlock);
    for (std::size_t p = 0; p < count; ++p) {
        if (lateAt > 0 && p == lateAt)
            program.late = 6;
        program.BetweenPeriods();
        converter.TopUp(period, &JustInTime::Pull, &program);
        for (std::size_t at = 0; at < period; at += RateConverter::kBlock) {
            const std::size_t n = std::min(RateConverter::kBlock, period - at);
            converter.Output(chunk.data(), n);
            for (std::size_t i = 0; i < n; ++i)
                heard.push_back(chunk[2 * i]);
        }
    }
    return heard;
}

// Where a sine of `hz` at `rate`, its phase fitted on the first `fit` samples from `from`, is first
// missed by more than 1 % of its level from `from` on (no gap, no jump), or npos.
std::size_t FirstMiss(const std::vector<double>& x, std::size_t from, std::size_t fit, double hz, double rate)
{
    const double w = 2 * kPi * hz / rate;
    double c = 0, s = 0;
    for (std::size_t i = from; i < from + fit; ++i) {
        c += x[i] * std::cos(w * static_cast<double>(i));
        s += x[i] * std::sin(w * static_cast<double>(i));
    }
    c *= 2.0 / static_cast<double>(fit);
    s *= 2.0 / static_cast<double>(fit);
    for (std::size_t i = from; i < x.size(); ++i) {
        const double expected = c * std::cos(w * static_cast<double>(i)) + s * std::sin(w * static_cast<double>(i));
        if (std::abs(x[i] - expected) > 0.01 * kAmplitude)
            return i;
    }
    return std::string::npos;
}

// A program just in time, its buffers ending inside server periods: the sound goes on sample by
// sample, at every rate, period and buffer length (a period longer than a block too), though the
// next buffer comes only at the next period. Converted from what is pulled when the period needs
// it, the rest of a period after a buffer's end would be silence.
TEST(RateConversion, TheNextBufferQueuedOnlyAtTheNextPeriodFollowsWithoutAGap)
{
    for (const int serverRate : {48000, 22050, 96000}) {
        for (const std::size_t period : {64u, 256u, 1000u, 2048u}) {
            for (const std::size_t buffer : {512u, 2048u, 4096u}) {
                if (static_cast<double>(period) * RateConverter::kProgramRate / serverRate > static_cast<double>(buffer))
                    continue; // a period would take both buffers at once: never served gaplessly
                SCOPED_TRACE(std::to_string(serverRate) + " Hz, periods of " + std::to_string(period) +
                             ", buffers of " + std::to_string(buffer));
                std::string error;
                auto converter = RateConverter::Make(2, serverRate, error);
                ASSERT_TRUE(converter) << error;
                JustInTime program(buffer, 1000.0);
                const std::size_t periods = 2 * static_cast<std::size_t>(serverRate) / period; // two seconds
                const std::vector<double> heard = PlayPeriods(*converter, program, period, periods);
                const std::size_t miss = FirstMiss(heard, 4096, 4096, 1000.0, serverRate);
                EXPECT_EQ(miss, std::string::npos) << "the sine is broken at server frame " << miss << " of "
                                                   << heard.size();
            }
        }
    }
}

// A program late by periods is heard late, with silence meanwhile: the sine breaks off and goes
// on from where it stopped.
TEST(RateConversion, AProgramLateByPeriodsIsSilenceAndThenGoesOnWhereItStopped)
{
    std::string error;
    auto converter = RateConverter::Make(2, 48000, error);
    ASSERT_TRUE(converter) << error;
    JustInTime program(512, 1000.0);
    const std::vector<double> heard = PlayPeriods(*converter, program, 256, 400, 200);
    const std::size_t miss = FirstMiss(heard, 4096, 4096, 1000.0, 48000);
    ASSERT_NE(miss, std::string::npos) << "nothing was missed";
    EXPECT_GT(miss, 190u * 256u);
    // Silence follows the break, and later the sine again at its level.
    std::size_t quiet = 0, longest = 0;
    for (std::size_t i = miss; i < std::min(heard.size(), miss + 4096); ++i) {
        quiet = std::abs(heard[i]) < 0.001 * kAmplitude ? quiet + 1 : 0;
        longest = std::max(longest, quiet);
    }
    EXPECT_GT(longest, 256u) << "a period or more of silence";
    double peak = 0;
    for (std::size_t i = heard.size() - 4096; i < heard.size(); ++i)
        peak = std::max(peak, std::abs(heard[i]));
    EXPECT_NEAR(peak, kAmplitude, 0.01);
    // All the program's frames are heard, none skipped: the sine went on from where it stopped.
    EXPECT_EQ(FirstMiss(heard, heard.size() - 8192, 4096, 1000.0, 48000), std::string::npos);
}

// A device reset returns every buffer: what the output kept in reserve from them is forgotten with
// them, and the first period served after it is silent from its first frame.
TEST(RateConversion, AResetOutputPlaysNothingItKeptFromTheBuffersReturned)
{
    for (const std::size_t period : {64u, 256u, 1024u}) {
        SCOPED_TRACE("periods of " + std::to_string(period));
        std::string error;
        auto converter = RateConverter::Make(2, 48000, error);
        ASSERT_TRUE(converter) << error;
        JustInTime program(2048, 1000.0);
        const std::vector<double> before = PlayPeriods(*converter, program, period, 8192 / period + 1);
        ASSERT_EQ(FirstMiss(before, 2048, 2048, 1000.0, 48000), std::string::npos);
        // The reset: the program's buffers are back, none is queued until it starts again.
        program.queued = 0;
        program.ended = false;
        converter->Clear();
        const std::vector<double> after = PlayPeriods(*converter, program, period, 4);
        double loudest = 0;
        for (const double v : after)
            loudest = std::max(loudest, std::abs(v));
        EXPECT_LT(loudest, 0.001 * kAmplitude) << "frames of returned buffers played after the reset";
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
