// The kernels of signal/VectorKernels.h, compiled once per instruction set by the unit that
// includes this file after defining PF_KERNEL_NAMESPACE (the namespace of its set) and
// PF_KERNEL_SET_NAME. The vector width follows the unit's instruction set: the loops the compiler
// widens take sixteen floats a step under AVX-512, eight under AVX2 and four under SSE2; the loops
// written with vector instructions take eight under AVX2 (and AVX-512), four under SSE2, and plain
// loops stand in elsewhere. Every sample takes the same operations in the same order at every
// width.
//
// Everything here has internal linkage, and nothing is used from a header that other units also
// compile (no inline function, no template of the standard library): a wider unit's copy of such
// a function could be the one the linker keeps for the whole program.

#include <cstdint>

#if defined(__AVX2__) || defined(__SSE2__)
#include <immintrin.h>
#endif

#include "signal/VectorKernels.h"

#if !defined(PF_KERNEL_NAMESPACE) || !defined(PF_KERNEL_SET_NAME)
#error "define PF_KERNEL_NAMESPACE and PF_KERNEL_SET_NAME before including this file"
#endif

// Tells the compiler that a loop carries no dependence through memory that forbids running its
// iterations side by side (the caller has cut the loop where one would).
#if defined(__clang__)
#define PF_KERNEL_INDEPENDENT _Pragma("clang loop vectorize(assume_safety)")
#elif defined(__GNUC__)
#define PF_KERNEL_INDEPENDENT _Pragma("GCC ivdep")
#else
#define PF_KERNEL_INDEPENDENT
#endif
// Tells the compiler that the samples of a loop may be run side by side sixteen at a time, and no
// more: a sample the loop writes may be read back by the loop sixteen or more iterations later.
#if defined(__GNUC__)
#define PF_KERNEL_SIXTEEN_APART _Pragma("omp simd safelen(16)")
#else
#define PF_KERNEL_SIXTEEN_APART
#endif
// Unrolls a short loop over registers whole, so that its array of registers stays in registers.
#if defined(__clang__)
#define PF_KERNEL_UNROLL _Pragma("unroll")
#elif defined(__GNUC__)
#define PF_KERNEL_UNROLL _Pragma("GCC unroll 16")
#else
#define PF_KERNEL_UNROLL
#endif

