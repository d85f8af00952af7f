#pragma once
// The editor window of the stereo mixers: a master knob and one gain knob per inlet pair, built
// for the pair count of the processor, 45 pixels apart and labelled with the pair's inlet numbers
// ("1 & 2", "3 & 4", ...). Every knob is bound to its property; no handlers of its own.
//
// User-interface thread only.

#include <vector>

#include "controls/TContraptionForm.h"

class KSDWKnob;
class QLabel;

class TStereoMixerForm : public TContraptionForm {
    Q_OBJECT

public:
    explicit TStereoMixerForm(PFContraption& contraption);

    KSDWKnob* MasterKnob() const { return masterKnob_; }
    const std::vector<KSDWKnob*>& GainKnobs() const { return knobs_; }
    const std::vector<QLabel*>& PairLabels() const { return labels_; }

private:
    KSDWKnob* masterKnob_;
    std::vector<KSDWKnob*> knobs_;
    std::vector<QLabel*> labels_;
};
