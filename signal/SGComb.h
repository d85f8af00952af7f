#pragma once
// Interpolating feedback combs and allpasses whose delay and gain glide (SGVInterp ramps).
// The ring is a whole number of blocks plus one block long, written a sample at a time; the write
// index reaches the end only at a block end, and a guard sample after the end mirrors sample 0.

#include <cstdint>
#include <memory>

#include "signal/SGSignal.h"
#include "signal/SGVInterp.h"
#include "signal/VectorKernels.h"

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

    // Back to the state it was made in: an empty ring written from its start, and ramps never set
    // (the next target is taken at once).
    void Clear();

protected:
    // The reverb runs its four combs side by side over their rings.
    friend class ::SGCmixReverb;

    // Where a delay reads: c is the delay's whole samples plus one, back from the sample being
    // written, and weight that of the sample before (the delay kept within 1 .. length - 1).
    struct Tap {
        int32_t c;
        float weight;
    };
    Tap TapOf(double delaySamples) const;

    // Runs one block. perSampleDelay: the delay ramp steps every sample, else once for the block.
    // kind: what a sample writes to the output and to the ring (outGain for CombAdd).
    template <bool perSampleDelay, RecirculateKind kind>
    void Run(const SGSignal& in, SGSignal& out, float outGain = 0.0f);

    int32_t bufferLength_;
    int32_t writeIndex_ = 0;
    std::unique_ptr<float[]> buffer_;

private:
    static Tap TapAt(float delaySamples, float maximum);
    template <RecirculateKind kind>
    void RunGliding(const SGSignal& in, SGSignal& out, float outGain);
    template <RecirculateKind kind>
    void RunSteady(const SGSignal& in, SGSignal& out, float outGain);
    bool StepGainRamp(float (&gains)[SGBlockLength]);
    void RunStretches(RecirculateKind kind, float outGain, const float* x, float* y, int32_t w, uint32_t i, Tap tap,
                      const float* gains, float steadyGain);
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
