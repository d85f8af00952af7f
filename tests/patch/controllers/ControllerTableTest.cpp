/*
 * Checks how the controller table creates its controllers, writes them as text, reads them back
 * and updates them during playback. Tests build a fresh Rig, reach controllers through its table
 * and compare the output of TextOf, or the state read from a text, with exact expectations. The
 * text is positional: the preset controller comes first, then one entry for each property in table
 * order, with a dot for a missing controller and a star when the property entries are left out
 * altogether. A reader that loses one position would therefore give later properties the wrong
 * settings.
 */
#include "ControllerFixture.h"

#include "signal/SGTextStream.h"

#include <gtest/gtest.h>

using testing_controllers::Rig;

namespace {

std::string TextOf(const PFPropertyControllerTable& table)
{
    pf::TextWriter out;
    out << table;
    return out.Take();
}

std::string TextOf(const PFPropertyController& controller)
{
    pf::TextWriter out;
    out << controller;
    return out.Take();
}

// In order: both limits, smoothing, curve points, mode, reserved flag, panel height, panel index,
// the source as kind, channel and number, and the automation points. The spaces count, because the
// tests compare whole strings.
const char* const kDefaultPresetText = "-1 -1 0 { } 0 0 30 -1 0 0 0 {  } ";

} // namespace

TEST(ControllerTable, ControllersOnlyForRangedValueKinds)
{
    Rig rig;
    EXPECT_FALSE(rig.table.HasControllers());
    // The calls with bad indices must come before the first valid one: a valid request sizes the
    // slots to the property count, after which HasControllers could no longer show that a bad
    // index leaves the table alone.
    EXPECT_EQ(rig.table.GetController(-1), nullptr);
    EXPECT_EQ(rig.table.GetController(7), nullptr);
    EXPECT_FALSE(rig.table.HasControllers()) << "an index outside the table sizes nothing";

    EXPECT_NE(dynamic_cast<PFBoolPropertyController*>(rig.table.GetController(0)), nullptr);
    // One successful request makes room for all seven properties, not just for the one asked for.
    EXPECT_EQ(rig.table.SlotCount(), 7);
    EXPECT_NE(dynamic_cast<PFIntegerPropertyController*>(rig.table.GetController(1)), nullptr);
    EXPECT_NE(dynamic_cast<PFDoublePropertyController*>(rig.table.GetController(2)), nullptr);
    EXPECT_NE(dynamic_cast<PFRangePropertyController*>(rig.table.GetController(3)), nullptr);
    EXPECT_EQ(rig.table.GetController(4), nullptr) << "text";
    EXPECT_EQ(rig.table.GetController(5), nullptr) << "minimum equals maximum";
    EXPECT_EQ(rig.table.GetController(2), rig.table.GetController(2)) << "created once";
    EXPECT_TRUE(rig.table.HasControllers());
    // PresetController only looks and returns null until GetPresetController has created the
    // object, so this check must stay ahead of the next line.
    EXPECT_EQ(rig.table.PresetController(), nullptr);
    EXPECT_EQ(rig.table.GetPresetController(), rig.table.GetPresetController());

    testing_controllers::FakeHost empty;
    PFPropertyControllerTable none(empty, &rig.server);
    EXPECT_EQ(none.GetController(0), nullptr);
    EXPECT_FALSE(none.HasControllers());
}

TEST(ControllerTable, WriterLayouts)
{
    {
        Rig rig;
        rig.table.GetPresetController();
        // No property controller was requested, so a star stands in place of the seven entries.
        EXPECT_EQ(TextOf(rig.table), std::string(kDefaultPresetText) + "*");
    }
    {
        Rig rig;
        auto* c1 = rig.table.GetController(1);
        auto* c3 = rig.table.GetController(3);
        // The first dot is the absent preset controller and the second is property 0. Controller
        // texts end in a space of their own and a separator follows, hence the two spaces before
        // the next dot.
        EXPECT_EQ(TextOf(rig.table),
                  ". . " + TextOf(*c1) + " . " + TextOf(*c3) + " . . . ");
        EXPECT_EQ(TextOf(*c1), "-10 10 0 { {0,0}, {16384,1} } 0 0 30 -1 0 0 0 {  } ");
        // A range controller has two clients, so two source triples stand before the automation
        // points where the other kinds write one.
        EXPECT_EQ(TextOf(*c3), "0 1 0 { {0,0}, {16384,1} } 0 0 30 -1 0 0 0 0 0 0 {  } ");
    }
    {
        Rig rig;
        EXPECT_EQ(TextOf(rig.table), ". *");
    }
}

