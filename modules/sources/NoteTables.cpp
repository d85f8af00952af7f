/*
 * Computes the note frequencies once and fills wavetables that the caller owns, clearing each
 * before its shape is built.
 */
#include "modules/sources/NoteTables.h"

#include <cmath>

#include "signal/SGFunctionTable.h"

namespace pf {

const std::array<float, kNoteCount>& NoteFrequencies()
{
    static const std::array<float, kNoteCount> table = [] {
        std::array<float, kNoteCount> t{};
        for (int n = 0; n < kNoteCount; ++n)
            t[static_cast<std::size_t>(n)] = static_cast<float>(440.0 * std::pow(2.0, (n - 69) / 12.0));
        return t;
    }();
    return table;
}

void FillBassSaw(SGFunctionTable& table)
{
    table.Clear();
    for (uint32_t i = 0; i < 128; ++i)
        table[i] = static_cast<float>((1.0 - i * 0.0078125) * 1.05);
    // Both ends are included, so 385 entries are written, from 0 at entry 128 to -0.7 at entry
    // 512; the table must hold at least 513.
    for (uint32_t j = 0; j <= 384; ++j)
        table[128 + j] = static_cast<float>(-(j / 384.0) * 0.7);
    table.AddSinePartial(1.0f, 0.27f, 0.0f, 0.0f);
}

void FillBassSquare(SGFunctionTable& table)
{
    table.Clear();
    for (int h = 1; h <= 339; h += 2)
        table.AddSinePartial(static_cast<float>(h), 1.0f / static_cast<float>(h), 0.0f, 0.0f);
    // Scaling comes last because the peak depends on the sum of all 170 partials.
    table.Normalize(0.55f);
}

} // namespace pf
