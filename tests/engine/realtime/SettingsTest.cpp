/*
 * Checks that the engine's settings survive the trip through a settings store: sound device names,
 * buffer sizes and counts, the overdrive flag, and the MIDI and sync choices. A test prepares a
 * MemorySettingsStore, by hand or with WriteRealTimeEngSettings, reads it with
 * ReadRealTimeEngSettings against one fixed set of device lists, and compares the fields. The
 * settings object handed to the read is both the source of the defaults and the place of the
 * results, so whatever a test puts in it first is what must come back for a value that cannot be
 * used. Stores and settings are local to a test, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "engine/RealTimeEngSettings.h"

namespace pf {
namespace {

// The sound lists hold "(None)" at index 0, so position 1 is the first real device; the MIDI lists
// have no such entry, so position 0 is "keys" and 1 is "pads". The tests of list positions rest on
// this order and on the lengths 3, 4, 2 and 2: a longer list would turn their positions past the
// end into valid ones.
RealTimeEngDeviceLists Lists()
{
    RealTimeEngDeviceLists l;
    l.inputDevices = {"(None)", "in1", "in2"};
    l.outputDevices = {"(None)", "out1", "out2", "out3"};
    l.controllersDevices = {"keys", "pads"};
    l.syncDevices = {"keys", "pads"};
    return l;
}

using Names = std::array<std::string, 8>;

// Gives the WaveStream key a usable value under every name these tests look at. Tests then
// overwrite or remove single values, so this call has to come before those changes or it would
// undo them.
void WriteFullWaveStream(MemorySettingsStore& store)
{
    for (int pair = 0; pair < 8; ++pair) {
        // Pair 0 alone gets a device; the other seven pairs store an empty text, which is present
        // in the store and reads back as no device.
        store.WriteText("WaveStream", "InDevice" + std::to_string(pair), pair == 0 ? "in1" : "");
        store.WriteText("WaveStream", "OutDevice" + std::to_string(pair), pair == 0 ? "out2" : "");
    }
    // Size 8192, count 3 and overdrive off differ from the defaults 16384, 4 and on, so a value
    // that was never read shows up as a mismatch.
    store.WriteInteger("WaveStream", "InputBufferSize", 8192);
    store.WriteInteger("WaveStream", "InputBufferCount", 3);
    store.WriteInteger("WaveStream", "OutputBufferSize", 4096);
    store.WriteInteger("WaveStream", "OutputBufferCount", 6);
    store.WriteBool("WaveStream", "Overdrive", false);
}

TEST(EngineSettings, MissingKeysKeepDefaults)
{
    MemorySettingsStore store;
    RealTimeEngSettings s;
    // The names are set before the read: with an empty store they must come out untouched, not
    // cleared.
    s.inDevice[0] = "in1";
    s.outDevice[0] = "out1";
    ReadRealTimeEngSettings(store, Lists(), s);
    EXPECT_EQ(s.inDevice[0], "in1");
    EXPECT_EQ(s.outDevice[0], "out1");
    EXPECT_EQ(s.inputBufferSize, 16384);
    EXPECT_EQ(s.inputBufferCount, 4);
    EXPECT_TRUE(s.overdrive);
    // An empty optional means that no choice was made, which is not the same as "", the choice of
    // no device.
    EXPECT_EQ(s.controllersDevice, std::nullopt);
    EXPECT_EQ(s.syncOffset, 0.0);
}

TEST(EngineSettings, ReadsEveryValue)
{
    MemorySettingsStore store;
    WriteFullWaveStream(store);
    store.WriteText("MidiAndSync", "ControllersDevice", "pads");
    store.WriteText("MidiAndSync", "SyncInDevice", "keys");
    store.WriteFloat("MidiAndSync", "SyncOffset", 12.5);
    RealTimeEngSettings s;
    ReadRealTimeEngSettings(store, Lists(), s);
    EXPECT_EQ(s.inDevice, (Names{"in1", "", "", "", "", "", "", ""}));
    EXPECT_EQ(s.outDevice, (Names{"out2", "", "", "", "", "", "", ""}));
    EXPECT_EQ(s.inputBufferSize, 8192);
    EXPECT_EQ(s.inputBufferCount, 3);
    EXPECT_EQ(s.outputBufferSize, 4096);
    EXPECT_EQ(s.outputBufferCount, 6);
    EXPECT_FALSE(s.overdrive);
    EXPECT_EQ(s.controllersDevice, "pads");
    EXPECT_EQ(s.syncInDevice, "keys");
    EXPECT_EQ(s.syncOffset, 12.5);
}

// A saved name is kept as it stands, whether or not its device is listed now: the engine decides
// what a missing device means.
TEST(EngineSettings, NamesAreKeptWhetherListedOrNot)
{
    MemorySettingsStore store;
    WriteFullWaveStream(store);
    // Neither "unplugged" nor "gone" is in the lists, yet both must survive. A position outside
    // its list has no name to keep and is treated differently in the tests further down.
    store.WriteText("WaveStream", "OutDevice4", "unplugged");
    store.WriteText("MidiAndSync", "ControllersDevice", "gone");
    RealTimeEngSettings s;
    ReadRealTimeEngSettings(store, Lists(), s);
    EXPECT_EQ(s.outDevice[4], "unplugged");
    EXPECT_EQ(s.controllersDevice, "gone");
}

TEST(EngineSettings, OutOfRangeValuesFallBack)
{
    struct Case {
        const char* name;
        long long value;
        // A pointer to member lets one loop check a different field for each row.
        int RealTimeEngSettings::*field;
        int expected;
    };
    // Counts from 2 to 8 are accepted and others give 4: the rows try 1 and 9 just outside, and 2
    // and 8 on the edges. Sizes are clamped instead: -100 becomes 0, and 1LL << 40, which does not
    // fit in an int, becomes 2147483647, the largest one.
    const Case cases[] = {
        {"InputBufferCount", 9, &RealTimeEngSettings::inputBufferCount, 4},
        {"InputBufferCount", 1, &RealTimeEngSettings::inputBufferCount, 4},
        {"InputBufferCount", 8, &RealTimeEngSettings::inputBufferCount, 8},
        {"OutputBufferCount", 2, &RealTimeEngSettings::outputBufferCount, 2},
        {"OutputBufferCount", -3, &RealTimeEngSettings::outputBufferCount, 4},
        {"InputBufferSize", -100, &RealTimeEngSettings::inputBufferSize, 0},
        {"OutputBufferSize", 1LL << 40, &RealTimeEngSettings::outputBufferSize, 2147483647},
    };
    for (const Case& c : cases) {
        // A new store for each row keeps the value changed by one row from reaching the next.
        MemorySettingsStore store;
        WriteFullWaveStream(store);
        store.WriteInteger("WaveStream", c.name, c.value);
        RealTimeEngSettings s;
        ReadRealTimeEngSettings(store, Lists(), s);
        EXPECT_EQ(s.*c.field, c.expected) << c.name << " = " << c.value;
    }
}

// Older settings files hold list positions: a position names the device now at it; one at or past
// the list's end, or below 1, is none for a sound device and is not taken for a MIDI input.
TEST(EngineSettings, ListPositionsOfOlderFilesNameTheDeviceAtThem)
{
    MemorySettingsStore store;
    WriteFullWaveStream(store);
    store.WriteInteger("WaveStream", "InDevice0", 2);
    // Position 3 is the last valid one in the output list of four entries, so it gives "out3".
    store.WriteInteger("WaveStream", "OutDevice0", 3);
    store.WriteInteger("WaveStream", "OutDevice3", 99);
    // The input list has three entries, so 3 is the first position past its end.
    store.WriteInteger("WaveStream", "InDevice2", 3);
    store.WriteInteger("WaveStream", "OutDevice5", -1);
    store.WriteInteger("WaveStream", "OutDevice6", 0);
    store.WriteInteger("MidiAndSync", "ControllersDevice", 1);
    // The MIDI list has two entries, so 2 is just past its end, while 1 above is its last, "pads".
    store.WriteInteger("MidiAndSync", "SyncInDevice", 2);
    RealTimeEngSettings s;
    // Slots 3, 5 and 6 start with a name, so an empty result proves that positions 99, -1 and 0
    // cleared them and that they were not merely skipped. The sync input starts as "keys" for the
    // opposite reason: it must stay.
    s.outDevice = {"", "", "", "out1", "", "out1", "out1", ""};
    s.syncInDevice = "keys";
    ReadRealTimeEngSettings(store, Lists(), s);
    EXPECT_EQ(s.inDevice[0], "in2");
    EXPECT_EQ(s.outDevice[0], "out3");
    EXPECT_EQ(s.outDevice[3], "");
    EXPECT_EQ(s.inDevice[2], "");
    EXPECT_EQ(s.outDevice[5], "");
    EXPECT_EQ(s.outDevice[6], "");
    EXPECT_EQ(s.controllersDevice, "pads");
    EXPECT_EQ(s.syncInDevice, "keys") << "a position outside the list is not taken";
}

// A MIDI input's "(None)" is written as a text of its own and read back as none; an input without a
// choice writes nothing, so what was stored stays.
TEST(EngineSettings, MidiNoneIsKeptAndNoChoiceWritesNothing)
{
    MemorySettingsStore store;
    RealTimeEngSettings none;
    // The empty string is a definite choice of no device, so it is written; an empty optional
    // would not be.
    none.controllersDevice = "";
    none.syncInDevice = "";
    WriteRealTimeEngSettings(store, none);
    EXPECT_EQ(store.ReadText("MidiAndSync", "ControllersDevice"), "(None)");
    RealTimeEngSettings s;
    // Both start with a device, so the empty strings expected below can only come from the stored
    // "(None)".
    s.controllersDevice = "keys";
    s.syncInDevice = "keys";
    ReadRealTimeEngSettings(store, Lists(), s);
    EXPECT_EQ(s.controllersDevice, std::optional<std::string>(""));
    EXPECT_EQ(s.syncInDevice, std::optional<std::string>(""));

    // Replaces the stored "(None)", so that the next write, which carries no choice, can be seen
    // to leave "pads" alone.
    store.WriteText("MidiAndSync", "ControllersDevice", "pads");
    s.controllersDevice = std::nullopt;
    s.syncInDevice = std::nullopt;
    WriteRealTimeEngSettings(store, s);
    EXPECT_EQ(store.ReadText("MidiAndSync", "ControllersDevice"), "pads");
    EXPECT_EQ(store.ReadText("MidiAndSync", "SyncInDevice"), "(None)");
    // In the used store a skipped write and a repeated "(None)" would look alike for the sync
    // input; an empty store tells them apart.
    MemorySettingsStore fresh;
    WriteRealTimeEngSettings(fresh, s);
    EXPECT_FALSE(fresh.HasValue("MidiAndSync", "SyncInDevice"));
}

// What earlier builds wrote, read as they meant it: list positions (as numbers, and as the text the
// program's settings file gives back for every value) and the "" that one build wrote both for
// "(None)" and for an input with no port listed, which chooses nothing.
TEST(EngineSettings, ValuesOfEarlierBuildsReadAsTheyWereMeant)
{
    struct Case {
        const char* what;
        const char* key;
        const char* name;
        // The alternative held here decides whether the row is stored as a number or as text.
        std::variant<long long, std::string> value;
        // An empty optional stands for a MIDI input left without a choice. WaveStream rows must
        // hold a value, because the check dereferences it.
        std::optional<std::string> expected;
    };
    // The same position means different things in the two keys: 1 gives "out1" for an output,
    // since "(None)" takes index 0, but "pads" for MIDI. Past the end, an output becomes none,
    // while a MIDI input keeps what it had; -1 means none for both.
    const Case cases[] = {
        {"output position as text", "WaveStream", "OutDevice0", std::string("1"), "out1"},
        {"output position as a number", "WaveStream", "OutDevice0", 1LL, "out1"},
        {"input position 2 as text", "WaveStream", "InDevice0", std::string("2"), "in2"},
        {"output none as text", "WaveStream", "OutDevice0", std::string("0"), ""},
        {"output -1 as text", "WaveStream", "OutDevice0", std::string("-1"), ""},
        {"output past the list as text", "WaveStream", "OutDevice0", std::string("9"), ""},
        {"midi -1 as text", "MidiAndSync", "ControllersDevice", std::string("-1"), ""},
        {"midi -1 as a number", "MidiAndSync", "ControllersDevice", -1LL, ""},
        {"midi position 1 as text", "MidiAndSync", "ControllersDevice", std::string("1"), "pads"},
        {"midi position past the list as text", "MidiAndSync", "ControllersDevice", std::string("5"),
         std::nullopt},
        {"midi empty name", "MidiAndSync", "ControllersDevice", std::string(""), std::nullopt},
        {"midi name", "MidiAndSync", "ControllersDevice", std::string("keys"), "keys"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemorySettingsStore store;
        if (const auto* number = std::get_if<long long>(&c.value))
            store.WriteInteger(c.key, c.name, *number);
        else
            store.WriteText(c.key, c.name, std::get<std::string>(c.value));
        RealTimeEngSettings s;
        // No row expects "before", so a sound device that the read leaves untouched fails the
        // check. The MIDI choice stays unset, which is what its two rows without a result expect
        // back.
        s.outDevice[0] = "before";
        s.inDevice[0] = "before";
        ReadRealTimeEngSettings(store, Lists(), s);
        // The string_view makes this compare the text; comparing two char pointers would compare
        // addresses.
        if (std::string_view(c.key) == "WaveStream") {
            const std::string& read = std::string_view(c.name) == "InDevice0" ? s.inDevice[0] : s.outDevice[0];
            EXPECT_EQ(read, *c.expected);
        } else {
            EXPECT_EQ(s.controllersDevice, c.expected);
        }
    }
}

// Every value is read on its own: one that is missing or of an unusable type keeps the default it
// had, and every other value, in either key, is still read (a buffer size without its count, too).
TEST(EngineSettings, EachValueIsReadOnItsOwn)
{
    struct Value {
        const char* key;
        const char* name;
    };
    const Value values[] = {{"WaveStream", "InDevice3"},         {"WaveStream", "OutDevice0"},
                            {"WaveStream", "InputBufferSize"},   {"WaveStream", "InputBufferCount"},
                            {"WaveStream", "OutputBufferSize"},  {"WaveStream", "OutputBufferCount"},
                            {"WaveStream", "Overdrive"},         {"MidiAndSync", "ControllersDevice"},
                            {"MidiAndSync", "SyncInDevice"},     {"MidiAndSync", "SyncOffset"}};
    for (const Value& v : values) {
        // Each of the ten values is damaged in two ways, by removal and by a wrong type, which
        // makes twenty runs.
        for (bool missing : {true, false}) {
            SCOPED_TRACE(::testing::Message() << v.name << (missing ? " missing" : " of another type"));
            const char* key = v.key;
            const char* damaged = v.name;
            MemorySettingsStore store;
            WriteFullWaveStream(store);
            // The helper left this slot empty; a name makes a successful read differ from both the
            // empty text and the default.
            store.WriteText("WaveStream", "InDevice3", "in2");
            store.WriteText("MidiAndSync", "ControllersDevice", "pads");
            store.WriteText("MidiAndSync", "SyncInDevice", "pads");
            store.WriteFloat("MidiAndSync", "SyncOffset", -2.5);
            // SyncOffset is itself a floating-point value, so it needs a text to be of the wrong
            // type; the others get a floating-point number.
            if (missing)
                store.RemoveValue(key, damaged);
            else if (std::string_view(damaged) == "SyncOffset")
                store.WriteText(key, damaged, "soon");
            else
                store.WriteFloat(key, damaged, 1.0);  // neither a name, a position, a size nor a flag

            RealTimeEngSettings defaults;
            defaults.inDevice[3] = "default";
            defaults.outDevice[0] = "default";
            defaults.controllersDevice = "default";
            defaults.syncInDevice = "default";
            defaults.syncOffset = 7.0;
            // The read changes its argument, so it works on a copy and the defaults stay intact
            // for the comparison.
            RealTimeEngSettings s = defaults;
            EXPECT_NO_THROW(ReadRealTimeEngSettings(store, Lists(), s));
            // Picks the expected result by name: the damaged value must equal its default and
            // every other one what was stored. With InputBufferCount damaged, for example, the
            // count must be 4 while InputBufferSize is still 8192.
            auto expect = [&](const char* name, auto read, auto stored, auto fallback) {
                EXPECT_EQ(read, std::string_view(damaged) == name ? fallback : stored) << name;
            };
            expect("InDevice3", s.inDevice[3], std::string("in2"), defaults.inDevice[3]);
            expect("OutDevice0", s.outDevice[0], std::string("out2"), defaults.outDevice[0]);
            expect("InputBufferSize", s.inputBufferSize, 8192, defaults.inputBufferSize);
            expect("InputBufferCount", s.inputBufferCount, 3, defaults.inputBufferCount);
            expect("OutputBufferSize", s.outputBufferSize, 4096, defaults.outputBufferSize);
            expect("OutputBufferCount", s.outputBufferCount, 6, defaults.outputBufferCount);
            expect("Overdrive", s.overdrive, false, defaults.overdrive);
            expect("ControllersDevice", s.controllersDevice, std::string("pads"), defaults.controllersDevice);
            expect("SyncInDevice", s.syncInDevice, std::string("pads"), defaults.syncInDevice);
            expect("SyncOffset", s.syncOffset, -2.5, defaults.syncOffset);
        }
    }
}

TEST(EngineSettings, WriteThenReadRoundTrips)
{
    RealTimeEngSettings written;
    written.inDevice = {"in1", "", "in2", "", "", "in1", "", ""};
    // Holds the same device twice, gaps between devices and a name that is in no list; all must
    // come back in the same slots.
    written.outDevice = {"out3", "out3", "", "out2", "", "", "not listed", ""};
    written.inputBufferSize = 32768;
    // Both counts lie within 2 to 8; a count outside would fall back to 4 on reading and break the
    // round trip.
    written.inputBufferCount = 5;
    written.outputBufferSize = 8192;
    written.outputBufferCount = 2;
    written.overdrive = false;
    written.controllersDevice = "pads";
    // Set to "" and not left unset, since an unset choice writes nothing and there would be
    // nothing to read back.
    written.syncInDevice = "";
    written.syncOffset = -7.25;
    MemorySettingsStore store;
    WriteRealTimeEngSettings(store, written);
    // A flag can be read back as an integer, with 0 for off.
    EXPECT_EQ(store.ReadInteger("WaveStream", "Overdrive"), 0);
    // The device is saved by name and not as its list position, 3, so a later change in the list's
    // order does not alter the choice.
    EXPECT_EQ(store.ReadText("WaveStream", "OutDevice0"), "out3");
    RealTimeEngSettings read;
    ReadRealTimeEngSettings(store, Lists(), read);
    EXPECT_EQ(read.inDevice, written.inDevice);
    EXPECT_EQ(read.outDevice, written.outDevice);
    EXPECT_EQ(read.inputBufferSize, 32768);
    EXPECT_EQ(read.inputBufferCount, 5);
    EXPECT_EQ(read.outputBufferSize, 8192);
    EXPECT_EQ(read.outputBufferCount, 2);
    EXPECT_FALSE(read.overdrive);
    EXPECT_EQ(read.controllersDevice, "pads");
    EXPECT_EQ(read.syncInDevice, "");
    // -7.25 has an exact binary form, so comparing for equality without a tolerance is sound here.
    EXPECT_EQ(read.syncOffset, -7.25);
}

} // namespace
} // namespace pf
