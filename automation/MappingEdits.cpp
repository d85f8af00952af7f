#include "automation/MappingEdits.h"

#include "patch/PFContraption.h"
#include "patch/PFPropertyController.h"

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
        SGLock lock(controller.PrimaryClient()->Server().Mutex());
        change();
        if (Probe())
            Probe()(controller);
    }
    MarkDocumentModified();
}

void SetMappingEditProbe(std::function<void(PFContinuousPropertyController&)> probe) { Probe() = std::move(probe); }

} // namespace pf
