#pragma once
// The main window: the patcher, properties and automation panes in its content area, the notes
// window beside it, the File, Edit, View, Control and Help menus, the Standard, Transport, Views
// and meter toolbars in four docks, and the status bar (the CPU load, and why audio that is on
// plays nothing). It owns the one patch document from its construction until it closes, and
// turns the patcher pane's events into edits of that document.
//
// Life, in order: the constructor reads the command line, creates the document and builds the
// window (the "New" contraption menus from the registered makers, the meter choice and toolbar
// positions from the settings); the first show opens the document named on the command line and
// applies its switches; closing asks the document whether it may close (a modified one asks to
// save; Cancel keeps the window open), turns MIDI input and audio off, stops its timers and
// deletes the document; the destructor writes the window's own settings.
//
// The transport (toolbar, Control menu, Space and Enter anywhere in the window but in a text
// field) plays and stops the song, switches audio, MIDI controllers and the clock chase, and
// follows what the audio thread reports on two timers: every 50 ms the sixteen meters, the clock,
// the chased tempo and the automation play cursor (while audio is on) and the editor windows'
// values changed by MIDI or automation (while MIDI controllers are on or automation plays); every
// second the CPU load, red after a dropout. With audio on but nothing played (no output
// contraption, no sound device, a device that stopped) the status bar says why.
//
// Every pane, size and notes change is part of the document and marks it modified. Commands that
// other work provides (recent documents, help, settings, export, copy and paste of contraptions,
// plug-ins, automation) go through pf::ShellServices and stay disabled while their service is
// missing.
//
// User-interface thread only. The engine's posts (the clock chase starting and stopping the
// transport) arrive through the program's UI-post sink.

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QPoint>
#include <QPointer>

#include "app/CommandLine.h"
#include "app/ShellServices.h"
#include "app/VolumeControl.h"

class ContentArea;
class CpuLoadPanel;
class StatusTextPanel;
class KSMeter;
class KSNumberEdit;
class KSPatcherConnection;
class KSPatcherNode;
class KSPatcherPanel;
class PebbleDocDialogs;
class PFClipboard;
class PFContraption;
class PFDocument;
class PFEditorWindows;
class QAction;
class QLabel;
class QMenu;
class QTimer;
class TConfigLevelMetersForm;
class TCustomToolWindowKS;
class TDockKS;
class TNotesForm;
class TPatternedScrollBox;
class TRealTimeEngine;
class TToolbarButtonKS;
class TToolbarKS;

namespace pf {
class PatchDocumentLink;
class QtUiPost;
class SettingsPort;
}