namespace pf {
namespace PF_KERNEL_NAMESPACE {
namespace {

constexpr uint32_t kBlock = 256; // SGBlockLength

// ---- Combs and allpasses

template <RecirculateKind kind, bool gliding>
void Recirculate(const RecirculateRun& run)
{
    const float* r = run.read;
    float* to = run.write;
    const float* x = run.x;
    float* y = run.y;
    const float* gains = run.gains;
    const float steadyGain = run.steadyGain;
    const float weight = run.weight;
    const float outGain = run.outGain;
    const uint32_t n = run.n;
    PF_KERNEL_INDEPENDENT
    for (uint32_t k = 0; k < n; ++k) {
        const float delayed = r[k] + (r[k + 1] - r[k]) * weight;
        const float g = gliding ? gains[k] : steadyGain;
        const float in = x[k];
        if constexpr (kind == RecirculateKind::CombSet) {
            y[k] = delayed;
            to[k] = g * delayed + in;
        } else if constexpr (kind == RecirculateKind::CombAdd) {
            y[k] += outGain * delayed;
            to[k] = g * delayed + in;
        } else if constexpr (kind == RecirculateKind::AllpassSet) {
            y[k] = delayed * (1.0f - g * g) - in;
            to[k] = delayed * g + in;
        } else {
            y[k] += delayed * (1.0f - g * g) - in;
            to[k] = delayed * g + in;
        }
    }
}

template <RecirculateKind kind>
void RecirculateEither(const RecirculateRun& run)
{
    if (run.gains != nullptr)
        Recirculate<kind, true>(run);
    else
        Recirculate<kind, false>(run);
}

void RecirculateKernel(const RecirculateRun& run)
{
    switch (run.kind) {
    case RecirculateKind::CombSet:
        RecirculateEither<RecirculateKind::CombSet>(run);
        break;
    case RecirculateKind::CombAdd:
        RecirculateEither<RecirculateKind::CombAdd>(run);
        break;
    case RecirculateKind::AllpassSet:
        RecirculateEither<RecirculateKind::AllpassSet>(run);
        break;
    case RecirculateKind::AllpassAdd:
        RecirculateEither<RecirculateKind::AllpassAdd>(run);
        break;
    }
}

void CombsKernel(const CombsRun& run)
{
    const float* r0 = run.from[0];
    const float* r1 = run.from[1];
    const float* r2 = run.from[2];
    const float* r3 = run.from[3];
    float* t0 = run.to[0];
    float* t1 = run.to[1];
    float* t2 = run.to[2];
    float* t3 = run.to[3];
    const float w0 = run.weight[0], w1 = run.weight[1], w2 = run.weight[2], w3 = run.weight[3];
    const float g0 = run.gain[0], g1 = run.gain[1], g2 = run.gain[2], g3 = run.gain[3];
    const float* x = run.x;
    float* y = run.y;
    const uint32_t n = run.n;
    PF_KERNEL_INDEPENDENT
    for (uint32_t k = 0; k < n; ++k) {
        const float d0 = r0[k] + (r0[k + 1] - r0[k]) * w0;
        const float d1 = r1[k] + (r1[k + 1] - r1[k]) * w1;
        const float d2 = r2[k] + (r2[k + 1] - r2[k]) * w2;
        const float d3 = r3[k] + (r3[k + 1] - r3[k]) * w3;
        t0[k] = g0 * d0 + x[k];
        t1[k] = g1 * d1 + x[k];
        t2[k] = g2 * d2 + x[k];
        t3[k] = g3 * d3 + x[k];
        y[k] = ((d0 + d1) + d2) + d3;
    }
}

template <bool mixed>
void AllpassChain(const AllpassChainRun& run)
{
    const float* r0 = run.from[0];
    const float* r1 = run.from[1];
    const float* r2 = run.from[2];
    float* t0 = run.to[0];
    float* t1 = run.to[1];
    float* t2 = run.to[2];
    const float w0 = run.weight[0], w1 = run.weight[1], w2 = run.weight[2];
    const float g0 = run.gain[0], g1 = run.gain[1], g2 = run.gain[2];
    const float k0 = 1.0f - g0 * g0, k1 = 1.0f - g1 * g1, k2 = 1.0f - g2 * g2;
    const float scale = run.scale;
    const float* x = run.x;
    float* y1 = run.y1;
    float* y2 = run.y2;
    const float* dry = run.dry;
    const float wetGain = run.wetGain;
    const float dryGain = run.dryGain;
    const uint32_t n = run.n;
    PF_KERNEL_SIXTEEN_APART
    for (uint32_t k = 0; k < n; ++k) {
        const float in = x[k];
        const float d0 = r0[k] + (r0[k + 1] - r0[k]) * w0;
        const float v = (d0 * k0 - in) * scale;
        t0[k] = d0 * g0 + in;
        const float d1 = r1[k] + (r1[k + 1] - r1[k]) * w1;
        const float d2 = r2[k] + (r2[k + 1] - r2[k]) * w2;
        const float o1 = d1 * k1 - v;
        const float o2 = d2 * k2 - v;
        t1[k] = d1 * g1 + v;
        t2[k] = d2 * g2 + v;
        if constexpr (mixed) {
            const float dk = dry[k] * dryGain;
            y1[k] = o1 * wetGain + dk;
            y2[k] = o2 * wetGain + dk;
        } else {
            y1[k] = o1;
            y2[k] = o2;
        }
    }
}

void AllpassChainKernel(const AllpassChainRun& run)
{
    if (run.dry != nullptr)
        AllpassChain<true>(run);
    else
        AllpassChain<false>(run);
}

// ---- Noise

constexpr uint32_t kMultiplier = 1103515245u;
constexpr uint32_t kIncrement = 12345u;
// The seeds of a block are computed this many steps apart, so that as many lanes run side by side.
constexpr int kLanes = 32;

// The generator's step taken n times at once: seed' = a seed + c.
struct Jump {
    uint32_t a;
    uint32_t c;
};
constexpr Jump JumpOf(int n)
{
    Jump j{1u, 0u};
    for (int i = 0; i < n; ++i) {
        j.a *= kMultiplier;
        j.c = j.c * kMultiplier + kIncrement;
    }
    return j;
}
struct FirstJumps {
    uint32_t a[kLanes];
    uint32_t c[kLanes];
};
constexpr FirstJumps MakeFirstJumps()
{
    FirstJumps f{};
    for (int i = 0; i < kLanes; ++i) {
        f.a[i] = JumpOf(i).a;
        f.c[i] = JumpOf(i).c;
    }
    return f;
}
constexpr FirstJumps kFirstJumps = MakeFirstJumps();
constexpr Jump kLaneJump = JumpOf(kLanes);

// The block's seeds, each the one before it stepped once, are made kLanes at a time: the first
// kLanes by their jumps from the block's seed, each later row kLanes steps after the row before it.
// A value is made from a seed's 15 bits by the formula's operations, in the same order as SGNoise's
// single step.

#if defined(__AVX512F__)

// Under AVX-512 every seed of the block is computed straight from the block's seed, sixteen at a
// time, by the jump to its place (no seed waits for another), and the formulas in double take
// eight values a step.
struct BlockJumps {
    uint32_t a[kBlock];
    uint32_t c[kBlock];
};
constexpr BlockJumps MakeBlockJumps()
{
    BlockJumps b{};
    Jump j{1u, 0u};
    for (uint32_t i = 0; i < kBlock; ++i) {
        b.a[i] = j.a;
        b.c[i] = j.c;
        j.a *= kMultiplier;
        j.c = j.c * kMultiplier + kIncrement;
    }
    return b;
}
constexpr BlockJumps kBlockJumps = MakeBlockJumps();
constexpr Jump kBlockJump = JumpOf(static_cast<int>(kBlock));

template <NoiseFormula formula, bool withBase>
uint32_t NoiseBlock(uint32_t seed, double step, double offset, const float* base, float* out)
{
    const __m512i first = _mm512_set1_epi32(static_cast<int>(seed));
    const __m512i mask = _mm512_set1_epi32(0x7FFF);
    for (uint32_t i = 0; i < kBlock; i += 16) {
        const __m512i seeds = _mm512_add_epi32(_mm512_mullo_epi32(first, _mm512_loadu_si512(kBlockJumps.a + i)),
                                               _mm512_loadu_si512(kBlockJumps.c + i));
        const __m512i v = _mm512_and_si512(_mm512_srli_epi32(seeds, 16), mask);
        __m512 values;
        if constexpr (formula == NoiseFormula::ExactInFloat) {
            values = _mm512_add_ps(_mm512_mul_ps(_mm512_cvtepi32_ps(v), _mm512_set1_ps(static_cast<float>(step))),
                                   _mm512_set1_ps(static_cast<float>(offset)));
        } else {
            const auto half = [&](__m256i bits) {
                __m512d d = _mm512_cvtepi32_pd(bits);
                if constexpr (formula == NoiseFormula::Generic)
                    d = _mm512_mul_pd(d, _mm512_set1_pd(1.0 / 32768.0));
                return _mm512_cvtpd_ps(_mm512_add_pd(_mm512_mul_pd(d, _mm512_set1_pd(step)), _mm512_set1_pd(offset)));
            };
            values = _mm512_insertf32x8(_mm512_castps256_ps512(half(_mm512_castsi512_si256(v))),
                                        half(_mm512_extracti64x4_epi64(v, 1)), 1);
        }
        if (withBase)
            values = _mm512_add_ps(_mm512_loadu_ps(base + i), values);
        _mm512_storeu_ps(out + i, values);
    }
    return kBlockJump.a * seed + kBlockJump.c;
}

#elif defined(__AVX2__)

constexpr int kWidth = 8;
using SeedVector = __m256i;

inline SeedVector LoadSeeds(const uint32_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
inline SeedVector StepSeeds(SeedVector s, SeedVector a, SeedVector c)
{
    return _mm256_add_epi32(_mm256_mullo_epi32(s, a), c);
}
inline SeedVector Broadcast(uint32_t v)
{
    return _mm256_set1_epi32(static_cast<int>(v));
}
inline uint32_t LastSeed(SeedVector s)
{
    return static_cast<uint32_t>(_mm256_extract_epi32(s, 7));
}

template <NoiseFormula formula, bool withBase>
inline void StoreValues(SeedVector seeds, double step, double offset, const float* base, float* out)
{
    const __m256i v = _mm256_and_si256(_mm256_srli_epi32(seeds, 16), _mm256_set1_epi32(0x7FFF));
    __m256 values;
    if constexpr (formula == NoiseFormula::ExactInFloat) {
        values = _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(v), _mm256_set1_ps(static_cast<float>(step))),
                               _mm256_set1_ps(static_cast<float>(offset)));
    } else {
        const auto half = [&](__m128i bits) {
            __m256d d = _mm256_cvtepi32_pd(bits);
            if constexpr (formula == NoiseFormula::Generic)
                d = _mm256_mul_pd(d, _mm256_set1_pd(1.0 / 32768.0));
            return _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(d, _mm256_set1_pd(step)), _mm256_set1_pd(offset)));
        };
        values = _mm256_insertf128_ps(_mm256_castps128_ps256(half(_mm256_castsi256_si128(v))),
                                      half(_mm256_extracti128_si256(v, 1)), 1);
    }
    if (withBase)
        values = _mm256_add_ps(_mm256_loadu_ps(base), values);
    _mm256_storeu_ps(out, values);
}

