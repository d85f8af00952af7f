// Fuzz target of the soundfile readers: any bytes, as a file, go through the WAVE header reader;
// an accepted file is then played through the soundfile streams (plain, resampled, looped with a
// gap, seeked), reopened by the WAVE writer and loaded into a function table. Nothing may read or
// write out of bounds, hang, or leak.
#include "engine/PFSoundfileStream.h"
#include "engine/PFWaveOutFile.h"
#include "engine/WaveFile.h"
#include "signal/SGFunctionTable.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// The input as a file in memory, reached by path like any soundfile.
class MemoryFile {
public:
    MemoryFile(const uint8_t* data, size_t size)
    {
        fd_ = ::memfd_create("wav_reader", 0);
        if (fd_ < 0) {
            return;
        }
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd_, data + done, size - done);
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

template <class Stream, class Sample>
void Play(Stream& s, int outputs, uint32_t frames, double rate)
{
    std::vector<Sample> buffer(static_cast<size_t>(outputs) * 256);
    std::vector<PFInterleavedBufferIterator<Sample>> it(static_cast<size_t>(outputs));
    for (uint32_t done = 0; done < frames; done += 256) {
        for (int j = 0; j < outputs; ++j) {
            it[static_cast<size_t>(j)] = {buffer.data() + j, outputs};
        }
        s.Read(it.data(), outputs, 256, rate);
        if ((done / 256) % 2 == 1) {
            for (int j = 0; j < outputs; ++j) {
                it[static_cast<size_t>(j)] = {buffer.data() + j, outputs};
            }
            s.ReadAdd(it.data(), outputs, 256, rate);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MemoryFile file(data, size);
    if (!file.ok()) {
        return 0;
    }
    WaveFileStats st;
    ReadWaveFileStats(file.path(), st);
    if (!st.ok) {
        return 0;
    }
    // The last byte picks the outputs, the rate and the loop settings.
    const uint8_t knob = size > 0 ? data[size - 1] : 0;
    const int outputs = 1 + knob % 4;
    const double rates[4] = {0.0, 44100.0, 8000.0, 96000.0};
    const double rate = rates[(knob >> 2) % 4];
    {
        PFSoundfileStream<PFInterleavedBufferIterator<short>> s(file.path(), st);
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
        PFSoundfileStream<PFIndexedBufferIterator<SGSignal>> s(file.path(), st);
        s.SetLoop(true);
        SGSignal left, right;
        for (int block = 0; block < 8; ++block) {
            PFIndexedBufferIterator<SGSignal> it[2] = {{&left, 0}, {&right, 0}};
            s.Read(it, 2, SGBlockLength, SGSampleRate);
        }
    }
    {
        SGFunctionTable table(1000);
        ReadWaveIntoFunctionTable(table, file.path(), nullptr);
    }
    {
        PFWaveOutFile w(file.path(), static_cast<int>(st.sampleRate), static_cast<int16_t>(st.channels), false);
        if (w.IsOpen()) {
            std::vector<int16_t> buffer(static_cast<size_t>(st.channels) * 64);
            w.Read(buffer.data(), 64);
            w.Seek(w.FrameCount());
            w.Write(buffer.data(), 3);
            w.Truncate();
        }
    }
    return 0;
}
