#include "ControllerFixture.h"


#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

using testing_controllers::Rig;

namespace {

template <class T>
T* As(PFPropertyController* c)
{
    auto* t = dynamic_cast<T*>(c);
    EXPECT_NE(t, nullptr);
    return t;
}

} // namespace

TEST(PropertyController, NewDoubleControllerMapsMidiOntoThePropertyRange)
{
    Rig rig;
    auto* c = As<PFDoublePropertyController>(rig.table.GetController(2));
    EXPECT_EQ(c->LowerLimit(), 20.0);
    EXPECT_EQ(c->UpperLimit(), 20000.0);
    EXPECT_EQ(c->SmoothingTime(), 0.0f);
    EXPECT_EQ(c->Curve(), PFMIDIMappingCurve());
    EXPECT_EQ(c->Mode(), AutomationOff);
    EXPECT_EQ(c->PanelHeight(), 30);
    EXPECT_EQ(c->PanelIndex(), -1);
    EXPECT_EQ(c->SecondaryClient(), nullptr);

    c->PrimaryClient()->SetSource(MidiSourceControl14, 0, 0);
    rig.Send(0xB0, 0, 127);
    rig.Send(0xB0, 32, 127); // 16383
    rig.Block(0, TransportStopped);
    EXPECT_EQ(rig.freqProp.Get(), 20000.0) << "set in the block in which it is dispatched";
    ASSERT_EQ(rig.host.changed.size(), 1u);
    EXPECT_EQ(rig.host.changed.back(), &rig.freqProp);
    EXPECT_EQ(rig.host.changedNow, 0);
    rig.Send(0xB0, 0, 0);
    rig.Send(0xB0, 32, 0);
    rig.Block(0, TransportStopped);
    EXPECT_EQ(rig.freqProp.Get(), 20.0);

    // Inverted limits.
    c->SetLimits(1.0, 0.0);
    rig.Send(0xB0, 0, 0);
    rig.Send(0xB0, 32, 0);
    rig.Block(0, TransportStopped);
    EXPECT_EQ(rig.freqProp.Get(), 1.0);
    rig.Send(0xB0, 0, 127);
    rig.Send(0xB0, 32, 127);
    rig.Block(0, TransportStopped);
    EXPECT_EQ(rig.freqProp.Get(), 0.0);
}

TEST(PropertyController, SmoothingGlidesAndAnOutsideEditWins)
{
    const struct {
        float seconds;
        double step;
    } cases[] = {{1.0f, 0.03581}, {0.1f, 0.3029}};
    for (const auto& k : cases) {
        Rig rig;
        auto* c = As<PFDoublePropertyController>(rig.table.GetController(6));
        c->SetSmoothing(k.seconds);
        EXPECT_NEAR(c->TargetWeight(), k.step, 1e-4);
        EXPECT_DOUBLE_EQ(c->TargetWeight() + c->StateWeight(), 1.0);
        c->PrimaryClient()->SetSource(MidiSourceControl7, 0, 80);
        rig.Send(0xB0, 80, 96); // 0.75
        double before = 0.0;
        for (int block = 0; block < 3; ++block) {
            rig.Block(0, TransportStopped);
            const double now = rig.unitProp.Get();
            EXPECT_NEAR((now - before) / (0.75 - before), k.step, 1e-4) << block;
            before = now;
        }
        // A knob turned meanwhile: adopted at the next block, the pending glide dropped.
        rig.unitProp.SetValue(0.1);
        const auto changes = rig.host.changed.size();
        rig.Block(0, TransportStopped);
        EXPECT_EQ(rig.unitProp.Get(), 0.1);
        EXPECT_EQ(c->Target(), 0.1);
        rig.Block(0, TransportStopped);
        EXPECT_EQ(rig.unitProp.Get(), 0.1);
        EXPECT_EQ(rig.host.changed.size(), changes);
    }
    Rig rig;
    auto* c = As<PFDoublePropertyController>(rig.table.GetController(6));
    for (float off : {0.0f, -1.0f, std::nanf("")}) {
        c->SetSmoothing(off);
        EXPECT_EQ(c->TargetWeight(), 1.0);
        EXPECT_EQ(c->StateWeight(), 0.0);
    }
}

