#pragma once
// The flanger's editor window: the sweep's range, rate and feedback, and the wet/dry mix.
//
// User-interface thread only.

#include "modules/effects/SweepFrm.h"

class TFlangerForm : public TSweepForm {
    Q_OBJECT

public:
    explicit TFlangerForm(PFContraption& contraption);
    KSDWSlider* WetnessSlider() const { return FourthSlider(); }
};
