/*
 * Builds the loop player's window and keeps the controls without a binding in step with the
 * processor by hand. An edit of the bars or the phase runs from the field's OnChange to a handler
 * that writes the property, while UpdateFromContraption carries stored values back to the fields.
 * The file row gets its name and load status through two callbacks, and a new file is chosen with
 * the dialog that the form owns.
 */
#include "modules/sources/TLoopPlayerForm.h"

#include <QCheckBox>
#include <QHideEvent>
#include <QLabel>
#include <QToolButton>

#include "appwindows/SoundIoGlyphs.h"
#include "appwindows/SoundfileRow.h"
#include "controls/FileDialogs.h"
#include "controls/KSNumberEdit.h"
#include "controls/TextFit.h"
#include "engine/SoundfileSearchPaths.h"
#include "modules/sources/PFLoopPlayer.h"
#include "modules/sources/TSoundfileChoice.h"

TLoopPlayerForm::TLoopPlayerForm(PFContraption& contraption)
    : TContraptionForm(contraption), player_(ProcessorAs<PFLoopPlayer>())
{
    SetClientSize(342, 70);

    Add<QLabel>(8, 26, 30, 16, QStringLiteral("File:"));
    filePanel_ = Add<pf::SoundfileRow>(40, 22, 294, 24, nullptr, pf::SoundfileRow::Buttons::OpenOnly,
                                       QStringLiteral("Select File"));
    connect(filePanel_->OpenButton(), &QToolButton::clicked, this, [this] { FileOpenButtonClick(); });
    filePanel_->Follow([this] { return player_.file.Get(); }, [this] { return player_.Status(); });

    mute_ = BindCheckBox(Add<QCheckBox>(8, 50, 52, 18, QStringLiteral("Mute")), "Mute");
    QLabel* barsCaption = Add<QLabel>(66, 52, 32, 16, QStringLiteral("Bars:"));
    bars_ = Add<KSNumberEdit>(98, 48, 50, 21);
    bars_->SetIntegersOnly(true);
    bars_->SetMin(1.0);
    bars_->SetMax(PFLoopPlayer::kWindowMaxBars);
    bars_->SetIncrement(1.0);
    bars_->SetValue(1.0);
    // Attached after the starting value is set, so filling the field with 1 during construction
    // cannot write to the property.
    bars_->OnChange = [this](KSNumberEdit*, double value) { BarsNumberEditChange(value); };
    QLabel* phaseCaption = Add<QLabel>(156, 52, 40, 16, QStringLiteral("Phase:"));
    phase_ = Add<KSNumberEdit>(196, 48, 58, 21);
    phase_->SetIntegersOnly(true);
    // The limits lie evenly around zero, so the loop can be shifted either way.
    phase_->SetMin(-PFLoopPlayer::kWindowMaxPhase);
    phase_->SetMax(PFLoopPlayer::kWindowMaxPhase);
    phase_->SetIncrement(1.0);
    phase_->OnChange = [this](KSNumberEdit*, double value) { PhaseNumberEditChange(value); };
    stretch_ = BindCheckBox(Add<QCheckBox>(262, 50, 70, 18, QStringLiteral("Stretch")), "Stretch");
    // The row as designed, widened where a text needs more at the window's font.
    const int right = pf::FitRowToText({mute_, barsCaption, bars_, phaseCaption, phase_, stretch_});
    if (right + 4 > width())
        SetClientSize(right + 4, height());

    dialog_.Title = QStringLiteral("Select a Soundfile...");
    dialog_.Options = {ofReadOnly, ofHideReadOnly, ofPathMustExist, ofFileMustExist};
}

TLoopPlayerForm::~TLoopPlayerForm() = default;

void TLoopPlayerForm::hideEvent(QHideEvent* event)
{
    TContraptionForm::hideEvent(event);
    // An ordinary hide, with the contraption still there, leaves the dialog open.
    if (!Contraption())
        dialog_.Close();  // the contraption is being deleted: its file dialog ends too
}

void TLoopPlayerForm::UpdateFromContraption()
{
    filePanel_->Refresh();
    bars_->SetValue(player_.barCount.Get());
    phase_->SetValue(player_.phase.Get());
}

void TLoopPlayerForm::BarsNumberEditChange(double value)
{
    player_.barCount.SetValue(static_cast<int32_t>(value));
    // The property was written directly, not through a binding, so the preset has to be marked as
    // modified here.
    PresetModified();
}

void TLoopPlayerForm::PhaseNumberEditChange(double value)
{
    // The cast drops any fraction toward zero (-2.7 would give -2), which is why the field is set
    // to integers only.
    player_.phase.SetValue(static_cast<int32_t>(value));
    PresetModified();
}

// Passing the form's own dialog lets hideEvent close it while ChooseSoundfile is still waiting in
// its nested loop.
void TLoopPlayerForm::FileOpenButtonClick() { pf::ChooseSoundfile(*this, dialog_, player_.file, *filePanel_); }
