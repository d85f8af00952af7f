#include "engine/WaveFile.h"

#include "engine/WaveFileIO.h"

#include <algorithm>
#include <cstring>

namespace {

// Interprets the "fmt " and "data" chunks of an open file. False when the file is refused.
bool ParseHeader(int fd, WaveFileStats& stats)
{
    pf::RiffWalker walker;
    if (!walker.Begin(fd)) {
        return false;
    }
    bool haveFmt = false;
    bool haveData = false;
    pf::RiffChunk fmt{};
    pf::RiffChunk data{};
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
    if (!haveFmt || !haveData || fmt.size < 16) {
        return false;
    }
    uint8_t f[16];
    if (!pf::ReadExactAt(fd, f, sizeof f, fmt.dataOffset)) {
        return false;
    }
    const uint16_t tag = pf::GetLE16(f);
    const uint16_t channels = pf::GetLE16(f + 2);
    const uint32_t rate = pf::GetLE32(f + 4);
    const uint16_t bits = pf::GetLE16(f + 14);
    if (tag != 1 || channels == 0 || channels > pf::kMaxWaveChannels || rate < pf::kMinWaveRate ||
        rate > pf::kMaxWaveRate) {
        return false;
    }
    int format;
    uint32_t frameSize;
    if (bits == 8) {
        format = 1;
        frameSize = channels;
    } else if (bits == 16) {
        format = 2;
        frameSize = channels * 2u;
    } else {
        return false;
    }
    if (data.dataOffset > UINT32_MAX) {
        return false;
    }
    const uint64_t available = walker.FileSize() - data.dataOffset;
    uint64_t bytes = data.size;
    if (walker.RiffSize() == 0 && data.size == 0) {
        // A header whose sizes were never filled in (the recording program stopped before it
        // closed the file): the samples run to the end of the file.
        bytes = available;
    }
    bytes = std::min(bytes, available);
    stats.sampleRate = static_cast<double>(rate);
    stats.sampleFormat = format;
    stats.channels = channels;
    stats.frameCount = static_cast<uint32_t>(std::min<uint64_t>(bytes / frameSize, UINT32_MAX));
    stats.dataOffset = static_cast<uint32_t>(data.dataOffset);
    return true;
}

} // namespace

void ReadWaveFileStats(const char* path, WaveFileStats& stats)
{
    stats = WaveFileStats{};
    int fd = pf::OpenForReading(path);
    if (fd < 0) {
        return;
    }
    WaveFileStats read;
    if (ParseHeader(fd, read)) {
        stats = read;
        stats.ok = true;
    }
    pf::CloseFile(fd);
}
