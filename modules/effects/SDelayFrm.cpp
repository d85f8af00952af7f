#include "modules/effects/SDelayFrm.h"

#include <cmath>

#include <QComboBox>
#include <QLabel>

#include "controls/KSDWKnob.h"
#include "controls/KSNumberEdit.h"
#include "controls/TextFit.h"
#include "modules/effects/FormParts.h"
#include "modules/effects/PFSDelay.h"

namespace {

// A whole number of the int range from a product or quotient that is meant to be whole (three
// semiquavers of 166.67 ms are 500 ms, not 499): rounding noise does not cut it one short.
int32_t WholeCount(double v)
{
    if (!(v == v))
        return 0;
    v = std::trunc(v + 1e-9);
    if (v < -2147483648.0)
        return INT32_MIN;
    if (v > 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(v);
}

KSNumberEdit* AddDelayEdit(TContraptionForm& form, int y)
{
    KSNumberEdit* edit = form.Add<KSNumberEdit>(40, y, 56, 21);
    edit->SetIncrement(1.0);
    edit->SetIntegersOnly(true);
    return edit;
}

} // namespace

TSDelayForm::TSDelayForm(PFContraption& contraption) : TContraptionForm(contraption)
{
    SetClientSize(162, 133);
    // Left: the unit and the two times; right: feedback above the mix.
    pf::AddLabel(*this, 4, 20, 90, 14, "Delay units:");
    units_ = Add<QComboBox>(4, 35, 94, 22);
    QFont small = units_->font();
    small.setPixelSize(pf::kLabelPixels);
    units_->setFont(small);
    units_->addItems({"Milliseconds", "Semiquavers"});
    pf::AddLabel(*this, 4, 62, 90, 14, "Delay times:");
    pf::AddLabel(*this, 4, 81, 34, 14, "Left:");
    left_ = AddDelayEdit(*this, 78);
    pf::AddLabel(*this, 4, 106, 34, 14, "Right:");
    right_ = AddDelayEdit(*this, 103);
    QLabel* feedbackLabel = pf::AddLabel(*this, 100, 20, 62, 14, "Feedback", Qt::AlignHCenter);
    feedback_ = pf::AddKnob(*this, 114, 35);
    feedback_->resize(32, 32);
    QLabel* mixLabel = pf::AddLabel(*this, 100, 74, 62, 14, "Wet/Dry mix", Qt::AlignHCenter);
    wetDryMix_ = pf::AddKnob(*this, 114, 89);
    wetDryMix_->resize(32, 32);
    // The unit list as wide as its longer item needs at its font; the right column moves along.
    if (const int grow = pf::FitColumnToText({units_}, {feedbackLabel, feedback_, mixLabel, wetDryMix_}); grow > 0)
        SetClientSize(width() + grow, height());

    BindNotifyEvent([this](int) { ShowDelayUnits(); }, "DelayUnits");
    BindNumberEdit(left_, "LeftDelay");
    BindNumberEdit(right_, "RightDelay");
    BindKnob(feedback_, "Feedback");
    BindKnob(wetDryMix_, "WetDryMix");
    // Only the user's choice converts (a choice shown from the property is not one).
    connect(units_, &QComboBox::activated, this, [this](int index) { UnitsComboBoxChange(index); });
}

int32_t TSDelayForm::ToSemiquavers(int32_t milliseconds, double m)
{
    const int32_t n = WholeCount((static_cast<double>(milliseconds) + 1.0) / m);
    return n < 1 ? 1 : n;
}

int32_t TSDelayForm::ToMilliseconds(int32_t semiquavers, double m)
{
    return WholeCount(static_cast<double>(semiquavers) * m);
}

void TSDelayForm::SetEditRanges(bool semiquavers)
{
    // Each bound is moved so that the other never has to give way.
    for (KSNumberEdit* edit : {left_, right_}) {
        if (semiquavers) {
            edit->SetMin(1.0);
            edit->SetMax(32.0);
        } else {
            edit->SetMax(2000.0);
            edit->SetMin(20.0);
        }
    }
}

void TSDelayForm::ShowDelayUnits()
{
    const PFSDelay& p = ProcessorAs<PFSDelay>();
    const bool semiquavers = p.delayUnits.Get() == PFSDelay::kSemiquavers;
    units_->setCurrentIndex(semiquavers ? 1 : 0);
    SetEditRanges(semiquavers);
    left_->SetValue(p.leftDelay.Get());
    right_->SetValue(p.rightDelay.Get());
}

void TSDelayForm::UnitsComboBoxChange(int index)
{
    PFSDelay& p = ProcessorAs<PFSDelay>();
    const int current = p.delayUnits.Get() == PFSDelay::kSemiquavers ? 1 : 0;
    if (index == current || (index != 0 && index != 1))
        return;
    const double samplesPerTick = p.Context() ? p.Context()->SamplesPerTick() : pf::SamplesPerTick(120.0);
    const double m = PFSDelay::MillisecondsPerSemiquaver(samplesPerTick);
    int32_t left = 0;
    int32_t right = 0;
    if (index == 1) {
        left = ToSemiquavers(p.leftDelay.Get(), m);
        right = ToSemiquavers(p.rightDelay.Get(), m);
        p.leftDelay.SetValue(left);
        p.rightDelay.SetValue(right);
        p.delayUnits.SetValue(PFSDelay::kSemiquavers);
    } else {
        left = ToMilliseconds(p.leftDelay.Get(), m);
        right = ToMilliseconds(p.rightDelay.Get(), m);
        p.delayUnits.SetValue(PFSDelay::kMilliseconds);
        p.leftDelay.SetValue(left);
        p.rightDelay.SetValue(right);
    }
    // The converted times are not held to the edits' range; the processor reads within its own.
    SetEditRanges(index == 1);
    left_->SetValue(left);
    right_->SetValue(right);
    PresetModified();
}
