/*
 * Builds the bit reducer's window as three rows 26 pixels apart, each a label with its slider. The
 * sliders are made first and then bound by property name, so the names here must match those of
 * the contraption's properties.
 */
#include "modules/effects/DigiGrungeFrm.h"

#include "modules/effects/FormParts.h"
#include "modules/effects/HorizontalSlider.h"

TDigiGrunge::TDigiGrunge(PFContraption& contraption) : TContraptionForm(contraption)
{
    SetClientSize(213, 103);
    pf::AddLabel(*this, 6, 24, 70, 14, "Input Gain:");
    pf::AddLabel(*this, 6, 50, 70, 14, "Bit Depth:");
    pf::AddLabel(*this, 6, 76, 70, 14, "Decimation:");
    inputGain_ = pf::AddHorizontalSlider(*this, 78, 20, 127, scLinear, 0.0, 2.0);
    bitDepth_ = pf::AddHorizontalSlider(*this, 78, 46, 127, scLinear, 1.0, 24.0);
    decimation_ = pf::AddHorizontalSlider(*this, 78, 72, 127, scLogarithmic, 1.0, 100.0);
    BindSlider(inputGain_, "InputGain");
    BindSlider(bitDepth_, "BitDepth");
    BindSlider(decimation_, "Decimation");
}
