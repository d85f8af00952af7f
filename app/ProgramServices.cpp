/*
 * Puts the program's own pieces behind the shell's service interfaces and hands them over as one
 * ShellServices. MakeApplicationServices builds them from the engine, the settings store and a
 * ServicePlaces, which ProgramServicePlaces fills for the running program. The recent documents,
 * the window placement and the soundfile paths work on the same settings store, held by reference.
 * The desktop and settings services both refer to the one help service: the first can point it at
 * a folder, the second opens the dialog's help topics through it.
 */
#include "app/ProgramServices.h"

#include "app/AutomationService.h"

#include <memory>

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QMainWindow>
#include <QPointer>

#include "app/Prompter.h"
#include "app/QtClipboard.h"
#include "app/TSettingsForm.h"
#include "app/services/KSReloadManager.h"
#include "app/services/WindowPlacement.h"
#include "engine/SoundfilePath.h"
#include "engine/SoundfileSearchPaths.h"
#include "patch/ContraptionClipboardText.h"

namespace pf {

namespace {

class RecentDocumentsService final : public RecentDocuments {
public:
    explicit RecentDocumentsService(SettingsStore& settings) : list_(settings) {}

    void Add(const std::string& path) override { list_.Add(path); }
    void BuildMenu(QMenu& menu, const std::function<void(const std::string& path)>& open) override
    {
        list_.BuildMenu(menu, open);
    }
    void Save() override { list_.Save(); }

private:
    KSReloadManager list_;
};

class WindowPlacementService final : public WindowPlacement {
public:
    explicit WindowPlacementService(SettingsStore& settings) : settings_(settings) {}

    void Load(QMainWindow& window) override { LoadWindowPlacement(window, settings_); }
    void Save(const QMainWindow& window) override { SaveWindowPlacement(window, settings_); }

private:
    SettingsStore& settings_;
};

class SoundfilePathsService final : public SoundfilePathStore {
public:
    SoundfilePathsService(SettingsStore& settings, std::string programPath)
        : settings_(settings), programPath_(std::move(programPath))
    {
    }

    // The saved paths are loaded before the resolver is installed, so a lookup through it already
    // sees them. The resolver is a plain function set globally: it does not depend on this service
    // staying alive.
    void Load() override
    {
        LoadSoundfilePaths(settings_, programPath_);
        // From now on relative soundfile names are found where the search paths say.
        SetSoundfileResolver(FindSoundfile);
    }
    void Save() override { SaveSoundfilePaths(settings_); }

private:
    SettingsStore& settings_;
    std::string programPath_;
};

class HelpService final : public HelpViewer {
public:
    // The opener has to be in its member before UseFolder runs, since UseFolder copies it into the
    // pages it makes. The initializer list guarantees that.
    HelpService(QString folder, HelpPages::Opener open) : open_(std::move(open)) { UseFolder(std::move(folder)); }

    // Replaces the pages object as a whole and keeps the opener, so the next contents or topic
    // request goes to the new folder. The parent of a message box is looked up when the box is
    // shown, and may be null when no window of the program is active.
    void UseFolder(QString folder)
    {
        pages_ = std::make_unique<HelpPages>(std::move(folder), open_, [](const QString& title, const QString& text) {
            CurrentPrompter().Inform(QApplication::activeWindow(), title, text, PromptIcon::Warning);
        });
    }
    void ShowContents() override { pages_->ShowContents(); }
    void ShowTopic(int context) override { pages_->ShowTopic(context); }

private:
    HelpPages::Opener open_;
    std::unique_ptr<HelpPages> pages_;
};

class DesktopService final : public DesktopIntegration {
public:
    DesktopService(HelpService& help, const ServicePlaces& places) : help_(help), places_(places) {}

    // The free function is called with pf:: because this method has the same name and would hide
    // it.
    void RegisterDocumentType() override
    {
        // A folder that cannot be written is passed over: the association is a convenience.
        if (places_.dataFolder)
            pf::RegisterDocumentType(*places_.dataFolder, places_.programPath, places_.runCacheTool);
    }
    // As built by MakeApplicationServices, this is the folder the help service started with, so
    // the call makes its pages afresh for the same place.
    void SetHelpFile() override { help_.UseFolder(places_.helpFolder); }

private:
    HelpService& help_;
    // A copy, so the caller's ServicePlaces may go once the services are made.
    ServicePlaces places_;
};

class ClipboardService final : public ContraptionClipboard {
public:
    ClipboardService() : copyPaste_(&clipboard_) {}

    bool HasContraptions() override { return copyPaste_.CanPaste(); }
    void Copy(PFDocument& document, const std::vector<SelectedContraption>& selection) override
    {
        copyPaste_.Copy(document, selection);
    }
    bool Cut(PFDocument& document, const std::vector<SelectedContraption>& selection) override
    {
        return copyPaste_.Cut(document, selection);
    }
    PastedContraptions Paste(PFDocument& document) override { return copyPaste_.Paste(document); }
    PastedContraptions PasteAt(PFDocument& document, PatcherPoint point) override
    {
        return copyPaste_.PasteAt(document, point);
    }

private:
    // Declared before copyPaste_, which is given its address: members are built in this order and
    // destroyed in reverse, so the clipboard is there for as long as copyPaste_ is.
    QtClipboard clipboard_;
    ContraptionCopyPaste copyPaste_;
};

class SettingsService final : public DialogCommand {
public:
    SettingsService(TRealTimeEngine& engine, HelpViewer& help) : engine_(engine), help_(help) {}
    // If the parent window has already destroyed the form, the QPointer is null and the delete
    // does nothing. Otherwise the form goes here, before the service that its help callback
    // captures as this.
    ~SettingsService() override { delete form_; }
    SettingsService(const SettingsService&) = delete;
    SettingsService& operator=(const SettingsService&) = delete;

    void Run(QWidget* parent) override
    {
        // Made once, with the window that first asks for it (which then owns it).
        if (!form_)
            form_ = new TSettingsForm(engine_, parent, [this](int context) { help_.ShowTopic(context); });
        form_->Execute();
    }

private:
    TRealTimeEngine& engine_;
    HelpViewer& help_;
    // Turns null by itself when the owning window deletes the form, so a later Run makes a new one
    // with the parent it is given instead of using a dead pointer.
    QPointer<TSettingsForm> form_;
};

} // namespace

// The cache tool keeps its default from the struct and openUrl stays empty, which leaves help
// pages to the desktop's handler.
ServicePlaces ProgramServicePlaces()
{
    ServicePlaces places;
    places.programPath = QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
    places.dataFolder = UserDataFolder();
    places.helpFolder = HelpPages::ProgramHelpFolder();
    return places;
}

ShellServices MakeApplicationServices(TRealTimeEngine& engine, SettingsStore& settings, const ServicePlaces& places)
{
    ShellServices services;
    services.recentDocuments = std::make_unique<RecentDocumentsService>(settings);
    services.windowPlacement = std::make_unique<WindowPlacementService>(settings);
    services.soundfilePaths = std::make_unique<SoundfilePathsService>(settings, places.programPath);
    auto help = std::make_unique<HelpService>(places.helpFolder, places.openUrl);
    services.desktop = std::make_unique<DesktopService>(*help, places);
    services.settings = std::make_unique<SettingsService>(engine, *help);
    // Moved only after the desktop and settings services were given references to it. The move
    // passes on the pointer, not the object, so those references stay good for as long as
    // services.help keeps it.
    services.help = std::move(help);
    services.clipboard = std::make_unique<ClipboardService>();
    services.automation = MakeAutomationView();
    return services;
}

} // namespace pf
