/*
 * Multiplies a block by a stepping value, replacing the output or adding to it; while steps are
 * left it advances once per sample, otherwise one value serves the whole block.
 */
#include "signal/SGVInterp.h"

void SGVInterp::Multiply(const SGSignal& in, SGSignal& out)
{
    const float* x = in.Samples();
    float* y = out.Samples();
    if (stepsLeft <= 0) {
        const double v = value;
        _Pragma("GCC ivdep")
        for (uint32_t i = 0; i < SGBlockLength; ++i)
            y[i] = static_cast<float>(x[i] * v);
        return;
    }
    for (uint32_t i = 0; i < SGBlockLength; ++i) {
        // Advance comes before the product, so sample 0 already uses the value after this block's
        // first step.
        Advance();
        y[i] = static_cast<float>(x[i] * value);
    }
}

void SGVInterp::MultiplyAdd(const SGSignal& in, SGSignal& out)
{
    const float* x = in.Samples();
    float* y = out.Samples();
    if (stepsLeft <= 0) {
        const double v = value;
        _Pragma("GCC ivdep")
        for (uint32_t i = 0; i < SGBlockLength; ++i)
            y[i] = static_cast<float>(y[i] + x[i] * v);
        return;
    }
    for (uint32_t i = 0; i < SGBlockLength; ++i) {
        Advance();
        y[i] = static_cast<float>(y[i] + x[i] * value);
    }
}
