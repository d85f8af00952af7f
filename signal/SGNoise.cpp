#include "signal/SGNoise.h"

#include <atomic>
#include <ctime>

namespace {
std::atomic<int64_t> fixedSeconds{-1};
} // namespace

namespace {

constexpr uint32_t kMultiplier = 1103515245u;
constexpr uint32_t kIncrement = 12345u;
constexpr int kLanes = 8;

// The generator's step taken kLanes times at once: seed' = A seed + C.
constexpr uint32_t JumpMultiplier()
{
    uint32_t a = 1;
    for (int i = 0; i < kLanes; ++i)
        a *= kMultiplier;
    return a;
}
constexpr uint32_t JumpIncrement()
{
    uint32_t c = 0;
    for (int i = 0; i < kLanes; ++i)
        c = c * kMultiplier + kIncrement;
    return c;
}

// The block's values, exactly those of SGBlockLength calls of Next: the seeds of a block are
// computed kLanes apart (each lane jumps kLanes steps at once), which vectorises where the
// one-step recurrence cannot.
template <typename Store>
void Run(SGNoise& noise, Store store)
{
    uint32_t seeds[SGBlockLength];
    uint32_t s = static_cast<uint32_t>(noise.seed);
    for (int i = 0; i < kLanes; ++i) {
        seeds[i] = s;
        s = s * kMultiplier + kIncrement;
    }
    constexpr uint32_t a = JumpMultiplier();
    constexpr uint32_t c = JumpIncrement();
    for (uint32_t i = kLanes; i < SGBlockLength; ++i)
        seeds[i] = seeds[i - kLanes] * a + c;
    noise.seed = static_cast<int32_t>(seeds[SGBlockLength - 1] * kMultiplier + kIncrement);
    const double scale = noise.scale;
    const double offset = noise.offset;
    for (uint32_t i = 0; i < SGBlockLength; ++i) {
        const int32_t v = static_cast<int32_t>((seeds[i] >> 16) & 0x7FFF);
        store(i, static_cast<float>(v * (1.0 / 32768.0) * scale + offset));
    }
}

} // namespace

void SGNoise::Generate(SGSignal& signal)
{
    float* x = signal.Samples();
    Run(*this, [x](uint32_t i, float v) { x[i] = v; });
}

void SGNoise::AddTo(SGSignal& signal)
{
    float* x = signal.Samples();
    Run(*this, [x](uint32_t i, float v) { x[i] += v; });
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
