#include "signal/SGNoise.h"

#include <atomic>
#include <cmath>
#include <ctime>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
std::atomic<int64_t> fixedSeconds{-1};
} // namespace

namespace {

constexpr uint32_t kMultiplier = 1103515245u;
constexpr uint32_t kIncrement = 12345u;
// Seeds are computed this many steps apart, so that as many independent lanes run side by side.
constexpr int kLanes = 32;

// The generator's step taken n times at once: seed' = A seed + C.
struct Jump {
    uint32_t a = 1;
    uint32_t c = 0;
};
constexpr Jump JumpOf(int n)
{
    Jump j;
    for (int i = 0; i < n; ++i) {
        j.a *= kMultiplier;
        j.c = j.c * kMultiplier + kIncrement;
    }
    return j;
}
// The jumps to each of the first kLanes seeds, so that they need no chain of steps either.
struct FirstJumps {
    uint32_t a[kLanes];
    uint32_t c[kLanes];
    constexpr FirstJumps() : a(), c()
    {
        for (int i = 0; i < kLanes; ++i) {
            a[i] = JumpOf(i).a;
            c[i] = JumpOf(i).c;
        }
    }
};
constexpr FirstJumps kFirstJumps;

// Whether v x scale / 32768 + offset is exact in float arithmetic for every v of 0 .. 32767: the
// scale a power of two and the offset a whole multiple of the step, not too far from it. Then the
// float computation gives the very values of the double one (the dither sources' and the -1 .. 1
// noise's parameters are such).
bool ExactInFloat(double scale, double offset)
{
    int exponent = 0;
    if (!(scale > 0.0) || std::frexp(scale, &exponent) != 0.5)
        return false;
    const double step = scale / 32768.0;
    const double steps = offset / step;
    return std::trunc(steps) == steps && std::fabs(steps) <= 8388608.0 - 32768.0 &&
           static_cast<double>(static_cast<float>(step)) == step;
}

// The block's values, exactly those of SGBlockLength calls of Next: the seeds of a block are
// computed kLanes apart (each lane jumps kLanes steps at once), which vectorises where the
// one-step recurrence cannot. v x (1 / 32768) x scale is one rounding of the exact product, so
// v x (scale / 32768) with the quotient exact (a power-of-two division) gives the same double.
// Writes the block's values to out, or adds them to it.
void Run(SGNoise& noise, float* out, bool add)
{
    const auto store = [out, add](uint32_t i, float v) {
        if (add)
            out[i] += v;
        else
            out[i] = v;
    };
    alignas(16) uint32_t seeds[SGBlockLength];
    const uint32_t s = static_cast<uint32_t>(noise.seed);
    for (int i = 0; i < kLanes; ++i)
        seeds[i] = kFirstJumps.a[i] * s + kFirstJumps.c[i];
    constexpr uint32_t a = JumpOf(kLanes).a;
    constexpr uint32_t c = JumpOf(kLanes).c;
#if defined(__SSE2__)
    {
        // 32-bit products from the two 32 x 32 -> 64 multiplies SSE2 has.
        const __m128i av = _mm_set1_epi32(static_cast<int>(a));
        const __m128i cv = _mm_set1_epi32(static_cast<int>(c));
        const __m128i aOdd = _mm_srli_epi64(av, 32);
        for (uint32_t i = kLanes; i < SGBlockLength; i += 4) {
            const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(seeds + i - kLanes));
            const __m128i even = _mm_mul_epu32(x, av);
            const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(x, 32), aOdd);
            const __m128i product = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                                       _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
            _mm_store_si128(reinterpret_cast<__m128i*>(seeds + i), _mm_add_epi32(product, cv));
        }
    }
#else
    for (uint32_t i = kLanes; i < SGBlockLength; ++i)
        seeds[i] = seeds[i - kLanes] * a + c;
#endif
    noise.seed = static_cast<int32_t>(seeds[SGBlockLength - 1] * kMultiplier + kIncrement);
    const double scale = noise.scale;
    const double offset = noise.offset;
    if (ExactInFloat(scale, offset)) {
        const float step = static_cast<float>(scale / 32768.0);
        const float shift = static_cast<float>(offset);
        for (uint32_t i = 0; i < SGBlockLength; ++i)
            store(i, static_cast<float>(static_cast<int32_t>((seeds[i] >> 16) & 0x7FFF)) * step + shift);
        return;
    }
    int exponent = 0;
    const bool exactStep = std::frexp(scale, &exponent) != 0.0 && std::fabs(scale) > 1e-290;
    if (!exactStep) {
        for (uint32_t i = 0; i < SGBlockLength; ++i) {
            const int32_t v = static_cast<int32_t>((seeds[i] >> 16) & 0x7FFF);
            store(i, static_cast<float>(v * (1.0 / 32768.0) * scale + offset));
        }
        return;
    }
    const double step = scale / 32768.0;
#if defined(__SSE2__)
    const __m128i mask = _mm_set1_epi32(0x7FFF);
    const __m128d stepv = _mm_set1_pd(step);
    const __m128d offsetv = _mm_set1_pd(offset);
    for (uint32_t i = 0; i < SGBlockLength; i += 4) {
        const __m128i v = _mm_and_si128(_mm_srli_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(seeds + i)), 16), mask);
        const __m128d low = _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(v), stepv), offsetv);
        const __m128d high = _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2))), stepv), offsetv);
        const __m128 values = _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
        float* to = out + i;
        _mm_storeu_ps(to, add ? _mm_add_ps(_mm_loadu_ps(to), values) : values);
    }
#else
    for (uint32_t i = 0; i < SGBlockLength; ++i)
        store(i, static_cast<float>(static_cast<int32_t>((seeds[i] >> 16) & 0x7FFF) * step + offset));
#endif
}

} // namespace

void SGNoise::Generate(SGSignal& signal)
{
    float* x = signal.Samples();
    Run(*this, x, false);
}

void SGNoise::AddTo(SGSignal& signal)
{
    float* x = signal.Samples();
    Run(*this, x, true);
}

int32_t SGNoiseSeedFromClock()
{
    const int64_t fixed = fixedSeconds.load(std::memory_order_relaxed);
    const uint32_t seconds = static_cast<uint32_t>(fixed >= 0 ? fixed : static_cast<int64_t>(std::time(nullptr)));
    return static_cast<int32_t>((seconds & 0x7FFFu) << 16);
}

void pf::SetNoiseSeedSeconds(int64_t seconds)
{
    fixedSeconds.store(seconds < 0 ? -1 : seconds, std::memory_order_relaxed);
}
