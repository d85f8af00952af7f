/*
 * Builds the filter bank's window and keeps its count of required filters current. The spacing and
 * range controls are bound to one update group, whose handler calls UpdateRequiredLabel; that
 * reads both values from the processor and has RequiredFilters work out the number. The other
 * controls are bound without the group, as the count does not depend on them.
 */
#include "modules/effects/RissetFiltersFrm.h"

#include <cmath>

#include <QLabel>

#include "controls/KSDWSlider.h"
#include "controls/KSNumberEdit.h"
#include "controls/KSRangeSlider.h"
#include "modules/effects/FormParts.h"
#include "modules/effects/HorizontalSlider.h"
#include "modules/effects/PFRissetFilters.h"
#include "signal/Recipes.h"

namespace {

constexpr int kRissetControlX = 68;
constexpr int kControlWidth = 128;
constexpr int kRissetFirstRow = 20;
constexpr int kRissetRow = 26;
// The range group: its handler counts the required filters.
constexpr int kRangeGroup = 1;

// Top of a row, counted from 0: row 3 lies at 20 + 3 * 26 = 98.
int RowY(int row) { return kRissetFirstRow + row * kRissetRow; }

} // namespace

TRissetFiltersForm::TRissetFiltersForm(PFContraption& contraption) : TContraptionForm(contraption)
{
    SetClientSize(202, 149);
    const char* labels[] = {"Rate:", "Spacing:", "Range:", "Max Filts:", "Q:"};
    for (int row = 0; row < 5; ++row)
        pf::AddLabel(*this, 6, RowY(row) + 4, 60, 14, labels[row]);

    rate_ = pf::AddHorizontalSlider(*this, kRissetControlX, RowY(0), kControlWidth, scLinear, -5.0, 5.0);
    // With manual ticks and no end ticks, the one added at 0 is the only mark.
    rate_->SetTickStyle(tsManual);
    rate_->SetEndTicks(false);
    rate_->AddTick(0.0);
    spacing_ = pf::AddHorizontalSlider(*this, kRissetControlX, RowY(1), kControlWidth, scOctave,
                                       PFRissetFilters::kMinSpacing, PFRissetFilters::kMaxSpacing);
    range_ = Add<KSRangeSlider>(kRissetControlX, RowY(2), kControlWidth, 22);
    range_->SetOrientation(rsHorizontal);
    range_->SetScale(rscLogarithmic);
    maxFilters_ = Add<KSNumberEdit>(kRissetControlX, RowY(3), 44, 21);
    maxFilters_->SetIntegersOnly(true);
    maxFilters_->SetIncrement(1.0);
    required_ = pf::AddLabel(*this, kRissetControlX + 50, RowY(3) + 4, kControlWidth - 50, 14, "( 99 required )");
    q_ = pf::AddHorizontalSlider(*this, kRissetControlX, RowY(4), kControlWidth, scLinear, 0.0, 1.0);

    BindSlider(rate_, "Rate");
    BindSlider(spacing_, "Spacing", kRangeGroup);
    BindRangeSlider(range_, "Range", kRangeGroup);
    BindNumberEdit(maxFilters_, "MaxFilters");
    BindSlider(q_, "FilterQ");
    SetUpdateGroupHandler(kRangeGroup, [this] { UpdateRequiredLabel(); });
}

int TRissetFiltersForm::RequiredFilters(float low, float high, double spacing)
{
    const double s = pf::Clamped(spacing, PFRissetFilters::kMinSpacing, PFRissetFilters::kMaxSpacing);
    const double lo = pf::Clamped(low, PFRissetFilters::kMinFrequency, PFRissetFilters::kMaxFrequency);
    // The lower bound is lo, so the ratio is at least 1 and its logarithm not negative, even for a
    // range given in reverse.
    const double hi = pf::Clamped(high, lo, PFRissetFilters::kMaxFrequency);
    // At the narrowest spacing the widest range needs about 10800: well inside an int.
    const double r = std::ceil(std::log(hi / lo) / std::log(s));
    // A range of a single frequency gives 0 and still counts as 1. With all values inside their
    // limits, 100 .. 1000 at spacing 2 gives ln 10 / ln 2 = 3.32, so 4 filters.
    return r >= 1.0 ? static_cast<int>(r) : 1;
}

void TRissetFiltersForm::UpdateRequiredLabel()
{
    // Read from the properties and not the sliders, so the count follows the values the processor
    // holds.
    auto& p = ProcessorAs<PFRissetFilters>();
    const SGRange r = p.range.Get();
    required_->setText(QStringLiteral("( %1 required )").arg(RequiredFilters(r.low, r.high, p.spacing.Get())));
}
