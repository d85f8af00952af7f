/*
 * Gives the typed processor parameters their cloning, same-kind assignment and text form, and
 * holds the quoted-text and record-line parsing that text values rely on. Numeric and packed
 * values sit in one atomic each, while a text is an immutable shared string whose pointer is
 * swapped under a short spin lock. A writer stores the value first and raises the changed flag
 * afterwards, so a processor that clears the flag and then reads does not miss it. Reading raises
 * the flag before parsing as well, so it is up even when the text turns out bad.
 */
#include "signal/SGProperty.h"

#include <algorithm>

#include <chrono>
#include <thread>

#include <cstring>

void SGProperty::SetValue(const void*) {}

// ---- bool

std::unique_ptr<SGProperty> SGBoolProperty::Clone() const
{
    auto copy = std::make_unique<SGBoolProperty>(Get());
    // False drops the reserved bit from the flags carried over to the copy.
    copy->SetFlagsForClone(Flags(), false);
    return copy;
}

void SGBoolProperty::Assign(const SGProperty& other)
{
    if (other.Kind() == Kind())
        SetValue(static_cast<const SGBoolProperty&>(other).Get());
}

void SGBoolProperty::Read(pf::TextReader& in)
{
    SetChanged();
    value_.store(false, std::memory_order_release);
    long long number = 0;
    if (in.ReadInt(number)) {
        // Parsed wide and then checked, so 2 or -1 fails the stream instead of turning into true;
        // the false stored above then stays.
        if (number == 0 || number == 1)
            value_.store(number == 1, std::memory_order_release);
        else
            in.SetFailed();
    }
    // Raised again because a processor may have cleared the first flag while the old value was
    // still stored; without this the new value would go unflagged. The other readers do the same.
    SetChanged();
}

void SGBoolProperty::Write(pf::TextWriter& out) const { out << (Get() ? "1" : "0"); }

// ---- int

std::unique_ptr<SGProperty> SGIntProperty::Clone() const
{
    auto copy = std::make_unique<SGIntProperty>(Get());
    copy->SetFlagsForClone(Flags(), false);
    return copy;
}

void SGIntProperty::Assign(const SGProperty& other)
{
    if (other.Kind() == Kind())
        SetValue(static_cast<const SGIntProperty&>(other).Get());
}

void SGIntProperty::Read(pf::TextReader& in)
{
    SetChanged();
    int number = 0;
    if (in.ReadInt(number))
        value_.store(number, std::memory_order_release);
    SetChanged();
}

void SGIntProperty::Write(pf::TextWriter& out) const { out << static_cast<int>(Get()); }

// ---- double

std::unique_ptr<SGProperty> SGDoubleProperty::Clone() const
{
    auto copy = std::make_unique<SGDoubleProperty>(Get());
    copy->SetFlagsForClone(Flags(), false);
    return copy;
}

void SGDoubleProperty::Assign(const SGProperty& other)
{
    if (other.Kind() == Kind())
        SetValue(static_cast<const SGDoubleProperty&>(other).Get());
}

void SGDoubleProperty::Read(pf::TextReader& in)
{
    SetChanged();
    double number = 0.0;
    if (in.ReadDouble(number))
        value_.store(number, std::memory_order_release);
    SetChanged();
}

void SGDoubleProperty::Write(pf::TextWriter& out) const { out << Get(); }

// ---- range

uint64_t SGRangeProperty::Pack(SGRange range)
{
    // The float bit patterns are copied, so nothing is rounded: low fills bits 0 to 31 and high
    // bits 32 to 63. The pair 1.0, 2.0 packs to 0x400000003F800000.
    uint32_t low = 0;
    uint32_t high = 0;
    std::memcpy(&low, &range.low, sizeof low);
    std::memcpy(&high, &range.high, sizeof high);
    return static_cast<uint64_t>(low) | (static_cast<uint64_t>(high) << 32);
}

