#pragma once
// The texts the settings dialog computes: the device column of the input and output grids (which
// device and which of its channels each pair uses, and whether it shares them) and the buffer
// duration and latency labels.
//
// A pair's channels on a device follow the engine's routing: every further pair on one device is
// two channels further on, counted around the device's channels; a device reporting fewer than two
// channels (some report none) plays stereo, and an odd count loses its last channel.
//
// Pure functions; any thread.

#include <array>
#include <string>
#include <vector>

#include <QString>

namespace pf {

inline constexpr int kSettingsPairs = 8;

struct DeviceGridInput {
    std::array<int, kSettingsPairs> devices{};  // per pair: device list index, 0 = none
    std::vector<std::string> names;             // the device list; entry 0 is "(None)"
    std::vector<int> channels;                  // channel count per device list index
    // Per pair left at none: the saved device that is not connected today, or "".
    std::array<std::string, kSettingsPairs> missing{};
};

// Column 1 of the grid, a row per pair: " " + the device's name, then
//  - on a stereo device shared with other pairs, "  (*)";
//  - on a device of more channels, the pair's two channels, "   (3:4)", with "*)" for ")" when
//    another pair uses the same two;
//  - for no device, "(None)", or the missing device's name and "  (not connected)".
std::array<QString, kSettingsPairs> DeviceGridTexts(const DeviceGridInput& input);

// "( 92 ms )": one buffer of that many bytes of stereo 16-bit audio at 44100 Hz, in whole
// milliseconds.
QString BufferDurationText(int bytes);
// "( Total latency = 371 ms )": count such buffers.
QString TotalLatencyText(int bytes, int count);

} // namespace pf
