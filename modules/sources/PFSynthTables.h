#pragma once
// The arpeggiator's tables: the bass line's saw and square (NoteTables.h) and a sine, each of 1024
// entries, and the note frequencies, all in one object an oscillator can point into. Built once, on
// first use, and never changed; any thread may read them afterwards.

#include <array>

#include "signal/SGFunctionTable.h"

namespace pf {

struct SynthTables {
    static constexpr uint32_t kTableLength = 1024;

    SynthTables();

    SGFunctionTable saw{kTableLength}; // filled by FillBassSaw
    SGFunctionTable square{kTableLength};
    SGFunctionTable sine{kTableLength};
    std::array<float, 128> noteHz{};

    // The table of a waveform number: 0 the sine, 1 the saw, anything else the square.
    const SGFunctionTable& Waveform(int number) const { return number == 0 ? sine : number == 1 ? saw : square; }
    // The frequency of a note, clamped into 0..127.
    float NoteFrequency(int note) const { return noteHz[static_cast<std::size_t>(note < 0 ? 0 : note > 127 ? 127 : note)]; }
};

// The one set of tables (built by the first call; the first call of a program is made off the audio
// thread, by a processor's constructor).
const SynthTables& TheSynthTables();

} // namespace pf
