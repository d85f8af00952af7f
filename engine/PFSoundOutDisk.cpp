#include "engine/PFSoundOutDisk.h"

#include <algorithm>
#include <cerrno>

#include "engine/SoundfilePath.h"

PFSoundOutDisk::PFSoundOutDisk(std::unique_ptr<PFWaveOutFile> file, pf::SoundfileDisk& disk)
    : disk_(disk), file_(std::move(file)), path_(file_ ? file_->Path() : std::string())
{
    framesOnDisk_.store(file_ ? file_->FrameCount() : 0);
    framesStated_.store(file_ ? file_->FrameCount() : 0);
    headerAt_ = disk_.Clock().Now();
}

uint64_t PFSoundOutDisk::FramesWanted() const
{
    // The frames on disk and the ring's frames change together on the disk thread; read them as
    // they stood between two of its writes.
    for (;;) {
        const uint32_t before = published_.load(std::memory_order_seq_cst);
        const uint64_t onDisk = framesOnDisk_.load(std::memory_order_seq_cst);
        // Read before written: the difference never goes below zero.
        const uint64_t read = recorded_.ReadTotal();
        const uint64_t inRing = (recorded_.Written() - read) / 2;
        if ((before & 1u) == 0 && published_.load(std::memory_order_seq_cst) == before)
            return onDisk + inRing;
    }
}

void PFSoundOutDisk::ReleaseRecorded(size_t samples)
{
    published_.fetch_add(1, std::memory_order_seq_cst);
    framesOnDisk_.store(file_ ? file_->FrameCount() : framesOnDisk_.load(std::memory_order_relaxed),
                        std::memory_order_seq_cst);
    recorded_.Release(samples);
    published_.fetch_add(1, std::memory_order_seq_cst);
}

PFSoundOutDisk::PFSoundOutDisk(std::string path, pf::SoundfileDisk& disk)
    : disk_(disk), path_(std::move(path)), opening_(Opening::Pending), head_(new int16_t[kHeadFrames * 2]())
{
}

void PFSoundOutDisk::Open()
{
    if (opening_.load(std::memory_order_relaxed) != Opening::Pending)
        return;
    // A relative name is looked up in the search paths here; one that none holds is not found.
    const std::optional<std::string> path = pf::SoundfilePathToOpen(path_);
    if (!path) {
        openError_ = ENOENT;
        opening_.store(Opening::Failed, std::memory_order_release);
        opened_.Release();
        return;
    }
    auto file = std::make_unique<PFWaveOutFile>(path->c_str(), 44100, int16_t{2}, false);
    if (file->IsOpen()) {
        openedFrames_ = file->FrameCount();
        headFrames_ = file->Read(head_.get(), std::min(openedFrames_, kHeadFrames));
        file->Seek(0);
        framesOnDisk_.store(openedFrames_, std::memory_order_relaxed);
        framesStated_.store(openedFrames_, std::memory_order_relaxed);
        headerAt_ = disk_.Clock().Now();
        file_ = std::move(file);
        opening_.store(Opening::Open, std::memory_order_release);
    } else {
        openError_ = file->OpenError();
        opening_.store(Opening::Failed, std::memory_order_release);
    }
    opened_.Release();
}

bool PFSoundOutDisk::WaitOpened(std::chrono::milliseconds limit)
{
    if (OpenState() != Opening::Pending)
        return true;
    if (!opened_.TryAcquireFor(limit))
        return false;
    opened_.Release();  // stays signalled for a later wait
    return true;
}

bool PFSoundOutDisk::Backlog(pf::DiskBacklog& backlog) const
{
    if (OpenState() == Opening::Failed)
        return false;  // nothing recorded can reach a file that did not open
    if (Finished() || abandoned_.load(std::memory_order_acquire) ||
        error_.load(std::memory_order_acquire) != pf::WaveWriteError::None)
        return false;  // after a failure, what is left is dropped, not written
    const uint64_t stated = FramesStated();
    const uint64_t wanted = FramesWanted();
    const uint64_t left = wanted > stated ? wanted - stated : 0;
    if (left == 0)
        return false;
    backlog.path = path_;
    backlog.framesLeft = left;
    backlog.framesStated = stated;
    backlog.rate = 44100.0;
    backlog.writes = writes_.load(std::memory_order_acquire);
    return true;
}

