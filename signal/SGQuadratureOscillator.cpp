#include "signal/SGQuadratureOscillator.h"

#include <bit>

#include "signal/VectorKernels.h"

namespace pf {

void QuadratureBlock::TakePowers(float sinW, float cosW)
{
    // Repeated products in double precision: after SGBlockLength of them the error is some 1e-14,
    // far below what single precision keeps.
    const double c = cosW;
    const double s = sinW;
    double re = c;
    double im = s;
    for (uint32_t n = 0; n < SGBlockLength; ++n) {
        cos_[n] = static_cast<float>(re);
        sin_[n] = static_cast<float>(im);
        const double nextRe = re * c - im * s;
        im = re * s + im * c;
        re = nextRe;
    }
    sinW_ = sinW;
    cosW_ = cosW;
    prepared_ = true;
}

void QuadratureBlock::Process(SGQuadratureOscillator& oscillator, SGSignal& signal, float gain)
{
    if (!prepared_ || std::bit_cast<uint32_t>(oscillator.sinW) != std::bit_cast<uint32_t>(sinW_) ||
        std::bit_cast<uint32_t>(oscillator.cosW) != std::bit_cast<uint32_t>(cosW_))
        TakePowers(oscillator.sinW, oscillator.cosW);
    const float x = oscillator.x;
    const float y = oscillator.y;
    // As the recurrence writes y' = x sin w + cos w y, with the n-th power for the step.
    Kernels().rotate(cos_, sin_, x, y, gain, signal.Samples());
    constexpr uint32_t last = SGBlockLength - 1;
    oscillator.x = cos_[last] * x - sin_[last] * y;
    oscillator.y = x * sin_[last] + cos_[last] * y;
}

} // namespace pf
