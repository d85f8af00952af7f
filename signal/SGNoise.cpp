#include "signal/SGNoise.h"

#include <ctime>

void SGNoise::Generate(SGSignal& signal)
{
    float* x = signal.Samples();
    for (uint32_t i = 0; i < SGBlockLength; ++i)
        x[i] = Next();
}

void SGNoise::AddTo(SGSignal& signal)
{
    float* x = signal.Samples();
    for (uint32_t i = 0; i < SGBlockLength; ++i)
        x[i] += Next();
}

int32_t SGNoiseSeedFromClock()
{
    const uint32_t seconds = static_cast<uint32_t>(std::time(nullptr));
    return static_cast<int32_t>((seconds & 0x7FFFu) << 16);
}
