#include "signal/SGNoise.h"

#include <atomic>
#include <cmath>
#include <ctime>

#include "signal/VectorKernels.h"

namespace {
std::atomic<int64_t> fixedSeconds{-1};
} // namespace

namespace {

// Whether v x scale / 32768 + offset is exact in float arithmetic for every v of 0 .. 32767: the
// scale a power of two and the offset a whole multiple of the step, not too far from it. Then the
// float computation gives the very values of the double one (the -1 .. 1 noise's parameters are
// such).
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

// The block's values, exactly those of SGBlockLength calls of Next; the kernel computes the seeds of
// a block many lanes apart, which vectorises where the one-step recurrence cannot. v x (1 / 32768)
// x scale is one rounding of the exact product, so v x (scale / 32768) with the quotient exact (a
// power-of-two division, unless it falls below the normal range) gives the same double. Writes the
// values to out, or adds them to base into out.
void Run(SGNoise& noise, const float* base, float* out)
{
    const double scale = noise.scale;
    const double offset = noise.offset;
    pf::NoiseFormula formula = pf::NoiseFormula::Generic;
    double step = scale;
    if (ExactInFloat(scale, offset)) {
        formula = pf::NoiseFormula::ExactInFloat;
        step = scale / 32768.0;
    } else if (std::isfinite(scale) && std::fabs(scale) > 1e-290) {
        formula = pf::NoiseFormula::StepInDouble;
        step = scale / 32768.0;
    }
    noise.seed = static_cast<int32_t>(
        pf::Kernels().noise(static_cast<uint32_t>(noise.seed), formula, step, offset, base, out));
}

} // namespace

void SGNoise::Generate(SGSignal& signal)
{
    Run(*this, nullptr, signal.Samples());
}

void SGNoise::AddTo(SGSignal& signal)
{
    Run(*this, signal.Samples(), signal.Samples());
}

void SGNoise::AddTo(const SGSignal& in, SGSignal& out)
{
    Run(*this, in.Samples(), out.Samples());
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
