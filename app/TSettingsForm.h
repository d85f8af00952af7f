#pragma once
// The modal "Settings" dialog (Edit > Settings..., F4): which sound device each of the eight
// output and eight input pairs plays on, with the channels it takes there; the buffer sizes and
// counts with the latency they give; Overdrive; the MIDI devices for controllers and for clock
// sync and the sync offset; and the directories searched for soundfiles. It is made once and kept
// hidden between uses.
//
// Every time it opens it copies the engine's settings and the search list; nothing takes effect
// before Apply or OK, and Cancel drops the copies. A saved device that is not connected today is
// shown by its name on its pair; it stays saved until the user chooses for that pair.
//
// Apply applies what it can and reports what failed: the directories, the MIDI devices and the
// sync offset first, then the audio settings (audio is stopped around a change of buffers or
// devices and started again when it was on). When audio cannot be started again, or a MIDI device
// cannot be opened, the other settings stay applied, the error is shown, "Apply" stays enabled
// and OK keeps the dialog open, so the user can choose again; the next Apply starts audio again.
//
// User-interface thread only.

#include <array>
#include <functional>
#include <optional>

#include <QDialog>
#include <QString>

class KSNumberEdit;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTableWidget;
class TRealTimeEngine;

class TSettingsForm : public QDialog {
    Q_OBJECT

public:
    static constexpr int kPairs = 8;
    static constexpr int kHelpContext = 2003;

    // Shows a help topic by its context number.
    using HelpRequest = std::function<void(int context)>;
    // Asks for a directory to add (starting at the given one); none on Cancel.
    using DirectoryChooser = std::function<std::optional<QString>(QWidget* parent, const QString& start)>;

    // Without a chooser, "Select A Directory..." asks.
    explicit TSettingsForm(TRealTimeEngine& engine, QWidget* parent = nullptr, HelpRequest help = {},
                           DirectoryChooser chooseDirectory = {});

    // Fills the dialog from the engine and the search list and runs it modally (through the
    // current dialog runner).
    int Execute();
    // Copies the engine's settings and the search list into the dialog (every time it opens).
    void FormShow();
    // Applies the dialog's settings; true when everything was applied.
    bool Apply();

    // The user's choices, as the controls make them.
    void ChooseOutputDevice(int pair, int index);
    void ChooseInputDevice(int pair, int index);
    void ChooseControllersDevice(int index);  // -1 = none
    void ChooseSyncDevice(int index);         // -1 = none
    // "Add...": asks for a directory and appends it (with one trailing '/').
    void AddDirectory();
    // "Remove": the selected directory goes.
    void RemoveDirectory();

    // The working copies.
    const std::array<int, kPairs>& OutDevices() const { return outDevices_; }
    const std::array<int, kPairs>& InDevices() const { return inDevices_; }
    int ControllersDevice() const { return controllersDevice_; }
    int SyncDevice() const { return syncDevice_; }

    QTabWidget* PageControl1() const { return pages_; }
    QTableWidget* OutputGrid() const { return outputGrid_; }
    QTableWidget* InputGrid() const { return inputGrid_; }
    QComboBox* OutputDeviceComboBox() const { return outputCombo_; }
    QComboBox* InputDeviceComboBox() const { return inputCombo_; }
    QComboBox* OutBufferSizeComboBox() const { return outSize_; }
    QComboBox* OutBufferCountComboBox() const { return outCount_; }
    QComboBox* InBufferSizeComboBox() const { return inSize_; }
    QComboBox* InBufferCountComboBox() const { return inCount_; }
    QLabel* OutBufferDurationLabel() const { return outDuration_; }
    QLabel* OutLatencyLabel() const { return outLatency_; }
    QLabel* InBufferDurationLabel() const { return inDuration_; }
    QLabel* InLatencyLabel() const { return inLatency_; }
    QCheckBox* OverdriveCheckBox() const { return overdrive_; }
    // Why a sound server's devices are not listed (its server is not running), on each device page;
    // hidden while there is nothing to say.
    QLabel* OutServerLabel() const { return outServer_; }
    QLabel* InServerLabel() const { return inServer_; }
    QComboBox* MidiControllersDeviceComboBox() const { return midiControllers_; }
    QComboBox* MidiSyncDeviceComboBox() const { return midiSync_; }
    KSNumberEdit* MidiSyncOffsetEdit() const { return syncOffset_; }
    QListWidget* DirectoriesListBox() const { return directories_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }
    QPushButton* ApplyButton() const { return apply_; }
    QPushButton* HelpButton() const { return help_; }

    // Selects the first item whose text, read as a whole number, is the value; none (index -1)
    // when no item matches.
    static void SelectComboItemByValue(QComboBox* combo, int value);

private:
    QWidget* BuildDevicePage(bool output);
    QWidget* BuildMidiPage();
    QWidget* BuildDirectoriesPage();
    void FillOutputGrid();
    void FillInputGrid();
    void FillGrid(bool output);
    void FillDeviceCombo(QComboBox* combo, bool output);
    void FillMidiCombos();
    // The device combo box laid over the current row of a grid.
    void PlaceDeviceCombo(bool output);
    void OutUpdateDurations();
    void InUpdateDurations();
    void EnableApplyButton();
    void OkButtonClick();
    // The number a combo box shows, or the fallback when it shows none.
    static int ComboValue(const QComboBox* combo, int fallback);

    TRealTimeEngine& engine_;
    HelpRequest helpRequest_;
    DirectoryChooser chooseDirectory_;

    std::array<int, kPairs> outDevices_{};
    std::array<int, kPairs> inDevices_{};
    // Pairs the user chose a device for since the dialog opened.
    std::array<bool, kPairs> outChosen_{};
    std::array<bool, kPairs> inChosen_{};
    int controllersDevice_ = -1;
    int syncDevice_ = -1;
    // Audio was on when an Apply could not start it again: the next Apply tries again.
    bool restartAudio_ = false;
    QString lastDirectory_;

    QTabWidget* pages_ = nullptr;
    QTableWidget* outputGrid_ = nullptr;
    QTableWidget* inputGrid_ = nullptr;
    QComboBox* outputCombo_ = nullptr;
    QComboBox* inputCombo_ = nullptr;
    QComboBox* outSize_ = nullptr;
    QComboBox* outCount_ = nullptr;
    QComboBox* inSize_ = nullptr;
    QComboBox* inCount_ = nullptr;
    QLabel* outDuration_ = nullptr;
    QLabel* outLatency_ = nullptr;
    QLabel* inDuration_ = nullptr;
    QLabel* inLatency_ = nullptr;
    QCheckBox* overdrive_ = nullptr;
    QLabel* outServer_ = nullptr;
    QLabel* inServer_ = nullptr;
    QComboBox* midiControllers_ = nullptr;
    QComboBox* midiSync_ = nullptr;
    KSNumberEdit* syncOffset_ = nullptr;
    QListWidget* directories_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* apply_ = nullptr;
    QPushButton* help_ = nullptr;
};
