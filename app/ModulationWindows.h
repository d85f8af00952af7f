#pragma once
// The MIDI mapping dialogs as the program has them: one quick-map dialog and one parameter
// modulation dialog, made once and hidden between uses. While the command lives, the editor
// windows' parameter menu opens them ("Setup Modulation...", "Quick-map MIDI Controller..."), and
// the command itself is Control > "Parameter Modulation..." (nothing preselected). The dialogs
// learn from the MIDI controllers input only while it is on; the learned keys reach them through
// the program's UI-post receivers. They run through the shell's dialog runner.
//
// The "Automate" box adds and removes channels through the automation window's channels, given
// when the command is made (none: the box cannot change automation).
//
// User-interface thread only.

#include <memory>

#include "app/ShellServices.h"
#include "automation/TConfigAutomationForm.h"

class TRealTimeEngine;

namespace pf {

class UiPostReceivers;

std::unique_ptr<DialogCommand> MakeModulationCommand(TRealTimeEngine& engine, UiPostReceivers& receivers,
                                                     AutomationChannels channels = {});

// The channels of the program's automation window, for the "Automate" box (none without a
// window). The window must outlive the dialogs: both belong to the main window.
AutomationChannels ChannelsOf(AutomationView* automation);

} // namespace pf
