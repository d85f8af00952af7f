#pragma once
// "Shaper": a waveshaper whose transfer function is a weighted sum of 28 polynomials,
// S(x) = sum of Weight_l x P_l(x) with P_0 = x, P_1 = 2x^2 and P_l = 2x P_(l-1) - P_(l-2): P_l
// makes of a full-scale sine the harmonics up to the (l + 1)th at amplitude 1, and only those of
// its parity (odd ones for even l, even ones and DC for odd l), so the weights are a harmonic
// recipe. InputGain drives the function; the output is normalised so that a
// full-scale input keeps the same peak, times OutputGain, whatever the weights and the drive.
//
// The function is held in a table of 2048 points over -1..1 (inputs beyond clip at the ends), and
// beside it the normalisation for every drive (entry k: one over the largest |S| on -k/1024 ..
// k/1024). A weight change builds the other pair of tables, and the output blends from the old
// function into the new one over that block. Both gains glide through one-pole lags at the block
// rate; the normalisation is looked up per sample at the gliding input gain, so a jump of the drive
// never overshoots the level (two separate glides of drive and normalisation would multiply into a
// burst of many times the final level while they run).
//
// Threads: Process runs on the audio thread under the graph lock. The gains are written without a
// lock and taken at the next block; the editor window changes the weights under the graph lock, so
// a rebuild never sees half an edit.

#include <array>
#include <utility>

#include "signal/SGFunctionTable.h"
#include "signal/SGSignalProcessor.h"
#include "signal/SGSmoothedGain.h"

class PFShaper final : public SGSignalProcessor {
public:
    static constexpr int kWeights = 28;
    static constexpr uint32_t kShapeEntries = 2048; // over -1 .. 1
    static constexpr uint32_t kNormEntries = 1024;  // over drive 0 .. 1

    PFShaper();

    SGPropertyTable& GetPropertyTable() override;
    void Process() override;
    // Back to a new shaper's state with the current properties: empty tables that the next block
    // rebuilds and blends from, both gains at 0. (Transport starts and stops do not reset.)
    void Reset() override;

    SGDoubleProperty inputGain{0.0};
    SGDoubleProperty outputGain{0.0};
    std::array<SGDoubleProperty, kWeights> weight;

    // S(x) for these weights, in single precision as the tables hold it (the window plots it too).
    static float Shape(const float* weights, float x);

    // ---- State, for tests
    const SGFunctionTable& ShapingTable() const { return firstPair_ ? shapeA_ : shapeB_; }
    const SGFunctionTable& NormalisationTable() const { return firstPair_ ? normA_ : normB_; }
    float InputGainNow() const { return in_.gain; }
    float OutputGainNow() const { return out_.gain; }
    // The tables' lookups: the function at an input value, the normalisation at a drive.
    static float ShapeLookup(const SGFunctionTable& table, float value);
    static float NormLookup(const SGFunctionTable& table, float drive);

private:
    template <std::size_t... I>
    SGPropertyTable& Bind(std::index_sequence<I...>);
    void Rebuild(SGFunctionTable& shape, SGFunctionTable& norm) const;

    SGStaticPropertyTable table_;
    SGFunctionTable shapeA_{kShapeEntries};
    SGFunctionTable shapeB_{kShapeEntries};
    SGFunctionTable normA_{kNormEntries};
    SGFunctionTable normB_{kNormEntries};
    bool firstPair_ = true; // A is current, else B
    SGSmoothedGain in_;
    SGSmoothedGain out_;
};

namespace pf {
// "Weight_0" .. "Weight_27".
extern const char* const kShaperWeightNames[PFShaper::kWeights];
} // namespace pf