#elif defined(__SSE2__)

constexpr int kWidth = 4;
using SeedVector = __m128i;

inline SeedVector LoadSeeds(const uint32_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
// 32-bit products from the two 32 x 32 -> 64 multiplies SSE2 has.
inline SeedVector StepSeeds(SeedVector s, SeedVector a, SeedVector c)
{
    const __m128i even = _mm_mul_epu32(s, a);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(s, 32), _mm_srli_epi64(a, 32));
    const __m128i product = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                               _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
    return _mm_add_epi32(product, c);
}
inline SeedVector Broadcast(uint32_t v)
{
    return _mm_set1_epi32(static_cast<int>(v));
}
inline uint32_t LastSeed(SeedVector s)
{
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(s, _MM_SHUFFLE(3, 3, 3, 3))));
}

template <NoiseFormula formula, bool withBase>
inline void StoreValues(SeedVector seeds, double step, double offset, const float* base, float* out)
{
    const __m128i v = _mm_and_si128(_mm_srli_epi32(seeds, 16), _mm_set1_epi32(0x7FFF));
    __m128 values;
    if constexpr (formula == NoiseFormula::ExactInFloat) {
        values = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(v), _mm_set1_ps(static_cast<float>(step))),
                            _mm_set1_ps(static_cast<float>(offset)));
    } else {
        const auto half = [&](__m128i bits) {
            __m128d d = _mm_cvtepi32_pd(bits);
            if constexpr (formula == NoiseFormula::Generic)
                d = _mm_mul_pd(d, _mm_set1_pd(1.0 / 32768.0));
            return _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(d, _mm_set1_pd(step)), _mm_set1_pd(offset)));
        };
        values = _mm_movelh_ps(half(v), half(_mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2))));
    }
    if (withBase)
        values = _mm_add_ps(_mm_loadu_ps(base), values);
    _mm_storeu_ps(out, values);
}

