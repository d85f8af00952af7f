#pragma once
// The engine's settings: the "WaveStream" key (sound devices of the 8 input and 8 output pairs,
// buffer sizes and counts, overdrive) and the "MidiAndSync" key (the two MIDI inputs and the sync
// offset), read when the engine is created and written when it is destroyed.
//
// Devices are kept by name: the positions in the device lists shift as the sound server's clients
// come and go, and a device absent at one start must not be forgotten or replaced by another. A
// device value of an older settings file holds a list position ("1", or "-1" for a MIDI input's
// "(None)"), which is read as the name of the device now at that position.
//
// A MIDI input's "(None)" is written as kMidiNone, a text no earlier build wrote. An empty value
// is no choice: builds before wrote "" both for "(None)" and for an input that had no device to
// choose from, and only the second is safe to assume (a device listed at a later start is opened).
// With no value at all the input also keeps the device it starts with (the first one).

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "engine/SettingsStore.h"

namespace pf {

constexpr int kEnginePairs = 8;

// The stored value of a MIDI input set to "(None)".
constexpr const char* kMidiNone = "(None)";

struct RealTimeEngSettings {
    std::array<std::string, kEnginePairs> inDevice{};   // device name, "" = none
    std::array<std::string, kEnginePairs> outDevice{};  // device name, "" = none
    int inputBufferSize = 16384;                        // bytes of a stereo buffer
    int inputBufferCount = 4;
    int outputBufferSize = 16384;
    int outputBufferCount = 4;
    bool overdrive = true;
    // Devices of the MIDI inputs: a name, "" = "(None)", nothing = no choice (the input's own).
    std::optional<std::string> controllersDevice;
    std::optional<std::string> syncInDevice;
    double syncOffset = 0.0;        // milliseconds
};

// The device lists as they stand, for the list positions of older settings files.
struct RealTimeEngDeviceLists {
    std::vector<std::string> inputDevices;        // entry 0 is "(None)"
    std::vector<std::string> outputDevices;       // entry 0 is "(None)"
    std::vector<std::string> controllersDevices;  // devices of the controllers MIDI input
    std::vector<std::string> syncDevices;         // devices of the sync MIDI input
};

// Reads both keys into `settings`, each only when it exists. Every value is read on its own: one
// that is missing or of an unusable type leaves its field as it was (the caller's default), and the
// rest are still read. A device is read as a name (text), or as the list position of an older file
// (a position outside the list is none for a sound device; for a MIDI input -1, the "(None)" of
// those files, is none and any other position outside the list is not taken), whether the store
// gives it as a number or as text. A buffer count
// outside 2..8 becomes 4; a negative size 0; a non-finite "SyncOffset" is ignored.
void ReadRealTimeEngSettings(const SettingsStore& store, const RealTimeEngDeviceLists& lists,
                             RealTimeEngSettings& settings);

// Writes both keys, creating them when needed. A MIDI input without a choice leaves its stored value
// as it was.
void WriteRealTimeEngSettings(SettingsStore& store, const RealTimeEngSettings& settings);

} // namespace pf
