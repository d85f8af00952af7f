/*
 * Adds two filter columns to the shared window and binds them once the base constructor has made
 * them.
 */
#include "modules/sources/TNebuliserForm.h"

TNebuliserForm::TNebuliserForm(PFContraption& contraption)
    : TGrainDelayForm(contraption, 557, 170, {{"FFreq", true}, {"FQ", false}})
{
    BindRangeSlider(FilterFrequencySlider(), "FilterFrequency");
    BindRangeSlider(FilterQSlider(), "FilterQ");
}
