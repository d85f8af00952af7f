#pragma once
// Properties: the typed parameters of signal processors. A writer stores a new value and then sets
// the property's changed flag; the processor tests and clears the flag at the start of its next
// block, before it reads the value, so a change is either seen now or flagged for the next block.
//
// Values and the flags word are atomics: the user-interface thread writes them without a lock
// while the audio thread reads them. A range's two floats live in one 64-bit atomic and are never
// read torn; the eight bytes of an eight-chars property likewise. A text property publishes an
// immutable string; a reader takes a snapshot that stays valid however the text changes meanwhile.

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "signal/SGTextStream.h"

enum SGPropertyKind : uint16_t {
    SGKindBool = 0,
    SGKindInt = 1,
    SGKindDouble = 2,
    SGKindRange = 3,
    SGKindCString = 5,
    SGKind8Chars = 6,
};

class SGProperty {
public:
    static constexpr uint16_t kKindMask = 0x3FFF;
    static constexpr uint16_t kChanged = 0x4000;
    static constexpr uint16_t kReserved = 0x1000;
    static constexpr uint16_t kClearChangedMask = 0xAFFF; // also clears the reserved bit

    virtual ~SGProperty() = default;
    SGProperty(const SGProperty&) = delete;
    SGProperty& operator=(const SGProperty&) = delete;

    // A new property of the same kind and value, flagged changed; the caller owns it.
    virtual std::unique_ptr<SGProperty> Clone() const = 0;
    // Copies other's value and sets the changed flag when the kinds are equal; else nothing.
    virtual void Assign(const SGProperty& other) = 0;
    // Sets the changed flag, then reads the value from its text. Bad text fails the stream; the
    // value is then left as it was (a bool becomes false, as its reader always starts there).
    virtual void Read(pf::TextReader& in) = 0;
    virtual void Write(pf::TextWriter& out) const = 0;
    // The untyped setter: value points at a plain value of the kind (bool, int32_t, double, two
    // floats low then high, or a NUL-terminated text). Kinds without it ignore the call.
    virtual void SetValue(const void* value);

    uint16_t Flags() const { return flags_.load(std::memory_order_acquire); }
    uint16_t Kind() const { return Flags() & kKindMask; }

    // Tests and clears the changed flag; true when it was set. A flags word with nothing to clear
    // is only read: the locked clear would wait for every store the processor has in flight (a
    // whole block's samples), every block, for a flag that is nearly always clear.
    bool TestAndClearChanged()
    {
        if ((flags_.load(std::memory_order_acquire) & static_cast<uint16_t>(~kClearChangedMask)) == 0)
            return false;
        return (flags_.fetch_and(kClearChangedMask, std::memory_order_acq_rel) & kChanged) != 0;
    }
    bool IsChanged() const { return (Flags() & kChanged) != 0; }
    void SetChanged() { flags_.fetch_or(kChanged, std::memory_order_acq_rel); }

protected:
    explicit SGProperty(uint16_t kind) : flags_(static_cast<uint16_t>(kind | kChanged)) {}
    // For clones: the flags of the original with the changed flag set.
    void SetFlagsForClone(uint16_t originalFlags, bool keepReserved)
    {
        uint16_t flags = originalFlags | kChanged;
        if (!keepReserved)
            flags &= static_cast<uint16_t>(~kReserved);
        flags_.store(flags, std::memory_order_release);
    }

private:
    std::atomic<uint16_t> flags_;
};

class SGBoolProperty final : public SGProperty {
public:
    explicit SGBoolProperty(bool value = false) : SGProperty(SGKindBool), value_(value) {}

    bool Get() const { return value_.load(std::memory_order_acquire); }
    void Set(const SGBoolProperty& other) { SetValue(other.Get()); }
    void SetValue(bool value)
    {
        value_.store(value, std::memory_order_release);
        SetChanged();
    }
    using SGProperty::SetValue;
    void SetValue(const void* value) override { SetValue(*static_cast<const bool*>(value)); }

