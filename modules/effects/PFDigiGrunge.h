#pragma once
// "DigiGrunge": a bit reducer and decimator. Each new sample is quantised to 2^(BitDepth - 1) x
// InputGain steps per unit (truncated toward zero, so inputs inside the first step give 0), scaled
// back, and held for Decimation samples (a fractional hold: at 2.5 new samples are taken 2 and 3
// samples apart by turns). The output level does not follow InputGain; it only moves the steps
// against the signal and, near 24 bits, where the step count's limit clips: quantised values
// stay within -(2^23 - 1) .. 2^23 steps, so the output stays within -8388607 / scale .. 8388608 /
// scale. Inputs too large for that, and inputs that are not numbers (taken as 0), are limited
// before they become whole numbers. The hold phase and the held sample run on through transport
// stops until the contraption is deleted or reset.
//
// Threads: Process runs on the audio thread under the graph lock; the properties are written
// without a lock and taken at the next block.

#include "modules/effects/LoopedInlets.h"
#include "signal/SGSignalProcessor.h"

class PFDigiGrunge final : public SGSignalProcessor {
public:
    static constexpr double kMaxInputGain = 2.0;
    static constexpr double kMinBitDepth = 1.0;
    static constexpr double kMaxBitDepth = 24.0;
    static constexpr double kMinDecimation = 1.0;
    static constexpr double kMaxDecimation = 100.0;
    // The quantised value's limits, in steps.
    static constexpr double kLowestStep = -8388607.0;
    static constexpr double kHighestStep = 8388608.0;

    PFDigiGrunge();

    SGPropertyTable& GetPropertyTable() override;
    void Process() override;
    // Back to a new reducer's state with the current properties: phase 0, nothing held.
    // (Transport starts and stops do not reset.)
    void Reset() override;

    SGDoubleProperty inputGain{1.0};
    SGDoubleProperty bitDepth{24.0};
    SGDoubleProperty decimation{1.0};

    double Scale() const { return scale_; }
    float Increment() const { return increment_; }

    // One input sample quantised: trunc(x x scale) limited to the step limits (a non-number gives
    // 0), times the reciprocal of the scale.
    static float Quantise(float x, double scale, double reciprocal);

private:
    void TakeScale();

    SGStaticPropertyTable table_;
    float phase_ = 0.0f;
    float increment_ = 1.0f;
    float held_ = 0.0f;
    double scale_ = 0.0;
    double reciprocal_ = 0.0;
    pf::LoopedInlets<1> inlets_;
};
