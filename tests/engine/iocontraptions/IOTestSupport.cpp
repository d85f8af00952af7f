/*
 * Writes small 16-bit WAVE files for the tests, reads them back, and fills the blocks of the test
 * source. WriteWave and ReadWave share one fixed layout, a 44-byte header with the interleaved
 * samples right behind it. ReadWave takes each value from its fixed offset and doesn't search for
 * chunks, so a change to the header on one side needs the same change on the other.
 */
#include "IOTestSupport.h"

#include "engine/SoundfileDisk.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>

namespace pf::iotest {

ScratchDir::ScratchDir()
{
    std::random_device seed;
    path_ = std::filesystem::temp_directory_path() / ("pf-io-" + std::to_string(seed()) + std::to_string(seed()));
    std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    // With an error_code, a file that can't be deleted doesn't throw out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

namespace {
void Put32(std::string& s, uint32_t v)
{
    // Lowest byte first, whatever the host's own order: 0x1234 becomes 34 12 00 00.
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void Put16(std::string& s, uint16_t v)
{
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}
uint32_t Get32(const std::string& s, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(s[at + i]);
    return v;
}
} // namespace

void WriteWave(const std::string& path, int rate, int channels, const std::vector<int16_t>& samples)
{
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::string h = "RIFF";
    // The RIFF size leaves out the first 8 bytes of the file, so it is 44 - 8 = 36 plus the data.
    Put32(h, 36 + dataBytes);
    h += "WAVEfmt ";
    Put32(h, 16);
    Put16(h, 1);
    Put16(h, static_cast<uint16_t>(channels));
    Put32(h, static_cast<uint32_t>(rate));
    Put32(h, static_cast<uint32_t>(rate * channels * 2));
    Put16(h, static_cast<uint16_t>(channels * 2));
    Put16(h, 16);
    h += "data";
    Put32(h, dataBytes);
    std::ofstream out(path, std::ios::binary);
    out.write(h.data(), static_cast<std::streamsize>(h.size()));
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(dataBytes));
}

WaveContents ReadWave(const std::string& path)
{
    // What was recorded is written by the disk thread: read the file once it has written it all.
    SoundfileDisk::Instance().WaitIdle();
    std::ifstream in(path, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    WaveContents w;
    // A missing or cut-off file gives rate 0, no channels and no samples; tests see it as a wrong
    // sample count.
    if (s.size() < 44)
        return w;
    w.channels = static_cast<uint8_t>(s[22]) | (static_cast<uint8_t>(s[23]) << 8);
    w.rate = static_cast<int>(Get32(s, 24));
    const uint32_t dataBytes = Get32(s, 40);
    // Takes the smaller of the size in the header and the bytes present, so a short file isn't
    // read past its end: 2000 bytes announced but 1000 present give 500 samples.
    const size_t n = std::min<size_t>(dataBytes, s.size() - 44) / 2;
    w.samples.resize(n);
    std::memcpy(w.samples.data(), s.data() + 44, n * 2);
    return w;
}

void TestSource::Process()
{
    SGSignal& l = OutletSignal(0);
    SGSignal& r = OutletSignal(1);
    // The frame count carries on from block to block, so the ramp has no step at a block's start;
    // frame 16384 gives 0.5 and -0.5.
    for (uint32_t i = 0; i < SGBlockLength; ++i, ++frame) {
        if (ramp) {
            l[i] = static_cast<float>(frame % 32768) / 32768.0f;
            r[i] = -l[i];
        } else {
            l[i] = left;
            r[i] = right;
        }
    }
}

} // namespace pf::iotest
