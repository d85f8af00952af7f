#pragma once
// The editor window of the SoundIn contraption. It chooses whether the contraption brings the
// device input of pair 0 or a soundfile into the patch ("Use Input File"), chooses and closes the
// file, shows its name, whether it can be used, its duration and the place being played, and
// drives the file's transport: Play / Pause, Loop (with a delay between passes, in seconds) and
// Auto Rewind.
//
// No control is bound to a property: the window shows the processor's properties in
// UpdateFromContraption (which the editor-window refresh also calls when something else changed
// them) and writes them from its handlers. The file's path is written under the graph lock, since
// the processor opens the file right away; the other properties are written whole and announced
// by their changed flags. While the file plays, a 1000 ms timer moves the track bar and notices
// when the processor stopped playing. Only the user's moves of the track bar seek.
//
// User-interface thread only.

#include <QTimer>

#include "appwindows/PFSoundfileDialog.h"
#include "controls/TContraptionForm.h"

class PFSoundIn;
class QCheckBox;
class QLabel;
class QSlider;

namespace pf {
class GlyphButton;
class SoundfileRow;
}

class TSoundInForm : public TContraptionForm {
    Q_OBJECT

public:
    explicit TSoundInForm(PFContraption& contraption);
    ~TSoundInForm() override;

    void UpdateFromContraption() override;

    // The handlers, as the controls call them.
    void UseInputFileCheckBoxClick();
    void PlayStopButtonClick();
    void Timer1Timer();
    void TrackBar1Change();
    void DelayNumberEditChange(double seconds);
    void LoopCheckBoxClick();
    void RewindCheckBoxClick();
    void FileOpenButtonClick();
    void FileCloseButtonClick();

    QCheckBox* UseInputFileCheckBox() const { return useInputFile_; }
    pf::SoundfileRow* FilePanel() const { return filePanel_; }
    QSlider* TrackBar1() const { return trackBar_; }
    QLabel* DurationLabel() const { return durationLabel_; }
    QLabel* MissedLabel() const { return missedLabel_; }
    pf::GlyphButton* PlayStopButton() const { return playStop_; }
    QCheckBox* LoopCheckBox() const { return loop_; }
    QCheckBox* RewindCheckBox() const { return rewind_; }
    KSNumberEdit* DelayNumberEdit() const { return delay_; }
    QTimer& Timer1() { return timer_; }
    PFOpenSoundfileDialog& OpenDialog() { return dialog_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    // Enables what follows "Use Input File".
    void EnableFileControls(bool useFile);
    void ShowTrackPosition();
    // Says how long the file playback was silent because the disk did not keep up.
    void ShowMissed();

    PFSoundIn& soundIn_;
    PFOpenSoundfileDialog dialog_;
    QCheckBox* useInputFile_;
    pf::SoundfileRow* filePanel_;
    QLabel* fileLabel_;
    QSlider* trackBar_;
    QLabel* durationLabel_;
    QLabel* missedLabel_;
    pf::GlyphButton* playStop_;
    QCheckBox* loop_;
    QCheckBox* rewind_;
    QLabel* delayCaption_;
    KSNumberEdit* delay_;
    QLabel* delayUnits_;
    QTimer timer_;
    bool showing_ = false;  // the window itself sets its controls
};
