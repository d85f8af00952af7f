/*
 * Converts 16-bit device samples to float blocks and back while measuring peaks, and implements
 * the reset and read side of the snapshot ring. A conversion call handles one block of 256 frames
 * for one channel pair. In the ring, Store moves the write index ahead and Take follows it with
 * the read index, both starting at entry 0 after Reset.
 */
#include "engine/RealTimeEngMeters.h"

#include <algorithm>
#include <cstdlib>

#include "platform/Clock.h"
#include "signal/VectorKernels.h"

namespace pf {

namespace {
constexpr int kMeterFrames = 256;
}

void MeterAndClockRing::Reset(bool playing, double tempo, uint32_t transport)
{
    read_ = 0;
    write_ = 0;
    countdown_ = 0;
    // Clearing entry 0 is enough: with both indices at 0, Take reaches another entry only after
    // Store has handed it out for filling.
    MeterAndClockSnapshot& first = entries_[0];
    first = MeterAndClockSnapshot{};
    first.playing = playing;
    first.tempo = tempo;
    first.transport = transport;
}

const MeterAndClockSnapshot& MeterAndClockRing::Take(uint32_t now)
{
    // Stops at the first entry still in the future. With read index 3, write index 6 and only
    // entry 6 later than now, it returns entry 5; with nothing newer due, the same entry comes
    // back again.
    while (read_ != write_) {
        const int next = (read_ + 1) % kSize;
        if (!MsAtOrBefore(entries_[next].time, now))
            break;
        read_ = next;
    }
    return entries_[read_];
}

void ReadInputPair(const int16_t* samples, int offset, int channels, float* left, float* right,
                   float& peakLeft, float& peakRight)
{
    // With 4 channels and offset 2 this reads samples 2 and 3, then 6 and 7. Up to 2 channels the
    // offset is ignored.
    const int16_t* p = samples + (channels > 2 ? offset : 0);
    int16_t maxLeft = 0;
    int16_t maxRight = 0;
    for (int i = 0; i < kMeterFrames; ++i, p += channels) {
        const int16_t l = p[0];
        const int16_t r = p[1];
        left[i] = static_cast<float>(l) * 0.000030517578125f;
        right[i] = static_cast<float>(r) * 0.000030517578125f;
        // Magnitudes in 16 bits: the negation of -32768 stays negative and never counts.
        const int16_t ml = static_cast<int16_t>(l < 0 ? static_cast<uint16_t>(-static_cast<uint16_t>(l)) : l);
        const int16_t mr = static_cast<int16_t>(r < 0 ? static_cast<uint16_t>(-static_cast<uint16_t>(r)) : r);
        if (ml > maxLeft)
            maxLeft = ml;
        if (mr > maxRight)
            maxRight = mr;
    }
    peakLeft = static_cast<float>(maxLeft) / 32766.0f;
    peakRight = static_cast<float>(maxRight) / 32766.0f;
}

void WriteOutputPair(int16_t* samples, int offset, int channels, const float* left, const float* right,
                     float& peakLeft, float& peakRight)
{
    int16_t* p = samples + offset;
    int maxLeft = 0;
    int maxRight = 0;
    if (channels == 2) {
        // The common stereo device: one run of interleaved pairs.
        Kernels().stereoToPcm16(left, right, p, maxLeft, maxRight);
    } else {
        for (int i = 0; i < kMeterFrames; ++i, p += channels) {
            const int16_t l = FloatToDeviceSample(left[i]);
            const int16_t r = FloatToDeviceSample(right[i]);
            p[0] = l;
            p[1] = r;
            // Measured on the converted sample, so an input of 2.0 counts as 32767 and a NaN as 0.
            maxLeft = std::max(maxLeft, std::abs(static_cast<int>(l)));
            maxRight = std::max(maxRight, std::abs(static_cast<int>(r)));
        }
    }
    peakLeft = static_cast<float>(maxLeft) / 32768.0f;
    peakRight = static_cast<float>(maxRight) / 32768.0f;
}

} // namespace pf
