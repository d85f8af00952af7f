#include "engine/PFSoundIn.h"

#include <cmath>

#include "engine/RealTimeEngMeters.h"
#include "engine/SoundfilePath.h"
#include "platform/Sync.h"

// The header and the stream of a file, made on the disk thread; published by `done`.
struct PFSoundIn::Opened {
    std::string name;  // a full path, or a name the soundfile search paths resolve
    WaveFileStats stats{};
    std::unique_ptr<FileStream> stream;
    std::atomic<bool> done{false};
    pf::Semaphore ended;

    void Open()
    {
        // Looked up here, not on the calling thread: a search path may lie on a share.
        if (const std::optional<std::string> path = pf::SoundfilePathToOpen(name)) {
            ReadWaveFileStats(path->c_str(), stats);
            if (stats.ok)
                stream = std::make_unique<FileStream>(path->c_str(), stats, &pf::SoundfileDisk::Instance());
        }
        done.store(true, std::memory_order_release);
        ended.Release();
    }
};

namespace {

// Opens one file on a disk thread of its own, and ends.
class SoundInOpenJob final : public pf::DiskJob {
public:
    explicit SoundInOpenJob(std::shared_ptr<PFSoundIn::Opened> opened) : opened_(std::move(opened)) {}
    bool Service() override
    {
        if (!opened_->done.load(std::memory_order_relaxed))
            opened_->Open();
        return false;
    }
    bool Finished() const override { return opened_->done.load(std::memory_order_acquire); }

private:
    std::shared_ptr<PFSoundIn::Opened> opened_;
};

} // namespace

PFSoundIn::PFSoundIn() : SGSignalProcessor(nullptr, 0, 2)
{
    GetPropertyTable();
}

PFSoundIn::~PFSoundIn() = default;

SGPropertyTable& PFSoundIn::GetPropertyTable()
{
    static SGStaticPropertyTable::ClassInfo classInfo;
    const SGPropertyUnits& units = SGAbstractUnits::Instance();
    return table_.Bind(classInfo, {
        {useADC, "UseADC", units, 0.0, 0.0, true},
        {inputFile, "InputFile", units, 0.0, 0.0, true},
        {fileIsGood, "FileIsGood", units, 0.0, 0.0, true},
        {active, "Active", units, 0.0, 0.0, true},
        {loop, "Loop", units, 0.0, 0.0, true},
        {loopDelay, "LoopDelay", units, 0.0, 0.0, true},
        {autoRewind, "AutoRewind", units, 0.0, 0.0, true},
        {location, "Location", units, 0.0, 0.0, true},
        {duration, "Duration", units, 0.0, 0.0, true},
    });
}

void PFSoundIn::PropertiesChanged()
{
    OpenInputFile();
    inputFile.TestAndClearChanged();
}

void PFSoundIn::GetOutletSignals(SGSignal*& left, SGSignal*& right)
{
    left = &OutletSignal(0);
    right = &OutletSignal(1);
}

void PFSoundIn::OpenInputFile()
{
    stream_.reset();
    opened_.reset();  // an open still under way drops what it makes
    opening_.store(false, std::memory_order_release);
    fileIsGood.SetValue(false);
    active.SetValue(false);
    // Nothing to open: no name, or a name that is no path. A relative name is looked up with the
    // open, on the disk thread.
    const std::string name = inputFile.Get();
    if (name.empty() || name.find('\0') != std::string::npos)
        return;
    // Opened on a disk thread: a share that does not answer never holds up the calling thread for
    // longer than kOpenWait.
    opened_ = std::make_shared<Opened>();
    opened_->name = name;
    pf::SoundfileDisk& disk = pf::SoundfileDisk::Instance();
    if (!disk.Threaded())
        opened_->Open();
    else
        disk.Add(std::make_shared<SoundInOpenJob>(opened_));
    opening_.store(true, std::memory_order_release);
    if (opened_->ended.TryAcquireFor(kOpenWait))
        TakeUpOpenedFile();
}

void PFSoundIn::TakeUpOpenedFile()
{
    if (!opening_.load(std::memory_order_relaxed) || !opened_ || !opened_->done.load(std::memory_order_acquire))
        return;
    opening_.store(false, std::memory_order_release);
    // The record stays until the file changes: it is let go of on the window's thread.
    if (!opened_->stream)
        return;
    stats_ = opened_->stats;
    stream_ = std::move(opened_->stream);
    duration.SetValue(static_cast<double>(stats_.frameCount) / stats_.sampleRate * 1000.0);
    location.SetValue(0.0);
    location.TestAndClearChanged();
    stream_->SetWaitForDisk(waitForDisk_);
    streamLoop_ = false;
    streamGap_ = 0;
    fileIsGood.SetValue(true);
}

