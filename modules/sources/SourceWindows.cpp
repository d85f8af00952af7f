#include "modules/sources/SourceWindows.h"

#include "modules/sources/PFBubbleBlower.h"
#include "modules/sources/PFDLGranulator.h"
#include "modules/sources/PFLoopPlayer.h"
#include "modules/sources/PFNebuliser.h"
#include "modules/sources/PFTestSignalGenerator.h"
#include "modules/sources/TBubbleBlowerForm.h"
#include "modules/sources/TDLGranulatorForm.h"
#include "modules/sources/TLoopPlayerForm.h"
#include "modules/sources/TNebuliserForm.h"
#include "modules/sources/TTestGenForm.h"

namespace pf {

void InstallSourceWindows()
{
    TestGenMaker().SetFormFactory(&MakeContraptionForm<TTestGenForm>);
    DLGranulatorMaker().SetFormFactory(&MakeContraptionForm<TDLGranulatorForm>);
    NebuliserMaker().SetFormFactory(&MakeContraptionForm<TNebuliserForm>);
    LoopPlayerMaker().SetFormFactory(&MakeContraptionForm<TLoopPlayerForm>);
    BubbleBlowerMaker().SetFormFactory(&MakeContraptionForm<TBubbleBlowerForm>);
}

} // namespace pf
