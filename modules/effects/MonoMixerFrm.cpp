/*
 * Builds the master knob and channel 1 at fixed places, then adds a knob and a number for each
 * further inlet.
 */
#include "modules/effects/MonoMixerFrm.h"

#include <string>

#include "modules/effects/FormParts.h"
#include "patch/PFContraption.h"
#include "signal/SGSignalProcessor.h"

TMonoMixerForm::TMonoMixerForm(PFContraption& contraption) : TContraptionForm(contraption)
{
    SetClientSize(104, 63);
    labels_.push_back(pf::AddLabel(*this, 45, 21, 14, 13, "1", Qt::AlignRight));
    pf::AddLabel(*this, 0, 21, 14, 13, "M", Qt::AlignRight);
    KSDWKnob* first = pf::AddKnob(*this, 60, 25);
    masterKnob_ = pf::AddKnob(*this, 15, 25);
    BindKnob(masterKnob_, "MasterGain");
    BindKnob(first, "Gain_0");
    knobs_.push_back(first);

    // The processor's inlet count is the channel count, and index k names property "Gain_k" under
    // the label k + 1.
    const int n = Processor().InletCount();
    for (int k = 1; k < n; ++k) {
        KSDWKnob* knob = pf::AddKnob(*this, first->x() + pf::kMixerColumn * k, first->y());
        BindKnob(knob, "Gain_" + std::to_string(k));
        knobs_.push_back(knob);
        labels_.push_back(pf::AddLabel(*this, 45 + pf::kMixerColumn * k, 21, 14, 13,
                                       QString::number(k + 1), Qt::AlignRight));
    }
    // Replaces the first size: two channels put the last knob at 60 + 45 = 105 and the width at
    // 150.
    SetClientSize(knobs_.back()->x() + pf::kMixerColumn, 63);
}