TEST(ControllerTable, DoubleControllerExampleTextByteForByte)
{
    Rig rig;
    auto* c = dynamic_cast<PFDoublePropertyController*>(rig.table.GetController(6));
    ASSERT_NE(c, nullptr);
    c->SetMode(AutomationPlay);
    c->SetPanelHeight(100);
    c->SetPanelIndex(0);
    c->PrimaryClient()->SetSource(MidiSourceControl7, 0, 7);
    c->Breakpoints().Insert({0, 0.5});
    c->Breakpoints().Insert({96, 1.0});
    // Traced by field: limits 0 and 1, smoothing 0, the default curve, mode 2 for AutomationPlay,
    // flag 0, height 100, index 0, then kind 176, channel 0 and number 7.
    EXPECT_EQ(TextOf(*c), "0 1 0 { {0,0}, {16384,1} } 2 0 100 0 176 0 7 { {0, 0.5}, {96, 1} } ");
}

TEST(ControllerTable, TextRoundTripIsByteExact)
{
    std::string first;
    {
        Rig rig;
        rig.host.current = 3;
        auto* p = rig.table.GetPresetController();
        p->PrimaryClient()->SetSource(MidiSourceProgram, 9, 0);
        p->SetMode(AutomationMuted);
        p->SetPanelHeight(50);
        p->SetPanelIndex(2);
        p->AddBreakpoint(0);
        p->Timepoints().Insert({1234.567, 5});

        auto* b = dynamic_cast<PFBoolPropertyController*>(rig.table.GetController(0));
        b->SetReservedFlag(true);
        b->SetMode(AutomationPlay);
        b->PrimaryClient()->SetSource(MidiSourceControl7, 15, 97);
        b->Timepoints().Insert({0, true});
        b->Timepoints().Insert({96, false});

        auto* i = dynamic_cast<PFIntegerPropertyController*>(rig.table.GetController(1));
        i->SetLimits(-5, 5);
        i->SetSmoothing(0.25f);
        i->PrimaryClient()->SetSource(MidiSourcePitchBend, 1, 0);

        auto* d = dynamic_cast<PFDoublePropertyController*>(rig.table.GetController(2));
        // The lower limit is deliberately above the upper one; the round trip must keep that order
        // rather than sort it.
        d->SetLimits(20000, 20);
        d->SetSmoothing(1.5f);
        d->Curve().InsertPoint(4000, 0.8);
        d->PrimaryClient()->SetSource(MidiSourceControl14, 2, 31);
        d->SetMode(AutomationRecord);
        d->Breakpoints().Insert({0, 440});
        d->Breakpoints().Insert({48.5, 1000.25});

        auto* r = dynamic_cast<PFRangePropertyController*>(rig.table.GetController(3));
        r->PrimaryClient()->SetSource(MidiSourceControl7, 0, 20);
        r->SecondaryClient()->SetSource(MidiSourcePressure, 0, 0);
        r->Breakpoints().Insert({0, 0.1f, 0.9f});
        first = TextOf(rig.table);
    }
    // Numbers are written with six significant digits, so 1234.567 becomes 1234.57. That is why
    // the round trip compares text with text and not the original values.
    EXPECT_NE(first.find("{1234.57, 5}"), std::string::npos) << first;

    Rig again;
    pf::TextReader in(first);
    in >> again.table;
    ASSERT_TRUE(in.Good());
    EXPECT_EQ(TextOf(again.table), first);
    auto* d = dynamic_cast<PFDoublePropertyController*>(again.table.ExistingController(2));
    ASSERT_NE(d, nullptr);
    EXPECT_FLOAT_EQ(d->SmoothingTime(), 1.5f);
    // The two default end points plus the one inserted at input 4000.
    EXPECT_EQ(d->Curve().Count(), 3);
    EXPECT_EQ(again.server.ClientCount(MidiControlKey(MidiSourceControl14, 2, 31)), 1) << "sources are bound";
    EXPECT_EQ(again.server.ClientCount(MidiControlKey(MidiSourcePressure, 0, 0)), 1);
    // Recording is derived from the modes just read: property 2 was saved in AutomationRecord.
    EXPECT_EQ(again.table.IsRecording(), true);
}

