#pragma once
// The editor window of the gain contraptions (one, two, four or eight channels): one knob bound to
// the common gain, which reaches the property's +12 dB (4.0).
//
// User-interface thread only.

#include "controls/TContraptionForm.h"

class KSDWKnob;

class TGainForm : public TContraptionForm {
    Q_OBJECT

public:
    explicit TGainForm(PFContraption& contraption);

    KSDWKnob* GainKnob() const { return gainKnob_; }

private:
    KSDWKnob* gainKnob_;
};
