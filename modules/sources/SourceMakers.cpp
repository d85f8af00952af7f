#include "modules/sources/SourceMakers.h"

#include "modules/sources/PFLoopPlayer.h"
#include "modules/sources/PFTestSignalGenerator.h"

namespace pf {

std::vector<PFContraptionMaker*> SourceMakers()
{
    return {&TestGenMaker(), &LoopPlayerMaker()};
}

} // namespace pf
