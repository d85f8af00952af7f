/*
 * Keeps a 16-bit PCM WAVE file open for reading and writing, positioned by frame. Opening either
 * lays down a fresh 44-byte header or adopts an existing file of the same format; both set the
 * frame count and the offsets of the two size fields and of the sample data, which the later calls
 * rely on. Read and Write move one shared position, and Write raises the frame count but leaves
 * the header's sizes alone. Those reach the disk only through UpdateHeader, called directly or by
 * the destructor. The first write error is kept, and a closed descriptor (-1) turns the later
 * calls into failures or no-ops.
 */
#include "engine/PFWaveOutFile.h"

#include "engine/WaveFileIO.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

static_assert(std::endian::native == std::endian::little,
              "samples are copied between memory and WAVE files unchanged");

namespace {

// Read access is needed even for a file that is being written: CheckExisting, Read and ReadBack
// read through the same descriptor.
int OpenRW(const char* path, int extraFlags)
{
    return pf::OpenFile(path, O_RDWR | extraFlags);
}

} // namespace

// Codes without a case of their own, 0 included, count as a plain I/O error, so a short write that
// left no reason still maps to an error.
pf::WaveWriteError pf::WaveWriteErrorOf(int err)
{
    switch (err) {
    case ENOSPC:
    case EDQUOT:
        return WaveWriteError::DiskFull;
    case EFBIG:
        return WaveWriteError::FileSizeLimit;
    default:
        return WaveWriteError::Io;
    }
}

PFWaveOutFile::PFWaveOutFile(const char* path, int sampleRate, int16_t channels, bool overwrite)
    : path_(path != nullptr ? path : ""), sampleRate_(sampleRate), channels_(channels)
{
    // The header stores bytes per second in 32 bits, so a rate and channel count whose product
    // does not fit are turned down before the file is touched. The product is formed in 64 bits to
    // keep the test itself from wrapping; 44100 Hz stereo gives 176400.
    if (path_.empty() || channels <= 0 || channels > pf::kMaxWaveChannels || sampleRate <= 0 ||
        static_cast<uint64_t>(sampleRate) * static_cast<uint64_t>(channels) * 2u > UINT32_MAX) {
        return;
    }
    if (!overwrite) {
        fd_ = OpenRW(path_.c_str(), 0);
        if (fd_ >= 0) {
            // A file that opens but has another format is closed with its contents untouched; it
            // never falls through to the truncating open below.
            if (!CheckExisting()) {
                Close();
                openError_ = kOtherFormat;
            }
            return;
        }
    }
    fd_ = OpenRW(path_.c_str(), O_CREAT | O_TRUNC);
    if (fd_ < 0) {
        openError_ = errno;
        return;
    }
    if (!CreateFresh()) {
        // A short write may leave errno at 0, so EIO stands in and the failed open still shows a
        // nonzero error. It is read before Close, which could change errno.
        openError_ = errno != 0 ? errno : EIO;
        Close();
    }
}

PFWaveOutFile::~PFWaveOutFile()
{
    // After Close the descriptor is -1, so a file already closed gets no header update here.
    if (fd_ >= 0) {
        UpdateHeader();
        Close();
    }
}

void PFWaveOutFile::Close()
{
    pf::CloseFile(fd_);
    fd_ = -1;
}

// Keeps the first error only: later failures are often consequences of it and would hide the
// cause.
void PFWaveOutFile::Fail(pf::WaveWriteError error)
{
    if (error_ == pf::WaveWriteError::None) {
        error_ = error;
    }
}

