// Gain ramps, the wet/dry mix, DC blocking, noise, the limiter and the small-signal gate.

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "signal/DCBlocker.h"
#include "signal/SGLimiter.h"
#include "signal/SGNoise.h"
#include "signal/SGSmoothedGain.h"
#include "signal/SGVInterp.h"
#include "tests/support/GoldenSnapshot.h"

namespace {

TEST(SGVInterp, FirstTargetAtOnceThenRampOverTheBlock)
{
    SGVInterp ramp;
    EXPECT_EQ(ramp.stepsLeft, -1);
    const SGSignal ones(1.0f);
    SGSignal out;
    ramp.SetTarget(0.5, SGBlockLength);
    ramp.Multiply(ones, out);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[255], 0.5f);

    ramp.SetTarget(1.0, SGBlockLength);
    ramp.Multiply(ones, out);
    EXPECT_FLOAT_EQ(out[0], 0.5f + 0.5f / 256);
    EXPECT_FLOAT_EQ(out[127], 0.75f);
    EXPECT_FLOAT_EQ(out[255], 1.0f);
    EXPECT_EQ(ramp.stepsLeft, 0);

    SGSignal acc(1.0f);
    ramp.SetTarget(0.0, SGBlockLength);
    ramp.MultiplyAdd(ones, acc);
    EXPECT_NEAR(acc[0], 2.0f - 1.0f / 256, 1e-6f);
    EXPECT_NEAR(acc[255], 1.0f, 1e-6f);
}

TEST(SGVInterp, ZeroStepsTakeTheTargetAtOnce)
{
    SGVInterp ramp;
    ramp.SetTarget(1.0, 256);
    ramp.SetTarget(3.0, 0);
    EXPECT_EQ(ramp.value, 3.0);
    EXPECT_EQ(ramp.stepsLeft, 0);
    ramp.AdvanceBy(256);
    EXPECT_EQ(ramp.value, 3.0) << "no step of infinity";
}

TEST(SGSmoothedGain, TwentyHertzLagAndFlushToExactZero)
{
    SGSmoothedGain gain;
    EXPECT_NEAR(gain.stateWeight, 0.99715f, 1e-5f);
    EXPECT_NEAR(gain.targetWeight + gain.stateWeight, 1.0f, 1e-6f);

    gain.SetTarget(1.0);
    SGSignal x(1.0f);
    gain.Process(x);
    EXPECT_NEAR(x[0], gain.targetWeight, 1e-7f);
    EXPECT_GT(x[255], x[0]);

    gain.gain = 1.0f;
    gain.SetTarget(0.0);
    int blocks = 0;
    SGSignal in(1.0f), out;
    while (gain.gain != 0.0f && blocks < 1000) {
        gain.Multiply(in, out);
        ++blocks;
    }
    EXPECT_EQ(gain.gain, 0.0f) << "a glide to 0 ends at exactly 0";
    EXPECT_LT(blocks, 1000);
}

TEST(SGSmoothedGain, ASettledGlideGivesTheSamplesOfTheRecurrence)
{
    // Long enough on each target for the gain to settle on its fixed point, where a block is one
    // product; every sample must still be what the sample-by-sample glide gives.
    SGSmoothedGain gain;
    float g = 0.0f;
    SGSignal in, out;
    for (uint32_t i = 0; i < SGBlockLength; ++i)
        in[i] = static_cast<float>(i) / 256.0f - 0.3f;
    for (int block = 0; block < 6000; ++block) {
        if (block % 1500 == 0)
            gain.SetTarget(block == 1500 ? 0.0 : 0.8 - block / 10000.0);
        const float t = gain.targetWeight * gain.target;
        const bool add = block % 2 == 1;
        SGSignal before = out;
        // Every third block the user applies a gain that holds still itself.
        float steadyGain = 0.0f;
        if (block % 3 == 2 && !add && gain.TakeSteadyBlock(steadyGain))
            out.Multiply(in, steadyGain);
        else
            add ? gain.MultiplyAdd(in, out) : gain.Multiply(in, out);
        for (uint32_t i = 0; i < SGBlockLength; ++i) {
            g = t + gain.stateWeight * g;
            const float expected = add ? before[i] + g * in[i] : g * in[i];
            ASSERT_EQ(out[i], expected) << block << " " << i;
        }
        if (g > -1e-8f && g < 1e-7f)
            g = 0.0f;
        ASSERT_EQ(gain.gain, g) << block;
    }
}

