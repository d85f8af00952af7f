/*
 * Instantiates the whole grain-delay block step for this plain grain type and binds only the
 * family's shared properties, adding none of its own.
 */
#include "modules/sources/PFDLGranulator.h"

#include "modules/sources/PFGrainDelayImpl.h"

template class pf::GrainDelay<PFDLGrain>;

SGPropertyTable& PFDLGranulator::GetPropertyTable()
{
    static SGStaticPropertyTable::ClassInfo classInfo;
    return BindTable(classInfo, {});
}

namespace pf {

PFContraptionMaker& DLGranulatorMaker()
{
    static PFFormlessContraptionMakerTemplate<PFDLGranulator> maker("DLGranulator", "Effects", 1011);
    return maker;
}

} // namespace pf
