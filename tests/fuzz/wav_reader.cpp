// Fuzz target of the soundfile readers and the WAVE writer: any bytes, as a file, go through the
// WAVE header reader; an accepted file is then played through the soundfile streams (plain,
// resampled, looped with a gap, seeked), loaded into a function table, and reopened by the WAVE
// writer, which appends to it, then empties it and writes it afresh. What the writer leaves must
// read back with its frame count and data offset. Nothing may read or write out of bounds, hang, or
// leak.
//
// Input: optional prefixes, each a four-letter word with its bytes, in any order, then the file:
//   "STAT" + 16 bytes  the streams take statistics made of these bytes instead of the header's (so
//                      they may disagree with the file, and name float samples, which no header
//                      the reader accepts gives): format (byte), channels (byte), two bytes passed
//                      over, frame count and data offset (32-bit, little-endian), rate (a float;
//                      above four times the highest header rate it counts as that)
//   "LOOP"             a looped stream plays on past the end of its first stream buffer
//   "FALT" + 5 bytes   the file calls of the streams, the function table's load and the writer fail
//                      now and then: every n-th read or write is short (byte 0), interrupted
//                      (byte 1), fails (byte 2), and writes stop at a file size limit of 16 x the
//                      16-bit little-endian bytes 3-4 bytes; the first header reading and the
//                      writer's header updates on closing see no fault
// The last byte of the input picks the outputs, the rate and the loop settings.
#include "engine/PFSoundfileStream.h"
#include "engine/PFWaveOutFile.h"
#include "engine/WaveFile.h"
#include "engine/WaveFileIO.h"
#include "signal/SGFunctionTable.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace {

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "wav_reader: %s\n", what);
        std::abort();
    }
}

// ---- File faults (the program is linked with --wrap=pread,--wrap=pwrite,--wrap=ftruncate)

// Counter-based, so an input always fails the same calls. An interrupted call is never followed by
// another interrupted one, so every retry loop makes progress.
struct FaultPlan {
    bool armed = false;
    unsigned shortEvery = 0;   // every n-th read or write moves only half its bytes (at least one)
    unsigned eintrEvery = 0;   // every n-th call fails with EINTR (n >= 2)
    unsigned errorEvery = 0;   // every n-th read or write fails with EIO
    uint64_t sizeLimit = 0;    // bytes a file may grow to (as a file size limit); 0 for none
    unsigned calls = 0;
    bool lastInterrupted = false;

    // -1 with errno set when this call fails, else the bytes it may move.
    long long Decide(size_t size)
    {
        ++calls;
        if (eintrEvery >= 2 && calls % eintrEvery == 0 && !lastInterrupted) {
            lastInterrupted = true;
            errno = EINTR;
            return -1;
        }
        lastInterrupted = false;
        if (errorEvery != 0 && calls % errorEvery == 0) {
            errno = EIO;
            return -1;
        }
        if (shortEvery != 0 && calls % shortEvery == 0 && size > 1)
            return static_cast<long long>(size / 2);
        return static_cast<long long>(size);
    }
};

FaultPlan g_faults;

// Arms the plan for the lifetime of the object.
class Faults {
public:
    explicit Faults(bool arm = true) { g_faults.armed = arm; }
    ~Faults() { g_faults.armed = false; }
    Faults(const Faults&) = delete;
    Faults& operator=(const Faults&) = delete;
};

} // namespace

extern "C" ssize_t __real_pread(int fd, void* buffer, size_t size, off_t offset);
extern "C" ssize_t __wrap_pread(int fd, void* buffer, size_t size, off_t offset)
{
    if (!g_faults.armed)
        return __real_pread(fd, buffer, size, offset);
    const long long allowed = g_faults.Decide(size);
    if (allowed < 0)
        return -1;
    return __real_pread(fd, buffer, static_cast<size_t>(allowed), offset);
}

