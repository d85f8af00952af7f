#include "engine/PFSoundOutDisk.h"

#include <algorithm>
#include <cerrno>

#include "engine/SoundfilePath.h"

PFSoundOutDisk::PFSoundOutDisk(std::unique_ptr<PFWaveOutFile> file, pf::SoundfileDisk& disk)
    : disk_(disk), file_(std::move(file)), path_(file_ ? file_->Path() : std::string())
{
    framesOnDisk_.store(file_ ? file_->FrameCount() : 0);
    framesStated_.store(file_ ? file_->FrameCount() : 0);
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
    if (Finished() || error_.load(std::memory_order_acquire) != pf::WaveWriteError::None)
        return false;  // after a failure, what is left is dropped, not written
    // Read before written: the difference never goes below zero.
    const uint64_t read = recorded_.ReadTotal();
    const uint64_t left = (recorded_.Written() - read) / 2;
    if (left == 0)
        return false;
    backlog.path = path_;
    backlog.framesLeft = left;
    backlog.framesStated = FramesStated();
    backlog.rate = 44100.0;
    return true;
}

bool PFSoundOutDisk::StateHeader()
{
    unstated_ = 0;
    if (!file_->UpdateHeader()) {
        Fail();
        return false;
    }
    framesStated_.store(file_->FrameCount(), std::memory_order_release);
    return true;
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
    bool wrote = false;
    while (recorded_.ReadTotal() < upTo) {
        const std::span<const int16_t> span = recorded_.ReadableSpan();
        const size_t samples = std::min<uint64_t>({span.size(), upTo - recorded_.ReadTotal(), kChunkFrames * 2});
        if (samples == 0)
            break;
        did = true;
        if (recording_ && file_ && error_.load(std::memory_order_relaxed) == pf::WaveWriteError::None) {
            const auto frames = static_cast<uint32_t>(samples / 2);
            wrote = true;
            if (file_->Write(span.data(), frames) < frames)
                Fail();
            framesOnDisk_.store(file_->FrameCount(), std::memory_order_release);
            // A long backlog (a slow disk catching up) is stated as it goes, before the next write
            // could take the header more than kHeaderEvery behind.
            unstated_ += frames;
            if (error_.load(std::memory_order_relaxed) == pf::WaveWriteError::None &&
                unstated_ + kChunkFrames >= kHeaderEvery)
                StateHeader();
        }
        // Frames recorded after a failure are dropped: the recording stopped there.
        recorded_.Release(samples);
    }
    // Each batch that reaches the file is stated in the header at once, so that a file left by a
    // program that died while recording says what it holds, and the next "Append" adds after it.
    // After a failed write too: the header states the whole frames that reached the file.
    if (wrote)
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
            framesOnDisk_.store(file_->FrameCount(), std::memory_order_release);
            framesStated_.store(file_->FrameCount(), std::memory_order_release);
        }
        break;
    case Order::StopRecording:
        if (recording_)
            StateHeader();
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
    while (orders_.Available() > 0) {
        const Message message = orders_.ReadableSpan()[0];
        WriteRecorded(message.recorded);
        Carry(message);
        orders_.Release(1);
        did = true;
    }
    did = WriteRecorded(recorded_.Written()) || did;
    if (released) {
        // The owner let go after its last order: everything recorded is in the file now.
        if (file_ && recording_)
            StateHeader();
        file_.reset();  // states the sizes once more and closes the file
        finished_.store(true, std::memory_order_release);
        return true;
    }
    did = FillPlayed() || did;
    return did;
}
