/*
 * Exercises the two property tables: the static one, which binds a processor's own members to a
 * class description shared by its instances, and the dynamic one, whose description is built at
 * run time from a list of names. Most tests follow one path: a text record goes through Read into
 * the properties, and Record() writes the table out again for comparison. Values are matched to
 * properties by position, not by name, so the order of the table is the order of the record. The
 * later tests cover the clamping of read values, partly through whole records and partly by
 * calling pf::ClampIntoRange on one property and its info.
 */
#include <gtest/gtest.h>

#include <string>

#include "signal/SGDynamicPropertyTable.h"
#include "TestProcessor.h"

using pf::TextReader;
using pf::TextWriter;

namespace {

std::string Record(const SGPropertyTable& table)
{
    TextWriter out;
    table.Write(out);
    return out.Take();
}

// A processor whose single property is marked unsaved by the last argument of its row. Its table
// therefore has an entry to look up while its record stays empty, which separates the two cases in
// the tests below.
class UnsavedOnly : public SGSignalProcessor {
public:
    UnsavedOnly() : SGSignalProcessor(nullptr, 0, 1) {}
    SGPropertyTable& GetPropertyTable() override
    {
        // The description is static and so shared by all UnsavedOnly instances, while table_
        // belongs to one instance. Bind joins the shared row to this object's own level member.
        static SGStaticPropertyTable::ClassInfo classInfo;
        return table_.Bind(classInfo, {{level, "Level", SGVolumeUnits::Instance(), 0.0, 1.0, false}});
    }
    void Process() override {}
    SGDoubleProperty level{0.5};

private:
    SGStaticPropertyTable table_;
};

} // namespace

TEST(StaticPropertyTable, DescribesAndFindsProperties)
{
    AllKindsProcessor p;
    SGPropertyTable& table = p.GetPropertyTable();
    // The order is on, voices, gain, band, file, steps, at indices 0 to 5. Steps is the unsaved
    // one, hence six properties but five saved.
    ASSERT_EQ(table.Count(), 6);
    EXPECT_EQ(table.SavedCount(), 5);
    EXPECT_EQ(table.IndexOf("Gain"), 2);
    // Lookup by name is case-sensitive, and IndexOf reports a miss as -1, where FindProperty gives
    // the dummy instead.
    EXPECT_EQ(table.IndexOf("gain"), -1);
    EXPECT_EQ(&table.FindProperty("Band"), &p.band);
    EXPECT_EQ(&table.GetProperty(5), &p.steps);
    EXPECT_EQ(table.GetPropertyInfo(3).Kind(), SGKindRange);
    EXPECT_EQ(&table.GetPropertyInfo(2).Units(), &SGGainUnits::Instance());
    EXPECT_EQ(table.GetPropertyInfo(1).Maximum(), 16.0);
    EXPECT_FALSE(table.GetPropertyInfo(5).IsSaved());
    EXPECT_EQ(table.IndexOfProperty(p.file), 4);

    // Unknown names and indices give the dummy, never none.
    EXPECT_EQ(&table.FindProperty("Nope"), &SGPropertyTable::DummyProperty());
    EXPECT_EQ(&table.GetProperty(6), &SGPropertyTable::DummyProperty());
    EXPECT_EQ(&table.GetProperty(-1), &SGPropertyTable::DummyProperty());
    EXPECT_EQ(table.GetPropertyInfo(99).Name(), "");
    EXPECT_EQ(SGPropertyTable::DummyProperty().Kind(), SGKindBool);

    // A second instance has its own properties on the one class description.
    AllKindsProcessor q;
    EXPECT_EQ(&q.GetPropertyTable().FindProperty("Gain"), &q.gain);
    // Comparing addresses, not contents, shows that both instances use the same info object.
    EXPECT_EQ(&q.GetPropertyTable().GetPropertyInfo(0), &table.GetPropertyInfo(0));
}

