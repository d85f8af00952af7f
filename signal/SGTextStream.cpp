/*
 * Parses numbers, characters and lines from a text in memory through one position, and formats
 * numbers onto a growing string. The number readers first skip white space, then consume the
 * number only if it is accepted. The narrower readers go through the wider ones and put the
 * position back when the value does not fit.
 */
#include "signal/SGTextStream.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

#include "platform/NumberText.h"

namespace pf {

std::optional<TextReader> TextReader::FromFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reaching the end of the file does not set bad, so only a real read error is refused here.
    if (in.bad())
        return std::nullopt;
    return TextReader(std::move(text));
}

int TextReader::Peek() const
{
    if (failed_ || pos_ >= text_.size())
        return kEnd;
    // Through unsigned char, so byte 0xFF gives 255 and cannot be mistaken for kEnd, which is -1.
    return static_cast<unsigned char>(text_[pos_]);
}

int TextReader::Get()
{
    if (failed_)
        return kEnd;
    if (pos_ >= text_.size()) {
        failed_ = true;
        return kEnd;
    }
    return static_cast<unsigned char>(text_[pos_++]);
}

void TextReader::Unget()
{
    // A Get that hit the end has failed the stream and moved nothing, so an Unget after it must
    // move nothing either.
    if (!failed_ && pos_ > 0)
        --pos_;
}

void TextReader::SkipWhite()
{
    if (failed_)
        return;
    while (pos_ < text_.size() && IsTextWhite(static_cast<unsigned char>(text_[pos_])))
        ++pos_;
}

int TextReader::GetNonWhite()
{
    SkipWhite();
    return Get();
}

bool TextReader::ReadInt(long long& value)
{
    SkipWhite();
    if (failed_)
        return false;
    std::string_view rest = Rest();
    std::size_t i = 0;
    bool plus = false;
    if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) {
        plus = rest[i] == '+';
        ++i;
    }
    // A digit must follow the sign. This also refuses "+-5", which from_chars would otherwise take
    // as -5 once the plus is stepped over.
    if (i >= rest.size() || rest[i] < '0' || rest[i] > '9') {
        failed_ = true;
        return false;
    }
    long long parsed = 0;
    // from_chars accepts a minus but no plus, so only the plus is skipped by hand.
    const char* first = rest.data() + (plus ? 1 : 0);
    auto result = std::from_chars(first, rest.data() + rest.size(), parsed);
    if (result.ec != std::errc()) {
        failed_ = true;
        return false;
    }
    // Measured from the start of rest, so the plus is counted: "+42" advances by 3.
    pos_ += static_cast<std::size_t>(result.ptr - rest.data());
    value = parsed;
    return true;
}

bool TextReader::ReadInt(int& value)
{
    long long wide = 0;
    // Taken before the white space, so a number too large for int leaves the blanks in front of it
    // unread too.
    std::size_t start = pos_;
    if (!ReadInt(wide))
        return false;
    if (wide < INT_MIN || wide > INT_MAX) {
        pos_ = start;
        failed_ = true;
        return false;
    }
    value = static_cast<int>(wide);
    return true;
}

bool TextReader::ReadDouble(double& value)
{
    SkipWhite();
    if (failed_)
        return false;
    auto parsed = ParseDoublePrefix(Rest());
    if (!parsed) {
        failed_ = true;
        return false;
    }
    pos_ += parsed->length;
    value = parsed->value;
    return true;
}

bool TextReader::ReadFloat(float& value)
{
    double wide = 0.0;
    std::size_t start = pos_;
    if (!ReadDouble(wide))
        return false;
    // Tested while still a double, because converting a value outside the float range is
    // undefined.
    if (std::fabs(wide) > static_cast<double>(std::numeric_limits<float>::max())) {
        pos_ = start;
        failed_ = true;
        return false;
    }
    value = static_cast<float>(wide);
    return true;
}

bool TextReader::ReadLine(std::string& line)
{
    if (failed_)
        return false;
    if (pos_ >= text_.size()) {
        failed_ = true;
        return false;
    }
    std::size_t end = pos_;
    while (end < text_.size() && text_[end] != '\n' && text_[end] != '\r')
        ++end;
    line.assign(text_, pos_, end - pos_);
    pos_ = end;
    // CR and LF are each taken at most once, so "a\r\n\r\nb" reads as "a", an empty line and "b".
    if (pos_ < text_.size() && text_[pos_] == '\r')
        ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '\n')
        ++pos_;
    return true;
}

void TextReader::SkipLine()
{
    if (failed_)
        return;
    while (pos_ < text_.size() && text_[pos_] != '\n' && text_[pos_] != '\r')
        ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '\r')
        ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '\n')
        ++pos_;
}

TextWriter& TextWriter::operator<<(int value)
{
    text_.append(FormatInt(value));
    return *this;
}

TextWriter& TextWriter::operator<<(long value)
{
    text_.append(FormatInt(value));
    return *this;
}

TextWriter& TextWriter::operator<<(long long value)
{
    text_.append(FormatInt(value));
    return *this;
}

TextWriter& TextWriter::operator<<(unsigned value)
{
    text_.append(FormatInt(value));
    return *this;
}

TextWriter& TextWriter::operator<<(double value)
{
    text_.append(FormatNumber(value, 6));
    return *this;
}

} // namespace pf
