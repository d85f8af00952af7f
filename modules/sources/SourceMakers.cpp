/*
 * Gathers the source types' makers into one list of pointers.
 */
#include "modules/sources/SourceMakers.h"

#include "modules/sources/PFAdditive10.h"
#include "modules/sources/PFArpeggiator.h"
#include "modules/sources/PFBassline.h"
#include "modules/sources/PFBubbleBlower.h"
#include "modules/sources/PFDLGranulator.h"
#include "modules/sources/PFDrums.h"
#include "modules/sources/PFLoopPlayer.h"
#include "modules/sources/PFNebuliser.h"
#include "modules/sources/PFRissetTones.h"
#include "modules/sources/PFTestSignalGenerator.h"

namespace pf {

std::vector<PFContraptionMaker*> SourceMakers()
{
    // The vector is new on each call, but its pointers lead to the library's static makers, so a
    // caller must not delete them.
    return {&TestGenMaker(),      &BasslineMaker(),    &Additive10Maker(),   &ArpeggiatorMaker(),
            &RissetTonesMaker(),  &DLGranulatorMaker(), &NebuliserMaker(),   &LoopPlayerMaker(),
            &BubbleBlowerMaker(), &DrumsMaker()};
}

} // namespace pf