TEST(PropertyController, ShorterSmoothingNeverGlidesSlower)
{
    Rig rig;
    auto* c = As<PFDoublePropertyController>(rig.table.GetController(6));
    // Down to a single block (256 / 44100 s) and below: each shorter time moves at least as far
    // per block as the longer one before it.
    double previous = 1.0;
    for (float seconds = 0.1f; seconds > 0.0005f; seconds *= 0.9f) {
        c->SetSmoothing(seconds);
        EXPECT_LE(c->StateWeight(), previous) << seconds;
        previous = c->StateWeight();
    }
    c->SetSmoothing(256.0f / 44100.0f);
    EXPECT_LT(c->StateWeight(), 0.2);
    c->PrimaryClient()->SetSource(MidiSourceControl7, 0, 80);
    rig.Send(0xB0, 80, 96); // 0.75
    for (int block = 0; block < 10; ++block)
        rig.Block(0, TransportStopped);
    EXPECT_NEAR(rig.unitProp.Get(), 0.75, 1e-6) << "a one-block smoothing time glides within a few blocks";
}

TEST(PropertyController, IntegerGlideStopsOnTheRoundedTarget)
{
    const struct {
        double x, r;
    } rounding[] = {{2.5, 3}, {2.49, 2}, {-2.5, -3}, {-2.4, -3}, {-0.1, -1}, {0, 0}, {7, 7}};
    for (const auto& k : rounding)
        EXPECT_EQ(PFIntegerPropertyController::Round(k.x), k.r) << k.x;

    Rig rig;
    auto* c = As<PFIntegerPropertyController>(rig.table.GetController(1));
    EXPECT_EQ(c->LowerLimit(), -10.0);
    EXPECT_EQ(c->AddBreakpoint(5), -1);
    c->SetLimits(0.0, 10.0);
    c->SetSmoothing(0.1f);
    c->PrimaryClient()->SetSource(MidiSourcePitchBend, 0, 0);
    rig.Send(0xE0, 127, 127); // 16383 -> 10
    int last = 0, blocks = 0;
    while (rig.intProp.Get() != 10 && blocks < 1000) {
        rig.Block(0, TransportPlaying); // the integer kind ignores the transport
        EXPECT_GE(rig.intProp.Get(), last);
        last = rig.intProp.Get();
        ++blocks;
    }
    ASSERT_EQ(rig.intProp.Get(), 10);
    EXPECT_GT(blocks, 3);
    EXPECT_EQ(c->Current(), 10.0) << "the glide ends in the block that first reaches 10";
    const auto changes = rig.host.changed.size();
    rig.Block(0, TransportStopped);
    EXPECT_EQ(rig.host.changed.size(), changes);

    // Negative targets glide down and stop likewise.
    c->SetLimits(-10.0, 0.0);
    rig.Send(0xE0, 0, 0);
    for (int i = 0; i < 200; ++i)
        rig.Block(0, TransportStopped);
    EXPECT_EQ(rig.intProp.Get(), -10);
}

TEST(PropertyController, BoolThresholdIsTheMiddle)
{
    Rig rig;
    auto* c = As<PFBoolPropertyController>(rig.table.GetController(0));
    c->PrimaryClient()->SetSource(MidiSourcePitchBend, 3, 0);
    const struct {
        uint8_t d1, d2;
        bool v;
    } cases[] = {{0, 64, true}, {127, 63, false}, {127, 127, true}, {0, 0, false}};
    for (const auto& k : cases) {
        rig.Send(0xE3, k.d1, k.d2);
        rig.server.Dispatch(1000); // applied by the handler, before any Update
        EXPECT_EQ(rig.boolProp.Get(), k.v) << k.d2 * 128 + k.d1;
    }
    EXPECT_EQ(rig.host.changed.size(), 4u);
}