TEST(SGSmoothedGain, FlushBoundsDifferBelowAndAbove)
{
    struct Case {
        float gain;
        bool flushed;
    };
    const Case cases[] = {{-5e-9f, true}, {-2e-8f, false}, {5e-8f, true}, {2e-7f, false}};
    for (const Case& c : cases) {
        SGSmoothedGain g;
        g.targetWeight = 0.0f;
        g.stateWeight = 1.0f; // hold the gain
        g.gain = c.gain;
        SGSmoothedGain taken = g;
        SGSignal in(1.0f), out(0.0f);
        g.MultiplyAdd(in, out);
        EXPECT_EQ(g.gain == 0.0f, c.flushed) << c.gain;
        float blockGain = 0.0f;
        ASSERT_TRUE(taken.TakeSteadyBlock(blockGain)) << c.gain;
        EXPECT_EQ(blockGain, c.gain) << "the block takes the gain before the flush";
        EXPECT_EQ(taken.gain, g.gain) << c.gain;
    }
}

TEST(WetDryMix, EqualPowerPairs)
{
    struct Case {
        double mix;
        float wet;
        float dry;
    };
    const Case cases[] = {{0.0, 0.0f, 1.0f}, {0.5, 0.707f, 0.707f}, {1.0, 1.0f, 0.0f}};
    for (const Case& c : cases) {
        float gains[2];
        ComputeWetDryGains(c.mix, gains);
        EXPECT_NEAR(gains[0], c.wet, 1e-3f) << c.mix;
        EXPECT_NEAR(gains[1], c.dry, 1e-3f) << c.mix;
    }
    float gains[2];
    ComputeWetDryGains(0.0, gains);
    const SGSignal dry(0.8f);
    SGSignal wet(0.3f);
    ApplyWetDryMix(gains, dry, wet);
    EXPECT_NEAR(wet[100], 0.8f, 1e-3f) << "mix 0 leaves (almost) only the dry signal";
}

TEST(DCBlocker, StepResponseDecays)
{
    DCBlockerState state;
    EXPECT_NEAR(DCBlockerStep(state, 1.0f), 0.999827f, 1e-7f);
    const float second = DCBlockerStep(state, 1.0f);
    EXPECT_NEAR(second, 0.999655f * 0.999827f, 1e-6f);

    DCBlockerState blockState;
    SGSignal x(1.0f);
    for (int n = 0; n < 400; ++n) { // about 2.3 s
        x = 1.0f;
        DCBlockerProcess(blockState, x, x);
    }
    EXPECT_LT(std::fabs(x[255]), 1e-6f);
}

TEST(DCBlocker, TheBlockFormIsTheSameFilterWithinRounding)
{
    // Noise, a large DC offset and an impulse, over many blocks, in place and not.
    DCBlockerState step, block, inPlace;
    uint32_t seed = 9;
    double worst = 0.0;
    for (int b = 0; b < 2000; ++b) {
        SGSignal x;
        for (uint32_t i = 0; i < SGBlockLength; ++i) {
            seed = seed * 1664525u + 1013904223u;
            x[i] = (b < 1000 ? 5.0f : 0.0f) + static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        }
        if (b == 1500)
            x[17] = 100.0f;
        SGSignal expected, got, same(x);
        DCBlockerProcess(step, x, expected);
        DCBlockerProcessBlock(block, x, got);
        DCBlockerProcessBlock(inPlace, same, same);
        for (uint32_t i = 0; i < SGBlockLength; ++i) {
            ASSERT_EQ(got[i], same[i]);
            worst = std::max(worst, static_cast<double>(std::fabs(got[i] - expected[i])) / (1.0 + std::fabs(expected[i])));
        }
    }
    EXPECT_LT(worst, 1e-5) << "the same filter, up to float rounding";
    EXPECT_EQ(block.x1, step.x1);
}

TEST(SGNoise, SequenceFromSeedZero)
{
    SGNoise noise;
    EXPECT_EQ(noise.seed, 0x5FF70000);
    noise.seed = 0;
    noise.offset = -1.0;
    noise.scale = 2.0;
    EXPECT_EQ(noise.Next(), -1.0f) << "v = 0 gives exactly the offset";
    EXPECT_EQ(noise.seed, 12345);
    EXPECT_EQ(noise.Next(), -1.0f) << "seed 12345 has v = 0 too";
    const uint32_t third = 12345u * 1103515245u + 12345u;
    EXPECT_EQ(static_cast<uint32_t>(noise.seed), third);
    const float expected = static_cast<float>(((third >> 16) & 0x7FFF) / 32768.0 * 2.0 - 1.0);
    EXPECT_EQ(noise.Next(), expected);
}

