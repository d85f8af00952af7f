#pragma once
// The services of the application shell that the main window calls but that are built apart: the
// recent documents behind File > Reopen, the window's saved placement, the soundfile search paths,
// the desktop's file association and help, the about box, the settings, parameter-modulation and
// export dialogs, copy and paste of contraptions, the plug-in menu and the automation window. The
// main window calls each at its place in start-up, in the commands and in shut-down; a command
// whose service is not installed stays disabled, and a missing start-up or shut-down service is
// passed over.
//
// Each service is a small interface; ShellServices holds the installed ones (owned) and is handed
// to the main window when it is made. User-interface thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "patch/ContraptionClipboardText.h"

class PFContraption;
class PFDocument;
class PFPropertyController;
class QMainWindow;
class QMenu;
class QWidget;

namespace pf {

// The documents closed most recently, newest first.
class RecentDocuments {
public:
    virtual ~RecentDocuments() = default;
    // A document was closed (nothing for an empty path). Paths are the file's bytes.
    virtual void Add(const std::string& path) = 0;
    // Fills File > Reopen; choosing an entry calls open with its path.
    virtual void BuildMenu(QMenu& menu, const std::function<void(const std::string& path)>& open) = 0;
    // Keeps the list for the next run (the main window's destruction).
    virtual void Save() = 0;
};

// Where the main window stands: read as it is created (without a saved place it starts maximised),
// written as it is destroyed.
class WindowPlacement {
public:
    virtual ~WindowPlacement() = default;
    virtual void Load(QMainWindow& window) = 0;
    virtual void Save(const QMainWindow& window) = 0;
};

// The directories searched for soundfiles: read as the main window is made, written as it closes.
class SoundfilePathStore {
public:
    virtual ~SoundfilePathStore() = default;
    virtual void Load() = 0;
    virtual void Save() = 0;
};

// What the program tells the desktop at every start: the document type and where its help lies.
class DesktopIntegration {
public:
    virtual ~DesktopIntegration() = default;
    virtual void RegisterDocumentType() = 0;
    virtual void SetHelpFile() = 0;
};

// The program's help: its contents page (Help > Help Topics, F1) and the topic of a context
// number (a contraption type's help, the dialogs' help buttons).
class HelpViewer {
public:
    virtual ~HelpViewer() = default;
    virtual void ShowContents() = 0;
    virtual void ShowTopic(int context) = 0;
};

// A modal dialog behind a menu command (the about box, the settings).
class DialogCommand {
public:
    virtual ~DialogCommand() = default;
    virtual void Run(QWidget* parent) = 0;
};

// The export of the patch to a WAVE file. The main window stops audio around it.
class ExportCommand {
public:
    virtual ~ExportCommand() = default;
    virtual void Run(QWidget* parent) = 0;
};

// Copy and paste of contraptions with their connections through the clipboard. The service keeps
// where the next paste puts its group (in the patcher's content coordinates): a copy makes it
// land beside the copied group, a cut where the group was, and every paste moves it on.
class ContraptionClipboard {
public:
    virtual ~ContraptionClipboard() = default;
    virtual bool HasContraptions() = 0;
    // The patcher's selection onto the clipboard (nothing for an empty one). Cut answers whether
    // the clipboard holds the selection's text and it reads back (ClipboardTextError when it does
    // not); only then does the window delete the selection.
    virtual void Copy(PFDocument& document, const std::vector<SelectedContraption>& selection) = 0;
    virtual bool Cut(PFDocument& document, const std::vector<SelectedContraption>& selection) = 0;
    // The clipboard's contraptions pasted into the document, at the paste origin or with the
    // group's corner at a point; nothing when the clipboard holds none. ClipboardTextError, with
    // the document unchanged, when the text cannot be pasted whole.
    virtual PastedContraptions Paste(PFDocument& document) = 0;
    virtual PastedContraptions PasteAt(PFDocument& document, PatcherPoint point) = 0;
};

// The plug-in types: registers their makers (after every built-in type) and fills the menu with
// one item per plug-in, each calling create with its maker's index. False when there are none
// (the menu is then dropped).
class PluginMenu {
public:
    virtual ~PluginMenu() = default;
    virtual bool Fill(QMenu& menu, const std::function<void(int makerIndex)>& create) = 0;
};

// The automation window, shown in the automation pane.
class AutomationView {
public:
    virtual ~AutomationView() = default;
    // Made once, as a child of the automation pane.
    virtual QWidget* CreateWidget(QWidget* pane) = 0;
    virtual void RemoveAllChannels() = 0;
    virtual void RebuildChannels() = 0;
    // Called with the graph lock held, before the contraption is deleted.
    virtual void RemoveContraptionChannels(PFContraption& contraption) = 0;
    virtual bool HasChannels() const = 0;
    // A parameter's channel added or removed (the parameter menu's "Automate", the modulation
    // dialog's Automate box); the document is marked modified when it changed.
    virtual void AddChannel(PFPropertyController& controller) = 0;
    virtual void RemoveChannel(PFPropertyController& controller) = 0;
    // "Scroll Automation with Playback" changed.
    virtual void SetScrollWithPlayback(bool on) = 0;
    // The play cursor at a song position (ticks); scroll: the view follows it.
    virtual void SetPlayPosition(double ticks, bool scroll) = 0;
    virtual void ShowPlayCursor() = 0;
    virtual void HidePlayCursor() = 0;
    // The loop was switched on or off.
    virtual void RefreshLoopRange() = 0;
};

struct ShellServices {
    std::unique_ptr<RecentDocuments> recentDocuments;
    std::unique_ptr<WindowPlacement> windowPlacement;
    std::unique_ptr<SoundfilePathStore> soundfilePaths;
    std::unique_ptr<DesktopIntegration> desktop;
    std::unique_ptr<HelpViewer> help;
    std::unique_ptr<DialogCommand> about;
    std::unique_ptr<DialogCommand> settings;
    // Control > Parameter Modulation... with no parameter chosen.
    std::unique_ptr<DialogCommand> modulation;
    std::unique_ptr<ExportCommand> exportWave;
    std::unique_ptr<ContraptionClipboard> clipboard;
    std::unique_ptr<PluginMenu> plugins;
    std::unique_ptr<AutomationView> automation;
};

} // namespace pf
