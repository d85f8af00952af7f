/*
 * Builds one window that suits each gain type, because it binds only the property named "Gain".
 */
#include "modules/effects/GainsFrm.h"

#include "modules/effects/FormParts.h"

TGainForm::TGainForm(PFContraption& contraption) : TContraptionForm(contraption)
{
    SetClientSize(126, 63);
    pf::AddLabel(*this, 0, 21, 28, 13, "Gain:");
    gainKnob_ = pf::AddKnob(*this, 25, 25);
    BindKnob(gainKnob_, "Gain"); // the knob takes the property's range, 0 .. 4
}
