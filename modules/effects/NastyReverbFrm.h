#pragma once
// The editor window of the reverb: two horizontal sliders, the reverb time (0.1 .. 10 s) and the
// wet/dry mix, each bound to its property.
//
// User-interface thread only.

#include "controls/TContraptionForm.h"

class KSDWSlider;

class TNastyReverbForm : public TContraptionForm {
    Q_OBJECT

public:
    explicit TNastyReverbForm(PFContraption& contraption);

    KSDWSlider* ReverbTimeSlider() const { return reverbTime_; }
    KSDWSlider* WetnessSlider() const { return wetness_; }

private:
    KSDWSlider* reverbTime_;
    KSDWSlider* wetness_;
};
