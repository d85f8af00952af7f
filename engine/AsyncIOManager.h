#pragma once
// The asynchronous file reader: one thread that performs queued read requests one after another
// and signals each request's completion event, so that a reader of a soundfile can ask for data
// ahead of time instead of waiting for the disk on the audio thread.

#include "platform/Sync.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class AsyncIOManager;

// One read request and its completion. Owned by its manager; lent to a requester while in use (and
// left to it when the manager goes first).
class IOCompletionEvent {
public:
    pf::ManualResetEvent event;  // set when the read is done or the request was cancelled
    uint32_t bytesRead = 0;      // bytes the read delivered
    uint32_t error = 0;          // errno of a failed read, else 0
    int slot = -1;               // ring slot while queued; -1 once taken or cancelled
    int file = -1;               // descriptor read from, at its current file offset
    void* buffer = nullptr;      // destination
    uint32_t length = 0;         // bytes to read
    AsyncIOManager* owner = nullptr;
};

class AsyncIOManager {
public:
    static constexpr int kRingSlots = 100;
    static constexpr int kInitialRecords = 100;

    // Starts the reader thread, which waits for requests.
    AsyncIOManager();
    // Wakes the reader thread, joins it and frees the records in the pool. Requests still queued
    // are marked done unread. A record still lent out is not freed: its requester gives it back
    // with FinishRequest as before, which then frees it.
    ~AsyncIOManager();

    AsyncIOManager(const AsyncIOManager&) = delete;
    AsyncIOManager& operator=(const AsyncIOManager&) = delete;

    // The program's reader, created (and its thread started) on first use, destroyed at exit.
    static AsyncIOManager& Instance();

    // Queues a read of `length` bytes from `file` (at its current offset) into `buffer` and
    // returns the request; its event is set once the read is done. Waits while the ring is full.
    // The caller gives the request back with FinishRequest.
    IOCompletionEvent* QueueRead(int file, void* buffer, uint32_t length);

    // Ends a request: a request still queued is taken out unread, one being read is waited for
    // (no time limit). The record is then reset and returned to its manager's pool, or freed when
    // its manager is gone. Requests are read in the order they were queued, cancels or not.
    static void FinishRequest(IOCompletionEvent* request);

    // Records in the pool (not lent out).
    size_t FreeCount() const;
    // Requests waiting in the ring.
    size_t QueuedCount() const;

private:
    IOCompletionEvent* TakeRequest();
    void ReaderThreadProc();
    void Finish(IOCompletionEvent* request);

    std::vector<std::unique_ptr<IOCompletionEvent>> records_;  // every record ever made
    std::vector<IOCompletionEvent*> freeEvents_;
    std::array<IOCompletionEvent*, kRingSlots> ring_{};
    int writePos_ = 0;
    int readPos_ = 0;
    // Slots from the oldest queued request to the newest, holes left by cancels included: the
    // queue's extent, which keeps its order. 0 with equal positions is empty, kRingSlots full.
    int span_ = 0;
    mutable std::mutex lock_;  // guards the ring, both positions, the span, the records' slots and the pool
    pf::ManualResetEvent workEvent_{false};
    pf::ManualResetEvent spaceEvent_{true};
    std::atomic<bool> quitting_{false};
    std::thread thread_;  // last: started once everything above exists
};
