#pragma once
// A 32-bit millisecond clock that wraps about every 49.7 days, and wrap-safe comparisons of
// its stamps. Stamps are only ever compared through these helpers.
//
// Code that reads the time where a test must decide it (the engine's MIDI dispatch and meter
// ring) asks an MsClock: the program's is the monotonic clock, a test's one it sets by hand.

#include <atomic>
#include <cstdint>

namespace pf {

// Milliseconds of the monotonic clock, modulo 2^32.
uint32_t ms32();

// The time as code that may be given another clock reads it. Now() may be called from any thread.
class MsClock {
public:
    virtual ~MsClock() = default;
    virtual uint32_t Now() const = 0;
};

// ms32(): the clock of the program.
const MsClock& SystemMsClock();

// A clock that stands where it was set.
class ManualMsClock final : public MsClock {
public:
    explicit ManualMsClock(uint32_t now = 0) : now_(now) {}
    uint32_t Now() const override { return now_.load(std::memory_order_relaxed); }
    void Set(uint32_t now) { now_.store(now, std::memory_order_relaxed); }
    void Advance(uint32_t ms) { now_.fetch_add(ms, std::memory_order_relaxed); }

private:
    std::atomic<uint32_t> now_;
};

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
