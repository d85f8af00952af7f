#pragma once
// Step patterns kept as bit words (bit n set: step n sounds) and their
// rotation: one step earlier moves bit 0 round to the last step, one step later
// moves the last step round to bit 0. Bits above the pattern's steps are
// dropped.

#include <cstdint>

namespace pf {

inline uint32_t RotatedSteps(uint32_t word, int steps, bool earlier)
{
    const uint32_t mask = steps >= 32 ? 0xFFFFFFFFu : ((1u << steps) - 1u);
    const uint32_t w = word & mask;
    const uint32_t last = 1u << (steps - 1);
    return earlier ? ((w >> 1) | ((w & 1u) != 0 ? last : 0u)) : (((w << 1) & mask) | ((w & last) != 0 ? 1u : 0u));
}

} // namespace pf
