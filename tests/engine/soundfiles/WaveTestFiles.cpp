/*
 * Builds WAVE images in memory, byte by byte, and moves them to and from disk. BuildWave lays out
 * the chunks in file order through PutChunk, which rests on the little-endian writers Put16 and
 * Put32, and fills in the RIFF size last. A stated size changes only the number in a header, never
 * the bytes that follow, which is how a file comes to lie about itself. WritePcm16 joins
 * Samples16, BuildWave and WriteFile for tests that just need a valid file.
 */
#include "WaveTestFiles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace wavetest {

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// id must have at least 4 characters, as exactly 4 are copied without a check.
void PutChunk(std::vector<uint8_t>& out, const std::string& id, const std::vector<uint8_t>& body,
              std::optional<uint32_t> stated)
{
    out.insert(out.end(), id.begin(), id.begin() + 4);
    Put32(out, stated.value_or(static_cast<uint32_t>(body.size())));
    out.insert(out.end(), body.begin(), body.end());
    // Chunks start at even offsets. The pad byte follows the real body length and is not counted
    // in the size: a 7-byte body states 7 and takes 16 bytes with its header.
    if (body.size() & 1) {
        out.push_back(0);
    }
}

} // namespace

// size is written as given and not checked against what follows. With a 16-byte GUID, 22 is the
// true value: 2 + 4 + 16.
std::vector<uint8_t> Extension(uint16_t size, uint16_t validBits, const std::vector<uint8_t>& subFormat)
{
    std::vector<uint8_t> e;
    Put16(e, size);
    Put16(e, validBits);
    Put32(e, 0x3);  // front left and right
    e.insert(e.end(), subFormat.begin(), subFormat.end());
    return e;
}

std::vector<uint8_t> BuildWave(const WaveShape& s)
{
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const auto& c : s.before) {
        PutChunk(out, c.id, c.body, c.statedSize);
    }
    if (!s.omitFmt) {
        std::vector<uint8_t> fmt;
        // 2 channels of 16 bits give 4.
        const uint16_t align = s.blockAlign.value_or(static_cast<uint16_t>(s.channels * s.bits / 8));
        Put16(fmt, s.tag);
        Put16(fmt, s.channels);
        Put32(fmt, s.rate);
        Put32(fmt, s.byteRate.value_or(s.rate * align));
        Put16(fmt, align);
        Put16(fmt, s.bits);
        fmt.insert(fmt.end(), s.fmtExtension.begin(), s.fmtExtension.end());
        fmt.resize(fmt.size() + s.fmtExtra, 0);
        PutChunk(out, "fmt ", fmt, s.fmtStatedSize);
    }
    for (const auto& c : s.between) {
        PutChunk(out, c.id, c.body, c.statedSize);
    }
    if (!s.omitData) {
        PutChunk(out, "data", s.data, s.dataStatedSize);
    }
    for (const auto& c : s.after) {
        PutChunk(out, c.id, c.body, c.statedSize);
    }
    // The size leaves out the first 8 bytes: 4044 bytes in all give 4036. It can only be set now,
    // when all chunks are in place.
    const uint32_t riff = s.riffStatedSize.value_or(static_cast<uint32_t>(out.size() - 8));
    for (int i = 0; i < 4; ++i) {
        out[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
    }
    return out;
}

std::vector<uint8_t> Samples16(const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> out;
    for (int16_t v : samples) {
        Put16(out, static_cast<uint16_t>(v));
    }
    return out;
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "pf-wave-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated buffer.
    if (::mkdtemp(buf.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    dir_ = buf.data();
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The overload with an error code does not throw on a failed removal, which matters in a
    // destructor.
    std::filesystem::remove_all(dir_, ec);
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, not an exception.
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t LE32At(const std::vector<uint8_t>& b, size_t o)
{
    // at() throws when fewer than 4 bytes remain. The casts come before the shifts because a byte
    // would otherwise be promoted to a signed int.
    return static_cast<uint32_t>(b.at(o)) | (static_cast<uint32_t>(b.at(o + 1)) << 8) |
           (static_cast<uint32_t>(b.at(o + 2)) << 16) | (static_cast<uint32_t>(b.at(o + 3)) << 24);
}

void WritePcm16(const std::string& path, uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples)
{
    WaveShape shape;
    shape.channels = channels;
    shape.rate = rate;
    shape.data = Samples16(samples);
    WriteFile(path, BuildWave(shape));
}

} // namespace wavetest
