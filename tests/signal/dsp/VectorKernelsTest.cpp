// The innermost loops, in every set the processor runs (the baseline, and AVX2 and AVX-512 where
// the processor has them): each kernel against its sample formula computed here one sample at a
// time, bit for bit, over lengths and offsets that leave partial vector steps at either end; and
// the sets against one another where the result is not a per-sample formula (the block DC
// blocker).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "signal/DCBlocker.h"
#include "signal/SGNoise.h"
#include "signal/SGSignal.h"
#include "signal/VectorKernels.h"

namespace {

using pf::VectorKernels;

// A function rather than a global, so the list is asked for when a test runs. The tests below loop
// over it, so on a processor with the baseline alone they still run once.
std::vector<const VectorKernels*> Sets()
{
    return pf::AvailableVectorKernels();
}

// Uniform values in -1 .. 1 from a fixed seed.
std::vector<float> Noise(std::size_t n, uint32_t seed)
{
    // The fixed seed makes a failure repeat with the same samples, and lets several sets be fed
    // equal inputs.
    std::vector<float> v(n);
    for (float& x : v) {
        // Unsigned arithmetic wraps modulo 2^32 by definition, so the sequence does not depend on
        // the platform.
        seed = seed * 1664525u + 1013904223u;
        // The shift leaves 24 bits, which a float holds exactly, and the factor is a power of two,
        // so nothing is rounded. A shifted value of 0 gives -1, 8388608 gives 0, and the largest,
        // 16777215, gives just under 1: exactly 1 does not occur. Markers such as 5, 7 and 9 in
        // the tests therefore cannot be mistaken for samples.
        x = static_cast<float>(seed >> 8) * (2.0f / 16777216.0f) - 1.0f;
    }
    return v;
}

// Runs the kernels of one set while it lives.
class KernelsInUse {
public:
    // The member is initialised before the body runs, so it refers to the set that was in use
    // before the switch. Only references are involved: the set passed in has to stay alive as long
    // as it is in use.
    explicit KernelsInUse(const VectorKernels& set) : before_(pf::Kernels()) { pf::UseVectorKernels(set); }
    // Restoring in the destructor also covers an early return out of the scope. A set left in use
    // would make later tests run on the wrong kernels and break the check that the widest one is
    // active.
    ~KernelsInUse() { pf::UseVectorKernels(before_); }

private:
    const VectorKernels& before_;
};

// Stricter than ==, which calls 0.0 and -0.0 equal although their bits differ; and two NaNs with
// the same bits match here while == would reject them. The copies through memcpy read the bits
// without breaking the aliasing rules.
bool SameBits(float a, float b)
{
    uint32_t x = 0, y = 0;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

TEST(VectorKernels, TheWidestSetTheProcessorRunsIsInUse)
{
    const std::vector<const VectorKernels*> sets = pf::AvailableVectorKernels();
    // Has to stop the test, since front() and back() of an empty vector are undefined.
    ASSERT_FALSE(sets.empty());
    // The list runs from the baseline to the widest set. Addresses are compared, so this asks for
    // the very same object and not for an equal one.
    EXPECT_EQ(sets.front(), &pf::BaselineKernels());
    EXPECT_EQ(&pf::Kernels(), sets.back()) << pf::Kernels().name;
}

// ---- Combs and allpasses

float Body(pf::RecirculateKind kind, float x, float d, float g, float& y, float outGain)
{
    // The return value is what goes back into the ring, and y is the output. The Set kinds
    // overwrite y and the Add kinds add to what it holds. Since x comes by value, writing y leaves
    // it unchanged even when both stand for the same sample. The grouping of the operations
    // matters, because the results are compared bit for bit.
    switch (kind) {
    case pf::RecirculateKind::CombSet:
        y = d;
        return g * d + x;
    case pf::RecirculateKind::CombAdd:
        // The only kind that uses outGain; the other three ignore it.
        y += outGain * d;
        return g * d + x;
    case pf::RecirculateKind::AllpassSet:
        // With g = 0.5, d = 1 and x = 0.25 the output is 1 * 0.75 - 0.25 = 0.5, and the ring gets
        // 0.5 + 0.25 = 0.75.
        y = d * (1.0f - g * g) - x;
        return d * g + x;
    case pf::RecirculateKind::AllpassAdd:
        y += d * (1.0f - g * g) - x;
        return d * g + x;
    }
    return 0.0f;
}

// The kernel works on one copy of the ring and the output, the reference loop on another, and then
// both copies are compared from end to end, so a write outside the run fails just as a wrong
// sample does.
TEST(VectorKernels, RecirculateRunsComputeEverySampleByItsBody)
{
    const pf::RecirculateKind kinds[] = {pf::RecirculateKind::CombSet, pf::RecirculateKind::CombAdd,
                                         pf::RecirculateKind::AllpassSet, pf::RecirculateKind::AllpassAdd};
    struct Shape {
        uint32_t n;
        uint32_t offset; // of every pointer from a vector boundary
        bool gliding;
        bool inPlace;    // x and y one signal
    };
    // Lengths just below, at and just above eight, and longer ones that are no multiple of it. The
    // empty run must leave everything as it was. The largest offset plus length is 256, which fits
    // the signals of 300.
    const Shape shapes[] = {{0, 0, false, false},  {1, 3, false, false}, {7, 1, true, false},   {8, 0, false, true},
                            {9, 5, true, true},    {74, 2, false, false}, {220, 7, true, false}, {255, 1, false, true}};
    for (const VectorKernels* set : Sets()) {
        for (pf::RecirculateKind kind : kinds) {
            for (const Shape& s : shapes) {
                // The seeds depend on the length alone, so each set and kind meets the same inputs
                // for a given shape.
                const std::vector<float> ring = Noise(600, 1 + s.n);
                const std::vector<float> x = Noise(300, 2 + s.n);
                const std::vector<float> y0 = Noise(300, 3 + s.n);
                const std::vector<float> gains = Noise(300, 4 + s.n);
                // In place, the output starts as a copy of the input, because the kernel will read
                // its input from there.
                std::vector<float> ringGot = ring, yGot = s.inPlace ? x : y0;
                std::vector<float> ringWant = ring, yWant = yGot;
                // The reads end at index 264 at the latest (9 + 255, with the extra sample the
                // interpolation needs) and the writes begin at 300 or later. So no run reads back
                // its own output, and the order of reads and writes cannot change the result.
                const uint32_t readAt = 8 + s.offset, writeAt = 300 + s.offset;
                const float weight = 0.3125f, steady = 0.71f, outGain = -0.6f;
                std::vector<float> xGot = x;
                pf::RecirculateRun run;
                run.kind = kind;
                run.read = ringGot.data() + readAt;
                run.write = ringGot.data() + writeAt;
                run.x = s.inPlace ? yGot.data() + s.offset : xGot.data() + s.offset;
                run.y = yGot.data() + s.offset;
                // A null pointer selects the steady gain for the whole run; otherwise there is one
                // gain per sample.
                run.gains = s.gliding ? gains.data() + s.offset : nullptr;
                run.steadyGain = steady;
                run.weight = weight;
                run.outGain = outGain;
                run.n = s.n;
                set->recirculate(run);
                for (uint32_t k = 0; k < s.n; ++k) {
                    const float* r = ringWant.data() + readAt;
                    // Interpolates between neighbours, so a run of n reads n + 1 samples. With 0.2
                    // and 0.6 and the weight 0.3125 the result is 0.2 + 0.4 * 0.3125 = 0.325.
                    const float d = r[k] + (r[k + 1] - r[k]) * weight;
                    // Taken before Body changes yWant, which in place is the same sample.
                    const float in = s.inPlace ? yWant[s.offset + k] : x[s.offset + k];
                    ringWant[writeAt + k] =
                        Body(kind, in, d, s.gliding ? gains[s.offset + k] : steady, yWant[s.offset + k], outGain);
                }
                for (std::size_t i = 0; i < ringWant.size(); ++i)
                    ASSERT_TRUE(SameBits(ringGot[i], ringWant[i]))
                        << set->name << " kind " << int(kind) << " n " << s.n << " ring " << i;
                for (std::size_t i = 0; i < yWant.size(); ++i)
                    ASSERT_TRUE(SameBits(yGot[i], yWant[i])) << set->name << " kind " << int(kind) << " n " << s.n << " y " << i;
            }
        }
    }
}

// The four combs share one input and write one output, each with its own ring, weight and gain.
// The reference works on copies of the rings made before the kernel runs.
TEST(VectorKernels, FourCombsSideBySideSumTheirDelayedSamplesInOrder)
{
    for (const VectorKernels* set : Sets()) {
        for (uint32_t n : {1u, 8u, 13u, 255u}) {
            std::vector<float> rings[4];
            for (int c = 0; c < 4; ++c)
                rings[c] = Noise(700, 10 + c);
            std::vector<float> want[4] = {rings[0], rings[1], rings[2], rings[3]};
            const std::vector<float> x = Noise(260, 20);
            // The marker 5 shows two things: samples outside the run stay untouched, and inside it
            // the sum replaces the old output instead of being added to it.
            std::vector<float> y(260, 5.0f);
            pf::CombsRun run;
            const float weights[4] = {0.0f, 0.25f, 0.5f, 0.999f};
            const float gains[4] = {0.9f, 0.8f, -0.7f, 0.6f};
            for (int c = 0; c < 4; ++c) {
                // Shifting by c gives the four rings different alignments. The reads stay below
                // index 262 and the writes start at 400, so they do not meet.
                run.from[c] = rings[c].data() + 3 + c;
                run.to[c] = rings[c].data() + 400 + c;
                run.weight[c] = weights[c];
                run.gain[c] = gains[c];
            }
            run.x = x.data() + 1;
            run.y = y.data() + 1;
            run.n = n;
            set->combs(run);
            for (uint32_t k = 0; k < n; ++k) {
                float d[4];
                for (int c = 0; c < 4; ++c) {
                    const float* r = want[c].data() + 3 + c;
                    d[c] = r[k] + (r[k + 1] - r[k]) * weights[c];
                    want[c][400 + c + k] = gains[c] * d[c] + x[1 + k];
                }
                // Float addition is not associative: summing in pairs, (d0 + d1) + (d2 + d3),
                // could differ in the last bit. The kernel has to add from the first comb to the
                // last.
                ASSERT_TRUE(SameBits(y[1 + k], ((d[0] + d[1]) + d[2]) + d[3])) << set->name << " " << k;
            }
            EXPECT_EQ(y[0], 5.0f);
            EXPECT_EQ(y[1 + n], 5.0f) << "nothing written past the run";
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(rings[c], want[c]) << set->name << " comb " << c;
        }
    }
}

// The first allpass feeds the second and the third alike, which do not feed one another; their
// outputs are y1 and y2. The expected values come from the recirculate and wetDry kernels of the
// same set, which have tests of their own against plain formulas.
TEST(VectorKernels, AllpassChainIsThreeAllpassRunsWithTheScaleBetweenThenTheMix)
{
    const std::vector<float> dry = Noise(100, 64);
    for (const VectorKernels* set : Sets()) {
        // With the start at index 1, the longest run, 99, ends on the last of the 100 samples.
        for (uint32_t n : {1u, 8u, 21u, 74u, 99u}) {
            for (bool mixed : {false, true}) {
                std::vector<float> rings[3];
                for (int a = 0; a < 3; ++a)
                    rings[a] = Noise(500, 60 + a);
                std::vector<float> want[3] = {rings[0], rings[1], rings[2]};
                const std::vector<float> x = Noise(100, 63);
                std::vector<float> y1(100, 9.0f), y2(100, 9.0f), v(100), w1(100, 9.0f), w2(100, 9.0f);
                const float weights[3] = {0.5f, 0.0299988f, 0.7f};
                const float gains[3] = {0.7f, 0.7f, -0.6975f};
                pf::AllpassChainRun run;
                for (int a = 0; a < 3; ++a) {
                    run.from[a] = rings[a].data() + 2 + a;
                    run.to[a] = rings[a].data() + 300 + a;
                    run.weight[a] = weights[a];
                    run.gain[a] = gains[a];
                }
                run.scale = 0.25f;
                run.x = x.data() + 1;
                run.y1 = y1.data() + 1;
                run.y2 = y2.data() + 1;
                run.n = n;
                // Without the mix, dry and its two gains are not assigned, and the outputs are
                // expected to be the bare allpass signals.
                if (mixed) {
                    run.dry = dry.data() + 1;
                    run.wetGain = 0.7f;
                    run.dryGain = -0.45f;
                }
                set->allpassChain(run);
                // The same as three allpass runs of the set, one after the other, with the scale.
                pf::RecirculateRun each{pf::RecirculateKind::AllpassSet, want[0].data() + 2, want[0].data() + 300,
                                        x.data() + 1, v.data() + 1, nullptr, gains[0], weights[0], 0.0f, n};
                // The initialiser is positional, so it depends on the order of the fields in
                // RecirculateRun. The null gains select the steady gain, and the 0.0 for outGain
                // has no effect on this kind.
                set->recirculate(each);
                // Scaled before the next two runs, because both take v as their input, and what
                // they store in their rings contains it.
                for (uint32_t k = 0; k < n; ++k)
                    v[1 + k] *= 0.25f;
                each = {pf::RecirculateKind::AllpassSet, want[1].data() + 3, want[1].data() + 301, v.data() + 1,
                        w1.data() + 1, nullptr, gains[1], weights[1], 0.0f, n};
                set->recirculate(each);
                each = {pf::RecirculateKind::AllpassSet, want[2].data() + 4, want[2].data() + 302, v.data() + 1,
                        w2.data() + 1, nullptr, gains[2], weights[2], 0.0f, n};
                set->recirculate(each);
                if (mixed) {
                    // Then the wet/dry kernel over what the runs wrote.
                    std::vector<float> block(SGBlockLength);
                    // wetDry takes no length and works on a whole block, so the n samples are
                    // copied into zero-filled blocks, mixed there, and only those n are copied
                    // back. The markers around them stay in place for the comparison.
                    for (std::vector<float>* w : {&w1, &w2}) {
                        std::copy(w->begin() + 1, w->begin() + 1 + n, block.begin());
                        std::vector<float> dryBlock(SGBlockLength);
                        std::copy(dry.begin() + 1, dry.begin() + 1 + n, dryBlock.begin());
                        set->wetDry(0.7f, -0.45f, dryBlock.data(), block.data());
                        std::copy(block.begin(), block.begin() + n, w->begin() + 1);
                    }
                }
                // Covers the full vectors, so the 9s before and after the run are checked too.
                for (std::size_t i = 0; i < y1.size(); ++i) {
                    ASSERT_TRUE(SameBits(y1[i], w1[i])) << set->name << " n " << n << " mixed " << mixed << " y1 " << i;
                    ASSERT_TRUE(SameBits(y2[i], w2[i])) << set->name << " n " << n << " mixed " << mixed << " y2 " << i;
                }
                for (int a = 0; a < 3; ++a)
                    EXPECT_EQ(rings[a], want[a]) << set->name << " allpass " << a;
            }
        }
    }
}

// A run as long as a block over allpasses whose loops are shorter than it: each reads back, 16 or
// more samples later, what the run wrote, and gets what one sample after the other would.
TEST(VectorKernels, AllpassChainRunsReadBackWhatTheyWroteSixteenOrMoreSamplesEarlier)
{
    const std::vector<float> x = Noise(300, 90), dry = Noise(300, 91);
    const float weights[3] = {0.25f, 0.6f, 0.0f};
    const float gains[3] = {0.7f, -0.65f, 0.5f};
    for (const VectorKernels* set : Sets()) {
        // The shortest distance, 16, appears in different places of the chain, next to distances
        // that are no multiple of it and one, 221, that only the longest run reaches back over.
        for (const std::array<uint32_t, 3>& distances :
             {std::array<uint32_t, 3>{16, 17, 40}, std::array<uint32_t, 3>{75, 16, 221}}) {
            for (uint32_t n : {17u, 100u, 256u}) {
                std::vector<float> rings[3], want[3];
                for (int a = 0; a < 3; ++a) {
                    rings[a] = Noise(800, 92 + a);
                    want[a] = rings[a];
                }
                std::vector<float> y1(300, 9.0f), y2(300, 9.0f), w1 = y1, w2 = y2;
                pf::AllpassChainRun run;
                for (int a = 0; a < 3; ++a) {
                    run.to[a] = rings[a].data() + 500;
                    // The newest sample read for k lies exactly the distance behind the one
                    // written. With 16, samples 0 to 15 read up to index 499, before the first
                    // write at 500; sample 16 reads 499 and 500, the latter written by this same
                    // run. A kernel that loaded more than 16 samples ahead of its stores would see
                    // old values.
                    run.from[a] = run.to[a] - distances[a] - 1;
                    run.weight[a] = weights[a];
                    run.gain[a] = gains[a];
                }
                run.scale = 0.25f;
                run.x = x.data() + 3;
                run.y1 = y1.data() + 3;
                run.y2 = y2.data() + 3;
                run.dry = dry.data() + 3;
                run.wetGain = 0.8f;
                run.dryGain = 0.3f;
                run.n = n;
                set->allpassChain(run);
                // Reads and writes must alternate sample by sample here. Computing the delayed
                // samples for the whole run first would miss what the run itself writes.
                for (uint32_t k = 0; k < n; ++k) {
                    float d[3];
                    for (int a = 0; a < 3; ++a) {
                        const float* r = want[a].data() + 500 - distances[a] - 1;
                        d[a] = r[k] + (r[k + 1] - r[k]) * weights[a];
                    }
                    const float in = x[3 + k];
                    // The output of the first allpass, already scaled: with d[0] = 1 and in = 0.5
                    // it is about (0.51 - 0.5) * 0.25 = 0.0025. It is the input of both others.
                    const float v = (d[0] * (1.0f - gains[0] * gains[0]) - in) * 0.25f;
                    want[0][500 + k] = d[0] * gains[0] + in;
                    want[1][500 + k] = d[1] * gains[1] + v;
                    want[2][500 + k] = d[2] * gains[2] + v;
                    // The allpass output times the wet gain plus the dry sample times the dry
                    // gain, grouped as wetDry does it.
                    w1[3 + k] = (d[1] * (1.0f - gains[1] * gains[1]) - v) * 0.8f + dry[3 + k] * 0.3f;
                    w2[3 + k] = (d[2] * (1.0f - gains[2] * gains[2]) - v) * 0.8f + dry[3 + k] * 0.3f;
                }
                for (std::size_t i = 0; i < y1.size(); ++i) {
                    ASSERT_TRUE(SameBits(y1[i], w1[i])) << set->name << " n " << n << " y1 " << i;
                    ASSERT_TRUE(SameBits(y2[i], w2[i])) << set->name << " n " << n << " y2 " << i;
                }
                for (int a = 0; a < 3; ++a) {
                    for (std::size_t i = 0; i < want[a].size(); ++i)
                        ASSERT_TRUE(SameBits(rings[a][i], want[a][i]))
                            << set->name << " n " << n << " ring " << a << " " << i;
                }
            }
        }
    }
}

// ---- Noise

TEST(VectorKernels, NoiseBlocksAreTheGeneratorsStepsForEveryFormula)
{
    struct Case {
        double scale, offset;
    };
    // Exact in float (-1 .. 1), the dither's (a step exact in double), and a scale with no exact
    // step below the normal range.
    const Case cases[] = {{2.0, -1.0}, {6.103515625e-8, -3.0517578125e-8}, {0.3, 0.2}, {1e-300, 0.5}};
    for (const VectorKernels* set : Sets()) {
        for (const Case& c : cases) {
            SGNoise reference;
            reference.seed = static_cast<int32_t>(0x89ABCDEF);
            reference.scale = c.scale;
            reference.offset = c.offset;
            for (bool withBase : {false, true}) {
                // Both generators are copies of the reference and so start from the same state:
                // one steps sample by sample, the other fills a block.
                SGNoise one = reference;
                SGSignal block(0.125f);
                SGNoise viaSet = reference;
                {
                    // Generate and AddTo are not told which set to use, so it is put in use around
                    // them. The scope ends before the reference steps and the checks.
                    KernelsInUse use(*set);
                    if (withBase)
                        viaSet.AddTo(block);
                    else
                        viaSet.Generate(block);
                }
                // AddTo must keep what the block held, hence 0.125 plus the noise; Generate must
                // replace it.
                for (uint32_t i = 0; i < SGBlockLength; ++i) {
                    const float v = one.Next();
                    ASSERT_TRUE(SameBits(block[i], withBase ? 0.125f + v : v))
                        << set->name << " scale " << c.scale << " sample " << i;
                }
                // Equal samples are not enough: the generator must also be left where single steps
                // leave it, or the next block would not continue the sequence.
                EXPECT_EQ(viaSet.seed, one.seed) << set->name;
            }
        }
    }
}

// ---- DC blocker

TEST(VectorKernels, EverySetBlocksDcWithTheSameFloats)
{
    const std::vector<const VectorKernels*> sets = Sets();
    // Each set has its own filter state, carried from block to block, so a small difference would
    // be kept and could show in later blocks.
    std::vector<float> x1(sets.size(), 0.0f), y1(sets.size(), 0.0f);
    for (int b = 0; b < 50; ++b) {
        std::vector<float> in = Noise(SGBlockLength, 30 + b);
        // An offset of 3 for the first 25 blocks, then none: the sets must agree while the offset
        // is there, at the jump, and while the state settles afterwards.
        for (float& v : in)
            v += b < 25 ? 3.0f : 0.0f;
        std::vector<std::vector<float>> outs;
        for (std::size_t k = 0; k < sets.size(); ++k) {
            std::vector<float> out = in; // in place
            sets[k]->dcBlock(x1[k], y1[k], out.data(), out.data());
            outs.push_back(out);
        }
        // The first set, the baseline, is the measure for the others. With a single set there is
        // nothing to compare.
        for (std::size_t k = 1; k < sets.size(); ++k) {
            for (uint32_t i = 0; i < SGBlockLength; ++i)
                ASSERT_TRUE(SameBits(outs[k][i], outs[0][i])) << sets[k]->name << " block " << b << " " << i;
            ASSERT_EQ(y1[k], y1[0]);
            ASSERT_EQ(x1[k], x1[0]);
        }
    }
}

// ---- Mixing, reading, the phasor, the delay's feedback, 16-bit frames

TEST(VectorKernels, WetDryAndInterpolatedReadsFollowTheirFormulas)
{
    for (const VectorKernels* set : Sets()) {
        const std::vector<float> dry = Noise(SGBlockLength, 40);
        std::vector<float> wet = Noise(SGBlockLength, 41);
        // The kernel mixes into wet itself, so the inputs are kept for the formula.
        const std::vector<float> before = wet;
        set->wetDry(0.707f, -0.3f, dry.data(), wet.data());
        for (uint32_t i = 0; i < SGBlockLength; ++i)
            ASSERT_TRUE(SameBits(wet[i], before[i] * 0.707f + dry[i] * -0.3f)) << set->name << " " << i;

        const std::vector<float> ring = Noise(300, 42);
        for (uint32_t n : {0u, 1u, 9u, 256u}) {
            // The longest run starts at 3 and covers 256 samples, so the marker after it is index
            // 259, the last one. For the empty run the marker is the first sample that would have
            // been written.
            std::vector<float> out(260, 7.0f);
            set->interpolate(ring.data() + 5, 0.5f, out.data() + 3, n);
            for (uint32_t k = 0; k < n; ++k) {
                const float* r = ring.data() + 5;
                ASSERT_TRUE(SameBits(out[3 + k], (r[k + 1] - r[k]) * 0.5f + r[k])) << set->name << " " << k;
            }
            EXPECT_EQ(out[3 + n], 7.0f) << "nothing written past the run";
        }
    }
}

TEST(VectorKernels, RotatedBlocksFollowTheirFormula)
{
    for (const VectorKernels* set : Sets()) {
        // Plain noise will do in place of real cosines and sines, because the formula treats the
        // two arrays as unrelated numbers.
        const std::vector<float> cosines = Noise(SGBlockLength, 70), sines = Noise(SGBlockLength, 71);
        std::vector<float> out(SGBlockLength);
        // 0.1 has no exact float, so the place of the gain shows in the rounding: it multiplies
        // the finished sum, not the two terms.
        for (float gain : {1.0f, 0.1f}) {
            set->rotate(cosines.data(), sines.data(), 0.6f, -0.8f, gain, out.data());
            for (uint32_t n = 0; n < SGBlockLength; ++n)
                ASSERT_TRUE(SameBits(out[n], gain * (0.6f * sines[n] + cosines[n] * -0.8f))) << set->name << " " << n;
        }
    }
}

// The delay's pass against the separate steps it stands for: the interpolated read of each line,
// the feedback into both lines and the wet/dry mix of each output, over runs of every length and
// alignment, with one input or two.
TEST(VectorKernels, TheDelayBlockIsTheReadsTheFeedbackAndTheMixInOnePass)
{
    const std::vector<float> leftRing = Noise(400, 80), rightRing = Noise(400, 81);
    const std::vector<float> x0 = Noise(300, 72), x1 = Noise(300, 73);
    const std::vector<float> dither = Noise(300, 74);
    for (const VectorKernels* set : Sets()) {
        for (uint32_t n : {0u, 1u, 7u, 16u, 33u, 255u, 256u}) {
            for (bool twoInputs : {false, true}) {
                // Ties the alignment to the length: 7 gives 2, 33 gives 3, 255 gives 0. The right
                // line stays at its own fixed start, so the two lines are aligned differently from
                // one another.
                const uint32_t at = n % 5;
                // With one input, both input pointers of the run refer to the same samples.
                const std::vector<float>& leftIn = twoInputs ? x1 : x0;
                std::vector<float> toRight(300, 5.0f), toLeft(300, 5.0f), out0(300, 5.0f), out1(300, 5.0f);
                pf::DelayBlockRun run;
                run.left = leftRing.data() + 3 + at;
                run.right = rightRing.data() + 11;
                run.leftFraction = 0.375f;
                run.rightFraction = 0.8f;
                run.x0 = x0.data() + at;
                run.x1 = leftIn.data() + at;
                run.dither = dither.data() + at;
                run.feedback = 0.5f;
                run.wetGain = 0.9f;
                run.dryGain = 0.2f;
                run.toRight = toRight.data() + at;
                run.toLeft = toLeft.data() + at;
                run.out0 = out0.data() + at;
                run.out1 = out1.data() + at;
                run.n = n;
                set->delayBlock(run);

                // Full blocks although only n samples are filled, because wetDry works on whole
                // blocks. The rest is mixed as zeros and never compared. A run may therefore not
                // be longer than SGBlockLength.
                std::vector<float> l(SGBlockLength), r(SGBlockLength);
                set->interpolate(run.left, 0.375f, l.data(), n);
                set->interpolate(run.right, 0.8f, r.data(), n);
                std::vector<float> dryRight(SGBlockLength), dryLeft(SGBlockLength);
                std::copy(x0.begin() + at, x0.begin() + at + n, dryRight.begin());
                std::copy(leftIn.begin() + at, leftIn.begin() + at + n, dryLeft.begin());
                std::vector<float> mixedLeft = l, mixedRight = r;
                // The left line's read is mixed with x0 and becomes out0; the right line's read is
                // mixed with the other input and becomes out1.
                set->wetDry(0.9f, 0.2f, dryRight.data(), mixedLeft.data());
                set->wetDry(0.9f, 0.2f, dryLeft.data(), mixedRight.data());
                for (uint32_t i = 0; i < 300; ++i) {
                    if (i < at || i >= at + n) {
                        ASSERT_EQ(toRight[i], 5.0f) << "nothing written outside the run";
                        ASSERT_EQ(toLeft[i], 5.0f);
                        ASSERT_EQ(out0[i], 5.0f);
                        ASSERT_EQ(out1[i], 5.0f);
                        continue;
                    }
                    const uint32_t k = i - at;
                    // Both lines get the same feedback, taken from the right line's read. With a
                    // read of 0.4, no dither and an input of 0.1, t is 0.2 and the line gets 0.3.
                    // The input is added last; another grouping could round differently.
                    const float t = dither[i] + 0.5f * r[k];
                    ASSERT_TRUE(SameBits(toRight[i], x0[i] + t)) << set->name << " n " << n << " " << k;
                    ASSERT_TRUE(SameBits(toLeft[i], leftIn[i] + t)) << set->name << " n " << n << " " << k;
                    ASSERT_TRUE(SameBits(out0[i], mixedLeft[k])) << set->name << " n " << n << " " << k;
                    ASSERT_TRUE(SameBits(out1[i], mixedRight[k])) << set->name << " n " << n << " " << k;
                }
            }
        }
    }
}

// The special values go into the left channel only, so the two peaks must come out different, and
// a kernel that mixed up the channels would fail.
TEST(VectorKernels, StereoBlocksBecomeTruncatedClampedFramesWithTheirPeaks)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float specials[] = {0.0f, 1.0f, -1.0f, 1.5f, -2.0f, nan, inf, -inf, 0.99999f, -0.5f, 3.0517578e-5f, -1e-9f};
    for (const VectorKernels* set : Sets()) {
        std::vector<float> left = Noise(SGBlockLength, 50), right = Noise(SGBlockLength, 51);
        // A stride of 7 shares no factor with 8 or 16, so the twelve values fall on different
        // positions within vector steps of those widths.
        for (std::size_t k = 0; k < std::size(specials); ++k)
            left[7 * k] = specials[k];
        for (float& v : right)
            v *= 0.5f; // a peak below the clamp
        // One spare value at either end catches writes outside the block, and starting at index 1
        // moves the output off the start of the vector's storage.
        std::vector<int16_t> frames(2 * SGBlockLength + 2, 77);
        // No peak can be -1, being an absolute value, so a kernel that leaves them unset is
        // noticed.
        int peakLeft = -1, peakRight = -1;
        set->stereoToPcm16(left.data(), right.data(), frames.data() + 1, peakLeft, peakRight);
        int wantLeft = 0, wantRight = 0;
        const auto convert = [](float x) {
            const float v = x * 32767.0f;
            // Only NaN differs from itself. It must be caught before the clamp, where
            // std::min(32767, NaN) would return 32767 and turn it into full scale.
            if (v != v)
                return 0;
            // Clamped first, because converting an infinity or a value too large for an int is
            // undefined. The cast cuts towards zero: -0.5 gives -16383.5 and so -16383, and
            // 0.99999 gives 32766. The lowest result is -32767, so its absolute value still fits
            // 16 bits.
            return static_cast<int>(std::max(-32767.0f, std::min(32767.0f, v)));
        };
        for (uint32_t i = 0; i < SGBlockLength; ++i) {
            const int l = convert(left[i]), r = convert(right[i]);
            // Left and right alternate: frame i sits at 2 * i and 2 * i + 1, moved up by the one
            // spare value in front.
            ASSERT_EQ(frames[1 + 2 * i], l) << set->name << " left " << i << " " << left[i];
            ASSERT_EQ(frames[2 + 2 * i], r) << set->name << " right " << i << " " << right[i];
            wantLeft = std::max(wantLeft, std::abs(l));
            wantRight = std::max(wantRight, std::abs(r));
        }
        EXPECT_EQ(frames[0], 77);
        EXPECT_EQ(frames[2 * SGBlockLength + 1], 77) << "nothing written past the block";
        // Stated as a number as well, since the left channel holds 1.0 and values beyond it; the
        // next check compares with the peak found by the loop.
        EXPECT_EQ(peakLeft, 32767) << set->name;
        EXPECT_EQ(peakLeft, wantLeft) << set->name;
        EXPECT_EQ(peakRight, wantRight) << set->name;
    }
}

} // namespace
