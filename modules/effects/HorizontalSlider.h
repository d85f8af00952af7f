#pragma once
// A horizontal KSDWSlider 22 pixels high on a given scale and range, as the effect windows that
// stack one slider per row place them (the binding later gives it the property's range).
// User-interface thread.

#include "controls/KSDWSlider.h"
#include "controls/TContraptionForm.h"

namespace pf {

inline KSDWSlider* AddHorizontalSlider(TContraptionForm& form, int x, int y, int width, KSDWSliderScale scale,
                                       double min, double max)
{
    auto* slider = form.Add<KSDWSlider>(x, y, width, 22);
    slider->SetOrientation(soHorizontal);
    slider->SetScale(scale);
    slider->SetMin(min);
    slider->SetMax(max);
    return slider;
}

} // namespace pf
