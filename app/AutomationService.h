#pragma once
// The shell's automation service as the program has it: the automation window (TAutomationForm)
// in the main window's automation pane, on the one document. It runs the main window's "Scroll
// Automation with Playback" command from the window's follow button, updates the clock and the
// transport controls after the ruler's song position and loop gestures, and installs the
// parameter menu's "Automate" while the window lives.
//
// User-interface thread only.

#include <memory>

#include "app/ShellServices.h"

namespace pf {

std::unique_ptr<AutomationView> MakeAutomationView();

} // namespace pf
