/*
 * Turns one inlet into one outlet, a block at a time, through tables worked out from the weights.
 * Process first takes the weights' change flags; if one was set, Rebuild fills the pair of tables
 * not in use, and the block fades from the old function to the new before firstPair_ flips.
 * Otherwise the current pair is read alone. The gains' state lives in in_ and out_ between blocks,
 * and the gliding input gain is both the drive and the position in the normalisation table.
 */
#include "modules/effects/PFShaper.h"

#include <cmath>

#include "signal/Recipes.h"

namespace pf {
const char* const kShaperWeightNames[PFShaper::kWeights] = {
    "Weight_0",  "Weight_1",  "Weight_2",  "Weight_3",  "Weight_4",  "Weight_5",  "Weight_6",
    "Weight_7",  "Weight_8",  "Weight_9",  "Weight_10", "Weight_11", "Weight_12", "Weight_13",
    "Weight_14", "Weight_15", "Weight_16", "Weight_17", "Weight_18", "Weight_19", "Weight_20",
    "Weight_21", "Weight_22", "Weight_23", "Weight_24", "Weight_25", "Weight_26", "Weight_27",
};
} // namespace pf

namespace {

// Both gains glide with their corner at the block rate.
void SetBlockRateLag(SGSmoothedGain& g)
{
    // The two weights add up to 1, so a gain settles on its target itself and not on a scaled copy
    // of it.
    const double c = pf::OnePoleCoefficient(pf::kBlockRate, SGSampleRate);
    g.stateWeight = static_cast<float>(c);
    g.targetWeight = static_cast<float>(1.0 - c);
    g.gain = 0.0f;
    g.target = 0.0f;
}

// A gain that has all but reached 0 is 0, so a fade to silence ends at silence.
float Flushed(float g) { return g > -1e-8f && g < 1e-7f ? 0.0f : g; }

} // namespace

PFShaper::PFShaper() : SGSignalProcessor(nullptr, 1, 1)
{
    SetBlockRateLag(in_);
    SetBlockRateLag(out_);
    for (int l = 0; l < kWeights; ++l)
        weight[static_cast<std::size_t>(l)].SetValue(l == 0 ? 1.0 : 0.0);
}

void PFShaper::Reset()
{
    for (SGFunctionTable* t : {&shapeA_, &shapeB_, &normA_, &normB_})
        t->Clear();
    firstPair_ = true;
    SetBlockRateLag(in_);
    SetBlockRateLag(out_);
    // Without this the next block would see no changed weight and go on reading the cleared
    // tables.
    MarkPropertiesChanged();
}

template <std::size_t... I>
SGPropertyTable& PFShaper::Bind(std::index_sequence<I...>)
{
    static SGStaticPropertyTable::ClassInfo classInfo;
    const SGPropertyUnits& gain = SGGainUnits::Instance();
    const SGPropertyUnits& abstract = SGAbstractUnits::Instance();
    return table_.Bind(classInfo, {
        {inputGain, "InputGain", gain, 0.0, 1.0, true},
        {outputGain, "OutputGain", gain, 0.0, 1.0, true},
        {weight[I], pf::kShaperWeightNames[I], abstract, 0.0, 1.0, true}...,
    });
}

SGPropertyTable& PFShaper::GetPropertyTable() { return Bind(std::make_index_sequence<kWeights>()); }

float PFShaper::Shape(const float* weights, float x)
{
    const float twoX = 2.0f * x;
    // Starting from 0 lets the common step yield P_1 too: 2x * x - 0 = 2x^2. At x = 0.5 with only
    // weights 0 and 1 at 1, the sum goes from 0.5 to 1.0.
    float before = 0.0f; // P_(l-2)
    float p = x;         // P_(l-1)
    float sum = weights[0] * x;
    for (int l = 1; l < kWeights; ++l) {
        const float next = twoX * p - before;
        before = p;
        p = next;
        sum += weights[l] * p;
    }
    return sum;
}

float PFShaper::ShapeLookup(const SGFunctionTable& table, float value)
{
    // Maps -1 .. 1 onto 0 .. 2048: 0.5 gives 1.5 * 1024 = 1536, the entry where Rebuild stored
    // S(0.5).
    const float position = (value + 1.0f) * (kShapeEntries / 2.0f);
    // Negated so that a position that is not a number is caught here too, before it can serve as
    // an index.
    if (!(position > 0.0f))
        return position == position ? table[0] : table[kShapeEntries / 2]; // not a number: S(0)
    if (position >= static_cast<float>(kShapeEntries))
        return table[kShapeEntries];
    return SGInterpLookup(table.Data(), position);
}

