#pragma once
// Text streams of the model: property, preset and contraption records, clipboard texts and
// documents are written to a TextWriter and read from a TextReader.
//
// The reader works on a text held whole in memory, so it never has to cut a line or a token to fit
// a buffer: every read is bounds-checked against the text. Like a standard stream it has a failed
// state: a read that finds garbage (or the end of the text) marks the stream failed, and every later
// read of a failed stream fails too without consuming anything. Numbers are read and written with
// '.' as the decimal separator whatever the locale.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pf {

class TextReader {
public:
    static constexpr int kEnd = -1;

    TextReader() = default;
    explicit TextReader(std::string text) : text_(std::move(text)) {}

    // Reads a whole file (bytes as they are); nothing when it cannot be read.
    static std::optional<TextReader> FromFile(const std::filesystem::path& path);

    // True while no read has failed.
    bool Good() const { return !failed_; }
    bool Failed() const { return failed_; }
    explicit operator bool() const { return !failed_; }
    void SetFailed() { failed_ = true; }
    // At the end of the text (regardless of the failed state).
    bool AtEnd() const { return pos_ >= text_.size(); }

    std::size_t Position() const { return pos_; }
    std::string_view Rest() const { return std::string_view(text_).substr(pos_); }

    // The next character (0..255) without consuming it, or kEnd at the end or on a failed stream.
    int Peek() const;
    // Consumes and returns the next character; at the end returns kEnd and marks the stream failed.
    int Get();
    // Puts the last consumed character back (nothing at the start or on a failed stream).
    void Unget();

    // Skips blanks, tabs, line breaks, vertical tabs and form feeds.
    void SkipWhite();
    // Skips white space, then Get.
    int GetNonWhite();

    // Skip white space, then a decimal integer with an optional sign. Garbage, a missing number or a
    // value outside the target's range fails the stream and leaves the target unchanged.
    bool ReadInt(long long& value);
    bool ReadInt(int& value);
    // Skip white space, then a finite decimal number; NaN, infinities, hexadecimal or out-of-range
    // texts fail the stream and leave the target unchanged.
    bool ReadDouble(double& value);
    // As ReadDouble; the number must also be finite as a float.
    bool ReadFloat(float& value);

    // Reads up to the next line break (CR LF or LF, also a lone CR), consuming the break, with no
    // length limit. At the end of the text with nothing left it fails.
    bool ReadLine(std::string& line);
    // Skips to just past the next line break (or to the end) with no length limit; never fails.
    void SkipLine();

private:
    std::string text_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

class TextWriter {
public:
    TextWriter& operator<<(std::string_view text)
    {
        text_.append(text);
        return *this;
    }
    TextWriter& operator<<(const char* text)
    {
        text_.append(text);
        return *this;
    }
    TextWriter& operator<<(const std::string& text)
    {
        text_.append(text);
        return *this;
    }
    TextWriter& operator<<(char c)
    {
        text_.push_back(c);
        return *this;
    }
    TextWriter& operator<<(int value);
    TextWriter& operator<<(long value);
    TextWriter& operator<<(long long value);
    TextWriter& operator<<(unsigned value);
    // General format with 6 significant digits ("%g").
    TextWriter& operator<<(double value);
    TextWriter& operator<<(bool) = delete; // write bools as 0 or 1 explicitly

    const std::string& Text() const { return text_; }
    std::string Take() { return std::move(text_); }
    void Clear() { text_.clear(); }

private:
    std::string text_;
};

// True for the white-space characters the readers skip.
inline bool IsTextWhite(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace pf
