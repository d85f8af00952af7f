#include "modules/sources/SourceWindows.h"

#include "modules/sources/PFBassline.h"
#include "modules/sources/PFTestSignalGenerator.h"
#include "modules/sources/TBasslineForm.h"
#include "modules/sources/TTestGenForm.h"

namespace pf {

void InstallSourceWindows()
{
    TestGenMaker().SetFormFactory(&MakeContraptionForm<TTestGenForm>);
    BasslineMaker().SetFormFactory(&MakeContraptionForm<TBasslineForm>);
}

} // namespace pf
