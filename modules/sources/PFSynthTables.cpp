#include "modules/sources/PFSynthTables.h"

#include <cmath>

namespace pf {

SynthTables::SynthTables()
{
    // The saw: a step down from 1.05 over the first eighth, a ramp down to -0.7 to the half, then
    // nothing; a little of the fundamental rounds it.
    for (uint32_t i = 0; i < 128; ++i)
        saw[i] = static_cast<float>((1.0 - i * 0.0078125) * 1.05);
    for (uint32_t j = 0; j <= 384; ++j)
        saw[128 + j] = static_cast<float>(-(j / 384.0) * 0.7);
    saw.AddSinePartial(1.0f, 0.27f, 0.0f, 0.0f);

    for (int h = 1; h <= 339; h += 2)
        square.AddSinePartial(static_cast<float>(h), 1.0f / static_cast<float>(h), 0.0f, 0.0f);
    square.Normalize(0.55f);

    sine.AddSinePartial(1.0f, 1.0f, 0.0f, 0.0f);

    for (int n = 0; n < 128; ++n)
        noteHz[static_cast<std::size_t>(n)] = static_cast<float>(440.0 * std::pow(2.0, (n - 69) / 12.0));
}

const SynthTables& TheSynthTables()
{
    static const SynthTables tables;
    return tables;
}

} // namespace pf
