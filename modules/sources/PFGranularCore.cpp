/*
 * Supplies the arithmetic and the per-grain state behind the granulator's block step. The grid and
 * gain functions keep no state, while the feedback chain and each grain carry theirs from block to
 * block. A grain has to be set up by StartEnvelope before AddEnvelope shapes its blocks, and
 * AddEnvelope reports when the grain is over so that its place can be freed.
 */
#include "modules/sources/PFGranularCore.h"

#include <algorithm>
#include <cmath>

#include "signal/Recipes.h"

namespace pf {

int QuantizeChoiceOf(int ticks)
{
    for (std::size_t i = 0; i < kQuantizeChoiceTicks.size(); ++i) {
        if (kQuantizeChoiceTicks[i] == ticks)
            return static_cast<int>(i);
    }
    return -1;
}

// ---- Quantise grid

QuantizeGrid QuantizeGrid::At(bool running, double position, double samplesPerTick, double amount, int32_t ticks)
{
    QuantizeGrid grid;
    // A grid of no ticks or negative ticks, or a clock that cannot be walked, has no points (the
    // walk to the next point would never end).
    if (!running || !(amount > 0.0) || ticks <= 0 || !std::isfinite(position) || !std::isfinite(samplesPerTick) ||
        samplesPerTick < 1.0 || std::fabs(position) > 9.0e15)
        return grid;
    // The distance is taken in two parts, from the position to the next whole tick and from there
    // to the grid point. At position 10.25, with 24 ticks and 1000 samples a tick, t is 11, fromT
    // is 13, and first is 13000 + 750 = 13750 samples. The correction of r handles negative
    // positions, where fmod gives a negative remainder.
    const double t = std::ceil(position);
    const double r = std::fmod(t, static_cast<double>(ticks));
    const double fromT = ticks - (r < 0.0 ? r + ticks : r);
    grid.active = true;
    grid.first = fromT * samplesPerTick + (t - position) * samplesPerTick;
    grid.spacing = ticks * samplesPerTick;
    return grid;
}

uint32_t QuantizeGrid::Pull(uint32_t w, double amount) const
{
    if (!active)
        return w;
    // Finds the first grid point not before w, so an onset moves later or stays. With first 1000,
    // spacing 500 and w 1200 the point is 1500, and an amount of 0.5 gives 1350.
    double c = first;
    if (c < w)
        c += std::ceil((w - c) / spacing) * spacing;
    const double pulled = w + (c - w) * amount;
    // Far beyond any onset a block can hold; keeps the truncation defined.
    return pulled >= 4.0e9 ? 4000000000u : static_cast<uint32_t>(pulled);
}

// ---- Grain level and feedback gain

double GrainLevelFactor(double meanOnsetSamples, double meanDurationSamples, double meanShape)
{
    double h = 1.0;
    // When grains overlap, the level falls with the square root of the overlap: a duration of four
    // onset times gives 0.5, and with a mean shape of 0.5 the result is 1.5 x 0.5 = 0.75. A mean
    // onset of zero gives 0 instead of a division by zero.
    if (!(meanOnsetSamples > meanDurationSamples))
        h = meanOnsetSamples > 0.0 ? 1.0 / std::sqrt(meanDurationSamples / meanOnsetSamples) : 0.0;
    return (2.0 - meanShape) * h;
}

double FeedbackTaming(double pitchLow, double pitchHigh)
{
    // Places a pitch ratio on a logarithmic scale, with 0.25 at 0, 1 at about 0.5 and 4 at 1.
    const auto place = [](double p) {
        p = std::clamp(p, 0.25, 4.0);
        return (std::log10(static_cast<float>(p)) + 0.60206f) / 1.20412f;
    };
    const float a = place(pitchLow);
    const float b = place(pitchHigh);
    const double e = (b - a) / 2.0 + std::fabs(a + b / 2.0 - 0.5);
    // Climbs quickly from 0.05 at e = 0 to about 0.95 at e = 0.2, and reaches 1 at e = 1.
    return (1.0 - std::exp(-15.0 * e)) / (1.0 - std::exp(-15.0)) * 0.95 + 0.05;
}

double FeedbackGain(double feedback, double meanAmplitude, double taming)
{
    // Quieter grains get more feedback to make up for their level, and the 0.1 keeps the divisor
    // above zero. Feedback 0.9 with amplitude and taming at 1 gives 0.855.
    return 0.95 * feedback / (meanAmplitude * 0.9 + 0.1) * taming;
}

// ---- Feedback chain

SGLimiter FeedbackLimiter()
{
    SGLimiter limiter;
    limiter.threshold = 0.95f;
    limiter.clipLevel = 1.5f;
    limiter.attackLength = static_cast<int32_t>(0.05 * SGSampleRate);
    limiter.holdLength = 0;
    limiter.releaseLength = static_cast<int32_t>(0.05 * SGSampleRate);
    return limiter;
}

namespace {
// The weight of a one-pole at cornerHz: b = 2 - cos w, c = b - sqrt(b b - 1).
float PoleWeight(double w)
{
    const double b = 2.0 - std::cos(w);
    return static_cast<float>(b - std::sqrt(b * b - 1.0));
}
} // namespace

GrainFeedbackChain::GrainFeedbackChain() : limiter_(FeedbackLimiter())
{
    const float c16 = PoleWeight(100530.9632 / SGSampleRate);
    lowpass_.b = c16;
    lowpass_.a = 1.0f - c16;
}

void GrainFeedbackChain::SetShortestGrain(double shortestMs)
{
    // A length of zero or less keeps the previous corner and avoids the division below.
    if (!(shortestMs > 0.0))
        return;
    // Shorter grains raise the corner: 5 ms gives 200 x 2 + 50 = 450 Hz, 500 ms gives 54 Hz.
    highpass_.b = PoleWeight(((1000.0 / shortestMs) * 2.0 + 50.0) * 2.0 * 3.1415926 / SGSampleRate);
}

void GrainFeedbackChain::Process(SGSignal& block)
{
    limiter_.Process(block, block);
    OnePoleLowpassProcess(lowpass_, block, block);
    DCBlockingHighpassProcess(highpass_, block, block);
    DCBlockerProcess(blocker_, block, block);
    // The gate comes last so that it also catches the fading tails of the filters before it.
    SmallSignalGateProcess(1e-6f, block);
}

void GrainFeedbackChain::Reset()
{
    limiter_ = FeedbackLimiter();
    // Only the filters' memories are cleared; their weights stay, including the corner from
    // SetShortestGrain.
    lowpass_.state = 0.0f;
    highpass_.state = 0.0f;
    blocker_ = DCBlockerState{};
}

// ---- Freeze fades

void FadeBlock(SGSignal& block, bool out)
{
    const float step = out ? -1.0f / SGBlockLength : 1.0f / SGBlockLength;
    float g = out ? 1.0f : 0.0f;
    for (uint32_t i = 0; i < SGBlockLength; ++i) {
        block[i] *= g;
        g += step;
    }
}

// ---- One grain

const SGFunctionTable& GrainPanTable()
{
    static const SGFunctionTable& table = [] () -> const SGFunctionTable& {
        static SGFunctionTable t(1024);
        t.FillEqualPower();
        return t;
    }();
    return table;
}

void DelayGrain::StartEnvelope(uint32_t onset, double seconds, float shape, float skew, float level, float pan)
{
    onsetWait = onset;
    const double n = std::max(0.0, seconds * SGSampleRate);
    const auto whole = [](double v) { return v > 0.0 ? static_cast<uint32_t>(std::min(v, 4.0e9)) : 0u; };
    // The decay takes what the other two leave, so rounding loses at most a fraction of a sample.
    // With n 1000, shape 0.5 and skew 0.25, sustain is 500, attack 125 and decay 375.
    sustain = whole(n * shape);
    attack = whole((n - sustain) * skew);
    decay = whole(n - sustain - attack);
    // Keeps the left gain away from zero, because rightRatio divides by it.
    pan = std::clamp(pan, 0.01f, 0.99f);
    const SGFunctionTable& table = GrainPanTable();
    left = PanLawLookup(table, pan);
    const float right = PanLawLookup(table, 1.0f - pan);
    gain = (attack != 0 ? 0.0f : level) * left;
    rightRatio = right / left;
    gainStep = attack != 0 ? level * left / static_cast<float>(attack) : 0.0f;
    stage = New;
}

double DelayGrain::SafeDelay() const { return SGBlockLength * static_cast<double>(ratio) / SGSampleRate; }

bool DelayGrain::AddEnvelope(const SGSignal& block, float* outLeft, float* outRight)
{
    uint32_t i = 0;
    if (stage == New) {
        // The wait must be shorter than a block by now; RenderGrain counts down longer ones first.
        i = onsetWait;
        onsetWait = 0;
        stage = Attack;
    }
    const float* x = block.Samples();
    float g = gain;
    while (i < SGBlockLength && stage != Idle) {
        uint32_t* left = stage == Attack ? &attack : stage == Sustain ? &sustain : &decay;
        const float step = stage == Attack ? gainStep : stage == Sustain ? 0.0f : -gainStep;
        // A stage of zero length gives n = 0 and passes straight on to the next one, so several
        // stages can fall in one block.
        const uint32_t n = std::min(SGBlockLength - i, *left);
        const float r = rightRatio;
        for (uint32_t k = i; k < i + n; ++k) {
            const float s = x[k] * g;
            outLeft[k] += s;
            outRight[k] += s * r;
            g += step;
        }
        i += n;
        *left -= n;
        if (*left == 0) {
            if (stage == Attack) {
                stage = Sustain;
            } else if (stage == Sustain) {
                // The fall starts from the gain actually reached, so rounding in the attack does
                // not leave a jump.
                gainStep = decay != 0 ? g / static_cast<float>(decay) : 0.0f;
                stage = Decay;
            } else {
                stage = Idle;
            }
        }
    }
    gain = g;
    return stage != Idle;
}

} // namespace pf
