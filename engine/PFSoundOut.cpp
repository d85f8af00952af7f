#include "engine/PFSoundOut.h"

#include <algorithm>
#include <cerrno>

#include "engine/PFIOContraptionPool.h"
#include "engine/PFSoundIn.h"
#include "engine/RealTimeEngMeters.h"

namespace {
constexpr float kSampleScale = 0.000030517578125f;  // 1 / 32768
} // namespace

PFSoundOut::PFSoundOut() : SGSignalProcessor(nullptr, 2, 0), head_(new int16_t[kHeadFrames * 2]())
{
    GetPropertyTable();
    action.TestAndClearChanged();  // a new processor does not act on its default request
}

PFSoundOut::~PFSoundOut()
{
    CloseWriter();
}

SGPropertyTable& PFSoundOut::GetPropertyTable()
{
    static SGStaticPropertyTable::ClassInfo classInfo;
    const SGPropertyUnits& units = SGAbstractUnits::Instance();
    return table_.Bind(classInfo, {
        {outputFile, "OutputFile", units, 0.0, 0.0, true},
        {action, "Action", units, 0.0, 0.0, true},
        {fileMode, "FileMode", units, 0.0, 0.0, true},
        {punchMode, "PunchMode", units, 0.0, 0.0, true},
        {recordDuration, "RecordDuration", units, 0.0, 0.0, true},
        {state, "state", units, 0.0, 0.0, false},
        {position, "position", units, 0.0, 0.0, false},
        {length, "length", units, 0.0, 0.0, false},
    });
}

void PFSoundOut::PropertiesChanged()
{
    OpenOutputFile();
    outputFile.TestAndClearChanged();
    // A request read from a document or recalled from a preset is history, not a command: the
    // file was just (re)opened and stands stopped.
    action.SetValue(kStop);
    action.TestAndClearChanged();
}

void PFSoundOut::GetOutputBuffers(const SGSignal*& left, const SGSignal*& right) const
{
    if (state.Get() == kPlaying || playedThisBlock_) {
        left = &playLeft_;
        right = &playRight_;
    } else {
        left = &InletSignal(0);
        right = &InletSignal(1);
    }
}

// The disk thread finishes the file (the last frames and the header) by itself; nobody waits.
void PFSoundOut::CloseWriter()
{
    const int st = state.Get();
    if (disk_ && (st == kRecording || st == kArmed))
        FlushRecording();
    if (disk_)
        disk_->Release();
    disk_.reset();
}

void PFSoundOut::OpenOutputFile()
{
    CloseWriter();
    opening_.store(false, std::memory_order_release);
    state.SetValue(kNoFile);
    writeError_ = pf::WaveWriteError::None;
    openError_ = 0;
    missed_.store(0, std::memory_order_relaxed);
    playedThisBlock_ = false;
    truncatePending_ = false;
    // Nothing to open: no name, or a name that is no path. A relative name is looked up in the
    // search paths with the open, on the disk thread (a search path may lie on a share).
    const std::string name = outputFile.Get();
    if (name.empty() || name.find('\0') != std::string::npos) {
        if (!name.empty())
            openError_ = ENOENT;
        return;
    }
    recordAt_ = 0;
    playAt_ = 0;
    shownAt_ = 0;
    fileFrames_ = 0;
    headFrames_ = 0;
    appendedUnopened_ = false;
    overwroteUnopened_ = false;
    // The file is opened, and its start read, on the disk thread: a share that does not answer
    // never holds up the window's thread for longer than kOpenWait.
    pf::SoundfileDisk& disk = pf::SoundfileDisk::Instance();
    auto job = std::make_shared<PFSoundOutDisk>(name, disk);
    if (!disk.Threaded())
        job->Open();
    disk_ = job;
    disk.Add(std::move(job));
    opening_.store(true, std::memory_order_release);
    length.SetValue(0.0);
    position.SetValue(0.0);
    state.SetValue(kStopped);
    if (disk_->WaitOpened(kOpenWait))
        TakeUpOpenedFile();
    if (state.Get() == kNoFile)
        disk_.reset();
}

void PFSoundOut::TakeUpOpenedFile()
{
    if (!opening_.load(std::memory_order_relaxed) || !disk_)
        return;
    const PFSoundOutDisk::Opening opened = disk_->OpenState();
    if (opened == PFSoundOutDisk::Opening::Pending)
        return;
    opening_.store(false, std::memory_order_release);
    const int st = state.Get();
    if (opened == PFSoundOutDisk::Opening::Failed) {
        openError_ = disk_->OpenError();
        disk_->Release();  // kept until the file changes: it is let go of on the window's thread
        action.SetValue(kStop);
        action.TestAndClearChanged();
        state.SetValue(kNoFile);
        position.SetValue(0.0);
        length.SetValue(0.0);
        return;
    }
    if (!overwroteUnopened_) {
        const uint32_t frames = disk_->OpenedFrames();
        // A playback under way reads every frame from the disk: the head waits for the next one.
        if (st != kPlaying) {
            headFrames_ = disk_->HeadFrames();
            std::copy(disk_->Head(), disk_->Head() + 2 * static_cast<size_t>(headFrames_), head_.get());
        }
        if (appendedUnopened_) {
            // What was recorded follows the file's frames.
            recordAt_ += frames;
            fileFrames_ += frames;
            if (st == kRecording || st == kArmed)
                shownAt_ = recordAt_;
        } else {
            fileFrames_ = frames;
        }
    }
    appendedUnopened_ = false;
    overwroteUnopened_ = false;
    length.SetValue(fileFrames_ / SGSampleRate * 1000.0);
    position.SetValue(shownAt_ / SGSampleRate * 1000.0);
}

