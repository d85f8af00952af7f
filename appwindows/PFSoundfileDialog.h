#pragma once
// The open and save dialog for soundfiles: the program's own file dialog (never the desktop's),
// filtered to WAVE files, with a panel below the file list that shows the format and duration of
// the file under the cursor and plays it on request ("Play" / "Stop", or at once with "Auto
// play"). Confirming a file whose header cannot be read, or one the caller's format check
// rejects, keeps the dialog open for another choice. The editor windows that take a soundfile
// (SoundIn, SoundOut, the sample players) each own one dialog object and run it from their file
// buttons:
//
//     PFOpenSoundfileDialog dialog;
//     dialog.Title = "Select a Soundfile...";
//     dialog.Options = {ofReadOnly, ofHideReadOnly, ofPathMustExist, ofFileMustExist};
//     dialog.FileName = current;          // a path, or a directory joined with "/*.wav"
//     if (dialog.Execute(this))
//         use(dialog.FileName);
//
// A preview plays only while the dialog is open: a new selection, a confirmation and the end of
// the file stop it, and so does every way the dialog goes (OK, Cancel, the close box, Escape, the
// dialog or its owner destroyed).
//
// User-interface thread only. Execute runs a modal event loop; two soundfile dialogs are never
// open at once.

#include <functional>
#include <memory>
#include <optional>
#include <set>

#include <QFileDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "engine/WaveFile.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

// The options of the file dialog, in the order the program's stored option sets use. On this
// platform ofOverwritePrompt (save: ask before replacing a file), ofAllowMultiSelect (open: several
// files), ofPathMustExist (the folder of a typed name must exist), ofFileMustExist (open: only
// existing files) and ofNoDereferenceLinks (links are returned as they are) have an effect; the
// others are kept but change nothing (the dialog has no read-only box, no help button and no
// network button, and does not change the working directory).
enum TOpenOption {
    ofReadOnly,
    ofOverwritePrompt,
    ofHideReadOnly,
    ofNoChangeDir,
    ofShowHelp,
    ofNoValidate,
    ofAllowMultiSelect,
    ofExtensionDifferent,
    ofPathMustExist,
    ofFileMustExist,
    ofCreatePrompt,
    ofShareAware,
    ofNoReadOnlyReturn,
    ofNoTestFileCreate,
    ofNoNetworkButton,
    ofNoLongNames,
    ofOldStyleDialog,
    ofNoDereferenceLinks,
};
using TOpenOptions = std::set<TOpenOption>;

// The caller's check of a chosen existing file: false refuses it (the check shows its own message).
using SoundfileFormatCheck = std::function<bool(const WaveFileStats& stats)>;

namespace pf {

// "44100.00 Hz, 16 bit, stereo.", "22050.00 Hz, 8 bit, mono.", "48000.00 Hz, 16 bit, 6 channels.";
// "Unknown" for a header that was refused.
QString SoundfileFormatText(const WaveFileStats& stats);
// The format of a file whose header was refused, named where the header names it (samples of
// another size, more channels or another rate than the program reads): "44100.00 Hz, 24 bit,
// stereo.", "48000.00 Hz, 32 bit float, mono.", "44100.00 Hz, 16 bit, 48 channels."; "Unknown"
// for any other refusal.
QString SoundfileFormatText(const WaveRefusalDetail& refused);
// Why a file's header was refused, as the "Unsupported format" box says it (empty for None).
QString SoundfileRefusalText(WaveRefusal refusal, const WaveRefusalDetail& detail);
// "01:00.000" (minutes, seconds, milliseconds), "01:01:01.500" from an hour on; empty for a
// header that was refused.
QString SoundfileDurationText(const WaveFileStats& stats);

} // namespace pf

// The panel under the file list. It reads the header of each file the cursor moves to, plays
// previews through the current soundfile previewer (none: Play stays disabled) and makes the
// confirmation's checks. The caption of the Play/Stop button says whether it thinks a preview
// plays; a preview that could not start leaves "Play" and says why on the panel's last line. A
// preview the disk did not keep up with says there how long it was silent: once the silence is
// seen while it plays (looked at every second), and with the whole figure when it ends or the user
// stops it; the line shows until another file or preview is chosen.
class PFSoundfilePanel : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* kUnsupportedTitle = "Unsupported format";
    static constexpr const char* kUnsupportedText =
        "The file could not be opened because it uses a compression format not supported by Pebblefuzz. "
        "To open this file, first convert it to PCM format using a sound editor.";
    // PCM or float samples of another size than the program reads; %1 is what they are ("24-bit
    // PCM", "32-bit float").
    static constexpr const char* kSampleSizeText =
        "The file could not be opened because it holds %1 samples; Pebblefuzz reads 8- or 16-bit PCM. "
        "To open this file, first convert it to 16-bit PCM using a sound editor.";
    // 8- or 16-bit PCM with more channels, or a rate outside, than the program reads: %1 is "48
    // channels" or "1 channel", %2 the rate.
    static constexpr const char* kLayoutText =
        "The file could not be opened because it has %1 at %2 Hz; Pebblefuzz reads 1 to 32 channels at "
        "1000 to 768000 Hz.";
    // A file that is no WAVE file at all, or one whose header is damaged, and one that cannot be read.
    static constexpr const char* kNotWaveText = "The file could not be opened because it is not a valid WAVE file.";
    static constexpr const char* kUnreadableText = "The file could not be opened because it could not be read.";

    // selectedPath: asks the dialog for the path the user has chosen so far (empty: none).
    PFSoundfilePanel(std::function<QString()> selectedPath, QWidget* parent = nullptr);
    ~PFSoundfilePanel() override;

    // The cursor moved to path: any preview stops; the texts show its header; with "Auto play" it
    // plays at once.
    void SelectionChanged(const QString& path);
    // The user confirmed these paths: any preview stops; true accepts them. A path that names no
    // file (a new name in a save dialog, a folder) passes; a file whose header is refused is
    // refused with the "Unsupported format" box, which says why (its encoding, not a WAVE file,
    // not readable), and so is one that check (when set) refuses.
    bool FileOk(const QStringList& paths, const SoundfileFormatCheck& check);
    // The Play / Stop button.
    void PlayStopClicked();
    // The preview played to its end.
    void PreviewEnded();
    // Stops a preview this panel started.
    void StopPreview();

    QLabel* FormatCaption() const { return formatCaption_; }
    QLabel* FormatText() const { return formatText_; }
    QLabel* DurationCaption() const { return durationCaption_; }
    QLabel* DurationText() const { return durationText_; }
    QCheckBox* AutoPlay() const { return autoPlay_; }
    QPushButton* PlayStop() const { return playStop_; }
    // Why the last preview did not start, or how long it was silent (hidden while there is nothing
    // to say).
    QLabel* Problem() const { return problem_; }

