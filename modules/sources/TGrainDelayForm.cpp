/*
 * Lays out the granular window by moving a cursor from left to right, one upright slider per call,
 * and then ties the controls to processor properties by name. Column widths come from font
 * metrics, so the sliders may reach past the requested width, in which case the window is widened.
 * Tick style is set before the bindings and the ticks themselves after them. The quantise list has
 * its own two-way link: a notify handler turns stored ticks into a list index, and a user's choice
 * turns an index back into ticks.
 */
#include "modules/sources/TGrainDelayForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>

#include <algorithm>

#include "controls/KSDWSlider.h"
#include "controls/KSNumberEdit.h"
#include "controls/KSRangeSlider.h"
#include "controls/TextFit.h"
#include "modules/sources/PFGranularCore.h"
#include "signal/SGProperty.h"
#include "signal/SGSignalProcessor.h"

namespace {

constexpr int kLeft = 4;
constexpr int kGap = 2;
// Each vertical position builds on the one before, so a change here moves the labels, the sliders
// and the row below them together.
constexpr int kLabelTop = TContraptionForm::kStripHeight + 2;
constexpr int kSliderTop = kLabelTop + 14;
constexpr int kSliderHeight = 111;

QFont LabelFont(const QWidget& form)
{
    QFont font = form.font();
    font.setPixelSize(11);
    return font;
}

int LabelWidth(const QWidget& form, const char* text)
{
    // Measured in the same font that AddColumnLabel sets, so the space Place reserves matches the
    // label drawn. The two extra pixels are slack.
    return QFontMetrics(LabelFont(form)).horizontalAdvance(QString::fromLatin1(text)) + 2;
}

// A label centred over a column at an 11-pixel font, grown both ways when its text is wider.
void AddColumnLabel(TContraptionForm& form, int x, int width, const char* text)
{
    const int needed = std::max(width, LabelWidth(form, text));
    // Half of the surplus goes to the left: a text needing 48 pixels over a 35-pixel column starts
    // 6 pixels before it and ends 7 after it.
    QLabel* label = form.Add<QLabel>(x - (needed - width) / 2, kLabelTop, needed, 14, QString::fromLatin1(text));
    label->setFont(LabelFont(form));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
}

SGIntProperty& Clocks(TContraptionForm& form)
{
    // The cast is unchecked and relies on "QuantizeClocks" being registered as an SGIntProperty.
    return static_cast<SGIntProperty&>(form.Processor().GetPropertyTable().FindProperty("QuantizeClocks"));
}

} // namespace

namespace pf {

// A column whose label is wider than its slider keeps its neighbours' labels clear.
int GrainColumns::Place(const char* label, int width)
{
    const int needed = LabelWidth(form_, label);
    // Rounded up, so the padding covers the wider side of the label. With the cursor at 4 and a
    // label of 48 over a width of 35, the pad is 7, the slider stands at 11 and the next column
    // starts at 11 + 35 + 7 + 2 = 55.
    const int pad = needed > width ? (needed - width + 1) / 2 : 0;
    const int x = x_ + pad;
    AddColumnLabel(form_, x, width, label);
    x_ = x + width + pad + kGap;
    return x;
}

KSRangeSlider* GrainColumns::Range(const char* label, KSRangeSliderScale scale, int width)
{
    // Place adds the label and also advances the cursor, so it must run exactly once per column.
    auto* slider = form_.Add<KSRangeSlider>(Place(label, width), kSliderTop, width, kSliderHeight);
    slider->SetOrientation(rsVertical);
    slider->SetScale(scale);
    return slider;
}

KSDWSlider* GrainColumns::Slider(const char* label, KSDWSliderScale scale)
{
    auto* slider = form_.Add<KSDWSlider>(Place(label, kNarrow), kSliderTop, kNarrow, kSliderHeight);
    slider->SetOrientation(soVertical);
    slider->SetScale(scale);
    return slider;
}

// The slider height plus two pixels of air; it depends on no column, so it can be asked for
// without an instance.
int GrainColumns::Bottom() { return kSliderTop + kSliderHeight + 2; }

void PrepareTicks(KSRangeSlider* pitch, KSRangeSlider* skew)
{
    for (KSRangeSlider* ticked : {pitch, skew}) {
        ticked->SetTickStyle(tsManual);
        ticked->SetEndTicks(false);
    }
}

void AddTicks(KSRangeSlider* pitch, KSRangeSlider* skew)
{
    pitch->AddTick(1.0);
    skew->AddTick(0.5);
}

QComboBox* AddQuantizeList(TContraptionForm& form, int x, int y)
{
    auto* combo = form.Add<QComboBox>(x, y, 70, 22);
    // Items are added in table order, because ChooseQuantize uses the list index to look up the
    // ticks. The length is passed along since a string_view need not end in a null character.
    for (std::string_view name : kQuantizeChoiceNames)
        combo->addItem(QString::fromLatin1(name.data(), static_cast<int>(name.size())));
    form.BindNotifyEvent(
        [&form, combo](int) {
            const int choice = QuantizeChoiceOf(Clocks(form).Get());
            if (choice >= 0)
                combo->setCurrentIndex(choice);
        },
        "QuantizeClocks");
    // Only the user's choice writes (a choice shown from the property is not one).
    QObject::connect(combo, &QComboBox::activated, &form, [&form](int index) { ChooseQuantize(form, index); });
    return combo;
}

void ChooseQuantize(TContraptionForm& form, int index)
{
    // An index outside the tick table, such as Qt's -1 for no selection, changes neither the
    // property nor the preset.
    if (index < 0 || index >= static_cast<int>(kQuantizeChoiceTicks.size()))
        return;
    Clocks(form).SetValue(kQuantizeChoiceTicks[static_cast<std::size_t>(index)]);
    form.PresetModified();
}

} // namespace pf