TEST(PropertyController, ProgramChangesRecallStoredPresets)
{
    Rig rig;
    rig.host.stored = {0, 2};
    auto* c = rig.table.GetPresetController();
    EXPECT_EQ(c->PropertyInfo(), nullptr);
    c->PrimaryClient()->SetSource(MidiSourceProgram, 0, 0);
    for (uint8_t program : {0, 1, 2, 2, 20, 127})
        rig.Send(0xC0, program, 0);
    rig.server.Dispatch(1000);
    EXPECT_EQ(rig.host.recalls, (std::vector<int>{0, 2}));
    EXPECT_EQ(rig.host.refreshes, 3) << "each stored slot asked for refreshes the window";
}

TEST(PropertyController, RangeCentreAndWidth)
{
    Rig rig;
    auto* c = As<PFRangePropertyController>(rig.table.GetController(3));
    EXPECT_FLOAT_EQ(c->Centre(), 0.5f);
    EXPECT_FLOAT_EQ(c->Width(), 0.5f);
    EXPECT_NE(c->SecondaryClient(), nullptr);
    c->PrimaryClient()->SetSource(MidiSourceControl7, 0, 70);
    c->SecondaryClient()->SetSource(MidiSourceControl7, 0, 71);

    c->HandleWidthValue(9830);  // about 0.6
    c->HandleCentreValue(13106); // about 0.8: 0.5 .. 1.1, the high end clamped
    EXPECT_NEAR(c->TargetLow(), 0.5f, 1e-3);
    EXPECT_FLOAT_EQ(c->TargetHigh(), 1.0f);
    rig.Block(0, TransportStopped);
    EXPECT_NEAR(rig.rangeProp.Low(), 0.5f, 1e-3);
    EXPECT_FLOAT_EQ(rig.rangeProp.High(), 1.0f);
    EXPECT_TRUE(rig.rangeProp.TestAndClearChanged());

    rig.Send(0xB0, 71, 0); // width 0: both ends on the centre
    rig.Send(0xB0, 70, 64);
    rig.Block(0, TransportStopped);
    EXPECT_FLOAT_EQ(rig.rangeProp.Low(), rig.rangeProp.High());
    EXPECT_NEAR(rig.rangeProp.Low(), 0.5f, 1e-3);

    // An outside edit is adopted; then a smoothed glide moves both ends.
    rig.rangeProp.SetValue(0.0f, 0.2f);
    rig.Block(0, TransportStopped);
    EXPECT_FLOAT_EQ(rig.rangeProp.High(), 0.2f);
    c->SetSmoothing(1.0f);
    rig.Send(0xB0, 70, 127);
    rig.Block(0, TransportStopped);
    EXPECT_GT(rig.rangeProp.High(), 0.2f);
    EXPECT_LT(rig.rangeProp.High(), 0.3f);
}

// Limits read from a document that are equal leave no span to normalise by: the range controller
// takes a centred empty range instead of dividing by zero.
TEST(PropertyController, RangeWithEqualLimitsStaysFinite)
{
    Rig rig;
    auto* c = As<PFRangePropertyController>(rig.table.GetController(3));
    pf::TextReader in("0.5 0.5 0 { {0,0}, {16384,1} } 0 0 30 -1 176 0 70 176 0 71 {  } ");
    c->Read(in);
    ASSERT_TRUE(in.Good());
    EXPECT_EQ(c->Centre(), 0.5f);
    EXPECT_EQ(c->Width(), 0.0f);
    c->HandleCentreValue(16383);
    EXPECT_FLOAT_EQ(c->TargetLow(), 0.5f);
    EXPECT_FLOAT_EQ(c->TargetHigh(), 0.5f);
}