bool PFWaveOutFile::CreateFresh()
{
    uint8_t h[44];
    std::memcpy(h, "RIFF", 4);
    pf::PutLE32(h + 4, 0);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    pf::PutLE32(h + 16, 16);
    pf::PutLE16(h + 20, 1);
    pf::PutLE16(h + 22, static_cast<uint16_t>(channels_));
    pf::PutLE32(h + 24, static_cast<uint32_t>(sampleRate_));
    pf::PutLE32(h + 28, static_cast<uint32_t>(sampleRate_) * static_cast<uint32_t>(channels_) * 2u);
    pf::PutLE16(h + 32, static_cast<uint16_t>(channels_ * 2));
    pf::PutLE16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    pf::PutLE32(h + 40, 0);
    riffSizePos_ = 4;
    dataSizePos_ = 40;
    dataStartPos_ = 44;
    position_ = 0;
    frameCount_ = 0;
    // Holds the bytes from the RIFF size through the data size, 40 here (offsets 4 to 43), so that
    // UpdateHeader can write both sizes with one call.
    sizesSpan_.assign(h + riffSizePos_, h + dataSizePos_ + 4);
    if (pf::WriteAt(fd_, h, sizeof h, 0) != sizeof h) {
        Fail(pf::WaveWriteErrorOf(errno));
        return false;
    }
    return true;
}

bool PFWaveOutFile::CheckExisting()
{
    pf::RiffWalker walker;
    if (!walker.Begin(fd_)) {
        return false;
    }
    // The first "fmt " and the first "data" chunk, wherever they stand, as the WAVE reader takes
    // them: the frames written must be the frames a reader plays. Data before the format is
    // refused: growing it would overwrite the format.
    pf::RiffChunk fmt{};
    pf::RiffChunk data{};
    bool haveFmt = false;
    bool haveData = false;
    pf::RiffChunk chunk{};
    while (!(haveFmt && haveData) && walker.Next(chunk)) {
        if (!haveFmt && std::memcmp(chunk.id, "fmt ", 4) == 0) {
            fmt = chunk;
            haveFmt = true;
        } else if (!haveData && std::memcmp(chunk.id, "data", 4) == 0) {
            data = chunk;
            haveData = true;
        }
    }
    if (!haveFmt || !haveData || data.dataOffset < fmt.dataOffset || fmt.size != 16) {
        return false;
    }
    uint8_t f[16];
    if (!pf::ReadExactAt(fd_, f, sizeof f, fmt.dataOffset)) {
        return false;
    }
    const uint32_t byteRate = static_cast<uint32_t>(sampleRate_) * static_cast<uint32_t>(channels_) * 2u;
    // Write stores samples without converting them, so each format field must equal what this
    // object was constructed with.
    if (pf::GetLE16(f) != 1 || pf::GetLE16(f + 2) != channels_ ||
        pf::GetLE32(f + 4) != static_cast<uint32_t>(sampleRate_) || pf::GetLE32(f + 8) != byteRate ||
        pf::GetLE16(f + 12) != channels_ * 2 || pf::GetLE16(f + 14) != 16) {
        return false;
    }
    riffSizePos_ = 4;
    dataSizePos_ = data.dataOffset - 4;
    dataStartPos_ = data.dataOffset;
    // Chunks between the format and the data (a few hundred bytes as a rule) are kept as they are
    // read here and written back unchanged with the sizes; more than this is updated in two writes.
    constexpr uint64_t kMostSizesSpan = 4096;
    sizesSpan_.clear();
    if (dataSizePos_ + 4 - riffSizePos_ <= kMostSizesSpan) {
        std::vector<uint8_t> span(dataSizePos_ + 4 - riffSizePos_);
        if (pf::ReadExactAt(fd_, span.data(), span.size(), riffSizePos_)) {
            sizesSpan_ = std::move(span);
        }
    }
    // Frames the file really holds: a recording cut short keeps what reached the disk, and an
    // unfinished header (both sizes still 0) counts everything after it.
    const uint64_t available = walker.FileSize() - data.dataOffset;
    uint64_t bytes = data.size;
    if (walker.RiffSize() == 0 && data.size == 0) {
        bytes = available;
    }
    // With a stated size of 4000 bytes but only 1000 behind the data header, a stereo file counts
    // 250 frames.
    bytes = std::min(bytes, available);
    frameCount_ = static_cast<uint32_t>(std::min<uint64_t>(bytes / (channels_ * 2u), MaxFrames()));
    position_ = 0;
    return true;
}

