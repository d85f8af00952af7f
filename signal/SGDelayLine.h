#pragma once
// A ring buffer written one block at a time and read at a moving fractional position.
// The ring is a whole number of blocks long, so the write index wraps only between blocks, and a
// guard sample after its end (a copy of sample 0) lets a reader interpolate across the wrap.

#include <cstdint>

#include "signal/SGSignal.h"

class SGDelayLine {
public:
    // length = trunc(seconds x SGSampleRate) rounded down to whole blocks, plus two blocks
    explicit SGDelayLine(double seconds);
    ~SGDelayLine();
    SGDelayLine(const SGDelayLine&) = delete;
    SGDelayLine& operator=(const SGDelayLine&) = delete;

    uint32_t Length() const { return length_; }
    int32_t WriteIndex() const { return writeIndex_; }
    const float* Buffer() const { return buffer_; }

    void Clear();
    // Empty, with the write index back at the ring's start: as a new line.
    void Restart();
    // Writes one block at the write index and moves it on by a block.
    void Write(const SGSignal& signal);
    // The same in two steps, for a writer that computes the block in place: the SGBlockLength
    // samples the next block goes to, then the rest of Write once they are filled.
    float* BlockToWrite() { return buffer_ + writeIndex_; }
    void BlockWritten();
    // Reads one block starting delaySeconds behind the write index, the read head moving ratio
    // samples per sample; then moves delaySeconds by what the head gained on the writer, for the
    // next block. Callers keep delaySeconds x SGSampleRate >= SGBlockLength x ratio so the head
    // never passes the last written sample; whatever they pass, the read stays inside the ring.
    void ReadShifted(SGSignal& out, double& delaySeconds, double ratio) const;

private:
    uint32_t length_;
    int32_t writeIndex_ = 0;
    float* buffer_;
};