// Who plays, who records and who follows MIDI, for every automation mode and transport state.
TEST(PropertyController, ModeAndTransportMatrix)
{
    const uint8_t modes[] = {AutomationOff, AutomationPlay, AutomationMuted, AutomationRecord, AutomationMutedRecord};
    const PFTransportState states[] = {TransportStopped, TransportPlaying, TransportRecording};
    for (uint8_t mode : modes) {
        for (PFTransportState state : states) {
            SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " state " << int(state));
            const bool plays = mode == AutomationPlay && state != TransportStopped;
            const bool records = mode == AutomationRecord && state == TransportRecording;
            Rig rig;
            rig.unitProp.SetValue(0.25);
            rig.host.stored = {1, 2};

            auto* d = As<PFDoublePropertyController>(rig.table.GetController(6));
            d->Breakpoints().Insert({0, 0.0});
            d->Breakpoints().Insert({96, 1.0});
            d->PrimaryClient()->SetSource(MidiSourceControl7, 0, 80);
            d->SetMode(mode);

            auto* b = As<PFBoolPropertyController>(rig.table.GetController(0));
            b->Timepoints().Insert({0, true});
            b->Timepoints().Insert({96, false});
            b->SetMode(mode);

            auto* r = As<PFRangePropertyController>(rig.table.GetController(3));
            r->Breakpoints().Insert({0, 0.1f, 0.5f});
            r->Breakpoints().Insert({96, 0.3f, 0.9f});
            r->SetMode(mode);

            auto* p = rig.table.GetPresetController();
            p->Timepoints().Insert({0, 1});
            p->Timepoints().Insert({40, 2});
            p->SetMode(mode);

            rig.Send(0xB0, 80, 96); // MIDI asks for 0.75
            rig.Block(48, state);

            EXPECT_DOUBLE_EQ(rig.unitProp.Get(), plays ? 0.5 : 0.75);
            EXPECT_EQ(d->Breakpoints().Count(), records ? 3 : 2);
            EXPECT_EQ(rig.boolProp.Get(), plays);
            EXPECT_EQ(b->Timepoints().Count(), records ? 3 : 2);
            EXPECT_FLOAT_EQ(rig.rangeProp.Low(), plays ? 0.2f : 0.25f);
            EXPECT_FLOAT_EQ(rig.rangeProp.High(), plays ? 0.7f : 0.75f);
            EXPECT_EQ(r->Breakpoints().Count(), 2) << "the range kind never records";
            EXPECT_EQ(rig.host.recalls, plays ? std::vector<int>{2} : std::vector<int>{});
            EXPECT_EQ(p->LastUpdateTime(), plays ? 48.0 : 0.0);
            EXPECT_EQ(rig.table.IsRecording(), mode == AutomationRecord);
        }
    }
}

// Recording adds records on the audio thread only within room reserved beforehand: arming and
// reading a document in record mode reserve a minute of one record a block, for the kinds that
// record; other modes keep none.
TEST(PropertyController, ArmingAndReadingReserveRoomForRecording)
{
    constexpr int kRoom = PFPropertyController::kRecordingRoom;
    Rig rig;
    auto* d = As<PFDoublePropertyController>(rig.table.GetController(6));
    auto* b = As<PFBoolPropertyController>(rig.table.GetController(0));
    d->SetMode(AutomationPlay);
    rig.table.KeepRecordingRoom();
    EXPECT_LT(d->Breakpoints().Room(), kRoom) << "not armed";
    d->SetMode(AutomationRecord);
    b->SetMode(AutomationRecord);
    EXPECT_GE(d->Breakpoints().Room(), kRoom);
    EXPECT_GE(b->Timepoints().Room(), kRoom);

    // A document in record mode with a long recording: the room is kept after the list is read.
    std::string text = "0 1 0 { {0,0}, {16384,1} } 4 0 30 -1 0 0 0 { ";
    const int records = kRoom * 2 / 3;
    for (int i = 0; i < records; ++i)
        text += "{" + std::to_string(i) + ", 0.5}, ";
    text += "} ";
    Rig other;
    auto* read = As<PFDoublePropertyController>(other.table.GetController(6));
    pf::TextReader in(text);
    read->Read(in);
    ASSERT_TRUE(in.Good());
    EXPECT_EQ(read->Mode(), AutomationRecord);
    EXPECT_EQ(read->Breakpoints().Count(), records);
    EXPECT_GE(read->Breakpoints().Room(), kRoom);
}

