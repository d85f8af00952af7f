#pragma once
// The processor of the SoundOut contraption: the signals at its two inlets go to the device of
// output pair 0. It can also record them into a 44.1 kHz 16-bit stereo WAVE file (appending or
// overwriting; by hand, in step with the SoundIn contraption's file, or for a set time) and play
// that file back in place of its inlets.
//
// "Action" is a request, acted on in the block after it changes: 0 stop, 1 play, 2 record. It is
// saved with documents and presets, but reading a document or recalling a preset never starts a
// recording or a playback: only a request made while the processor runs does.
//
// The file is written and read on the disk thread (PFSoundOutDisk.h): the processor only copies
// blocks into and out of rings. A recording whose ring is full (the disk did not keep up) stops
// there, keeping every frame before it; a playback whose frames have not arrived plays silence and
// goes on from where it was, and the frames of silence are counted. The first second of the file
// is kept here too, so a playback starts at once.
//
// The file is opened on its disk thread too. A disk that answers within kOpenWait is waited for,
// so the file's length and first second are known when OpenOutputFile returns; one that does not
// (a share that stopped answering) leaves the processor stopped with its file still opening
// (FileOpening): it takes requests meanwhile, a recording goes into its ring (after the file's
// frames, or from its start with "Overwrite") and a playback plays silence, counted as missed,
// until the file is open. The file is taken up in the first block after its open ends, or by
// TakeUpOpenedFile.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "engine/PFSoundOutDisk.h"
#include "engine/PFWaveOutFile.h"
#include "signal/SGSignalProcessor.h"

class PFIOContraptionPool;

class PFSoundOut final : public SGSignalProcessor {
public:
    enum State { kNoFile = -1, kStopped = 0, kRecording = 1, kArmed = 2, kPlaying = 3 };
    enum Action { kStop = 0, kPlay = 1, kRecord = 2 };
    enum FileMode { kAppend = 0, kOverwrite = 1 };
    enum PunchMode { kManual = 0, kSoundInSync = 1, kTimed = 2 };

    static constexpr uint32_t kBufferFrames = PFSoundOutDisk::kChunkFrames;
    static constexpr uint32_t kHeadFrames = PFSoundOutDisk::kHeadFrames;  // the start of the file, kept for playback
    static constexpr std::chrono::milliseconds kOpenWait{250};

    PFSoundOut();
    ~PFSoundOut() override;

    void Process() override;
    SGPropertyTable& GetPropertyTable() override;
    // Reopens "OutputFile" (clearing its changed flag) and drops any request that came with the
    // read values or the preset, so that neither starts a transport action by itself.
    void PropertiesChanged() override;

    // What goes to the device this block: the playback signals while playing (also in the block
    // in which playback ended), else the inlets' signals.
    void GetOutputBuffers(const SGSignal*& left, const SGSignal*& right) const;

    // A recording in progress is completed (its frames written by the disk thread, which nobody
    // waits for) before the file changes.
    void OpenOutputFile();
    void PreparePlayback();
    void PrepareRecording();
    void FlushRecording();
    // Every property to its default, a recording in progress completed, the file closed.
    void ResetToDefaults();

    int CurrentState() const { return state.Get(); }
    // The pool whose SoundIn the "SoundIn Sync" punch mode follows (set by the pool).
    void SetPool(const PFIOContraptionPool* pool) { pool_ = pool; }
    // Why the last recording stopped by itself: the first write failure of the current file (the
    // file then shows as unusable) or DiskBehind (the file holds every frame before the stop); none.
    pf::WaveWriteError WriteError() const { return writeError_; }
    // Why the named file could not be opened (PFWaveOutFile::OpenError; ENOENT for a relative name
    // no search path finds), or 0.
    int OpenError() const { return openError_; }
    // Frames the last playback played as silence because the disk had not delivered them.
    uint64_t MissedPlaybackFrames() const { return missed_.load(std::memory_order_relaxed); }
    // Any thread: the file's open has not ended yet (its disk has not answered).
    bool FileOpening() const { return opening_.load(std::memory_order_acquire); }
    // Takes up the file once its open ended: its length and first second, or why it could not be
    // opened (the file then shows as unusable). Process does this; the window's thread may too,
    // holding the graph lock (while audio is off, no block does).
    void TakeUpOpenedFile();

    // Saved.
    SGCStringProperty outputFile;
    SGIntProperty action{kStop};
    SGIntProperty fileMode{kAppend};
    SGIntProperty punchMode{kManual};
    SGIntProperty recordDuration{300};
    // Not saved: for the editor window.
    SGIntProperty state{kNoFile};
    SGDoubleProperty position{0.0};  // ms
    SGDoubleProperty length{0.0};    // ms

private:
    bool SoundInPlaying() const;
    // False when the recording must stop: the disk did not keep up (writeError_ set).
    bool RecordBlock(const SGSignal& left, const SGSignal& right);
    bool PlayBlock();
    void Stop();
    void CloseWriter();
    // Takes up a failure the disk thread reported: the file shows as unusable.
    bool DiskFailed();

    SGStaticPropertyTable table_;
    const PFIOContraptionPool* pool_ = nullptr;
    std::shared_ptr<PFSoundOutDisk> disk_;
    std::unique_ptr<int16_t[]> head_;  // the first kHeadFrames stereo frames of the file
    uint32_t headFrames_ = 0;          // of them known
    uint32_t fileFrames_ = 0;          // frames in the file once everything sent is written
    uint32_t recordAt_ = 0;            // the frame the next recorded block goes to
    uint32_t playAt_ = 0;              // the next frame played
    uint32_t shownAt_ = 0;             // the position shown: where recording or playback is
    uint32_t playTotal_ = 0;
    uint32_t playNumber_ = 0;
    uint64_t frameCount_ = 0;  // recorded since the start
    std::atomic<uint64_t> missed_{0};
    SGSignal playLeft_{0.0f};
    SGSignal playRight_{0.0f};
    bool playedThisBlock_ = false;
    bool truncatePending_ = false;  // "Overwrite": the file is emptied before the first recorded block
    pf::WaveWriteError writeError_ = pf::WaveWriteError::None;
    int openError_ = 0;
    std::atomic<bool> opening_{false};
    // While the file is opening: a recording was sent to follow its frames, whose number is not
    // known yet (recordAt_ and fileFrames_ count from the file's end); or the file was emptied, so
    // what the processor holds is the file.
    bool appendedUnopened_ = false;
    bool overwroteUnopened_ = false;
};
