#pragma once
// The editor window of the Risset filter bank: horizontal sliders for the glide rate (with a tick
// at 0, where the glide stands still), the spacing (on an octave scale) and the filters' Q, a
// logarithmic range slider for the range, and a whole-number field for the most filters. Beside
// the field a label shows how many filters span the range at this spacing, "( R required )",
// worked out afresh whenever the spacing or the range is changed in the window ("( 99 required )"
// until the first change).
//
// User-interface thread only.

#include "controls/TContraptionForm.h"

class KSDWSlider;
class KSNumberEdit;
class KSRangeSlider;
class QLabel;

class TRissetFiltersForm : public TContraptionForm {
    Q_OBJECT

public:
    explicit TRissetFiltersForm(PFContraption& contraption);

    KSDWSlider* RateSlider() const { return rate_; }
    KSDWSlider* SpacingSlider() const { return spacing_; }
    KSRangeSlider* RangeRangeSlider() const { return range_; }
    KSNumberEdit* MaxFiltsNumberEdit() const { return maxFilters_; }
    KSDWSlider* QSlider() const { return q_; }
    QLabel* RequiredFiltsLabel() const { return required_; }

    // The filters that span low .. high at a spacing: ceil(ln(high / low) / ln(spacing)), the
    // values first taken into their ranges; never below 1.
    static int RequiredFilters(float low, float high, double spacing);

    void UpdateRequiredLabel();

private:
    KSDWSlider* rate_;
    KSDWSlider* spacing_;
    KSRangeSlider* range_;
    KSNumberEdit* maxFilters_;
    KSDWSlider* q_;
    QLabel* required_;
};
