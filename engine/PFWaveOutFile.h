#pragma once
// A 16-bit PCM WAVE file opened for update: recorded into, played back, and its header sizes fixed
// when it is closed.

#include <cstdint>
#include <string>
#include <vector>

namespace pf {

// Why a writer stopped short.
enum class WaveWriteError {
    None,
    Io,             // a write, read or header update failed for another reason (an I/O error)
    DiskFull,       // the disk, or the user's quota on it, is full
    FileSizeLimit,  // the file reached the size limit the process was given (`ulimit -f`)
    SizeLimit,      // the file would outgrow the 32-bit sizes of a WAVE header
    DiskBehind,     // the disk did not keep up: the recorded frames waiting for it filled their ring
};

// The error of a write that failed with the system's error number `err`.
WaveWriteError WaveWriteErrorOf(int err);

} // namespace pf

class PFWaveOutFile {
public:
    // Opens `path` for update. An existing file is reopened, untouched, when its header has exactly
    // the requested format (16-bit PCM, this rate and channel count); with `overwrite`, or when no
    // file can be opened, a fresh file with a 44-byte header is created. Test `IsOpen` afterwards: a
    // writer without a file (cannot create, or an existing file of another format) is only destroyed.
    PFWaveOutFile(const char* path, int sampleRate, int16_t channels, bool overwrite);
    // Updates the header and closes the file.
    ~PFWaveOutFile();

    PFWaveOutFile(const PFWaveOutFile&) = delete;
    PFWaveOutFile& operator=(const PFWaveOutFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // Why no file is open: the errno of the open or of the fresh header's write that failed, or
    // kOtherFormat for an existing file of another format (0 while a file is open, or when there
    // was no path to open).
    static constexpr int kOtherFormat = -1;
    int OpenError() const { return openError_; }

    // Moves the frame position, limited to the frames in the file.
    void Seek(uint32_t frame);
    // Empties the file (only when it holds frames): a fresh header, position 0.
    void Truncate();
    // Reads up to `frames` interleaved frames at the position; the rest of the buffer is zeroed.
    // Returns the frames taken from the file.
    uint32_t Read(int16_t* buffer, uint32_t frames);
    // Writes `frames` interleaved frames at the position and returns how many reached the file:
    // fewer when a write fails or the file would outgrow its 32-bit sizes; `Error` then tells why.
    // A frame that reached the end of the file only in part is cut off again, so the file ends
    // on the last whole frame.
    uint32_t Write(const int16_t* buffer, uint32_t frames);
    // Writes the current sizes into the header, both in one write where the bytes between them are
    // few (always in a file this writer made): a slow disk pays one write per update. False (and
    // `Error` set) when that fails.
    bool UpdateHeader();
    // Reads the header back from the file: the whole frames it states that the file holds. False
    // when the header cannot be read.
    bool ReadBack(uint32_t& frames);
    // Closes the file as it stands, its header untouched (the destructor updates it first).
    void CloseAsItStands();

    uint32_t Position() const { return position_; }
    uint32_t FrameCount() const { return frameCount_; }
    int SampleRate() const { return sampleRate_; }
    int Channels() const { return channels_; }
    const std::string& Path() const { return path_; }
    // The first failure since the file was opened, or None.
    pf::WaveWriteError Error() const { return error_; }
    // The largest number of frames the file can hold.
    uint32_t MaxFrames() const;

private:
    bool CreateFresh();
    bool CheckExisting();
    void Close();
    void Fail(pf::WaveWriteError error);

    int openError_ = 0;
    uint32_t position_ = 0;
    uint32_t frameCount_ = 0;
    std::string path_;
    int sampleRate_ = 0;
    int channels_ = 0;
    int fd_ = -1;
    uint64_t riffSizePos_ = 4;
    uint64_t dataSizePos_ = 40;
    uint64_t dataStartPos_ = 44;
    // The file's bytes from the RIFF size to the end of the data size, where they are few: one
    // write updates both sizes. Empty otherwise.
    std::vector<uint8_t> sizesSpan_;
    pf::WaveWriteError error_ = pf::WaveWriteError::None;
};
