/*
 * Performs positioned file reads and writes and steps through RIFF chunk headers. Reads and writes
 * go through the call table that g_calls points to, and each carries its own offset, so no shared
 * file position is involved. RiffWalker is built on FileLength and ReadExactAt: Begin must succeed
 * first, then Next and Find advance one common position. The walker only borrows its descriptor;
 * whoever opened it closes it.
 */
#include "engine/WaveFileIO.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Contracts.h"

#include <atomic>

namespace pf {

namespace {

// open is variadic in POSIX, so this wrapper with a fixed signature gives the table a matching
// function pointer.
int PosixOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

const SoundfileIoCalls kPosixCalls{::pread, ::pwrite, ::close, PosixOpen};
std::atomic<const SoundfileIoCalls*> g_calls{&kPosixCalls};

} // namespace

const SoundfileIoCalls* SetSoundfileIoCallsForTesting(const SoundfileIoCalls* calls)
{
    // Only the pointer is stored, so a replacement table must outlive every call made through it.
    // The returned pointer can be passed back later to restore the previous set.
    return g_calls.exchange(calls != nullptr ? calls : &kPosixCalls);
}

long long ReadAt(int fd, void* buffer, size_t size, uint64_t offset)
{
    PF_EXPECT_NO_FILE_CALL("a soundfile is never read on the audio thread");
    const SoundfileIoCalls& calls = *g_calls.load(std::memory_order_acquire);
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    // One pread may deliver less than asked, so the loop continues at offset + done. With 100
    // bytes wanted and 60 left in the file, the first pass reads 60, the next gets 0, and the
    // result is 60.
    while (done < size) {
        ssize_t n = calls.pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // An error discards the count of earlier passes, although their bytes are already in
            // the buffer.
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<long long>(done);
}

bool ReadExactAt(int fd, void* buffer, size_t size, uint64_t offset)
{
    return ReadAt(fd, buffer, size, offset) == static_cast<long long>(size);
}

size_t WriteAt(int fd, const void* buffer, size_t size, uint64_t offset)
{
    PF_EXPECT_NO_FILE_CALL("a soundfile is never written on the audio thread");
    const SoundfileIoCalls& calls = *g_calls.load(std::memory_order_acquire);
    const auto* in = static_cast<const uint8_t*>(buffer);
    size_t done = 0;
    while (done < size) {
        ssize_t n = calls.pwrite(fd, in + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // A write that makes no progress would repeat forever; it ends the loop as a full disk,
        // with errno set because the call itself reported no error.
        if (n == 0) {
            errno = ENOSPC;
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

long long FileLength(int fd)
{
    PF_EXPECT_NO_FILE_CALL("a soundfile is never examined on the audio thread");
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return -1;
    }
    return static_cast<long long>(st.st_size);
}

namespace {

int OpenUnchecked(const char* path, int flags)
{
    const SoundfileIoCalls& calls = *g_calls.load(std::memory_order_acquire);
    int fd;
    do {
        fd = calls.open(path, flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

int OpenFile(const char* path, int flags)
{
    PF_EXPECT_NO_FILE_CALL("a soundfile is never opened on the audio thread");
    return OpenUnchecked(path, flags);
}

int OpenForReading(const char* path)
{
    PF_EXPECT_NO_FILE_CALL("a soundfile is never opened on the audio thread");
    if (path == nullptr || *path == '\0') {
        // errno is not set on this path, unlike a failed open.
        return -1;
    }
    // Without waiting: a named pipe would otherwise block the open until a writer appears. Only
    // plain files are soundfiles.
    const int fd = OpenUnchecked(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    // Non-blocking mode was wanted for the open alone; the other status flags are kept when it is
    // cleared.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return fd;
}

void CloseFile(int fd)
{
    if (fd >= 0) {
        PF_EXPECT_NO_FILE_CALL("a soundfile is never closed on the audio thread");
        g_calls.load(std::memory_order_acquire)->close(fd);
    }
}

bool RiffWalker::Begin(int fd)
{
    fd_ = fd;
    long long length = FileLength(fd);
    // Also catches the -1 of a failed FileLength, before the cast to unsigned would turn it into a
    // huge size.
    if (length < 12) {
        return false;
    }
    fileSize_ = static_cast<uint64_t>(length);
    uint8_t head[12];
    if (!ReadExactAt(fd, head, sizeof head, 0)) {
        return false;
    }
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) {
        return false;
    }
    riffSize_ = GetLE32(head + 4);
    next_ = 12;
    return true;
}

// Stated sizes are passed on unchecked, so a caller must clamp chunk.size to the file. A chunk at
// offset 12 with size 5 has its data at 20 and its successor at 26, after one pad byte.
bool RiffWalker::Next(RiffChunk& chunk)
{
    if (next_ + 8 > fileSize_) {
        return false;
    }
    uint8_t head[8];
    if (!ReadExactAt(fd_, head, sizeof head, next_)) {
        return false;
    }
    std::memcpy(chunk.id, head, 4);
    chunk.size = GetLE32(head + 4);
    chunk.dataOffset = next_ + 8;
    // 64-bit arithmetic: a stated size near 4 GiB cannot wrap the walk back to the start.
    next_ = chunk.dataOffset + chunk.size + (chunk.size & 1u);
    return true;
}

// Searches forward from the current position only; chunks already passed are not seen again
// without another Begin. On false, `chunk` may hold the last header visited.
bool RiffWalker::Find(const char id[4], RiffChunk& chunk)
{
    while (Next(chunk)) {
        if (std::memcmp(chunk.id, id, 4) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace pf
