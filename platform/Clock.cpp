/*
 * Turns the steady clock into a wrapping 32-bit millisecond stamp, readable directly or through
 * one shared MsClock object.
 */
#include "platform/Clock.h"

#include <chrono>

namespace pf {

uint32_t ms32()
{
    using namespace std::chrono;
    const auto now = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    // Keeps the low 32 bits: 4294967301 ms becomes 5.
    return static_cast<uint32_t>(static_cast<uint64_t>(now));
}

namespace {

class SteadyMsClock final : public MsClock {
public:
    uint32_t Now() const override { return ms32(); }
};

} // namespace

const MsClock& SystemMsClock()
{
    static const SteadyMsClock clock;
    return clock;
}

} // namespace pf
