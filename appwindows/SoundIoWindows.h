#pragma once
// Gives the SoundIn and SoundOut contraption types their editor windows (TSoundInForm,
// TSoundOutForm) and the two services of the main window and the engine those windows call. The
// application calls InstallSoundIoWindows once at start-up, before any contraption opens its
// window:
//
//     pf::InstallSoundIoWindows({[&engine] { engine.UpdateDeviceRouting(); },
//                                [&window] { window.UpdateTransportControls(); }});
//
// A service left empty is passed over. User-interface thread only.

#include <functional>

namespace pf {

struct SoundIoWindowServices {
    // The engine routes the device input of pair 0 only while the SoundIn contraption uses it
    // (TRealTimeEngine::UpdateDeviceRouting): called after "Use Input File" changed.
    std::function<void()> updateDeviceRouting;
    // The main window brings its transport buttons and menu items in line with the engine.
    std::function<void()> updateTransportControls;
};

void InstallSoundIoWindows(SoundIoWindowServices services);
// Takes the windows from the makers again and forgets the services (tests).
void UninstallSoundIoWindows();
const SoundIoWindowServices& GetSoundIoWindowServices();

} // namespace pf