    std::unique_ptr<SGProperty> Clone() const override;
    void Assign(const SGProperty& other) override;
    void Read(pf::TextReader& in) override;
    void Write(pf::TextWriter& out) const override;

private:
    std::atomic<bool> value_;
};

class SGIntProperty final : public SGProperty {
public:
    explicit SGIntProperty(int32_t value = 0) : SGProperty(SGKindInt), value_(value) {}

    int32_t Get() const { return value_.load(std::memory_order_acquire); }
    void Set(const SGIntProperty& other) { SetValue(other.Get()); }
    void SetValue(int32_t value)
    {
        value_.store(value, std::memory_order_release);
        SetChanged();
    }
    using SGProperty::SetValue;
    void SetValue(const void* value) override { SetValue(*static_cast<const int32_t*>(value)); }

    std::unique_ptr<SGProperty> Clone() const override;
    void Assign(const SGProperty& other) override;
    void Read(pf::TextReader& in) override;
    void Write(pf::TextWriter& out) const override;

private:
    std::atomic<int32_t> value_;
};

// Only finite values are stored: a NaN or an infinity is ignored (it would poison the processing and
// could not be read back from a document).
class SGDoubleProperty final : public SGProperty {
public:
    explicit SGDoubleProperty(double value = 0.0) : SGProperty(SGKindDouble), value_(value) {}

    double Get() const { return value_.load(std::memory_order_acquire); }
    void Set(const SGDoubleProperty& other) { SetValue(other.Get()); }
    void SetValue(double value)
    {
        if (!std::isfinite(value))
            return;
        value_.store(value, std::memory_order_release);
        SetChanged();
    }
    using SGProperty::SetValue;
    void SetValue(const void* value) override { SetValue(*static_cast<const double*>(value)); }

    std::unique_ptr<SGProperty> Clone() const override;
    void Assign(const SGProperty& other) override;
    void Read(pf::TextReader& in) override;
    void Write(pf::TextWriter& out) const override;

private:
    std::atomic<double> value_;
};

// Two floats, low then high, published together.
struct SGRange {
    float low = 0.0f;
    float high = 0.0f;
    bool operator==(const SGRange&) const = default;
};

// Only finite pairs are stored, as for doubles.
class SGRangeProperty final : public SGProperty {
public:
    SGRangeProperty(float low = 0.0f, float high = 0.0f) : SGProperty(SGKindRange), bits_(Pack({low, high})) {}

    SGRange Get() const { return Unpack(bits_.load(std::memory_order_acquire)); }
    float Low() const { return Get().low; }
    float High() const { return Get().high; }
    void Set(const SGRangeProperty& other) { SetValue(other.Get()); }
    void SetValue(SGRange range)
    {
        if (!std::isfinite(range.low) || !std::isfinite(range.high))
            return;
        bits_.store(Pack(range), std::memory_order_release);
        SetChanged();
    }
    void SetValue(float low, float high) { SetValue(SGRange{low, high}); }
    using SGProperty::SetValue;
    // value points at two floats, low then high.
    void SetValue(const void* value) override
    {
        const float* pair = static_cast<const float*>(value);
        SetValue(SGRange{pair[0], pair[1]});
    }

    std::unique_ptr<SGProperty> Clone() const override;
    void Assign(const SGProperty& other) override;
    void Read(pf::TextReader& in) override;
    void Write(pf::TextWriter& out) const override;

private:
    static uint64_t Pack(SGRange range);
    static SGRange Unpack(uint64_t bits);

    std::atomic<uint64_t> bits_;
};

