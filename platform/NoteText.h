#pragma once
// Pitches and numbers as the editor windows show them: note names (note 60 is c5), the frequency
// of a MIDI note (note 69 sounds at 440 Hz, near enough) and back, and numbers cut (not rounded)
// to a count of decimals. No locale is involved: the decimal separator is always '.'.

#include <string>

namespace pf {

// The frequency ratio of note 0 to 8 Hz: note 0 sounds at 8 x 1.021975 = 8.1758 Hz.
inline constexpr double kNoteZeroRatio = 1.021975;

} // namespace pf

// "c", "c#", ..., "b" of (note mod 12), then (note div 12): 60 -> "c5", 127 -> "g10". A negative
// note counts downward from c0: -1 -> "b-1".
std::string NoteName(int note);

// 2 ^ (note / 12 + 3) x 1.021975 Hz: 69 -> 440.00006 Hz.
double NoteToFrequency(int note);

// The nearest note of a frequency (below 8.1758 Hz the result rounds toward zero instead). A
// frequency of zero or below, or NaN, gives note 0; the result never leaves -10000..10000.
int FrequencyToNote(double frequency);

// The nearest note, and whether the frequency lies within 0.05 % of that note's frequency.
int FrequencyToNoteInTune(double frequency, bool& inTune);

// The value's text with up to 10 significant digits, cut after `digits` decimals; ".00" appended
// when the text has no point: (3.14159, 2) -> "3.14", (2.999, 1) -> "2.9", (3, 2) -> "3.00". A text
// in exponent form is cut in its mantissa: (1.23456e-7, 2) -> "1.23E-7".
std::string FloatToDecimalText(double value, int digits);

// Seconds with at most two decimals (cut) and " (sec)": 12.345 -> "12.34 (sec)", 7 -> "7.00 (sec)".
std::string SecondsToText(double seconds);
