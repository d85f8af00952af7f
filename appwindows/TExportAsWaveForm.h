#pragma once
// The "Export as Wave File" dialog. The user picks what to export: a clock-synchronised pattern
// (lengths in bars, recording from bar 81 of the song), a timed segment (lengths in seconds), or
// the SoundIn contraption's file processed by the patch (seconds; offered only while a connected
// SoundIn plays a good file, whose length the dialog shows). The pre-roll is rendered and thrown
// away before the recording starts. Switching between bars and seconds converts both numbers at
// the document's tempo.
//
// Export hides the dialog and asks for the file ("Save Pattern as..."), then renders the patch
// into it through the export's render core (engine/PFWaveExport.h) with the progress dialog. An
// export the core refuses before it starts (a length no WAVE file can hold, too little room on
// the drive) is explained in a box and the dialog comes back with its numbers for another choice;
// a failed export is explained and leaves no file. After an export, or when the file dialog was
// cancelled, the main window comes to the front with the focus.
//
// The program makes one dialog, hidden, at start-up, and runs it with Execute for each export; it
// keeps its choice and its numbers from one export to the next. Audio must be off meanwhile (the
// main window's command stops it): the export renders the document itself.
//
// User-interface thread only.

#include <cstdint>
#include <optional>
#include <string>

#include <QDialog>

#include "engine/PFWaveExport.h"

class KSNumberEdit;
class QLabel;
class QPushButton;
class QRadioButton;
class TProgressForm;

class TExportAsWaveForm : public QDialog {
    Q_OBJECT

public:
    static constexpr int kHelpContext = 2002;
    static constexpr const char* kSaveTitle = "Save Pattern as...";
    static constexpr const char* kSaveFilter = "Wave file (*.wav)";
    static constexpr const char* kUntitled = "Untitled.wav";

    // progress: the program's progress dialog (not owned), which the export drives.
    explicit TExportAsWaveForm(TProgressForm& progress, QWidget* parent = nullptr);
    ~TExportAsWaveForm() override;

    // Runs the dialog modally over the document and, when the user exports, the export. owner: the
    // main window, which the file dialog and the boxes belong to and which gets the focus back.
    void Execute(QWidget* owner);

    // The handlers, as the controls call them.
    void FormShow();
    void PatternRadioButtonClick();
    void ExportButtonClick();
    void CancelButtonClick();
    void HelpButtonClick();

    // Whether the numbers are in bars (else in seconds).
    bool BarMode() const { return barMode_; }
    // How the last export ended (none before the first, or when the user cancelled the file dialog).
    const std::optional<pf::ExportResult>& LastResult() const { return lastResult_; }
    // Where the free room on a drive comes from (tests give their own).
    void SetFreeSpaceQuery(uint64_t (*query)(const std::string& path)) { freeSpace_ = query; }

    QRadioButton* PatternRadioButton() const { return pattern_; }
    QRadioButton* TimedSegmentRadioButton() const { return timedSegment_; }
    QRadioButton* InputFileRadioButton() const { return inputFile_; }
    QLabel* SoundInDurationLabel() const { return soundInDuration_; }
    KSNumberEdit* PreRollNumberEdit() const { return preRoll_; }
    QLabel* PreRollUnitsLabel() const { return preRollUnits_; }
    KSNumberEdit* RecordNumberEdit() const { return record_; }
    QLabel* RecordUnitsLabel() const { return recordUnits_; }
    QPushButton* ExportButton() const { return exportButton_; }
    QPushButton* CancelButton() const { return cancelButton_; }
    QPushButton* HelpButton() const { return helpButton_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    enum class Outcome { Closed, ShowAgain };

    pf::ExportKind Kind() const;
    // After Export was pressed: the file, then the export. ShowAgain after a refusal.
    Outcome RunExport(QWidget* owner);
    void ShowMessage(QWidget* owner, const pf::ExportResult& result);

    TProgressForm& progress_;
    bool barMode_ = true;
    std::optional<pf::ExportResult> lastResult_;
    uint64_t (*freeSpace_)(const std::string& path) = &QueryFreeDiskSpace;

    QRadioButton* pattern_;
    QRadioButton* timedSegment_;
    QRadioButton* inputFile_;
    QLabel* soundInDuration_;
    KSNumberEdit* preRoll_;
    QLabel* preRollUnits_;
    KSNumberEdit* record_;
    QLabel* recordUnits_;
    QPushButton* exportButton_;
    QPushButton* cancelButton_;
    QPushButton* helpButton_;
};
