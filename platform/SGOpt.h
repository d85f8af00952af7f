#pragma once
// The two optimised routines the signal layer leans on: an interpolated table lookup and a
// float-to-int truncation toward zero. Inline, so hot loops compile them in place.

#include <cassert>
#include <cstdint>

// The value interpolated between table[i] and table[i + 1], where i is the integer part of
// position. position must lie in [0, N] for a table of N entries plus its guard entry at N, so
// that i + 1 never reaches past the guard; at exactly N it returns the guard entry.
inline float SGInterpLookup(const float* table, float position)
{
    assert(position >= 0.0f);
    const int32_t i = static_cast<int32_t>(position);
    const float fraction = position - static_cast<float>(i);
    const float a = table[i];
    if (fraction == 0.0f)
        return a; // exact entry; at the guard position N this never reads N + 1
    return a + fraction * (table[i + 1] - a);
}

// Float to int, toward zero (1.7 -> 1, -1.7 -> -1).
inline int32_t SGTruncate(float value)
{
    return static_cast<int32_t>(value);
}
