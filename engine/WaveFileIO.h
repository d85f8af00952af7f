#pragma once
// File helpers shared by the WAVE header reader, the WAVE writer and the soundfile streams: plain
// POSIX descriptors, every call checked, little-endian decoding, and the RIFF chunk walker.

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace pf {

// Largest channel count a soundfile may declare; more is taken for a corrupt header.
constexpr int kMaxWaveChannels = 32;
// Sample rates outside this range are taken for a corrupt header.
constexpr uint32_t kMinWaveRate = 1000;
constexpr uint32_t kMaxWaveRate = 768000;

inline uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetLE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void PutLE16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLE32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// The opens, reads, writes and closes of soundfiles, replaceable so that tests can stand in a slow
// or stalled disk. The defaults are open, pread, pwrite and close.
struct SoundfileIoCalls {
    ssize_t (*pread)(int fd, void* buffer, size_t size, off_t offset);
    ssize_t (*pwrite)(int fd, const void* buffer, size_t size, off_t offset);
    int (*close)(int fd);
    int (*open)(const char* path, int flags, mode_t mode);
};
// Replaces the calls (nullptr restores the defaults); returns the previous set. For tests.
const SoundfileIoCalls* SetSoundfileIoCallsForTesting(const SoundfileIoCalls* calls);

// Every helper below touches a file, which the audio thread never does (a contract checks it):
// soundfiles are read and written on the disk thread (SoundfileDisk.h) or the user-interface thread.

// Reads up to `size` bytes at `offset`, retrying interrupted and partial reads. Returns the bytes
// read (fewer at the end of the file) or -1 on an error.
long long ReadAt(int fd, void* buffer, size_t size, uint64_t offset);
// Reads exactly `size` bytes at `offset`; false on an error or a short read.
bool ReadExactAt(int fd, void* buffer, size_t size, uint64_t offset);
// Writes all `size` bytes at `offset`. Returns the bytes written: fewer than `size` only on an
// error (full disk, file size limit), with errno telling which.
size_t WriteAt(int fd, const void* buffer, size_t size, uint64_t offset);
// The file's length, or -1.
long long FileLength(int fd);
// Opens `path` with `flags` (and close-on-exec; a file it creates gets mode 0666 less the umask),
// retrying an interrupted open: the descriptor, or -1 with errno set.
int OpenFile(const char* path, int flags);
// Opens a plain file read-only (close-on-exec), never waiting: -1 on failure and for anything
// that is not a plain file (directory, pipe, device).
int OpenForReading(const char* path);
void CloseFile(int fd);

// A sub-chunk of a RIFF WAVE file.
struct RiffChunk {
    char id[4];
    uint32_t size;        // the size the header states
    uint64_t dataOffset;  // file offset of the chunk's first data byte
};

// Walks the sub-chunks of a RIFF WAVE file, honouring the pad byte after odd-sized chunks. The walk
// is bounded by the file's length, never by the stated sizes.
class RiffWalker {
public:
    // Checks the 12-byte RIFF WAVE preamble; false when the file is not RIFF WAVE.
    bool Begin(int fd);
    // The next chunk header, or false at the end of the file (or on a read error).
    bool Next(RiffChunk& chunk);
    // Finds the next chunk with this id.
    bool Find(const char id[4], RiffChunk& chunk);
    uint32_t RiffSize() const { return riffSize_; }
    uint64_t FileSize() const { return fileSize_; }

private:
    int fd_ = -1;
    uint32_t riffSize_ = 0;
    uint64_t fileSize_ = 0;
    uint64_t next_ = 0;
};

} // namespace pf
