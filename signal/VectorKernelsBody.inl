// The kernels of signal/VectorKernels.h, compiled once per instruction set by the unit that
// includes this file after defining PF_KERNEL_NAMESPACE (the namespace of its set) and
// PF_KERNEL_SET_NAME. The vector width follows the unit's instruction set: AVX2 (eight floats a
// step), SSE2 (four), else plain loops. Every sample takes the same operations in the same order
// at every width.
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

// The block's seeds, each the one before it stepped once: the first kLanes by their jumps from the
// seed, the rest kLanes steps after the seed kLanes before them.
void Seeds(uint32_t seed, uint32_t* seeds)
{
    for (int i = 0; i < kLanes; ++i)
        seeds[i] = kFirstJumps.a[i] * seed + kFirstJumps.c[i];
#if defined(__AVX2__)
    const __m256i a = _mm256_set1_epi32(static_cast<int>(kLaneJump.a));
    const __m256i c = _mm256_set1_epi32(static_cast<int>(kLaneJump.c));
    for (uint32_t i = kLanes; i < kBlock; i += 8) {
        const __m256i s = _mm256_load_si256(reinterpret_cast<const __m256i*>(seeds + i - kLanes));
        _mm256_store_si256(reinterpret_cast<__m256i*>(seeds + i), _mm256_add_epi32(_mm256_mullo_epi32(s, a), c));
    }
#elif defined(__SSE2__)
    // 32-bit products from the two 32 x 32 -> 64 multiplies SSE2 has.
    const __m128i a = _mm_set1_epi32(static_cast<int>(kLaneJump.a));
    const __m128i c = _mm_set1_epi32(static_cast<int>(kLaneJump.c));
    const __m128i aOdd = _mm_srli_epi64(a, 32);
    for (uint32_t i = kLanes; i < kBlock; i += 4) {
        const __m128i s = _mm_load_si128(reinterpret_cast<const __m128i*>(seeds + i - kLanes));
        const __m128i even = _mm_mul_epu32(s, a);
        const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(s, 32), aOdd);
        const __m128i product = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                                   _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
        _mm_store_si128(reinterpret_cast<__m128i*>(seeds + i), _mm_add_epi32(product, c));
    }
#else
    for (uint32_t i = kLanes; i < kBlock; ++i)
        seeds[i] = seeds[i - kLanes] * kLaneJump.a + kLaneJump.c;
#endif
}

inline int32_t Bits(uint32_t seed)
{
    return static_cast<int32_t>((seed >> 16) & 0x7FFFu);
}

template <bool withBase>
void NoiseValues(const uint32_t* seeds, NoiseFormula formula, double step, double offset, const float* base,
                 float* out)
{
    if (formula == NoiseFormula::ExactInFloat) {
        const float stepF = static_cast<float>(step);
        const float shift = static_cast<float>(offset);
        PF_KERNEL_INDEPENDENT
        for (uint32_t i = 0; i < kBlock; ++i) {
            const float v = static_cast<float>(Bits(seeds[i])) * stepF + shift;
            out[i] = withBase ? base[i] + v : v;
        }
        return;
    }
    if (formula == NoiseFormula::Generic) {
        for (uint32_t i = 0; i < kBlock; ++i) {
            const float v = static_cast<float>(Bits(seeds[i]) * (1.0 / 32768.0) * step + offset);
            out[i] = withBase ? base[i] + v : v;
        }
        return;
    }
#if defined(__AVX2__)
    const __m256i mask = _mm256_set1_epi32(0x7FFF);
    const __m256d stepV = _mm256_set1_pd(step);
    const __m256d offsetV = _mm256_set1_pd(offset);
    for (uint32_t i = 0; i < kBlock; i += 8) {
        const __m256i v = _mm256_and_si256(
            _mm256_srli_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(seeds + i)), 16), mask);
        const __m256d low = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(v)), stepV), offsetV);
        const __m256d high =
            _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1)), stepV), offsetV);
        __m256 values = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(low)), _mm256_cvtpd_ps(high), 1);
        if (withBase)
            values = _mm256_add_ps(_mm256_loadu_ps(base + i), values);
        _mm256_storeu_ps(out + i, values);
    }