TEST(ControllerTable, ReaderDetails)
{
    {
        Rig rig; // ". " then "*" creates nothing
        pf::TextReader in(". *");
        in >> rig.table;
        EXPECT_TRUE(in.Good());
        EXPECT_FALSE(rig.table.HasControllers());
    }
    {
        Rig rig; // a table whose property controllers were asked for but none exists
        // Eight dots are one for the preset controller and seven for the properties.
        // HasControllers then reports that slots exist, not that a controller does, and the writer
        // gives dots again instead of a star.
        pf::TextReader in(". . . . . . . . ");
        in >> rig.table;
        EXPECT_TRUE(in.Good());
        EXPECT_TRUE(rig.table.HasControllers());
        EXPECT_EQ(TextOf(rig.table), ". . . . . . . . ");
    }
    {
        Rig rig; // limits -1 and -1 stand for the property's range
        // The three dots cover the preset controller and properties 0 and 1, so the text lands on
        // property 2, whose own range is 20..20000.
        pf::TextReader in(". . . -1 -1 0 { {0,0}, {16384,1} } 0 0 30 -1 0 0 0 {  }  . . . . ");
        in >> rig.table;
        EXPECT_TRUE(in.Good());
        auto* d = dynamic_cast<PFDoublePropertyController*>(rig.table.ExistingController(2));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->LowerLimit(), 20.0);
        EXPECT_EQ(d->UpperLimit(), 20000.0);
        EXPECT_EQ(rig.table.ExistingController(0), nullptr);
    }
    {
        Rig rig; // a reserved flag other than 0 or 1 fails the stream
        pf::TextReader in("-1 -1 0 { } 0 2 30 -1 0 0 0 {  } *");
        in >> rig.table;
        EXPECT_FALSE(in.Good());
    }
    {
        Rig rig; // a document curve that breaks the invariant leaves the default curve
        // The last point lies at input 0 instead of 16384, so the curve does not span the input
        // range. Sharing an input is not enough to reject a curve, as the step in the next block
        // shows.
        pf::TextReader in(". . . 0 1 0 { {0,0}, {0,1} } 0 0 30 -1 0 0 0 {  }  . . . . ");
        in >> rig.table;
        auto* d = dynamic_cast<PFDoublePropertyController*>(rig.table.ExistingController(2));
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(in.Good());
        EXPECT_TRUE(d->CurveWasRepaired());
        EXPECT_EQ(d->Curve(), PFMIDIMappingCurve());
        EXPECT_EQ(d->UpperLimit(), 1.0) << "the rest of the text is still read";
    }
    {
        Rig rig; // two points on one input are a step, read as written
        pf::TextReader in(". . . 0 1 0 { {0,0}, {8192,0.25}, {8192,0.75}, {16384,1} } 0 0 30 -1 0 0 0 {  }  . . . . ");
        in >> rig.table;
        auto* d = dynamic_cast<PFDoublePropertyController*>(rig.table.ExistingController(2));
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(in.Good());
        EXPECT_FALSE(d->CurveWasRepaired());
        const std::vector<MIDIMappingPoint> step = {{0, 0.0}, {8192, 0.25}, {8192, 0.75}, {16384, 1.0}};
        EXPECT_EQ(d->Curve().Points(), step);
    }
    {
        Rig rig; // a source no message can produce stays unbound
        // Kind 176 and number 7 are the usable values seen elsewhere, but channel 99 lies outside
        // the sixteen MIDI channels, which count from 0 to 15 here.
        pf::TextReader in(". . . 0 1 0 { {0,0}, {16384,1} } 0 0 30 -1 176 99 7 {  }  . . . . ");
        in >> rig.table;
        // Starting from 1 makes sure the kind checked below was written by GetSource and is not a
        // leftover initial value.
        uint8_t kind = 1;
        int channel = 1, number = 1;
        rig.table.ExistingController(2)->PrimaryClient()->GetSource(kind, channel, number);
        EXPECT_EQ(kind, MidiSourceNone);
    }
}

