#pragma once
// "RingAM": inlet 0 (the carrier) multiplied by a modulator. With inlet 1 connected the modulator
// is that inlet; otherwise it is an internal sine at Frequency, bipolar for ring modulation (AM
// false) or shifted into 0 .. 1 for amplitude modulation (AM true: (1 + sin) / 2). Each input gets
// a little dither and passes a DC blocker of its own (corner near 2.4 Hz) before the product, so a
// DC offset on either input does not come through. With inlet 1 connected AM and Frequency change
// nothing and the oscillator stands still. The oscillator's phase and the blockers' states run on
// through transport stops until the contraption is deleted or reset.
//
// Threads: Process runs on the audio thread under the graph lock; the two properties are written
// without a lock by the user interface, presets, MIDI and automation and taken at the next block.

#include "modules/effects/LoopedInlets.h"
#include "signal/DCBlocker.h"
#include "signal/SGFunctionTable.h"
#include "signal/SGNoise.h"
#include "signal/SGOscillator.h"
#include "signal/SGSignalProcessor.h"

class PFRingAM final : public SGSignalProcessor {
public:
    static constexpr double kMinFrequency = 20.0;
    static constexpr double kMaxFrequency = 1500.0;
    static constexpr uint32_t kTableLength = 1024;

    PFRingAM();

    SGPropertyTable& GetPropertyTable() override;
    void Process() override;
    // Back to a new modulator's state with the current properties: the oscillator from phase 0,
    // rested blockers, the dither from its seed. (Transport starts and stops do not reset.)
    void Reset() override;

    SGDoubleProperty frequency{440.0};
    SGBoolProperty am{false};

    const SGOscillator& Oscillator() const { return oscillator_; }

private:
    // dither + x, then the blocker, into s.
    void Condition(const SGSignal& x, DCBlockerState& state, SGSignal& s);

    SGStaticPropertyTable table_;
    SGSignal work_;
    DCBlockerState carrierBlocker_;
    DCBlockerState modulatorBlocker_;
    SGFunctionTable sine_{kTableLength};
    SGOscillator oscillator_{&sine_};
    SGNoise dither_;
    pf::LoopedInlets<1> inlets_;
};
