#include "engine/AsyncIOManager.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

AsyncIOManager::AsyncIOManager()
{
    records_.reserve(kInitialRecords);
    freeEvents_.reserve(kInitialRecords);
    for (int i = 0; i < kInitialRecords; ++i) {
        records_.push_back(std::make_unique<IOCompletionEvent>());
        records_.back()->owner = this;
        freeEvents_.push_back(records_.back().get());
    }
    thread_ = std::thread([this] { ReaderThreadProc(); });
}

AsyncIOManager::~AsyncIOManager()
{
    {
        // Under the lock: the reader resets the work event under it only while not quitting, so
        // the wake-up below is never lost.
        std::lock_guard<std::mutex> guard(lock_);
        quitting_.store(true);
    }
    workEvent_.Set();
    if (thread_.joinable()) {
        thread_.join();
    }
    std::lock_guard<std::mutex> guard(lock_);
    // Nobody will read what is still queued: mark it done so that no waiter hangs.
    for (int n = 0; n < span_; ++n) {
        if (IOCompletionEvent*& r = ring_[(readPos_ + n) % kRingSlots]) {
            r->slot = -1;
            r->event.Set();
            r = nullptr;
        }
    }
    // Records still lent out belong to their requesters from now on: FinishRequest frees them.
    std::vector<IOCompletionEvent*> free(freeEvents_.begin(), freeEvents_.end());
    std::sort(free.begin(), free.end());
    for (auto& record : records_) {
        if (!std::binary_search(free.begin(), free.end(), record.get())) {
            IOCompletionEvent* lent = record.release();
            lent->owner = nullptr;
        }
    }
}

AsyncIOManager& AsyncIOManager::Instance()
{
    static AsyncIOManager manager;
    return manager;
}

size_t AsyncIOManager::FreeCount() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return freeEvents_.size();
}

size_t AsyncIOManager::QueuedCount() const
{
    std::lock_guard<std::mutex> guard(lock_);
    size_t n = 0;
    for (const IOCompletionEvent* r : ring_) {
        n += r != nullptr ? 1 : 0;
    }
    return n;
}

IOCompletionEvent* AsyncIOManager::QueueRead(int file, void* buffer, uint32_t length)
{
    IOCompletionEvent* r = nullptr;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (span_ < kRingSlots) {
                if (freeEvents_.empty()) {
                    records_.push_back(std::make_unique<IOCompletionEvent>());
                    records_.back()->owner = this;
                    freeEvents_.push_back(records_.back().get());
                }
                r = freeEvents_.back();
                freeEvents_.pop_back();
                r->event.Reset();
                r->bytesRead = 0;
                r->error = 0;
                r->file = file;
                r->buffer = buffer;
                r->length = length;
                r->slot = writePos_;
                ring_[writePos_] = r;
                writePos_ = (writePos_ + 1) % kRingSlots;
                ++span_;
                break;
            }
            // Every slot from the oldest request to the newest is in use (cancelled ones
            // included, so that a newer request never lands before an older one): wait until the
            // reader takes a request.
            spaceEvent_.Reset();
        }
        spaceEvent_.Wait();
    }
    workEvent_.Set();
    return r;
}

IOCompletionEvent* AsyncIOManager::TakeRequest()
{
    for (;;) {
        workEvent_.Wait();
        if (quitting_.load()) {
            return nullptr;
        }
        IOCompletionEvent* found = nullptr;
        bool freed = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // The oldest request, past the holes that cancels left.
            while (span_ > 0 && found == nullptr) {
                found = ring_[readPos_];
                ring_[readPos_] = nullptr;
                readPos_ = (readPos_ + 1) % kRingSlots;
                --span_;
                freed = true;
            }
            if (span_ == 0 && !quitting_.load()) {
                workEvent_.Reset();
            }
            if (found != nullptr) {
                found->slot = -1;
            }
        }
        if (freed) {
            spaceEvent_.Set();
        }
        if (found != nullptr) {
            return found;
        }
    }
}

void AsyncIOManager::ReaderThreadProc()
{
    while (IOCompletionEvent* r = TakeRequest()) {
        auto* out = static_cast<uint8_t*>(r->buffer);
        uint32_t done = 0;
        uint32_t error = 0;
        while (done < r->length) {
            const ssize_t n = ::read(r->file, out + done, r->length - done);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                error = static_cast<uint32_t>(errno);
                break;
            }
            if (n == 0) {
                break;
            }
            done += static_cast<uint32_t>(n);
        }
        r->bytesRead = done;
        r->error = error;
        r->event.Set();
    }
}

void AsyncIOManager::FinishRequest(IOCompletionEvent* request)
{
    if (request == nullptr) {
        return;
    }
    if (request->owner != nullptr) {
        request->owner->Finish(request);
    } else {
        delete request;  // lent out when its manager went: nobody else holds it
    }
}

void AsyncIOManager::Finish(IOCompletionEvent* r)
{
    if (!r->event.IsSet()) {
        bool cancelled = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (r->slot != -1) {
                // A hole in the ring; holes at either end of the queue give their slots back.
                ring_[r->slot] = nullptr;
                r->slot = -1;
                r->event.Set();
                cancelled = true;
                while (span_ > 0 && ring_[readPos_] == nullptr) {
                    readPos_ = (readPos_ + 1) % kRingSlots;
                    --span_;
                }
                while (span_ > 0 && ring_[(writePos_ + kRingSlots - 1) % kRingSlots] == nullptr) {
                    writePos_ = (writePos_ + kRingSlots - 1) % kRingSlots;
                    --span_;
                }
            }
        }
        if (cancelled) {
            spaceEvent_.Set();
        } else {
            r->event.Wait();
        }
    }
    r->event.Reset();
    r->bytesRead = 0;
    r->error = 0;
    r->file = -1;
    r->buffer = nullptr;
    r->length = 0;
    std::lock_guard<std::mutex> guard(lock_);
    freeEvents_.push_back(r);
}
