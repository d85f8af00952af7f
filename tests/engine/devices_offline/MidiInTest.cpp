// MIDI input fed with messages and time stamps: channel messages to the handler, the song
// position and tempo from clock, start, continue, stop and song position pointer, and the sync
// state read while it is being written.

#include "engine/KSMidiIn.h"
#include "platform/devices/MidiInput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kBase = 50000;

struct Recorder : KSMidiMessageHandler {
    std::vector<std::array<int, 3>> messages;
    void MidiMessage(uint8_t status, uint8_t data1, uint8_t data2) override
    {
        messages.push_back({status, data1, data2});
    }
};

void Send(KSMidiIn& midi, std::initializer_list<uint8_t> bytes, uint32_t stamp)
{
    const std::vector<uint8_t> v(bytes);
    midi.ProcessMessage(v.data(), v.size(), stamp);
}

struct Sync {
    bool ok = false;
    double tempo = 0;
    int position = 0;
    uint32_t time = 0;
};

Sync Read(const KSMidiIn& midi)
{
    Sync s;
    s.ok = midi.GetSyncState(s.tempo, s.position, s.time);
    return s;
}

TEST(MidiIn, ChannelMessagesGoToTheHandlerAndSystemMessagesDoNot)
{
    KSMidiIn midi(std::vector<pf::MidiPortInfo>{});
    Recorder rec;
    midi.SetHandler(&rec);
    midi.BeginReceiving(kBase);
    Send(midi, {0x92, 60, 100}, 1);  // note on, channel 3
    Send(midi, {0xC1, 5}, 2);        // program change
    Send(midi, {0xFE}, 3);           // active sensing
    Send(midi, {0xF0, 1, 2, 0xF7}, 4);
    Send(midi, {0x40, 0x40}, 5);     // stray data bytes
    Send(midi, {0xE2, 0x00, 0x40}, 6);
    midi.SetHandler(nullptr);
    Send(midi, {0xB0, 7, 100}, 7);
    ASSERT_EQ(rec.messages.size(), 3u);
    EXPECT_EQ(rec.messages[0], (std::array<int, 3>{0x92, 60, 100}));
    EXPECT_EQ(rec.messages[1], (std::array<int, 3>{0xC1, 5, 0}));
    EXPECT_EQ(rec.messages[2], (std::array<int, 3>{0xE2, 0x00, 0x40}));
}

// Start, then clocks `intervalMs` apart: the position counts up from 0; the tempo keeps its value
// for 12 clocks and follows the clock from the 13th.
TEST(MidiIn, ClockGivesPositionAndTempoAfterTwelveClocks)
{
    KSMidiIn midi(std::vector<pf::MidiPortInfo>{});
    midi.BeginReceiving(kBase);
    EXPECT_FALSE(Read(midi).ok); // not running before a start
    Send(midi, {0xFA}, 10);
    Sync s = Read(midi);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.position, -1);
    EXPECT_EQ(s.time, kBase + 10);

    const int interval = 25; // 100 beats per minute
    for (int i = 0; i < 24; ++i) {
        const uint32_t stamp = 20 + i * interval;
        Send(midi, {0xF8}, stamp);
        s = Read(midi);
        EXPECT_EQ(s.position, i) << i;
        EXPECT_EQ(s.time, kBase + stamp);
        const int clocks = i + 1;
        if (clocks <= 12) {
            EXPECT_EQ(s.tempo, 120.0) << i;
        } else {
            const int n = std::min(clocks - 1, 48);
            const double sum = n * interval + (48 - n) * (1000.0 / (120.0 * 24 / 60));
            EXPECT_NEAR(s.tempo, 2500.0 / (sum / 48), 1e-9) << i;
        }
    }
    // Forty-eight intervals later the estimate is the clock's own tempo.
    for (int i = 24; i < 80; ++i)
        Send(midi, {0xF8}, 20 + i * interval);
    EXPECT_NEAR(Read(midi).tempo, 100.0, 1e-9);
}

TEST(MidiIn, SongPositionStopAndContinue)
{
    KSMidiIn midi(std::vector<pf::MidiPortInfo>{});
    midi.BeginReceiving(kBase);
    Send(midi, {0xF2, 4, 0}, 5); // four sixteenths: one beat
    Sync s = Read(midi);
    EXPECT_FALSE(s.ok); // a song position pointer does not start
    Send(midi, {0xFB}, 6);
    s = Read(midi);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.position, 24);
    Send(midi, {0xF8}, 30);
    Send(midi, {0xF8}, 51);
    EXPECT_EQ(Read(midi).position, 26);

    Send(midi, {0xFC}, 60);
    EXPECT_FALSE(Read(midi).ok); // stopped, although the position is kept
    Send(midi, {0xF8}, 70);      // clocks while stopped still advance it
    Send(midi, {0xFB}, 80);
    s = Read(midi);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.position, 27);
    EXPECT_EQ(s.time, kBase + 80);

    Send(midi, {0xF2, 0x10, 0x01}, 90); // (1 * 128 + 16) sixteenths
    EXPECT_EQ(Read(midi).position, 144 * 6);
    Send(midi, {0xFA}, 100);
    EXPECT_EQ(Read(midi).position, -1);
}

