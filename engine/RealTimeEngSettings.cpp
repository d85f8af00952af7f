#include "engine/RealTimeEngSettings.h"

#include <climits>
#include <cmath>
#include <string>

namespace pf {

namespace {

constexpr const char* kWaveStream = "WaveStream";
constexpr const char* kMidiAndSync = "MidiAndSync";

int ClampToInt(long long value)
{
    if (value < INT_MIN)
        return INT_MIN;
    if (value > INT_MAX)
        return INT_MAX;
    return static_cast<int>(value);
}

int DeviceValue(long long value, int listCount)
{
    return (value < 0 || value >= listCount) ? 0 : static_cast<int>(value);
}

int BufferCount(long long value)
{
    return (value < 2 || value > 8) ? 4 : static_cast<int>(value);
}

int BufferSize(long long value)
{
    return value < 0 ? 0 : ClampToInt(value);
}

} // namespace

void ReadRealTimeEngSettings(const SettingsStore& store, const RealTimeEngDeviceCounts& counts,
                             RealTimeEngSettings& settings)
{
    if (store.HasKey(kWaveStream)) {
        for (int pair = 0; pair < kEnginePairs; ++pair) {
            const std::string n = std::to_string(pair);
            settings.inDevice[pair] = DeviceValue(store.ReadInteger(kWaveStream, "InDevice" + n), counts.inputDevices);
            settings.outDevice[pair] = DeviceValue(store.ReadInteger(kWaveStream, "OutDevice" + n), counts.outputDevices);
        }
        const int inSize = BufferSize(store.ReadInteger(kWaveStream, "InputBufferSize"));
        const int inCount = BufferCount(store.ReadInteger(kWaveStream, "InputBufferCount"));
        settings.inputBufferSize = inSize;
        settings.inputBufferCount = inCount;
        const int outSize = BufferSize(store.ReadInteger(kWaveStream, "OutputBufferSize"));
        const int outCount = BufferCount(store.ReadInteger(kWaveStream, "OutputBufferCount"));
        settings.outputBufferSize = outSize;
        settings.outputBufferCount = outCount;
        settings.overdrive = store.ReadBool(kWaveStream, "Overdrive");
    }
    if (store.HasKey(kMidiAndSync)) {
        const long long controllers = store.ReadInteger(kMidiAndSync, "ControllersDevice");
        if (controllers >= 0 && controllers < counts.controllersDevices)
            settings.controllersDevice = static_cast<int>(controllers);
        const long long sync = store.ReadInteger(kMidiAndSync, "SyncInDevice");
        if (sync >= 0 && sync < counts.syncDevices)
            settings.syncInDevice = static_cast<int>(sync);
        if (store.HasValue(kMidiAndSync, "SyncOffset")) {
            const double offset = store.ReadFloat(kMidiAndSync, "SyncOffset");
            if (std::isfinite(offset))
                settings.syncOffset = offset;
        }
    }
}

void WriteRealTimeEngSettings(SettingsStore& store, const RealTimeEngSettings& settings)
{
    for (int pair = 0; pair < kEnginePairs; ++pair) {
        const std::string n = std::to_string(pair);
        store.WriteInteger(kWaveStream, "InDevice" + n, settings.inDevice[pair]);
        store.WriteInteger(kWaveStream, "OutDevice" + n, settings.outDevice[pair]);
    }
    store.WriteInteger(kWaveStream, "InputBufferSize", settings.inputBufferSize);
    store.WriteInteger(kWaveStream, "InputBufferCount", settings.inputBufferCount);
    store.WriteInteger(kWaveStream, "OutputBufferSize", settings.outputBufferSize);
    store.WriteInteger(kWaveStream, "OutputBufferCount", settings.outputBufferCount);
    store.WriteBool(kWaveStream, "Overdrive", settings.overdrive);
    store.WriteInteger(kMidiAndSync, "ControllersDevice", settings.controllersDevice);
    store.WriteInteger(kMidiAndSync, "SyncInDevice", settings.syncInDevice);
    store.WriteFloat(kMidiAndSync, "SyncOffset", settings.syncOffset);
}

} // namespace pf