TEST(StaticPropertyTable, WritesSavedPropertiesOnly)
{
    AllKindsProcessor p;
    EXPECT_EQ(Record(p.GetPropertyTable()), "{ 1, 4, 1, 100 2000, \"kick.wav\" }");
    UnsavedOnly u;
    EXPECT_EQ(Record(u.GetPropertyTable()), "{  }");
    // The qualified call goes past the override to the base class's own table, which also has to
    // write a well-formed empty record.
    EXPECT_EQ(Record(u.SGSignalProcessor::GetPropertyTable()), "{  }");
}

TEST(StaticPropertyTable, RecordReader)
{
    struct Case {
        const char* text;
        bool good;
        const char* after;
        const char* rest; // what the stream holds afterwards, when it is good
    };
    // Values are stored one by one as they are read, so a record that breaks partway keeps what
    // came before: "{ 0, 8 ; 3 }" fails but leaves voices at 8. A record that ends early with a
    // proper brace is good, and the remaining properties keep their values. Surplus values are
    // skipped up to the closing brace, and a brace inside quotes does not count as that end, as
    // the "}" between 9 and 7 shows.
    const Case cases[] = {
        {"{ 0, 8, 0.5, 21 22, \"a b\" }", true, "{ 0, 8, 0.5, 21 22, \"a b\" }", ""},
        {"{ 0 } tail", true, "{ 0, 4, 1, 100 2000, \"kick.wav\" }", " tail"},
        {"{ 0, 8, 0.5, 21 22, \"x\", 9, \"}\", 7 } tail", true, "{ 0, 8, 0.5, 21 22, \"x\" }", " tail"},
        {"{  }", true, "{ 1, 4, 1, 100 2000, \"kick.wav\" }", ""},
        {"{0,8}", true, "{ 0, 8, 1, 100 2000, \"kick.wav\" }", ""},
        {"0, 8 }", false, "{ 1, 4, 1, 100 2000, \"kick.wav\" }", ""},
        {"{ 0, 8", false, "{ 0, 8, 1, 100 2000, \"kick.wav\" }", ""},
        {"{ 0, 8 ; 3 }", false, "{ 0, 8, 1, 100 2000, \"kick.wav\" }", ""},
        {"{ 0, nan, 3 }", false, "{ 0, 4, 1, 100 2000, \"kick.wav\" }", ""},
        {"{ 1, 4, 1, 100 2000, \"unterminated }", false, "{ 1, 4, 1, 100 2000, \"kick.wav\" }", ""},
        {"", false, "{ 1, 4, 1, 100 2000, \"kick.wav\" }", ""},
        {"{ 0, 8, 0.5, 21 22, \"x\", 9", false, "{ 0, 8, 0.5, 21 22, \"x\" }", ""},
    };
    for (const Case& c : cases) {
        AllKindsProcessor p;
        TextReader in(c.text);
        p.GetPropertyTable().Read(in);
        EXPECT_EQ(in.Good(), c.good) << c.text;
        EXPECT_EQ(Record(p.GetPropertyTable()), c.after) << c.text;
        // The position in the stream matters after a good read, when the next reader continues
        // from there; after a failure it is left unchecked.
        if (c.good) {
            EXPECT_EQ(in.Rest(), c.rest) << c.text;
        }
    }
}

TEST(StaticPropertyTable, UnsavedTableReadsEmptyRecordWithoutTouching)
{
    UnsavedOnly u;
    // A new property starts out flagged as changed, so the flag has to be cleared before it can
    // show that the read touched nothing.
    u.level.TestAndClearChanged();
    TextReader in("{  } next");
    u.GetPropertyTable().Read(in);
    EXPECT_TRUE(in.Good());
    EXPECT_FALSE(u.level.IsChanged());
    EXPECT_EQ(in.Rest(), " next");
}

TEST(StaticPropertyTable, EveryReadPropertyIsFlagged)
{
    AllKindsProcessor p;
    for (int i = 0; i < 6; ++i)
        p.GetPropertyTable().GetProperty(i).TestAndClearChanged();
    TextReader in("{ 1, 4 }");
    p.GetPropertyTable().Read(in);
    // The record repeats the starting values 1 and 4, yet both properties are flagged: being read
    // is enough, a different value is not needed. Gain, which the record does not reach, stays
    // unflagged.
    EXPECT_TRUE(p.on.IsChanged());
    EXPECT_TRUE(p.voices.IsChanged());
    EXPECT_FALSE(p.gain.IsChanged());
    EXPECT_FALSE(p.steps.IsChanged());
}

