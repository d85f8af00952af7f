/*
 * Runs each change to a continuous controller's mapping under the MIDI control server's lock and
 * hands out a contraption's controllers under the graph lock. Each lock is a scoped guard,
 * released before the function returns.
 */
#include "automation/MappingEdits.h"

#include "patch/PFContraption.h"
#include "patch/PFPropertyController.h"
#include "patch/PFPropertyControllerTable.h"
#include "signal/SGDynSigPipe.h"
#include "signal/SGSignalProcessor.h"

namespace pf {

namespace {
std::function<void(PFContinuousPropertyController&)>& Probe()
{
    static std::function<void(PFContinuousPropertyController&)> probe;
    return probe;
}
} // namespace

void EditMapping(PFContinuousPropertyController& controller, const std::function<void()>& change)
{
    {
        // The server is reached through the controller's primary client, so PrimaryClient() must
        // not return null here.
        SGLock lock(controller.PrimaryClient()->Server().Mutex());
        change();
        if (Probe())
            Probe()(controller);
    }
    // This waits until the inner block has ended, so the server lock is no longer held.
    MarkDocumentModified();
}

namespace {
template <class Fn>
auto UnderGraphLock(PFContraption& contraption, Fn&& fn)
{
    // A processor without a context offers no mutex to take, so the lookup then runs unlocked.
    if (SGDynSigContext* context = contraption.Processor().Context()) {
        SGLock lock(context->Mutex());
        return fn();
    }
    return fn();
}
} // namespace

PFPropertyController* GetControllerLocked(PFContraption& contraption, int propertyIndex)
{
    return UnderGraphLock(contraption, [&] { return contraption.Controllers().GetController(propertyIndex); });
}

PFPresetPropertyController* GetPresetControllerLocked(PFContraption& contraption)
{
    return UnderGraphLock(contraption, [&] { return contraption.Controllers().GetPresetController(); });
}

void SetMappingEditProbe(std::function<void(PFContinuousPropertyController&)> probe) { Probe() = std::move(probe); }

} // namespace pf
