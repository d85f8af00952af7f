#pragma once
// Helpers of the I/O contraption tests: WAVE files in a scratch folder, a test source pipe, and a
// graph with the pool's processors in it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/SoundfileDisk.h"
#include "platform/Clock.h"
#include "signal/SGDynSigContext.h"
#include "tests/support/LockedPipe.h"

namespace pf::iotest {

// The disk's clock for the tests that set it (SoundfileDisk::SetClock): it outlives every disk
// thread; the program's clock is back when the object that put it in use goes.
inline ManualMsClock& TestDiskClock()
{
    static ManualMsClock clock;
    return clock;
}
class DiskClockInUse {
public:
    DiskClockInUse() { SoundfileDisk::Instance().SetClock(TestDiskClock()); }
    ~DiskClockInUse() { SoundfileDisk::Instance().SetClock(SystemMsClock()); }
    DiskClockInUse(const DiskClockInUse&) = delete;
    DiskClockInUse& operator=(const DiskClockInUse&) = delete;
};

// A scratch folder removed with the object.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Writes a 16-bit PCM WAVE file with the interleaved samples.
void WriteWave(const std::string& path, int rate, int channels, const std::vector<int16_t>& samples);
// Reads the interleaved samples and format of a 16-bit PCM WAVE file written by WriteWave or the
// program's writer (44-byte header), once the disk thread has written everything sent to it.
struct WaveContents {
    int rate = 0;
    int channels = 0;
    std::vector<int16_t> samples;
};
WaveContents ReadWave(const std::string& path);

// A source with two outlets that writes a constant pair, or a ramp counting frames.
class TestSource final : public pf::test::LockedPipe {
public:
    explicit TestSource(SGDynSigContext* context) : LockedPipe(context, 0, 2) {}
    void Process() override;
    float left = 0.0f;
    float right = 0.0f;
    bool ramp = false;  // left = frame number / 32768 (wrapping), right = -left
    uint32_t frame = 0;
};

// A terminal pipe that reads two inlets and remembers their first samples.
class TestSink final : public pf::test::LockedPipe {
public:
    explicit TestSink(SGDynSigContext* context) : LockedPipe(context, 2, 0) {}
    void Process() override
    {
        first[0] = InletSignal(0)[0];
        first[1] = InletSignal(1)[0];
        ++blocks;
    }
    float first[2] = {};
    int blocks = 0;
};

} // namespace pf::iotest
