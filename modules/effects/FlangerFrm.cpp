/*
 * Reuses the shared sweep form, supplying the fourth slider's label and property.
 */
#include "modules/effects/FlangerFrm.h"

TFlangerForm::TFlangerForm(PFContraption& contraption) : TSweepForm(contraption, 212, "Wet/dry mix:", "WetDryMix") {}
