#include "modules/sources/SourceMakers.h"

#include "modules/sources/PFBubbleBlower.h"
#include "modules/sources/PFDLGranulator.h"
#include "modules/sources/PFLoopPlayer.h"
#include "modules/sources/PFNebuliser.h"
#include "modules/sources/PFTestSignalGenerator.h"

namespace pf {

std::vector<PFContraptionMaker*> SourceMakers()
{
    return {&TestGenMaker(), &DLGranulatorMaker(), &NebuliserMaker(), &LoopPlayerMaker(), &BubbleBlowerMaker()};
}

} // namespace pf
