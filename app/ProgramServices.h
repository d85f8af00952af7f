#pragma once
// The shell's services as the program has them, each a small adapter over its piece:
//  - recent documents: KSReloadManager ("Closed Files");
//  - window placement: LoadWindowPlacement / SaveWindowPlacement ("Main Window");
//  - soundfile search paths: LoadSoundfilePaths / SaveSoundfilePaths ("SFPaths"); loading also
//    installs the search as the soundfile code's resolver of relative names;
//  - desktop: the .pfz association in the user's data folder, and the help's folder;
//  - help: the program's HTML pages (a missing page or browser is told in a box);
//  - copy and paste of contraptions: pf::ContraptionCopyPaste over the system clipboard;
//  - settings: the settings dialog, made at its first use and kept.
//
// Where the services find and keep things is given by ServicePlaces, so that tests can point them
// at temporary folders (and never at the user's desktop files or browser).
//
// User-interface thread only.

#include <filesystem>
#include <optional>
#include <string>

#include <QString>

#include "app/ShellServices.h"
#include "app/services/FileAssociation.h"
#include "app/services/HelpPages.h"

class TRealTimeEngine;

namespace pf {

class SettingsStore;

struct ServicePlaces {
    // The program file's full path (as the file system spells it).
    std::string programPath;
    // The user's data folder, where the document type is registered; none registers nothing.
    std::optional<std::filesystem::path> dataFolder;
    // Refreshes the desktop's caches after the registration changed a file.
    CacheToolRunner runCacheTool = RunCacheTool;
    // The folder of the help pages.
    QString helpFolder;
    // Opens a help page; none: the desktop's handler.
    HelpPages::Opener openUrl;
};

// The running program's places: its own file, the user's data folder, the help beside it.
ServicePlaces ProgramServicePlaces();

// The recent documents, the placement, the search paths, the desktop, the help, the clipboard and
// the settings dialog. The settings store and the engine outlive the services.
ShellServices MakeApplicationServices(TRealTimeEngine& engine, SettingsStore& settings, const ServicePlaces& places);

} // namespace pf
