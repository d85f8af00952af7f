#include "engine/PFSoundfileStream.h"

#include <algorithm>

namespace pf {

SoundfileFiller::SoundfileFiller(int fd, uint32_t frameCount, uint32_t dataOffset, int frameBytes,
                                 uint32_t lastFrame, uint8_t silence)
    : fd_(fd), frameCount_(frameCount), dataOffset_(dataOffset), frameBytes_(frameBytes), lastFrame_(lastFrame),
      silence_(silence)
{
}

SoundfileFiller::~SoundfileFiller()
{
    CloseFile(fd_);
}

bool SoundfileFiller::Hold(size_t limit)
{
    const size_t bytes = static_cast<size_t>(frameCount_) * static_cast<size_t>(frameBytes_);
    if (fd_ < 0 || bytes > limit)
        return false;
    std::unique_ptr<uint8_t[]> data(new uint8_t[bytes > 0 ? bytes : 1]);
    if (ReadAt(fd_, data.get(), bytes, dataOffset_) != static_cast<long long>(bytes))
        return false;
    held_ = std::move(data);
    CloseFile(fd_);
    fd_ = -1;
    return true;
}

void SoundfileFiller::Silence(uint8_t* buffer, uint32_t at, uint32_t frames)
{
    std::memset(FrameAt(buffer, at), silence_, static_cast<size_t>(frames) * frameBytes_);
}

void SoundfileFiller::ReadInto(uint8_t* buffer, uint32_t at, uint32_t frames)
{
    const size_t bytes = static_cast<size_t>(frames) * frameBytes_;
    if (haveCopy_) {
        std::memcpy(FrameAt(buffer, at), FrameAt(buffer, copyStart_ + static_cast<uint32_t>(filePos_)), bytes);
        return;
    }
    if (held_) {
        // Only frames of the data are ever asked for.
        std::memcpy(FrameAt(buffer, at), held_.get() + filePos_ * static_cast<uint64_t>(frameBytes_), bytes);
        return;
    }
    const long long got =
        ReadAt(fd_, FrameAt(buffer, at), bytes, dataOffset_ + filePos_ * static_cast<uint64_t>(frameBytes_));
    const size_t have = got > 0 ? static_cast<size_t>(got) : 0;
    if (have < bytes) {
        // A short read (the file shrank, or a read error): the rest is silence, never stale data.
        std::memset(FrameAt(buffer, at) + have, silence_, bytes - have);
    }
}

SoundfileRestarts SoundfileFiller::Fill(uint8_t* buffer)
{
    haveCopy_ = false;
    SoundfileRestarts restarts;
    if (!IsOpen()) {
        Silence(buffer, 0, lastFrame_ + 1);
        return restarts;
    }
    uint32_t a = 0;
    if (!firstFill_ && lookaheadIsData_) {
        // The lookahead frame of the last buffer becomes the first of this one. It is carried even
        // when the data ends right after it, so the last frame of the data is never dropped.
        std::memcpy(FrameAt(buffer, 0), carried_.data(), static_cast<size_t>(frameBytes_));
        a = 1;
    }
    lookaheadIsData_ = false;
    while (a < lastFrame_) {
        if (filePos_ >= frameCount_) {
            // An empty file never restarts: it would loop forever without producing a frame.
            if (loop_ && frameCount_ > 0) {
                const uint64_t past = filePos_ - frameCount_;
                const uint64_t gap = past < loopGap_ ? loopGap_ - past : 0;
                bool restart = false;
                if (gap == 0) {
                    restart = true;
                } else if (gap >= lastFrame_ - a) {
                    Silence(buffer, a, lastFrame_ - a + 1);
                    filePos_ += lastFrame_ - a;
                    a = lastFrame_;
                } else {
                    Silence(buffer, a, static_cast<uint32_t>(gap));
                    a += static_cast<uint32_t>(gap);
                    restart = true;
                }
                if (restart) {
                    // Each pass after the first in this buffer is the whole data and the gap.
                    if (!restarts.Any())
                        restarts.first = a;
                    else if (restarts.period == 0)
                        restarts.period = a - restarts.first;
                    restarts.last = a;
                    filePos_ = 0;
                    firstFill_ = true;
                }
            } else {
                Silence(buffer, a, lastFrame_ - a + 1);
                filePos_ += lastFrame_ - a;
                a = lastFrame_;
            }
        }
        if (a < lastFrame_ && filePos_ < frameCount_) {
            firstFill_ = false;
            const uint64_t left = frameCount_ - filePos_;
            if (left > lastFrame_ - a) {
                const uint32_t n = lastFrame_ - a + 1;
                ReadInto(buffer, a, n);
                filePos_ += n;
                a = lastFrame_;
                lookaheadIsData_ = true;
            } else {
                const uint32_t n = static_cast<uint32_t>(left);
                ReadInto(buffer, a, n);
                if (filePos_ == 0 && !haveCopy_) {
                    haveCopy_ = true;
                    copyStart_ = a;
                }
                if (n == lastFrame_ - a) {
                    Silence(buffer, lastFrame_, 1);
                }
                filePos_ += n;
                a += n;
            }
        }
    }
    haveCopy_ = false;
    if (lookaheadIsData_) {
        std::memcpy(carried_.data(), FrameAt(buffer, lastFrame_), static_cast<size_t>(frameBytes_));
    }
    return restarts;
}

SoundfileReadAhead::SoundfileReadAhead(std::unique_ptr<SoundfileFiller> filler, int buffers, bool headLoop,
                                       uint32_t headGap, SoundfileDisk& disk)
    : disk_(disk), filler_(std::move(filler)), buffers_(static_cast<size_t>(buffers)),
      slots_(new uint8_t[static_cast<size_t>(buffers) * kSoundfileBufferBytes]),
      scratch_(new uint8_t[kSoundfileBufferBytes]),
      restarts_(new SoundfileRestarts[static_cast<size_t>(buffers)]),
      headLoop_(headLoop), headGap_(headGap)
{
    nextStart_.reset(new std::atomic<uint64_t>[static_cast<size_t>(buffers)]);
    for (size_t i = 0; i < buffers_; ++i)
        nextStart_[i].store(kReachesEnd, std::memory_order_relaxed);
}

uint32_t SoundfileReadAhead::Request(uint32_t frame, bool afterHead)
{
    nextRequest_ = nextRequest_ % kRequestNumbers + 1;  // 1 .. kRequestNumbers: 0 is none
    keepUntil_ = 0;
    const uint64_t word = (static_cast<uint64_t>(nextRequest_) << 34) | (static_cast<uint64_t>(afterHead) << 32) | frame;
    request_.store(word, std::memory_order_release);
    Wake();
    return nextRequest_;
}

uint32_t SoundfileReadAhead::RequestKeeping()
{
    // A pending request that keeps buffers is narrowed (its kept buffers are still the ones read
    // before it); any other pending request has nothing to keep.
    if (joined_ != nextRequest_ && keepUntil_ == 0)
        return 0;
    // The played buffer is the one at `taken_` (given back once used up); it and the buffers after
    // it that went on in the data before its end stay.
    const uint64_t played = taken_.load(std::memory_order_relaxed);
    uint64_t filled = filled_.load(std::memory_order_acquire);
    if (joined_ != nextRequest_)
        filled = std::min(filled, keepUntil_);
    if (played >= filled)
        return 0;
    uint64_t start = nextStart_[played % buffers_].load(std::memory_order_relaxed);
    if (start == kReachesEnd)
        return 0;
    uint64_t keep = played + 1;
    for (; keep < filled; ++keep) {
        const uint64_t next = nextStart_[keep % buffers_].load(std::memory_order_relaxed);
        if (next == kReachesEnd)
            break;
        start = next;
    }
    nextRequest_ = nextRequest_ % kRequestNumbers + 1;  // 1 .. kRequestNumbers: 0 is none
    keepUntil_ = keep;
    keepFrom_.store(keep, std::memory_order_relaxed);
    const uint64_t word = (static_cast<uint64_t>(nextRequest_) << 34) | (uint64_t{1} << 33) | start;
    request_.store(word, std::memory_order_release);
    Wake();
    return nextRequest_;
}

const uint8_t* SoundfileReadAhead::Take(uint32_t request, SoundfileRestarts& restarts)
{
    uint64_t limit = UINT64_MAX;
    if (joined_ != request) {
        if (served_.load(std::memory_order_acquire) != request) {
            // A request that keeps buffers: they play while the disk thread takes it up.
            if (keepUntil_ == 0)
                return nullptr;
            limit = keepUntil_;
        } else {
            // The buffers filled before the disk thread took the request up belong to an older
            // one, except those a keeping request kept.
            const uint64_t from = servedFrom_.load(std::memory_order_acquire);
            if (keepUntil_ == 0 && from > taken_.load(std::memory_order_relaxed))
                taken_.store(from, std::memory_order_release);
            joined_ = request;
            keepUntil_ = 0;
        }
    }
    const uint64_t n = taken_.load(std::memory_order_relaxed);
    if (n >= limit || n >= filled_.load(std::memory_order_acquire))
        return nullptr;
    const size_t slot = static_cast<size_t>(n % buffers_);
    restarts = restarts_[slot];
    return slots_.get() + slot * kSoundfileBufferBytes;
}

void SoundfileReadAhead::Done()
{
    taken_.store(taken_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    Wake();
}

bool SoundfileReadAhead::Service()
{
    if (closed_.load(std::memory_order_relaxed))
        return false;
    if (released_.load(std::memory_order_acquire)) {
        // The file is closed here, on the job's thread: the stream that let go never waits for it.
        filler_.reset();
        closed_.store(true, std::memory_order_release);
        return true;
    }
    bool did = false;
    const uint64_t word = request_.load(std::memory_order_acquire);
    const auto request = static_cast<uint32_t>(word >> 34);
    if (request != serving_) {
        serving_ = request;
        filler_->SeekTo(static_cast<uint32_t>(word));
        if ((word >> 33) & 1u) {
            // The buffers before keepFrom_ stay (the reader may be taking them now); the ones after
            // are read again. None of the kept ones is refilled: the ring counts from the reader.
            const uint64_t keep = std::min(keepFrom_.load(std::memory_order_relaxed), filled_.load(std::memory_order_relaxed));
            filled_.store(keep, std::memory_order_release);
        } else {
            if ((word >> 32) & 1u) {
                // The stream plays the head itself; the ring goes on after it.
                filler_->SetLoop(headLoop_, headGap_);
                filler_->Fill(scratch_.get());
            }
            servingFrom_ = filled_.load(std::memory_order_relaxed);
            servedFrom_.store(servingFrom_, std::memory_order_release);
        }
        served_.store(request, std::memory_order_release);
        did = true;
    }
    for (;;) {
        // The buffers of earlier requests are free: the reader gave back the one it held before it
        // asked, and takes none of them after.
        const uint64_t filled = filled_.load(std::memory_order_relaxed);
        if (filled - std::max(taken_.load(std::memory_order_acquire), servingFrom_) >= buffers_)
            break;
        if (static_cast<uint32_t>(request_.load(std::memory_order_acquire) >> 34) != serving_)
            return true;  // a fresh start first
        filler_->SetLoop(loop_.load(std::memory_order_relaxed), gap_.load(std::memory_order_relaxed));
        const size_t slot = static_cast<size_t>(filled % buffers_);
        restarts_[slot] = filler_->Fill(slots_.get() + slot * kSoundfileBufferBytes);
        uint64_t next = kReachesEnd;
        if (restarts_[slot].Any() || !filler_->Continues(next))
            next = kReachesEnd;
        nextStart_[slot].store(next, std::memory_order_relaxed);
        filled_.store(filled + 1, std::memory_order_release);
        did = true;
    }
    return did;
}

} // namespace pf

// The stream instances the program uses, compiled once here.
template class PFSoundfileStream<PFInterleavedBufferIterator<short>>;
template class PFSoundfileStream<PFInterleavedBufferIterator<float>>;
template class PFSoundfileStream<PFIndexedBufferIterator<SGSignal>>;
template class PFSoundfileStream<PFIndexedBufferIterator<SGFunctionTable>>;
template class PFAsyncSoundfileStream<PFInterleavedBufferIterator<short>>;
template class PFAsyncSoundfileStream<PFInterleavedBufferIterator<float>>;
template class PFAsyncSoundfileStream<PFIndexedBufferIterator<SGSignal>>;
template class PFAsyncSoundfileStream<PFIndexedBufferIterator<SGFunctionTable>>;
