#pragma once
// Gives the source types their editor windows. The application calls it once at start-up, on the
// user-interface thread, before any source contraption opens its window.

namespace pf {
void InstallSourceWindows();
} // namespace pf
