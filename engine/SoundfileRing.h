#pragma once
// A lock-free ring between one producer thread and one consumer thread: the audio thread and the
// disk thread of the soundfile streams. Both sides count what passed in 64-bit totals that never
// wrap; each side reads the other's total and never waits for it. The producer writes into the
// free room and then commits it; the consumer reads what is committed and then releases it.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace pf {

template <class T>
class SoundfileRing {
public:
    explicit SoundfileRing(size_t capacity) : data_(new T[capacity > 0 ? capacity : 1]()), capacity_(capacity > 0 ? capacity : 1) {}

    size_t Capacity() const { return capacity_; }

    // Producer: the free room, the part up to the end of the storage (call again after a commit for
    // the rest).
    size_t Room() const { return capacity_ - static_cast<size_t>(written_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire)); }
    std::span<T> WritableSpan()
    {
        const uint64_t w = written_.load(std::memory_order_relaxed);
        const size_t at = static_cast<size_t>(w % capacity_);
        return {data_.get() + at, std::min(Room(), capacity_ - at)};
    }
    void Commit(size_t n) { written_.store(written_.load(std::memory_order_relaxed) + n, std::memory_order_release); }
    // Copies all of `items` in, or nothing when they do not fit; true when they went in.
    bool Push(const T* items, size_t n)
    {
        if (Room() < n)
            return false;
        while (n > 0) {
            const std::span<T> span = WritableSpan();
            const size_t k = std::min(n, span.size());
            std::copy(items, items + k, span.data());
            Commit(k);
            items += k;
            n -= k;
        }
        return true;
    }
    uint64_t Written() const { return written_.load(std::memory_order_acquire); }

    // Consumer: what is committed, the part up to the end of the storage.
    size_t Available() const { return static_cast<size_t>(written_.load(std::memory_order_acquire) - read_.load(std::memory_order_relaxed)); }
    std::span<const T> ReadableSpan() const
    {
        const uint64_t r = read_.load(std::memory_order_relaxed);
        const size_t at = static_cast<size_t>(r % capacity_);
        return {data_.get() + at, std::min(Available(), capacity_ - at)};
    }
    void Release(size_t n) { read_.store(read_.load(std::memory_order_relaxed) + n, std::memory_order_release); }
    // Copies up to `n` items out; returns how many.
    size_t Pop(T* items, size_t n)
    {
        size_t done = 0;
        while (done < n) {
            const std::span<const T> span = ReadableSpan();
            const size_t k = std::min(n - done, span.size());
            if (k == 0)
                break;
            std::copy(span.data(), span.data() + k, items + done);
            Release(k);
            done += k;
        }
        return done;
    }
    // Drops everything up to the producer's total `total` (never past what is committed).
    void SkipTo(uint64_t total)
    {
        const uint64_t r = read_.load(std::memory_order_relaxed);
        const uint64_t end = std::min(total, written_.load(std::memory_order_acquire));
        if (end > r)
            read_.store(end, std::memory_order_release);
    }
    uint64_t ReadTotal() const { return read_.load(std::memory_order_acquire); }

private:
    std::unique_ptr<T[]> data_;
    size_t capacity_;
    alignas(64) std::atomic<uint64_t> written_{0};
    alignas(64) std::atomic<uint64_t> read_{0};
};

} // namespace pf