TEST(DynamicPropertyTable, NameCutting)
{
    struct Case {
        const char* reported;
        const char* name;
    };
    // Leading spaces are skipped first, then at most eight characters are kept, then trailing
    // spaces are dropped. For "Ab      Cd" the eight characters are "Ab" and six spaces, which
    // leaves "Ab"; for "   Resonance Amount" they are "Resonanc".
    const Case cases[] = {
        {"Cutoff", "Cutoff"},     {"   Resonance Amount", "Resonanc"}, {"  Dry Wet  ", "Dry Wet"},
        {"Ab      Cd", "Ab"},     {"        ", ""},                    {"", ""},
        {"Exactly8", "Exactly8"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SGDynamicPropertyTable::ClassInfo::CutName(c.reported), c.name) << c.reported;
}

TEST(DynamicPropertyTable, BuiltFromNames)
{
    SGDynamicPropertyTable::ClassInfo info;
    info.Fill({"Cutoff", "  Resonance", "Cutoff frequency", "Mix"});
    EXPECT_TRUE(info.IsInitialised());
    SGDoubleProperty params[4];
    SGDynamicPropertyTable table(info);
    // Properties pair with names by position, so they must be added in the order given to Fill.
    // The table refers to these objects and does not copy them, as the address check on params[3]
    // shows.
    for (auto& param : params)
        table.AddProperty(param);

    EXPECT_EQ(table.Count(), 4);
    EXPECT_EQ(table.SavedCount(), 4);
    EXPECT_EQ(table.IndexOf("Resonanc"), 1);
    EXPECT_EQ(table.IndexOf("Cutoff"), 0); // "Cutoff f" is a different name
    EXPECT_EQ(table.IndexOf("Cutoff f"), 2);
    EXPECT_EQ(table.IndexOf("Nothing"), -1);
    EXPECT_EQ(&table.FindProperty("Nothing"), &SGPropertyTable::DummyProperty());
    EXPECT_EQ(&table.FindProperty("Mix"), &params[3]);
    const SGPropertyInfo& mix = table.GetPropertyInfo(3);
    EXPECT_EQ(mix.Kind(), SGKindDouble);
    EXPECT_EQ(&mix.Units(), &SGAbstractUnits::Instance());
    EXPECT_EQ(mix.Minimum(), 0.0);
    EXPECT_EQ(mix.Maximum(), 1.0);
    EXPECT_TRUE(mix.IsSaved());

    EXPECT_EQ(Record(table), "{ 0, 0, 0, 0 }");
    // Three records lie back to back in one stream, and each Read takes exactly one. The first is
    // short and leaves the last two values at 0, the second has two surplus values that are
    // dropped, and the empty third changes nothing.
    TextReader in("{ 0.25, 0.5 }{ 0.1, 0.2, 0.3, 0.4, 0.5, 0.6 }{  }x");
    table.Read(in);
    EXPECT_EQ(Record(table), "{ 0.25, 0.5, 0, 0 }");
    table.Read(in);
    EXPECT_EQ(Record(table), "{ 0.1, 0.2, 0.3, 0.4 }");
    table.Read(in);
    EXPECT_EQ(Record(table), "{ 0.1, 0.2, 0.3, 0.4 }");
    EXPECT_TRUE(in.Good());
    EXPECT_EQ(in.Rest(), "x");
}

TEST(DynamicPropertyTable, DuplicateNamesResolveToTheFirst)
{
    SGDynamicPropertyTable::ClassInfo info;
    info.Fill({"Volume left", "Volume right"});
    info.AddParameter("  Volume left side"); // cut to "Volume l" again
    SGDoubleProperty params[3];
    SGDynamicPropertyTable table(info);
    for (auto& param : params)
        table.AddProperty(param);
    // The names are cut to "Volume l", "Volume r" and "Volume l". A lookup by name gives the
    // lowest matching index, so the third property can be reached by index but not by name.
    EXPECT_EQ(table.IndexOf("Volume l"), 0);
    EXPECT_EQ(&table.FindProperty("Volume l"), &params[0]);
    EXPECT_EQ(table.GetPropertyInfo(2).Name(), "Volume l");
}

TEST(DynamicPropertyTable, EmptyPlugin)
{
    SGDynamicPropertyTable::ClassInfo info;
    // There are no names to fill in, so the description is marked as initialised directly; a table
    // on it is valid and has no properties.
    info.MarkInitialised();
    SGDynamicPropertyTable table(info);
    EXPECT_EQ(Record(table), "{  }");
    TextReader in("{ 1, 2 } rest");
    // With no property to receive them, 1 and 2 are both surplus and are skipped, and the stream
    // stands right after the brace.
    table.Read(in);
    EXPECT_TRUE(in.Good());
    EXPECT_EQ(in.Rest(), " rest");
}

// A document, a clipboard text or a preset record may hold any value; what is read lands inside
// the property's range, except for the kinds that have no range to speak of.
TEST(StaticPropertyTable, ValuesReadAreClampedIntoTheirRange)
{
    // The ranges here are 1 to 16 for voices, 0 to 2 for gain and 20 to 20000 for band. The two
    // ends of a band clamp separately, so -3 10 becomes 20 20, a band of no width.
    struct Case {
        const char* text;
        const char* after;
    } const cases[] = {
        {"{ 1, 99, 7.5, 5 90000, \"x\" }", "{ 1, 16, 2, 20 20000, \"x\" }"},
        {"{ 0, -2147483648, -1e300, -3 10 }", "{ 0, 1, 0, 20 20, \"kick.wav\" }"},
        {"{ 1, 16, 2, 20 20000 }", "{ 1, 16, 2, 20 20000, \"kick.wav\" }"},
        {"{ 1, 0 }", "{ 1, 1, 1, 100 2000, \"kick.wav\" }"}, // only what the record gave
    };
    for (const Case& c : cases) {
        AllKindsProcessor p;
        TextReader in(c.text);
        p.GetPropertyTable().Read(in);
        EXPECT_TRUE(in.Good()) << c.text;
        EXPECT_EQ(Record(p.GetPropertyTable()), c.after) << c.text;
    }
}

TEST(StaticPropertyTable, ValuesLeftAloneByTheClamp)
{
    AllKindsProcessor p;
    // The eight-byte row is unsaved here; a fixed property (minimum = maximum) keeps any value.
    p.band.TestAndClearChanged();
    p.gain.TestAndClearChanged();
    TextReader in("{ 1, 4, 0.5, 100 200 }");
    p.GetPropertyTable().Read(in);
    EXPECT_EQ(p.gain.Get(), 0.5);
    EXPECT_TRUE(p.gain.IsChanged()) << "read values are flagged as before";

    SGDoubleProperty fixed(1e9);
    SGPropertyInfo fixedInfo("Fixed", SGKindDouble, SGAbstractUnits::Instance(), 1.0, 1.0, true);
    fixed.TestAndClearChanged();
    pf::ClampIntoRange(fixed, fixedInfo);
    EXPECT_EQ(fixed.Get(), 1e9);
    // Nothing was altered, so the clamp must not raise the changed flag either.
    EXPECT_FALSE(fixed.IsChanged());

    SGIntProperty inRange(7);
    // The limits are deliberately not whole: 0.5 rounds up to 1 and 9.5 rounds down to 9, so -3
    // becomes 1 and 30 becomes 9.
    SGPropertyInfo intInfo("Count", SGKindInt, SGAbstractUnits::Instance(), 0.5, 9.5, true);
    pf::ClampIntoRange(inRange, intInfo);
    EXPECT_EQ(inRange.Get(), 7);
    SGIntProperty below(-3);
    pf::ClampIntoRange(below, intInfo);
    EXPECT_EQ(below.Get(), 1) << "ints clamp to the whole numbers inside the range";
    SGIntProperty above(30);
    pf::ClampIntoRange(above, intInfo);
    EXPECT_EQ(above.Get(), 9);

    // 0.1f and the double 0.1 differ slightly. The clamp must not take that difference for a value
    // out of range, or it would flag a property that sits exactly on its limit.
    SGRangeProperty band(0.1f, 0.1f);
    SGPropertyInfo bandInfo("Band", SGKindRange, SGAbstractUnits::Instance(), 0.1, 0.9, true);
    band.TestAndClearChanged();
    pf::ClampIntoRange(band, bandInfo);
    EXPECT_EQ(band.Low(), 0.1f) << "a float end equal to the range's end as a float stays";
    EXPECT_FALSE(band.IsChanged());
}

// A class that starts a double below its minimum lets texts keep values down to that start value;
// below it they clamp to it, and the top end still clamps to the maximum.
TEST(StaticPropertyTable, AStoredMinimumBelowTheMinimumKeepsTheStartValue)
{
    SGPropertyInfo info("Bandwidth", SGKindDouble, SGFrequencyUnits::Instance(), 85.0, 2000.0, true);
    EXPECT_EQ(info.StoredMinimum(), 85.0) << "the minimum, until a class says otherwise";
    info.SetStoredMinimum(20.0);
    // Here 50 is kept although it lies under the minimum of 85, while 19.5 rises to the stored
    // minimum of 20, not to 85. The upper limit is untouched, so 2500 still drops to 2000.
    struct Case {
        double read, kept;
    } const cases[] = {{20.0, 20.0}, {50.0, 50.0}, {19.5, 20.0}, {-1e9, 20.0}, {85.0, 85.0}, {2500.0, 2000.0}};
    for (const Case& c : cases) {
        SGDoubleProperty p(c.read);
        pf::ClampIntoRange(p, info);
        EXPECT_EQ(p.Get(), c.kept) << c.read;
    }
}

// A fixed int (minimum = maximum) keeps any value read, unless its class gives it a range for texts;
// a fixed double keeps any value even then.
TEST(StaticPropertyTable, AStoredRangeHoldsAFixedIntReadFromText)
{
    SGPropertyInfo info("Bars", SGKindInt, SGAbstractUnits::Instance(), 0.0, 0.0, true);
    SGIntProperty free(100);
    pf::ClampIntoRange(free, info);
    EXPECT_EQ(free.Get(), 100) << "no range, until a class gives one";
    info.SetStoredRange(1.0, 32.0);
    // The stored range applies although minimum and maximum are both 0: 100 drops to 32 and 0
    // rises to 1. The lowest int is written as a subtraction because 2147483648 does not fit an
    // int literal.
    struct Case {
        int read, kept;
    } const cases[] = {{100, 32}, {33, 32}, {32, 32}, {5, 5}, {1, 1}, {0, 1}, {-2147483647 - 1, 1}};
    for (const Case& c : cases) {
        SGIntProperty p(c.read);
        pf::ClampIntoRange(p, info);
        EXPECT_EQ(p.Get(), c.kept) << c.read;
    }
    SGPropertyInfo doubleInfo("Fixed", SGKindDouble, SGAbstractUnits::Instance(), 0.0, 0.0, true);
    doubleInfo.SetStoredRange(1.0, 32.0);
    SGDoubleProperty fixed(100.0);
    pf::ClampIntoRange(fixed, doubleInfo);
    EXPECT_EQ(fixed.Get(), 100.0);
}

TEST(DynamicPropertyTable, ValuesReadAreClampedToZeroToOne)
{
    SGDynamicPropertyTable::ClassInfo info;
    info.Fill({"Cutoff", "Mix"});
    SGDoubleProperty params[2];
    SGDynamicPropertyTable table(info);
    for (auto& param : params)
        table.AddProperty(param);
    // Properties described by name alone have the range 0 to 1, so 4 ends at 1 and -0.5 at 0.
    TextReader in("{ 4, -0.5 }");
    table.Read(in);
    EXPECT_EQ(Record(table), "{ 1, 0 }");
}
