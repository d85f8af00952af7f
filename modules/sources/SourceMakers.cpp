#include "modules/sources/SourceMakers.h"

namespace pf {

std::vector<PFContraptionMaker*> SourceMakers()
{
    return {};
}

} // namespace pf