class TMainForm : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int kMeters = 16;  // SoundIn, AuxIn1..7, SoundOut, AuxOut1..7

    // arguments: the command line after the program's name, as the bytes the system passed (or as
    // text). post: the program's UI-post sink (none in tests that do not need the engine's posts).
    TMainForm(TRealTimeEngine& engine, pf::SettingsPort& settings, pf::ShellServices services,
              const std::vector<std::string>& arguments, const std::string& workingDirectory,
              pf::QtUiPost* post = nullptr);
    TMainForm(TRealTimeEngine& engine, pf::SettingsPort& settings, pf::ShellServices services,
              const QStringList& arguments, const QString& workingDirectory, pf::QtUiPost* post = nullptr);
    ~TMainForm() override;

    // ---- Start-up and shut-down

    const pf::CommandLineOptions& CommandLine() const { return commandLine_; }
    // The document; none once the window has closed.
    PFDocument* Document() const;
    TRealTimeEngine& Engine() const { return engine_; }
    pf::ShellServices& Services() { return services_; }

    // "<title> - Pebblefuzz", "Untitled - Pebblefuzz" for an untitled document.
    void UpdateCaption();
    // Brings the transport's buttons, checks and timers in line with the document and the engine.
    // Called after every command that may have changed the transport or the patch.
    void UpdateTransportControls();
    // Enables the Edit commands for the focused control (the patcher pane or a text control).
    void UpdateEditControls();
    // The patcher pane shows the document again: a box per contraption at its stored place, a line
    // per connection. The document is not touched.
    void RebuildPatcherFromDocument();

    // ---- Transport

    // Audio on (the command line's STARTDACS): a device error is reported and audio stays off.
    void EnableAudioCommand();
    // Song position 0 and play, with audio switched on first when it is off (a device that does
    // not start leaves the transport stopped).
    void PlayFromStartCommand();
    // Play from where the song stands, audio first as above.
    void PlayCommand();
    void StopCommand();
    // Stop and back to the song's start.
    void GoToStartCommand();
    void LoopCommand();
    // Enable Audio, Enable MIDI Controllers and Chase Sync switch their state.
    void EnableAudioItemClick();
    void EnableMidiControllersItemClick();
    void ChaseSyncItemClick();
    // The Control menu's items enabled as the engine allows (as the menu opens).
    void ControlMenuAboutToShow();
    void ConfigureModulationItemClick();
    // The tempo box's edit: the document's tempo.
    void TempoNumberEditChange(double beatsPerMinute);
    // The clock display from the document's song position.
    void UpdateTimecode();
    // The song position was moved from outside the transport controls (the automation window's
    // ruler): snapshots stored before are stale, and the clock shows the new place.
    void SongPositionMoved();
    // "Configure Level Meters...".
    void ConfigureLevelMetersItemClick();
    // A key the window sees before the focused control (which gets it afterwards): Space starts or
    // stops the song, Enter stops it and goes to its start. True when it was one of them.
    bool FormKeyDown(int key);

    // The timers' work (the timers call them; tests and benchmarks may too).
    void MeterUpdateTimerTimer();
    void CPULoadUpdateTimer();
    void DeviceWatchTimer();

    // ---- Panes

    bool IsPatcherPaneVisible() const;
    bool IsPropertiesPaneVisible() const;
    bool IsAutomationPaneVisible() const;
    bool IsNotesWindowVisible() const;
    void SetPatcherPaneVisible(bool visible);
    void SetPropertiesPaneVisible(bool visible);
    void SetAutomationPaneVisible(bool visible);
    void SetNotesWindowVisible(bool visible);
    void ShowPatcherPane();
    void HidePatcherPane();
    void ShowPropertiesPane();
    void HidePropertiesPane();
    void ShowAutomationPane();
    void HideAutomationPane();
    void ShowNotesWindow();
    void HideNotesWindow();

    // ---- Commands

    void FileNew();
    void FileOpen();
    // path: the file's bytes (or a path given as text).
    void ReopenDocument(const std::string& path);
    void ReopenDocument(const QString& path);
    void FileRevert();
    void FileSave();
    void FileSaveAs();
    void FileExportAsWave();
    void FileExit();
    void EditUndo();
    void EditRedo();
    void EditCut();
    void EditCopy();
    void EditPaste();
    void EditClear();
    void EditSelectAll();
    void HelpTopics();
    // The patcher popup's commands.
    void PatcherEdit();
    void PatcherHelp();
    void PatcherDelete();
    void PatcherPaste();
    // A contraption of the maker at that index at PopupPoint(); false when the maker refused.
    bool AddContraptionFromMenu(int makerIndex);
    // A box for a contraption that is already in the document, at a point of the pane (client
    // coordinates); the contraption remembers its box and its place.
    KSPatcherNode* AddContraptionNode(PFContraption& contraption, QPoint at);

    // The last right press in the patcher pane (its client coordinates), where New puts the box
    // and the popup's Paste the pasted group.
    QPoint PopupPoint() const { return popupPoint_; }
    void SetPopupPoint(QPoint p) { popupPoint_ = p; }
    bool PlayCursorShown() const { return playCursorShown_; }
    void SetPlayCursorShown(bool shown) { playCursorShown_ = shown; }

    // ---- Parts of the window

    ContentArea* Content() const { return content_; }
    KSPatcherPanel* PatcherPanel() const;
    TPatternedScrollBox* PropertiesScrollBox() const;
    QWidget* AutomationPanel() const;
    TNotesForm* NotesForm() const { return notes_; }
    QLabel* StatusPanel(int i) const { return statusPanels_[static_cast<std::size_t>(i)]; }
    KSMeter* Meter(int i) const { return meters_[static_cast<std::size_t>(i)]; }
    CpuLoadPanel* CpuPanel() const { return cpuPanel_; }
    // The status bar's words (StatusPanel(1)): the whole text, and what of it is shown.
    StatusTextPanel* StatusText() const { return statusText_; }
    QTimer* MeterAndClockUpdate() const { return meterTimer_; }
    QTimer* CPULoadUpdate() const { return cpuTimer_; }
    TToolbarKS* TransportToolbar() const { return transportToolbar_; }
    QLabel* TimecodePanel() const { return timecodePanel_; }
    QLabel* TempoImage() const { return tempoImage_; }
    KSNumberEdit* TempoNumberEdit() const { return tempoEdit_; }
    // A toolbar button by its name ("PlayToolButton", ...).
    TToolbarButtonKS* ToolButton(const char* name) const;
    TConfigLevelMetersForm& LevelMetersForm() const { return *levelMetersForm_; }
    TDockKS* TopDock() const { return topDock_; }
    TDockKS* BottomDock() const { return bottomDock_; }
    TDockKS* LeftDock() const { return leftDock_; }
    TDockKS* RightDock() const { return rightDock_; }
    TToolbarKS* StandardToolbar() const { return standardToolbar_; }
    TToolbarKS* ViewsToolbar() const { return viewsToolbar_; }
    TToolbarKS* InputMetersToolbar() const { return inputMetersToolbar_; }
    TToolbarKS* OutputMetersToolbar() const { return outputMetersToolbar_; }
    QMenu* FileMenu() const { return fileMenu_; }
    QMenu* EditMenu() const { return editMenu_; }
    QMenu* ViewMenu() const { return viewMenu_; }
    QMenu* ToolbarsMenu() const { return toolbarsMenu_; }
    QMenu* ControlMenu() const { return controlMenu_; }
    // The meter toolbars' popup ("Configure Level Meters...").
    QMenu* MetersPopup() const { return metersPopup_; }
    QMenu* HelpMenu() const { return helpMenu_; }
    QMenu* NewMenu() const { return newMenu_; }
    QMenu* PatcherObjectPopup() const { return patcherObjectPopup_; }
    QMenu* PatcherNoObjectPopup() const { return patcherNoObjectPopup_; }
    // The "VST Plugins" submenu under "New", when plug-ins were found.
    QMenu* PluginsMenu() const { return pluginsMenu_; }
    // A menu item by its name ("FileNewItem", "PatcherPaneItem", ...).
    QAction* Item(const char* name) const;
    // The window's own editor-window host (its properties pane).
    PFEditorWindows& EditorWindows() const { return *editorWindows_; }

    // Menus are refreshed as they open; these run the same refresh (for the tests).
    void FileMenuAboutToShow();
    void ViewMenuAboutToShow();
    void ToolbarsMenuAboutToShow();
    // The patcher pane's right press (before its popup opens).
    void PatcherPanelMouseDown(int x, int y);

    // The volume-control command's programs (tests replace the lookup and the start).
    void SetVolumeControl(pf::VolumeControl control) { volumeControl_ = std::move(control); }

    // The patcher pane emptied without touching the document (its handlers detached meanwhile).
    void ClearPatcherPane();

    // How often the patcher pane was rebuilt from the document (for the tests).
    int RebuildCount() const { return rebuildCount_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // The key preview.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class ContraptionHelp;

    // Construction, in order.
    void BuildMenus();
    void BuildControlMenu();
    void BuildToolbars();
    void BuildTransportToolbar();
    void BuildStatusBar();
    void BuildPatcherPopups();
    void CreateDocument();
    void FormCreate();
    void BuildContraptionMenus();
    // The first show.
    void FormShow();
    // Tells the user, once, when the window first shows, what is wrong with the settings file: a
    // damaged one (and what was done with it), or one that cannot be written.
    void ReportSettingsProblems();
    // The document and everything that points into it go (timers, automation channels, the
    // patcher's boxes), audio and MIDI input being off; the engine forgets the document.
    void TearDownDocument();
    // The window's own settings written (the destructor).
    void FormDestroy();

    void ReadMeterChoice();
    void WriteMeterChoice();
    void SyncPaneControls();
    // Marks the open document modified (nothing once it is gone).
    void MarkModified();
    // The engine's routing follows a changed patch; a device error is reported.
    void UpdateDeviceRouting();
    // Runs fn, reporting an exception in a box instead of passing it on.
    void Guarded(const std::function<void()>& fn);
    // After New, Open, Reopen or Revert replaced the document's contents.
    void DocumentReplaced(const std::optional<std::string>& previousPath, bool addRecent);

    // Soundfiles stored relative to the document are looked for beside the document's file (none
    // for an untitled document).
    void FollowDocumentDirectory();
    // The patcher's selected contraptions with their places (content coordinates), in its order.
    std::vector<pf::SelectedContraption> SelectedContraptions() const;
    // The clipboard's contraptions pasted at the paste origin, or at a point of the pane (client
    // coordinates); the pasted boxes and lines drawn and selected. A text that cannot be pasted
    // is reported and changes nothing.
    void PasteContraptions(const std::optional<QPoint>& at);

    void AttachPatcherHandlers();
    void DetachPatcherHandlers();
    bool PatcherFocused() const;
    bool PatcherGestureUnderWay() const;
    void PatcherPanelCreateConnection(KSPatcherConnection* connection, bool& abort);
    void PatcherPanelDeleteConnection(KSPatcherConnection* connection);
    void PatcherPanelDeleteNode(KSPatcherNode* node);
    void PatcherPanelMoveNode(KSPatcherNode* node);
    void PatcherPanelDblClick();

    void TogglePane(int pane);
    void SetToolbarVisible(TToolbarKS* toolbar, bool visible);

    // Audio on or off by the user, the hourglass shown meanwhile; a device error is reported.
    void SwitchAudio(bool on);
    void AudioStoppedByItself();
    // Plays, switching audio on first when it is off; nothing plays when audio did not start.
    void StartPlaying();
    // The automation window's play cursor to the song's start.
    void PlayCursorToStart();
    // What the second status panel says: why audio that is on plays nothing, or nothing.
    void UpdateAudioStatus();
    // A meter or transport toolbar goes to another dock (null: floating), and has gone.
    void ToolbarDockChangingHidden(TCustomToolWindowKS* bar, TDockKS* to);
    void ToolbarDockChanged();

    TRealTimeEngine& engine_;
    pf::SettingsPort& settings_;
    pf::ShellServices services_;
    pf::QtUiPost* post_;
    pf::CommandLineOptions commandLine_;
    std::unique_ptr<PebbleDocDialogs> docDialogs_;
    std::unique_ptr<pf::PatchDocumentLink> engineLink_;
    std::unique_ptr<PFEditorWindows> editorWindows_;
    std::unique_ptr<ContraptionHelp> contraptionHelp_;
    std::unique_ptr<PFClipboard> clipboardPort_;
    pf::VolumeControl volumeControl_;
    // The menu items by name.
    mutable std::map<std::string, QAction*, std::less<>> items_;
    QPoint popupPoint_{0, 0};
    bool playCursorShown_ = false;
    QPointer<TDockKS> dockInUpdate_;
    // A sound device that stopped while audio was on (until audio is switched again).
    QString deviceFailure_;
    QString goneDevices_; // what went away while in use (GoneDevicesText)
    QString audioOffReason_;  // why audio turned itself off, shown until it is switched on again
    bool shown_ = false;
    bool closed_ = false;
    int rebuildCount_ = 0;

    ContentArea* content_ = nullptr;
    TNotesForm* notes_ = nullptr;
    QWidget* automationView_ = nullptr;
    TDockKS* topDock_ = nullptr;
    TDockKS* bottomDock_ = nullptr;
    TDockKS* leftDock_ = nullptr;
    TDockKS* rightDock_ = nullptr;
    TToolbarKS* standardToolbar_ = nullptr;
    TToolbarKS* viewsToolbar_ = nullptr;
    TToolbarKS* inputMetersToolbar_ = nullptr;
    TToolbarKS* outputMetersToolbar_ = nullptr;
    TToolbarKS* transportToolbar_ = nullptr;
    std::array<KSMeter*, kMeters> meters_{};
    std::array<QLabel*, 2> statusPanels_{};
    CpuLoadPanel* cpuPanel_ = nullptr;
    StatusTextPanel* statusText_ = nullptr;
    QTimer* meterTimer_ = nullptr;
    QTimer* cpuTimer_ = nullptr;
    QTimer* deviceWatchTimer_ = nullptr;  // TakeArrivedDevices, while the program runs
    std::unique_ptr<TConfigLevelMetersForm> levelMetersForm_;
    QMenu* fileMenu_ = nullptr;
    QMenu* reopenMenu_ = nullptr;
    QMenu* editMenu_ = nullptr;
    QMenu* viewMenu_ = nullptr;
    QMenu* controlMenu_ = nullptr;
    QMenu* toolbarsMenu_ = nullptr;
    QMenu* helpMenu_ = nullptr;
    QMenu* newMenu_ = nullptr;
    QMenu* pluginsMenu_ = nullptr;
    QMenu* metersPopup_ = nullptr;
    QMenu* patcherObjectPopup_ = nullptr;
    QMenu* patcherNoObjectPopup_ = nullptr;

    // Standard toolbar.
    TToolbarButtonKS* newButton_ = nullptr;
    TToolbarButtonKS* openButton_ = nullptr;
    TToolbarButtonKS* saveButton_ = nullptr;
    TToolbarButtonKS* cutButton_ = nullptr;
    TToolbarButtonKS* copyButton_ = nullptr;
    TToolbarButtonKS* pasteButton_ = nullptr;
    TToolbarButtonKS* undoButton_ = nullptr;
    TToolbarButtonKS* redoButton_ = nullptr;
    // Views toolbar: patcher, properties, automation, notes.
    std::array<TToolbarButtonKS*, 4> viewButtons_{};
    // Transport toolbar: the two-state buttons, and what shows only on a horizontal bar (the
    // clock and the tempo with the separators around the clock).
    TToolbarButtonKS* playButton_ = nullptr;
    TToolbarButtonKS* loopButton_ = nullptr;
    TToolbarButtonKS* audioButton_ = nullptr;
    TToolbarButtonKS* midiButton_ = nullptr;
    QLabel* timecodePanel_ = nullptr;
    QLabel* tempoImage_ = nullptr;
    KSNumberEdit* tempoEdit_ = nullptr;
    std::array<QWidget*, 2> timecodeSeparators_{};
};
