/*
 * Builds two labelled slider rows 26 pixels apart and binds each slider to its property by name.
 */
#include "modules/effects/NastyReverbFrm.h"

#include "controls/KSDWSlider.h"
#include "modules/effects/FormParts.h"

namespace {

// Position, width and scale are fixed here so that both rows line up; only the height in the
// window and the range differ between them.
KSDWSlider* AddReverbSlider(TContraptionForm& form, int y, double min, double max)
{
    auto* slider = form.Add<KSDWSlider>(78, y, 126, 22);
    slider->SetOrientation(soHorizontal);
    slider->SetScale(scLinear);
    slider->SetMin(min);
    slider->SetMax(max);
    return slider;
}

} // namespace

TNastyReverbForm::TNastyReverbForm(PFContraption& contraption) : TContraptionForm(contraption)
{
    SetClientSize(212, 73);
    pf::AddLabel(*this, 6, 24, 70, 14, "Reverb time:");
    pf::AddLabel(*this, 6, 50, 70, 14, "Wet/dry mix:");
    reverbTime_ = AddReverbSlider(*this, 20, 0.1, 10.0);
    wetness_ = AddReverbSlider(*this, 46, 0.0, 1.0);
    BindSlider(reverbTime_, "ReverbTime");
    BindSlider(wetness_, "WetDryMix");
}
