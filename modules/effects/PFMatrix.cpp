#include "modules/effects/PFMatrix.h"

#include "signal/Recipes.h"

namespace pf {

double MatrixFadeCoefficient(double fadeMilliseconds)
{
    const double t = 0.001 * Clamped(fadeMilliseconds, 0.0, PFMatrix::kMaxFadeTime);
    if (t == 0.0)
        return 0.0;
    return OnePoleCoefficient(1.0 / t);
}

void MatrixGateStep(double& level, bool open, double c, const float* in, float* out, bool first)
{
    if (open && level == 1.0) {
        if (first) {
            for (uint32_t s = 0; s < SGBlockLength; ++s)
                out[s] = in[s];
        } else {
            _Pragma("GCC ivdep")
            for (uint32_t s = 0; s < SGBlockLength; ++s)
                out[s] += in[s];
        }
        return;
    }
    if (!open && level == 0.0) {
        if (first) {
            for (uint32_t s = 0; s < SGBlockLength; ++s)
                out[s] = 0.0f;
        }
        return;
    }
    // Moving: per sample the level takes one lag step, snapping to its end once within reach.
    const double rest = 1.0 - c;
    double v = level;
    for (uint32_t s = 0; s < SGBlockLength; ++s) {
        if (open) {
            v = c * v + rest;
            if (v > 0.9999999)
                v = 1.0;
        } else {
            v = c * v;
            if (v < 1e-7)
                v = 0.0;
        }
        const float x = static_cast<float>(in[s] * v);
        if (first)
            out[s] = x;
        else
            out[s] += x;
    }
    level = v;
}

} // namespace pf

void PFMatrix::Route(SGBoolProperty* gates, double* levels, int n)
{
    inlets_.Take(*this);
    if (fadeTime.TestAndClearChanged())
        c_ = pf::MatrixFadeCoefficient(fadeTime.Get());
    for (int j = 0; j < n; ++j) {
        float* out = OutletSignal(j).Samples();
        for (int i = 0; i < n; ++i) {
            const int k = n * i + j;
            pf::MatrixGateStep(levels[k], gates[k].Get(), c_, inlets_.Inlet(i).Samples(), out, i == 0);
        }
    }
}
