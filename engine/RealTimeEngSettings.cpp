/*
 * Loads the engine settings from a keyed store and writes them back. The caller's struct supplies
 * the defaults: a read that fails with SettingsError becomes an empty optional and leaves its
 * field as it was. Device values first pass through ReadStoredDevice, which separates list
 * positions from names, and then the wave and MIDI readers apply their different rules for "none".
 * Saving writes devices by name, so a later change in list order does not alter the choice.
 */
#include "engine/RealTimeEngSettings.h"

#include <climits>
#include <cmath>
#include <optional>
#include <utility>

#include "platform/NumberText.h"

namespace pf {

namespace {

constexpr const char* kWaveStream = "WaveStream";
constexpr const char* kMidiAndSync = "MidiAndSync";

// Only SettingsError means "no value"; any other exception passes on to the caller.
std::optional<long long> TryInteger(const SettingsStore& store, const char* key, const std::string& name)
{
    try {
        return store.ReadInteger(key, name);
    } catch (const SettingsError&) {
        return std::nullopt;
    }
}

std::optional<double> TryFloat(const SettingsStore& store, const char* key, const std::string& name)
{
    try {
        return store.ReadFloat(key, name);
    } catch (const SettingsError&) {
        return std::nullopt;
    }
}

std::optional<std::string> TryText(const SettingsStore& store, const char* key, const std::string& name)
{
    try {
        return store.ReadText(key, name);
    } catch (const SettingsError&) {
        return std::nullopt;
    }
}

// Saturates, because a plain cast would not keep the value: 3000000000 becomes INT_MAX instead of
// wrapping to a negative number.
int ClampToInt(long long value)
{
    if (value < INT_MIN)
        return INT_MIN;
    if (value > INT_MAX)
        return INT_MAX;
    return static_cast<int>(value);
}

// A device value as stored: a list position (files of builds that kept devices by number; the
// settings file gives every value back as text, so a number may come as either) or a name.
struct StoredDevice {
    // When this is set, name is left empty and means nothing, so readers must test position first.
    std::optional<long long> position;
    std::string name;
};

std::optional<StoredDevice> ReadStoredDevice(const SettingsStore& store, const char* key, const std::string& name)
{
    if (std::optional<long long> index = TryInteger(store, key, name))
        return StoredDevice{index, {}};
    std::optional<std::string> text = TryText(store, key, name);
    if (!text)
        return std::nullopt;
    // Text holding a number is treated like a stored integer, so both forms of a position reach
    // the same list lookup.
    if (std::optional<long long> index = ParseInt(*text))
        return StoredDevice{index, {}};
    return StoredDevice{std::nullopt, std::move(*text)};
}

// A sound device: its name ("" for none), or a list position (entry 0 and positions outside the
// list are none).
void ReadWaveDevice(const SettingsStore& store, const std::string& name, const std::vector<std::string>& list,
                    std::string& device)
{
    const std::optional<StoredDevice> stored = ReadStoredDevice(store, kWaveStream, name);
    if (!stored)
        return;
    if (!stored->position) {
        device = stored->name;
        return;
    }
    const long long index = *stored->position;
    // With a list of 4 entries, positions 1 to 3 pick a device, while 0, 4 and -1 clear it. The
    // range test runs on the long long, before the cast to size_t could turn a negative position
    // into a huge one.
    device = (index > 0 && index < static_cast<long long>(list.size())) ? list[static_cast<size_t>(index)] : std::string();
}

// A MIDI device: its name, kMidiNone, or a list position (-1 for none, another position taken only
// inside the list). "" is no choice: builds that wrote it for "(None)" also wrote it when no device
// was listed at all.
void ReadMidiDevice(const SettingsStore& store, const std::string& name, const std::vector<std::string>& list,
                    std::optional<std::string>& device)
{
    // The target has three states: no value is no choice made, an empty string is "none" chosen,
    // and other text is a device name.
    const std::optional<StoredDevice> stored = ReadStoredDevice(store, kMidiAndSync, name);
    if (!stored)
        return;
    if (stored->position) {
        const long long index = *stored->position;
        if (index == -1)
            device = std::string();
        else if (index >= 0 && index < static_cast<long long>(list.size()))
            device = list[static_cast<size_t>(index)];
    } else if (stored->name == kMidiNone) {
        device = std::string();
    } else if (!stored->name.empty()) {
        device = stored->name;
    }
}

void WriteMidiDevice(SettingsStore& store, const std::string& name, const std::optional<std::string>& device)
{
    // Mirrors ReadMidiDevice: an empty string goes out as kMidiNone, since "" would be ignored on
    // reading. Without a choice nothing is written, so this call does not touch a value already in
    // the store.
    if (device)
        store.WriteText(kMidiAndSync, name, device->empty() ? std::string(kMidiNone) : *device);
}

void ReadBufferCount(const SettingsStore& store, const char* name, int& count)
{
    // A count outside 2 to 8 becomes 4, not the nearest limit: 1 and 9 both give 4, while 8 stays.
    if (std::optional<long long> value = TryInteger(store, kWaveStream, name))
        count = (*value < 2 || *value > 8) ? 4 : static_cast<int>(*value);
}

void ReadBufferSize(const SettingsStore& store, const char* name, int& size)
{
    // Negative sizes become 0 and oversized ones INT_MAX; no other limit is applied here.
    if (std::optional<long long> value = TryInteger(store, kWaveStream, name))
        size = *value < 0 ? 0 : ClampToInt(*value);
}

} // namespace

void ReadRealTimeEngSettings(const SettingsStore& store, const RealTimeEngDeviceLists& lists,
                             RealTimeEngSettings& settings)
{
    // The two keys are tested separately, so a store holding only one of them still supplies that
    // half of the settings.
    if (store.HasKey(kWaveStream)) {
        for (int pair = 0; pair < kEnginePairs; ++pair) {
            const std::string n = std::to_string(pair);
            ReadWaveDevice(store, "InDevice" + n, lists.inputDevices, settings.inDevice[pair]);
            ReadWaveDevice(store, "OutDevice" + n, lists.outputDevices, settings.outDevice[pair]);
        }
        ReadBufferSize(store, "InputBufferSize", settings.inputBufferSize);
        ReadBufferCount(store, "InputBufferCount", settings.inputBufferCount);
        ReadBufferSize(store, "OutputBufferSize", settings.outputBufferSize);
        ReadBufferCount(store, "OutputBufferCount", settings.outputBufferCount);
        // Saved with WriteBool but read as an integer, so this relies on the store giving a bool
        // back in a form ReadInteger accepts. Any nonzero value turns it on.
        if (std::optional<long long> overdrive = TryInteger(store, kWaveStream, "Overdrive"))
            settings.overdrive = *overdrive != 0;
    }
    if (store.HasKey(kMidiAndSync)) {
        ReadMidiDevice(store, "ControllersDevice", lists.controllersDevices, settings.controllersDevice);
        ReadMidiDevice(store, "SyncInDevice", lists.syncDevices, settings.syncInDevice);
        // A NaN or infinite offset would spread through every time computed from it, so the
        // previous value is kept instead.
        if (std::optional<double> offset = TryFloat(store, kMidiAndSync, "SyncOffset"); offset && std::isfinite(*offset))
            settings.syncOffset = *offset;
    }
}

// Keys and value names must match those in ReadRealTimeEngSettings exactly, or a saved value is
// not found again. Values go out unchecked; the limits are applied on reading.
void WriteRealTimeEngSettings(SettingsStore& store, const RealTimeEngSettings& settings)
{
    for (int pair = 0; pair < kEnginePairs; ++pair) {
        const std::string n = std::to_string(pair);
        store.WriteText(kWaveStream, "InDevice" + n, settings.inDevice[pair]);
        store.WriteText(kWaveStream, "OutDevice" + n, settings.outDevice[pair]);
    }
    store.WriteInteger(kWaveStream, "InputBufferSize", settings.inputBufferSize);
    store.WriteInteger(kWaveStream, "InputBufferCount", settings.inputBufferCount);
    store.WriteInteger(kWaveStream, "OutputBufferSize", settings.outputBufferSize);
    store.WriteInteger(kWaveStream, "OutputBufferCount", settings.outputBufferCount);
    store.WriteBool(kWaveStream, "Overdrive", settings.overdrive);
    WriteMidiDevice(store, "ControllersDevice", settings.controllersDevice);
    WriteMidiDevice(store, "SyncInDevice", settings.syncInDevice);
    store.WriteFloat(kMidiAndSync, "SyncOffset", settings.syncOffset);
}

} // namespace pf
