#pragma once
// The editor window of the SoundOut contraption. It chooses the WAVE file the contraption records
// into and plays back (44.1 kHz 16-bit stereo only: an existing file of another format is refused
// in the file dialog, which stays open for another choice), shows its name, whether it can be
// used, its length and the place being recorded or played, and drives the file's transport:
// Record / Stop and Play / Stop, with the record mode (Append, Overwrite) and the punch mode
// (Manual; "SoundIn Sync", which records while the SoundIn contraption plays its file; Timed, for
// the number of seconds given).
//
// No control is bound to a property: the window shows the processor's state in
// UpdateFromContraption and writes its properties from the handlers. The transport request
// ("Action") and the file's path are written under the graph lock; the modes and the duration are
// written whole and announced by their changed flags. While a transport action runs, a 1000 ms
// timer follows the processor's state. A file that stopped taking frames (a full disk, the file
// size limit, the WAVE size limit) leaves the contraption without a usable file: the window says
// why, in a line beside the transport buttons that wraps and grows the window to show it whole,
// and offers no transport until a file is chosen again.
//
// User-interface thread only.

#include <QTimer>

#include "appwindows/PFSoundfileDialog.h"
#include "engine/PFWaveOutFile.h"
#include "controls/TContraptionForm.h"

class PFSoundOut;
class QComboBox;
class QLabel;
class QSlider;

namespace pf {
class GlyphButton;
class SoundfileRow;
}

class TSoundOutForm : public TContraptionForm {
    Q_OBJECT

public:
    static constexpr const char* kFormatTitle = "File Format Not Supported";
    static constexpr const char* kFormatText =
        "The selected soundfile cannot be used for output because Pebblefuzz only support output to 44.1k 16 "
        "bit stereo files. Please select a different file or create a new file for output.";

    explicit TSoundOutForm(PFContraption& contraption);
    ~TSoundOutForm() override;

    void UpdateFromContraption() override;

    // The save dialog's check of an existing file: 44100 Hz, 16-bit, stereo; anything else is
    // refused with the message above.
    bool CheckFormat(const WaveFileStats& stats);

    // The handlers, as the controls call them.
    void FormShow();
    void RecordStopButtonClick();
    void PlayStopButtonClick();
    void Timer1Timer();
    void RecModeComboBoxChange();
    void PunchModeComboBoxChange();
    void RecDurationNumberEditChange(double seconds);
    void FileOpenButtonClick();
    void FileCloseButtonClick();

    pf::SoundfileRow* FilePanel() const { return filePanel_; }
    QSlider* TrackBar1() const { return trackBar_; }
    QLabel* DurationLabel() const { return durationLabel_; }
    // Why the recording stopped, or empty.
    QLabel* StopReasonLabel() const { return stopReason_; }
    // The text of each reason a file stopped taking frames; empty for none.
    static QString WriteErrorText(pf::WaveWriteError error, const std::string& path);
    // Why the named file could not be opened (PFSoundOut::OpenError): "The file could not be
    // opened: ..."; empty for 0.
    static QString OpenErrorText(int error);
    // Shows why the recording stopped (empty: nothing), as UpdateFromContraption does.
    void ShowStopReason(const QString& text);
    QComboBox* RecModeComboBox() const { return recMode_; }
    QComboBox* PunchModeComboBox() const { return punchMode_; }
    KSNumberEdit* RecDurationNumberEdit() const { return recDuration_; }
    QLabel* SecsLabel() const { return secsLabel_; }
    pf::GlyphButton* RecordStopButton() const { return recordStop_; }
    pf::GlyphButton* PlayStopButton() const { return playStop_; }
    QTimer& Timer1() { return timer_; }
    PFSaveSoundfileDialog& SaveDialog() { return dialog_; }
    // Recording was asked for in "SoundIn Sync" mode and has not started yet.
    bool Armed() const { return armed_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void ShowPlace();
    void EnableDuration();
    void SetTransport(bool play, bool record, bool recMode, bool punchMode);

    PFSoundOut& soundOut_;
    PFSaveSoundfileDialog dialog_;
    pf::SoundfileRow* filePanel_;
    QSlider* trackBar_;
    QLabel* durationLabel_;
    QLabel* stopReason_;
    QComboBox* recMode_;
    QComboBox* punchMode_;
    KSNumberEdit* recDuration_;
    QLabel* secsLabel_;
    pf::GlyphButton* recordStop_;
    pf::GlyphButton* playStop_;
    QTimer timer_;
    bool armed_ = false;
};
