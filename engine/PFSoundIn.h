#pragma once
// The processor of the SoundIn contraption: brings the device input of pair 0, or a streamed
// soundfile, to its two outlets. The engine calls ProcessDeviceInput once per block before the
// graph runs; Process itself does nothing.
//
// The file's header is read, and the file opened, on a disk thread. A disk that answers within
// kOpenWait is waited for, so "FileIsGood" and "Duration" are known when OpenInputFile returns; one
// that does not (a share that stopped answering) leaves the file opening (FileOpening), with
// "FileIsGood" false, until it answers; the file is then taken up in the next block, or by
// TakeUpOpenedFile.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "engine/PFSoundfileStream.h"
#include "engine/WaveFile.h"
#include "signal/SGSignalProcessor.h"

class PFSoundIn final : public SGSignalProcessor {
public:
    using FileStream = PFSoundfileStream<PFIndexedBufferIterator<SGSignal>>;

    PFSoundIn();
    ~PFSoundIn() override;

    void Process() override {}
    SGPropertyTable& GetPropertyTable() override;
    // Opens "InputFile" and clears its changed flag.
    void PropertiesChanged() override;

    // One block: the device pair (samples null when no device is routed) or the file into the
    // outlets, and the block's peaks.
    void ProcessDeviceInput(const int16_t* samples, int offset, int channels, float& peakLeft, float& peakRight);
    // Closes the stream and opens "InputFile"; a file whose header is refused leaves "FileIsGood" false.
    void OpenInputFile();
    static constexpr std::chrono::milliseconds kOpenWait{250};
    // Any thread: the file's open has not ended yet (its disk has not answered).
    bool FileOpening() const { return opening_.load(std::memory_order_acquire); }
    // Takes up the file once its open ended: "FileIsGood", "Duration" and the stream. The block
    // does this; the window's thread may too, holding the graph lock (while audio is off).
    void TakeUpOpenedFile();
    // Every property back to its default (flagged changed) and the stream closed.
    void ResetToDefaults();
    void GetOutletSignals(SGSignal*& left, SGSignal*& right);

    bool HasStream() const { return stream_ != nullptr; }
    // The offline export's render waits for the file's frames through `wait` instead of playing
    // silence; null: no waiting.
    void SetWaitForDisk(pf::DiskWait* wait)
    {
        waitForDisk_ = wait;
        if (stream_)
            stream_->SetWaitForDisk(wait);
    }
    // Frames the file playback played as silence because the disk had not delivered them.
    uint64_t MissedFrames() const { return stream_ ? stream_->MissedFrames() : 0; }
    const WaveFileStats& FileStats() const { return stats_; }

    SGBoolProperty useADC{true};
    SGCStringProperty inputFile;
    SGBoolProperty fileIsGood{false};
    SGBoolProperty active{false};
    SGBoolProperty loop{false};
    SGDoubleProperty loopDelay{0.0};
    SGBoolProperty autoRewind{false};
    SGDoubleProperty location{0.0};
    SGDoubleProperty duration{0.0};

    struct Opened;

private:
    void ProcessFile(float& peakLeft, float& peakRight);

    SGStaticPropertyTable table_;
    WaveFileStats stats_{};
    std::unique_ptr<FileStream> stream_;
    // The open under way: shared with the thread that opens (which drops a stream nobody took up).
    std::shared_ptr<Opened> opened_;
    std::atomic<bool> opening_{false};
    pf::DiskWait* waitForDisk_ = nullptr;
    bool streamLoop_ = false;   // the loop settings the stream's buffer was filled with
    uint32_t streamGap_ = 0;
};
