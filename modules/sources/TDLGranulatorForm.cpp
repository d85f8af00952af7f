/*
 * Leaves the whole window to TGrainDelayForm and adds no behaviour.
 */
#include "modules/sources/TDLGranulatorForm.h"

TDLGranulatorForm::TDLGranulatorForm(PFContraption& contraption) : TGrainDelayForm(contraption, 472, 173, {}) {}
