#pragma once
// Posts to the user-interface thread from any thread (the MIDI driver's thread, the audio thread,
// a preview thread): an event code and a small payload for one window, delivered later on the
// user-interface thread. Posting never blocks and never allocates, so the real-time threads may
// post; a post that does not fit is dropped and reported as such.
//
// The model and engine only see the UiPost interface. The application installs one sink at
// start-up (SetUiPostSink); tests install a FakeUiPost that records what was posted.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace pf {

// Identifies the window a post is meant for; 0 is "no window". The user-interface side decides
// what the number stands for (typically the address of the receiving object).
using UiWindowId = std::uintptr_t;
constexpr UiWindowId kNoWindow = 0;

// Event codes, every one the program posts. kUiUser is the first code of the program's own events.
// A code means one thing, except where the receiving window decides: kUiMidiLearn and
// kUiChaseStarted are one number, the learned key going only to the dialog armed for MIDI learn and
// the chase's start only to the main window, so no window receives both. kUiPreviewEnded keeps the
// number of the system's notification that a played wave buffer came back, by which the soundfile
// dialog has always learnt that its preview ended.
constexpr uint32_t kUiUser = 0x0400;
constexpr uint32_t kUiMidiLearn = kUiUser;        // to the armed dialog: first = learned control key, second = 0
constexpr uint32_t kUiChaseStarted = kUiUser;     // to the main window, both parameters 0
constexpr uint32_t kUiChaseStopped = kUiUser + 1; // to the main window, both parameters 0
constexpr uint32_t kUiPreviewEnded = 957;         // to the soundfile dialog's panel, both parameters 0

struct UiPostMessage {
    UiWindowId window = kNoWindow;
    uint32_t code = 0;
    uint64_t first = 0;
    int64_t second = 0;
};

class UiPost {
public:
    virtual ~UiPost() = default;
    // Any thread; lock-free and allocation-free. False when the post was dropped.
    virtual bool Post(const UiPostMessage& message) noexcept = 0;
};

// The process-wide sink. Set once by the application (or a test); may be none.
void SetUiPostSink(UiPost* sink) noexcept;
UiPost* GetUiPostSink() noexcept;

// Posts through the installed sink; false when there is no sink or the post was dropped.
bool PostToUi(UiWindowId window, uint32_t code, uint64_t first = 0, int64_t second = 0) noexcept;

// Installs a sink for a scope and restores the previous one afterwards (tests).
class ScopedUiPostSink {
public:
    explicit ScopedUiPostSink(UiPost* sink) noexcept : previous_(GetUiPostSink()) { SetUiPostSink(sink); }
    ~ScopedUiPostSink() { SetUiPostSink(previous_); }
    ScopedUiPostSink(const ScopedUiPostSink&) = delete;
    ScopedUiPostSink& operator=(const ScopedUiPostSink&) = delete;

private:
    UiPost* previous_;
};

// A bounded queue of posts: any number of threads post, the user-interface thread takes them out
// (TryTake, typically from a timer or after a wake-up). Capacity is fixed at construction and
// rounded up to a power of two; a full queue drops the new post and counts it.
class UiPostQueue final : public UiPost {
public:
    explicit UiPostQueue(std::size_t capacity = 256);
    ~UiPostQueue() override;
    UiPostQueue(const UiPostQueue&) = delete;
    UiPostQueue& operator=(const UiPostQueue&) = delete;

    bool Post(const UiPostMessage& message) noexcept override;

    // User-interface thread (one consumer): the oldest post, or false when the queue is empty.
    bool TryTake(UiPostMessage& message) noexcept;

    uint64_t DroppedCount() const noexcept { return dropped_.load(std::memory_order_relaxed); }

private:
    struct Cell {
        std::atomic<std::size_t> sequence;
        UiPostMessage message;
    };
    std::unique_ptr<Cell[]> cells_;
    std::size_t mask_;
    alignas(64) std::atomic<std::size_t> enqueue_{0};
    alignas(64) std::atomic<std::size_t> dequeue_{0};
    std::atomic<uint64_t> dropped_{0};
};

// Test double: records every post (thread-safe; not for real-time use).
class FakeUiPost final : public UiPost {
public:
    bool Post(const UiPostMessage& message) noexcept override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        posts_.push_back(message);
        return true;
    }
    std::vector<UiPostMessage> Posts() const
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return posts_;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        posts_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<UiPostMessage> posts_;
};

} // namespace pf