TEST(SGNoise, BlocksStayInRange)
{
    SGNoise noise;
    noise.seed = SGNoiseSeedFromClock();
    noise.offset = -1.0;
    noise.scale = 2.0;
    SGSignal x(0.0f);
    noise.Generate(x);
    SGSignal y(10.0f);
    noise.AddTo(y);
    for (uint32_t i = 0; i < SGBlockLength; ++i) {
        ASSERT_GE(x[i], -1.0f);
        ASSERT_LT(x[i], 1.0f);
        ASSERT_GE(y[i], 9.0f);
        ASSERT_LT(y[i], 11.0f);
    }
    EXPECT_EQ(SGNoiseSeedFromClock() & 0xFFFF, 0);
}

SGLimiter MakeLimiter(int attack, int hold, int release)
{
    SGLimiter limiter;
    limiter.threshold = 1.0f;
    limiter.clipLevel = 2.0f;
    limiter.attackLength = attack;
    limiter.holdLength = hold;
    limiter.releaseLength = release;
    return limiter;
}

TEST(SGLimiter, AttackTowardOneOverThePeakThenHoldAndRelease)
{
    SGLimiter limiter = MakeLimiter(256, 0, 256);
    SGSignal x(2.0f);
    limiter.Process(x, x);
    for (uint32_t i = 0; i < SGBlockLength; ++i)
        ASSERT_LE(x[i], 2.0f);
    EXPECT_EQ(x[0], 2.0f) << "the first sample still has gain 1";
    EXPECT_NEAR(limiter.gain, 0.5f, 1e-4f) << "the attack aims at 1 / peak";
    EXPECT_EQ(limiter.state, SGLimiter::Attack);

    // Quiet input: the attack ends, the hold of 0 lasts one sample, then the release.
    SGSignal quiet(0.1f);
    limiter.Process(quiet, quiet);
    EXPECT_EQ(limiter.state, SGLimiter::Release);
    limiter.Process(quiet, quiet);
    limiter.Process(quiet, quiet);
    EXPECT_EQ(limiter.state, SGLimiter::Idle);
    EXPECT_EQ(limiter.gain, 1.0f);
}

TEST(SGLimiter, HoldOfZeroHoldsOneSample)
{
    SGLimiter limiter = MakeLimiter(1, 0, 4);
    SGSignal x(0.0f);
    x[0] = 4.0f; // attack over one sample toward 0.25
    limiter.Process(x, x);
    // Sample 0: attack set. Sample 1: countdown 0, attack ends -> hold.
    // Sample 2: hold ends -> release. So the release started at sample 2.
    EXPECT_EQ(limiter.state, SGLimiter::Idle);
    SGLimiter traced = MakeLimiter(1, 0, 4);
    SGSignal y(0.0f);
    y[0] = 4.0f;
    // Process three samples' worth by looking at the gains applied to a probe.
    for (uint32_t i = 1; i < SGBlockLength; ++i)
        y[i] = 0.5f;
    traced.Process(y, y);
    EXPECT_FLOAT_EQ(y[1], 0.5f * 0.25f) << "after the one-sample attack";
    EXPECT_FLOAT_EQ(y[2], 0.5f * 0.25f) << "held for one sample";
    EXPECT_GT(y[3], y[2]) << "releasing";
    EXPECT_FLOAT_EQ(y[7], 0.5f) << "back at gain 1 after the release length";
}

TEST(SGLimiter, ZeroNeverTriggersAndLongSilenceStaysIdle)
{
    SGLimiter limiter = MakeLimiter(2205, 0, 2205);
    SGSignal x(0.0f);
    for (int n = 0; n < 10000; ++n)
        limiter.Process(x, x);
    EXPECT_EQ(limiter.state, SGLimiter::Idle);
    EXPECT_EQ(limiter.gain, 1.0f);
    EXPECT_GE(limiter.countdown, 0) << "the idle countdown does not run down for ever";
}

TEST(SGLimiter, ClipsToTheClipLevel)
{
    SGLimiter limiter = MakeLimiter(2205, 0, 2205);
    SGSignal x(-50.0f);
    limiter.Process(x, x);
    for (uint32_t i = 0; i < SGBlockLength; ++i)
        ASSERT_GE(x[i], -2.0f);
    EXPECT_EQ(x[0], -2.0f);
}

