/*
 * Mixes inlets to outlets through gates with gliding levels. For each outlet, Route sorts its
 * gates into settled and moving, has GlideLevels compute the moving levels for the whole block,
 * then sums the inlets. The levels persist between blocks, while runs_ is scratch space that each
 * outlet with moving gates overwrites.
 */
#include "modules/effects/PFMatrix.h"

#include "signal/Recipes.h"

namespace pf {

double MatrixFadeCoefficient(double fadeMilliseconds)
{
    const double t = 0.001 * Clamped(fadeMilliseconds, 0.0, PFMatrix::kMaxFadeTime);
    // Avoids dividing by zero. With c = 0 a lag step lands on its target at the first sample.
    if (t == 0.0)
        return 0.0;
    return OnePoleCoefficient(1.0 / t);
}

void GlideLevels(double c, int count, const bool* open, double* const* levels, double (*runs)[SGBlockLength])
{
    const double rest = 1.0 - c;
    // The levels are worked on in local copies and stored back after the last sample; count must
    // not exceed kMaxGlides.
    double v[kMaxGlides];
    bool up[kMaxGlides];
    for (int q = 0; q < count; ++q) {
        v[q] = *levels[q];
        up[q] = open[q];
    }
    for (uint32_t s = 0; s < SGBlockLength; ++s) {
        for (int q = 0; q < count; ++q) {
            double x = v[q];
            if (up[q]) {
                x = c * x + rest;
                // The snap ends the glide: the lag alone only creeps towards 1, and Route compares
                // with exactly 1.0 to see that a gate has settled. With c = 0.5 from 0, the level
                // after n samples is 1 - 2^-n, so it snaps at the 24th.
                if (x > 0.9999999)
                    x = 1.0;
            } else {
                x = c * x;
                if (x < 1e-7)
                    x = 0.0;
            }
            v[q] = x;
            runs[q][s] = x;
        }
    }
    for (int q = 0; q < count; ++q)
        *levels[q] = v[q];
}

} // namespace pf

void PFMatrix::Route(SGBoolProperty* gates, double* levels, int n)
{
    inlets_.Take(*this);
    if (fadeTime.TestAndClearChanged())
        c_ = pf::MatrixFadeCoefficient(fadeTime.Get());
    for (int j = 0; j < n; ++j) {
        // Each gate's value is read once. The levels still moving glide side by side first; then
        // the inlets are summed in order, a settled open gate copied or added unscaled and a
        // settled closed one left out (the first writes zeros).
        bool open[pf::kMaxGlides];
        // An outlet's n gates can all be moving at once, so n may not exceed kMaxGlides.
        bool moving[pf::kMaxGlides];
        bool glideOpen[pf::kMaxGlides];
        double* glide[pf::kMaxGlides];
        int count = 0;
        for (int i = 0; i < n; ++i) {
            // Gates are stored by inlet, so one outlet's gates lie n apart: for n = 4, inlet 2 to
            // outlet 1 is gate 9.
            const int k = n * i + j;
            open[i] = gates[k].Get();
            moving[i] = levels[k] != (open[i] ? 1.0 : 0.0);
            if (moving[i]) {
                glideOpen[count] = open[i];
                glide[count++] = &levels[k];
            }
        }
        if (count > 0)
            pf::GlideLevels(c_, count, glideOpen, glide, runs_);

        float* out = OutletSignal(j).Samples();
        int q = 0;
        for (int i = 0; i < n; ++i) {
            const float* in = inlets_.Inlet(i).Samples();
            const bool first = i == 0;
            if (moving[i]) {
                // The runs are packed in the order the moving gates were collected, so q advances
                // only here and both loops must visit the inlets in the same order. If only inlets
                // 0 and 3 are moving, they use runs 0 and 1.
                const double* level = runs_[q++];
                if (first) {
                    for (uint32_t s = 0; s < SGBlockLength; ++s)
                        out[s] = static_cast<float>(in[s] * level[s]);
                } else {
                    for (uint32_t s = 0; s < SGBlockLength; ++s)
                        out[s] += static_cast<float>(in[s] * level[s]);
                }
            } else if (open[i]) {
                if (first) {
                    for (uint32_t s = 0; s < SGBlockLength; ++s)
                        out[s] = in[s];
                } else {
                    _Pragma("GCC ivdep")
                    for (uint32_t s = 0; s < SGBlockLength; ++s)
                        out[s] += in[s];
                }
            } else if (first) {
                for (uint32_t s = 0; s < SGBlockLength; ++s)
                    out[s] = 0.0f;
            }
        }
    }
}