// For stereo data starting at byte 44 the RIFF size is the tighter limit: 4294967295 + 8 - 44 =
// 4294967259 bytes, or 1073741814 whole frames.
uint32_t PFWaveOutFile::MaxFrames() const
{
    // Both the data size and the RIFF size (file length - 8) must fit in 32 bits.
    const uint64_t frameBytes = static_cast<uint64_t>(channels_) * 2u;
    if (frameBytes == 0 || dataStartPos_ > uint64_t{UINT32_MAX} + 8) {
        return 0;
    }
    const uint64_t maxBytes = std::min<uint64_t>(UINT32_MAX, uint64_t{UINT32_MAX} + 8 - dataStartPos_);
    return static_cast<uint32_t>(maxBytes / frameBytes);
}

// Clamps to the end of the recorded frames, so a later Write can append but not leave a gap:
// Seek(500) in a file of 300 frames stands at 300.
void PFWaveOutFile::Seek(uint32_t frame)
{
    position_ = std::min(frame, frameCount_);
}

// Empties the whole file, other chunks included, and starts again with the fresh 44-byte header,
// which resets the offsets too. On failure the file is closed, since its header can no longer be
// relied on.
void PFWaveOutFile::Truncate()
{
    if (fd_ < 0 || frameCount_ == 0) {
        return;
    }
    position_ = 0;
    frameCount_ = 0;
    int rc;
    do {
        rc = ::ftruncate(fd_, 0);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0 || !CreateFresh()) {
        Fail(pf::WaveWriteError::Io);
        Close();
    }
}

// Fills the whole buffer but returns only the frames really read. At position 950 of 1000, a
// request for 100 returns 50 and the other 50 are silence. The position advances by the returned
// count.
uint32_t PFWaveOutFile::Read(int16_t* buffer, uint32_t frames)
{
    const size_t frameSamples = static_cast<size_t>(channels_);
    uint32_t n = 0;
    if (fd_ >= 0 && position_ < frameCount_) {
        n = std::min(frames, frameCount_ - position_);
    }
    if (n > 0) {
        const size_t frameBytes = frameSamples * 2;
        const long long got = pf::ReadAt(fd_, buffer, n * frameBytes,
                                         dataStartPos_ + static_cast<uint64_t>(position_) * frameBytes);
        const uint32_t whole = got > 0 ? static_cast<uint32_t>(static_cast<size_t>(got) / frameBytes) : 0;
        if (whole < n) {
            // The file shrank under us or the read failed: the frames not read are silence.
            if (got < 0) {
                Fail(pf::WaveWriteError::Io);
            }
            n = whole;
        }
        position_ += n;
    }
    std::fill(buffer + static_cast<size_t>(n) * frameSamples,
              buffer + static_cast<size_t>(frames) * frameSamples, int16_t{0});
    return n;
}

uint32_t PFWaveOutFile::Write(const int16_t* buffer, uint32_t frames)
{
    if (fd_ < 0) {
        Fail(pf::WaveWriteError::Io);
        return 0;
    }
    // The inner min keeps the unsigned subtraction from wrapping if the position is beyond the
    // limit.
    const uint32_t room = MaxFrames() - std::min(MaxFrames(), position_);
    uint32_t n = frames;
    if (n > room) {
        n = room;
        Fail(pf::WaveWriteError::SizeLimit);
    }
    const size_t frameBytes = static_cast<size_t>(channels_) * 2;
    const size_t bytes = static_cast<size_t>(n) * frameBytes;
    const size_t written =
        pf::WriteAt(fd_, buffer, bytes, dataStartPos_ + static_cast<uint64_t>(position_) * frameBytes);
    if (written < bytes) {
        const int err = errno;
        Fail(pf::WaveWriteErrorOf(err));
        n = static_cast<uint32_t>(written / frameBytes);
        const uint64_t wholeEnd = dataStartPos_ + static_cast<uint64_t>(position_ + n) * frameBytes;
        // A write can stop inside a frame: 18 of 40 stereo bytes make 4 whole frames and 2 stray
        // bytes. The stray bytes are cut off only when they end the file; otherwise the truncation
        // would take whatever follows them.
        if (written % frameBytes != 0 &&
            static_cast<uint64_t>(pf::FileLength(fd_)) == wholeEnd + written % frameBytes) {
            while (::ftruncate(fd_, static_cast<off_t>(wholeEnd)) != 0 && errno == EINTR) {
            }
        }
        // The length query and the truncation may have changed errno, so the write's own reason is
        // put back for the caller.
        errno = err;
    }
    position_ += n;
    // Overwriting earlier frames does not shorten the recording; the count grows only when the
    // position passes it.
    frameCount_ = std::max(frameCount_, position_);
    return n;
}

