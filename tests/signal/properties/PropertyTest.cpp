/*
 * Tests the single property kinds: bool, int, double, range, text and eight chars. They cover how
 * a value is written and read as text, how it is set, assigned, cloned and snapshotted, and when
 * the changed flag goes up. That flag is the thread running through the tests: a new property
 * starts with it raised, TestAndClearChanged reports and lowers it, and the tests clear it first
 * wherever they want to see what a single operation does. Reading from text raises it even when
 * the text is refused, whereas setters that ignore a value leave it down.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "signal/SGProperty.h"

using pf::TextReader;
using pf::TextWriter;

namespace {

std::string WriteText(const SGProperty& property)
{
    TextWriter out;
    property.Write(out);
    return out.Take();
}

} // namespace

TEST(Property, WriteTexts)
{
    EXPECT_EQ(WriteText(SGBoolProperty(true)), "1");
    EXPECT_EQ(WriteText(SGBoolProperty(false)), "0");
    EXPECT_EQ(WriteText(SGIntProperty(-42)), "-42");
    EXPECT_EQ(WriteText(SGDoubleProperty(0.6)), "0.6");
    EXPECT_EQ(WriteText(SGDoubleProperty(120.0)), "120");
    // Doubles are written with six significant digits, so 1234.567 becomes 1234.57 and the text
    // can lose precision.
    EXPECT_EQ(WriteText(SGDoubleProperty(1234.567)), "1234.57");
    EXPECT_EQ(WriteText(SGRangeProperty(0.5f, 1.25f)), "0.5 1.25");
    EXPECT_EQ(WriteText(SGRangeProperty(0.1f, 0.2f)), "0.1 0.2");
    // A backslash and a quote inside the text each get a backslash in front, so the reader can
    // tell them from the closing quote.
    EXPECT_EQ(WriteText(SGCStringProperty("a\\b\"c")), "\"a\\\\b\\\"c\"");
    EXPECT_EQ(WriteText(SGCStringProperty()), "\"\"");
    // This kind writes a space after each number, including the last one; the comparisons of its
    // text have to contain that trailing space.
    EXPECT_EQ(WriteText(SG8CharsProperty({1, -1, 0, 0, 0, 0, 0, 127})), "1 -1 0 0 0 0 0 127 ");
}

TEST(Property, TextRoundTrips)
{
    // Originals and targets are paired by index, so both arrays must list the kinds in the same
    // order. The values sit at awkward points: the lowest int, a small negative exponent, quotes
    // and a backslash in a path, and both limits of a signed byte.
    std::unique_ptr<SGProperty> originals[] = {
        std::make_unique<SGBoolProperty>(true),
        std::make_unique<SGIntProperty>(-2147483647 - 1),
        std::make_unique<SGDoubleProperty>(-1.5e-7),
        std::make_unique<SGRangeProperty>(-3.0f, 1e6f),
        std::make_unique<SGCStringProperty>("/home/user/\"drums\"\\kick 1.wav"),
        std::make_unique<SG8CharsProperty>(SG8CharsProperty::Chars{-128, 127, 0, 1, 2, 3, -4, 5}),
    };
    std::unique_ptr<SGProperty> targets[] = {
        std::make_unique<SGBoolProperty>(),  std::make_unique<SGIntProperty>(),
        std::make_unique<SGDoubleProperty>(), std::make_unique<SGRangeProperty>(),
        std::make_unique<SGCStringProperty>(), std::make_unique<SG8CharsProperty>(),
    };
    for (std::size_t i = 0; i < std::size(originals); ++i) {
        std::string text = WriteText(*originals[i]);
        TextReader in(text + " ,");
        // Clear the initial flag, or the check after the read would pass without the read having
        // raised it.
        targets[i]->TestAndClearChanged();
        targets[i]->Read(in);
        EXPECT_TRUE(in.Good()) << text;
        EXPECT_TRUE(targets[i]->IsChanged()) << text;
        EXPECT_EQ(WriteText(*targets[i]), text);
        EXPECT_EQ(in.GetNonWhite(), ',') << text; // the reader stopped right after the value
    }
}

TEST(Property, BadTextIsRefused)
{
    struct Case {
        const char* what;
        std::unique_ptr<SGProperty> property;
        const char* text;
        const char* after; // the value's text after the read
    };
    // A refused bool ends up false, while the other kinds keep their old value. Kinds with several
    // parts take all or nothing: "0 1e39" leaves 1 2, because the second number is beyond the
    // largest float, about 3.4e38, and the valid 0 is not stored by itself. 4294967296 is 2 to the
    // power 32, which would wrap to 0 if it were merely cut to 32 bits.
    Case cases[] = {
        {"bool 2", std::make_unique<SGBoolProperty>(true), "2", "0"},
        {"bool -1", std::make_unique<SGBoolProperty>(true), "-1", "0"},
        {"bool garbage", std::make_unique<SGBoolProperty>(true), "yes", "0"},
        {"int overflow", std::make_unique<SGIntProperty>(5), "4294967296", "5"},
        {"int garbage", std::make_unique<SGIntProperty>(5), "}", "5"},
        {"double nan", std::make_unique<SGDoubleProperty>(2.0), "nan", "2"},
        {"double inf", std::make_unique<SGDoubleProperty>(2.0), "inf", "2"},
        {"double huge", std::make_unique<SGDoubleProperty>(2.0), "1e400", "2"},
        {"range past float", std::make_unique<SGRangeProperty>(1.0f, 2.0f), "0 1e39", "1 2"},
        {"range cut short", std::make_unique<SGRangeProperty>(1.0f, 2.0f), "0.5", "1 2"},
        {"text without quote", std::make_unique<SGCStringProperty>("x"), "abc", "\"x\""},
        {"text unterminated", std::make_unique<SGCStringProperty>("x"), "\"abc", "\"x\""},
        {"text trailing backslash", std::make_unique<SGCStringProperty>("x"), "\"abc\\", "\"x\""},
        {"eight chars cut short", std::make_unique<SG8CharsProperty>(), "1 2 3", "0 0 0 0 0 0 0 0 "},
    };
    for (Case& c : cases) {
        TextReader in(c.text);
        c.property->TestAndClearChanged();
        c.property->Read(in);
        EXPECT_TRUE(in.Failed()) << c.what;
        EXPECT_EQ(WriteText(*c.property), c.after) << c.what;
        EXPECT_TRUE(c.property->IsChanged()) << c.what; // a read always flags, even bad text
    }
}

TEST(Property, TextLengthCap)
{
    // (the property's limit as asked for, the limit it reads by)
    const std::size_t limits[][2] = {
        {SGCStringProperty::kMaxReadLength, SGCStringProperty::kMaxReadLength},
        {2500, 2500},
        {SGCStringProperty::kLongestReadLength + 100, SGCStringProperty::kLongestReadLength},
    };
    // A limit above kLongestReadLength is lowered to it, so asking for 100 more changes nothing.
    // The limit counts the characters between the quotes: exactly that many are accepted, and the
    // extra b makes the read fail.
    for (const auto& [asked, limit] : limits) {
        SCOPED_TRACE(asked);
        const std::string longest(limit, 'a');
        SGCStringProperty property("old", asked);
        EXPECT_EQ(property.MaxReadLength(), limit);
        TextReader ok("\"" + longest + "\"");
        property.Read(ok);
        EXPECT_TRUE(ok.Good());
        EXPECT_EQ(property.Get(), longest);

        TextReader tooLong("\"" + longest + "b\"");
        // Put the short text back, since the property now holds the longest one; the refused read
        // must then leave "old" and not a shortened text.
        property.SetValue("old");
        property.Read(tooLong);
        EXPECT_TRUE(tooLong.Failed());
        EXPECT_EQ(property.Get(), "old");

        // A clone (a preset's copy) reads by the same limit.
        const std::unique_ptr<SGProperty> clone = property.Clone();
        TextReader again("\"" + longest + "\"");
        clone->Read(again);
        EXPECT_TRUE(again.Good());
        TextReader againTooLong("\"" + longest + "b\"");
        clone->Read(againTooLong);
        EXPECT_TRUE(againTooLong.Failed());
    }
}

TEST(Property, EightCharsKeepLowBytes)
{
    SG8CharsProperty property;
    // Numbers outside a signed byte are accepted and cut to their low eight bits. For example 1000
    // is 3 * 256 + 232, and 232 as a signed byte is -24; in the same way 255 gives -1 and -129
    // gives 127.
    TextReader in("255 256 -129 1000 0 0 0 -1");
    property.Read(in);
    EXPECT_TRUE(in.Good());
    EXPECT_EQ(property.Get(), (SG8CharsProperty::Chars{-1, 0, 127, -24, 0, 0, 0, -1}));
}

TEST(Property, ChangedFlagProtocol)
{
    SGDoubleProperty property(1.0);
    EXPECT_EQ(property.Kind(), SGKindDouble);
    // The first call reports the flag raised by construction and lowers it, so the second call in
    // a row reports false.
    EXPECT_TRUE(property.TestAndClearChanged());
    EXPECT_FALSE(property.TestAndClearChanged());
    property.SetValue(2.0);
    // One word holds both the kind and the changed bit; clearing the bit must leave the kind
    // intact.
    EXPECT_EQ(property.Flags(), SGKindDouble | SGProperty::kChanged);
    EXPECT_TRUE(property.TestAndClearChanged());
    EXPECT_EQ(property.Flags(), SGKindDouble);
}

TEST(Property, AssignNeedsEqualKinds)
{
    SGIntProperty integer(3);
    SGDoubleProperty a(1.0);
    SGDoubleProperty b(2.5);
    a.TestAndClearChanged();
    // Assigning from another kind is ignored as a whole: no conversion from 3 to 3.0, and no
    // changed flag.
    a.Assign(integer);
    EXPECT_EQ(a.Get(), 1.0);
    EXPECT_FALSE(a.IsChanged());
    a.Assign(b);
    EXPECT_EQ(a.Get(), 2.5);
    EXPECT_TRUE(a.IsChanged());

    SGRangeProperty range(0.25f, 0.75f);
    SGRangeProperty other;
    other.Assign(range);
    EXPECT_EQ(other.Get(), (SGRange{0.25f, 0.75f}));
}

TEST(Property, TextSetOnlyFlagsRealChanges)
{
    SGCStringProperty text("kick.wav");
    text.TestAndClearChanged();
    text.SetValue("kick.wav");
    EXPECT_FALSE(text.IsChanged());
    // A separate string object with the same characters shows that the comparison is by content,
    // not by address.
    std::string same = "kick.wav";
    text.SetValue(same);
    EXPECT_FALSE(text.IsChanged());
    // The cast selects the untyped setter, where a null pointer stands for no text. It empties the
    // value, which is a real change from "kick.wav" and raises the flag.
    text.SetValue(static_cast<const void*>(nullptr));
    EXPECT_TRUE(text.TestAndClearChanged());
    EXPECT_TRUE(text.IsEmpty());
    text.SetValue("");
    EXPECT_FALSE(text.IsChanged()); // none and the empty text are equal

    SGCStringProperty other("snare.wav");
    text.Assign(other);
    EXPECT_EQ(text.Get(), "snare.wav");
    EXPECT_TRUE(text.TestAndClearChanged());
    text.Assign(other);
    EXPECT_FALSE(text.IsChanged());
}

TEST(Property, UntypedSetters)
{
    // The base class setter takes a bare pointer without a type, so the caller must pass the
    // address of exactly what the kind holds: a bool, an int32_t, a double, or two floats with the
    // low end first. For text the pointer is the character string itself.
    SGBoolProperty b;
    bool t = true;
    static_cast<SGProperty&>(b).SetValue(&t);
    EXPECT_TRUE(b.Get());
    SGIntProperty i;
    int32_t seven = 7;
    static_cast<SGProperty&>(i).SetValue(&seven);
    EXPECT_EQ(i.Get(), 7);
    SGDoubleProperty d;
    double half = 0.5;
    static_cast<SGProperty&>(d).SetValue(&half);
    EXPECT_EQ(d.Get(), 0.5);
    SGRangeProperty r;
    float pair[2] = {0.2f, 0.8f};
    static_cast<SGProperty&>(r).SetValue(pair);
    EXPECT_EQ(r.Get(), (SGRange{0.2f, 0.8f}));
    SGCStringProperty s;
    static_cast<SGProperty&>(s).SetValue("path");
    EXPECT_EQ(s.Get(), "path");
    SG8CharsProperty c;
    c.TestAndClearChanged();
    static_cast<SGProperty&>(c).SetValue(&seven); // this kind has no untyped setter
    EXPECT_FALSE(c.IsChanged());
}

TEST(Property, ClonesCopyValueAndFlagChanged)
{
    SGRangeProperty range(1.0f, 3.0f);
    range.TestAndClearChanged();
    auto clone = range.Clone();
    EXPECT_EQ(clone->Kind(), SGKindRange);
    // The clone is flagged although the original's flag was just cleared, so the flag is not
    // copied along with the value.
    EXPECT_TRUE(clone->IsChanged());
    EXPECT_EQ(static_cast<SGRangeProperty&>(*clone).Get(), (SGRange{1.0f, 3.0f}));

    SGCStringProperty text("a");
    auto textClone = text.Clone();
    // The clone is independent: changing the original afterwards must not show through.
    text.SetValue("b");
    EXPECT_EQ(static_cast<SGCStringProperty&>(*textClone).Get(), "a");

    SG8CharsProperty chars({1, 2, 3, 4, 5, 6, 7, 8});
    chars.SetAt(3, -9);
    chars.SetAt(8, 1); // out of range: nothing
    EXPECT_EQ(chars.Get(), (SG8CharsProperty::Chars{1, 2, 3, -9, 5, 6, 7, 8}));
    EXPECT_EQ(static_cast<SG8CharsProperty&>(*chars.Clone()).At(3), -9);
}

TEST(Property, SnapshotOutlivesReplacement)
{
    SGCStringProperty text("first");
    // The snapshot keeps its string alive on its own, so replacing the property's text twice
    // neither changes nor frees what it refers to.
    auto snapshot = text.Snapshot();
    text.SetValue("second");
    text.SetValue("third");
    EXPECT_EQ(*snapshot, "first");
    EXPECT_EQ(text.Get(), "third");
}

TEST(Property, NonFiniteValuesAreIgnored)
{
    SGDoubleProperty d(0.5);
    d.TestAndClearChanged();
    d.SetValue(std::nan(""));
    d.SetValue(INFINITY);
    double inf = -INFINITY;
    static_cast<SGProperty&>(d).SetValue(&inf);
    EXPECT_EQ(d.Get(), 0.5);
    EXPECT_FALSE(d.IsChanged());
    SGRangeProperty r(1.0f, 2.0f);
    r.TestAndClearChanged();
    // One bad end rejects the whole pair: the valid 3.0f here and the valid 0.0f below are not
    // stored either, so the range stays 1 to 2.
    r.SetValue(std::nanf(""), 3.0f);
    r.SetValue(0.0f, INFINITY);
    EXPECT_EQ(r.Get(), (SGRange{1.0f, 2.0f}));
    EXPECT_FALSE(r.IsChanged());
}

TEST(Property, TextAssignSharesTheString)
{
    SGCStringProperty stored("a rather long file name that would need an allocation to copy.wav");
    SGCStringProperty live;
    live.Assign(stored);
    // Equal addresses prove that Assign shares the stored string; comparing the text alone would
    // also pass if it had been copied.
    EXPECT_EQ(live.Snapshot().get(), stored.Snapshot().get());
    EXPECT_EQ(live.Get(), stored.Get());
}
