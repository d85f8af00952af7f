#pragma once
// The bubble blower's editor window: the granulator columns (amplitude, pan, inskip,
// transposition, density, quantise amount, grain duration, envelope shape and skew; see
// TGrainDelayForm.h for the shared pieces), the "Max Grains:" edit and the quantise list, and the
// file row, whose open button ("Select File") chooses the soundfile. The row follows the
// processor's load state: a name that finds no file, or a file that could not be loaded, shows
// the exclamation icon.
//
// User-interface thread only.

#include "appwindows/PFSoundfileDialog.h"
#include "modules/sources/TGrainDelayForm.h"

class PFBubbleBlower;

namespace pf {
class SoundfileRow;
}

class TBubbleBlowerForm final : public TContraptionForm {
    Q_OBJECT

public:
    explicit TBubbleBlowerForm(PFContraption& contraption);
    ~TBubbleBlowerForm() override;

    void UpdateFromContraption() override;

    // The handlers, as the controls call them.
    void QuantComboBoxChange(int index);
    void FileOpenButtonClick();

    KSRangeSlider* DelaySlider() const { return inskip_; }
    KSRangeSlider* AmpSlider() const { return amp_; }
    KSRangeSlider* PanSlider() const { return pan_; }
    KSRangeSlider* PitchSlider() const { return pitch_; }
    KSDWSlider* DensitySlider() const { return density_; }
    KSRangeSlider* GDurSlider() const { return gdur_; }
    KSRangeSlider* TrapFactSlider() const { return shape_; }
    KSRangeSlider* SkewSlider() const { return skew_; }
    KSDWSlider* QuantSlider() const { return quant_; }
    KSNumberEdit* MaxGrainsNumberEdit() const { return maxGrains_; }
    QComboBox* QuantComboBox() const { return quantCombo_; }
    pf::SoundfileRow* FilePanel() const { return filePanel_; }
    PFOpenSoundfileDialog& OpenDialog() { return dialog_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    PFBubbleBlower& blower_;
    PFOpenSoundfileDialog dialog_;
    KSRangeSlider* amp_;
    KSRangeSlider* pan_;
    KSRangeSlider* inskip_;
    KSRangeSlider* pitch_;
    KSDWSlider* density_;
    KSDWSlider* quant_;
    KSRangeSlider* gdur_;
    KSRangeSlider* shape_;
    KSRangeSlider* skew_;
    KSNumberEdit* maxGrains_;
    QComboBox* quantCombo_;
    pf::SoundfileRow* filePanel_;
};
