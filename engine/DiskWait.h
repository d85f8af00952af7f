#pragma once
// How a render that stands in for the audio thread off it (the offline export) waits for the
// soundfile disk thread when a stream's next buffer has not arrived (PFSoundfileStream's
// SetWaitForDisk). The render decides what the wait holds back: the export lets go of the graph
// lock meanwhile, so that the user interface never waits for that lock behind the disk, and stops
// waiting once the export is cancelled (the buffer then plays as silence).

#include <chrono>

namespace pf {

class SoundfileDisk;

class DiskWait {
public:
    virtual ~DiskWait() = default;
    // Waits at most `limit` until the disk thread has nothing left to do (SoundfileDisk::WaitIdle):
    // true when it has; false on time-out, or when the render stopped waiting.
    virtual bool WaitIdle(SoundfileDisk& disk, std::chrono::milliseconds limit) = 0;
    // True once the render no longer waits for the disk.
    virtual bool Stopped() const = 0;
};

} // namespace pf
