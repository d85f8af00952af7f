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
// A named file that cannot be played (not found, not a WAVE file, samples the program does not
// read) shows the warning icon, and the line below the controls says why, in the words of the
// soundfile dialog's "Unsupported format" box (the icon's tool tip too). Once a file plays, that
// line says how long the playback was silent because the disk did not keep up.
//
// User-interface thread only.

#include <optional>
#include <string>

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
    // Why the file cannot be played, or how long its playback was silent (hidden while there is
    // nothing to say).
    QLabel* ReasonLabel() const { return reasonLabel_; }
    // The reason given for a named file that is not there (for a refused header: the soundfile
    // dialog's reason, pf::SoundfileRefusalText).
    static constexpr const char* kNotFoundText = "The file could not be opened because it was not found.";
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
    // Says why the file cannot be played, or how long its playback was silent because the disk did
    // not keep up.
    void ShowReason();
    // Why the named file cannot be played (empty while it can, or no file is named); the header is
    // read again only when the name or whether the file is good changed.
    QString FileRefusal();

    PFSoundIn& soundIn_;
    PFOpenSoundfileDialog dialog_;
    QCheckBox* useInputFile_;
    pf::SoundfileRow* filePanel_;
    QLabel* fileLabel_;
    QSlider* trackBar_;
    QLabel* durationLabel_;
    QLabel* reasonLabel_;
    pf::GlyphButton* playStop_;
    QCheckBox* loop_;
    QCheckBox* rewind_;
    QLabel* delayCaption_;
    KSNumberEdit* delay_;
    QLabel* delayUnits_;
    QTimer timer_;
    int designedHeight_ = 0;
    bool showing_ = false;  // the window itself sets its controls
    // The file the refusal was read for (none: read it again), whether it was good then, and the
    // refusal.
    std::optional<std::string> refusalFile_;
    bool refusalFileGood_ = false;
    QString refusal_;
};
