#include "modules/sources/TGrainDelayForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>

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
constexpr int kLabelTop = TContraptionForm::kStripHeight + 2;
constexpr int kSliderTop = kLabelTop + 14;
constexpr int kSliderHeight = 111;
constexpr int kNarrow = 35;
constexpr int kWide = 45; // room for tick marks
constexpr int kBottomRow = kSliderTop + kSliderHeight + 2;

// A label centred over a column at an 11-pixel font, grown both ways when its text is wider.
void AddColumnLabel(TContraptionForm& form, int x, int width, const char* text)
{
    QLabel* label = form.Add<QLabel>(x, kLabelTop, width, 14, QString::fromLatin1(text));
    QFont font = label->font();
    font.setPixelSize(11);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    const int needed = QFontMetrics(font).horizontalAdvance(label->text()) + 2;
    if (needed > width)
        label->setGeometry(x - (needed - width) / 2, kLabelTop, needed, 14);
}

} // namespace

TGrainDelayForm::TGrainDelayForm(PFContraption& contraption, int width, int height, std::initializer_list<Column> own)
    : TContraptionForm(contraption)
{
    SetClientSize(width, height);
    int x = kLeft;
    auto range = [&](const char* label, int w, KSRangeSliderScale scale) {
        AddColumnLabel(*this, x, w, label);
        auto* slider = Add<KSRangeSlider>(x, kSliderTop, w, kSliderHeight);
        slider->SetOrientation(rsVertical);
        slider->SetScale(scale);
        x += w + kGap;
        return slider;
    };
    auto plain = [&](const char* label) {
        AddColumnLabel(*this, x, kNarrow, label);
        auto* slider = Add<KSDWSlider>(x, kSliderTop, kNarrow, kSliderHeight);
        slider->SetOrientation(soVertical);
        x += kNarrow + kGap;
        return slider;
    };
    inputGain_ = plain("InGain");
    amp_ = range("Amp", kNarrow, rscLinear);
    pan_ = range("Pan", kNarrow, rscLinear);
    delay_ = range("Delay", kNarrow, rscLinear);
    feedback_ = plain("Feed");
    mix_ = plain("Mix");
    pitch_ = range("Trans", kWide, rscOctave);
    iot_ = range("IOT", kNarrow, rscLogarithmic);
    quant_ = plain("Quant");
    gdur_ = range("GDur", kNarrow, rscLogarithmic);
    shape_ = range("Shape", kNarrow, rscLinear);
    skew_ = range("Skew", kWide, rscLinear);
    int i = 0;
    for (const Column& c : own)
        own_[i++] = range(c.label, kNarrow, c.logarithmic ? rscLogarithmic : rscLinear);
    for (KSRangeSlider* ticked : {pitch_, skew_}) {
        ticked->SetTickStyle(tsManual);
        ticked->SetEndTicks(false);
    }

    freeze_ = Add<QCheckBox>(kLeft, kBottomRow + 2, 64, 18, QStringLiteral("Freeze"));
    QLabel* maxLabel = Add<QLabel>(kLeft + 70, kBottomRow + 4, 66, 14, QStringLiteral("Max Grains:"));
    maxGrains_ = Add<KSNumberEdit>(kLeft + 138, kBottomRow, 52, 21);
    maxGrains_->SetIntegersOnly(true);
    maxGrains_->SetIncrement(1.0);
    quantCombo_ = Add<QComboBox>(kLeft + 198, kBottomRow, 70, 22);
    for (std::string_view name : pf::kQuantizeChoiceNames)
        quantCombo_->addItem(QString::fromLatin1(name.data(), static_cast<int>(name.size())));
    pf::FitRowToText({freeze_, maxLabel, maxGrains_, quantCombo_});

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
    BindNotifyEvent([this](int) { ShowQuantizeClocks(); }, "QuantizeClocks");
    // Ticks once the bindings gave the sliders their ranges.
    pitch_->AddTick(1.0);
    skew_->AddTick(0.5);
    // Only the user's choice writes (a choice shown from the property is not one).
    connect(quantCombo_, &QComboBox::activated, this, [this](int index) { QuantComboBoxChange(index); });
}

void TGrainDelayForm::QuantComboBoxChange(int index)
{
    if (index < 0 || index >= static_cast<int>(pf::kQuantizeChoiceTicks.size()))
        return;
    Clocks().SetValue(pf::kQuantizeChoiceTicks[static_cast<std::size_t>(index)]);
    PresetModified();
}

SGIntProperty& TGrainDelayForm::Clocks() const
{
    return static_cast<SGIntProperty&>(Processor().GetPropertyTable().FindProperty("QuantizeClocks"));
}

void TGrainDelayForm::ShowQuantizeClocks()
{
    const int choice = pf::QuantizeChoiceOf(Clocks().Get());
    if (choice >= 0)
        quantCombo_->setCurrentIndex(choice);
}
