/*
 * Pairs type names with functions that make editor windows and stores each function on the maker
 * of that name. Keeping the pairs here lets EffectMakers.cpp do without including the window
 * headers. The makers are the static objects that EffectMakers also hands out, so the factories
 * reach whoever holds those pointers.
 */
#include "modules/effects/EffectWindows.h"

#include "modules/effects/Combs5Frm.h"
#include "modules/effects/CrossfaderFrm.h"
#include "modules/effects/EffectMakers.h"
#include "modules/effects/FlangerFrm.h"
#include "modules/effects/GainsFrm.h"
#include "modules/effects/MatrixFrm.h"
#include "modules/effects/MonoMixerFrm.h"
#include "modules/effects/NastyReverbFrm.h"
#include "modules/effects/PanPotMixerFrm.h"
#include "modules/effects/PhaserFrm.h"
#include "modules/effects/RingAMFrm.h"
#include "modules/effects/SDelayFrm.h"
#include "modules/effects/SSpatFrm.h"
#include "modules/effects/ShaperFrm.h"
#include "modules/effects/StereoMixerFrm.h"

namespace pf {

void InstallEffectWindows()
{
    // One window class can serve several types: TMonoMixerForm appears six times because it builds
    // its knobs from the processor's inlet count, and TGainForm four times because it binds just
    // the one "Gain" property. The matrices have a class per size, as their layouts are fixed
    // tables.
    struct Window {
        const char* type;
        PFFormFactory factory;
    } const windows[] = {
        {"NastyReverb", &MakeContraptionForm<TNastyReverbForm>},
        {"M2Mixer", &MakeContraptionForm<TMonoMixerForm>},    {"M3Mixer", &MakeContraptionForm<TMonoMixerForm>},
        {"M4Mixer", &MakeContraptionForm<TMonoMixerForm>},    {"M6Mixer", &MakeContraptionForm<TMonoMixerForm>},
        {"M8Mixer", &MakeContraptionForm<TMonoMixerForm>},    {"M12Mixer", &MakeContraptionForm<TMonoMixerForm>},
        {"S2Mixer", &MakeContraptionForm<TStereoMixerForm>},  {"S3Mixer", &MakeContraptionForm<TStereoMixerForm>},
        {"S4Mixer", &MakeContraptionForm<TStereoMixerForm>},  {"S6Mixer", &MakeContraptionForm<TStereoMixerForm>},
        {"S8Mixer", &MakeContraptionForm<TStereoMixerForm>},  {"S12Mixer", &MakeContraptionForm<TStereoMixerForm>},
        {"P2Mixer", &MakeContraptionForm<TPanPotMixerForm>},  {"P3Mixer", &MakeContraptionForm<TPanPotMixerForm>},
        {"P4Mixer", &MakeContraptionForm<TPanPotMixerForm>},  {"P6Mixer", &MakeContraptionForm<TPanPotMixerForm>},
        {"P8Mixer", &MakeContraptionForm<TPanPotMixerForm>},  {"P12Mixer", &MakeContraptionForm<TPanPotMixerForm>},
        {"SDelay", &MakeContraptionForm<TSDelayForm>},
        // The swept effects and the tuned combs.
        {"Flanger", &MakeContraptionForm<TFlangerForm>},
        {"Phaser", &MakeContraptionForm<TPhaserForm>},
        {"5Combs", &MakeContraptionForm<TCombs5Form>},
        {"MGain", &MakeContraptionForm<TGainForm>},           {"SGain", &MakeContraptionForm<TGainForm>},
        {"QGain", &MakeContraptionForm<TGainForm>},           {"OGain", &MakeContraptionForm<TGainForm>},
        // The crossfader, the matrices and the ring modulator.
        {"Crossfader", &MakeContraptionForm<TCrossfaderForm>},
        {"4x4Matrix", &MakeContraptionForm<TF4x4MatrixForm>}, {"8x8Matrix", &MakeContraptionForm<TF8x8MatrixForm>},
        {"RingAM", &MakeContraptionForm<TRingAMForm>},
        {"SSpat", &MakeContraptionForm<TSSpatForm>},
        {"Shaper", &MakeContraptionForm<TShaperForm>},
    };
    // The order of the table does not matter, as each entry names a different type.
    for (const Window& w : windows) {
        // A name without a maker is skipped silently, so a misspelt entry shows up only as a type
        // that gets no window from here.
        if (PFContraptionMaker* maker = FindEffectMaker(w.type))
            maker->SetFormFactory(w.factory);
    }
}

} // namespace pf
