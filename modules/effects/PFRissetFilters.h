#pragma once
// "RissetFilters": the input through a bank of band-pass filters spaced Spacing apart in
// frequency, gliding together, endlessly, Rate octaves a second up (positive) or down (negative).
// A ring of 50 filters holds the bank: the active ones run from the ring start upward, those below
// the top of Range, at most MaxFilters. A filter that glides out at one end of Range is replaced
// at the other end, and each filter's gain follows a bell over the logarithmic range (1 in the
// middle, about -84 dB at both ends), ramped over each block, so that the filtered sound seems to
// rise or fall for ever. With Rate 0 the glide and the gains stand still. Every block designs each
// active filter afresh from its frequency and FilterQ (the ring start's with q = FilterQ x 49 + 1,
// the others with FilterQ x 100 + 1); filters that drop out are silenced and come back fading in
// from 0 over a block. The input, with a little dither, is DC-blocked first.
//
// The values are read every block. A Range whose top lies below its bottom x Spacing is raised to
// that (and written back, so the window shows it). Frequencies are designed below the Nyquist
// frequency whatever Range and Spacing make of them, so the bank stays stable.
//
// Threads: Process runs on the audio thread under the graph lock; the properties are written
// without a lock and taken at the next block.

#include <array>

#include "modules/effects/LoopedInlets.h"
#include "signal/BandPassSection.h"
#include "signal/DCBlocker.h"
#include "signal/SGNoise.h"
#include "signal/SGSignalProcessor.h"
#include "signal/SGVInterp.h"

// One filter of the bank: its centre frequency, its band-pass section and its gain ramp.
struct PFRissetFilter {
    double frequency = 440.0;
    BandPassSection section;
    SGVInterp gain;

    PFRissetFilter() { section.Design(440.0, 1.0); }
    // The section over `in`, times the ramped gain, into `out` (replacing) or onto it (adding).
    void ProcessReplace(const SGSignal& in, SGSignal& out);
    void ProcessAdd(const SGSignal& in, SGSignal& out);
};

class PFRissetFilters final : public SGSignalProcessor {
public:
    static constexpr int kRingSize = 50;
    static constexpr double kMaxRate = 5.0; // octaves a second, either way
    static constexpr double kMinSpacing = 1.0005777895065548; // one cent
    static constexpr double kMaxSpacing = 4.0;
    static constexpr double kMinFrequency = 20.0;
    static constexpr double kMaxFrequency = 10000.0;
    // The highest centre a filter is designed at.
    static constexpr double kHighestDesign = 20000.0;

    PFRissetFilters();

    SGPropertyTable& GetPropertyTable() override;
    void Process() override;
    // Back to a new bank's state with the current properties: the filters at 100, 200 .. 5000 Hz
    // at rest and never gained, the ring start at 0, a rested blocker, the dither from its seed.
    // (Transport starts and stops do not reset.)
    void Reset() override;

    SGDoubleProperty rate{0.1};
    SGDoubleProperty spacing{1.5};
    SGRangeProperty range{80.0f, 4000.0f};
    SGIntProperty maxFilters{10};
    SGDoubleProperty filterQ{0.2};

    int RingStart() const { return ringStart_; }
    int ActiveCount() const { return active_; }
    // The filter at a place in ring order, counted from the ring start.
    const PFRissetFilter& Filter(int fromStart) const { return ring_[Index(ringStart_ + fromStart)]; }

private:
    static std::size_t Index(int i) { return static_cast<std::size_t>(((i % kRingSize) + kRingSize) % kRingSize); }
    PFRissetFilter& At(int i) { return ring_[Index(i)]; }
    void StartRing();
    // Steps 1 to 4 of a block: the range, the lowest filter, the series above it and the
    // extension below it; answers the number of active filters.
    int PlaceFilters(float low, float high, double spacing, int most);
    void Glide(float low, float high, double spacing, int count);

    SGStaticPropertyTable table_;
    SGSignal work_;
    std::array<PFRissetFilter, kRingSize> ring_;
    int ringStart_ = 0;
    int active_ = 0;
    SGNoise dither_;
    DCBlockerState blocker_;
    pf::LoopedInlets<1> inlets_;
};
