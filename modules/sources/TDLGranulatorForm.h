#pragma once
// The delay-line granulator's editor window: the shared granulator columns (TGrainDelayForm.h).
//
// User-interface thread only.

#include "modules/sources/TGrainDelayForm.h"

class TDLGranulatorForm final : public TGrainDelayForm {
    Q_OBJECT

public:
    explicit TDLGranulatorForm(PFContraption& contraption);
};