bool PFWaveOutFile::UpdateHeader()
{
    if (fd_ < 0) {
        return false;
    }
    const long long length = pf::FileLength(fd_);
    if (length < 8) {
        Fail(pf::WaveWriteError::Io);
        return false;
    }
    // The RIFF size leaves out its own 8-byte chunk header: 100 stereo frames after a 44-byte
    // header make a 444-byte file, a RIFF size of 436 and a data size of 400.
    uint64_t riff = static_cast<uint64_t>(length) - 8;
    bool ok = true;
    if (riff > UINT32_MAX) {
        // Chunks after the data pushed the file past what a RIFF size can state.
        riff = UINT32_MAX;
        Fail(pf::WaveWriteError::SizeLimit);
        ok = false;
    }
    const auto dataBytes = static_cast<uint32_t>(static_cast<uint64_t>(frameCount_) * channels_ * 2u);
    int err = 0;
    if (!sizesSpan_.empty()) {
        pf::PutLE32(sizesSpan_.data(), static_cast<uint32_t>(riff));
        pf::PutLE32(sizesSpan_.data() + sizesSpan_.size() - 4, dataBytes);
        if (pf::WriteAt(fd_, sizesSpan_.data(), sizesSpan_.size(), riffSizePos_) != sizesSpan_.size()) {
            err = errno;
            ok = false;
        }
    } else {
        uint8_t size[4];
        pf::PutLE32(size, static_cast<uint32_t>(riff));
        if (pf::WriteAt(fd_, size, 4, riffSizePos_) != 4) {
            err = errno;
            ok = false;
        }
        pf::PutLE32(size, dataBytes);
        if (pf::WriteAt(fd_, size, 4, dataSizePos_) != 4) {
            err = errno;
            ok = false;
        }
    }
    if (!ok) {
        // If the size limit was recorded above, this call does not replace it, because Fail keeps
        // the first error.
        Fail(pf::WaveWriteErrorOf(err));
    }
    return ok;
}

// Counts frames from the data size stored on disk, not from frameCount_, and limits it to the
// bytes present: a stated 400 with 200 there gives 50 stereo frames. Neither the position nor the
// recorded error changes.
bool PFWaveOutFile::ReadBack(uint32_t& frames)
{
    frames = 0;
    if (fd_ < 0) {
        return false;
    }
    uint8_t data[4];
    const long long length = pf::FileLength(fd_);
    if (length < 0 || !pf::ReadExactAt(fd_, data, 4, dataSizePos_)) {
        return false;
    }
    const uint64_t available =
        static_cast<uint64_t>(length) > dataStartPos_ ? static_cast<uint64_t>(length) - dataStartPos_ : 0;
    const uint64_t bytes = std::min<uint64_t>(pf::GetLE32(data), available);
    frames = static_cast<uint32_t>(std::min<uint64_t>(bytes / (static_cast<uint64_t>(channels_) * 2u), MaxFrames()));
    return true;
}

// Closes without UpdateHeader, so the sizes on disk stay as last written; the destructor then
// finds the descriptor closed and leaves them too.
void PFWaveOutFile::CloseAsItStands()
{
    if (fd_ >= 0) {
        Close();
    }
}
