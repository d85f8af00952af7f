#pragma once
// "MParaEQ" and "SParaEQ": four-band parametric equalisers, one channel or two. Each channel runs,
// in series, a high shelf, a low shelf and two peaking bands, each with its own frequency and gain
// (the peaking bands also a bandwidth in Hz), after a little dither and a DC blocker on the input.
// At 0 dB every band passes the signal unchanged. A changed property recomputes its band's
// coefficients at the start of the next block, in full at once (nothing glides). The two channels
// of the stereo type share the coefficients and the dither source (left block drawn first) but keep
// their own filter states: nothing crosses from one channel to the other. Filter and blocker
// states run on through transport stops until the contraption is deleted or reset.
//
// The bandwidths start at 20 Hz, below the 85 Hz the controls reach; a new equaliser uses 20 Hz as
// it stands.
//
// Threads: Process runs on the audio thread under the graph lock; the properties are written
// without a lock and taken at the next block.

#include <array>

#include "modules/effects/LoopedInlets.h"
#include "signal/DCBlocker.h"
#include "signal/SGNoise.h"
#include "signal/SGSignalProcessor.h"

// A peaking band: half the sum of the input and a second-order allpass around the centre, weighted
// (1 + K) and (1 - K). Coefficients in double precision, states in single precision.
struct ParaEQPeakSection {
    double a = 0.0;  // the allpass coefficient, from the bandwidth
    double c = -1.0; // -cos w0, from the centre frequency
    double K = 1.0;  // the linear gain
    double p0 = 1.0, p1 = 0.0, p2 = 0.0;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

    void SetCentre(double hz);
    void SetBandwidth(double hz);
    void SetGain(double decibels);
    // p0, p1, p2 from a, c and K.
    void TakeNumerators();
    // y = p0 x + p1 (x1 - y1) + p2 x2 - a y2, in place.
    void Process(SGSignal& signal);
    void ClearState() { x1 = x2 = y1 = y2 = 0.0f; }
};

// A shelf: the gain A^2 below (low shelf) or above (high shelf) the corner, A at the corner.
struct ParaEQShelfSection {
    double A = 1.0;
    double beta = 1.4142135623730951;
    double cosW0 = 1.0, sinW0 = 0.0;
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0; // divided by a0
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

    void SetCorner(double hz);
    void SetGain(double decibels);
    void TakeLowShelf();
    // As the low shelf mirrored, with the sine term also weighted by A.
    void TakeHighShelf();
    // y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2, in place.
    void Process(SGSignal& signal);
    void ClearState() { x1 = x2 = y1 = y2 = 0.0f; }
};

class PFMonoParametric : public SGSignalProcessor {
public:
    static constexpr double kMaxGain = 30.0; // dB either way
    static constexpr double kMinBandwidth = 85.0;
    static constexpr double kMaxBandwidth = 2000.0;
    static constexpr double kStartBandwidth = 20.0;

    PFMonoParametric();

    SGPropertyTable& GetPropertyTable() override;
    void Process() override;
    // Back to a new equaliser's state with the current properties: filter and blocker states at
    // rest, the dither from its seed. (Transport starts and stops do not reset.)
    void Reset() override;

    SGDoubleProperty hsCutoffFrequency{10000.0};
    SGDoubleProperty hsGain{0.0};
    SGDoubleProperty bp1CenterFrequency{1000.0};
    SGDoubleProperty bp1Bandwidth{kStartBandwidth};
    SGDoubleProperty bp1Gain{0.0};
    SGDoubleProperty bp2CenterFrequency{500.0};
    SGDoubleProperty bp2Bandwidth{kStartBandwidth};
    SGDoubleProperty bp2Gain{0.0};
    SGDoubleProperty lsCutoffFrequency{100.0};
    SGDoubleProperty lsGain{0.0};

    // The sections of a channel: high shelf, low shelf, the two peaking bands.
    struct Channel {
        DCBlockerState blocker;
        ParaEQShelfSection high, low;
        ParaEQPeakSection peak1, peak2;
    };
    const Channel& ChannelState(int k) const { return channels_[static_cast<std::size_t>(k)]; }

protected:
    explicit PFMonoParametric(int channels);

private:
    void TakeChangedProperties();

    SGStaticPropertyTable table_;
    int channelCount_;
    std::array<Channel, 2> channels_;
    SGNoise dither_;
    pf::LoopedInlets<2> inlets_;
};

class PFStereoParametric final : public PFMonoParametric {
public:
    PFStereoParametric() : PFMonoParametric(2) {}
};
