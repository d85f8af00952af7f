#pragma once
// The documents closed most recently, newest first, behind the File menu's "&Reopen" submenu. The
// list holds each path once and at most ten; it is read from the settings key "Closed Files"
// (values "File_0" to "File_9", gaps skipped) when the main window is made and written back when it
// is destroyed. A document that no longer exists stays listed: opening it reports the error.
//
// Paths are kept as the bytes the file system uses; the menu shows them as text, each behind its
// number as the access key ("&0 /home/me/song.pfz"), with '&' doubled so it shows as itself.
//
// User-interface thread only.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

class QMenu;

namespace pf {
class SettingsStore;

// The caption of the entry at index: "&<index> <path>", the path's '&' doubled and its control
// characters (which a menu would take as layout or a shortcut) shown as '?'.
QString RecentFileCaption(int index, std::string_view path);
} // namespace pf

class KSReloadManager {
public:
    static constexpr int kMaxEntries = 10;

    // Reads the list from the key (not created when missing).
    KSReloadManager(pf::SettingsStore& settings, std::string key = "Closed Files");
    KSReloadManager(const KSReloadManager&) = delete;
    KSReloadManager& operator=(const KSReloadManager&) = delete;

    // A document was closed: its path goes to the front (moved there when listed), and the oldest
    // entries beyond ten drop out. Nothing for an empty path or one holding a NUL.
    void Add(std::string_view path);
    const std::vector<std::string>& Entries() const { return entries_; }

    // Replaces the menu's items with one per entry; choosing one calls open with its path. The
    // menu is enabled only when it has items.
    void BuildMenu(QMenu& menu, const std::function<void(const std::string& path)>& open) const;

    // Writes "File_0" ... for the entries and removes the values left from a longer list.
    void Save() const;

private:
    pf::SettingsStore& settings_;
    std::string key_;
    std::vector<std::string> entries_;
};
