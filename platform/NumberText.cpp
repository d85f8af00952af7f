/*
 * Converts numbers to text and back with to_chars and from_chars, so the decimal separator is '.'
 * in any locale. FormatGeneral arranges its digits itself, while FormatNumber and FormatFixed keep
 * the library's notation. The parsers return nullopt for text they refuse; ParseDouble builds on
 * ParseDoublePrefix and also demands that the number fills the whole trimmed text.
 */
#include "platform/NumberText.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace pf {

namespace {

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // Line ends are dropped only at the back: "12\r\n" parses as 12, but "\n12" is refused.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'
                             || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

bool StartsNumber(std::string_view text)
{
    // from_chars takes "inf" and "nan"; a number here starts with a digit, a sign or a point.
    if (text.empty())
        return false;
    std::size_t i = 0;
    if (text[i] == '+' || text[i] == '-')
        ++i;
    if (i < text.size() && text[i] == '.')
        ++i;
    return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

} // namespace

std::string FormatNumber(double value, int significantDigits)
{
    char buffer[64];
    if (significantDigits < 1)
        significantDigits = 1;
    // 17 significant digits are enough to tell any two doubles apart, and such a text fits the
    // buffer easily.
    if (significantDigits > 17)
        significantDigits = 17;
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general,
                                significantDigits);
    return std::string(buffer, result.ptr);
}

double DecimalOfFloat(float value)
{
    if (!std::isfinite(value))
        return value;
    // to_chars without a precision writes the shortest text that reads back to the same float.
    char buffer[64];
    // Going through the text gives the double nearest to the short decimal: 0.1f becomes 0.1,
    // where a plain cast gives 0.10000000149.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    double decimal = value;
    if (written.ec == std::errc())
        std::from_chars(buffer, written.ptr, decimal);
    return decimal;
}

std::string FormatGeneral(double value, int precision)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value > 0 ? "INF" : "-INF";
    if (precision < 1)
        precision = 1;
    if (precision > 17)
        precision = 17;
    if (value == 0.0)
        return "0";
    // The value rounded to `precision` significant digits: d.ddd...e[+-]x.
    char buffer[64];
    // One digit stands before the point, so precision - 1 decimals give `precision` significant
    // digits.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, precision - 1);
    std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const bool negative = sci.front() == '-';
    if (negative)
        sci.remove_prefix(1);
    const std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e)) {
        if (c != '.')
            digits += c;
    }
    int exponent = 0;
    // from_chars refuses a leading '+', so it is skipped: "e+03" reads as 3, "e-07" as -7.
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string text = negative ? "-" : "";
    // The exponent is the one after rounding: 9999.6 at precision 4 becomes 1.000e+04, and since 4
    // >= 4 the text is "1E4".
    if (std::fabs(value) < 0.00001 || exponent >= precision) {
        text += digits.front();
        if (digits.size() > 1) {
            text += '.';
            text += digits.substr(1);
        }
        text += 'E';
        text += FormatInt(exponent);
    } else if (exponent < 0) {
        text += "0.";
        // For 0.00123 the exponent is -3, so two zeros go between "0." and "123".
        text.append(static_cast<std::size_t>(-exponent - 1), '0');
        text += digits;
    } else {
        // Count of digits before the point. 1234.5 has exponent 3, so four digits precede it; 1200
        // has only "12" left after trimming and gets two zeros back.
        const auto whole = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= whole) {
            text += digits;
            text.append(whole - digits.size(), '0');
        } else {
            text += digits.substr(0, whole);
            text += '.';
            text += digits.substr(whole);
        }
    }
    return text;
}

std::string FormatFixed(double value, int decimals, bool plusSign)
{
    // Room for the longest result: a sign, 309 digits, the point and 20 decimals.
    char buffer[400];
    if (decimals < 0)
        decimals = 0;
    if (decimals > 20)
        decimals = 20;
    // The first byte stays free so that a '+' can be put in front without moving the text.
    char* start = buffer + 1;
    auto result = std::to_chars(start, buffer + sizeof buffer, value, std::chars_format::fixed,
                                decimals);
    if (result.ec != std::errc())
        return FormatNumber(value);
    if (plusSign && *start != '-' && !std::isnan(value)) {
        buffer[0] = '+';
        start = buffer;
    }
    return std::string(start, result.ptr);
}

std::string FormatInt(long long value)
{
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::optional<ParsedPrefix> ParseDoublePrefix(std::string_view text)
{
    std::size_t skipped = 0;
    while (skipped < text.size() && (text[skipped] == ' ' || text[skipped] == '\t'))
        ++skipped;
    std::string_view rest = text.substr(skipped);
    if (!StartsNumber(rest))
        return std::nullopt;
    // from_chars refuses a leading '+'; step over it ourselves.
    std::size_t plus = (rest.front() == '+') ? 1 : 0;
    double value = 0.0;
    auto result = std::from_chars(rest.data() + plus, rest.data() + rest.size(), value);
    // A number out of range, such as "1e999", is refused rather than clamped.
    if (result.ec != std::errc() || !std::isfinite(value))
        return std::nullopt;
    // The length counts from the start of the caller's text, with skipped blanks and the '+'
    // included: " +2.5dB" gives 2.5 and length 5.
    return ParsedPrefix{value, skipped + static_cast<std::size_t>(result.ptr - rest.data())};
}

std::optional<double> ParseDouble(std::string_view text)
{
    text = TrimBlanks(text);
    auto parsed = ParseDoublePrefix(text);
    if (!parsed || parsed->length != text.size())
        return std::nullopt;
    return parsed->value;
}

std::optional<long long> ParseInt(std::string_view text)
{
    text = TrimBlanks(text);
    if (text.empty())
        return std::nullopt;
    std::size_t plus = (text.front() == '+') ? 1 : 0;
    // Without this check, stepping over the '+' would let "+-5" through as -5.
    if (plus && (text.size() == 1 || text[1] == '-'))
        return std::nullopt;
    long long value = 0;
    auto result = std::from_chars(text.data() + plus, text.data() + text.size(), value);
    // Refuses overflow and anything left after the digits, so "12.5" is no integer.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace pf