private:
    void StartPreview(const QString& path, const WaveFileStats* stats);
    void ShowPlay();
    void ShowMissed();

    std::function<QString()> selectedPath_;
    QLabel* formatCaption_;
    QLabel* formatText_;
    QLabel* durationCaption_;
    QLabel* durationText_;
    QCheckBox* autoPlay_;
    QPushButton* playStop_;
    QLabel* problem_;
    QTimer* missedTimer_;  // runs while a preview plays
    bool previewing_ = false;
    std::string previewPath_;  // the file the preview plays, named by what it says of the disk
    // Tells a preview's end whether this panel still exists.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The file dialog that Execute runs: the Qt widgets dialog with the panel added below its file
// list, centred horizontally on the screen and a third of the free height from its top.
//
// Qt's dialog lists folders through a model whose file-information thread looks at every entry; on
// a share that stopped answering that thread hangs in the call, and destroying the dialog waits
// for it. So these dialogs are never destroyed: one that finished is hidden and kept, and the next
// Execute sets it up again (Configure, with a fresh panel). They have no parent (a parent's end
// would destroy them): they stand over the asking window as its transient child, and end as
// cancelled when it goes.
class PFSoundfileFileDialog : public QFileDialog {
    Q_OBJECT

public:
    PFSoundfileFileDialog(QWidget* parent, bool saveDialog, const QString& title, const TOpenOptions& options,
                          const QString& fileName, SoundfileFormatCheck check);
    ~PFSoundfileFileDialog() override;
    // Sets the dialog up for another run, as the constructor does; the panel is made afresh.
    void Configure(bool saveDialog, const QString& title, const TOpenOptions& options, const QString& fileName,
                   SoundfileFormatCheck check);

    PFSoundfilePanel* Panel() const { return panel_; }
    // The path chosen so far: the first selected or typed file, or empty.
    QString SelectedPath() const;

    void accept() override;
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    PFSoundfilePanel* panel_;
    SoundfileFormatCheck check_;
    bool pathMustExist_;
    bool placed_ = false;
    int panelRow_ = -1;  // the panel's row in the dialog's grid
};

class PFSoundfileDialog {
public:
    explicit PFSoundfileDialog(bool saveDialog);
    // Ends a dialog that is still running (its preview stops) as cancelled.
    ~PFSoundfileDialog();
    PFSoundfileDialog(const PFSoundfileDialog&) = delete;
    PFSoundfileDialog& operator=(const PFSoundfileDialog&) = delete;

    // Empty: the dialog's own title ("Open" or "Save As").
    QString Title;
    TOpenOptions Options;
    // The first name shown (with or without a directory; a name with wildcards only chooses the
    // directory) and, after OK, the chosen path.
    QString FileName;
    // After OK with several files chosen: all of them, in order (FileName holds the first).
    std::optional<QStringList> Files;
    SoundfileFormatCheck OnCheckFormat;

    bool IsSaveDialog() const { return saveDialog_; }

    // Runs the dialog modally over parent; true when the user chose a file.
    bool Execute(QWidget* parent = nullptr);
    // The file dialog while Execute runs, else none.
    PFSoundfileFileDialog* RunningDialog() const { return running_; }
    // Ends a running dialog as cancelled.
    void Close();

    // For tests of the windows that own a dialog: while set, Execute calls the hook in place of
    // the file dialog; the hook plays the user (it reads and sets FileName, may call
    // OnCheckFormat) and returns whether a file was chosen. None runs the real dialog again.
    using ExecuteHook = std::function<bool(PFSoundfileDialog& dialog, QWidget* parent)>;
    static void SetExecuteHook(ExecuteHook hook);

private:
    bool saveDialog_;
    QPointer<PFSoundfileFileDialog> running_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class PFOpenSoundfileDialog : public PFSoundfileDialog {
public:
    PFOpenSoundfileDialog() : PFSoundfileDialog(false) {}
};

class PFSaveSoundfileDialog : public PFSoundfileDialog {
public:
    PFSaveSoundfileDialog() : PFSoundfileDialog(true) {}
};
