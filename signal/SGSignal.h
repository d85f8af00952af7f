#pragma once
// One block of audio: the unit every connection of the graph carries.

#include <cstdint>

// Frames per processing block and frames per second; fixed for the whole program.
inline constexpr uint32_t SGBlockLength = 256;
inline constexpr double SGSampleRate = 44100.0;

namespace pf {

// Blocks per second (172.265625), one block's duration in milliseconds (about 5.805), and frames
// per millisecond (44.1).
inline constexpr double kBlockRate = SGSampleRate / SGBlockLength;
inline constexpr double kBlockMs = SGBlockLength * 1000.0 / SGSampleRate;
inline constexpr double kFramesPerMs = SGSampleRate / 1000.0;

// Song time is counted in ticks, 24 a beat and 4 beats a bar; the tempo is held as samples per
// tick: samples per tick = sample rate / (beats a minute / 60 x ticks a beat).
inline constexpr double kTicksPerBeat = 24.0;
inline constexpr double kTicksPerBar = 4.0 * kTicksPerBeat;
inline constexpr double SamplesPerTick(double beatsPerMinute)
{
    return SGSampleRate / (beatsPerMinute / 60.0 * kTicksPerBeat);
}
inline constexpr double TempoOfSamplesPerTick(double samplesPerTick)
{
    return SGSampleRate / samplesPerTick * 60.0 / kTicksPerBeat;
}

// Pi to seven decimals, as the sounds and motions stored in documents were made with it: function
// tables lay out their partials, spline paths their angles and controllers their smoothing with
// this value, so that documents sound and move as they always have. Other formulas take the full
// value (std::numbers::pi).
inline constexpr double kTruncatedPi = 3.1415926;

} // namespace pf

// One block of SGBlockLength float samples, owned by the object. The block operations run over
// the whole block and read sample i of every operand before writing sample i of the target, so a
// signal may be its own operand. Processing code reaches the samples directly as an array.
class SGSignal {
public:
    SGSignal();                            // contents not cleared
    explicit SGSignal(float value);        // filled with value
    SGSignal(const SGSignal& other);       // copy of other's samples
    ~SGSignal();

    // Assignment copies samples; the block pointers stay.
    SGSignal& operator=(const SGSignal& other);
    SGSignal& operator=(float value);

    SGSignal& operator+=(const SGSignal& other);
    SGSignal& operator+=(float value);
    SGSignal& operator-=(const SGSignal& other);
    SGSignal& operator-=(float value);
    SGSignal& operator*=(const SGSignal& other);
    SGSignal& operator*=(float value);
    SGSignal& operator/=(const SGSignal& other); // no test for zero
    SGSignal& operator/=(float value);

    // this[i] += other[i] x gain
    SGSignal& MultiplyAdd(const SGSignal& other, float gain);
    SGSignal& MultiplyAdd(float gain, const SGSignal& other) { return MultiplyAdd(other, gain); }
    // this[i] += a[i] x b[i]
    SGSignal& MultiplyAdd(const SGSignal& a, const SGSignal& b);
    // this[i] = other[i] x gain
    SGSignal& Multiply(const SGSignal& other, float gain);
    SGSignal& Multiply(float gain, const SGSignal& other) { return Multiply(other, gain); }
    // this[i] = a[i] x b[i]
    SGSignal& Multiply(const SGSignal& a, const SGSignal& b);

    float* Samples() { return data_; }
    const float* Samples() const { return data_; }
    float& operator[](uint32_t i) { return data_[i]; }
    const float& operator[](uint32_t i) const { return data_[i]; }

    // The shared block of zeros behind SGSilentSignal.
    static constexpr const SGSignal& SharedSilence() { return silent_; }

private:
    struct SharedTag {};
    constexpr SGSignal(SharedTag, float* zeros) : data_(zeros) {}

    // The shared block of zeros: constant-initialised, so its address and contents are valid
    // before any other static object is built.
    static const SGSignal silent_;

    float* data_;
};

// The one shared signal of zeros that every unconnected inlet reads. Its samples live in
// read-only memory: nothing may write into it (a stray write faults at once). Processors learn
// that an inlet is unconnected by comparing its signal's address with &SGSilentSignal.
extern const SGSignal& SGSilentSignal;