#elif defined(__SSE2__)
    const __m128i mask = _mm_set1_epi32(0x7FFF);
    const __m128d stepV = _mm_set1_pd(step);
    const __m128d offsetV = _mm_set1_pd(offset);
    for (uint32_t i = 0; i < kBlock; i += 4) {
        const __m128i v = _mm_and_si128(_mm_srli_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(seeds + i)), 16), mask);
        const __m128d low = _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(v), stepV), offsetV);
        const __m128d high =
            _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2))), stepV), offsetV);
        __m128 values = _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
        if (withBase)
            values = _mm_add_ps(_mm_loadu_ps(base + i), values);
        _mm_storeu_ps(out + i, values);
    }
#else
    for (uint32_t i = 0; i < kBlock; ++i) {
        const float v = static_cast<float>(Bits(seeds[i]) * step + offset);
        out[i] = withBase ? base[i] + v : v;
    }
#endif
}

uint32_t NoiseKernel(uint32_t seed, NoiseFormula formula, double step, double offset, const float* base, float* out)
{
    alignas(32) uint32_t seeds[kBlock];
    Seeds(seed, seeds);
    if (base != nullptr)
        NoiseValues<true>(seeds, formula, step, offset, base, out);
    else
        NoiseValues<false>(seeds, formula, step, offset, nullptr, out);
    return seeds[kBlock - 1] * kMultiplier + kIncrement;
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

// to[j][s] = from[s][j] for a 16 x 16 square of floats, both rows of 16 (from and to need no
// alignment).
void Transpose16(const float* from, float* to)
{
#if defined(__AVX2__)
    for (int rb = 0; rb < 2; ++rb) {
        for (int cb = 0; cb < 2; ++cb) {
            const float* f = from + (8 * rb) * 16 + 8 * cb;
            __m256 r0 = _mm256_loadu_ps(f + 0 * 16), r1 = _mm256_loadu_ps(f + 1 * 16);
            __m256 r2 = _mm256_loadu_ps(f + 2 * 16), r3 = _mm256_loadu_ps(f + 3 * 16);
            __m256 r4 = _mm256_loadu_ps(f + 4 * 16), r5 = _mm256_loadu_ps(f + 5 * 16);
            __m256 r6 = _mm256_loadu_ps(f + 6 * 16), r7 = _mm256_loadu_ps(f + 7 * 16);
            const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
            const __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
            const __m256 t4 = _mm256_unpacklo_ps(r4, r5), t5 = _mm256_unpackhi_ps(r4, r5);
            const __m256 t6 = _mm256_unpacklo_ps(r6, r7), t7 = _mm256_unpackhi_ps(r6, r7);
            const __m256 u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
            const __m256 u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
            const __m256 u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
            const __m256 u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
            const __m256 u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
            const __m256 u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
            const __m256 u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
            const __m256 u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
            float* t = to + (8 * cb) * 16 + 8 * rb;
            _mm256_storeu_ps(t + 0 * 16, _mm256_permute2f128_ps(u0, u4, 0x20));
            _mm256_storeu_ps(t + 1 * 16, _mm256_permute2f128_ps(u1, u5, 0x20));
            _mm256_storeu_ps(t + 2 * 16, _mm256_permute2f128_ps(u2, u6, 0x20));
            _mm256_storeu_ps(t + 3 * 16, _mm256_permute2f128_ps(u3, u7, 0x20));
            _mm256_storeu_ps(t + 4 * 16, _mm256_permute2f128_ps(u0, u4, 0x31));
            _mm256_storeu_ps(t + 5 * 16, _mm256_permute2f128_ps(u1, u5, 0x31));
            _mm256_storeu_ps(t + 6 * 16, _mm256_permute2f128_ps(u2, u6, 0x31));
            _mm256_storeu_ps(t + 7 * 16, _mm256_permute2f128_ps(u3, u7, 0x31));
        }
    }
#elif defined(__SSE2__)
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

// ---- 16-bit frames

void StereoToPcm16Kernel(const float* left, const float* right, int16_t* frames, int& peakLeft, int& peakRight)
{
    int maxLeft = 0;
    int maxRight = 0;
#if defined(__AVX2__)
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
    PF_KERNEL_SET_NAME, &RecirculateKernel, &CombsKernel,     &NoiseKernel, &DcBlockKernel,
    &WetDryKernel,      &InterpolateKernel, &StereoToPcm16Kernel,
};

} // namespace PF_KERNEL_NAMESPACE
} // namespace pf

#undef PF_KERNEL_INDEPENDENT
