#pragma once
// Discovery of plug-in libraries. The folder "VSTplugins" beside the program file is scanned once,
// with its sub-folders, for libraries ending ".so"; each becomes a contraption type of its own
// (a VSTContraptionMaker registered in the factory after every built-in type, in scan order) and an
// item of the "VST Plugins" menu, whose tree mirrors the folder tree. The menu is plain data here;
// the user interface builds its menu from it (VSTPluginMenu.h) and creates a contraption by the
// chosen maker index.
//
// Menu order: in every folder the sub-folders that hold a plug-in somewhere below come first, then
// the folder's plug-ins, each group sorted by caption without regard to case. A library's type name
// is its file name less ".so", with every blank or other white space, control character and double
// quote turned into "_" (so that documents can name it). A library whose type name is already
// registered (a built-in type's, or another library's) is left out.
//
// The scan cannot be stopped by a bad file or folder: unreadable folders are passed over, folder
// links are not followed, and the tree is read at most kMaxFolderDepth folders deep. Nothing is
// loaded while scanning; a library is loaded when its first contraption is created.
//
// User-interface thread, at start-up.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "patch/PFContraptionMaker.h"

class VSTContraptionMaker;

// One item of the plug-in menu: a plug-in (its maker's index, the tag that creates it) or a folder.
struct VSTMenuItem {
    std::string caption;
    int makerIndex = -1; // -1: a folder
    std::vector<VSTMenuItem> items;

    bool IsFolder() const { return makerIndex < 0; }
};

// Scans the program's plug-in folder into menu (an empty folder item); true when any plug-in was
// found. Nothing is found when the folder is missing.
bool RegisterVSTPlugins(VSTMenuItem& menu);
// Scans one folder and its sub-folders for files ending in extension, adding their items to parent;
// true when this folder or one below it holds a plug-in.
bool RegisterVSTPluginFolder(const std::filesystem::path& folder, std::string_view extension, VSTMenuItem& parent);

namespace pf {

constexpr const char* kVSTPluginFolderName = "VSTplugins";
constexpr const char* kVSTPluginExtension = ".so";
constexpr int kMaxFolderDepth = 16;

// "<folder of the running program>/VSTplugins".
std::filesystem::path VSTPluginFolder();
// The type name of a library file, or empty when its name gives none.
std::string VSTTypeName(std::string_view fileName, std::string_view extension);
// Inserts an item among parent's items from index `from` on, before the first whose caption is not
// less than its own without regard to case (or at the end).
void InsertSorted(VSTMenuItem& parent, std::size_t from, VSTMenuItem item);

// The plug-in makers made so far, in scan order. They live until ForgetVSTPlugins (or the end).
const std::vector<std::unique_ptr<VSTContraptionMaker>>& VSTPluginMakers();
// The editor window of every plug-in type, present and future (the user interface sets it).
void SetVSTFormFactory(PFFormFactory factory);
// Unregisters and deletes every plug-in maker; no contraption of theirs may be left (tests).
void ForgetVSTPlugins();

} // namespace pf
