#pragma once
// The editor window of the Risset tones: sliders for the rate (with a tick at 0, where the tones
// stand still) and the spacing (on an octave scale), a range slider for the frequency range (on a
// logarithmic scale), the most tones allowed to sound, and beside it how many tones the range needs
// at this spacing, "( N required )", shown again whenever the spacing or the range changes.
//
// User-interface thread only.

#include "controls/TContraptionForm.h"

class PFRissetTones;

class TRissetTonesForm final : public TContraptionForm {
    Q_OBJECT

public:
    explicit TRissetTonesForm(PFContraption& contraption);

    KSDWSlider* RateSlider() const { return rate_; }
    KSDWSlider* SpacingSlider() const { return spacing_; }
    KSRangeSlider* RangeRangeSlider() const { return range_; }
    KSNumberEdit* MaxOscsNumberEdit() const { return maxOscs_; }
    QLabel* RequiredOscsLabel() const { return required_; }

    // Shows how many tones the range needs (the handler of the spacing and the range).
    void ShowRequired();

private:
    PFRissetTones& tones_;
    KSDWSlider* rate_;
    KSDWSlider* spacing_;
    KSRangeSlider* range_;
    KSNumberEdit* maxOscs_;
    QLabel* required_;
};
