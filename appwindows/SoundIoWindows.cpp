/*
 * Connects the two editor windows to their makers through form factories, and keeps one shared set
 * of services that is replaced on install and reset on uninstall.
 */
#include "appwindows/SoundIoWindows.h"

#include "appwindows/TSoundInForm.h"
#include "appwindows/TSoundOutForm.h"
#include "engine/PFIOContraptionMakers.h"

namespace pf {

namespace {
SoundIoWindowServices& Services()
{
    static SoundIoWindowServices services;
    return services;
}
} // namespace

void InstallSoundIoWindows(SoundIoWindowServices services)
{
    // Stored before the factories are set, so a form made through them finds the services in
    // place.
    Services() = std::move(services);
    SoundInMaker().SetFormFactory(&MakeContraptionForm<TSoundInForm>);
    SoundOutMaker().SetFormFactory(&MakeContraptionForm<TSoundOutForm>);
}

void UninstallSoundIoWindows()
{
    SoundInMaker().SetFormFactory(nullptr);
    SoundOutMaker().SetFormFactory(nullptr);
    Services() = SoundIoWindowServices{};
}

const SoundIoWindowServices& GetSoundIoWindowServices() { return Services(); }

} // namespace pf
