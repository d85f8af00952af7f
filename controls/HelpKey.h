#pragma once
// F1, the help key, for a window of its own or a dialog: it opens the page the window's help
// opens, from wherever the focus is in the window, the open list of any of its combo boxes
// included. A combo box's list is a window of its own, which the window's shortcuts do not reach,
// so the key is taken there by the list itself.
//
// User-interface thread only.

#include <functional>

class QAction;
class QKeyEvent;
class QWidget;

namespace pf {

// Whether a key event is F1 (without Shift, Ctrl or Alt).
bool IsHelpKey(const QKeyEvent& key);

// Adds F1 to window (an action named "HelpKey" that runs showHelp) and to the lists of the combo
// boxes it holds now (AddHelpKeyToComboLists).
QAction* AddHelpKey(QWidget& window, std::function<void()> showHelp);

// Makes F1 run showHelp while the list of a combo box inside `within` is open; the list stays open.
// A combo box already served is passed over, so a window may call this again for the combo boxes
// it made since.
void AddHelpKeyToComboLists(QWidget& within, const std::function<void()>& showHelp);

} // namespace pf