SGRange SGRangeProperty::Unpack(uint64_t bits)
{
    uint32_t low = static_cast<uint32_t>(bits);
    uint32_t high = static_cast<uint32_t>(bits >> 32);
    SGRange range;
    std::memcpy(&range.low, &low, sizeof low);
    std::memcpy(&range.high, &high, sizeof high);
    return range;
}

std::unique_ptr<SGProperty> SGRangeProperty::Clone() const
{
    SGRange range = Get();
    auto copy = std::make_unique<SGRangeProperty>(range.low, range.high);
    copy->SetFlagsForClone(Flags(), false);
    return copy;
}

void SGRangeProperty::Assign(const SGProperty& other)
{
    if (other.Kind() == Kind())
        SetValue(static_cast<const SGRangeProperty&>(other).Get());
}

void SGRangeProperty::Read(pf::TextReader& in)
{
    SetChanged();
    float low = 0.0f;
    float high = 0.0f;
    // Both floats must parse before anything is stored, so a bad second number cannot replace the
    // low end alone.
    if (in.ReadFloat(low) && in.ReadFloat(high))
        bits_.store(Pack({low, high}), std::memory_order_release);
    SetChanged();
}

void SGRangeProperty::Write(pf::TextWriter& out) const
{
    SGRange range = Get();
    out << static_cast<double>(range.low) << ' ' << static_cast<double>(range.high);
}

// ---- text

