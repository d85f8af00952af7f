/*
 * Lays out the window in one pass from the processor's inlet count, with the master and first pair
 * at fixed places, further pairs stepping right from the first knob, and the final width set last.
 */
#include "modules/effects/StereoMixerFrm.h"

#include <string>

#include "modules/effects/FormParts.h"
#include "patch/PFContraption.h"
#include "signal/SGSignalProcessor.h"

namespace {

QString PairCaption(int pair) { return QString("%1 & %2").arg(2 * pair + 1).arg(2 * pair + 2); }

} // namespace

TStereoMixerForm::TStereoMixerForm(PFContraption& contraption) : TContraptionForm(contraption)
{
    SetClientSize(131, 73);
    pf::AddLabel(*this, 0, 21, 56, 13, "Master", Qt::AlignHCenter);
    labels_.push_back(pf::AddLabel(*this, 45, 21, 56, 13, PairCaption(0), Qt::AlignHCenter));
    masterKnob_ = pf::AddKnob(*this, 10, 35);
    KSDWKnob* first = pf::AddKnob(*this, 55, 35);
    BindKnob(masterKnob_, "MasterGain");
    BindKnob(first, "Gain_0");
    knobs_.push_back(first);

    // Integer division drops an unpaired inlet: 5 inlets give 2 pairs. With fewer than two pairs
    // the loop is skipped but pair 0 keeps its column, so knobs_.back() below always has an
    // element.
    const int pairs = Processor().InletCount() / 2;
    for (int k = 1; k < pairs; ++k) {
        KSDWKnob* knob = pf::AddKnob(*this, first->x() + pf::kMixerColumn * k, first->y());
        BindKnob(knob, "Gain_" + std::to_string(k));
        knobs_.push_back(knob);
        labels_.push_back(pf::AddLabel(*this, 45 + pf::kMixerColumn * k, 21, 56, 13,
                                       PairCaption(k), Qt::AlignHCenter));
    }
    SetClientSize(knobs_.back()->x() + pf::kMixerColumn, 73);
}
