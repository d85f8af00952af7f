#pragma once
// The editor window of the crossfader: the master knob, side A's trim (labelled with its inlets
// "1 & 2"), the fade slider from A on the left to B on the right, and side B's trim ("3 & 4").
// Every control is bound to its property; no handlers of its own.
//
// User-interface thread only.

#include "controls/TContraptionForm.h"

class KSDWKnob;
class KSDWSlider;

class TCrossfaderForm : public TContraptionForm {
    Q_OBJECT

public:
    explicit TCrossfaderForm(PFContraption& contraption);

    KSDWKnob* MasterKnob() const { return masterKnob_; }
    KSDWKnob* TrimAKnob() const { return knob1_; }
    KSDWKnob* TrimBKnob() const { return knob2_; }
    KSDWSlider* Fader() const { return fader_; }

private:
    KSDWKnob* masterKnob_;
    KSDWKnob* knob1_;
    KSDWKnob* knob2_;
    KSDWSlider* fader_;
};
