/*
 * Builds the pan-pot mixers' window in the constructor. The first channel is placed by hand and
 * serves as the anchor from which the others are laid out, and the width is set last, when the
 * number of columns is known.
 */
#include "modules/effects/PanPotMixerFrm.h"

#include <string>

#include "modules/effects/FormParts.h"
#include "patch/PFContraption.h"
#include "signal/SGSignalProcessor.h"

TPanPotMixerForm::TPanPotMixerForm(PFContraption& contraption) : TContraptionForm(contraption)
{
    SetClientSize(140, 103);
    pf::AddLabel(*this, 0, 21, 22, 13, "Pan:");
    pf::AddLabel(*this, 0, 61, 25, 13, "Gain:");
    pf::AddLabel(*this, 30, 51, 35, 13, "Master", Qt::AlignHCenter);
    labels_.push_back(pf::AddLabel(*this, 60, 21, 14, 13, "1", Qt::AlignRight));
    KSDWKnob* firstPan = pf::AddKnob(*this, 75, 25);
    KSDWKnob* firstGain = pf::AddKnob(*this, 75, 65);
    masterKnob_ = pf::AddKnob(*this, 30, 65);
    BindKnob(masterKnob_, "MasterGain");
    BindKnob(firstPan, "Pan_0");
    BindKnob(firstGain, "Gain_0");
    pans_.push_back(firstPan);
    gains_.push_back(firstGain);

    // One inlet is one channel. The loop starts at 1 because channel 0 already stands, which also
    // keeps gains_.back() valid when the loop does not run.
    const int n = Processor().InletCount();
    for (int k = 1; k < n; ++k) {
        // Properties count from 0 and labels from 1: k = 2 binds "Pan_2" and "Gain_2" under the
        // label "3", two columns right of the first.
        const int dx = pf::kMixerColumn * k;
        KSDWKnob* pan = pf::AddKnob(*this, firstPan->x() + dx, firstPan->y());
        BindKnob(pan, "Pan_" + std::to_string(k));
        pans_.push_back(pan);
        KSDWKnob* gain = pf::AddKnob(*this, firstGain->x() + dx, firstGain->y());
        BindKnob(gain, "Gain_" + std::to_string(k));
        gains_.push_back(gain);
        labels_.push_back(pf::AddLabel(*this, 60 + dx, 21, 14, 13, QString::number(k + 1),
                                       Qt::AlignRight));
    }
    SetClientSize(gains_.back()->x() + pf::kMixerColumn, 103);
}
