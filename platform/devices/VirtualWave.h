#pragma once
// Virtual sound devices driven by a manual clock, for tests and for machines without sound.
// Advance(frames) plays and records that many frames on every open device, on the calling
// thread, exactly as a driver thread would; RunRealTime does the same from a thread of its own at
// the pace of real audio. Outputs keep what they played; inputs record a signal of the test's
// choosing. Devices can be made to refuse the format, fail a call or stall.

#include "platform/devices/WaveBufferPump.h"
#include "platform/devices/WaveDevice.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace pf {

class VirtualWaveSystem final : public WaveSystem {
public:
    struct DeviceSetup {
        std::string name;
        int channels = 2;
        bool takesCdFormat = true; // 44.1 kHz 16-bit stereo; devices without it are not listed
        bool present = true;       // listed (once it is there, a device is listed after a Refresh)
    };
    enum class Call { Open, Queue, Start, Pause, Reset, Close };
    // Sample of channel `channel` at frame `frame` (counted from the device's open) of input `id`.
    using InputSignal = std::function<int16_t(int id, int channel, uint64_t frame)>;

    VirtualWaveSystem(std::vector<DeviceSetup> inputs, std::vector<DeviceSetup> outputs);
    ~VirtualWaveSystem() override;

    std::vector<WaveDeviceInfo> Devices(WaveDirection direction) override;
    int Open(WaveDirection direction, int id, int channels, WaveDoneProc done, void* context,
             std::unique_ptr<WaveDevice>& device) override;

    // The manual clock.
    void Advance(std::size_t frames);
    // Advances by `periodFrames` at the pace of real time on a thread of its own until
    // StopRealTime (or destruction).
    void RunRealTime(std::size_t periodFrames);
    void StopRealTime();

    void SetInputSignal(InputSignal signal);
    // Makes call `call` on device `id` fail with `code` (kWaveOk: succeed again).
    void SetFailure(WaveDirection direction, int id, Call call, int code);
    // A stalled device neither plays nor records nor returns buffers.
    void SetStalled(WaveDirection direction, int id, bool stalled);
    // As a sound server that went away: every device opened so far stalls for good, Lost() is
    // true, and new devices fail to open (kWaveServerDown) until the server is back (false).
    void SetLost(bool lost);
    // A device comes or goes: the lists say so from the next Refresh.
    void SetPresent(WaveDirection direction, int id, bool present);
    void Refresh() override;
    bool Arrived(WaveDirection direction, const std::string& device) override;
    bool Lost() const override { return lost_.load(); }
    // Calls that would wait on a device (Start, Pause, Reset, Close) made on one whose server had
    // gone, and devices let go through Abandon.
    int CallsOnLostDevices() const { return callsOnLost_.load(); }
    int AbandonedDevices() const { return abandoned_.load(); }

    // Interleaved samples output `id` has played since it was opened (or ClearPlayed).
    std::vector<int16_t> Played(int id) const;
    void ClearPlayed();
    // Buffers queued and not yet returned on an open device (0 when not open).
    std::size_t Queued(WaveDirection direction, int id) const;
    bool IsOpen(WaveDirection direction, int id) const;
    bool IsRunning(WaveDirection direction, int id) const; // output: not paused; input: started
    int OpenDeviceCount() const;
    // Devices opened in all since construction.
    int OpenCalls() const { return openCalls_.load(); }
    // Frames the clock has advanced in all.
    uint64_t Now() const { return now_.load(); }

private:
    class Device;
    friend class Device;

    int FailureOf(WaveDirection direction, int id, Call call) const;
    void Closed(Device* device);

    std::vector<DeviceSetup> inputs_;
    std::vector<DeviceSetup> outputs_;
    std::map<std::pair<int, int>, bool> present_; // as SetPresent left it, taken on Refresh

    mutable std::mutex mutex_; // the open devices and everything the clock touches
    std::vector<Device*> open_;
    InputSignal signal_;
    std::map<std::tuple<int, int, int>, int> failures_;
    std::map<int, std::vector<int16_t>> played_;
    std::map<std::pair<int, int>, bool> stalled_;
    std::atomic<uint64_t> now_{0};
    std::atomic<int> openCalls_{0};
    std::atomic<bool> lost_{false};
    std::atomic<int> callsOnLost_{0};
    std::atomic<int> abandoned_{0};

    std::thread clock_;
    std::atomic<bool> clockRun_{false};
};

} // namespace pf
