#include "modules/sources/SourceMakers.h"

#include "modules/sources/PFBassline.h"
#include "modules/sources/PFTestSignalGenerator.h"

namespace pf {

std::vector<PFContraptionMaker*> SourceMakers()
{
    return {&TestGenMaker(), &BasslineMaker()};
}

} // namespace pf