float PFShaper::NormLookup(const SGFunctionTable& table, float drive)
{
    const float position = drive * static_cast<float>(kNormEntries);
    if (!(position > 0.0f))
        return table[0];
    // Past this test the position is below 1024, so the upper neighbour of an interpolation is at
    // most the guard entry.
    if (position >= static_cast<float>(kNormEntries))
        return table[kNormEntries];
    return SGInterpLookup(table.Data(), position);
}

void PFShaper::Rebuild(SGFunctionTable& shape, SGFunctionTable& norm) const
{
    float w[kWeights];
    for (int l = 0; l < kWeights; ++l)
        w[l] = static_cast<float>(pf::ClampedValue(weight[static_cast<std::size_t>(l)], 0.0, 1.0));
    constexpr uint32_t half = kShapeEntries / 2;
    float peak = 0.0f;
    for (uint32_t k = 0; k < kNormEntries; ++k) {
        const float x = static_cast<float>(k) / static_cast<float>(half);
        const float up = Shape(w, x);
        const float down = Shape(w, -x);
        // The negative half sits one entry below the lookup's mapping: entries 1023 and 1024
        // both hold S(0).
        shape[half + k] = up;
        shape[half - 1 - k] = down;
        // The peak never falls as k grows, so one pass gives each entry the largest |S| of the
        // range walked so far. With Weight_0 alone at 1, entry 512 holds 1 / 0.5 = 2, which brings
        // a full-scale input at drive 0.5 back to 1.
        peak = std::fmax(peak, std::fmax(std::fabs(up), std::fabs(down)));
        // S(0) is 0, so entry 0 is 0, and with all weights at 0 so is the whole table: silence
        // instead of a division by 0.
        norm[k] = peak > 0.0f ? 1.0f / peak : 0.0f;
    }
    shape.ExtendGuardPoint();
    norm.ExtendGuardPoint();
}

void PFShaper::Process()
{
    bool rebuild = false;
    // The call stands left of ||: the other way round, one changed weight would leave later flags
    // set and cause another rebuild in the next block.
    for (SGDoubleProperty& w : weight)
        rebuild = w.TestAndClearChanged() || rebuild; // every flag cleared
    const SGFunctionTable& oldShape = firstPair_ ? shapeA_ : shapeB_;
    SGFunctionTable& newShape = firstPair_ ? shapeB_ : shapeA_;
    SGFunctionTable& newNorm = firstPair_ ? normB_ : normA_;
    if (rebuild)
        Rebuild(newShape, newNorm);
    // During a fade the old function is scaled by the new normalisation as well.
    const SGFunctionTable& norm = rebuild ? newNorm : (firstPair_ ? normA_ : normB_);

    inputGain.TestAndClearChanged();
    outputGain.TestAndClearChanged();
    in_.SetTarget(pf::ClampedValue(inputGain, 0.0, 1.0));
    out_.SetTarget(pf::ClampedValue(outputGain, 0.0, 1.0));

    const float* x = InletSignal(0).Samples();
    float* y = OutletSignal(0).Samples();
    const float ti = in_.targetWeight * in_.target;
    const float ci = in_.stateWeight;
    const float to = out_.targetWeight * out_.target;
    const float co = out_.stateWeight;
    float gi = in_.gain;
    float go = out_.gain;
    if (!rebuild) {
        for (uint32_t i = 0; i < SGBlockLength; ++i) {
            gi = ti + ci * gi;
            go = to + co * go;
            y[i] = ShapeLookup(oldShape, gi * x[i]) * (go * NormLookup(norm, gi));
        }
    } else {
        // The old function fades into the new one over the block; the input's glide steps twice a
        // sample meanwhile, once for each function.
        for (uint32_t i = 0; i < SGBlockLength; ++i) {
            // Starts at 0, the old function alone, and ends one step short of 1; the next block
            // then reads only the new function.
            const float w = static_cast<float>(i) / static_cast<float>(SGBlockLength);
            const float x0 = x[i];
            gi = ti + ci * gi;
            const float before = ShapeLookup(oldShape, gi * x0);
            gi = ti + ci * gi;
            const float after = ShapeLookup(newShape, gi * x0);
            go = to + co * go;
            y[i] = (w * after + (1.0f - w) * before) * (go * NormLookup(norm, gi));
        }
        firstPair_ = !firstPair_;
    }
    in_.gain = Flushed(gi);
    out_.gain = Flushed(go);
}