// A NaN sample passes neither comparison of the clip, so it must be caught on its own: it comes out
// as 0 and starts no attack, and the samples after it are limited as before.
TEST(SGLimiter, NaNComesOutAsZeroAndLeavesTheEnvelopeUsable)
{
    SGLimiter limiter = MakeLimiter(256, 0, 256);
    SGSignal x(0.5f);
    x[10] = std::nanf("");
    x[11] = 4.0f;
    limiter.Process(x, x);
    EXPECT_EQ(x[10], 0.0f);
    EXPECT_EQ(x[11], 2.0f) << "the peak after the NaN still starts an attack, clipped";
    for (uint32_t i = 0; i < SGBlockLength; ++i)
        ASSERT_TRUE(std::isfinite(x[i])) << i;
    EXPECT_TRUE(std::isfinite(limiter.gain));
    EXPECT_LT(limiter.gain, 1.0f);
}

// The limiter's gain never rises above 1, whatever its threshold: below a threshold of 1 a peak
// between the threshold and full scale used to aim the attack at 1 / peak, above 1, so a steady
// full-scale sine settled at a gain of 1.2 and, after a fade to -60 dB, the gain stood at 1205. A
// table of thresholds and levels, each a steady sine and then a fade to -60 dB.
TEST(SGLimiter, TheGainNeverRisesAboveOne)
{
    const struct {
        float threshold;
        float level;
    } cases[] = {{0.95f, 1.0f}, {0.95f, 0.97f}, {0.5f, 0.6f}, {0.95f, 4.0f}, {1.0f, 1.0f}, {1.0f, 0.999f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.threshold) + " " + std::to_string(c.level));
        SGLimiter limiter = MakeLimiter(2205, 0, 2205);
        limiter.threshold = c.threshold;
        limiter.clipLevel = 1.5f;
        SGLimiter::Envelope e = limiter.Load();
        float highest = 0.0f;
        int louder = 0;
        const int steady = 44100;
        const int fade = 4410;
        for (int n = 0; n < 4 * 44100; ++n) {
            const double t = static_cast<double>(n) / 44100.0;
            const double place = std::clamp(static_cast<double>(n - steady) / fade, 0.0, 1.0);
            const float x = static_cast<float>(c.level * std::pow(10.0, -3.0 * place) * std::sin(2.0 * M_PI * 440.0 * t));
            const float y = limiter.Step(e, x);
            highest = std::max(highest, e.gain);
            if (std::fabs(y) > std::fabs(x) * 1.00001f)
                ++louder;
        }
        EXPECT_LE(highest, 1.00001f);
        EXPECT_EQ(louder, 0) << "samples that came out louder than they went in";
        EXPECT_NEAR(e.gain, 1.0f, 1e-4f) << "released after the fade";
    }
}

// Below a threshold of 1 (the granulators' feedback limiter) a release ends at a gain of exactly 1:
// the release ramp rounds, and the gain used to rest a hair off 1 (1.00006 in a granulator, 1.0001
// after some runs), so every sample after it came out a little louder or softer than it went in. A table of
// thresholds, ramp lengths and inputs (single peaks and bursts of noise), each followed by quiet
// input long enough for the release to end.
TEST(SGLimiter, BelowAThresholdOfOneAReleaseEndsAtAGainOfExactlyOne)
{
    const struct {
        float threshold;
        int attack;
        int release;
        float peak;
        int noiseFrames;  // 0: a single peak
    } cases[] = {{0.95f, 2205, 2205, 2.0f, 0},   {0.95f, 2205, 2205, 1.3f, 0},  {0.95f, 2205, 2205, 1.5f, 30000},
                 {0.95f, 2205, 2205, 7.0f, 5000}, {0.5f, 64, 1000, 3.0f, 0},    {0.5f, 64, 1000, 0.9f, 20000},
                 {0.999f, 1, 4, 4.0f, 0},         {0.8f, 300, 777, 1.2f, 9000}};
    for (const auto& c : cases) {
        SCOPED_TRACE("threshold " + std::to_string(c.threshold) + ", attack " + std::to_string(c.attack) + ", release " +
                     std::to_string(c.release) + ", peak " + std::to_string(c.peak) + ", noise " +
                     std::to_string(c.noiseFrames));
        SGLimiter limiter = MakeLimiter(c.attack, 0, c.release);
        limiter.threshold = c.threshold;
        limiter.clipLevel = 1.5f;
        SGLimiter::Envelope e = limiter.Load();
        uint32_t noise = 777u;
        limiter.Step(e, c.peak);
        for (int i = 0; i < c.noiseFrames; ++i) {
            noise = noise * 1664525u + 1013904223u;
            limiter.Step(e, c.peak * static_cast<float>(static_cast<int32_t>(noise)) / 2147483648.0f);
        }
        ASSERT_NE(e.state, SGLimiter::Idle) << "the input was limited";
        // Quiet input: the attack, the hold and the release run out.
        int quiet = 0;
        while (e.state != SGLimiter::Idle && quiet < 100000) {
            limiter.Step(e, 0.01f);
            ++quiet;
        }
        ASSERT_EQ(e.state, SGLimiter::Idle);
        EXPECT_EQ(e.gain, 1.0f) << "rests " << (e.gain - 1.0f) << " off 1";
        // Idle, the limiter passes quiet samples as they are.
        for (const float x : {0.3f, -0.7f, 0.123456f, 0.94f})
            EXPECT_EQ(limiter.Step(e, x), x);
        EXPECT_EQ(e.gain, 1.0f);
    }
}

