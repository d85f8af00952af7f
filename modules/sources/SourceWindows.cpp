#include "modules/sources/SourceWindows.h"

#include "modules/sources/PFTestSignalGenerator.h"
#include "modules/sources/TTestGenForm.h"

namespace pf {

void InstallSourceWindows()
{
    TestGenMaker().SetFormFactory(&MakeContraptionForm<TTestGenForm>);
}

} // namespace pf
