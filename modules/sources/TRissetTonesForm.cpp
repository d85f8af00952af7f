/*
 * Lays out four labelled rows at a fixed pitch and binds their controls to processor properties.
 * The spacing and the range share update group 1, whose handler works out the number of tones
 * needed and rewrites the label beside the last field. That handler reads the stored properties,
 * not the sliders.
 */
#include "modules/sources/TRissetTonesForm.h"

#include <QLabel>

#include "controls/FormParts.h"
#include "controls/KSDWSlider.h"
#include "controls/KSNumberEdit.h"
#include "controls/KSRangeSlider.h"
#include "modules/sources/PFRissetTones.h"

namespace {

constexpr int kLabelX = 4;
constexpr int kLabelWidth = 56;
constexpr int kControlX = 62;
constexpr int kFirstRow = 20;
constexpr int kRow = 26;

KSDWSlider* AddSlider(TContraptionForm& form, int row, KSDWSliderScale scale, double min, double max)
{
    // The control fills the window up to a 4-pixel margin: 200 - 62 - 4 = 134 pixels wide. Row 1
    // starts at 20 + 26 = 46.
    return pf::AddSlider(form, kControlX, kFirstRow + row * kRow, 200 - kControlX - 4, 22, soHorizontal, scale, min, max);
}

} // namespace

TRissetTonesForm::TRissetTonesForm(PFContraption& contraption)
    : TContraptionForm(contraption), tones_(ProcessorAs<PFRissetTones>())
{
    SetClientSize(200, 123);
    const char* labels[] = {"Rate:", "Spacing:", "Range:", "Max Oscs:"};
    for (int row = 0; row < 4; ++row)
        pf::AddLabel(*this, kLabelX, kFirstRow + 4 + row * kRow, kLabelWidth, 14, labels[row]);

    rate_ = AddSlider(*this, 0, scLinear, PFRissetTones::kMinRate, PFRissetTones::kMaxRate);
    rate_->SetTickStyle(tsManual);
    rate_->SetEndTicks(false);
    rate_->AddTick(0.0); // where the tones stand still
    spacing_ = AddSlider(*this, 1, scOctave, PFRissetTones::kMinSpacing, PFRissetTones::kMaxSpacing);
    range_ = Add<KSRangeSlider>(kControlX, kFirstRow + 2 * kRow, 200 - kControlX - 4, 22);
    range_->SetOrientation(rsHorizontal);
    range_->SetScale(rscLogarithmic);
    range_->SetMin(PFRissetTones::kMinFrequency);
    range_->SetMax(PFRissetTones::kMaxFrequency);
    maxOscs_ = Add<KSNumberEdit>(kControlX, kFirstRow + 3 * kRow, 46, 21);
    maxOscs_->SetIntegersOnly(true);
    maxOscs_->SetIncrement(1.0);
    required_ = pf::AddLabel(*this, 200 - 83 - 2, kFirstRow + 3 * kRow + 4, 83, 14, QString());

    BindSlider(rate_, "Rate");
    // The last argument is the update group, so a change of spacing or range also refreshes the
    // count; the rate and the maximum do not enter into it.
    BindSlider(spacing_, "Spacing", 1);
    BindRangeSlider(range_, "Range", 1);
    BindNumberEdit(maxOscs_, "MaxOscillators");
    SetUpdateGroupHandler(1, [this] { ShowRequired(); });
    // The label was created empty, so it is filled once here without waiting for a change.
    ShowRequired();
}

void TRissetTonesForm::ShowRequired()
{
    const int n = PFRissetTones::RequiredTones(tones_.range.Low(), tones_.range.High(), tones_.spacing.Get());
    required_->setText(QStringLiteral("( %1 required )").arg(n));
}
