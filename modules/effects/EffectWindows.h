#pragma once
// Gives the effect types their editor windows: the user interface calls InstallEffectWindows once
// at start-up, before any window opens. The busses and Invert have none.
//
// User-interface thread.

namespace pf {

void InstallEffectWindows();

} // namespace pf
