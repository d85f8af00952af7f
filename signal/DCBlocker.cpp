#include "signal/DCBlocker.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

void DCBlockerProcess(DCBlockerState& state, const SGSignal& in, SGSignal& out)
{
    const float* x = in.Samples();
    float* y = out.Samples();
    DCBlockerState s = state;
    for (uint32_t i = 0; i < SGBlockLength; ++i)
        y[i] = DCBlockerStep(s, x[i]);
    state = s;
}

namespace {

constexpr int kStretches = 16;
constexpr int kStretch = SGBlockLength / kStretches;
static_assert(kStretches * kStretch == SGBlockLength);

// p^(j + 1) for j = 0 .. kStretch - 1: what a value left in the filter weighs j + 1 samples later.
struct Powers {
    float p[kStretch];
    Powers()
    {
        double v = 1.0;
        for (int j = 0; j < kStretch; ++j) {
            v *= static_cast<double>(0.999655f);
            p[j] = static_cast<float>(v);
        }
    }
};

#if defined(__SSE2__)
// ut[j][s] = u[s x kStretch + j]: sixteen 4 x 4 transposes.
void Transpose16(const float* from, float* to)
{
    for (int rb = 0; rb < 4; ++rb) {
        for (int cb = 0; cb < 4; ++cb) {
            __m128 r0 = _mm_load_ps(from + (4 * rb + 0) * 16 + 4 * cb);
            __m128 r1 = _mm_load_ps(from + (4 * rb + 1) * 16 + 4 * cb);
            __m128 r2 = _mm_load_ps(from + (4 * rb + 2) * 16 + 4 * cb);
            __m128 r3 = _mm_load_ps(from + (4 * rb + 3) * 16 + 4 * cb);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_store_ps(to + (4 * cb + 0) * 16 + 4 * rb, r0);
            _mm_store_ps(to + (4 * cb + 1) * 16 + 4 * rb, r1);
            _mm_store_ps(to + (4 * cb + 2) * 16 + 4 * rb, r2);
            _mm_store_ps(to + (4 * cb + 3) * 16 + 4 * rb, r3);
        }
    }
}
#endif

} // namespace

void DCBlockerProcessBlock(DCBlockerState& state, const SGSignal& in, SGSignal& out)
{
    static_assert(kStretches == 16 && kStretch == 16, "the block is a 16 x 16 square");
    constexpr float a = 0.999827f;
    constexpr float p = 0.999655f;
    static const Powers powers;
    const float* x = in.Samples();
    float* y = out.Samples();

    // The input's part: u = a x - a x1.
    alignas(16) float u[SGBlockLength];
    u[0] = a * x[0] - a * state.x1;
    _Pragma("GCC ivdep")
    for (uint32_t i = 1; i < SGBlockLength; ++i)
        u[i] = a * x[i] - a * x[i - 1];
    state.x1 = x[SGBlockLength - 1];

    // Every stretch from rest, all stretches side by side: z[j][s] for sample s x kStretch + j.
    alignas(16) float ut[kStretch][kStretches];
    alignas(16) float z[kStretch][kStretches];
#if defined(__SSE2__)
    Transpose16(u, &ut[0][0]);
    {
        const __m128 pv = _mm_set1_ps(p);
        __m128 c0 = _mm_setzero_ps(), c1 = c0, c2 = c0, c3 = c0;
        for (int j = 0; j < kStretch; ++j) {
            c0 = _mm_add_ps(_mm_load_ps(&ut[j][0]), _mm_mul_ps(pv, c0));
            c1 = _mm_add_ps(_mm_load_ps(&ut[j][4]), _mm_mul_ps(pv, c1));
            c2 = _mm_add_ps(_mm_load_ps(&ut[j][8]), _mm_mul_ps(pv, c2));
            c3 = _mm_add_ps(_mm_load_ps(&ut[j][12]), _mm_mul_ps(pv, c3));
            _mm_store_ps(&z[j][0], c0);
            _mm_store_ps(&z[j][4], c1);
            _mm_store_ps(&z[j][8], c2);
            _mm_store_ps(&z[j][12], c3);
        }
    }
#else
    for (int j = 0; j < kStretch; ++j) {
        for (int s = 0; s < kStretches; ++s)
            ut[j][s] = u[s * kStretch + j];
    }
    float carry[kStretches] = {};
    for (int j = 0; j < kStretch; ++j) {
        for (int s = 0; s < kStretches; ++s) {
            carry[s] = ut[j][s] + p * carry[s];
            z[j][s] = carry[s];
        }
    }
#endif
    // What each stretch starts from: the last output of the stretch before it.
    alignas(16) float start[kStretches];
    float previous = state.y1;
    for (int s = 0; s < kStretches; ++s) {
        start[s] = previous;
        previous = z[kStretch - 1][s] + powers.p[kStretch - 1] * previous;
    }
    // Each stretch's outputs, still side by side, then back in sample order.
    alignas(16) float yt[kStretch][kStretches];
    for (int j = 0; j < kStretch; ++j) {
        const float w = powers.p[j];
        for (int s = 0; s < kStretches; ++s)
            yt[j][s] = z[j][s] + w * start[s];
    }
#if defined(__SSE2__)
    Transpose16(&yt[0][0], y); // signals are aligned for vectors
#else
    for (int j = 0; j < kStretch; ++j) {
        for (int s = 0; s < kStretches; ++s)
            y[s * kStretch + j] = yt[j][s];
    }
#endif
    state.y1 = y[SGBlockLength - 1];
}