void PFSoundOut::PreparePlayback()
{
    if (!disk_)
        return;
    // The head plays at once; the disk thread reads on from its end.
    missed_.store(0, std::memory_order_relaxed);
    playAt_ = 0;
    // A file still opening: its length comes with the disk's first frames.
    playTotal_ = FileOpening() ? UINT32_MAX : fileFrames_;
    ++playNumber_;
    if (!disk_->Send(PFSoundOutDisk::Order::Play, headFrames_, playNumber_)) {
        // The disk is far behind: only the head can play now.
        playTotal_ = std::min(playTotal_, headFrames_);
        missed_.store(fileFrames_ - playTotal_, std::memory_order_relaxed);
    }
}

void PFSoundOut::PrepareRecording()
{
    if (!disk_)
        return;
    // "Overwrite" empties the file when the first block is recorded: a recording armed for the
    // SoundIn and disarmed before it plays leaves the file as it was.
    truncatePending_ = fileMode.Get() == kOverwrite;
    if (!truncatePending_ && !disk_->Send(PFSoundOutDisk::Order::Append))
        writeError_ = pf::WaveWriteError::DiskBehind;
    if (!truncatePending_ && FileOpening() && !overwroteUnopened_)
        appendedUnopened_ = true;
    recordAt_ = fileFrames_;
    frameCount_ = 0;
}

void PFSoundOut::FlushRecording()
{
    if (!disk_)
        return;
    // When the order ring is full, the header already states every batch written.
    disk_->Send(PFSoundOutDisk::Order::StopRecording);
}

void PFSoundOut::ResetToDefaults()
{
    CloseWriter();
    opening_.store(false, std::memory_order_release);
    writeError_ = pf::WaveWriteError::None;
    missed_.store(0, std::memory_order_relaxed);
    playedThisBlock_ = false;
    outputFile.SetValue(std::string_view());
    outputFile.SetChanged();
    action.SetValue(kStop);
    fileMode.SetValue(kAppend);
    punchMode.SetValue(kManual);
    recordDuration.SetValue(300);
    state.SetValue(kNoFile);
    position.SetValue(0.0);
    length.SetValue(0.0);
}

bool PFSoundOut::SoundInPlaying() const
{
    PFSoundIn* soundIn = pool_ ? pool_->GetSoundIn() : nullptr;
    return soundIn && soundIn->active.Get();
}

bool PFSoundOut::RecordBlock(const SGSignal& left, const SGSignal& right)
{
    if (truncatePending_) {
        truncatePending_ = false;
        if (!disk_->Send(PFSoundOutDisk::Order::Overwrite)) {
            writeError_ = pf::WaveWriteError::DiskBehind;
            return false;
        }
        recordAt_ = 0;
        fileFrames_ = 0;
        headFrames_ = 0;
        if (FileOpening()) {
            overwroteUnopened_ = true;
            appendedUnopened_ = false;
        }
    }
    int16_t block[SGBlockLength * 2];
    for (uint32_t i = 0; i < SGBlockLength; ++i) {
        block[2 * i] = pf::FloatToDeviceSample(left[i]);
        block[2 * i + 1] = pf::FloatToDeviceSample(right[i]);
    }
    if (!disk_->Record(block, SGBlockLength * 2)) {
        // The disk did not keep up: the recording ends with the frames that reached the ring.
        writeError_ = pf::WaveWriteError::DiskBehind;
        return false;
    }
    // The head holds the file's first frames without a gap; frames that follow a file still
    // opening have no known place yet.
    if (recordAt_ < kHeadFrames && recordAt_ <= headFrames_ && !appendedUnopened_) {
        const uint32_t n = std::min(SGBlockLength, kHeadFrames - recordAt_);
        std::copy(block, block + 2 * n, head_.get() + 2 * static_cast<size_t>(recordAt_));
        headFrames_ = std::max(headFrames_, recordAt_ + n);
    }
    recordAt_ += SGBlockLength;
    shownAt_ = recordAt_;
    fileFrames_ = std::max(fileFrames_, recordAt_);
    frameCount_ += SGBlockLength;
    return true;
}