void PFSoundIn::ResetToDefaults()
{
    stream_.reset();
    opened_.reset();
    opening_.store(false, std::memory_order_release);
    stats_ = WaveFileStats{};
    useADC.SetValue(true);
    inputFile.SetValue(std::string_view());
    inputFile.SetChanged();
    fileIsGood.SetValue(false);
    active.SetValue(false);
    loop.SetValue(false);
    loopDelay.SetValue(0.0);
    autoRewind.SetValue(false);
    location.SetValue(0.0);
    duration.SetValue(0.0);
}

void PFSoundIn::ProcessDeviceInput(const int16_t* samples, int offset, int channels, float& peakLeft,
                                   float& peakRight)
{
    SGSignal& left = OutletSignal(0);
    SGSignal& right = OutletSignal(1);
    if (useADC.Get()) {
        if (samples) {
            pf::ReadInputPair(samples, offset, channels, left.Samples(), right.Samples(), peakLeft, peakRight);
        } else {
            left = 0.0f;
            right = 0.0f;
            peakLeft = 0.0f;
            peakRight = 0.0f;
        }
        return;
    }
    ProcessFile(peakLeft, peakRight);
}

void PFSoundIn::ProcessFile(float& peakLeft, float& peakRight)
{
    SGSignal& left = OutletSignal(0);
    SGSignal& right = OutletSignal(1);
    if (FileOpening()) {
        // A render off the audio thread waits for the open as it waits for the file's frames.
        for (int tries = 0; FileOpening() && active.Get() && waitForDisk_ && !waitForDisk_->Stopped() && tries < 60;
             ++tries) {
            waitForDisk_->WaitIdle(pf::SoundfileDisk::Instance(), std::chrono::seconds(1));
            TakeUpOpenedFile();
        }
        TakeUpOpenedFile();
    }
    if (active.TestAndClearChanged() && active.Get() && stream_ && autoRewind.Get())
        location.SetValue(0.0);
    if (!(active.Get() && stream_)) {
        left = 0.0f;
        right = 0.0f;
        peakLeft = 0.0f;
        peakRight = 0.0f;
        return;
    }
    const double rate = stats_.sampleRate;
    const double durationMs = duration.Get();
    const bool looping = loop.Get();
    const double gap = loopDelay.Get() * 0.001 * rate;
    const uint32_t gapFrames = gap > 0.0 && gap < 4294967295.0 ? static_cast<uint32_t>(gap) : 0u;
    stream_->SetLoop(looping);
    stream_->SetLoopGap(gapFrames);
    // The stream applies its loop settings when it refills its buffer; a change must not wait for
    // the next refill (up to seconds away), so what was read past the end of the data is read
    // again (what was read ahead before it stays: the loop does not change it).
    const bool loopChanged = looping != streamLoop_ || gapFrames != streamGap_;
    streamLoop_ = looping;
    streamGap_ = gapFrames;
    if (loopChanged && !location.IsChanged())
        stream_->RefreshLoop();
    if (location.TestAndClearChanged()) {
        // A position from a document or preset may lie outside the file: seek within it.
        double frame = location.Get() * 0.001 * rate;
        if (!(frame > 0.0))
            frame = 0.0;
        if (frame > static_cast<double>(stats_.frameCount))
            frame = static_cast<double>(stats_.frameCount);
        stream_->Seek(static_cast<uint32_t>(frame));
    }
    PFIndexedBufferIterator<SGSignal> outputs[2];
    outputs[0].target = &left;
    outputs[1].target = &right;
    stream_->Read(outputs, 2, SGBlockLength, SGSampleRate);

    if (stream_->AtEnd() && !loop.Get()) {
        active.SetValue(false);
        if (autoRewind.Get()) {
            location.SetValue(0.0);  // left flagged: the next start seeks to 0
        } else {
            location.SetValue(durationMs);
            location.TestAndClearChanged();
        }
    } else {
        double ms = static_cast<double>(stream_->Position()) / rate * 1000.0;
        if (ms > durationMs)
            ms = durationMs;
        location.SetValue(ms);
        location.TestAndClearChanged();
    }

    float pl = 0.0f;
    float pr = 0.0f;
    for (uint32_t i = 0; i < SGBlockLength; ++i) {
        pl = std::fmax(pl, std::fabs(left[i]));
        pr = std::fmax(pr, std::fabs(right[i]));
    }
    peakLeft = pl;
    peakRight = pr;
}
