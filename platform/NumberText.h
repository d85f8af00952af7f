#pragma once
// Number text that never follows the locale: '.' is always the decimal separator.
// Documents, clipboard texts, presets and dialogs all go through these.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pf {

// General format with the given number of significant digits, as "%.*g" in the C locale
// (6 by default): 0.5 -> "0.5", 1e-07 -> "1e-07", 440 -> "440".
std::string FormatNumber(double value, int significantDigits = 6);

// The general format of dialog texts: fixed notation with up to `precision` significant digits and
// no trailing zeros ("3.14159", "2.5", "3", "0.00005"), unless the value has more than `precision`
// digits before the point or lies below 0.00001 in magnitude (zero excepted): then a mantissa and
// an exponent ("1.5E-6", "1.234567891E12"). NaN and the infinities give "NAN", "INF" and "-INF".
std::string FormatGeneral(double value, int precision);

// The double written by the shortest decimal text that reads back to a single-precision value:
// 0.2f (0.200000002980232 as a double) -> 0.2. NaN and the infinities stay as they are.
double DecimalOfFloat(float value);

// Fixed format with the given number of decimals, as "%.*f" ("%+.*f" with plusSign).
std::string FormatFixed(double value, int decimals, bool plusSign = false);

// Decimal integer, as "%d".
std::string FormatInt(long long value);

// Parses the whole text as a finite number; surrounding blanks (space, tab) are allowed, anything
// else (a comma decimal, trailing letters, "nan", "inf", an empty text, a value past the double
// range) is refused.
std::optional<double> ParseDouble(std::string_view text);

// Parses the whole text as a decimal integer in the range of long long, blanks allowed around it.
std::optional<long long> ParseInt(std::string_view text);

// Parses a number at the start of text, as strtod does but locale-free: returns the number and how
// many characters it used, or nothing when text does not start with a number. Leading blanks are
// skipped and counted. Non-finite results are refused.
struct ParsedPrefix {
    double value;
    std::size_t length;
};
std::optional<ParsedPrefix> ParseDoublePrefix(std::string_view text);

} // namespace pf
