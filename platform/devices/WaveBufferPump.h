#pragma once
// The part every wave device shares: the queue of buffers handed to the device and the copying
// between that queue and the device's own period buffers. Queue runs on the owner's thread, the
// Process calls on the device's thread; they meet only in a lock-free single-producer,
// single-consumer ring, so the device thread never waits.

#include "platform/devices/WaveDevice.h"

#include <array>
#include <atomic>
#include <cstddef>

namespace pf {

class WaveBufferPump {
public:
    WaveBufferPump(WaveDirection direction, int channels, WaveDoneProc done, void* context);

    int Channels() const { return channels_; }

    // Owner's thread.
    int Queue(WaveHeader& header);
    // Output: playing (not paused). Input: recording.
    void SetRunning(bool running) { running_.store(running, std::memory_order_release); }
    bool Running() const { return running_.load(std::memory_order_acquire); }
    // True while buffers are queued or being played or filled.
    bool Busy() const;
    // Buffers queued and not yet returned.
    std::size_t QueuedCount() const;

    // Device thread: one period of `frames` frames, interleaved with Channels() channels.
    void ProcessOutput(int16_t* out, std::size_t frames);
    void ProcessInput(const int16_t* in, std::size_t frames);
    // Output: as many of `frames` frames as the queued buffers hold, without the silence that
    // ProcessOutput puts after them; the count given. While paused, `frames` frames of silence.
    std::size_t TakeOutput(int16_t* out, std::size_t frames);

    // Only while the device thread is stopped: report every queued buffer as done, or forget them.
    void ReturnAll();
    void DropAll();

private:
    WaveHeader* Pop();
    void Finish(WaveHeader* header);

    static constexpr std::size_t kCapacity = 64;

    const WaveDirection direction_;
    const int channels_;
    const WaveDoneProc done_;
    void* const context_;
    std::atomic<bool> running_{false};

    std::array<std::atomic<WaveHeader*>, kCapacity> ring_{};
    std::atomic<std::size_t> head_{0}; // next to pop (device thread)
    std::atomic<std::size_t> tail_{0}; // next to push (owner's thread)

    // Device thread only.
    WaveHeader* current_ = nullptr;
    uint32_t offset_ = 0; // bytes of current_ done
    std::atomic<bool> holding_{false};
};

} // namespace pf
