#include "engine/PFSoundIn.h"

#include <cmath>

#include "engine/RealTimeEngMeters.h"
#include "engine/SoundfilePath.h"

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
    fileIsGood.SetValue(false);
    active.SetValue(false);
    // Nothing to open: no name, a name that is no path, or a relative one no search path finds.
    const std::optional<std::string> path = pf::SoundfilePathToOpen(inputFile.Get());
    if (!path)
        return;
    WaveFileStats stats;
    ReadWaveFileStats(path->c_str(), stats);
    if (!stats.ok)
        return;
    stats_ = stats;
    duration.SetValue(static_cast<double>(stats.frameCount) / stats.sampleRate * 1000.0);
    location.SetValue(0.0);
    location.TestAndClearChanged();
    stream_ = std::make_unique<FileStream>(path->c_str(), stats_, &pf::SoundfileDisk::Instance());
    stream_->SetWaitForDisk(waitForDisk_);
    streamLoop_ = false;
    streamGap_ = 0;
    fileIsGood.SetValue(true);
}

void PFSoundIn::ResetToDefaults()
{
    stream_.reset();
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
