#include "engine/PFSoundOut.h"

#include <cerrno>

#include "engine/PFIOContraptionPool.h"
#include "engine/PFSoundIn.h"
#include "engine/RealTimeEngMeters.h"
#include "engine/SoundfilePath.h"

namespace {
constexpr uint32_t kBufferSamples = PFSoundOut::kBufferFrames * 2;
constexpr double kRate = 44100.0;
} // namespace

PFSoundOut::PFSoundOut() : SGSignalProcessor(nullptr, 2, 0), buffer_(new int16_t[kBufferSamples]())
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

void PFSoundOut::CloseWriter()
{
    const int st = state.Get();
    if (writer_ && (st == kRecording || st == kArmed))
        FlushRecording();
    writer_.reset();
}

void PFSoundOut::OpenOutputFile()
{
    CloseWriter();
    state.SetValue(kNoFile);
    writeError_ = pf::WaveWriteError::None;
    openError_ = 0;
    playedThisBlock_ = false;
    truncatePending_ = false;
    // Nothing to open: no name, a name that is no path, or a relative one no search path finds.
    const std::optional<std::string> path = pf::SoundfilePathToOpen(outputFile.Get());
    if (!path) {
        if (!outputFile.Get().empty())
            openError_ = ENOENT;
        return;
    }
    auto writer = std::make_unique<PFWaveOutFile>(path->c_str(), 44100, int16_t{2}, false);
    if (!writer->IsOpen()) {
        openError_ = writer->OpenError();
        return;
    }
    writer_ = std::move(writer);
    length.SetValue(writer_->FrameCount() / kRate * 1000.0);
    position.SetValue(0.0);
    state.SetValue(kStopped);
}

void PFSoundOut::PreparePlayback()
{
    if (!writer_)
        return;
    writer_->Seek(0);
    frameCount_ = writer_->Read(buffer_.get(), kBufferFrames);
    sampleIndex_ = 0;
}

void PFSoundOut::PrepareRecording()
{
    if (!writer_)
        return;
    // "Overwrite" empties the file when the first block is recorded: a recording armed for the
    // SoundIn and disarmed before it plays leaves the file as it was.
    truncatePending_ = fileMode.Get() == kOverwrite;
    if (!truncatePending_)
        writer_->Seek(writer_->FrameCount());
    sampleIndex_ = 0;
    frameCount_ = 0;
}

// Each chunk that reaches the file is stated in the header at once, so that a file left by a
// program that died while recording says what it holds, and the next "Append" adds after it.
bool PFSoundOut::WriteBuffered()
{
    const uint32_t frames = sampleIndex_ / 2;
    sampleIndex_ = 0;
    if (frames == 0)
        return true;
    const uint32_t written = writer_->Write(buffer_.get(), frames);
    const bool stated = writer_->UpdateHeader();
    if (written < frames || !stated) {
        writeError_ = writer_->Error() == pf::WaveWriteError::None ? pf::WaveWriteError::Io : writer_->Error();
        return false;
    }
    return true;
}

void PFSoundOut::FlushRecording()
{
    if (!writer_)
        return;
    WriteBuffered();
    if (!writer_->UpdateHeader() && writeError_ == pf::WaveWriteError::None)
        writeError_ = writer_->Error();
}

void PFSoundOut::ResetToDefaults()
{
    CloseWriter();
    writeError_ = pf::WaveWriteError::None;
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
        writer_->Truncate();
        writer_->Seek(0);
        if (!writer_->IsOpen()) {
            writeError_ = writer_->Error() == pf::WaveWriteError::None ? pf::WaveWriteError::Io : writer_->Error();
            return false;
        }
    }
    bool ok = true;
    for (uint32_t i = 0; i < SGBlockLength; ++i) {
        buffer_[sampleIndex_++] = pf::FloatToDeviceSample(left[i]);
        buffer_[sampleIndex_++] = pf::FloatToDeviceSample(right[i]);
        if (sampleIndex_ == kBufferSamples && !WriteBuffered())
            ok = false;
    }
    frameCount_ += SGBlockLength;
    return ok;
}

bool PFSoundOut::PlayBlock()
{
    playedThisBlock_ = true;
    float* left = playLeft_.Samples();
    float* right = playRight_.Samples();
    const auto atEndOfFile = [this] { return writer_->Position() >= writer_->FrameCount(); };
    for (uint32_t i = 0; i < SGBlockLength; ++i) {
        if (sampleIndex_ + 1 < kBufferSamples) {
            left[i] = buffer_[sampleIndex_] * 0.000030517578125f;
            right[i] = buffer_[sampleIndex_ + 1] * 0.000030517578125f;
            sampleIndex_ += 2;
        } else {
            left[i] = 0.0f;
            right[i] = 0.0f;
        }
        if (sampleIndex_ == kBufferSamples && !atEndOfFile()) {
            frameCount_ = writer_->Read(buffer_.get(), kBufferFrames);
            sampleIndex_ = 0;
        }
    }
    return sampleIndex_ / 2 >= frameCount_ && atEndOfFile();
}

void PFSoundOut::Stop()
{
    if (state.Get() != kPlaying)
        FlushRecording();
    action.SetValue(kStop);
    action.TestAndClearChanged();
    state.SetValue(kStopped);
}

void PFSoundOut::Process()
{
    playedThisBlock_ = false;
    const bool soundInPlaying = SoundInPlaying();
    if (state.Get() == kNoFile || !writer_)
        return;

    bool stopRequest = false;
    if (action.TestAndClearChanged()) {
        const int st = state.Get();
        switch (action.Get()) {
        case kPlay:
            if (st == kRecording || st == kArmed)
                FlushRecording();
            state.SetValue(kPlaying);
            PreparePlayback();
            break;
        case kRecord:
            if (st == kRecording || st == kArmed)
                FlushRecording();
            PrepareRecording();
            state.SetValue(punchMode.Get() == kSoundInSync && !soundInPlaying ? kArmed : kRecording);
            break;
        default:  // stop, or a request that means nothing
            if (st != kStopped)
                stopRequest = true;
            break;
        }
    }

    bool failed = false;
    if (!stopRequest && action.Get() != kStop) {
        if (state.Get() == kArmed && soundInPlaying)
            state.SetValue(kRecording);
        switch (state.Get()) {
        case kRecording:
            if (!RecordBlock(InletSignal(0), InletSignal(1))) {
                failed = true;
            } else if (punchMode.Get() == kSoundInSync && !soundInPlaying) {
                stopRequest = true;
            } else if (punchMode.Get() == kTimed &&
                       static_cast<double>(frameCount_) / kRate >= static_cast<double>(recordDuration.Get())) {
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

    if (failed) {
        // The file took no more frames (full disk, size limit): keep what reached it and show the
        // file as unusable until it is chosen again.
        FlushRecording();
        action.SetValue(kStop);
        action.TestAndClearChanged();
        state.SetValue(kNoFile);
    } else if (stopRequest) {
        Stop();
    }
    // After a stop, so that a completed recording shows its whole length.
    position.SetValue(writer_->Position() / kRate * 1000.0);
    length.SetValue(writer_->FrameCount() / kRate * 1000.0);
}
