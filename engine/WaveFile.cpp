#include "engine/WaveFile.h"

#include "engine/WaveFileIO.h"
#include "signal/SGFunctionTable.h"

#include <vector>

#include <algorithm>
#include <cstring>

namespace {

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagExtensible = 0xFFFE;
// The extension of an extensible "fmt " chunk: its size field, then the valid bits per sample,
// the channel mask and the sub-format's GUID.
constexpr uint16_t kExtensionSize = 22;
constexpr size_t kExtensibleFmtSize = 16 + 2 + kExtensionSize;
// The PCM sub-format, as its GUID lies in the file.
constexpr uint8_t kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Interprets the "fmt " and "data" chunks of an open file; `detail` says what a refused file holds.
pf::WaveRefusal ParseHeader(int fd, WaveFileStats& stats, pf::WaveRefusalDetail& detail)
{
    using pf::WaveRefusal;
    pf::RiffWalker walker;
    if (!walker.Begin(fd)) {
        return WaveRefusal::NotWave;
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
        return WaveRefusal::NotWave;
    }
    uint8_t f[kExtensibleFmtSize];
    if (!pf::ReadExactAt(fd, f, 16, fmt.dataOffset)) {
        return WaveRefusal::NotWave;
    }
    const uint16_t tag = pf::GetLE16(f);
    const uint16_t channels = pf::GetLE16(f + 2);
    const uint32_t rate = pf::GetLE32(f + 4);
    const uint16_t bits = pf::GetLE16(f + 14);
    bool floating = tag == kTagFloat;
    if (tag == kTagExtensible) {
        // The extension must be whole, inside its chunk, and name PCM with no more valid bits
        // than the container holds; the samples are then the same as with the plain tag.
        if (fmt.size < kExtensibleFmtSize || !pf::ReadExactAt(fd, f, sizeof f, fmt.dataOffset)) {
            return WaveRefusal::NotWave;
        }
        const uint16_t extension = pf::GetLE16(f + 16);
        if (extension < kExtensionSize || 18u + extension > fmt.size) {
            return WaveRefusal::NotWave;
        }
        const uint16_t validBits = pf::GetLE16(f + 18);
        // The float sub-format's GUID is the PCM one with another first byte.
        floating = f[24] == kTagFloat && std::memcmp(f + 25, kPcmSubFormat + 1, sizeof kPcmSubFormat - 1) == 0;
        const bool pcm = std::memcmp(f + 24, kPcmSubFormat, sizeof kPcmSubFormat) == 0;
        if (!pcm && !floating) {
            return WaveRefusal::Encoding;
        }
        if (validBits == 0 || validBits > bits) {
            return WaveRefusal::NotWave;
        }
    } else if (tag != kTagPcm && !floating) {
        return WaveRefusal::Encoding;
    }
    if (bits == 0 || channels == 0 || rate == 0) {
        return WaveRefusal::NotWave;
    }
    // PCM or float samples: anything but 8- or 16-bit PCM is named for what it is.
    if (floating || (bits != 8 && bits != 16)) {
        detail.samples = std::to_string(bits) + (floating ? "-bit float" : "-bit PCM");
        detail.channels = channels;
        detail.sampleRate = rate;
        detail.bits = bits;
        detail.floating = floating;
        return WaveRefusal::SampleSize;
    }
    if (channels > pf::kMaxWaveChannels || rate < pf::kMinWaveRate || rate > pf::kMaxWaveRate) {
        detail.channels = channels;
        detail.sampleRate = rate;
        detail.bits = bits;
        return WaveRefusal::Layout;
    }
    const int format = bits == 8 ? 1 : 2;
    const uint32_t frameSize = channels * (bits / 8u);
    if (data.dataOffset > UINT32_MAX) {
        return WaveRefusal::NotWave;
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
    return WaveRefusal::None;
}

} // namespace

pf::WaveRefusal pf::ReadWaveFileStatsWhy(const char* path, WaveFileStats& stats, WaveRefusalDetail* detail)
{
    WaveRefusalDetail unused;
    WaveRefusalDetail& said = detail ? *detail : unused;
    said = WaveRefusalDetail{};
    stats = WaveFileStats{};
    int fd = pf::OpenForReading(path);
    if (fd < 0) {
        return WaveRefusal::Unreadable;
    }
    WaveFileStats read;
    const WaveRefusal refusal = ParseHeader(fd, read, said);
    if (refusal == WaveRefusal::None) {
        stats = read;
        stats.ok = true;
    }
    pf::CloseFile(fd);
    return refusal;
}

void ReadWaveFileStats(const char* path, WaveFileStats& stats)
{
    pf::ReadWaveFileStatsWhy(path, stats);
}

void ReadWaveIntoFunctionTable(SGFunctionTable& table, const char* path, WaveFileStats* stats)
{
    WaveFileStats own;
    WaveFileStats& st = stats != nullptr ? *stats : own;
    ReadWaveFileStats(path, st);
    // Only 16-bit mono or stereo is understood; anything else would be misread.
    if (!st.ok || st.sampleFormat != 2 || st.channels > 2) {
        return;
    }
    const int fd = pf::OpenForReading(path);
    if (fd < 0) {
        return;
    }
    const uint32_t N = table.Count();
    float* entries = table.Data();
    const bool stereo = st.channels == 2;
    const uint32_t frameSamples = stereo ? 2 : 1;
    constexpr float kScale = 1.0f / 32768.0f;

    // Reads `frames` frames from the start of the data; what the file cannot deliver is silence.
    auto readFrames = [&](uint32_t frames) {
        std::vector<int16_t> s(static_cast<size_t>(frames) * frameSamples, 0);
        const size_t bytes = s.size() * 2;
        const long long got = pf::ReadAt(fd, s.data(), bytes, st.dataOffset);
        const size_t have = got > 0 ? static_cast<size_t>(got) / 2 : 0;
        std::fill(s.begin() + static_cast<std::ptrdiff_t>(have), s.end(), int16_t{0});
        for (auto& v : s) {
            v = static_cast<int16_t>(pf::GetLE16(reinterpret_cast<const uint8_t*>(&v)));
        }
        return s;
    };

    uint32_t n = 0;
    if (st.sampleRate == 44100.0) {
        n = std::min(N, st.frameCount);
        const auto s = readFrames(n);
        for (uint32_t i = 0; i < n; ++i) {
            entries[i] = stereo ? (s[2 * i] * kScale + s[2 * i + 1] * kScale) * 0.76f : s[i] * kScale;
        }
    } else {
        const double step = st.sampleRate / 44100.0;
        const uint64_t wanted = static_cast<uint64_t>(N * st.sampleRate / 44100.0) + 2;
        const uint32_t c = static_cast<uint32_t>(std::min<uint64_t>(wanted, st.frameCount));
        const auto s = readFrames(c);
        n = static_cast<uint32_t>(std::min<double>(c / step, N));
        double p = 0.0;
        for (uint32_t i = 0; i < n; ++i) {
            // Both frames stay within the c frames read, even where the file is shorter than asked.
            const uint32_t k = std::min(static_cast<uint32_t>(p), c - 1);
            const uint32_t k1 = std::min(k + 1, c - 1);
            const float f = static_cast<float>(p - k);
            if (stereo) {
                const float l = s[2 * k] + (s[2 * k1] - s[2 * k]) * f;
                const float r = s[2 * k + 1] + (s[2 * k1 + 1] - s[2 * k + 1]) * f;
                entries[i] = (l + r) * kScale * 0.76f;
            } else {
                entries[i] = (s[k] + (s[k1] - s[k]) * f) * kScale;
            }
            p += step;
        }
    }
    pf::CloseFile(fd);
    for (uint32_t i = n; i <= N; ++i) {
        entries[i] = 0.0f;
    }
}