// At most two extra columns may be passed, because own_ has two elements; with fewer, the
// remaining pointers stay null.
TGrainDelayForm::TGrainDelayForm(PFContraption& contraption, int width, int height, std::initializer_list<Column> own)
    : TContraptionForm(contraption)
{
    SetClientSize(width, height);
    pf::GrainColumns columns(*this);
    inputGain_ = columns.Slider("InGain");
    amp_ = columns.Range("Amp", rscLinear);
    pan_ = columns.Range("Pan", rscLinear);
    delay_ = columns.Range("Delay", rscLinear);
    feedback_ = columns.Slider("Feed");
    mix_ = columns.Slider("Mix");
    pitch_ = columns.Range("Trans", rscOctave, pf::GrainColumns::kWide);
    iot_ = columns.Range("IOT", rscLogarithmic);
    quant_ = columns.Slider("Quant");
    gdur_ = columns.Range("GDur", rscLogarithmic);
    shape_ = columns.Range("Shape", rscLinear);
    skew_ = columns.Range("Skew", rscLinear, pf::GrainColumns::kWide);
    int i = 0;
    for (const Column& c : own)
        own_[i++] = columns.Range(c.label, c.logarithmic ? rscLogarithmic : rscLinear);
    pf::PrepareTicks(pitch_, skew_);
    // The parameter named width hides the member function, hence this->. Right() already includes
    // the gap after the last column, and two more pixels form the margin.
    if (columns.Right() + 2 > this->width())
        SetClientSize(columns.Right() + 2, height);

    const int row = pf::GrainColumns::Bottom();
    freeze_ = Add<QCheckBox>(4, row + 2, 64, 18, QStringLiteral("Freeze"));
    QLabel* maxLabel = Add<QLabel>(74, row + 4, 66, 14, QStringLiteral("Max Grains:"));
    maxGrains_ = Add<KSNumberEdit>(142, row, 52, 21);
    maxGrains_->SetIntegersOnly(true);
    maxGrains_->SetIncrement(1.0);

    BindRangeSlider(delay_, "DelayTime");
    BindRangeSlider(amp_, "Amplitude");
    BindRangeSlider(pan_, "Panning");
    BindRangeSlider(pitch_, "PitchScaler");
    BindRangeSlider(iot_, "InteronsetTime");
    BindRangeSlider(gdur_, "GrainDuration");
    BindRangeSlider(shape_, "AttDecRatio");
    BindRangeSlider(skew_, "GrainSkew");
    BindSlider(feedback_, "Feedback");
    BindCheckBox(freeze_, "Freeze");
    BindSlider(mix_, "WetDryMix");
    BindSlider(quant_, "QuantizeAmount");
    BindNumberEdit(maxGrains_, "MaxGrains");
    BindSlider(inputGain_, "InputGain");
    quantCombo_ = pf::AddQuantizeList(*this, 202, row);
    pf::FitRowToText({freeze_, maxLabel, maxGrains_, quantCombo_});
    pf::AddTicks(pitch_, skew_);
}

void TGrainDelayForm::QuantComboBoxChange(int index) { pf::ChooseQuantize(*this, index); }
