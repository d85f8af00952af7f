#pragma once
// A 32-bit millisecond clock that wraps about every 49.7 days, and wrap-safe comparisons of
// its stamps. Stamps are only ever compared through these helpers.

#include <cstdint>

namespace pf {

// Milliseconds of the monotonic clock, modulo 2^32.
uint32_t ms32();

// Signed distance a - b in milliseconds, right across a wrap while |a - b| < 2^31.
inline int32_t MsDiff(uint32_t a, uint32_t b)
{
    return static_cast<int32_t>(a - b);
}

// True when stamp a is earlier than stamp b.
inline bool MsBefore(uint32_t a, uint32_t b)
{
    return MsDiff(a, b) < 0;
}

// True when stamp a is at or before stamp b.
inline bool MsAtOrBefore(uint32_t a, uint32_t b)
{
    return MsDiff(a, b) <= 0;
}

} // namespace pf
