#pragma once
// The editor window of the loop player: the file row (the chosen soundfile's name, shortened to the
// row, an icon that says whether it can be played, and "Select File"), the "Mute" and "Stretch"
// boxes, and the loop's length in bars and its phase in sixteenths.
//
// The boxes are bound to their properties. The file, the bars and the phase can be neither mapped
// nor automated: the window writes them itself and shows them in UpdateFromContraption, which also
// runs when a preset or a document changed them. The file row follows the processor's load status,
// so a file that was found but could not be loaded is marked like a missing one.
//
// User-interface thread only.

#include "appwindows/PFSoundfileDialog.h"
#include "controls/TContraptionForm.h"

class PFLoopPlayer;
class QCheckBox;

namespace pf {
class SoundfileRow;
}

class TLoopPlayerForm final : public TContraptionForm {
    Q_OBJECT

public:
    explicit TLoopPlayerForm(PFContraption& contraption);
    ~TLoopPlayerForm() override;

    void UpdateFromContraption() override;

    // The handlers, as the controls call them.
    void BarsNumberEditChange(double value);
    void PhaseNumberEditChange(double value);
    void FileOpenButtonClick();

    pf::SoundfileRow* FilePanel() const { return filePanel_; }
    QCheckBox* MuteCheckBox() const { return mute_; }
    QCheckBox* StretchCheckBox() const { return stretch_; }
    KSNumberEdit* BarsNumberEdit() const { return bars_; }
    KSNumberEdit* PhaseNumberEdit() const { return phase_; }
    PFOpenSoundfileDialog& OpenDialog() { return dialog_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    PFLoopPlayer& player_;
    PFOpenSoundfileDialog dialog_;
    pf::SoundfileRow* filePanel_;
    QCheckBox* mute_;
    QCheckBox* stretch_;
    KSNumberEdit* bars_;
    KSNumberEdit* phase_;
};