// A record that finds the room used up is left out and counted, never making the list grow; the
// user interface's top-up brings the room back.
TEST(PropertyController, RecordingBeyondItsRoomDropsAndCountsUntilToppedUp)
{
    Rig rig;
    auto* d = As<PFDoublePropertyController>(rig.table.GetController(6));
    d->PrimaryClient()->SetSource(MidiSourceControl7, 0, 80);
    d->Breakpoints().Insert({0, 0.0});
    d->SetMode(AutomationRecord);
    const int room = d->Breakpoints().Room();
    const std::size_t capacity = d->Breakpoints().Items().capacity();
    // Every block the MIDI value moves the property away from the list: one record a block.
    const int blocks = room + 10;
    for (int k = 0; k < blocks; ++k) {
        rig.Send(0xB0, 80, static_cast<uint8_t>(1 + k % 120));
        rig.Block(k, TransportRecording);
    }
    EXPECT_EQ(d->Breakpoints().Count(), 1 + room);
    EXPECT_EQ(d->Breakpoints().Items().capacity(), capacity) << "the list never grew";
    EXPECT_EQ(d->DroppedRecords(), 10u);

    rig.table.KeepRecordingRoom();
    EXPECT_GE(d->Breakpoints().Room(), PFPropertyController::kRecordingRoom);
    rig.Send(0xB0, 80, 127);
    rig.Block(blocks, TransportRecording);
    EXPECT_EQ(d->Breakpoints().Count(), 2 + room);
    EXPECT_EQ(d->Breakpoints().Back().time, static_cast<double>(blocks));
    EXPECT_EQ(d->DroppedRecords(), 10u);
}

TEST(PropertyController, RangePlaybackInterpolatesBothEnds)
{
    Rig rig;
    auto* r = As<PFRangePropertyController>(rig.table.GetController(3));
    r->Breakpoints().Insert({0, 0.0f, 0.5f});
    r->Breakpoints().Insert({96, 0.5f, 1.0f});
    r->SetMode(AutomationPlay);
    rig.rangeProp.TestAndClearChanged();
    rig.Block(24, TransportPlaying);
    EXPECT_FLOAT_EQ(rig.rangeProp.Low(), 0.125f);
    EXPECT_FLOAT_EQ(rig.rangeProp.High(), 0.625f);
    EXPECT_TRUE(rig.rangeProp.TestAndClearChanged());
    rig.Block(24, TransportPlaying);
    EXPECT_FALSE(rig.rangeProp.TestAndClearChanged()) << "no change, no flag";
}

TEST(PropertyController, PresetTimepointsAcrossALoop)
{
    Rig rig;
    rig.host.stored = {1, 2};
    auto* p = rig.table.GetPresetController();
    p->Timepoints().Insert({0, 1});
    p->Timepoints().Insert({96, 2});
    p->SetMode(AutomationPlay);
    for (double t = 0; t < 192; t += 10)
        rig.Block(t, TransportPlaying);
    EXPECT_EQ(rig.host.recalls, (std::vector<int>{2})) << "slot 1 at time 0 is not recalled";
    rig.Block(0, TransportPlaying); // the loop wraps from 190 to 0
    EXPECT_EQ(rig.host.recalls, (std::vector<int>{2, 1}));

    // Stopped, moved forward and played again: the latest preset passed is applied.
    rig.Block(500, TransportStopped);
    rig.Block(500, TransportPlaying);
    EXPECT_EQ(rig.host.recalls, (std::vector<int>{2, 1, 2}));

    // A timepoint naming an empty slot is passed over.
    p->Timepoints().Insert({600, 7});
    rig.Block(700, TransportPlaying);
    EXPECT_EQ(rig.host.recalls.size(), 3u);
}