bool PFSoundOutDisk::StateHeader()
{
    // The quit has told the user what the file holds: it stays so.
    int open = kHeaderOpen;
    if (!headerGate_.compare_exchange_strong(open, kHeaderWriting, std::memory_order_acq_rel))
        return true;
    unstated_ = 0;
    writesSinceHeader_ = 0;
    const bool ok = file_->UpdateHeader();
    headerCurrent_ = ok;
    if (ok)
        framesStated_.store(file_->FrameCount(), std::memory_order_release);
    writes_.fetch_add(1, std::memory_order_acq_rel);
    // The next update's second is counted from the end of this one: on a slow disk the update's
    // own time is not taken from the sound's.
    headerAt_ = disk_.Clock().Now();
    int writing = kHeaderWriting;
    if (!headerGate_.compare_exchange_strong(writing, kHeaderOpen, std::memory_order_acq_rel))
        headerGate_.store(kHeaderClosed, std::memory_order_release);
    if (!ok) {
        Fail();
        return false;
    }
    return true;
}

bool PFSoundOutDisk::StateAll()
{
    return headerCurrent_ || StateHeader();
}

bool PFSoundOutDisk::HeaderDue(bool caughtUp) const
{
    if (unstated_ == 0 || pf::MsDiff(disk_.Clock().Now(), headerAt_) < kHeaderEveryMs)
        return false;
    return caughtUp || writesSinceHeader_ >= kWritesPerHeader;
}

void PFSoundOutDisk::Abandon()
{
    abandoned_.store(true, std::memory_order_release);
    Wake();
}

bool PFSoundOutDisk::Outcome(pf::DiskBacklog& outcome)
{
    if (!abandoned_.load(std::memory_order_acquire))
        return false;
    outcome.path = path_;
    outcome.rate = 44100.0;
    outcome.writes = writes_.load(std::memory_order_acquire);
    if (!ended_.load(std::memory_order_acquire)) {
        // Still in a file call: the header is written no more (one under way may still land, and
        // then the file holds more than said, never less).
        for (int gate = headerGate_.load(std::memory_order_acquire); gate == kHeaderOpen || gate == kHeaderWriting;) {
            const int closed = gate == kHeaderOpen ? kHeaderClosed : kHeaderClosing;
            if (headerGate_.compare_exchange_weak(gate, closed, std::memory_order_acq_rel))
                break;
        }
    }
    if (ended_.load(std::memory_order_acquire)) {
        outcome.framesStated = framesHeld_.load(std::memory_order_acquire);
        outcome.framesLeft = framesLost_.load(std::memory_order_acquire);
        return true;
    }
    const uint64_t stated = FramesStated();
    const uint64_t wanted = FramesWanted();
    outcome.framesStated = stated;
    outcome.framesLeft = wanted > stated ? wanted - stated : 0;
    return true;
}

void PFSoundOutDisk::Stop()
{
    uint64_t held = FramesStated();
    if (file_) {
        if (file_->IsOpen() && unstated_ > 0)
            StateHeader();
        uint32_t readBack = 0;
        if (file_->ReadBack(readBack))
            held = readBack;
        file_->CloseAsItStands();
        file_.reset();
    }
    const uint64_t wanted = FramesWanted();
    framesHeld_.store(static_cast<uint32_t>(held), std::memory_order_release);
    framesLost_.store(wanted > held ? wanted - held : 0, std::memory_order_release);
    ended_.store(true, std::memory_order_release);
    finished_.store(true, std::memory_order_release);
}

PFSoundOutDisk::~PFSoundOutDisk() = default;

bool PFSoundOutDisk::Send(Order order, uint32_t from, uint32_t play)
{
    const Message message{order, recorded_.Written(), from, play};
    if (!orders_.Push(&message, 1))
        return false;
    Wake();
    return true;
}

bool PFSoundOutDisk::Record(const int16_t* samples, size_t count)
{
    if (!recorded_.Push(samples, count))
        return false;
    // A chunk's worth waiting: the disk thread need not wait for its next round.
    if (recorded_.Available() >= kChunkFrames * 2 && recorded_.Available() - count < kChunkFrames * 2)
        Wake();
    return true;
}

bool PFSoundOutDisk::Joined(uint32_t play)
{
    if (joined_ == play)
        return true;
    if (served_.load(std::memory_order_acquire) != play)
        return false;
    // Frames read for an earlier playback are dropped.
    played_.SkipTo(servedFrom_.load(std::memory_order_acquire));
    joined_ = play;
    return true;
}

void PFSoundOutDisk::Fail()
{
    if (error_.load(std::memory_order_relaxed) == pf::WaveWriteError::None) {
        const pf::WaveWriteError why = file_ && file_->Error() != pf::WaveWriteError::None ? file_->Error()
                                                                                          : pf::WaveWriteError::Io;
        error_.store(why, std::memory_order_release);
    }
    recording_ = false;
}