#endif

#if !defined(__AVX512F__) && (defined(__AVX2__) || defined(__SSE2__))

template <NoiseFormula formula, bool withBase>
uint32_t NoiseBlock(uint32_t seed, double step, double offset, const float* base, float* out)
{
    constexpr int kVectors = kLanes / kWidth;
    const SeedVector a = Broadcast(kLaneJump.a);
    const SeedVector c = Broadcast(kLaneJump.c);
    const SeedVector first = Broadcast(seed);
    SeedVector lanes[kVectors];
    PF_KERNEL_UNROLL
    for (int q = 0; q < kVectors; ++q)
        lanes[q] = StepSeeds(first, LoadSeeds(kFirstJumps.a + q * kWidth), LoadSeeds(kFirstJumps.c + q * kWidth));
    for (uint32_t row = 0;; row += kLanes) {
        PF_KERNEL_UNROLL
        for (int q = 0; q < kVectors; ++q) {
            const uint32_t i = row + static_cast<uint32_t>(q * kWidth);
            StoreValues<formula, withBase>(lanes[q], step, offset, withBase ? base + i : nullptr, out + i);
        }
        if (row + kLanes == kBlock)
            break;
        PF_KERNEL_UNROLL
        for (int q = 0; q < kVectors; ++q)
            lanes[q] = StepSeeds(lanes[q], a, c);
    }
    return LastSeed(lanes[kVectors - 1]) * kMultiplier + kIncrement;
}

#elif !defined(__AVX512F__)

inline int32_t Bits(uint32_t seed)
{
    return static_cast<int32_t>((seed >> 16) & 0x7FFFu);
}

