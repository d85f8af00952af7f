/*
 * Builds four rows of label and control on one grid, giving each control its scale and limits
 * before binding it to its property, while the deriving class supplies the width and the fourth
 * row's label and property.
 */
#include "modules/effects/SweepFrm.h"

#include "controls/KSDWSlider.h"
#include "controls/KSRangeSlider.h"
#include "modules/effects/FormParts.h"

namespace {

constexpr int kSweepLabelX = 6;
constexpr int kLabelWidth = 70;
constexpr int kSweepControlX = 78;
constexpr int kSweepFirstRow = 20;
constexpr int kSweepRow = 26;

KSDWSlider* AddSweepSlider(TContraptionForm& form, int row, int width, KSDWSliderScale scale, double min, double max)
{
    // Row 3 starts at 20 + 3 x 26 = 98 and ends at 120, inside the 123-pixel height. The slider
    // stops 8 pixels short of the right edge, so the form must be wider than 86 pixels.
    return pf::AddSlider(form, kSweepControlX, kSweepFirstRow + row * kSweepRow, width - kSweepControlX - 8, 22,
                         soHorizontal, scale, min, max);
}

} // namespace

TSweepForm::TSweepForm(PFContraption& contraption, int width, const char* fourthLabel, std::string_view fourthProperty)
    : TContraptionForm(contraption)
{
    SetClientSize(width, 123);
    const char* labels[] = {"Range:", "Rate:", "Feedback:", fourthLabel};
    // The extra 4 pixels centre a 14-pixel label on its 22-pixel control.
    for (int row = 0; row < 4; ++row)
        pf::AddLabel(*this, kSweepLabelX, kSweepFirstRow + 4 + row * kSweepRow, kLabelWidth, 14, labels[row]);
    frequencyRange_ = Add<KSRangeSlider>(kSweepControlX, kSweepFirstRow, width - kSweepControlX - 8, 22);
    frequencyRange_->SetOrientation(rsHorizontal);
    frequencyRange_->SetScale(rscLogarithmic);
    frequencyRange_->SetMin(20.0);
    frequencyRange_->SetMax(4000.0);
    rate_ = AddSweepSlider(*this, 1, width, scLogarithmic, 0.001, 100.0);
    feedback_ = AddSweepSlider(*this, 2, width, scLinear, 0.0, 0.95);
    fourth_ = AddSweepSlider(*this, 3, width, scLinear, 0.0, 1.0);
    BindRangeSlider(frequencyRange_, "FrequencyRange");
    BindSlider(rate_, "Rate");
    BindSlider(feedback_, "Feedback");
    BindSlider(fourth_, fourthProperty);
}
