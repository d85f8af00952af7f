#pragma once
// The drum machine ("Drums"): five sample slots, each playing one soundfile held whole in memory,
// triggered by a pattern of 32 sixteenth-note steps (two bars) on the song clock. Steps fall on
// song ticks (6 ticks a step, the pattern repeating every 192 ticks from song position 0), so the
// machine plays only while the transport runs. On a step whose bit is set the slot's sample
// restarts at the slot's volume x "Volume" x 0.75; during the tick before a retrigger the sample
// fades linearly to silence. "Gate0And1" makes slots 0 and 1 choke each other. "Mute" and the slot
// mutes take effect at bar starts.
//
// A fade that runs while its retrigger does not come (the master mute took hold at that bar, or
// the transport stopped between the two ticks) ends at silence: the slot stops there instead of
// letting its gain fall below zero.
//
// Each slot's file is read on the loader thread (engine/SoundfileLoader.h, as one mono table: a
// stereo file averaged, of more channels the first) and taken over at the start of a later block,
// stopped until its next trigger. A slot whose file cannot be used is silent; SlotStatus tells the
// window which.
//
// Threads: the editor window writes the properties without a lock (pattern words whole); Process
// (audio thread, graph lock held) reads them. SlotStatus may be read from any thread.

#include <array>

#include "engine/SoundfileLoader.h"
#include "patch/PFContraptionMaker.h"
#include "signal/SGSignalProcessor.h"

class SGFunctionTable;

class PFDrums final : public SGSignalProcessor {
public:
    static constexpr int kSlots = 5;
    static constexpr int kSteps = 32;
    static constexpr int kTicksPerStep = 6;

    PFDrums();

    void Process() override;
    // Every slot stopped until its next trigger, gains and fades cleared, the mutes taken again at
    // the next bar start: a new machine's state. The samples stay.
    void Reset() override;
    SGPropertyTable& GetPropertyTable() override;

    pf::SoundfileStatus SlotStatus(int slot) const { return slots_[static_cast<std::size_t>(slot)].Status(); }

    SGDoubleProperty volume{0.0};
    SGBoolProperty mute{false};
    SGBoolProperty gate0And1{false};
    std::array<SGCStringProperty, kSlots> files;
    std::array<SGDoubleProperty, kSlots> volumes;
    std::array<SGIntProperty, kSlots> gates;
    std::array<SGBoolProperty, kSlots> mutes;

    // One slot's player, open for tests.
    struct Player {
        double position = 0.0;  // frames
        double step = 1.0;      // frames per output sample
        const SGFunctionTable* table = nullptr;
        uint32_t start = 0;
        uint32_t length = 0;
        float gain = 0.0f;
        float decrement = 0.0f;
        bool latch = false;  // muted from the last bar start on

        bool Stopped() const { return !(position < length); }
        void Stop() { position = length; }
    };
    const Player& SlotPlayer(int slot) const { return players_[static_cast<std::size_t>(slot)]; }

private:
    void TakeLoadedSamples();
    void HandleTick(int64_t tick, double samplesPerTick);
    void Render(uint32_t from, uint32_t to);
    static void RenderSlot(Player& p, float* out, uint32_t from, uint32_t to);

    SGStaticPropertyTable table_;
    std::array<Player, kSlots> players_{};
    bool masterLatch_ = false;
    std::array<pf::SoundfileSlot, kSlots> slots_;
};

namespace pf {
// The maker of "Drums" (category "Signal Generators"), one object for the program.
PFContraptionMaker& DrumsMaker();
} // namespace pf
