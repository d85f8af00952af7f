#pragma once
// Level meters and the meter-and-clock ring that the audio thread fills and the main window's timer
// reads, and the 16-bit conversions of the device pairs that measure the peaks.

#include <array>
#include <cstdint>

namespace pf {

constexpr float kMeterDecay = 0.5952381f;  // per 256-frame block

struct MeterPair {
    float left = 0.0f;
    float right = 0.0f;
};

// One entry of the ring: the 16 meters, the transport and the clock at the block that stored it.
struct MeterAndClockSnapshot {
    std::array<MeterPair, 8> in{};
    std::array<MeterPair, 8> out{};
    bool playing = false;
    int songPosition = 0;  // whole ticks
    double tempo = 100.0;  // beats per minute
    bool chasing = false;
    uint32_t time = 0;     // milliseconds of the engine clock
    // The engine's count of transport changes when the entry was stored: an entry stored before
    // the last change shows a clock that is no longer so (TRealTimeEngine::TransportChanges).
    uint32_t transport = 0;
};

// One channel's meter: decays by a fixed factor per block and jumps up to a higher peak.
inline void UpdateMeter(float& meter, float peak)
{
    meter *= kMeterDecay;
    if (peak > meter)
        meter = peak;
}

// The ring of 60 snapshots. Written on the audio thread and read by the user-interface thread, both
// under the wave stream's lock.
class MeterAndClockRing {
public:
    static constexpr int kSize = 60;
    static constexpr int kInterval = 8;  // blocks between two snapshots

    MeterAndClockRing() = default;

    // Empties the ring: entry 0 holds zero meters, the given transport state and count of
    // transport changes, position 0, not chasing, time 0; the next block stores a snapshot.
    void Reset(bool playing, double tempo, uint32_t transport = 0);

    // Once per block: true when this block stores a snapshot (the first block after Reset and then
    // every 8th); the caller then fills the entry returned by Store.
    bool CountBlock()
    {
        const bool due = countdown_ == 0;
        if (due)
            countdown_ = kInterval;
        --countdown_;
        return due;
    }
    // Advances the write index and returns the entry to fill.
    MeterAndClockSnapshot& Store()
    {
        write_ = (write_ + 1) % kSize;
        return entries_[write_];
    }

    // The newest entry whose time is not later than `now` (wrap-safe), moving the read index on.
    const MeterAndClockSnapshot& Take(uint32_t now);

    int ReadIndex() const { return read_; }
    int WriteIndex() const { return write_; }

private:
    std::array<MeterAndClockSnapshot, kSize> entries_{};
    int read_ = 0;
    int write_ = 0;
    int countdown_ = 0;
};

// Reads 256 frames of a 16-bit device buffer into two float blocks (x 2^-15). `samples` points at
// the first frame; `channels` samples make one frame; the pair starts at `offset` when the buffer
// has more than 2 channels. Peaks are the largest magnitudes / 32766 (a sample of -32768 counts 0).
void ReadInputPair(const int16_t* samples, int offset, int channels, float* left, float* right,
                   float& peakLeft, float& peakRight);

// Writes 256 frames of two float blocks into a 16-bit device buffer at the channel offset: x 32767,
// truncated toward zero, limited to -32767..32767 (a value that is not a number writes 0). Peaks
// are the largest magnitudes written / 32768.
void WriteOutputPair(int16_t* samples, int offset, int channels, const float* left, const float* right,
                     float& peakLeft, float& peakRight);

// One float sample as the devices' 16-bit sample.
inline int16_t FloatToDeviceSample(float x)
{
    // Branch-free, so that block loops vectorise: not-a-number first becomes 0, then the clamp.
    float v = x * 32767.0f;
    v = v == v ? v : 0.0f;
    v = v < 32767.0f ? v : 32767.0f;
    v = v > -32767.0f ? v : -32767.0f;
    return static_cast<int16_t>(static_cast<int>(v));
}

} // namespace pf