extern "C" ssize_t __real_pwrite(int fd, const void* buffer, size_t size, off_t offset);
extern "C" ssize_t __wrap_pwrite(int fd, const void* buffer, size_t size, off_t offset)
{
    if (!g_faults.armed)
        return __real_pwrite(fd, buffer, size, offset);
    long long allowed = g_faults.Decide(size);
    if (allowed < 0)
        return -1;
    if (g_faults.sizeLimit != 0 && size > 0) {
        const uint64_t end = static_cast<uint64_t>(offset) + static_cast<uint64_t>(allowed);
        if (static_cast<uint64_t>(offset) >= g_faults.sizeLimit) {
            errno = EFBIG;
            return -1;
        }
        if (end > g_faults.sizeLimit)
            allowed = static_cast<long long>(g_faults.sizeLimit - static_cast<uint64_t>(offset));
    }
    return __real_pwrite(fd, buffer, static_cast<size_t>(allowed), offset);
}

extern "C" int __real_ftruncate(int fd, off_t length);
extern "C" int __wrap_ftruncate(int fd, off_t length)
{
    if (g_faults.armed && g_faults.Decide(1) < 0)
        return -1;
    return __real_ftruncate(fd, length);
}

namespace {

// The input as a file in memory, reached by path like any soundfile.
class MemoryFile {
public:
    explicit MemoryFile(std::string_view bytes)
    {
        fd_ = ::memfd_create("wav_reader", 0);
        if (fd_ < 0) {
            return;
        }
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemoryFile()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool ok() const { return fd_ >= 0; }
    const char* path() const { return path_.c_str(); }

private:
    int fd_ = -1;
    std::string path_;
};

// Reads `frames` frames in pieces of `piece`, every second piece also added on.
template <class Stream, class Sample>
void Play(Stream& s, int outputs, uint32_t frames, double rate, uint32_t piece = 256)
{
    std::vector<Sample> buffer(static_cast<size_t>(outputs) * piece);
    std::vector<PFInterleavedBufferIterator<Sample>> it(static_cast<size_t>(outputs));
    for (uint32_t done = 0; done < frames; done += piece) {
        for (int j = 0; j < outputs; ++j) {
            it[static_cast<size_t>(j)] = {buffer.data() + j, outputs};
        }
        s.Read(it.data(), outputs, piece, rate);
        if ((done / piece) % 2 == 1) {
            for (int j = 0; j < outputs; ++j) {
                it[static_cast<size_t>(j)] = {buffer.data() + j, outputs};
            }
            s.ReadAdd(it.data(), outputs, piece, rate);
        }
    }
}

constexpr double kHighestStatsRate = 4.0 * pf::kMaxWaveRate;

// The prefixes of an input.
struct Modes {
    bool ownStats = false;
    WaveFileStats stats;
    bool longLoop = false;
    FaultPlan faults;
    std::string_view file;
};

Modes ReadModes(std::string_view input)
{
    Modes modes;
    for (;;) {
        const std::string_view word = input.substr(0, 4);
        if (word == "STAT" && input.size() >= 4 + 16) {
            const auto* b = reinterpret_cast<const uint8_t*>(input.data()) + 4;
            float rate = 0.0f;
            std::memcpy(&rate, b + 12, sizeof rate);
            modes.ownStats = true;
            modes.stats.ok = true;
            modes.stats.sampleFormat = b[0];
            modes.stats.channels = b[1];
            modes.stats.frameCount = pf::GetLE32(b + 4);
            modes.stats.dataOffset = pf::GetLE32(b + 8);
            // A file rate far above any header's makes every output frame refill the whole
            // buffer: correct (the streams' own tests cover it) but slow, so a run would stall on it.
            modes.stats.sampleRate = rate > kHighestStatsRate ? kHighestStatsRate : rate;
            input.remove_prefix(4 + 16);
        } else if (word == "LOOP") {
            modes.longLoop = true;
            input.remove_prefix(4);
        } else if (word == "FALT" && input.size() >= 4 + 5) {
            const auto* b = reinterpret_cast<const uint8_t*>(input.data()) + 4;
            modes.faults.shortEvery = b[0];
            modes.faults.eintrEvery = b[1] < 2 ? 0 : b[1];
            modes.faults.errorEvery = b[2];
            modes.faults.sizeLimit = static_cast<uint64_t>(pf::GetLE16(b + 3)) * 16;
            input.remove_prefix(4 + 5);
        } else {
            modes.file = input;
            return modes;
        }
    }
}

void PlayStreams(const char* path, const WaveFileStats& st, const Modes& modes, uint8_t knob)
{
    const int outputs = 1 + knob % 4;
    const double rates[4] = {0.0, 44100.0, 8000.0, 96000.0};
    const double rate = rates[(knob >> 2) % 4];
    {
        PFSoundfileStream<PFInterleavedBufferIterator<short>> s(path, st);
        s.SetLoop((knob & 0x10) != 0);
        s.SetLoopGap((knob >> 5) * 37u);
        Play<decltype(s), short>(s, outputs, 2048, rate);
        s.Seek(st.frameCount / 2);
        Play<decltype(s), short>(s, outputs, 1024, rate);
        s.Seek(0xFFFFFFFFu);
        Play<decltype(s), short>(s, outputs, 512, rate);
        (void)s.Position();
        (void)s.AtEnd();
    }
    {
        PFSoundfileStream<PFIndexedBufferIterator<SGSignal>> s(path, st);
        s.SetLoop(true);
        SGSignal left, right;
        for (int block = 0; block < 8; ++block) {
            PFIndexedBufferIterator<SGSignal> it[2] = {{&left, 0}, {&right, 0}};
            s.Read(it, 2, SGBlockLength, SGSampleRate);
        }
    }
    if (modes.longLoop) {
        // The data again and again, past the end of the stream's first buffer.
        PFSoundfileStream<PFInterleavedBufferIterator<float>> s(path, st);
        s.SetLoop(true);
        s.SetLoopGap((knob >> 5) * 3u);
        Play<decltype(s), float>(s, 1, s.LastFrame() + 1 + 512, 0.0, 4096);
    }
}

// The writer reopens the file (a 16-bit file of the header's rate and channels is updated in
// place), reads, appends three frames; reopened again, empties the file and writes five frames.
// Each time the header it leaves (updated without faults) says what it wrote.
void Rewrite(const char* path, const WaveFileStats& st, bool faulty)
{
    const int channels = st.channels;
    std::vector<int16_t> buffer(static_cast<size_t>(channels) * 64, 1234);
    for (const bool empty : {false, true}) {
        std::unique_ptr<PFWaveOutFile> w;
        {
            Faults on(faulty);
            w = std::make_unique<PFWaveOutFile>(path, static_cast<int>(st.sampleRate), static_cast<int16_t>(channels),
                                                false);
            if (!w->IsOpen())
                return;  // not a 16-bit file of that format (or a failed read said so): left alone
            if (empty) {
                w->Truncate();
                w->Write(buffer.data(), 5);
            } else {
                w->Read(buffer.data(), 64);
                w->Seek(w->FrameCount());
                w->Write(buffer.data(), 3);
            }
        }
        if (!w->IsOpen())
            return;  // emptying it failed half-way: the file is what the failure left
        const uint32_t frames = w->FrameCount();
        w.reset();
        WaveFileStats back;
        ReadWaveFileStats(path, back);
        Check(back.ok, "the writer left a file the reader refuses");
        Check(back.frameCount == frames, "the writer's header tells another frame count");
        Check(back.dataOffset == (empty ? 44u : st.dataOffset), "the writer's data is elsewhere");
        Check(back.channels == channels && back.sampleFormat == 2 && back.sampleRate == st.sampleRate,
              "the writer's header tells another format");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Modes modes = ReadModes(std::string_view(reinterpret_cast<const char*>(data), size));
    MemoryFile file(modes.file);
    if (!file.ok()) {
        return 0;
    }
    WaveFileStats st;
    ReadWaveFileStats(file.path(), st);
    const WaveFileStats& streamStats = modes.ownStats ? modes.stats : st;
    const uint8_t knob = size > 0 ? data[size - 1] : 0;
    g_faults = modes.faults;
    const bool faulty = modes.faults.shortEvery || modes.faults.eintrEvery || modes.faults.errorEvery ||
                        modes.faults.sizeLimit;
    if (streamStats.ok) {
        Faults on;
        PlayStreams(file.path(), streamStats, modes, knob);
    }
    if (!st.ok) {
        return 0;
    }
    {
        Faults on;
        SGFunctionTable table(1000);
        ReadWaveIntoFunctionTable(table, file.path(), nullptr);
    }
    Rewrite(file.path(), st, faulty);
    return 0;
}
