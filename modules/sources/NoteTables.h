#pragma once
// The pitch and waveform tables of the pattern synthesisers: the frequencies of the 128 note
// numbers in twelve-tone equal temperament (note 69 at 440 Hz, note 0 at 8.1758 Hz, in single
// precision), and the two 1024-entry wavetables they play, a bright saw with a rounded body and a
// band-limited square. All are built once, on first use, and only read afterwards (from any thread).

#include <array>

class SGFunctionTable;

namespace pf {

inline constexpr int kNoteCount = 128;
inline constexpr unsigned kWavetableLength = 1024;

// The frequency of each note number 0..127 in Hz.
const std::array<float, kNoteCount>& NoteFrequencies();

// A 1024-entry table: entries 0..127 fall from 1.05 to just above 0, entries 128..512 fall from 0 to
// -0.7, the rest stay 0; one sine cycle of amplitude 0.27 added over the whole table.
void FillBassSaw(SGFunctionTable& table);
// A 1024-entry table: the odd harmonics 1..339 at amplitude 1/h, normalised to a peak of 0.55.
void FillBassSquare(SGFunctionTable& table);

} // namespace pf
