/*
 * Checks how a preset slot captures a processor's saved properties, puts them back, and turns them
 * into text records and back. Each test gives the property table of an AllKindsProcessor to an
 * SGPreset and compares the slot's contents through Text(). The slot and the live properties hold
 * separate values: Store copies from the live side, Recall copies back to it, and Read fills the
 * slot while leaving the live side alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "signal/SGPreset.h"
#include "TestProcessor.h"

using pf::TextReader;
using pf::TextWriter;

namespace {

std::string Text(const SGPreset& preset)
{
    TextWriter out;
    preset.Write(out);
    return out.Take();
}

} // namespace

TEST(Preset, StoreRecallClear)
{
    AllKindsProcessor p;
    SGPreset preset(p.GetPropertyTable());
    EXPECT_FALSE(preset.IsSet());
    EXPECT_EQ(Text(preset), "{  }");
    preset.Recall(); // empty: nothing changes
    EXPECT_EQ(p.gain.Get(), 1.0);

    preset.Store();
    EXPECT_TRUE(preset.IsSet());
    EXPECT_EQ(preset.ValueCount(), 5); // the unsaved eight-chars property is not stored
    EXPECT_EQ(Text(preset), "{ 1, 4, 1, 100 2000, \"kick.wav\" }");

    p.gain.SetValue(0.5);
    p.file.SetValue("snare.wav");
    p.steps.SetAt(0, 9);
    // Clear the flag that SetValue raised, so that the check after Recall shows the recall itself
    // flags the property.
    p.gain.TestAndClearChanged();
    preset.Recall();
    EXPECT_EQ(p.gain.Get(), 1.0);
    EXPECT_TRUE(p.gain.IsChanged());
    EXPECT_EQ(p.file.Get(), "kick.wav");
    // The steps property is unsaved, so the slot has no copy of it and Recall leaves the 9 in
    // place.
    EXPECT_EQ(p.steps.At(0), 9);

    p.voices.SetValue(8);
    preset.Store(); // the second store assigns into the same copies
    EXPECT_EQ(Text(preset), "{ 1, 8, 1, 100 2000, \"kick.wav\" }");
    preset.Clear();
    EXPECT_FALSE(preset.IsSet());
    EXPECT_EQ(Text(preset), "{  }");
}

TEST(Preset, ReadingFillsAnEmptySlotFromLiveValues)
{
    AllKindsProcessor p;
    SGPreset preset(p.GetPropertyTable());
    p.voices.SetValue(6);
    TextReader in("{ 0 }");
    preset.Read(in);
    EXPECT_TRUE(in.Good());
    EXPECT_TRUE(preset.IsSet());
    // The record gives one value, 0 for the bool; the other four come from the live properties,
    // which is why voices is 6 and not its initial 4.
    EXPECT_EQ(Text(preset), "{ 0, 6, 1, 100 2000, \"kick.wav\" }");
    EXPECT_TRUE(p.on.Get()); // reading a preset does not touch the live values
}

TEST(Preset, Records)
{
    struct Case {
        bool stored; // Store first
        const char* text;
        bool good;
        const char* after;
    };
    // A record that breaks off keeps the values read before the break, so "{ 0, 2" fails and still
    // leaves a filled slot. With no value after the brace, an empty slot stays empty.
    const Case cases[] = {
        {false, "{  }", true, "{  }"},
        {true, "{  }", true, "{  }"},
        {true, "{ 0, 2 }", true, "{ 0, 2, 1, 100 2000, \"kick.wav\" }"},
        {false, "{ 0, 2, 1.5, 40 50, \"x\", 1, 2, 3 }", true, "{ 0, 2, 1.5, 40 50, \"x\" }"},
        {false, "{ 0, 2", false, "{ 0, 2, 1, 100 2000, \"kick.wav\" }"},
        {false, "( 0 )", false, "{  }"},
        {false, "", false, "{  }"},
        {false, "{", false, "{  }"},
        {true, "{ 7", false, "{ 0, 4, 1, 100 2000, \"kick.wav\" }"}, // a bool reads false first
    };
    for (const Case& c : cases) {
        AllKindsProcessor p;
        SGPreset preset(p.GetPropertyTable());
        if (c.stored)
            preset.Store();
        TextReader in(c.text);
        preset.Read(in);
        EXPECT_EQ(in.Good(), c.good) << c.text;
        EXPECT_EQ(Text(preset), c.after) << c.text;
    }
}

TEST(Preset, ValuesReadAreClampedIntoTheirRange)
{
    AllKindsProcessor p;
    SGPreset preset(p.GetPropertyTable());
    TextReader in("{ 1, 40, -2, 1 1e9 }");
    preset.Read(in);
    EXPECT_TRUE(in.Good());
    // Each value clamps by itself: voices 40 to 16, gain -2 to 0, and the band 1 1e9 to 20 20000.
    // The file name is absent from the record and comes from the live value.
    EXPECT_EQ(Text(preset), "{ 1, 16, 0, 20 20000, \"kick.wav\" }");
    preset.Recall();
    EXPECT_EQ(p.voices.Get(), 16);
}
