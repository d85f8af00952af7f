#pragma once
// Hand-made WAVE files for the soundfile tests: any header field can be set, extra chunks added
// anywhere, and sizes made to lie.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wavetest {

struct Chunk {
    std::string id;  // 4 characters
    std::vector<uint8_t> body;
    std::optional<uint32_t> statedSize;  // a size that lies
};

struct WaveShape {
    uint16_t tag = 1;
    uint16_t channels = 2;
    uint32_t rate = 44100;
    uint16_t bits = 16;
    std::optional<uint16_t> blockAlign;
    std::optional<uint32_t> byteRate;
    std::vector<uint8_t> fmtExtension;  // bytes appended to the 16-byte "fmt " body
    uint32_t fmtExtra = 0;  // zero bytes appended after those
    std::optional<uint32_t> fmtStatedSize;
    std::vector<uint8_t> data;
    std::optional<uint32_t> dataStatedSize;
    std::optional<uint32_t> riffStatedSize;
    std::vector<Chunk> before;  // between "WAVE" and "fmt "
    std::vector<Chunk> between; // between "fmt " and "data"
    std::vector<Chunk> after;   // after "data"
    bool omitFmt = false;
    bool omitData = false;
};

std::vector<uint8_t> BuildWave(const WaveShape& shape);

// The extension of an extensible "fmt " chunk (tag 0xFFFE): its size, the valid bits, a channel
// mask and the sub-format's GUID; PCM's unless another is given.
std::vector<uint8_t> Extension(uint16_t size, uint16_t validBits,
                               const std::vector<uint8_t>& subFormat = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                                        0x10, 0x00, 0x80, 0x00, 0x00, 0xAA,
                                                                        0x00, 0x38, 0x9B, 0x71});
std::vector<uint8_t> Samples16(const std::vector<int16_t>& samples);

// A temporary folder removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    const std::string& Dir() const { return dir_; }

private:
    std::string dir_;
};

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
// A plain 16-bit PCM WAVE file of the interleaved samples.
void WritePcm16(const std::string& path, uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples);
std::vector<uint8_t> ReadFile(const std::string& path);
uint32_t LE32At(const std::vector<uint8_t>& bytes, size_t offset);

} // namespace wavetest
