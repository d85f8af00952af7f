#pragma once
// The phaser's editor window: the sweep's range, rate and feedback, and the depth.
//
// User-interface thread only.

#include "modules/effects/SweepFrm.h"

class TPhaserForm : public TSweepForm {
    Q_OBJECT

public:
    explicit TPhaserForm(PFContraption& contraption);
    KSDWSlider* DepthSlider() const { return FourthSlider(); }
};
