#pragma once
// The engine's settings: the "WaveStream" key (sound devices of the 8 input and 8 output pairs,
// buffer sizes and counts, overdrive) and the "MidiAndSync" key (the two MIDI inputs and the sync
// offset), read when the engine is created and written when it is destroyed.

#include <array>

#include "engine/SettingsStore.h"

namespace pf {

constexpr int kEnginePairs = 8;

struct RealTimeEngSettings {
    std::array<int, kEnginePairs> inDevice{};   // index into the input device list, 0 = none
    std::array<int, kEnginePairs> outDevice{};  // index into the output device list, 0 = none
    int inputBufferSize = 16384;                // bytes of a stereo buffer
    int inputBufferCount = 4;
    int outputBufferSize = 16384;
    int outputBufferCount = 4;
    bool overdrive = true;
    int controllersDevice = 0;  // device index of the controllers MIDI input
    int syncInDevice = 0;       // device index of the sync MIDI input
    double syncOffset = 0.0;    // milliseconds
};

// The sizes of the device lists the read values are checked against.
struct RealTimeEngDeviceCounts {
    int inputDevices = 1;        // entries of the input list, "(None)" included
    int outputDevices = 1;       // entries of the output list, "(None)" included
    int controllersDevices = 0;  // devices of the controllers MIDI input
    int syncDevices = 0;         // devices of the sync MIDI input
};

// Reads both keys into `settings`, each only when it exists. A device value outside its list
// becomes 0; a buffer count outside 2..8 becomes 4; a MIDI device index outside the input's
// devices is not taken; "SyncOffset" is read only when present (a non-finite one is ignored).
// A value missing from an existing key, or of another type, throws SettingsError; the values read
// before it stay in `settings` (the buffer size and count of one direction are taken together).
void ReadRealTimeEngSettings(const SettingsStore& store, const RealTimeEngDeviceCounts& counts,
                             RealTimeEngSettings& settings);

// Writes both keys, creating them when needed.
void WriteRealTimeEngSettings(SettingsStore& store, const RealTimeEngSettings& settings);

} // namespace pf
