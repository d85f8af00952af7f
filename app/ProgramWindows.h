#pragma once
// The windows beside the main window, as the shell's services: the "Export as Wave File..."
// command (the export dialog with the progress dialog it drives, both made once, when the
// services are, and hidden between uses) and the "About Pebblefuzz" command. The main window stops
// audio around the export.
//
// Those windows show their message boxes through pf::ShowMessageBox; RouteWindowBoxesToPrompter
// sends them to the shell's prompter instead, so that they look like the shell's own boxes and
// scripted tests of the shell catch them too.
//
// User-interface thread only.

#include <memory>

#include "app/ShellServices.h"

namespace pf {

std::unique_ptr<ExportCommand> MakeExportWaveCommand();
std::unique_ptr<DialogCommand> MakeAboutCommand();

void RouteWindowBoxesToPrompter();

} // namespace pf
