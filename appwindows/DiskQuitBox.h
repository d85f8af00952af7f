#pragma once
// At quit, while recordings still go to a disk that is behind (a slow share): the program waits
// while the disk makes progress, in a box that says what is left to write and lets the user stop
// waiting (DiskQuitWait.h decides). No box shows when nothing is left. A quit by signal shows no
// box (WaitForRecordingsUnattended).
//
// User-interface thread only.

#include "engine/DiskQuitWait.h"

#include <QString>

#include <functional>
#include <vector>

namespace pf {

// The box's object name, and how often it looks again.
inline constexpr const char* kDiskQuitBoxName = "DiskQuitBox";
inline constexpr int kDiskQuitPollMs = 100;

// Waits as told above; returns the wait as it ended (Done, Stalled or GivenUp, with what was left).
// A box closed otherwise than by the wait (Stop waiting, Escape, a second quit signal) gives up.
DiskQuitWait WaitForRecordingsAtQuit(const DiskQuitSources& sources, const QString& title);

} // namespace pf