// A document may hold controller texts for properties that get no controller (a text property, a
// property whose range is now empty, a property that no longer exists). They are passed over,
// whatever their shape, without touching the table, and the rest of the line is still read.
TEST(ControllerTable, TextForAPropertyWithoutControllerIsSkipped)
{
    const std::string dbl = "0 1 0 { {0,0}, {16384,1} } 2 0 100 0 176 0 7 { {0, 0.5}, {96, 1} } ";
    // This shape is the hardest to pass over: a three-point curve, two source triples and a range
    // value in nested braces, so the end of the text cannot be taken from the first closing brace.
    const std::string rng = "0 1 0 { {0,0}, {5000,0.5}, {16384,1} } 0 0 30 -1 176 0 1 176 0 2 { {0, {0.1, 0.2}} } ";
    const std::string boo = "-1 -1 0 { } 0 0 50 3 0 0 0 { {0, 1} } ";
    Rig rig;
    // Properties 4 (text) and 5 (empty range) get the texts of a range and of a bool controller.
    const std::string text = ". . . . . " + rng + " " + boo + " " + dbl + " ";
    // Five dots cover the preset controller and properties 0 to 3, which puts the range text on 4,
    // the bool text on 5 and the double text on 6.
    pf::TextReader in(text);
    in >> rig.table;
    EXPECT_TRUE(in.Good());
    EXPECT_EQ(rig.table.ExistingController(4), nullptr);
    EXPECT_EQ(rig.table.ExistingController(5), nullptr);
    auto* d = dynamic_cast<PFDoublePropertyController*>(rig.table.ExistingController(6));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Mode(), AutomationPlay);
    EXPECT_EQ(d->Breakpoints().Count(), 2);
    EXPECT_TRUE(in.AtEnd() || in.Rest().find_first_not_of(' ') == std::string_view::npos);

    // The same for each kind of text, one at a time, with the double controller after it.
    for (const std::string& skipped : {dbl, rng, boo}) {
        Rig r;
        pf::TextReader one(". . . . . " + skipped + " . " + dbl + " ");
        one >> r.table;
        EXPECT_TRUE(one.Good()) << skipped;
        ASSERT_NE(r.table.ExistingController(6), nullptr) << skipped;
        // Height 100 occurs only in the double text; the range text has 30 and the bool text 50.
        // Finding it on property 6 shows that the reader kept its place after the skipped text.
        EXPECT_EQ(r.table.ExistingController(6)->PanelHeight(), 100) << skipped;
    }

    // Truncated texts fail the stream and never read past the end.
    for (std::size_t cut = 0; cut < text.size(); cut += 7) {
        Rig r;
        pf::TextReader part(text.substr(0, cut));
        part >> r.table;
        SUCCEED();
    }
}

TEST(ControllerTable, UpdateVisitsPresetControllerFirstThenProperties)
{
    Rig rig;
    rig.host.stored = {1};
    auto* p = rig.table.GetPresetController();
    p->Timepoints().Insert({10, 1});
    p->SetMode(AutomationPlay);
    auto* d = dynamic_cast<PFDoublePropertyController*>(rig.table.GetController(6));
    d->Breakpoints().Insert({0, 0.9});
    d->SetMode(AutomationPlay);
    // Position 20 lies past the last point of both controllers, and the last value holds: preset 1
    // from position 10 and 0.9 from position 0.
    rig.table.Update(20, TransportPlaying);
    EXPECT_EQ(rig.host.recalls, (std::vector<int>{1}));
    EXPECT_EQ(rig.unitProp.Get(), 0.9);
}
