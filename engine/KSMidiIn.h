#pragma once
// MIDI input from one device: channel messages go to the installed handler; MIDI clock, start,
// continue, stop and song position are turned into a sync state (song position in ticks of 24 a
// beat, the time of the message that set it, the tempo) that the clock chase reads on the audio
// thread.

#include "platform/devices/MidiInput.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// Receives channel messages (status below 0xF0) on the MIDI driver's thread. It must only hand
// the message over (the MIDI control server queues it).
class KSMidiMessageHandler {
public:
    virtual ~KSMidiMessageHandler() = default;
    virtual void MidiMessage(uint8_t status, uint8_t data1, uint8_t data2) = 0;
};

// One published sync state.
struct MidiSyncState {
    int position = -1;   // song position in ticks (24 a beat)
    uint32_t time = 0;   // pf::ms32 of the message that set it
    double tempo = 120;  // beats per minute
};

class KSMidiIn {
public:
    static constexpr int kIntervals = 48;
    // The tempo estimate is kept within this range: a burst of clocks cannot make it infinite.
    static constexpr double kMinTempo = 10.0;
    static constexpr double kMaxTempo = 1000.0;

    // Lists the MIDI input devices of the system now.
    KSMidiIn();
    // With a given device list (for tests and for machines without a MIDI system).
    explicit KSMidiIn(std::vector<pf::MidiPortInfo> devices);
    ~KSMidiIn();
    KSMidiIn(const KSMidiIn&) = delete;
    KSMidiIn& operator=(const KSMidiIn&) = delete;

    const std::vector<std::string>& DeviceNames() const { return names_; }
    // Takes a new device list (the system's taken again); the device index is then -1 until set.
    // Only while closed.
    void SetDevices(std::vector<pf::MidiPortInfo> devices);
    // The device to open: an index into DeviceNames; -1 when there is none.
    int DeviceIndex() const { return deviceIndex_; }
    void SetDeviceIndex(int index) { deviceIndex_ = index; }
    // Index of a device name, -1 when it is not listed.
    int FindDevice(const std::string& name) const;

    double DefaultTempo() const { return defaultTempo_; }
    void SetDefaultTempo(double tempo);

    // Opens the device at DeviceIndex. True when open (also when it already was). False, with
    // the system's message in ErrorText(), when it cannot be opened; the component then stays
    // closed. Nothing happens with no device (index -1): false.
    bool Open();
    // Closes the device; when it returns the driver thread no longer runs any of this component.
    void Close();
    bool Toggle();
    bool IsOpen() const { return open_.load(); }
    bool IsRunning() const
    {
        return open_.load() && running_.load() && input_.Losses() == runningSince_.load();
    }
    // Open, but its port has gone away: nothing arrives and the sync state is not running until
    // the port is back, when the input takes it again. Any thread.
    bool IsGone() const { return open_.load() && input_.Gone(); }
    const std::string& ErrorText() const { return error_; }

    // Installs the channel-message handler (nullptr: none). When it returns, the old handler is
    // no longer being called.
    void SetHandler(KSMidiMessageHandler* handler);

    // The sync state, read without tearing; false unless open and running (and not gone).
    bool GetSyncState(double& tempo, int& position, uint32_t& time) const;

    // One message from the driver, `stamp` milliseconds after the device was opened. Called by
    // the device's thread; tests call it directly (after BeginReceiving).
    void ProcessMessage(const uint8_t* bytes, std::size_t size, uint32_t stamp);
    // Resets the clock analysis and the sync state as opening a device does, and takes `timeBase`
    // as the time of stamp 0. Open calls it.
    void BeginReceiving(uint32_t timeBase);

private:
    struct Record {
        std::atomic<uint32_t> sequence{0}; // odd while being written
        std::atomic<int> position{-1};
        std::atomic<uint32_t> time{0};
        std::atomic<double> tempo{120.0};
    };

    static void Received(void* context, const uint8_t* bytes, std::size_t size, uint32_t time);
    MidiSyncState Active() const;
    void Publish(const MidiSyncState& state);

    std::vector<pf::MidiPortInfo> devices_;
    std::vector<std::string> names_;
    int deviceIndex_ = -1;
    double defaultTempo_ = 120.0;
    std::string error_;
    pf::MidiInput input_;
    std::atomic<bool> open_{false};

    std::atomic<KSMidiMessageHandler*> handler_{nullptr};
    std::atomic<int> handlerCalls_{0};

    // Driver thread only (and BeginReceiving while nothing is received).
    uint32_t timeBase_ = 0;
    std::array<int, kIntervals> intervals_{};
    int intervalIndex_ = 0;
    uint32_t lastClock_ = 0;
    int clocks_ = 0;
    std::atomic<bool> running_{false};
    // The input's losses of its port when the clock last started: a clock whose port has gone
    // since runs no more until it starts again.
    std::atomic<unsigned> runningSince_{0};

    std::array<Record, 2> records_;
    std::atomic<int> active_{0};
};