// An owned text (a file path, say); none and the empty text are equal. Readers on any thread take
// a snapshot (Snapshot or Get); a writer replaces the published text, and the old one lives on for
// as long as some reader still holds it.
class SGCStringProperty final : public SGProperty {
public:
    // The longest text the record reader accepts, unless the property is made to take a longer one.
    static constexpr std::size_t kMaxReadLength = 2047;
    // The longest any text property may be made to take (a spatialiser's path of a hundred
    // points); also how far the record-line reader looks for the quote that closes a text.
    static constexpr std::size_t kLongestReadLength = 2698;

    // maxReadLength: the longest text Read takes (a text its editor may write past
    // kMaxReadLength); at most kLongestReadLength.
    explicit SGCStringProperty(std::string_view value = {}, std::size_t maxReadLength = kMaxReadLength);

    std::shared_ptr<const std::string> Snapshot() const;
    std::string Get() const { return *Snapshot(); }
    bool IsEmpty() const { return Snapshot()->empty(); }
    std::size_t MaxReadLength() const { return maxReadLength_; }

    // Shares other's text (no copy, so a preset recall on the audio thread allocates nothing).
    void Set(const SGCStringProperty& other);
    // Equal texts change nothing and leave the flag alone; a different text replaces the stored
    // one and sets the changed flag.
    void SetValue(std::string_view text);
    using SGProperty::SetValue;
    // value is a NUL-terminated text, or null for none.
    void SetValue(const void* value) override;
    void SetValue(const char* text) { SetValue(static_cast<const void*>(text)); }
    void SetValue(const std::string& text) { SetValue(std::string_view(text)); }

    std::unique_ptr<SGProperty> Clone() const override;
    void Assign(const SGProperty& other) override;
    void Read(pf::TextReader& in) override;
    void Write(pf::TextWriter& out) const override;

private:
    void Publish(std::shared_ptr<const std::string> text);

    mutable std::atomic_flag busy_ = ATOMIC_FLAG_INIT; // held only to copy or swap the pointer
    std::shared_ptr<const std::string> text_;
    std::size_t maxReadLength_;
};

// Eight signed bytes, one row of a step pattern.
class SG8CharsProperty final : public SGProperty {
public:
    using Chars = std::array<int8_t, 8>;

    explicit SG8CharsProperty(const Chars& value = {}) : SGProperty(SGKind8Chars), bits_(Pack(value)) {}

    Chars Get() const { return Unpack(bits_.load(std::memory_order_acquire)); }
    int8_t At(int index) const { return Get()[static_cast<std::size_t>(index & 7)]; }
    void Set(const SG8CharsProperty& other) { Set(other.Get()); }
    void Set(const Chars& value)
    {
        bits_.store(Pack(value), std::memory_order_release);
        SetChanged();
    }
    // Sets one byte (index 0..7), keeping the others.
    void SetAt(int index, int8_t value);

    std::unique_ptr<SGProperty> Clone() const override;
    void Assign(const SGProperty& other) override;
    void Read(pf::TextReader& in) override;
    void Write(pf::TextWriter& out) const override;

private:
    static uint64_t Pack(const Chars& value);
    static Chars Unpack(uint64_t bits);

    std::atomic<uint64_t> bits_;
};

namespace pf {
// Writes a text as a double-quoted record item: backslashes and double quotes escaped.
void WriteQuotedText(TextWriter& out, std::string_view text);
// Reads a double-quoted record item (white space skipped first); a missing opening quote, an
// unterminated text or one longer than maxLength fails the stream and gives nothing.
bool ReadQuotedText(TextReader& in, std::string& text, std::size_t maxLength);
// Reads one line of records up to the next line break that stands outside a quoted text, and
// consumes the break: a text may hold line breaks (a file name may), so the record that holds it
// spans several lines of the file. A double quote opens a text only where a record item can begin
// (at the start, or after white space, '{' or ','); one that stays open past the longest text a
// record holds opens none, and the line then ends at its first break. Fails, like
// TextReader::ReadLine, at the end of the text with nothing left.
bool ReadRecordLine(TextReader& in, std::string& line);
} // namespace pf