template <NoiseFormula formula, bool withBase>
uint32_t NoiseBlock(uint32_t seed, double step, double offset, const float* base, float* out)
{
    uint32_t seeds[kBlock];
    for (int i = 0; i < kLanes; ++i)
        seeds[i] = kFirstJumps.a[i] * seed + kFirstJumps.c[i];
    for (uint32_t i = kLanes; i < kBlock; ++i)
        seeds[i] = seeds[i - kLanes] * kLaneJump.a + kLaneJump.c;
    for (uint32_t i = 0; i < kBlock; ++i) {
        float v;
        if constexpr (formula == NoiseFormula::ExactInFloat)
            v = static_cast<float>(Bits(seeds[i])) * static_cast<float>(step) + static_cast<float>(offset);
        else if constexpr (formula == NoiseFormula::Generic)
            v = static_cast<float>(Bits(seeds[i]) * (1.0 / 32768.0) * step + offset);
        else
            v = static_cast<float>(Bits(seeds[i]) * step + offset);
        out[i] = withBase ? base[i] + v : v;
    }
    return seeds[kBlock - 1] * kMultiplier + kIncrement;
}

#endif

template <NoiseFormula formula>
uint32_t NoiseEither(uint32_t seed, double step, double offset, const float* base, float* out)
{
    return base != nullptr ? NoiseBlock<formula, true>(seed, step, offset, base, out)
                           : NoiseBlock<formula, false>(seed, step, offset, nullptr, out);
}

uint32_t NoiseKernel(uint32_t seed, NoiseFormula formula, double step, double offset, const float* base, float* out)
{
    switch (formula) {
    case NoiseFormula::ExactInFloat:
        return NoiseEither<NoiseFormula::ExactInFloat>(seed, step, offset, base, out);
    case NoiseFormula::StepInDouble:
        return NoiseEither<NoiseFormula::StepInDouble>(seed, step, offset, base, out);
    case NoiseFormula::Generic:
        break;
    }
    return NoiseEither<NoiseFormula::Generic>(seed, step, offset, base, out);
}

// ---- The block DC blocker

constexpr float kDcA = 0.999827f;
constexpr float kDcP = 0.999655f;
constexpr int kStretches = 16;
constexpr int kStretch = 16;
static_assert(kStretches * kStretch == kBlock, "the block is a 16 x 16 square");

// p^(j + 1) for j = 0 .. kStretch - 1: what a value left in the filter weighs j + 1 samples later.
struct Powers {
    float p[kStretch];
};
constexpr Powers MakePowers()
{
    Powers powers{};
    double v = 1.0;
    for (int j = 0; j < kStretch; ++j) {
        v *= static_cast<double>(kDcP);
        powers.p[j] = static_cast<float>(v);
    }
    return powers;
}
constexpr Powers kPowers = MakePowers();

#if !defined(__AVX2__)
// to[j][s] = from[s][j] for a 16 x 16 square of floats, both rows of 16 (from and to need no
// alignment).
void Transpose16(const float* from, float* to)
{
#if defined(__SSE2__)
    for (int rb = 0; rb < 4; ++rb) {
        for (int cb = 0; cb < 4; ++cb) {
            __m128 r0 = _mm_loadu_ps(from + (4 * rb + 0) * 16 + 4 * cb);
            __m128 r1 = _mm_loadu_ps(from + (4 * rb + 1) * 16 + 4 * cb);
            __m128 r2 = _mm_loadu_ps(from + (4 * rb + 2) * 16 + 4 * cb);
            __m128 r3 = _mm_loadu_ps(from + (4 * rb + 3) * 16 + 4 * cb);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_storeu_ps(to + (4 * cb + 0) * 16 + 4 * rb, r0);
            _mm_storeu_ps(to + (4 * cb + 1) * 16 + 4 * rb, r1);
            _mm_storeu_ps(to + (4 * cb + 2) * 16 + 4 * rb, r2);
            _mm_storeu_ps(to + (4 * cb + 3) * 16 + 4 * rb, r3);
        }
    }
#else
    for (int j = 0; j < 16; ++j) {
        for (int s = 0; s < 16; ++s)
            to[j * 16 + s] = from[s * 16 + j];
    }
#endif
}

#endif

#if defined(__AVX2__)

