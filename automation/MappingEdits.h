#pragma once
// The one road of every change the mapping dialogs make to a continuous controller's limits,
// smoothing and curve: the change runs holding the MIDI control server's lock (the audio thread
// reads all three under it while it dispatches MIDI values), and the document is marked modified
// afterwards, since the document keeps them. Also the one way the dialogs get a contraption's
// controllers: under the graph lock.
//
// User-interface thread; never while holding the graph lock (the lock order is graph, then
// server, and the dialogs hold only one of them at a time).

#include <functional>

class PFContinuousPropertyController;
class PFContraption;
class PFPresetPropertyController;
class PFPropertyController;

namespace pf {

void EditMapping(PFContinuousPropertyController& controller, const std::function<void()>& change);

// A contraption's controllers, got (and made when missing) under the graph lock, since the audio
// thread walks the controller table every block. None where the property gets no controller.
PFPropertyController* GetControllerLocked(PFContraption& contraption, int propertyIndex);
PFPresetPropertyController* GetPresetControllerLocked(PFContraption& contraption);

// Called inside the lock after each change (tests look at the lock there); none by default.
void SetMappingEditProbe(std::function<void(PFContinuousPropertyController&)> probe);

} // namespace pf
