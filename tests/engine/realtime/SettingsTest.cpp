#include <gtest/gtest.h>

#include "engine/RealTimeEngSettings.h"

namespace pf {
namespace {

RealTimeEngDeviceCounts Counts()
{
    RealTimeEngDeviceCounts c;
    c.inputDevices = 3;   // "(None)" and two devices
    c.outputDevices = 4;
    c.controllersDevices = 2;
    c.syncDevices = 2;
    return c;
}

void WriteFullWaveStream(MemorySettingsStore& store)
{
    for (int pair = 0; pair < 8; ++pair) {
        store.WriteInteger("WaveStream", "InDevice" + std::to_string(pair), pair == 0 ? 1 : 0);
        store.WriteInteger("WaveStream", "OutDevice" + std::to_string(pair), pair == 0 ? 2 : 0);
    }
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
    s.inDevice[0] = 1;
    s.outDevice[0] = 1;
    ReadRealTimeEngSettings(store, Counts(), s);
    EXPECT_EQ(s.inDevice[0], 1);
    EXPECT_EQ(s.outDevice[0], 1);
    EXPECT_EQ(s.inputBufferSize, 16384);
    EXPECT_EQ(s.inputBufferCount, 4);
    EXPECT_TRUE(s.overdrive);
    EXPECT_EQ(s.controllersDevice, 0);
    EXPECT_EQ(s.syncOffset, 0.0);
}

TEST(EngineSettings, ReadsEveryValue)
{
    MemorySettingsStore store;
    WriteFullWaveStream(store);
    store.WriteInteger("MidiAndSync", "ControllersDevice", 1);
    store.WriteInteger("MidiAndSync", "SyncInDevice", 1);
    store.WriteFloat("MidiAndSync", "SyncOffset", 12.5);
    RealTimeEngSettings s;
    ReadRealTimeEngSettings(store, Counts(), s);
    EXPECT_EQ(s.inDevice[0], 1);
    EXPECT_EQ(s.outDevice[0], 2);
    EXPECT_EQ(s.inputBufferSize, 8192);
    EXPECT_EQ(s.inputBufferCount, 3);
    EXPECT_EQ(s.outputBufferSize, 4096);
    EXPECT_EQ(s.outputBufferCount, 6);
    EXPECT_FALSE(s.overdrive);
    EXPECT_EQ(s.controllersDevice, 1);
    EXPECT_EQ(s.syncInDevice, 1);
    EXPECT_EQ(s.syncOffset, 12.5);
}

TEST(EngineSettings, OutOfRangeValuesFallBack)
{
    struct Case {
        const char* name;
        long long value;
        int RealTimeEngSettings::*field;
        int expected;
    };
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
        MemorySettingsStore store;
        WriteFullWaveStream(store);
        store.WriteInteger("WaveStream", c.name, c.value);
        RealTimeEngSettings s;
        ReadRealTimeEngSettings(store, Counts(), s);
        EXPECT_EQ(s.*c.field, c.expected) << c.name << " = " << c.value;
    }

    // Device values at or past the list's count, or below 0, become 0.
    MemorySettingsStore store;
    WriteFullWaveStream(store);
    store.WriteInteger("WaveStream", "OutDevice3", 99);
    store.WriteInteger("WaveStream", "InDevice2", 3);
    store.WriteInteger("WaveStream", "InDevice4", 2);
    store.WriteInteger("WaveStream", "OutDevice5", -1);
    store.WriteInteger("WaveStream", "OutDevice6", 3);
    RealTimeEngSettings s;
    ReadRealTimeEngSettings(store, Counts(), s);
    EXPECT_EQ(s.outDevice[3], 0);
    EXPECT_EQ(s.inDevice[2], 0);
    EXPECT_EQ(s.inDevice[4], 2);
    EXPECT_EQ(s.outDevice[5], 0);
    EXPECT_EQ(s.outDevice[6], 3);
}

TEST(EngineSettings, MidiDeviceOutsideTheListIsNotTaken)
{
    MemorySettingsStore store;
    store.WriteInteger("MidiAndSync", "ControllersDevice", 2);
    store.WriteInteger("MidiAndSync", "SyncInDevice", -1);
    RealTimeEngSettings s;
    s.controllersDevice = 1;
    s.syncInDevice = 1;
    ReadRealTimeEngSettings(store, Counts(), s);
    EXPECT_EQ(s.controllersDevice, 1);
    EXPECT_EQ(s.syncInDevice, 1);
    EXPECT_EQ(s.syncOffset, 0.0);  // "SyncOffset" may be absent
}

TEST(EngineSettings, MissingValueStopsReadingAndKeepsWhatWasRead)
{
    MemorySettingsStore store;
    WriteFullWaveStream(store);
    store.RemoveValue("WaveStream", "OutputBufferCount");
    store.WriteInteger("MidiAndSync", "ControllersDevice", 1);
    store.WriteInteger("MidiAndSync", "SyncInDevice", 1);
    RealTimeEngSettings s;
    EXPECT_THROW(ReadRealTimeEngSettings(store, Counts(), s), SettingsError);
    EXPECT_EQ(s.outDevice[0], 2);          // read before the missing value
    EXPECT_EQ(s.inputBufferSize, 8192);
    EXPECT_EQ(s.inputBufferCount, 3);
    EXPECT_EQ(s.outputBufferSize, 16384);  // size and count of one direction go together
    EXPECT_TRUE(s.overdrive);              // after it: default
    EXPECT_EQ(s.controllersDevice, 0);     // the other key is not read
}

TEST(EngineSettings, ValueOfAnotherTypeIsAnError)
{
    MemorySettingsStore store;
    store.WriteText("MidiAndSync", "ControllersDevice", "1");
    RealTimeEngSettings s;
    try {
        ReadRealTimeEngSettings(store, Counts(), s);
        FAIL() << "no error";
    } catch (const SettingsError& e) {
        EXPECT_NE(std::string(e.what()).find("MidiAndSync\\ControllersDevice"), std::string::npos);
    }

    MemorySettingsStore empty;
    empty.CreateKey("WaveStream");
    EXPECT_THROW(ReadRealTimeEngSettings(empty, Counts(), s), SettingsError);
}

TEST(EngineSettings, WriteThenReadRoundTrips)
{
    RealTimeEngSettings written;
    written.inDevice = {1, 0, 2, 0, 0, 1, 0, 0};
    written.outDevice = {3, 3, 0, 2, 0, 0, 1, 0};
    written.inputBufferSize = 32768;
    written.inputBufferCount = 5;
    written.outputBufferSize = 8192;
    written.outputBufferCount = 2;
    written.overdrive = false;
    written.controllersDevice = 1;
    written.syncInDevice = 0;
    written.syncOffset = -7.25;
    MemorySettingsStore store;
    WriteRealTimeEngSettings(store, written);
    EXPECT_EQ(store.ReadInteger("WaveStream", "Overdrive"), 0);
    RealTimeEngSettings read;
    ReadRealTimeEngSettings(store, Counts(), read);
    EXPECT_EQ(read.inDevice, written.inDevice);
    EXPECT_EQ(read.outDevice, written.outDevice);
    EXPECT_EQ(read.inputBufferSize, 32768);
    EXPECT_EQ(read.inputBufferCount, 5);
    EXPECT_EQ(read.outputBufferSize, 8192);
    EXPECT_EQ(read.outputBufferCount, 2);
    EXPECT_FALSE(read.overdrive);
    EXPECT_EQ(read.controllersDevice, 1);
    EXPECT_EQ(read.syncInDevice, 0);
    EXPECT_EQ(read.syncOffset, -7.25);
}

} // namespace
} // namespace pf