// r[k][e] becomes r[e][k].
inline void Transpose8(__m256 (&r)[8])
{
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
    r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// The arithmetic of the version below, with the squares turned in registers: each 8 x 8 part of
// the input's part is turned and run through the stretches' recurrence at once, and each part of
// the outputs is completed and turned back on its way out.
void DcBlockKernel(float& x1, float& y1, const float* x, float* y)
{
    const __m256 a = _mm256_set1_ps(kDcA);
    const __m256 p = _mm256_set1_ps(kDcP);
    // The input's part: u = a x - a x1, row s (of 16) holding stretch s.
    alignas(32) float u[kBlock];
    {
        const __m256 first = _mm256_loadu_ps(x);
        const __m256 before = _mm256_blend_ps(
            _mm256_permutevar8x32_ps(first, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6)), _mm256_set1_ps(x1), 0x01);
        _mm256_store_ps(u, _mm256_sub_ps(_mm256_mul_ps(a, first), _mm256_mul_ps(a, before)));
        for (uint32_t i = 8; i < kBlock; i += 8) {
            const __m256 now = _mm256_loadu_ps(x + i);
            const __m256 prior = _mm256_loadu_ps(x + i - 1);
            _mm256_store_ps(u + i, _mm256_sub_ps(_mm256_mul_ps(a, now), _mm256_mul_ps(a, prior)));
        }
    }
    x1 = x[kBlock - 1];

    // z[j][s]: sample j of stretch s filtered from rest, eight stretches to a register.
    alignas(32) float z[kStretch * kStretches];
    for (int g = 0; g < 2; ++g) {
        __m256 carry = _mm256_setzero_ps();
        for (int h = 0; h < 2; ++h) {
            __m256 r[8];
            PF_KERNEL_UNROLL
            for (int k = 0; k < 8; ++k)
                r[k] = _mm256_load_ps(u + (8 * g + k) * kStretch + 8 * h);
            Transpose8(r);
            PF_KERNEL_UNROLL
            for (int k = 0; k < 8; ++k) {
                carry = _mm256_add_ps(r[k], _mm256_mul_ps(p, carry));
                _mm256_store_ps(z + (8 * h + k) * kStretches + 8 * g, carry);
            }
        }
    }
    // What each stretch starts from: the last output of the stretch before it.
    alignas(32) float start[kStretches];
    float previous = y1;
    for (int s = 0; s < kStretches; ++s) {
        start[s] = previous;
        previous = z[(kStretch - 1) * kStretches + s] + kPowers.p[kStretch - 1] * previous;
    }
    // Each stretch's outputs, back in sample order.
    for (int g = 0; g < 2; ++g) {
        const __m256 from = _mm256_load_ps(start + 8 * g);
        for (int h = 0; h < 2; ++h) {
            __m256 r[8];
            PF_KERNEL_UNROLL
            for (int k = 0; k < 8; ++k) {
                const int j = 8 * h + k;
                r[k] = _mm256_add_ps(_mm256_load_ps(z + j * kStretches + 8 * g),
                                     _mm256_mul_ps(_mm256_set1_ps(kPowers.p[j]), from));
            }
            Transpose8(r);
            PF_KERNEL_UNROLL
            for (int k = 0; k < 8; ++k)
                _mm256_storeu_ps(y + (8 * g + k) * kStretch + 8 * h, r[k]);
        }
    }
    y1 = y[kBlock - 1];
}

#else

// Each stretch of sixteen samples is filtered from rest, all stretches side by side; then every
// stretch is given what the samples before it left in the filter.
void DcBlockKernel(float& x1, float& y1, const float* x, float* y)
{
    constexpr float a = kDcA;
    constexpr float p = kDcP;
    // The input's part: u = a x - a x1.
    alignas(32) float u[kBlock];
    u[0] = a * x[0] - a * x1;
    PF_KERNEL_INDEPENDENT
    for (uint32_t i = 1; i < kBlock; ++i)
        u[i] = a * x[i] - a * x[i - 1];
    x1 = x[kBlock - 1];

    // z[j][s]: sample s x kStretch + j of the stretches filtered from rest.
    alignas(32) float ut[kStretch * kStretches];
    alignas(32) float z[kStretch * kStretches];
    Transpose16(u, ut);
    {
        float carry[kStretches] = {};
        for (int j = 0; j < kStretch; ++j) {
            const float* row = ut + j * kStretches;
            float* zRow = z + j * kStretches;
            PF_KERNEL_INDEPENDENT
            for (int s = 0; s < kStretches; ++s) {
                carry[s] = row[s] + p * carry[s];
                zRow[s] = carry[s];
            }
        }
    }
    // What each stretch starts from: the last output of the stretch before it.
    alignas(32) float start[kStretches];
    float previous = y1;
    for (int s = 0; s < kStretches; ++s) {
        start[s] = previous;
        previous = z[(kStretch - 1) * kStretches + s] + kPowers.p[kStretch - 1] * previous;
    }
    // Each stretch's outputs, still side by side, then back in sample order.
    alignas(32) float yt[kStretch * kStretches];
    for (int j = 0; j < kStretch; ++j) {
        const float w = kPowers.p[j];
        const float* zRow = z + j * kStretches;
        float* yRow = yt + j * kStretches;
        PF_KERNEL_INDEPENDENT
        for (int s = 0; s < kStretches; ++s)
            yRow[s] = zRow[s] + w * start[s];
    }
    Transpose16(yt, y);
    y1 = y[kBlock - 1];
}

