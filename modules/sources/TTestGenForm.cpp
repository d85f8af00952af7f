#include "modules/sources/TTestGenForm.h"

#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>

#include "controls/KSDWKnob.h"
#include "controls/KSNumberEdit.h"
#include "modules/sources/PFTestSignalGenerator.h"

namespace {
QLabel* Caption(TContraptionForm& form, int x, int y, int w, const char* text)
{
    QLabel* label = form.Add<QLabel>(x, y, w, 14, QString::fromLatin1(text));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
}
} // namespace

TTestGenForm::TTestGenForm(PFContraption& contraption)
    : TContraptionForm(contraption), generator_(ProcessorAs<PFTestSignalGenerator>())
{
    SetClientSize(182, 73);

    sine_ = Add<QRadioButton>(8, 26, 60, 17, QStringLiteral("Sine"));
    sine_->setChecked(true);
    noise_ = Add<QRadioButton>(8, 48, 60, 17, QStringLiteral("Noise"));
    for (QRadioButton* button : {sine_, noise_}) {
        connect(button, &QRadioButton::clicked, this, [this] { WaveformClicked(); });
        button->setContextMenuPolicy(Qt::PreventContextMenu);
        button->installEventFilter(this);
    }
    BindNotifyEvent([this](int index) { ShowWaveform(index); }, "Waveform");

    volume_ = BindKnob(Add<KSDWKnob>(72, 21, 35, 35), "Amplitude");
    Caption(*this, 62, 56, 55, "Volume");

    frequency_ = Add<KSNumberEdit>(116, 29, 58, 21);
    frequency_->SetIncrement(1.0);
    BindNumberEdit(frequency_, "Frequency");
    Caption(*this, 116, 52, 58, "(Hz)");
}

void TTestGenForm::ShowWaveform(int)
{
    const bool sine = generator_.waveform.Get() == PFTestSignalGenerator::kSine;
    sine_->setChecked(sine);
    noise_->setChecked(!sine);
}

void TTestGenForm::WaveformClicked()
{
    generator_.waveform.SetValue(sine_->isChecked() ? PFTestSignalGenerator::kSine : PFTestSignalGenerator::kNoise);
    PresetModified();
}

bool TTestGenForm::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == sine_ || watched == noise_) && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            PopupParameterMenu(mouse->globalPosition().toPoint(), "Waveform", false);
            return true;
        }
    }
    return TContraptionForm::eventFilter(watched, event);
}
