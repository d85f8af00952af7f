#pragma once
// The program's wave-device layer: lists of sound devices that take 44.1 kHz 16-bit stereo, and
// open devices to which buffers are queued. A device plays (or records into) its queued buffers in
// order and reports each one back through a done notification once it is finished. The
// notification runs on the device's own thread and must do no more than hand the buffer over (the
// wave stream releases a semaphore).
//
// Two implementations sit behind this interface: the real one (JACK through the program's own
// client, ALSA through PortAudio) and a virtual one with a manual clock for tests.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pf {

// Result codes of the wave calls. Negative codes belong to the sound library of the system
// implementation; WaveSystem::ErrorText turns any of them into a message.
enum WaveResult : int {
    kWaveOk = 0,
    kWaveError = 1,          // unspecified error
    kWaveBadDeviceId = 2,    // no such device
    kWaveNotEnabled = 3,     // the sound system is not running
    kWaveInvalidHandle = 5,  // the device is not open
    kWaveNoDriver = 6,       // no sound system
    kWaveNoMemory = 7,
    kWaveInvalidParam = 11,
    kWaveBadFormat = 32,     // the device does not take this format
    kWaveStillPlaying = 33,  // buffers are still queued
    kWaveUnprepared = 34,    // the buffer was not prepared
    kWaveQueueFull = 35,     // too many buffers queued
    kWaveStalled = 36,       // the device stopped returning buffers
    kWaveServerStopped = 37, // the sound server went away while the device was open
    kWaveServerDown = 38,    // the sound server the device belongs to is not running
    kWaveNoAnswer = 39,      // the sound server does not answer
    kWaveBadRate = 40,       // the sound server's rate cannot be converted to the program's
};

// The text for one of the codes above (not for negative library codes).
std::string WaveResultText(int code);

// Flags of a WaveHeader.
enum : uint32_t {
    kWaveHeaderDone = 1,
    kWaveHeaderPrepared = 2,
    kWaveHeaderInQueue = 0x10,
};

// One buffer of interleaved 16-bit samples handed to a device.
struct WaveHeader {
    int16_t* data = nullptr;
    uint32_t bufferLength = 0;              // bytes
    std::atomic<uint32_t> bytesRecorded{0}; // input: bytes filled
    intptr_t user = 0;                      // the owner's buffer index
    std::atomic<uint32_t> flags{0};

    bool IsDone() const { return (flags.load(std::memory_order_acquire) & kWaveHeaderDone) != 0; }
};

enum class WaveDirection { Input, Output };

// Called on the device's thread when a buffer has been played or filled (or returned by Reset).
using WaveDoneProc = void (*)(void* context, WaveHeader* header);

// One open device. Calls on one device come from one thread at a time.
class WaveDevice {
public:
    virtual ~WaveDevice() = default;

    virtual WaveDirection Direction() const = 0;
    virtual int Channels() const = 0;

    // Marks a header usable with this device (clears its done flag).
    virtual int Prepare(WaveHeader& header);
    // Releases a header; fails with kWaveStillPlaying while it is queued.
    virtual int Unprepare(WaveHeader& header);
    // Output: queues a buffer to play. Input: queues an empty buffer to fill.
    virtual int Queue(WaveHeader& header) = 0;
    // Input: starts recording into the queued buffers. Output: resumes after Pause.
    virtual int Start() = 0;
    // Output: holds playback (the device plays silence and keeps its queue).
    virtual int Pause() = 0;
    // Stops: input stops recording; output drops what it plays. Every queued buffer is marked
    // done and reported through the done notification (an input buffer with what it holds).
    virtual int Reset() = 0;
    // Closes the device. Buffers still queued are dropped without a notification. Always closes,
    // even when it reports an error.
    virtual int Close() = 0;

    // A device on a sound server whose client has gone away while this device is open: it stays
    // open and plays into nothing (or records silence) until the client is back, when it is
    // connected again as it was.
    virtual bool Missing() { return false; }

    // Lets go of a device that stopped returning buffers, without waiting for it and without a
    // call that could wait on it: what the device holds may be left to the system. Its buffers are
    // dropped without a notification and no notification comes later. For a device whose sound
    // server is gone (WaveSystem::Lost) or that no longer calls back, where Reset and Close could
    // wait forever.
    virtual void Abandon() { Close(); }
};

// One entry of a device list.
struct WaveDeviceInfo {
    std::string name;
    int channels = 2; // channels the device offers (at least 2)
    int id = -1;      // the system's number for the device
};

// The devices of the system.
class WaveSystem {
public:
    virtual ~WaveSystem() = default;

    // Devices in the system's order that take 44.1 kHz 16-bit stereo.
    virtual std::vector<WaveDeviceInfo> Devices(WaveDirection direction) = 0;

    // Opens device `id` (a WaveDeviceInfo::id) with `channels` channels at 44100 Hz, 16-bit.
    // An output device starts out playing (silence until buffers arrive); an input device starts
    // out stopped.
    virtual int Open(WaveDirection direction, int id, int channels, WaveDoneProc done,
                     void* context, std::unique_ptr<WaveDevice>& device) = 0;

    // The message for a result code.
    virtual std::string ErrorText(int code) { return WaveResultText(code); }

    // Takes the device lists again (a sound server, or a device, that appeared since they were
    // taken). A device keeps its number from one list to the next. User-interface thread.
    virtual void Refresh() {}

    // Why a device chosen by name is not in the lists: the sound server that is not running or
    // does not answer, else the device itself.
    // True when a device not in the lists is there now (without taking the lists again, which
    // needs every device closed); an empty name asks for any device. Any thread but the devices'.
    virtual bool Arrived(WaveDirection, const std::string&) { return false; }

    // Why a sound server's devices are missing from the lists as last taken (the server is not
    // running, or does not answer), or "".
    virtual std::string ServerText() { return {}; }

    virtual std::string AbsentText(const std::string& device)
    {
        return "The sound device \"" + device + "\" is not connected (Edit > Settings).";
    }

    // True once the sound server behind the open devices has gone: they return no more buffers,
    // and are let go (WaveDevice::Abandon) rather than closed. Any thread.
    virtual bool Lost() const { return false; }
};

// The system's sound devices: ALSA's, then those of a JACK server. Shared by the whole program;
// the device lists are taken when the first user of it appears, and again on Refresh.
std::shared_ptr<WaveSystem> SystemWaveDevices();

// Name of the program's own clients on a sound server; devices of that name are never listed.
extern const char* const kOwnClientName;

} // namespace pf
