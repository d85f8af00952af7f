#pragma once
// The editor window of the ring and amplitude modulator: the internal oscillator's frequency knob
// and two radio buttons, "Ring Mod" and "AM", for the modulation mode. A notify binding shows the
// mode, a click writes it, and a right press on either button opens the parameter menu for "AM"
// with "Set Value..." disabled.
//
// User-interface thread only.

#include "controls/TContraptionForm.h"

class KSDWKnob;
class QRadioButton;

class TRingAMForm final : public TContraptionForm {
    Q_OBJECT

public:
    explicit TRingAMForm(PFContraption& contraption);

    KSDWKnob* FrequencyKnob() const { return frequency_; }
    QRadioButton* RingRadioButton() const { return ring_; }
    QRadioButton* AMRadioButton() const { return am_; }

    // The user chose ring modulation or amplitude modulation.
    void RingRadioButtonClick();
    void AMRadioButtonClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowModulationMode();
    void SetAM(bool on);

    KSDWKnob* frequency_;
    QRadioButton* ring_;
    QRadioButton* am_;
};
