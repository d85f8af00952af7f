/*
 * Hands each source type's maker a function that creates its editor window. The makers come from
 * the module headers and the form classes from the window headers, and only here do the two meet,
 * so the modules need not include any window code.
 */
#include "modules/sources/SourceWindows.h"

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
#include "modules/sources/TAdditive10Form.h"
#include "modules/sources/TArpeggiatorForm.h"
#include "modules/sources/TBasslineForm.h"
#include "modules/sources/TBubbleBlowerForm.h"
#include "modules/sources/TDLGranulatorForm.h"
#include "modules/sources/TDrumsForm.h"
#include "modules/sources/TLoopPlayerForm.h"
#include "modules/sources/TNebuliserForm.h"
#include "modules/sources/TRissetTonesForm.h"
#include "modules/sources/TTestGenForm.h"

namespace pf {

void InstallSourceWindows()
{
    // What is passed is the address of a template function, one instance for each form class, so
    // no window is created here. A type added to SourceMakers needs its line here too, or this
    // function leaves its maker without a form factory.
    TestGenMaker().SetFormFactory(&MakeContraptionForm<TTestGenForm>);
    BasslineMaker().SetFormFactory(&MakeContraptionForm<TBasslineForm>);
    Additive10Maker().SetFormFactory(&MakeContraptionForm<TAdditive10Form>);
    ArpeggiatorMaker().SetFormFactory(&MakeContraptionForm<TArpeggiatorForm>);
    RissetTonesMaker().SetFormFactory(&MakeContraptionForm<TRissetTonesForm>);
    DLGranulatorMaker().SetFormFactory(&MakeContraptionForm<TDLGranulatorForm>);
    NebuliserMaker().SetFormFactory(&MakeContraptionForm<TNebuliserForm>);
    LoopPlayerMaker().SetFormFactory(&MakeContraptionForm<TLoopPlayerForm>);
    BubbleBlowerMaker().SetFormFactory(&MakeContraptionForm<TBubbleBlowerForm>);
    DrumsMaker().SetFormFactory(&MakeContraptionForm<TDrumsForm>);
}

} // namespace pf