#endif

// ---- Mixing and reading

void WetDryKernel(float wetGain, float dryGain, const float* dry, float* wet)
{
    PF_KERNEL_INDEPENDENT
    for (uint32_t i = 0; i < kBlock; ++i)
        wet[i] = wet[i] * wetGain + dry[i] * dryGain;
}

void InterpolateKernel(const float* r, float fraction, float* out, uint32_t n)
{
    PF_KERNEL_INDEPENDENT
    for (uint32_t k = 0; k < n; ++k)
        out[k] = (r[k + 1] - r[k]) * fraction + r[k];
}

void RotateKernel(const float* cosines, const float* sines, float x, float y, float gain, float* out)
{
    PF_KERNEL_INDEPENDENT
    for (uint32_t n = 0; n < kBlock; ++n)
        out[n] = gain * (x * sines[n] + cosines[n] * y);
}

void DelayBlockKernel(const DelayBlockRun& run)
{
    const float* rl = run.left;
    const float* rr = run.right;
    const float fl = run.leftFraction;
    const float fr = run.rightFraction;
    const float* x0 = run.x0;
    const float* x1 = run.x1;
    const float* dither = run.dither;
    const float feedback = run.feedback;
    const float wetGain = run.wetGain;
    const float dryGain = run.dryGain;
    float* toRight = run.toRight;
    float* toLeft = run.toLeft;
    float* out0 = run.out0;
    float* out1 = run.out1;
    const uint32_t n = run.n;
    PF_KERNEL_INDEPENDENT
    for (uint32_t k = 0; k < n; ++k) {
        const float l = (rl[k + 1] - rl[k]) * fl + rl[k];
        const float r = (rr[k + 1] - rr[k]) * fr + rr[k];
        const float in0 = x0[k];
        const float in1 = x1[k];
        const float t = dither[k] + feedback * r;
        toRight[k] = in0 + t;
        toLeft[k] = in1 + t;
        out0[k] = l * wetGain + in0 * dryGain;
        out1[k] = r * wetGain + in1 * dryGain;
    }
}

// ---- 16-bit frames

void StereoToPcm16Kernel(const float* left, const float* right, int16_t* frames, int& peakLeft, int& peakRight)
{
    int maxLeft = 0;
    int maxRight = 0;
#if defined(__AVX512F__) && defined(__AVX512BW__)
    // Sixteen frames a step. A value that is not a number converts to 0 under its mask; the rest,
    // limited above in float, convert to 32-bit integers (very negative ones to the smallest), the
    // saturating pack narrows them in frame order (within each quarter of the register), and
    // -32768 is lifted to -32767: the very frames of the steps below.
    const __m512 scale = _mm512_set1_ps(32767.0f);
    const __m512 top = _mm512_set1_ps(32767.0f);
    const auto convert = [&](const float* from) {
        const __m512 v = _mm512_mul_ps(_mm512_loadu_ps(from), scale);
        const __mmask16 number = _mm512_cmp_ps_mask(v, v, _CMP_ORD_Q);
        return _mm512_maskz_cvttps_epi32(number, _mm512_min_ps(v, top));
    };
    const __m512i bottom = _mm512_set1_epi16(-32767);
    __m512i peaks = _mm512_setzero_si512();
    for (uint32_t i = 0; i < kBlock; i += 16) {
        const __m512i l = convert(left + i);
        const __m512i r = convert(right + i);
        __m512i f = _mm512_packs_epi32(_mm512_unpacklo_epi32(l, r), _mm512_unpackhi_epi32(l, r));
        f = _mm512_max_epi16(f, bottom);
        _mm512_storeu_si512(frames + 2 * i, f);
        peaks = _mm512_max_epi16(peaks, _mm512_abs_epi16(f));
    }
    alignas(64) int16_t lanes[32];
    _mm512_store_si512(lanes, peaks);
    for (int k = 0; k < 32; k += 2) {
        maxLeft = lanes[k] > maxLeft ? lanes[k] : maxLeft;
        maxRight = lanes[k + 1] > maxRight ? lanes[k + 1] : maxRight;
    }
#elif defined(__AVX2__)
    // Eight frames a step: the clamped values fit 16 bits, so the saturating pack only narrows
    // them (within each half of the register, which keeps the frames in order); the magnitudes of
    // -32767 .. 32767 fit 16 bits too.
    const __m256 scale = _mm256_set1_ps(32767.0f);
    const __m256 top = _mm256_set1_ps(32767.0f);
    const __m256 bottom = _mm256_set1_ps(-32767.0f);
    const auto convert = [&](const float* from) {
        __m256 v = _mm256_mul_ps(_mm256_loadu_ps(from), scale);
        v = _mm256_and_ps(v, _mm256_cmp_ps(v, v, _CMP_EQ_OQ)); // not a number: 0
        v = _mm256_max_ps(_mm256_min_ps(v, top), bottom);
        return _mm256_cvttps_epi32(v);
    };
    __m256i peaks = _mm256_setzero_si256();
    for (uint32_t i = 0; i < kBlock; i += 8) {
        const __m256i l = convert(left + i);
        const __m256i r = convert(right + i);
        const __m256i f = _mm256_packs_epi32(_mm256_unpacklo_epi32(l, r), _mm256_unpackhi_epi32(l, r));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(frames + 2 * i), f);
        peaks = _mm256_max_epi16(peaks, _mm256_abs_epi16(f));
    }
    alignas(32) int16_t lanes[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), peaks);
    for (int k = 0; k < 16; k += 2) {
        maxLeft = lanes[k] > maxLeft ? lanes[k] : maxLeft;
        maxRight = lanes[k + 1] > maxRight ? lanes[k + 1] : maxRight;
    }
