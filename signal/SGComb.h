#pragma once
// Interpolating feedback combs and allpasses whose delay and gain glide (SGVInterp ramps).
// The ring is a whole number of blocks plus one block long, written a sample at a time; the write
// index reaches the end only at a block end, and a guard sample after the end mirrors sample 0.

#include <cstdint>

#include "signal/SGSignal.h"
#include "signal/SGVInterp.h"

class SGCmixReverb;

namespace pf {

// What combs and allpasses share: the ramps and the ring.
class RecirculatingDelay {
public:
    explicit RecirculatingDelay(double maximumSeconds);
    ~RecirculatingDelay();
    RecirculatingDelay(const RecirculatingDelay&) = delete;
    RecirculatingDelay& operator=(const RecirculatingDelay&) = delete;

    double frequency = 440.0; // kept for users, who set delay to SGSampleRate / frequency samples
    SGVInterp delay;          // in samples; kept within 1 .. buffer length - 1 when read
    SGVInterp gain;

    int32_t BufferLength() const { return bufferLength_; }
    int32_t WriteIndex() const { return writeIndex_; }

protected:
    // The reverb runs its four combs side by side over their rings.
    friend class ::SGCmixReverb;

    // Runs one block. perSampleDelay: the delay ramp steps every sample, else once for the block.
    // body(x, delayed, g, y) writes the output sample y and returns the value for the ring.
    template <bool perSampleDelay, typename Body>
    void Run(const SGSignal& in, SGSignal& out, Body body);

    int32_t bufferLength_;
    int32_t writeIndex_ = 0;
    float* buffer_;
};

} // namespace pf

class SGComb : public pf::RecirculatingDelay {
public:
    explicit SGComb(double maximumSeconds) : RecirculatingDelay(maximumSeconds) {}

    void Process(const SGSignal& in, SGSignal& out);                // out = delayed
    void ProcessAdd(const SGSignal& in, SGSignal& out, float gain); // out += gain x delayed
    void ProcessBlockDelay(const SGSignal& in, SGSignal& out);      // delay ramp stepped per block
};

class SGAllpass : public pf::RecirculatingDelay {
public:
    explicit SGAllpass(double maximumSeconds) : RecirculatingDelay(maximumSeconds) {}

    void Process(const SGSignal& in, SGSignal& out);           // out = delayed (1 - g^2) - in
    void ProcessAdd(const SGSignal& in, SGSignal& out);        // out += delayed (1 - g^2) - in
    void ProcessBlockDelay(const SGSignal& in, SGSignal& out); // delay ramp stepped per block
};
