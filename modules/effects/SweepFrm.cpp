#include "modules/effects/SweepFrm.h"

#include "controls/KSDWSlider.h"
#include "controls/KSRangeSlider.h"
#include "modules/effects/FormParts.h"

namespace {

constexpr int kLabelX = 6;
constexpr int kLabelWidth = 70;
constexpr int kControlX = 78;
constexpr int kFirstRow = 20;
constexpr int kRow = 26;

KSDWSlider* AddSlider(TContraptionForm& form, int row, int width, KSDWSliderScale scale, double min, double max)
{
    return pf::AddSlider(form, kControlX, kFirstRow + row * kRow, width - kControlX - 8, 22, soHorizontal, scale, min, max);
}

} // namespace

TSweepForm::TSweepForm(PFContraption& contraption, int width, const char* fourthLabel, std::string_view fourthProperty)
    : TContraptionForm(contraption)
{
    SetClientSize(width, 123);
    const char* labels[] = {"Range:", "Rate:", "Feedback:", fourthLabel};
    for (int row = 0; row < 4; ++row)
        pf::AddLabel(*this, kLabelX, kFirstRow + 4 + row * kRow, kLabelWidth, 14, labels[row]);
    frequencyRange_ = Add<KSRangeSlider>(kControlX, kFirstRow, width - kControlX - 8, 22);
    frequencyRange_->SetOrientation(rsHorizontal);
    frequencyRange_->SetScale(rscLogarithmic);
    frequencyRange_->SetMin(20.0);
    frequencyRange_->SetMax(4000.0);
    rate_ = AddSlider(*this, 1, width, scLogarithmic, 0.001, 100.0);
    feedback_ = AddSlider(*this, 2, width, scLinear, 0.0, 0.95);
    fourth_ = AddSlider(*this, 3, width, scLinear, 0.0, 1.0);
    BindRangeSlider(frequencyRange_, "FrequencyRange");
    BindSlider(rate_, "Rate");
    BindSlider(feedback_, "Feedback");
    BindSlider(fourth_, fourthProperty);
}
