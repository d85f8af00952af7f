/*
 * Records a signal block by block in a ring and plays it back at a variable speed. Writing fills a
 * block, then moves the write index on; reading starts from that index and hands the updated delay
 * back to the caller.
 */
#include "signal/SGDelayLine.h"

#include <cmath>
#include <cstring>

#include "platform/SGOpt.h"

namespace {

uint32_t DelayLineLength(double seconds)
{
    double samples = std::trunc(seconds * SGSampleRate);
    if (!(samples > 0.0))
        samples = 0.0;
    // The cap keeps the cast below defined and the length within the write index's int32_t.
    if (samples > 1.0e9)
        samples = 1.0e9;
    const uint32_t whole = static_cast<uint32_t>(samples) / SGBlockLength * SGBlockLength;
    return whole + 2 * SGBlockLength;
}

} // namespace

SGDelayLine::SGDelayLine(double seconds)
    : length_(DelayLineLength(seconds)), buffer_(new float[length_ + 1u]())
{
}

SGDelayLine::~SGDelayLine()
{
    delete[] buffer_;
}

void SGDelayLine::Clear()
{
    std::memset(buffer_, 0, sizeof(float) * (length_ + 1u));
}

void SGDelayLine::Restart()
{
    Clear();
    writeIndex_ = 0;
}

void SGDelayLine::Write(const SGSignal& signal)
{
    std::memcpy(BlockToWrite(), signal.Samples(), sizeof(float) * SGBlockLength);
    BlockWritten();
}

void SGDelayLine::BlockWritten()
{
    // Writing changes sample 0 only with the ring's first block, so only then does the guard need
    // a new copy.
    if (writeIndex_ == 0)
        buffer_[length_] = buffer_[0];
    writeIndex_ += SGBlockLength;
    if (writeIndex_ >= static_cast<int32_t>(length_))
        writeIndex_ = 0;
}

void SGDelayLine::ReadShifted(SGSignal& out, double& delaySeconds, double ratio) const
{
    const double length = length_;
    double position = writeIndex_ - delaySeconds * SGSampleRate;
    // At ratio 2 the head covers two blocks while the writer adds one, so the delay shrinks by one
    // block.
    delaySeconds -= (ratio - 1.0) * (SGBlockLength / SGSampleRate);
    if (!(position >= 0.0 && position < length)) {
        position = std::fmod(position, length);
        if (position < 0.0)
            position += length;
        if (!(position >= 0.0 && position < length))
            position = 0.0; // not a number
    }
    // With steps shorter than the ring, one addition or subtraction per sample is enough to wrap.
    if (!(ratio > -length && ratio < length))
        ratio = 1.0; // a step that cannot be a read speed
    float* out_ = out.Samples();
    for (uint32_t i = 0; i < SGBlockLength; ++i) {
        out_[i] = SGInterpLookup(buffer_, static_cast<float>(position));
        position += ratio;
        if (position >= length)
            position -= length;
        else if (position < 0.0)
            position += length;
    }
}