bool PFSoundOutDisk::WriteRecorded(uint64_t upTo)
{
    bool did = false;
    bool failed = false;
    while (recorded_.ReadTotal() < upTo && !abandoned_.load(std::memory_order_acquire)) {
        const std::span<const int16_t> span = recorded_.ReadableSpan();
        const size_t samples = std::min<uint64_t>({span.size(), upTo - recorded_.ReadTotal(), kChunkFrames * 2});
        if (samples == 0)
            break;
        did = true;
        if (recording_ && file_ && error_.load(std::memory_order_relaxed) == pf::WaveWriteError::None) {
            const auto frames = static_cast<uint32_t>(samples / 2);
            const uint32_t before = file_->FrameCount();
            if (file_->Write(span.data(), frames) < frames) {
                Fail();
                failed = true;
            }
            writes_.fetch_add(1, std::memory_order_acq_rel);
            headerCurrent_ = false;
            unstated_ += file_->FrameCount() - before;
            ++writesSinceHeader_;
            ReleaseRecorded(samples);
            // A long backlog on a disk that takes its time for each write is stated as it goes,
            // at most once in kWritesPerHeader writes of sound; its end is stated once the disk
            // has caught up (Service). The backlog is all that waits, not only this batch: a
            // batch that ends while more waits would otherwise put off the update.
            if (!failed && recorded_.Available() >= kChunkFrames * 2 && HeaderDue(false))
                StateHeader();
            continue;
        }
        // Frames recorded after a failure are dropped: the recording stopped there.
        ReleaseRecorded(samples);
    }
    // After a failed write the header states at once the whole frames that reached the file.
    if (failed && file_)
        StateHeader();
    return did;
}

void PFSoundOutDisk::Carry(const Message& message)
{
    switch (message.order) {
    case Order::Append:
        playing_ = false;
        if (file_ && file_->IsOpen()) {
            file_->Seek(file_->FrameCount());
            recording_ = true;
        }
        break;
    case Order::Overwrite:
        playing_ = false;
        if (file_) {
            file_->Truncate();
            file_->Seek(0);
            recording_ = file_->IsOpen();
            if (!recording_)
                Fail();
            unstated_ = 0;
            headerCurrent_ = false;
            ReleaseRecorded(0);
            framesStated_.store(file_->FrameCount(), std::memory_order_release);
        }
        break;
    case Order::StopRecording:
        if (recording_)
            StateAll();
        recording_ = false;
        break;
    case Order::Play:
        recording_ = false;
        playing_ = true;
        playEnd_ = file_ ? file_->FrameCount() : 0;
        playAt_ = std::min(message.from, playEnd_);
        playTotal_.store(playEnd_, std::memory_order_relaxed);
        servedFrom_.store(played_.Written(), std::memory_order_relaxed);
        served_.store(message.play, std::memory_order_release);
        break;
    case Order::StopPlaying:
        playing_ = false;
        break;
    }
}

bool PFSoundOutDisk::FillPlayed()
{
    bool did = false;
    while (playing_ && playAt_ < playEnd_) {
        const std::span<int16_t> span = played_.WritableSpan();
        const uint32_t frames = std::min<uint32_t>({static_cast<uint32_t>(span.size() / 2), kChunkFrames, playEnd_ - playAt_});
        if (frames == 0)
            break;
        // Frames that cannot be read (the file shrank, a read error) are silence.
        file_->Seek(playAt_);
        file_->Read(span.data(), frames);
        played_.Commit(static_cast<size_t>(frames) * 2);
        playAt_ += frames;
        did = true;
    }
    return did;
}

bool PFSoundOutDisk::Service()
{
    if (finished_.load(std::memory_order_relaxed))
        return false;
    Open();
    const bool released = released_.load(std::memory_order_acquire);
    bool did = false;
    while (orders_.Available() > 0 && !abandoned_.load(std::memory_order_acquire)) {
        const Message message = orders_.ReadableSpan()[0];
        WriteRecorded(message.recorded);
        if (abandoned_.load(std::memory_order_acquire))
            break;
        Carry(message);
        orders_.Release(1);
        did = true;
    }
    did = WriteRecorded(recorded_.Written()) || did;
    if (abandoned_.load(std::memory_order_acquire)) {
        // The quit gave up what is left: the file states what reached it, and closes.
        Stop();
        return true;
    }
    if (released) {
        // The owner let go after its last order: everything recorded is in the file now.
        if (file_ && recording_) {
            StateAll();
            file_->CloseAsItStands();
        } else if (file_ && headerGate_.load(std::memory_order_acquire) != kHeaderOpen) {
            file_->CloseAsItStands();
        }
        file_.reset();  // states the sizes once more where a recording did not, and closes the file
        finished_.store(true, std::memory_order_release);
        return true;
    }
    // A recording the disk keeps up with (less than a write's worth waits) states what reached the
    // file once the time for it has come.
    if (recording_ && file_ && recorded_.Available() < kChunkFrames * 2 && HeaderDue(true)) {
        StateHeader();
        did = true;
    }
    did = FillPlayed() || did;
    return did;
}
