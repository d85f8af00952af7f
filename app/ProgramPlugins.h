#pragma once
// The program's plug-in menu service: scans the plug-in folder when the "New" menu is built,
// registers a maker per plug-in library after the built-in types, fills "VST Plugins" and keeps the
// plug-in hosting's user-interface side (its message boxes, editor windows and the delivery of
// plug-in edits made on other threads) for as long as the main window lives.
//
// User-interface thread only.

#include <memory>

#include "app/ShellServices.h"

namespace pf {

std::unique_ptr<PluginMenu> MakeProgramPluginMenu();

} // namespace pf
