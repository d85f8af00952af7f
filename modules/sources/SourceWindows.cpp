#include "modules/sources/SourceWindows.h"

#include "modules/sources/PFLoopPlayer.h"
#include "modules/sources/PFTestSignalGenerator.h"
#include "modules/sources/TLoopPlayerForm.h"
#include "modules/sources/TTestGenForm.h"

namespace pf {

void InstallSourceWindows()
{
    TestGenMaker().SetFormFactory(&MakeContraptionForm<TTestGenForm>);
    LoopPlayerMaker().SetFormFactory(&MakeContraptionForm<TLoopPlayerForm>);
}

} // namespace pf
