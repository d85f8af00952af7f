#pragma once
// The editor window of the pan-pot mixers: a master knob, and per channel a pan knob above a gain
// knob, built for the channel count of the processor, 45 pixels apart and numbered from 1. Every
// knob is bound to its property (the pan knobs' hints show left and right); no handlers of its
// own.
//
// User-interface thread only.

#include <vector>

#include "controls/TContraptionForm.h"

class KSDWKnob;
class QLabel;

class TPanPotMixerForm : public TContraptionForm {
    Q_OBJECT

public:
    explicit TPanPotMixerForm(PFContraption& contraption);

    KSDWKnob* MasterKnob() const { return masterKnob_; }
    const std::vector<KSDWKnob*>& PanKnobs() const { return pans_; }
    const std::vector<KSDWKnob*>& GainKnobs() const { return gains_; }
    const std::vector<QLabel*>& NumberLabels() const { return labels_; }

private:
    KSDWKnob* masterKnob_;
    std::vector<KSDWKnob*> pans_;
    std::vector<KSDWKnob*> gains_;
    std::vector<QLabel*> labels_;
};
