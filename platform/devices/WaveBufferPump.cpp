/*
 * Passes caller-owned buffers through a ring of header pointers and copies their samples to or
 * from device periods. Queue adds at tail_, Pop takes at head_, and the buffer in progress stays
 * in current_ with offset_ bytes done, so it can span several periods. A completed buffer goes
 * through Finish, which hands it back to its owner. ReturnAll and DropAll empty the pump from
 * outside the device thread, and both take over Pop's role as the single consumer.
 */
#include "platform/devices/WaveBufferPump.h"

#include <algorithm>
#include <cstring>

namespace pf {

WaveBufferPump::WaveBufferPump(WaveDirection direction, int channels, WaveDoneProc done,
                               void* context)
    : direction_(direction), channels_(channels), done_(done), context_(context)
{
}

// The checks come before any change, so a refused header keeps its flags. The header and its
// samples must stay alive until the buffer is returned or dropped.
int WaveBufferPump::Queue(WaveHeader& header)
{
    const uint32_t flags = header.flags.load(std::memory_order_acquire);
    if (!(flags & kWaveHeaderPrepared))
        return kWaveUnprepared;
    if (flags & kWaveHeaderInQueue)
        return kWaveStillPlaying;
    if (!header.data || header.bufferLength == 0)
        return kWaveInvalidParam;
    // Both counters run on without being reduced; their difference is the fill. With tail 70 and
    // head 6 the ring is full, and at head 7 the buffer goes into slot 70 % 64 = 6.
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) >= kCapacity)
        return kWaveQueueFull;
    header.bytesRecorded.store(0, std::memory_order_relaxed);
    // The flag must be set before tail_ is published: the device thread could otherwise finish the
    // buffer first, and the late store would mark it queued again.
    header.flags.store((flags & ~kWaveHeaderDone) | kWaveHeaderInQueue, std::memory_order_relaxed);
    ring_[tail % kCapacity].store(&header, std::memory_order_relaxed);
    tail_.store(tail + 1, std::memory_order_release);
    return kWaveOk;
}

bool WaveBufferPump::Busy() const
{
    return QueuedCount() != 0;
}

std::size_t WaveBufferPump::QueuedCount() const
{
    const std::size_t holding = holding_.load(std::memory_order_acquire) ? 1 : 0;
    // The buffer in progress has left the ring but still counts: tail 5, head 3 and one held make
    // 3.
    return tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire) + holding;
}

WaveHeader* WaveBufferPump::Pop()
{
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire))
        return nullptr;
    // The slot is read before head_ moves on, because the release store gives it back to Queue for
    // reuse. Whoever calls Pop clears holding_ when done with the buffer.
    WaveHeader* header = ring_[head % kCapacity].load(std::memory_order_relaxed);
    holding_.store(true, std::memory_order_relaxed);
    head_.store(head + 1, std::memory_order_release);
    return header;
}

void WaveBufferPump::Finish(WaveHeader* header)
{
    const uint32_t flags = header->flags.load(std::memory_order_relaxed);
    // The release store makes the samples and bytesRecorded visible to an owner that sees the done
    // flag. From here on the owner may reuse the header.
    header->flags.store((flags & ~kWaveHeaderInQueue) | kWaveHeaderDone, std::memory_order_release);
    if (done_)
        done_(context_, header);
}

void WaveBufferPump::ProcessOutput(int16_t* out, std::size_t frames)
{
    const std::size_t given = TakeOutput(out, frames);
    // With 2 channels, 512 frames wanted and 300 given, silence starts at sample 600 and covers
    // 212 * 4 = 848 bytes.
    if (given < frames)
        std::memset(out + given * static_cast<std::size_t>(channels_), 0,
                    (frames - given) * static_cast<std::size_t>(channels_) * 2);
}

std::size_t WaveBufferPump::TakeOutput(int16_t* out, std::size_t frames)
{
    const std::size_t frameBytes = static_cast<std::size_t>(channels_) * 2;
    // The full count is returned so that the pause does not look like an empty queue. current_ and
    // offset_ stay put, and playback resumes at the same byte.
    if (!running_.load(std::memory_order_acquire)) {
        std::memset(out, 0, frames * frameBytes);
        return frames;
    }
    std::size_t bytes = frames * frameBytes;
    uint8_t* dst = reinterpret_cast<uint8_t*>(out);
    while (bytes > 0) {
        if (!current_) {
            current_ = Pop();
            offset_ = 0;
            if (!current_)
                break;
        }
        const std::size_t n = std::min<std::size_t>(bytes, current_->bufferLength - offset_);
        std::memcpy(dst, reinterpret_cast<const uint8_t*>(current_->data) + offset_, n);
        dst += n;
        bytes -= n;
        offset_ += static_cast<uint32_t>(n);
        // The buffer is returned as soon as its last byte is copied. current_ and holding_ are
        // cleared first, so the notification already finds it out of the count.
        if (offset_ >= current_->bufferLength) {
            WaveHeader* finished = current_;
            current_ = nullptr;
            holding_.store(false, std::memory_order_release);
            Finish(finished);
        }
    }
    return frames - bytes / frameBytes;
}

// A null `in` records silence. A buffer is reported once it is full; a partly filled one waits for
// later periods or for ReturnAll.
void WaveBufferPump::ProcessInput(const int16_t* in, std::size_t frames)
{
    if (!running_.load(std::memory_order_acquire))
        return;
    const std::size_t frameBytes = static_cast<std::size_t>(channels_) * 2;
    std::size_t bytes = frames * frameBytes;
    const uint8_t* src = reinterpret_cast<const uint8_t*>(in);
    while (bytes > 0) {
        if (!current_) {
            current_ = Pop();
            offset_ = 0;
            if (!current_)
                return; // nowhere to record: the samples are lost
        }
        const std::size_t n = std::min<std::size_t>(bytes, current_->bufferLength - offset_);
        uint8_t* dst = reinterpret_cast<uint8_t*>(current_->data) + offset_;
        if (src) {
            std::memcpy(dst, src, n);
            src += n;
        } else {
            std::memset(dst, 0, n);
        }
        bytes -= n;
        offset_ += static_cast<uint32_t>(n);
        if (offset_ >= current_->bufferLength) {
            WaveHeader* finished = current_;
            current_ = nullptr;
            finished->bytesRecorded.store(finished->bufferLength, std::memory_order_relaxed);
            holding_.store(false, std::memory_order_release);
            Finish(finished);
        }
    }
}

void WaveBufferPump::ReturnAll()
{
    // The buffer in progress goes first, which keeps the order of queueing. For an input, offset_
    // tells how much it holds; untouched buffers keep the 0 that Queue stored.
    if (current_) {
        WaveHeader* header = current_;
        current_ = nullptr;
        if (direction_ == WaveDirection::Input)
            header->bytesRecorded.store(offset_, std::memory_order_relaxed);
        holding_.store(false, std::memory_order_release);
        Finish(header);
    }
    while (WaveHeader* header = Pop()) {
        holding_.store(false, std::memory_order_release);
        Finish(header);
    }
}

// Clears the in-queue flag without setting done or notifying, so Unprepare accepts the headers
// afterwards.
void WaveBufferPump::DropAll()
{
    auto drop = [](WaveHeader* header) {
        header->flags.fetch_and(~kWaveHeaderInQueue, std::memory_order_acq_rel);
    };
    if (current_) {
        drop(current_);
        current_ = nullptr;
    }
    while (WaveHeader* header = Pop())
        drop(header);
    holding_.store(false, std::memory_order_release);
}

} // namespace pf