TEST(MidiIn, ABurstOfClocksCannotMakeAnInfiniteTempo)
{
    KSMidiIn midi(std::vector<pf::MidiPortInfo>{});
    midi.BeginReceiving(kBase);
    Send(midi, {0xFA}, 0);
    for (int i = 0; i < 200; ++i)
        Send(midi, {0xF8}, 7); // all in the same millisecond
    const Sync s = Read(midi);
    ASSERT_TRUE(s.ok);
    EXPECT_TRUE(std::isfinite(s.tempo));
    EXPECT_LE(s.tempo, KSMidiIn::kMaxTempo);
    EXPECT_GE(s.tempo, KSMidiIn::kMinTempo);
    EXPECT_EQ(s.position, 199);

    // Stamps that run backwards give negative intervals; the tempo stays sane as well.
    Send(midi, {0xFA}, 0);
    for (int i = 0; i < 100; ++i)
        Send(midi, {0xF8}, 1000 - i * 30);
    EXPECT_LE(Read(midi).tempo, KSMidiIn::kMaxTempo);
    EXPECT_GE(Read(midi).tempo, KSMidiIn::kMinTempo);
}

TEST(MidiIn, TheSyncStateIsNeverTornWhileClocksArrive)
{
    KSMidiIn midi(std::vector<pf::MidiPortInfo>{});
    midi.BeginReceiving(kBase);
    Send(midi, {0xFA}, 0);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (uint32_t i = 1; i <= 200000; ++i)
            Send(midi, {0xF8}, i); // position i - 1 at time base + i
        done = true;
    });
    long reads = 0, torn = 0;
    while (!done.load()) {
        const Sync s = Read(midi);
        if (s.ok && s.position >= 0) {
            ++reads;
            if (s.time != kBase + static_cast<uint32_t>(s.position) + 1)
                ++torn;
        }
    }
    writer.join();
    EXPECT_EQ(torn, 0) << "of " << reads;
}

TEST(MidiIn, OpeningNothingOrAMissingDeviceFailsWithAMessage)
{
    KSMidiIn none(std::vector<pf::MidiPortInfo>{});
    EXPECT_EQ(none.DeviceIndex(), -1);
    EXPECT_FALSE(none.Open());
    EXPECT_FALSE(none.IsOpen());

    KSMidiIn gone(std::vector<pf::MidiPortInfo>{{"Pebblefuzz test: no such port", 0}});
    EXPECT_EQ(gone.DeviceIndex(), 0);
    EXPECT_FALSE(gone.Open());
    EXPECT_FALSE(gone.IsOpen());
    EXPECT_FALSE(gone.ErrorText().empty());
    EXPECT_FALSE(gone.IsRunning());
}

// The sources of both MIDI systems are offered together, JACK's marked, so that a port of the same
// name on both sides is two entries; each is opened through its own side (its interface and the
// port's own name). A name stored before both kinds were listed (a JACK port's full name without
// the mark) still finds its source, and an ALSA name is never taken for a JACK port.
TEST(MidiSources, BothKindsAreOfferedAndToldApartAndOldNamesStillFindTheirSource)
{
    const std::vector<pf::MidiPortInfo> list =
        pf::MidiInputList({"Midi Through:Midi Through Port-0 14:0", "keys:out"}, {"keys:out", "synth:midi_out"});
    ASSERT_EQ(list.size(), 4u);
    const std::vector<std::string> expected{"Midi Through:Midi Through Port-0 14:0", "keys:out", "JACK: keys:out",
                                            "JACK: synth:midi_out"};
    for (std::size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(list[i].name, expected[i]);
    EXPECT_EQ(list[1].api, list[0].api);
    EXPECT_NE(list[2].api, list[1].api);
    EXPECT_EQ(list[2].api, list[3].api);
    EXPECT_EQ(pf::MidiPortName(list[1]), "keys:out");
    EXPECT_EQ(pf::MidiPortName(list[2]), "keys:out");
    EXPECT_EQ(pf::MidiPortName(list[3]), "synth:midi_out");

    const struct {
        const char* stored;
        int found;
    } cases[] = {
        {"JACK: synth:midi_out", 3},
        {"synth:midi_out", 3}, // stored before the mark
        {"keys:out", 1},       // the ALSA port of that name comes first
        {"JACK: keys:out", 2},
        {"Midi Through:Midi Through Port-0 14:0", 0},
        {"JACK: Midi Through:Midi Through Port-0 14:0", -1},
        {"JACK: ", -1},
        {"gone:out", -1},
    };
    KSMidiIn midi(list);
    for (const auto& c : cases) {
        EXPECT_EQ(pf::FindMidiInput(list, c.stored), c.found) << c.stored;
        EXPECT_EQ(midi.FindDevice(c.stored), c.found) << c.stored;
    }
    EXPECT_EQ(midi.DeviceNames(), expected);
}

} // namespace
