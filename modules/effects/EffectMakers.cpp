#include "modules/effects/EffectMakers.h"

namespace pf {

std::vector<PFContraptionMaker*> EffectMakers()
{
    return {};
}

} // namespace pf