// The outlet guards of the graph limit at a threshold of 1, where the aim 1 / peak of a peak over
// the threshold is below 1 anyway: capping it at 1 changes none of their samples. The fingerprint of
// a long run over every kind of level (steady, just below, at and over full scale, loud, fading,
// silence, near full scale while releasing) was taken before the cap; any change of a single bit
// changes it. The input is made with integer arithmetic, so it is the same on every platform.
TEST(SGLimiter, AtAThresholdOfOneTheOutputIsAsBeforeTheCap)
{
    std::vector<float> input;
    uint32_t noise = 12345u;
    auto add = [&](float level, int frames, bool triangle, float endLevel) {
        for (int i = 0; i < frames; ++i) {
            const float gain = level + (endLevel - level) * static_cast<float>(i) / static_cast<float>(frames);
            float v;
            if (triangle) {
                const int phase = i % 100;
                v = phase < 50 ? static_cast<float>(phase - 25) / 25.0f : static_cast<float>(75 - phase) / 25.0f;
            } else {
                noise = noise * 1664525u + 1013904223u;
                v = static_cast<float>(static_cast<int32_t>(noise)) / 2147483648.0f;
            }
            input.push_back(gain * v);
        }
    };
    for (float level : {0.3f, 0.9f, 0.99f, 0.9999f, 1.0f, 1.0001f, 1.02f, 1.3f, 2.5f, 8.0f, 0.99999f, 0.97f}) {
        add(level, 22050, true, level);
        add(level, 22050, false, level);
    }
    add(1.5f, 88200, false, 0.0f);
    add(0.0f, 22050, true, 0.0f);
    add(3.0f, 4410, true, 3.0f);
    add(0.99999f, 44100, true, 0.99999f);
    add(0.5f, 44100, false, 1.4f);

    SGLimiter limiter = MakeLimiter(2205, 0, 2205);  // the outlet guard's
    SGLimiter::Envelope e = limiter.Load();
    uint64_t fingerprint = 14695981039346656037ull;  // FNV-1a over the output's bits
    int limited = 0;
    for (float x : input) {
        const float y = limiter.Step(e, x);
        uint32_t bits;
        std::memcpy(&bits, &y, sizeof bits);
        for (int k = 0; k < 4; ++k) {
            fingerprint ^= (bits >> (8 * k)) & 0xFFu;
            fingerprint *= 1099511628211ull;
        }
        if (y != x)
            ++limited;
    }
    if (pf::test::GoldenPrintRequested())
        std::printf("outlet limiter fingerprint: 0x%016llxull\n", static_cast<unsigned long long>(fingerprint));
    EXPECT_GT(limited, 100000) << "the run is limited for much of its length";
    EXPECT_EQ(fingerprint, 0x8e98c730de5324ddull);
}

TEST(SmallSignalGate, ZeroesStrictlyInsideTheThreshold)
{
    SGSignal x(0.0f);
    x[0] = 0.001f;
    x[1] = -0.001f;
    x[2] = 0.0009f;
    x[3] = -0.0009f;
    x[4] = 0.5f;
    SmallSignalGateProcess(0.001f, x);
    EXPECT_EQ(x[0], 0.001f);
    EXPECT_EQ(x[1], -0.001f);
    EXPECT_EQ(x[2], 0.0f);
    EXPECT_EQ(x[3], 0.0f);
    EXPECT_EQ(x[4], 0.5f);
}

} // namespace
