/*
 * Builds the generator's window and links two radio buttons to a single waveform property by hand.
 * A click writes the property through WaveformClicked, and a change from elsewhere comes back
 * through ShowWaveform. An event filter on both buttons catches right presses before the buttons
 * handle them.
 */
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
    SetClientSize(182, 73);  // 190 x 80 on the grid; the controls use all of it

    sine_ = Add<QRadioButton>(4, 24, 60, 20, QStringLiteral("Sine"));
    sine_->setChecked(true);
    noise_ = Add<QRadioButton>(4, 46, 60, 20, QStringLiteral("Noise"));
    for (QRadioButton* button : {sine_, noise_}) {
        // Qt emits clicked for a user's click but not for setChecked, so showing the property does
        // not write it back.
        connect(button, &QRadioButton::clicked, this, [this] { WaveformClicked(); });
        // Keeps Qt's own context menu handling out of the way of the parameter menu that the event
        // filter opens.
        button->setContextMenuPolicy(Qt::PreventContextMenu);
        button->installEventFilter(this);
    }
    BindNotifyEvent([this](int index) { ShowWaveform(index); }, "Waveform");

    volume_ = BindKnob(Add<KSDWKnob>(64, 21, 35, 35), "Amplitude");
    Caption(*this, 56, 57, 52, "Volume");

    frequency_ = Add<KSNumberEdit>(104, 29, 82, 21);
    frequency_->SetIncrement(1.0);
    BindNumberEdit(frequency_, "Frequency");
    Caption(*this, 104, 52, 82, "(Hz)");
}

void TTestGenForm::ShowWaveform(int)
{
    const bool sine = generator_.waveform.Get() == PFTestSignalGenerator::kSine;
    sine_->setChecked(sine);
    // Qt ignores unchecking the chosen button of an exclusive group, so on a change to noise it is
    // this line that clears the sine.
    noise_->setChecked(!sine);
}

void TTestGenForm::WaveformClicked()
{
    const int waveform = sine_->isChecked() ? PFTestSignalGenerator::kSine : PFTestSignalGenerator::kNoise;
    EditProperty(generator_.waveform, waveform);
}

bool TTestGenForm::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == sine_ || watched == noise_) && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            PopupParameterMenu(mouse->globalPosition().toPoint(), "Waveform", false);
            // Consumes the right press so the button never sees it; other presses go on to the
            // base class.
            return true;
        }
    }
    return TContraptionForm::eventFilter(watched, event);
}
