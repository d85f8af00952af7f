/*
 * Carries small messages from any thread to one consumer through a process-wide sink pointer.
 * PostToUi loads the pointer and calls its Post; UiPostQueue is a sink that keeps messages in a
 * ring until TryTake removes them. The pointer does not own the sink, which must outlive any post
 * still using it.
 */
#include "platform/UiPost.h"

namespace pf {

namespace {
std::atomic<UiPost*> g_sink{nullptr};
}

void SetUiPostSink(UiPost* sink) noexcept
{
    g_sink.store(sink, std::memory_order_release);
}

UiPost* GetUiPostSink() noexcept
{
    return g_sink.load(std::memory_order_acquire);
}

bool PostToUi(UiWindowId window, uint32_t code, uint64_t first, int64_t second) noexcept
{
    UiPost* sink = GetUiPostSink();
    if (!sink)
        return false;
    return sink->Post(UiPostMessage{window, code, first, second});
}

// A bounded multi-producer queue with one sequence number per cell: a producer claims a cell by
// advancing the enqueue position, writes the message and then publishes it through the cell's
// sequence; the consumer waits for that sequence before it reads.
UiPostQueue::UiPostQueue(std::size_t capacity)
{
    // Rounding to a power of two lets pos & mask_ pick the cell: capacity 100 gives 128 cells,
    // mask 127.
    std::size_t size = 2;
    while (size < capacity)
        size <<= 1;
    cells_ = std::make_unique<Cell[]>(size);
    mask_ = size - 1;
    for (std::size_t i = 0; i < size; ++i)
        cells_[i].sequence.store(i, std::memory_order_relaxed);
}

UiPostQueue::~UiPostQueue() = default;

bool UiPostQueue::Post(const UiPostMessage& message) noexcept
{
    std::size_t pos = enqueue_.load(std::memory_order_relaxed);
    for (;;) {
        Cell& cell = cells_[pos & mask_];
        const std::size_t seq = cell.sequence.load(std::memory_order_acquire);
        const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos);
        // Zero means the cell is free for pos; negative, that it still holds last lap's message,
        // so the ring is full; positive, that another producer took pos.
        if (diff == 0) {
            if (enqueue_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                cell.message = message;
                cell.sequence.store(pos + 1, std::memory_order_release);
                return true;
            }
        } else if (diff < 0) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return false;
        } else {
            pos = enqueue_.load(std::memory_order_relaxed);
        }
    }
}

bool UiPostQueue::TryTake(UiPostMessage& message) noexcept
{
    const std::size_t pos = dequeue_.load(std::memory_order_relaxed);
    Cell& cell = cells_[pos & mask_];
    const std::size_t seq = cell.sequence.load(std::memory_order_acquire);
    // Post publishes pos + 1, so a cell claimed but not yet written also reads as empty.
    if (static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos + 1) < 0)
        return false;
    message = cell.message;
    // Frees the cell for the next lap: with 4 cells, taking position 1 stores 5.
    cell.sequence.store(pos + mask_ + 1, std::memory_order_release);
    dequeue_.store(pos + 1, std::memory_order_relaxed);
    return true;
}

} // namespace pf