namespace {

// One shared string, built on first use, stands for the empty text, so text_ can be dereferenced
// without a null check and clearing a property later allocates no string.
const std::shared_ptr<const std::string>& EmptyText()
{
    static const std::shared_ptr<const std::string> empty = std::make_shared<const std::string>();
    return empty;
}

// A tiny spin lock around the copy or swap of the published pointer: a few instructions, so a
// reader on the audio thread never waits for anything longer than a reference-count update.
class SpinGuard {
public:
    explicit SpinGuard(std::atomic_flag& flag) : flag_(flag)
    {
        // Holders keep the flag for a few instructions only. But a holder preempted on this core
        // by the real-time audio thread that now waits here would never get to finish while the
        // waiter spins, so after a short spin the waiter sleeps a moment and lets it run.
        for (int spins = 0; flag_.test_and_set(std::memory_order_acquire); ++spins) {
            // Failed tries 1 to 100 (spins 0 to 99) retry at once; from the next one on, each is
            // followed by a sleep of at least 20 microseconds.
            if (spins >= 100)
                std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }
    // This release pairs with the acquire in the constructor, so the next holder sees the pointer
    // as the last one left it.
    ~SpinGuard() { flag_.clear(std::memory_order_release); }

private:
    std::atomic_flag& flag_;
};

} // namespace

// The cap limits what Read accepts, not the value given here: asked for 5000, the property reads
// texts of up to 2698 characters.
SGCStringProperty::SGCStringProperty(std::string_view value, std::size_t maxReadLength)
    : SGProperty(SGKindCString),
      text_(value.empty() ? EmptyText() : std::make_shared<const std::string>(value)),
      maxReadLength_(std::min(maxReadLength, kLongestReadLength))
{
}

std::shared_ptr<const std::string> SGCStringProperty::Snapshot() const
{
    SpinGuard guard(busy_);
    // The returned copy is made before the guard is destroyed, so the reference count has gone up
    // before a writer can swap the pointer away.
    return text_;
}

void SGCStringProperty::Publish(std::shared_ptr<const std::string> text)
{
    {
        SpinGuard guard(busy_);
        text_.swap(text);
    }
    // Raised after the swap: set earlier, the flag could be cleared by a processor that then still
    // took the old text.
    SetChanged();
    // The old text (now in 'text') is released here, outside the lock; a reader still holding a
    // snapshot keeps it alive.
}

void SGCStringProperty::Set(const SGCStringProperty& other)
{
    if (&other == this)
        return;
    // Holding this snapshot keeps other's text alive and fixed through the comparison and the
    // publish, even if other is given a new text meanwhile.
    std::shared_ptr<const std::string> text = other.Snapshot();
    if (*Snapshot() == *text)
        return;
    Publish(std::move(text)); // immutable, so sharing it is safe
}

void SGCStringProperty::SetValue(std::string_view text)
{
    if (*Snapshot() == text)
        return;
    Publish(text.empty() ? EmptyText() : std::make_shared<const std::string>(text));
}

void SGCStringProperty::SetValue(const void* value)
{
    const char* text = static_cast<const char*>(value);
    SetValue(text ? std::string_view(text) : std::string_view());
}

std::unique_ptr<SGProperty> SGCStringProperty::Clone() const
{
    // The read limit goes along, so the clone accepts the same long texts; its string is shared
    // below rather than copied.
    auto copy = std::make_unique<SGCStringProperty>(std::string_view(), maxReadLength_);
    {
        std::shared_ptr<const std::string> text = Snapshot();
        SpinGuard guard(copy->busy_);
        copy->text_ = std::move(text); // immutable, so sharing it is safe
    }
    // True here, unlike in the other kinds: the clone keeps the reserved bit if the original has
    // it.
    copy->SetFlagsForClone(Flags(), true);
    return copy;
}

void SGCStringProperty::Assign(const SGProperty& other)
{
    if (other.Kind() == Kind())
        Set(static_cast<const SGCStringProperty&>(other));
}

void SGCStringProperty::Read(pf::TextReader& in)
{
    SetChanged();
    std::string text;
    if (pf::ReadQuotedText(in, text, maxReadLength_)) {
        if (*Snapshot() != text)
            Publish(text.empty() ? EmptyText() : std::make_shared<const std::string>(std::move(text)));
    }
    SetChanged();
}

void SGCStringProperty::Write(pf::TextWriter& out) const { pf::WriteQuotedText(out, *Snapshot()); }

// ---- eight chars

uint64_t SG8CharsProperty::Pack(const Chars& value)
{
    // Byte i goes to bits 8*i to 8*i+7. The step through uint8_t stops sign extension: -1 in
    // value[1] gives 0xFF00, where a direct widening would also set all the bits above.
    uint64_t bits = 0;
    for (std::size_t i = 0; i < 8; ++i)
        bits |= static_cast<uint64_t>(static_cast<uint8_t>(value[i])) << (8 * i);
    return bits;
}

SG8CharsProperty::Chars SG8CharsProperty::Unpack(uint64_t bits)
{
    Chars value{};
    for (std::size_t i = 0; i < 8; ++i)
        value[i] = static_cast<int8_t>(static_cast<uint8_t>(bits >> (8 * i)));
    return value;
}

void SG8CharsProperty::SetAt(int index, int8_t value)
{
    // An index outside the row is ignored here, whereas At wraps it into 0..7.
    if (index < 0 || index > 7)
        return;
    uint64_t shift = 8 * static_cast<uint64_t>(index);
    uint64_t mask = uint64_t{0xFF} << shift;
    uint64_t old = bits_.load(std::memory_order_relaxed);
    uint64_t next;
    // Replaces one byte without losing a concurrent change to another. When the exchange fails,
    // old is reloaded with the current bits and next is built anew from them. For index 2 and
    // value -1, shift is 16 and the mask 0xFF0000.
    do {
        next = (old & ~mask) | (static_cast<uint64_t>(static_cast<uint8_t>(value)) << shift);
    } while (!bits_.compare_exchange_weak(old, next, std::memory_order_acq_rel, std::memory_order_relaxed));
    SetChanged();
}

std::unique_ptr<SGProperty> SG8CharsProperty::Clone() const
{
    auto copy = std::make_unique<SG8CharsProperty>(Get());
    copy->SetFlagsForClone(Flags(), false);
    return copy;
}

void SG8CharsProperty::Assign(const SGProperty& other)
{
    if (other.Kind() == Kind())
        Set(static_cast<const SG8CharsProperty&>(other));
}

void SG8CharsProperty::Read(pf::TextReader& in)
{
    SetChanged();
    Chars value = Get();
    bool complete = true;
    for (std::size_t i = 0; i < 8; ++i) {
        long long number = 0;
        // Fewer than eight numbers leave the stored row untouched, since the store waits for a
        // complete one.
        if (!in.ReadInt(number)) {
            complete = false;
            break;
        }
        // Keeps the low byte, so numbers outside the signed range wrap instead of failing: 255
        // becomes -1 and 300 becomes 44.
        value[i] = static_cast<int8_t>(static_cast<uint8_t>(static_cast<unsigned long long>(number) & 0xFF));
    }
    if (complete)
        bits_.store(Pack(value), std::memory_order_release);
    SetChanged();
}

void SG8CharsProperty::Write(pf::TextWriter& out) const
{
    for (int8_t c : Get())
        out << static_cast<int>(c) << ' ';
}

// ---- quoted texts

namespace pf {

void WriteQuotedText(TextWriter& out, std::string_view text)
{
    out << '"';
    for (char c : text) {
        // The text a"b goes out as "a\"b". Line breaks are written as they are, which is why
        // ReadRecordLine has to look inside quotes.
        if (c == '\\' || c == '"')
            out << '\\';
        out << c;
    }
    out << '"';
}

bool ReadQuotedText(TextReader& in, std::string& text, std::size_t maxLength)
{
    in.SkipWhite();
    if (in.Peek() != '"') {
        in.SetFailed();
        return false;
    }
    in.Get();
    std::string result;
    for (;;) {
        int c = in.Get();
        if (c == TextReader::kEnd)
            return false; // unterminated: the stream has failed
        if (c == '"')
            break;
        // The character after a backslash is taken literally, whatever it is: \n yields the letter
        // n, not a line break.
        if (c == '\\') {
            c = in.Get();
            if (c == TextReader::kEnd)
                return false;
        }
        // Tested before the append, so a text of exactly maxLength characters passes and one more
        // fails. Escapes count as the single character they stand for.
        if (result.size() >= maxLength) {
            in.SetFailed();
            return false;
        }
        result.push_back(static_cast<char>(c));
    }
    text = std::move(result);
    return true;
}

bool ReadRecordLine(TextReader& in, std::string& line)
{
    if (in.Failed() || in.AtEnd()) {
        std::string ignored;
        return in.ReadLine(ignored);  // fails the stream
    }
    // The line's end is found by looking ahead in this view; the stream itself moves only once the
    // length is known.
    const std::string_view rest = in.Rest();
    const std::size_t npos = std::string_view::npos;
    std::size_t end = npos;  // where the line's break begins
    std::size_t i = 0;
    while (i < rest.size() && end == npos) {  // each quote is scanned once, so the work stays linear
        const char c = rest[i];
        if (c == '\r' || c == '\n') {
            end = i;
            break;
        }
        if (c != '"' || (i > 0 && !IsTextWhite(static_cast<unsigned char>(rest[i - 1])) &&
                         rest[i - 1] != '{' && rest[i - 1] != ',')) {
            ++i;
            continue;
        }
        // A quoted text: escaped characters and line breaks belong to it.
        std::size_t j = i + 1;
        std::size_t length = 0;
        bool closed = false;
        // With <= the closing quote is still looked for after exactly 2698 characters, the longest
        // text a property can read.
        while (j < rest.size() && length <= SGCStringProperty::kLongestReadLength) {
            if (rest[j] == '"') {
                closed = true;
                break;
            }
            // An escaped pair counts as one character, matching the unescaped length that
            // ReadQuotedText measures. A backslash at the very end carries j past the view, which
            // ends the loop with the text unclosed.
            j += rest[j] == '\\' ? 2 : 1;
            ++length;
        }
        if (closed) {
            i = j + 1;
        } else {
            // Not a text the reader would take: the line ends at its first break.
            end = rest.find_first_of("\r\n", i);
            if (end == npos)
                end = rest.size();
        }
    }
    if (end == npos)
        end = rest.size();
    line.assign(rest.substr(0, end));
    for (std::size_t n = 0; n < end; ++n)
        in.Get();
    // Takes "\r\n" as one break, and a lone '\r' or '\n' as well.
    if (in.Peek() == '\r')
        in.Get();
    if (in.Peek() == '\n')
        in.Get();
    return true;
}

} // namespace pf