#elif defined(__SSE2__)
    // Four frames a step, as above.
    const __m128 scale = _mm_set1_ps(32767.0f);
    const __m128 top = _mm_set1_ps(32767.0f);
    const __m128 bottom = _mm_set1_ps(-32767.0f);
    const auto convert = [&](const float* from) {
        __m128 v = _mm_mul_ps(_mm_loadu_ps(from), scale);
        v = _mm_and_ps(v, _mm_cmpeq_ps(v, v)); // not a number: 0
        v = _mm_max_ps(_mm_min_ps(v, top), bottom);
        return _mm_cvttps_epi32(v);
    };
    __m128i peaks = _mm_setzero_si128();
    for (uint32_t i = 0; i < kBlock; i += 4) {
        const __m128i l = convert(left + i);
        const __m128i r = convert(right + i);
        const __m128i f = _mm_packs_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(frames + 2 * i), f);
        peaks = _mm_max_epi16(peaks, _mm_max_epi16(f, _mm_sub_epi16(_mm_setzero_si128(), f)));
    }
    alignas(16) int16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), peaks);
    for (int k = 0; k < 8; k += 2) {
        maxLeft = lanes[k] > maxLeft ? lanes[k] : maxLeft;
        maxRight = lanes[k + 1] > maxRight ? lanes[k + 1] : maxRight;
    }
#else
    const auto convert = [](float x) {
        float v = x * 32767.0f;
        v = v == v ? v : 0.0f;
        v = v < 32767.0f ? v : 32767.0f;
        v = v > -32767.0f ? v : -32767.0f;
        return static_cast<int16_t>(static_cast<int>(v));
    };
    for (uint32_t i = 0; i < kBlock; ++i) {
        const int16_t l = convert(left[i]);
        const int16_t r = convert(right[i]);
        frames[2 * i] = l;
        frames[2 * i + 1] = r;
        const int ml = l < 0 ? -l : l;
        const int mr = r < 0 ? -r : r;
        maxLeft = ml > maxLeft ? ml : maxLeft;
        maxRight = mr > maxRight ? mr : maxRight;
    }
#endif
    peakLeft = maxLeft;
    peakRight = maxRight;
}

} // namespace

extern const VectorKernels kSet;
const VectorKernels kSet = {
    .name = PF_KERNEL_SET_NAME,
    .recirculate = &RecirculateKernel,
    .combs = &CombsKernel,
    .allpassChain = &AllpassChainKernel,
    .noise = &NoiseKernel,
    .dcBlock = &DcBlockKernel,
    .wetDry = &WetDryKernel,
    .interpolate = &InterpolateKernel,
    .rotate = &RotateKernel,
    .delayBlock = &DelayBlockKernel,
    .stereoToPcm16 = &StereoToPcm16Kernel,
};

} // namespace PF_KERNEL_NAMESPACE
} // namespace pf

#undef PF_KERNEL_INDEPENDENT
#undef PF_KERNEL_UNROLL
#undef PF_KERNEL_SIXTEEN_APART
