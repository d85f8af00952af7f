#include "platform/NoteText.h"

#include <cmath>

#include "platform/NumberText.h"

namespace {

constexpr const char* kPitchNames[12] = {"c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b"};

// The general-format text cut after `digits` decimals (an exponent kept whole), or with ".00"
// appended when it has no point.
std::string CutDecimals(double value, int digits)
{
    std::string text = pf::FormatGeneral(value, 10);
    if (std::isnan(value) || std::isinf(value))
        return text;
    const std::size_t exponent = text.find('E');
    std::string tail = exponent == std::string::npos ? std::string() : text.substr(exponent);
    std::string mantissa = text.substr(0, exponent);
    const std::size_t point = mantissa.find('.');
    if (point == std::string::npos) {
        mantissa += ".00";
    } else {
        const std::size_t keep = point + 1 + static_cast<std::size_t>(digits < 0 ? 0 : digits);
        if (mantissa.size() > keep)
            mantissa.resize(keep);
    }
    return mantissa + tail;
}

} // namespace

std::string NoteName(int note)
{
    int octave = note / 12;
    int pitch = note % 12;
    if (pitch < 0) {
        pitch += 12;
        --octave;
    }
    return std::string(kPitchNames[pitch]) + pf::FormatInt(octave);
}

double NoteToFrequency(int note)
{
    // Worked in extended precision, as the stored constant is: note 69 lands 0.00006 Hz above 440.
    const long double exponent = static_cast<long double>(note) * (1.0L / 12.0L) + 3.0L;
    return static_cast<double>(std::pow(2.0L, exponent) * static_cast<long double>(pf::kNoteZeroRatio));
}

int FrequencyToNote(double frequency)
{
    if (!(frequency > 0.0))
        return 0;
    // The reciprocal of the ratio and ln 2 to eight decimals, as the stored constants are.
    const long double y = static_cast<long double>(frequency) * (1.0L / static_cast<long double>(pf::kNoteZeroRatio));
    const long double l = std::log(y) * (1.0L / 0.69314718L);
    const long double n = (l - 3.0L) * 12.0L + 0.5L;
    if (n > 10000.0L)
        return 10000;
    if (n < -10000.0L)
        return -10000;
    return static_cast<int>(n); // toward zero
}

int FrequencyToNoteInTune(double frequency, bool& inTune)
{
    const int note = FrequencyToNote(frequency);
    inTune = std::fabs(NoteToFrequency(note) - frequency) < frequency * 0.0005;
    return note;
}

std::string FloatToDecimalText(double value, int digits) { return CutDecimals(value, digits); }

std::string SecondsToText(double seconds) { return CutDecimals(seconds, 2) + " (sec)"; }