TEST(PropertyController, AddBreakpointAndClearAutomation)
{
    Rig rig;
    auto* p = rig.table.GetPresetController();
    EXPECT_EQ(p->AddBreakpoint(0), -1) << "no current preset";
    rig.host.current = 4;
    EXPECT_EQ(p->AddBreakpoint(0), 0);
    EXPECT_EQ(p->Timepoints()[0].preset, 4);

    rig.boolProp.SetValue(true);
    auto* b = As<PFBoolPropertyController>(rig.table.GetController(0));
    EXPECT_EQ(b->AddBreakpoint(10), 0);
    EXPECT_TRUE(b->Timepoints()[0].value);

    auto* d = As<PFDoublePropertyController>(rig.table.GetController(2));
    d->AddBreakpoint(10);
    EXPECT_EQ(d->AddBreakpoint(5), 0);
    EXPECT_EQ(d->Breakpoints()[1].value, 440.0);

    auto* r = As<PFRangePropertyController>(rig.table.GetController(3));
    r->AddBreakpoint(1);
    EXPECT_EQ(r->Breakpoints()[0], (PFRangeBreakpoint{1, 0.25f, 0.75f}));

    for (PFPropertyController* c : std::initializer_list<PFPropertyController*>{p, b, d, r}) {
        c->SetMode(AutomationMuted);
        c->ClearAutomation();
        EXPECT_EQ(c->Mode(), AutomationOff);
    }
    EXPECT_TRUE(p->Timepoints().Empty());
    EXPECT_TRUE(b->Timepoints().Empty());
    EXPECT_TRUE(d->Breakpoints().Empty());
    EXPECT_TRUE(r->Breakpoints().Empty());
}

TEST(PropertyController, EmptyListsPlayNothing)
{
    Rig rig;
    rig.boolProp.SetValue(true);
    rig.unitProp.SetValue(0.3);
    for (int i : {0, 3, 6})
        rig.table.GetController(i)->SetMode(AutomationPlay);
    rig.table.GetPresetController()->SetMode(AutomationPlay);
    rig.Block(10, TransportPlaying);
    EXPECT_TRUE(rig.boolProp.Get());
    EXPECT_EQ(rig.unitProp.Get(), 0.3);
    EXPECT_FLOAT_EQ(rig.rangeProp.Low(), 0.25f);
    EXPECT_EQ(rig.table.GetPresetController()->LastUpdateTime(), 0.0);
}

