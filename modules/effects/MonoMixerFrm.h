#pragma once
// The editor window of the mono mixers: a master knob and one gain knob per channel, the channel
// knobs built for the channel count of the processor, 45 pixels apart and numbered from 1. Every
// knob is bound to its property; the window has no handlers of its own.
//
// User-interface thread only.

#include <vector>

#include "controls/TContraptionForm.h"

class KSDWKnob;
class QLabel;

class TMonoMixerForm : public TContraptionForm {
    Q_OBJECT

public:
    explicit TMonoMixerForm(PFContraption& contraption);

    KSDWKnob* MasterKnob() const { return masterKnob_; }
    // Channel k's gain knob and number label.
    const std::vector<KSDWKnob*>& GainKnobs() const { return knobs_; }
    const std::vector<QLabel*>& NumberLabels() const { return labels_; }

private:
    KSDWKnob* masterKnob_;
    std::vector<KSDWKnob*> knobs_;
    std::vector<QLabel*> labels_;
};
