#pragma once
// The gain contraptions "MGain", "SGain", "QGain" and "OGain" scale 1, 2, 4 or 8 channels (inlet k
// to outlet k) by one common gain that glides linearly over one block (the first value after
// creation is taken at once); "Invert" turns one signal upside down. Every channel is computed,
// connected or not (an unconnected inlet gives silence).
//
// Threads: Process runs on the audio thread under the graph lock; the gain and its changed flag
// are written without a lock and taken at the next block.

#include "modules/effects/LoopedInlets.h"
#include "signal/SGSignalProcessor.h"
#include "signal/SGVInterp.h"

class PFGain : public SGSignalProcessor {
public:
    static constexpr double kMinGain = 0.0;
    static constexpr double kMaxGain = 4.0; // about +12 dB

    SGDoubleProperty gain{0.0};

    SGPropertyTable& GetPropertyTable() override;
    void Process() override;

protected:
    explicit PFGain(int channels) : SGSignalProcessor(nullptr, channels, channels) {}
    // Each class has a table description of its own.
    virtual SGStaticPropertyTable::ClassInfo& ClassInfo() = 0;

private:
    SGStaticPropertyTable table_;
    SGVInterp ramp_;
    pf::LoopedInlets<8> inlets_;
};

template <int Channels>
class PFGainOf final : public PFGain {
public:
    PFGainOf() : PFGain(Channels) {}

private:
    SGStaticPropertyTable::ClassInfo& ClassInfo() override
    {
        static SGStaticPropertyTable::ClassInfo info;
        return info;
    }
};

using PFMGain = PFGainOf<1>;
using PFSGain = PFGainOf<2>;
using PFQGain = PFGainOf<4>;
using PFOGain = PFGainOf<8>;

// Outlet 0 = -(inlet 0). No properties.
class PFInvert final : public SGSignalProcessor {
public:
    PFInvert() : SGSignalProcessor(nullptr, 1, 1) {}
    void Process() override;
};
