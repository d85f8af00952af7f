#pragma once
// What the editor windows of the flanger and the phaser share; they differ in their fourth
// control. A logarithmic range slider for the sweep's two frequencies (20 .. 4000 Hz), a
// logarithmic slider for the LFO rate (0.001 .. 100 Hz), a linear feedback slider (up to 0.95),
// and a linear slider for the flanger's wet/dry mix or the phaser's depth (up to 1), each bound to
// its property.
//
// User-interface thread only.

#include <string_view>

#include "controls/TContraptionForm.h"

class KSDWSlider;
class KSRangeSlider;

class TSweepForm : public TContraptionForm {
    Q_OBJECT

public:
    KSRangeSlider* FrequencyRangeSlider() const { return frequencyRange_; }
    KSDWSlider* RateSlider() const { return rate_; }
    KSDWSlider* FeedbackSlider() const { return feedback_; }
    // The flanger's wet/dry mix slider, the phaser's depth slider.
    KSDWSlider* FourthSlider() const { return fourth_; }

protected:
    TSweepForm(PFContraption& contraption, int width, const char* fourthLabel, std::string_view fourthProperty);

private:
    KSRangeSlider* frequencyRange_;
    KSDWSlider* rate_;
    KSDWSlider* feedback_;
    KSDWSlider* fourth_;
};
