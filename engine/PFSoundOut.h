#pragma once
// The processor of the SoundOut contraption: the signals at its two inlets go to the device of
// output pair 0. It can also record them into a 44.1 kHz 16-bit stereo WAVE file (appending or
// overwriting; by hand, in step with the SoundIn contraption's file, or for a set time) and play
// that file back in place of its inlets.
//
// "Action" is a request, acted on in the block after it changes: 0 stop, 1 play, 2 record. It is
// saved with documents and presets, but reading a document or recalling a preset never starts a
// recording or a playback: only a request made while the processor runs does.

#include <cstdint>
#include <memory>

#include "engine/PFWaveOutFile.h"
#include "signal/SGSignalProcessor.h"

class PFIOContraptionPool;

class PFSoundOut final : public SGSignalProcessor {
public:
    enum State { kNoFile = -1, kStopped = 0, kRecording = 1, kArmed = 2, kPlaying = 3 };
    enum Action { kStop = 0, kPlay = 1, kRecord = 2 };
    enum FileMode { kAppend = 0, kOverwrite = 1 };
    enum PunchMode { kManual = 0, kSoundInSync = 1, kTimed = 2 };

    static constexpr uint32_t kBufferFrames = 16384;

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

    // A recording in progress is completed (its buffered frames written) before the file changes.
    void OpenOutputFile();
    void PreparePlayback();
    void PrepareRecording();
    void FlushRecording();
    // Every property to its default, a recording in progress completed, the file closed.
    void ResetToDefaults();

    int CurrentState() const { return state.Get(); }
    // The pool whose SoundIn the "SoundIn Sync" punch mode follows (set by the pool).
    void SetPool(const PFIOContraptionPool* pool) { pool_ = pool; }
    // The first write failure of the current file (a recording stops at it), or none.
    pf::WaveWriteError WriteError() const { return writeError_; }
    // Why the named file could not be opened (PFWaveOutFile::OpenError; ENOENT for a relative name
    // no search path finds), or 0.
    int OpenError() const { return openError_; }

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
    // False when the file refused the frames (the recording then stops).
    bool RecordBlock(const SGSignal& left, const SGSignal& right);
    bool PlayBlock();
    bool WriteBuffered();
    void Stop();
    void CloseWriter();

    SGStaticPropertyTable table_;
    const PFIOContraptionPool* pool_ = nullptr;
    std::unique_ptr<PFWaveOutFile> writer_;
    std::unique_ptr<int16_t[]> buffer_;  // kBufferFrames stereo frames
    uint32_t sampleIndex_ = 0;
    uint64_t frameCount_ = 0;  // recorded since the start, or read into the buffer while playing
    SGSignal playLeft_{0.0f};
    SGSignal playRight_{0.0f};
    bool playedThisBlock_ = false;
    bool truncatePending_ = false;  // "Overwrite": the file is emptied before the first recorded block
    pf::WaveWriteError writeError_ = pf::WaveWriteError::None;
    int openError_ = 0;
};
