#pragma once
// The wavetables and note frequencies of the pitched sources: three 1024-entry tables (a bright saw
// whose ramp falls over the first half of the cycle, a band-limited square of the odd harmonics up
// to the 339th, and a sine) and the frequencies of notes 0..127 in twelve-tone equal temperament,
// note 69 at 440 Hz, in single precision. Built once, on first use, and never changed; any thread
// may read them afterwards.

#include <array>

#include "signal/SGFunctionTable.h"

namespace pf {

struct SynthTables {
    static constexpr uint32_t kTableLength = 1024;

    SynthTables();

    SGFunctionTable saw{kTableLength};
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
