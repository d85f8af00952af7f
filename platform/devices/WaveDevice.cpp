/*
 * Turns result codes into messages and supplies the default handling of header flags around
 * queueing. A header passes through Prepare before it is queued and through Unprepare once it is
 * back.
 */
#include "platform/devices/WaveDevice.h"

namespace pf {

// A const at namespace scope is local to its source file by default; the extern declaration in the
// header makes this one visible elsewhere.
const char* const kOwnClientName = "Pebblefuzz";

// A code without a case, negative library codes included, gets the numbered text: 4 gives "Unknown
// sound device error 4."
std::string WaveResultText(int code)
{
    switch (code) {
    case kWaveOk: return "The operation completed successfully.";
    case kWaveError: return "An unspecified error occurred in the sound device.";
    case kWaveBadDeviceId: return "The sound device does not exist (any more).";
    case kWaveNotEnabled: return "The sound system is not running.";
    case kWaveInvalidHandle: return "The sound device is not open.";
    case kWaveNoDriver: return "No sound system is available.";
    case kWaveNoMemory: return "Not enough memory for the sound device.";
    case kWaveInvalidParam: return "An invalid parameter was passed to the sound device.";
    case kWaveBadFormat:
        return "The sound device does not take 44.1 kHz 16-bit audio with this many channels.";
    case kWaveStillPlaying: return "Buffers are still queued on the sound device.";
    case kWaveUnprepared: return "The buffer was not prepared for the sound device.";
    case kWaveQueueFull: return "Too many buffers are queued on the sound device.";
    case kWaveStalled: return "The sound device stopped returning buffers.";
    case kWaveServerStopped: return "The sound server has stopped.";
    case kWaveServerDown: return "The sound server is not running.";
    case kWaveNoAnswer: return "The JACK server does not answer.";
    case kWaveBadRate: return "Sound cannot be converted between the sound server's rate and the program's.";
    default: return "Unknown sound device error " + std::to_string(code) + ".";
    }
}

int WaveDevice::Prepare(WaveHeader& header)
{
    if (!header.data || header.bufferLength == 0)
        return kWaveInvalidParam;
    // Replaces the whole flag word, the in-queue flag included, so the header must not be queued
    // at this point.
    header.flags.store(kWaveHeaderPrepared, std::memory_order_release);
    return kWaveOk;
}

int WaveDevice::Unprepare(WaveHeader& header)
{
    const uint32_t flags = header.flags.load(std::memory_order_acquire);
    if (flags & kWaveHeaderInQueue)
        return kWaveStillPlaying;
    // The done flag survives: 3 (done and prepared) becomes 1. A header that was not prepared
    // succeeds as well.
    header.flags.store(flags & ~kWaveHeaderPrepared, std::memory_order_release);
    return kWaveOk;
}

} // namespace pf
