/*
 * Lays out three knobs and a horizontal fader in a fixed-size window, then binds each to its named
 * property.
 */
#include "modules/effects/CrossfaderFrm.h"

#include "controls/KSDWSlider.h"
#include "modules/effects/FormParts.h"

TCrossfaderForm::TCrossfaderForm(PFContraption& contraption) : TContraptionForm(contraption)
{
    SetClientSize(292, 74);
    pf::AddLabel(*this, 0, 20, 42, 13, "Master", Qt::AlignHCenter); // centred over the master knob
    pf::AddLabel(*this, 41, 20, 56, 13, "1 & 2", Qt::AlignHCenter);
    pf::AddLabel(*this, 241, 20, 56, 13, "3 & 4", Qt::AlignHCenter);
    masterKnob_ = pf::AddKnob(*this, 3, 34);
    knob1_ = pf::AddKnob(*this, 51, 34);
    fader_ = Add<KSDWSlider>(96, 34, 144, 35);
    fader_->SetOrientation(soHorizontal);
    // The 0 to 1 range is in place before the fader is bound to Fade below.
    fader_->SetMin(0.0);
    fader_->SetMax(1.0);
    knob2_ = pf::AddKnob(*this, 251, 34);

    BindSlider(fader_, "Fade");
    // knob1_ is side A and knob2_ is side B, matching TrimAKnob and TrimBKnob.
    BindKnob(knob1_, "TrimA");
    BindKnob(knob2_, "TrimB");
    BindKnob(masterKnob_, "MasterGain");
}
