/*
 * Keeps two radio buttons in step with one on/off property. A click goes through SetAM, which
 * edits the property and then shows it; changes notified by the binding come straight to
 * ShowModulationMode. The event filter takes right presses before the buttons do.
 */
#include "modules/effects/RingAMFrm.h"

#include <QMouseEvent>
#include <QRadioButton>

#include "modules/effects/FormParts.h"
#include "modules/effects/PFRingAM.h"

TRingAMForm::TRingAMForm(PFContraption& contraption) : TContraptionForm(contraption)
{
    SetClientSize(132, 73);
    pf::AddLabel(*this, 0, 20, 60, 13, "Frequency", Qt::AlignHCenter);
    frequency_ = pf::AddKnob(*this, 12, 34);
    ring_ = Add<QRadioButton>(53, 34, 78, 18, QStringLiteral("Ring Mod"));
    am_ = Add<QRadioButton>(53, 53, 78, 18, QStringLiteral("AM"));
    ring_->setChecked(true);
    for (QRadioButton* button : {ring_, am_}) {
        QFont font = button->font();
        font.setPixelSize(pf::kLabelPixels);
        button->setFont(font);
        button->setContextMenuPolicy(Qt::PreventContextMenu);
        button->installEventFilter(this);
    }
    // Qt emits clicked for the user's action but not for setChecked, so showing the mode never
    // writes it back.
    connect(ring_, &QRadioButton::clicked, this, [this] { RingRadioButtonClick(); });
    connect(am_, &QRadioButton::clicked, this, [this] { AMRadioButtonClick(); });

    BindKnob(frequency_, "Frequency");
    BindNotifyEvent([this](int) { ShowModulationMode(); }, "AM");
}

void TRingAMForm::ShowModulationMode()
{
    const bool on = ProcessorAs<PFRingAM>().am.Get();
    am_->setChecked(on);
    // Both calls are needed: Qt does not let the checked button of an exclusive set be unchecked
    // directly, so going back to ring modulation takes effect by checking ring_.
    ring_->setChecked(!on);
}

void TRingAMForm::SetAM(bool on)
{
    EditProperty(ProcessorAs<PFRingAM>().am, on);
    // Shows what the property now holds, not what was asked for.
    ShowModulationMode();
}

void TRingAMForm::RingRadioButtonClick() { SetAM(false); }

void TRingAMForm::AMRadioButtonClick() { SetAM(true); }

bool TRingAMForm::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == ring_ || watched == am_) && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            PopupParameterMenu(mouse->globalPosition().toPoint(), "AM", false);
            // Swallows the press, so the button itself does not react to it.
            return true;
        }
    }
    return TContraptionForm::eventFilter(watched, event);
}
