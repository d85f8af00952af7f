#include "modules/effects/PFDigiGrunge.h"

#include <cmath>

#include "signal/Recipes.h"

PFDigiGrunge::PFDigiGrunge() : SGSignalProcessor(nullptr, 1, 1) {}

void PFDigiGrunge::Reset()
{
    phase_ = 0.0f;
    held_ = 0.0f;
    MarkPropertiesChanged();
}

SGPropertyTable& PFDigiGrunge::GetPropertyTable()
{
    static SGStaticPropertyTable::ClassInfo classInfo;
    const SGPropertyUnits& abstract = SGAbstractUnits::Instance();
    return table_.Bind(classInfo, {
        {inputGain, "InputGain", SGGainUnits::Instance(), 0.0, kMaxInputGain, true},
        {bitDepth, "BitDepth", abstract, kMinBitDepth, kMaxBitDepth, true},
        {decimation, "Decimation", abstract, kMinDecimation, kMaxDecimation, true},
    });
}

float PFDigiGrunge::Quantise(float x, double scale, double reciprocal)
{
    double v = x * scale;
    // Limited while still a floating-point value: a whole number out of an int's range would be
    // undefined (in practice the most negative int, so a huge positive input would come out at
    // full negative scale).
    if (!(v >= kLowestStep))
        v = std::isnan(v) ? 0.0 : kLowestStep;
    else if (v > kHighestStep)
        v = kHighestStep;
    const int32_t q = static_cast<int32_t>(v); // toward zero
    return static_cast<float>(q * reciprocal);
}

void PFDigiGrunge::TakeScale()
{
    const double depth = pf::ClampedValue(bitDepth, kMinBitDepth, kMaxBitDepth);
    scale_ = std::exp2(depth - 1.0) * pf::ClampedValue(inputGain, 0.0, kMaxInputGain);
    reciprocal_ = scale_ > 0.0 ? 1.0 / scale_ : 0.0;
}

void PFDigiGrunge::Process()
{
    inlets_.Take(*this);
    // One of the two a block: a gain changed together with the depth is taken in the next block.
    if (bitDepth.TestAndClearChanged() || inputGain.TestAndClearChanged())
        TakeScale();
    if (decimation.TestAndClearChanged())
        increment_ = static_cast<float>(1.0 / pf::ClampedValue(decimation, kMinDecimation, kMaxDecimation));

    const float* x = inlets_.Inlet(0).Samples();
    float* y = OutletSignal(0).Samples();
    for (uint32_t i = 0; i < SGBlockLength; ++i) {
        phase_ += increment_;
        if (phase_ >= 1.0f) {
            phase_ -= 1.0f;
            held_ = Quantise(x[i], scale_, reciprocal_);
        }
        y[i] = held_;
    }
}
