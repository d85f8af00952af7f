#pragma once
// Uniform noise from a linear-congruential generator.

#include <cstdint>

#include "signal/SGSignal.h"

struct SGNoise {
    int32_t seed = 0x5FF70000;
    double offset = 0.0;
    double scale = 1.0;
    int32_t startSeed = 0x5FF70000; // where Restart takes the seed back to

    // Seeds the source and keeps the seed for Restart.
    void Seed(int32_t s) { seed = startSeed = s; }
    // Back to the seed Seed gave it: the source plays its values again from the first.
    void Restart() { seed = startSeed; }

    // One value in offset .. offset + scale (never offset + scale itself): bits 16 to 30 of the
    // current seed scaled by 2^-15, then the seed steps (32-bit wrap-around).
    float Next()
    {
        const uint32_t s = static_cast<uint32_t>(seed);
        const int32_t v = static_cast<int32_t>((s >> 16) & 0x7FFF);
        seed = static_cast<int32_t>(s * 1103515245u + 12345u);
        return static_cast<float>(v * (1.0 / 32768.0) * scale + offset);
    }

    void Generate(SGSignal& signal);
    void AddTo(SGSignal& signal);
    // out = in + noise (in and out may be one signal).
    void AddTo(const SGSignal& in, SGSignal& out);
};

// The usual reseeding: (time in seconds & 0x7FFF) << 16.
int32_t SGNoiseSeedFromClock();

namespace pf {
// Fixes the seconds that SGNoiseSeedFromClock reads, so that every noise source seeded afterwards
// starts from a known seed (tests and benchmarks compare rendered blocks); a negative value goes
// back to the calendar clock. Any thread.
void SetNoiseSeedSeconds(int64_t seconds);
} // namespace pf
