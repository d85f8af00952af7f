#pragma once
// The nebuliser's editor window: the shared granulator columns (TGrainDelayForm.h), then the
// grains' filter frequency range (logarithmic) and sharpness range.
//
// User-interface thread only.

#include "modules/sources/TGrainDelayForm.h"

class TNebuliserForm final : public TGrainDelayForm {
    Q_OBJECT

public:
    explicit TNebuliserForm(PFContraption& contraption);

    KSRangeSlider* FilterFrequencySlider() const { return OwnSlider(0); }
    KSRangeSlider* FilterQSlider() const { return OwnSlider(1); }
};
