#pragma once
// What the granular contraptions share: the quantise choices of their windows, the range
// generators every grain draws its values from, the pull of onsets toward a grid of song-clock
// ticks, the density compensation of the grain level, the taming of the feedback gain, the chain
// that conditions what is fed back into a delay line, and one grain's trapezoid envelope with its
// stereo place.
//
// Range generators: each grain parameter is drawn uniformly inside a range through its own noise
// generator (offset = low, scale = high - low, so a high end below the low end gives a negative
// scale). The generators of one instance are seeded from the one clock seed taken when it is made,
// each mixed with its index (RangeGeneratorSeed), so they start far apart in the noise sequence and
// a grain's values are independent of each other: were they seeded alike, every grain would take
// the same relative place in every range, and its pan would follow its pitch and length.
//
// Everything here is real-time safe: no allocation, no lock, and no loop whose length a value can
// make unbounded.

#include <array>
#include <cstdint>
#include <string_view>

#include "signal/DCBlocker.h"
#include "signal/OnePoleFilters.h"
#include "signal/SGDelayLine.h"
#include "signal/SGFunctionTable.h"
#include "signal/SGLimiter.h"
#include "signal/SGNoise.h"
#include "signal/SGSignal.h"

namespace pf {

// ---- Quantise choices

// The grid choices of the granulator windows and their lengths in ticks (24 ticks a beat); 0 is no
// grid.
inline constexpr std::array<std::string_view, 12> kQuantizeChoiceNames = {
    "[none]", "1", "1/2", "1/2t", "1/4", "1/4t", "1/8", "1/8t", "1/16", "1/16t", "1/32", "1/32t"};
inline constexpr std::array<int, 12> kQuantizeChoiceTicks = {0, 96, 48, 32, 24, 16, 12, 8, 6, 4, 3, 2};

// The choice whose ticks equal `ticks`, or -1 when none does.
int QuantizeChoiceOf(int ticks);

// ---- Range generators

// Makes a generator draw inside low .. high (times unit: 44.1 turns milliseconds into samples).
inline void SetGeneratorRange(SGNoise& generator, double low, double high, double unit = 1.0)
{
    generator.offset = unit * low;
    generator.scale = unit * high - generator.offset;
}

// The seed of range generator `index` of an instance made when the clock gave `clockSeed`: the two
// mixed through an integer hash (the 32-bit finaliser of MurmurHash3), so that neighbouring
// indices, and the seeds of neighbouring seconds, land far apart. The same clock seed gives the
// same seeds (pf::SetNoiseSeedSeconds makes a test's instances alike).
constexpr int32_t RangeGeneratorSeed(int32_t clockSeed, int index)
{
    uint32_t h = static_cast<uint32_t>(clockSeed) + 0x9E3779B9u * static_cast<uint32_t>(index + 1);
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return static_cast<int32_t>(h);
}

// The middle of a generator's range.
inline double GeneratorMean(const SGNoise& generator) { return generator.offset + generator.scale / 2.0; }

// ---- Quantise grid

// The grid of song-clock ticks onsets are pulled toward in one block. Active only while the song
// runs, the pull amount is above 0 and the grid has a positive number of ticks, on a clock that
// can be walked (at least a sample a tick, finite).
//
// t = the song position rounded up to a whole tick; the first grid point lies (Q - t mod Q) ticks
// after t (so one whole grid step after t when t is on the grid), counted in samples from the
// block's start; further points follow every Q ticks.
struct QuantizeGrid {
    bool active = false;
    double first = 0.0;   // samples from the block's start
    double spacing = 0.0; // samples

    static QuantizeGrid At(bool running, double position, double samplesPerTick, double amount, int32_t ticks);

    // The onset w moved by `amount` of its way to the first grid point not before it, truncated.
    uint32_t Pull(uint32_t w, double amount) const;
};

// ---- Grain level and feedback gain

// The grain level factor F = (2 - mean shape) x h, where h = 1 while the mean inter-onset time
// (samples) exceeds the mean duration (samples), else 1 / sqrt(duration / inter-onset time): the
// denser the grains overlap, the softer each.
double GrainLevelFactor(double meanOnsetSamples, double meanDurationSamples, double meanShape);

// The feedback taming factor k of a pitch range: a range far from unity or wide gives k near 1, a
// narrow range near unity less (0.978 at 1..1). Pitches are taken inside 0.25 .. 4.
double FeedbackTaming(double pitchLow, double pitchHigh);

// The feedback gain g = 0.95 x feedback / (mean amplitude x 0.9 + 0.1) x k.
double FeedbackGain(double feedback, double meanAmplitude, double taming);

// ---- Feedback chain

// Conditions the block written into a granulator's delay line: a limiter (threshold 0.95, clip
// 1.5, 50 ms attack and release), a 16 kHz one-pole low-pass, a high-pass whose corner follows the
// shortest grain (2000 / shortest ms + 50 Hz), the DC blocker and a gate at 1e-6.
class GrainFeedbackChain {
public:
    GrainFeedbackChain();
    // The high-pass corner for grains of at least shortestMs milliseconds.
    void SetShortestGrain(double shortestMs);
    void Process(SGSignal& block);
    // Back to a new chain's state (the high-pass keeps its corner).
    void Reset();

    const SGLimiter& Limiter() const { return limiter_; }
    float HighpassCoefficient() const { return highpass_.b; }

private:
    SGLimiter limiter_;
    OnePoleFilterState lowpass_;
    OnePoleFilterState highpass_;
    DCBlockerState blocker_;
};

// The limiter of a new feedback chain.
SGLimiter FeedbackLimiter();

// ---- Freeze fades

// Fades a block linearly from 1 toward 0 (out) or from 0 toward 1 (in), a 1/256 step a sample.
void FadeBlock(SGSignal& block, bool out);

// ---- One grain

// The pan law the grains read (1024 entries and a guard), built once for the program; a
// processor asks for it when it is made, so the audio thread never builds it.
const SGFunctionTable& GrainPanTable();

// One grain reading a delay line: where it reads (delay in seconds, the read speed), when it
// starts (samples into the block it starts in, or further blocks ahead), and its trapezoid
// envelope (attack, flat sustain, decay) in stereo: the left gain ramps and the right side is the
// left times a fixed ratio.
struct DelayGrain {
    enum Stage : uint8_t { New = 0, Attack = 1, Sustain = 2, Decay = 3, Idle = 4 };

    double delay = 0.0; // seconds behind the write head
    float ratio = 1.0f; // read speed
    uint32_t onsetWait = 0;
    uint32_t attack = 0, sustain = 0, decay = 0; // samples left of each stage
    float gainStep = 0.0f;
    float gain = 0.0f;
    float left = 1.0f;        // left pan gain
    float rightRatio = 1.0f;  // right gain / left gain
    uint8_t stage = Idle;

    // Sets the envelope for a grain of `seconds` at `level`, `shape` of it flat and `skew` of the
    // rest in the attack, placed at pan 0..1 (held within 0.01 .. 0.99; 0 is the left side),
    // starting `onset` samples into the block.
    void StartEnvelope(uint32_t onset, double seconds, float shape, float skew, float level, float pan);

    // The shortest delay a read of this grain's block may start at: the read head ends the block
    // at or before the last written sample.
    double SafeDelay() const;

    // Adds the grain's envelope over `block` (the grain's samples for this block, from sample 0)
    // into the outlets, from its onset on. False when the grain has ended.
    bool AddEnvelope(const SGSignal& block, float* left, float* right);
};

} // namespace pf
