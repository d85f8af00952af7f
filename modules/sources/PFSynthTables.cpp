/*
 * Fills the three waveform tables and the note frequencies in one function-local static, which
 * callers share by reference.
 */
#include "modules/sources/PFSynthTables.h"

#include "modules/sources/NoteTables.h"

namespace pf {

SynthTables::SynthTables() : noteHz(NoteFrequencies())
{
    FillBassSaw(saw);
    FillBassSquare(square);
    sine.AddSinePartial(1.0f, 1.0f, 0.0f, 0.0f);
}

const SynthTables& TheSynthTables()
{
    static const SynthTables tables;
    return tables;
}

} // namespace pf
