#pragma once
// The editor window of the bit reducer: three horizontal sliders, the input gain (0 .. 2), the bit
// depth (1 .. 24, linear) and the decimation (1 .. 100, logarithmic), each bound to its property.
//
// User-interface thread only.

#include "controls/TContraptionForm.h"

class KSDWSlider;

class TDigiGrunge : public TContraptionForm {
    Q_OBJECT

public:
    explicit TDigiGrunge(PFContraption& contraption);

    KSDWSlider* InputGainSlider() const { return inputGain_; }
    KSDWSlider* BitDepthSlider() const { return bitDepth_; }
    KSDWSlider* DecimationSlider() const { return decimation_; }

private:
    KSDWSlider* inputGain_;
    KSDWSlider* bitDepth_;
    KSDWSlider* decimation_;
};