// A driver-like thread sends control changes while an audio-like thread dispatches and updates
// blocks and the user-interface thread edits the mapping under the server lock. Run under the
// thread sanitizer. The values sent arrive (the band takes many of the 128 values the driver
// cycles through), and the edits land: afterwards a control change maps through the limits, curve
// and smoothing the dialog left.
TEST(PropertyController, MidiThreadBlocksAndDialogEditsRunConcurrently)
{
    Rig rig;
    auto* d = As<PFDoublePropertyController>(rig.table.GetController(2));
    auto* r = As<PFRangePropertyController>(rig.table.GetController(3));
    d->PrimaryClient()->SetSource(MidiSourceControl14, 1, 3);
    r->PrimaryClient()->SetSource(MidiSourceControl7, 1, 70);
    r->SecondaryClient()->SetSource(MidiSourceControl7, 1, 71);
    // The audio thread's clock is a counter it steps once a dispatch; the driver stamps each
    // message one step after the clock it reads, as a message arriving during a block is due in a
    // later one. So one dispatch takes at most what the ring held when it began and cannot be kept
    // draining by a driver that never pauses (it would hold the server lock for good). No wall
    // clock is read; the driver stops after a bounded count of messages.
    constexpr uint32_t kMaxMessages = 4'000'000;
    constexpr int kEnoughValues = 16;  // of the 128 the band's low end can take
    std::atomic<uint32_t> clock{1000};
    std::atomic<bool> stop{false};
    std::atomic<bool> driverDone{false};
    std::atomic<int> bandValues{0};  // distinct low ends the band took
    std::atomic<int> frequencyChanges{0};
    std::thread driver([&] {
        for (uint32_t i = 0; !stop.load() && i < kMaxMessages; ++i) {
            const uint32_t stamp = clock.load() + 1;
            rig.server.MidiMessageAt(stamp, 0xB1, static_cast<uint8_t>(3 + (i & 1) * 32), static_cast<uint8_t>(i & 0x7F));
            rig.server.MidiMessageAt(stamp, 0xB1, static_cast<uint8_t>(70 + (i & 1)), static_cast<uint8_t>(i & 0x7F));
            if ((i & 63) == 0)
                std::this_thread::yield();
        }
        driverDone.store(true);
    });
    std::thread audio([&] {
        double t = 0.0;
        bool seen[128] = {};
        double frequency = rig.freqProp.Get();
        // After the stop, two more dispatches deliver what the ring still holds.
        for (int after = 0; after < 2; after += stop.load() ? 1 : 0) {
            const uint32_t now = clock.load();
            rig.server.Dispatch(now);
            clock.store(now + 1);
            rig.table.Update(t, TransportStopped);
            t += 1.0;
            const int low = static_cast<int>(std::lround(rig.rangeProp.Low() * 127.0f));
            if (low >= 0 && low < 128 && !seen[low]) {
                seen[low] = true;
                bandValues.fetch_add(1);
            }
            if (rig.freqProp.Get() != frequency) {
                frequency = rig.freqProp.Get();
                frequencyChanges.fetch_add(1);
            }
        }
    });
    // At least 300 edits, and on until enough values have arrived or the driver has sent all it
    // sends (no clock decides when to stop).
    int i = 0;
    for (; i < 300 || (bandValues.load() < kEnoughValues && !driverDone.load()); ++i) {
        {
            SGLock hold(rig.server.Mutex());
            d->SetLimits(20.0 + i % 1000, 20000.0 - i % 1000);
            if (i % 2)
                d->Curve().InsertPoint(100 + i % 1000, 0.5);
            else
                d->Curve().RemovePoint(1);
        }
        d->SetSmoothing(static_cast<float>(i % 3) * 0.1f);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    const int last = i - 1;
    stop.store(true);
    driver.join();
    audio.join();
    EXPECT_GE(bandValues.load(), kEnoughValues) << "the band's control changes arrive";
    EXPECT_GT(frequencyChanges.load(), 0) << "the frequency's control changes arrive";
    EXPECT_TRUE(std::isfinite(rig.freqProp.Get()));
    EXPECT_TRUE(std::isfinite(rig.rangeProp.Low()));

    // The last edit holds, and a control change now maps through it: input 0 is the curve's first
    // point, output 0, so the frequency goes to the lower limit the dialog set last. (A value
    // equal to the last one received changes nothing: full scale goes first.)
    EXPECT_EQ(d->LowerLimit(), 20.0 + last % 1000);
    EXPECT_EQ(d->UpperLimit(), 20000.0 - last % 1000);
    EXPECT_EQ(d->SmoothingTime(), static_cast<float>(last % 3) * 0.1f);
    d->SetSmoothing(0.0f);
    for (const uint8_t value : {uint8_t{127}, uint8_t{0}}) {
        const uint32_t now = clock.load() + 1;
        clock.store(now);
        rig.Send(0xB1, 3, value, now);
        rig.Send(0xB1, 35, value, now);
        rig.Block(0, TransportStopped, now);
    }
    EXPECT_EQ(rig.freqProp.Get(), 20.0 + last % 1000);
}

TEST(PropertyController, ChannelTogglesMoveTheMode)
{
    const struct {
        uint8_t from;
        bool down;
        uint8_t mute, record;
    } cases[] = {
        {AutomationPlay, true, AutomationMuted, AutomationRecord},
        {AutomationMuted, true, AutomationMutedRecord, AutomationMutedRecord},
        {AutomationRecord, true, AutomationMutedRecord, AutomationRecord},
        {AutomationMuted, false, AutomationPlay, AutomationPlay},
        {AutomationMutedRecord, false, AutomationRecord, AutomationMuted},
        {AutomationRecord, false, AutomationRecord, AutomationPlay},
        {AutomationPlay, false, AutomationRecord, AutomationPlay},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AutomationModeAfterMute(c.from, c.down), c.mute) << int(c.from) << c.down;
        EXPECT_EQ(AutomationModeAfterRecord(c.from, c.down), c.record) << int(c.from) << c.down;
    }
    uint8_t kind;
    int channel, number;
    DecodeMidiControlKey(0xF308, kind, channel, number);
    EXPECT_EQ(kind, MidiSourceControl14);
    EXPECT_EQ(channel, 3);
    EXPECT_EQ(number, 8);
}