bool PFSoundOut::PlayBlock()
{
    playedThisBlock_ = true;
    float* left = playLeft_.Samples();
    float* right = playRight_.Samples();
    if (disk_->Joined(playNumber_))
        playTotal_ = std::min(playTotal_, disk_->PlayTotal());
    uint32_t i = 0;
    for (; i < SGBlockLength && playAt_ < playTotal_ && playAt_ < headFrames_; ++i, ++playAt_) {
        left[i] = head_[2 * static_cast<size_t>(playAt_)] * kSampleScale;
        right[i] = head_[2 * static_cast<size_t>(playAt_) + 1] * kSampleScale;
    }
    if (i < SGBlockLength && playAt_ < playTotal_) {
        int16_t frames[SGBlockLength * 2];
        const uint32_t wanted = std::min(SGBlockLength - i, playTotal_ - playAt_);
        const uint32_t got = disk_->Joined(playNumber_)
                                 ? static_cast<uint32_t>(disk_->Played().Pop(frames, 2 * static_cast<size_t>(wanted)) / 2)
                                 : 0;
        for (uint32_t k = 0; k < got; ++k, ++i) {
            left[i] = frames[2 * k] * kSampleScale;
            right[i] = frames[2 * k + 1] * kSampleScale;
        }
        playAt_ += got;
        if (got < wanted) {
            // Not read yet: silence now, and the playback goes on from here once the frames arrive.
            missed_.fetch_add(wanted - got, std::memory_order_relaxed);
        }
        if (got > 0)
            disk_->Wake();
    }
    for (; i < SGBlockLength; ++i) {
        left[i] = 0.0f;
        right[i] = 0.0f;
    }
    shownAt_ = playAt_;
    return playAt_ >= playTotal_;
}

bool PFSoundOut::DiskFailed()
{
    const pf::WaveWriteError error = disk_->Error();
    if (error == pf::WaveWriteError::None)
        return false;
    // The file took no more frames (full disk, size limit): keep what reached it and show the
    // file as unusable until it is chosen again.
    writeError_ = error;
    fileFrames_ = disk_->FramesOnDisk();
    recordAt_ = std::min(recordAt_, fileFrames_);
    shownAt_ = std::min(shownAt_, fileFrames_);
    return true;
}

void PFSoundOut::Stop()
{
    const int st = state.Get();
    if (st == kRecording || st == kArmed)
        FlushRecording();
    else if (st == kPlaying)
        disk_->Send(PFSoundOutDisk::Order::StopPlaying);
    action.SetValue(kStop);
    action.TestAndClearChanged();
    state.SetValue(kStopped);
}

void PFSoundOut::Process()
{
    playedThisBlock_ = false;
    const bool soundInPlaying = SoundInPlaying();
    if (FileOpening())
        TakeUpOpenedFile();
    if (state.Get() == kNoFile || !disk_)
        return;

    if (DiskFailed()) {
        FlushRecording();
        action.SetValue(kStop);
        action.TestAndClearChanged();
        state.SetValue(kNoFile);
        position.SetValue(shownAt_ / SGSampleRate * 1000.0);
        length.SetValue(fileFrames_ / SGSampleRate * 1000.0);
        return;
    }

    bool stopRequest = false;
    if (action.TestAndClearChanged()) {
        const int st = state.Get();
        switch (action.Get()) {
        case kPlay:
            if (st == kRecording || st == kArmed)
                FlushRecording();
            writeError_ = pf::WaveWriteError::None;  // the reason the last recording stopped is history
            state.SetValue(kPlaying);
            PreparePlayback();
            break;
        case kRecord:
            if (st == kRecording || st == kArmed)
                FlushRecording();
            else if (st == kPlaying)
                disk_->Send(PFSoundOutDisk::Order::StopPlaying);
            writeError_ = pf::WaveWriteError::None;
            PrepareRecording();
            state.SetValue(punchMode.Get() == kSoundInSync && !soundInPlaying ? kArmed : kRecording);
            if (writeError_ != pf::WaveWriteError::None)
                stopRequest = true;
            break;
        default:  // stop, or a request that means nothing
            if (st != kStopped)
                stopRequest = true;
            break;
        }
    }

    if (!stopRequest && action.Get() != kStop) {
        if (state.Get() == kArmed && soundInPlaying)
            state.SetValue(kRecording);
        switch (state.Get()) {
        case kRecording:
            if (!RecordBlock(InletSignal(0), InletSignal(1))) {
                stopRequest = true;
            } else if (punchMode.Get() == kSoundInSync && !soundInPlaying) {
                stopRequest = true;
            } else if (punchMode.Get() == kTimed &&
                       static_cast<double>(frameCount_) / SGSampleRate >= static_cast<double>(recordDuration.Get())) {
                stopRequest = true;
            }
            break;
        case kPlaying:
            stopRequest = PlayBlock();
            break;
        default:
            break;
        }
    }

    if (stopRequest)
        Stop();
    // After a stop, so that a completed recording shows its whole length.
    position.SetValue(shownAt_ / SGSampleRate * 1000.0);
    length.SetValue(fileFrames_ / SGSampleRate * 1000.0);
}
